// A recorded session in which AP1 refuses the client's associations for the first half minute and
// only beacons follow, decoded by the pinned tshark through the replay link: the whole session
// judged again for a report, and marks judged over their stretches of it.

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "capturefiles/report/ReportDates.hpp"
#include "capturefiles/report/ReportLines.hpp"
#include "capturefiles/report/ReportRejudge.hpp"
#include "capturefiles/report/ReportSections.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "hints/engine/Judging.hpp"
#include "sensor/ReplaySensorLink.hpp"
#include "session/replay/ReplayPlayer.hpp"

#include "../../hints/engine/RefusedJoinRecording.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include <stdlib.h>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using testing::RefusedJoinRecording;

const MACAddress client = RefusedJoinRecording::client();
constexpr double t0 = RefusedJoinRecording::t0;
constexpr double span = RefusedJoinRecording::span;
// The sensor's clock runs 2 s ahead of the Mac's.
constexpr double offset = 2;
// AP1 refuses the client for the first half minute; only beacons follow.
const RefusedJoinRecording story{"veltrane-report", 30, offset};


MistSample mistSample(double time, double rssi) {
    MistSample sample;
    sample.time = time;
    sample.clientRSSI = rssi;
    sample.statsAge = 1;
    return sample;
}

class ReportEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/veltrane-report-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    // The session as the replay analyses it, or a skip without the pinned tshark.
    bool analyse() {
        const auto tshark = testing::pinnedTshark();
        if (!tshark) return false;
        testkit::writeFile(folder / "capA.pcap", story.capture());
        testkit::writeFile(folder / "session.json", story.sessionJSON());
        const ReplaySensorLink link(folder);
        const TsharkDecoder decoder(*tshark, true);
        const auto recording = ReplayRecording::load(link, decoder);
        player.emplace(recording, std::set<MACAddress>{client}, std::nullopt);
        player->finish();
        return true;
    }

    fs::path folder;
    std::optional<ReplayPlayer> player;
    const HintConfiguration configuration = HintConfiguration::defaults();
    const ClockModel clock{{ClockOffset{offset, 0.01, t0 - offset}}};
};

TEST_F(ReportEndToEnd, RejudgingIsTheWholeSessionJudgementWithoutACache) {
    if (!analyse()) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    const SessionAnalyzer& session = player->analyzer();
    for (const auto& series : {std::optional<MistSeries>(),
                               std::optional(MistSeries::of({mistSample(t0, -60), mistSample(t0 + 10, -62)}))}) {
        const auto rejudged = SessionReport::rejudge(session, series, configuration, clock);
        EXPECT_FALSE(rejudged.facts.window);
        const auto facts = HintFacts::collectWithMist(session, std::nullopt, series, configuration, clock);
        EXPECT_EQ(rejudged.report, HintEngine::judgeSession(facts, session, configuration, clock, false, nullptr));
        EXPECT_EQ(rejudged.report.outcome, Outcome::apSide);
        EXPECT_EQ(rejudged.report.windowGrades.size(), HintEngine::judgedWindows(session, configuration, false).size());
    }
}

TEST_F(ReportEndToEnd, MarksAreJudgedOverTheirStretchOfTheFrames) {
    if (!analyse()) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    const SessionAnalyzer& session = player->analyzer();
    const auto firsts = SessionReport::firstFrameTimes(session.frames);
    const auto lasts = SessionReport::lastFrameTimes(session.frames);
    ASSERT_FALSE(firsts.empty());
    ASSERT_FALSE(lasts.empty());
    const double first = *std::min_element(firsts.begin(), firsts.end());
    const double last = *std::max_element(lasts.begin(), lasts.end());
    EXPECT_NEAR(first, t0, 1e-3);

    const auto timeText = [](double mac) { return SessionReport::timestamp("Europe/Amsterdam", mac); };
    const auto sensorTimeText = [&](double sensor) { return timeText(clock.macTime(sensor)); };
    // Mac times: 3 s after the first frame, in the quiet half, and after the last frame.
    const std::vector<SessionMetadata::Mark> marks{
        {t0 - offset + 3, "Refused <again>"},
        {t0 - offset + 50, std::nullopt},
        {t0 - offset + span + 20, "gone"}, // its 15 s before begin after the last frame
    };
    const auto lines = SessionReport::marks(marks, session, std::nullopt, configuration, clock, first, last, timeText,
                                            sensorTimeText);
    ASSERT_EQ(lines.size(), 4u + 3 * 4);
    EXPECT_EQ(lines[0], "## Marks");
    EXPECT_EQ(lines[2], "Each mark is judged over 20 s, 15 s before it and 5 s after.");

    // 2023-11-14 22:13:20 UTC is 23:13:20 in Amsterdam; the Mac's clock is 2 s behind the frames.
    EXPECT_EQ(lines[4], "### 2023-11-14 23:13:21.000: \u2068Refused \\<again\\>\u2069");
    // Two refusals fall in the span from the first frame to 5 s after the mark.
    EXPECT_EQ(lines[6], "**Outcome: AP side.** 2 times, status 17\\: AP cannot handle more stations\\. Judged over "
                        "2023-11-14 23:13:18.000 to 2023-11-14 23:13:26.000. Findings: The AP refuses the client.");

    EXPECT_EQ(lines[8], "### 2023-11-14 23:14:08.000");
    EXPECT_EQ(lines[10], "**Outcome: undecided.** Nothing abnormal found\\. Untested\\: AP to client, Client to AP, "
                         "Channel\\. Judged over 2023-11-14 23:13:53.000 to 2023-11-14 23:14:13.000. No finding.");

    EXPECT_EQ(lines[12], "### 2023-11-14 23:14:38.000: \u2068gone\u2069");
    EXPECT_EQ(lines[14], "Outside the frames of the session, so not judged.");
    for (const std::size_t blank : {1, 3, 5, 7, 9, 11, 13, 15}) EXPECT_EQ(lines[blank], "") << blank;
}

} // namespace
} // namespace veltrane
