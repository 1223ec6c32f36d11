// Recorded session folders opened by the replay engine with the pinned tshark: the replay's
// end-to-end story (a join, block-acknowledged data, a roam, a deauthentication) in two captures
// with their status files, a session.json with a clock offset, tunes, marks and the client, a
// mist.json with events and a failure, and a stored verdict that differs from today's; then the
// same folder with parts missing or damaged.

#include "snapshot/build/ReplayEngine.hpp"

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "VeltraneKit/session/replay/RecordedSession.hpp"
#include "host/Error.hpp"
#include "host/Reaper.hpp"
#include "recording/SessionDirectory.hpp"

#include "kit/TestKit.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>

#include <stdlib.h>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
namespace rs = recordedsession;

class ReplayEngineOpen : public ::testing::Test {
protected:
    void SetUp() override {
        tshark = testing::pinnedTshark();
        if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
        char pattern[] = "/tmp/veltrane-replay-open-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        if (!folder.empty()) fs::remove_all(folder);
        Reaper::shared().drain();
    }

    // The replay story's folder with marks, a Mist series and a stored verdict of the AP's side.
    void writeFullFolder() {
        rs::writeFolder(folder);
        auto metadata = nlohmann::json::parse(rs::sessionJSON());
        metadata["marks"] = nlohmann::json::array({{{"time", rs::t0 + 2}, {"text", "walked away"}}});
        testkit::writeFile(folder / "session.json", metadata.dump(2));
        testkit::writeFile(folder / "mist.json", fmt::format(R"({{"samples": [
            {{"time": {0}, "clientRSSI": -61, "events": [{{"type": "ASSOC", "timestamp": {0}, "bssid": "02:aa:bb:00:00:01"}}]}},
            {{"time": {1}, "events": [{{"type": "DEAUTH", "timestamp": {1}, "bssid": "02:aa:bb:00:00:02"}}]}}],
            "failures": [{{"kind": "budget", "from": {2}}}]}})",
                                                             rs::t0 + 1, rs::t0 + 4.4, rs::t0 + 3));
        JudgedVerdict verdict;
        verdict.report.outcome = Outcome::measurementLimit;
        verdict.configuration = HintConfiguration::defaults();
        verdict.time = rs::t0 + 300;
        SessionDirectory(folder).writeJudged(verdict);
    }

    ReplayEngine::Opened open() {
        return ReplayEngine::open(folder, *tshark, true, HintConfiguration::defaults());
    }

    std::optional<std::string> tshark;
    fs::path folder;
};

std::int64_t framesOf(const SessionSnapshot& snapshot) {
    std::int64_t frames = 0;
    for (const Radio radio : {Radio::capA, Radio::capB})
        if (const auto* summary = snapshot.analyzer->frames.find(radio)) frames += summary->frames;
    return frames;
}

std::int64_t rowsFrom(const SessionSnapshot& snapshot, TimelineEntry::Source source) {
    return std::count_if(snapshot.timeline->begin(), snapshot.timeline->end(),
                         [source](const TimelineEntry& entry) { return entry.source == source; });
}

