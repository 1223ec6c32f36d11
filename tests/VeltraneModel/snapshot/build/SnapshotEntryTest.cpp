// The entry points of the snapshot build, and the whole session's verdict beside a judged window.

#include "snapshot/build/SnapshotBuild.hpp"

#include "hints/engine/Judging.hpp"
#include "hints/engine/WindowScan.hpp"

#include "LossyStory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace veltrane {
namespace {

using testing::storyAP1;
using testing::storyAP2;
using testing::storyClient;

using testing::storyMetadata;

SessionAnalyzer lossySession(int lost = 2) {
    testing::SessionTraffic s;
    testing::tellLossy(s, lost);
    return s.analyzer;
}

bool hasRule(const HintReport& report, const RuleName& rule) {
    return std::any_of(report.hints.begin(), report.hints.end(), [&](const Hint& hint) { return hint.rule == rule; });
}

TEST(SnapshotEntry, TheWholeVerdictBesideAWindowKeepsTheSlidingWindowsFindings) {
    const auto analyzer = lossySession();
    const auto configuration = HintConfiguration::defaults();
    const RuleName loss("downlink-loss");
    for (const bool finished : {false, true}) {
        SCOPED_TRACE(finished);
        const auto whole = SnapshotBuild::live(analyzer, storyMetadata(), configuration, std::nullopt,
                                               WindowSelection::whole(), finished);
        // Only the sliding windows over the lossy half minute find it: the whole session's facts
        // judged alone do not.
        ASSERT_TRUE(hasRule(*whole.report, loss));
        ASSERT_FALSE(hasRule(HintEngine::judgeWindow(*whole.facts, analyzer, configuration, ClockModel(), !finished),
                             loss));
        // The last half minute has no loss of its own; the whole verdict beside it is unchanged.
        const auto trailing = SnapshotBuild::rejudged(WindowSelection::trailing(30), whole);
        ASSERT_TRUE(trailing.whole());
        EXPECT_FALSE(hasRule(*trailing.report, loss));
        EXPECT_EQ(trailing.wholeReport(), *whole.report);
        EXPECT_EQ(trailing.wholeFacts(), *whole.facts);
        EXPECT_EQ(trailing.windowGrades, whole.report->windowGrades);
    }
}

TEST(SnapshotEntry, EachEntryPointFillsTheInputsItsWay) {
    const auto analyzer = lossySession(0);
    const auto metadata = storyMetadata();
    auto configuration = HintConfiguration::defaults();
    configuration.slowRoam = 0.2;
    const auto series = MistSeries::decoded(R"({"samples": [{"time": 60, "events": []}, {"time": 200, "events": []}]})");

    // live: the time base from the frames, the selection translated, running while not finished,
    // the scan only then, no given series and no stored verdict.
    WindowScan scan;
    const auto running = SnapshotBuild::live(analyzer, metadata, configuration, std::nullopt,
                                             WindowSelection::span(10, 20), false, &scan);
    EXPECT_EQ(running.start, 0);
    EXPECT_DOUBLE_EQ(running.now, 119.51); // the last beacon
    EXPECT_EQ(running.window, (TimeWindow{10, 20}));
    EXPECT_TRUE(running.running());
    EXPECT_FALSE(running.finished);
    EXPECT_FALSE(*running.mistSeries);
    EXPECT_FALSE(*running.judged);
    EXPECT_EQ(running.hintConfiguration->slowRoam, 0.2);
    EXPECT_GT(scan.entryCount(), 0u);
    WindowScan unused;
    const auto finished = SnapshotBuild::live(analyzer, metadata, configuration, std::nullopt,
                                              WindowSelection::whole(), true, &unused);
    EXPECT_FALSE(finished.running());
    EXPECT_TRUE(finished.finished);
    EXPECT_EQ(unused.entryCount(), 0u);

    // build: everything as given, the window untranslated, running only while not finished.
    const auto exported = SnapshotBuild::build(analyzer, metadata, configuration, std::nullopt, series,
                                               TimeWindow{3, 4}, 2, 100, false, true);
    EXPECT_EQ(exported.window, (TimeWindow{3, 4}));
    EXPECT_EQ(exported.start, 2);
    EXPECT_EQ(exported.now, 100);
    EXPECT_TRUE(exported.running());
    EXPECT_EQ((*exported.mistSeries)->samples.size(), 1u); // cut at now
    EXPECT_FALSE(*exported.judged);
    EXPECT_FALSE(SnapshotBuild::build(analyzer, metadata, configuration, std::nullopt, series, std::nullopt, 2, 100,
                                      true, true)
                     .running());

    // rejudged: the old snapshot's boxes, time base, flags and series; the new selection
    // translated with the old start and now.
    auto old = exported;
    old.judged = std::optional<JudgedVerdict>(JudgedVerdict{});
    const auto again = SnapshotBuild::rejudged(WindowSelection::trailing(30), old);
    EXPECT_TRUE(again.analyzer.sharesBoxWith(old.analyzer));
    EXPECT_TRUE(again.metadata.sharesBoxWith(old.metadata));
    EXPECT_TRUE(again.hintConfiguration.sharesBoxWith(old.hintConfiguration));
    EXPECT_TRUE(again.mist.sharesBoxWith(old.mist));
    EXPECT_EQ(again.start, 2);
    EXPECT_EQ(again.now, 100);
    EXPECT_EQ(again.window, (TimeWindow{70, 100}));
    EXPECT_TRUE(again.running());
    EXPECT_FALSE(again.finished);
    EXPECT_EQ(**again.mistSeries, **old.mistSeries);
    EXPECT_FALSE(*again.judged);
    EXPECT_EQ(SnapshotBuild::rejudged(WindowSelection::whole(), finished).finished, true);
}

// What a scan must not change of a snapshot.
void expectSameJudging(const SessionSnapshot& a, const SessionSnapshot& b) {
    EXPECT_EQ(*a.report, *b.report);
    EXPECT_EQ(*a.facts, *b.facts);
    EXPECT_EQ(a.windowGrades, b.windowGrades);
    ASSERT_EQ(a.whole() != nullptr, b.whole() != nullptr);
    if (a.whole()) {
        EXPECT_EQ(a.whole()->report, b.whole()->report);
        EXPECT_EQ(a.whole()->facts, b.whole()->facts);
    }
}

TEST(SnapshotEntry, ALiveSessionBuiltThroughItsScanEqualsOneBuiltWithout) {
    std::vector<std::pair<Frame, Radio>> tape;
    testing::SessionTraffic recorder;
    recorder.tape = &tape;
    testing::tellLossy(recorder, 2, 100);

    SessionAnalyzer analyzer(std::set<MACAddress>{testing::storyClient}, std::nullopt);
    const auto configuration = HintConfiguration::defaults();
    WindowScan scan;
    std::size_t next = 0;
    int step = 0;
    for (double until = 5; next < tape.size(); until += 5, ++step) {
        for (; next < tape.size() && tape[next].first.time < until; ++next)
            analyzer.add(tape[next].first, tape[next].second);
        SCOPED_TRACE(until);
        const auto selection = step % 2 ? WindowSelection::trailing(30) : WindowSelection::whole();
        const auto cold = SnapshotBuild::live(analyzer, storyMetadata(), configuration, std::nullopt, selection, false);
        expectSameJudging(
            SnapshotBuild::live(analyzer, storyMetadata(), configuration, std::nullopt, selection, false, &scan), cold);
    }
    EXPECT_GT(scan.entryCount(), 0u);

    // Two builds at once through one scan, each over its own copy of the analyzer.
    SessionSnapshot a, b;
    std::thread other([&, copy = analyzer] {
        a = SnapshotBuild::live(copy, storyMetadata(), configuration, std::nullopt, WindowSelection::whole(), false,
                                &scan);
    });
    b = SnapshotBuild::live(analyzer, storyMetadata(), configuration, std::nullopt, WindowSelection::trailing(30),
                            false, &scan);
    other.join();
    expectSameJudging(a, SnapshotBuild::live(analyzer, storyMetadata(), configuration, std::nullopt,
                                             WindowSelection::whole(), false));
    expectSameJudging(b, SnapshotBuild::live(analyzer, storyMetadata(), configuration, std::nullopt,
                                             WindowSelection::trailing(30), false));
}

} // namespace
} // namespace veltrane