TEST_F(ReplayEngineOpen, AFullFolderOpensAtItsEndAndPlaysAsAsked) {
    writeFullFolder();
    auto [engine, first] = open();
    const double start = engine->start();
    const double end = engine->end();
    EXPECT_DOUBLE_EQ(start, rs::t0); // the first beacon
    EXPECT_GT(end, start + 4);

    // The first snapshot: the whole recording, finished, with the stored verdict beside today's.
    EXPECT_EQ(first.now, end);
    EXPECT_TRUE(first.finished);
    EXPECT_FALSE(first.running());
    ASSERT_TRUE(*first.judged);
    EXPECT_EQ((*first.judged)->report.outcome, Outcome::measurementLimit);
    const auto atTheTime = first.judgedAtTheTime();
    ASSERT_TRUE(atTheTime);
    EXPECT_TRUE(atTheTime->starts_with("At the time: ")) << *atTheTime;
    ASSERT_TRUE(*first.metadata);
    EXPECT_EQ(first.client()->address, rs::client);
    EXPECT_EQ(first.clockModel().offsetAtSensorTime(end), rs::offset);
    ASSERT_TRUE(*first.mistSeries);
    EXPECT_EQ((*first.mistSeries)->samples.size(), 2u);
    EXPECT_GT(rowsFrom(first, TimelineEntry::Source::mist), 0);
    EXPECT_EQ(rowsFrom(first, TimelineEntry::Source::operator_), 1);
    EXPECT_EQ(first.radios->size(), 2u);
    EXPECT_FALSE(first.story->empty());
    const auto all = framesOf(first);
    EXPECT_GT(all, 20);

    // Seeking to the position plays nothing and builds the same.
    const auto same = engine->seek(end).get();
    EXPECT_EQ(framesOf(same), all);
    EXPECT_EQ(*same.report, *first.report);
    EXPECT_EQ(*same.timeline, *first.timeline);

    // Back restarts from the beginning: only what lies up to the time, judged like a running session.
    const auto back = engine->seek(start + 2).get();
    EXPECT_LT(framesOf(back), all);
    EXPECT_LE(*back.analyzer->frames.find(Radio::capA)->lastTime, start + 2);
    EXPECT_FALSE(back.finished);
    EXPECT_EQ(back.now, start + 2);
    EXPECT_LT((*back.mistSeries)->samples.size(), 2u); // cut at the Mac time of now

    // Past the end: everything, finished at the time asked for.
    const auto past = engine->seek(end + 10).get();
    EXPECT_EQ(framesOf(past), all);
    EXPECT_TRUE(past.finished);
    EXPECT_EQ(past.now, end + 10);

    // Before the first frame: a restart that feeds nothing.
    const auto before = engine->seek(start - 1).get();
    EXPECT_EQ(framesOf(before), 0);
    EXPECT_EQ(before.now, start - 1);

    // A span beyond the recording is judged as asked; the position stays where the seek left it.
    const auto span = engine->select(WindowSelection::span(1, 1000)).get();
    EXPECT_EQ(span.window, (TimeWindow{start + 1, start + 1000}));
    EXPECT_EQ(span.now, start - 1);

    // An export plays a copy to the end and leaves the position and the selection alone.
    engine->seek(start + 3).get();
    const auto exportedWhole = engine->finishedSnapshot(std::nullopt).get();
    EXPECT_EQ(exportedWhole.now, end);
    EXPECT_TRUE(exportedWhole.finished);
    EXPECT_FALSE(exportedWhole.window);
    EXPECT_FALSE(exportedWhole.whole());
    EXPECT_EQ(framesOf(exportedWhole), all);
    const auto exportedWindow = engine->finishedSnapshot(TimeWindow{start + 1, start + 3}).get();
    EXPECT_EQ(exportedWindow.window, (TimeWindow{start + 1, start + 3}));
    ASSERT_TRUE(exportedWindow.whole());
    EXPECT_EQ(exportedWindow.whole()->report, *exportedWhole.report);
    const auto after = engine->select(WindowSelection::span(1, 1000)).get();
    EXPECT_EQ(after.now, start + 3);
    EXPECT_LT(framesOf(after), all);

    // A new verdict is carried by every later snapshot.
    engine->setJudged(std::nullopt);
    EXPECT_FALSE(*engine->seek(start + 3).get().judged);
}

TEST_F(ReplayEngineOpen, SelectRightAfterOpeningBuildsAtTheEnd) {
    writeFullFolder();
    const auto [engine, first] = open();
    const auto trailing = engine->select(WindowSelection::trailing(2)).get();
    EXPECT_EQ(trailing.now, engine->end());
    EXPECT_EQ(trailing.window, (TimeWindow{engine->end() - 2, engine->end()}));
    ASSERT_TRUE(trailing.whole());
    EXPECT_EQ(trailing.whole()->report, *first.report);
}

TEST_F(ReplayEngineOpen, FoldersWithPartsMissingOrDamaged) {
    writeFullFolder();
    {
        // A damaged verdict is no verdict.
        testkit::writeFile(folder / "judged.json", "{\"report\": ");
        const auto [engine, first] = open();
        EXPECT_FALSE(*first.judged);
        EXPECT_FALSE(first.judgedAtTheTime());
    }
    {
        // Without mist.json: no series and no Mist rows.
        fs::remove(folder / "mist.json");
        const auto [engine, first] = open();
        EXPECT_FALSE(*first.mistSeries);
        EXPECT_EQ(rowsFrom(first, TimelineEntry::Source::mist), 0);
    }
    {
        // Without session.json: nobody followed, no clock, no names, the default thresholds.
        fs::remove(folder / "session.json");
        const auto [engine, first] = open();
        EXPECT_FALSE(*first.metadata);
        EXPECT_FALSE(first.analyzer->client);
        EXPECT_TRUE(first.clockModel().measurements.empty());
        EXPECT_TRUE(first.apNames->byRadio.empty());
        EXPECT_EQ(first.analyzer->configuration, EngineConfiguration::defaults());
        EXPECT_GT(framesOf(first), 0);
    }
    {
        // Without frames: finished at the recorded start, unconverted.
        for (const char* name : {"capA.pcap", "capB.pcap"}) fs::remove(folder / name);
        testkit::writeFile(folder / "session.json", rs::sessionJSON());
        const auto [engine, first] = open();
        EXPECT_EQ(engine->start(), rs::t0);
        EXPECT_EQ(first.now, rs::t0);
        EXPECT_TRUE(first.finished);
        fs::remove(folder / "session.json");
        const auto [bare, nothing] = open();
        EXPECT_EQ(nothing.now, 0);
        EXPECT_TRUE(nothing.finished);
    }
    {
        // A damaged session.json fails the opening with the reader's own error.
        testkit::writeFile(folder / "session.json", "{\"started\": ");
        EXPECT_THROW(open(), JSONDecodingError);
    }
}

} // namespace
} // namespace veltrane
