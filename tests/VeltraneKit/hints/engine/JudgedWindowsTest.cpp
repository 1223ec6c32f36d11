#include "hints/engine/Judging.hpp"

#include "../facts/SessionFeed.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

// Where a session's judged windows lie, and whether a live session still waits for its first.

using namespace veltrane;
using namespace veltrane::testing;

namespace {

std::vector<double> startsOf(const std::vector<TimeWindow>& windows) {
    std::vector<double> starts;
    for (const auto& w : windows) starts.push_back(w.start);
    return starts;
}

// Beacons every second from first to last.
SessionFeed spanning(double first, double last) {
    SessionFeed feed;
    for (double t = first; t < last; t += 1) feed.beacon(t, storyAP1, -50);
    feed.beacon(last, storyAP1, -50);
    return feed;
}

} // namespace

TEST(JudgedWindows, StrideFromTheFirstWholeIntervalToTheLastWholeWindow) {
    const auto feed = spanning(10.4, 700.2);
    const auto configuration = HintConfiguration::defaults(); // 20 s windows every 5 s
    const auto live = HintEngine::judgedWindows(feed.analyzer, configuration, true);
    std::vector<double> expected;
    for (double s = 10; s <= 680; s += 5) expected.push_back(s);
    EXPECT_EQ(startsOf(live), expected);
    EXPECT_EQ(live.back(), (TimeWindow{680, 700}));

    // 701 lies beyond the last window's end: a finished session gets one more window.
    auto finished = HintEngine::judgedWindows(feed.analyzer, configuration, false);
    ASSERT_EQ(finished.size(), live.size() + 1);
    EXPECT_EQ(finished.back(), (TimeWindow{685, 705}));
    finished.pop_back();
    EXPECT_EQ(finished, live);
}

TEST(JudgedWindows, NoneForAShortSessionOrAStepThatDoesNotMove) {
    auto configuration = HintConfiguration::defaults();
    EXPECT_TRUE(HintEngine::judgedWindows(spanning(3, 23).analyzer, configuration, false).empty());
    EXPECT_TRUE(HintEngine::judgedWindows(spanning(3, 13).analyzer, configuration, false).empty());
    EXPECT_TRUE(HintEngine::judgedWindows(SessionFeed{}.analyzer, configuration, false).empty());
    EXPECT_EQ(HintEngine::judgedWindows(spanning(3, 23.5).analyzer, configuration, true).size(), 1u);
    for (const double step : {0.0, -5.0}) {
        configuration.windowStep = step;
        EXPECT_TRUE(HintEngine::judgedWindows(spanning(10.4, 700.2).analyzer, configuration, false).empty());
    }
}

TEST(JudgedWindows, StartsAreTakenFromTheFirstNotSummed) {
    const auto configuration = HintConfiguration::defaults();
    // 0.1 summed a thousand times drifts off 100; one fused step from the first does not.
    const auto windows = HintEngine::strideWindows(configuration, 0, 100, 0.1);
    ASSERT_EQ(windows.size(), 1001u);
    EXPECT_EQ(windows[1000].start, 100);
    EXPECT_EQ(windows[1000].end, 120);
    EXPECT_EQ(HintEngine::strideWindows(configuration, 5, 5, 5).size(), 1u);
    EXPECT_TRUE(HintEngine::strideWindows(configuration, 5, 4, 5).empty());
}

TEST(JudgedWindows, AwaitsTheFirstUsableWindow) {
    HintFacts session;
    session.downlinkSuccess = 0.95;
    HintFacts usable;
    usable.window = TimeWindow{0, 20};
    usable.uplinkSuccess = 0.9;
    HintFacts excluded = usable;
    excluded.macAsleep = true;
    HintFacts quiet;
    quiet.window = TimeWindow{5, 25};

    EXPECT_TRUE(HintEngine::awaitsWindow(session, {}));
    EXPECT_TRUE(HintEngine::awaitsWindow(session, {excluded, quiet}));
    EXPECT_FALSE(HintEngine::awaitsWindow(session, {excluded, usable}));
    EXPECT_FALSE(HintEngine::awaitsWindow(HintFacts{}, {excluded, quiet}));
}

TEST(JudgedWindows, JudgeWindowSettlesAwaitingFirst) {
    const auto configuration = HintConfiguration::defaults();
    const auto feed = spanning(0, 10); // shorter than one window
    HintFacts facts;
    facts.downlinkSuccess = 0.95;
    facts.awaitingWindow = true;
    HintFacts settled = facts;
    settled.awaitingWindow = false;
    const auto notAwaiting = HintEngine::judge(settled, configuration);
    const auto awaiting = HintEngine::judge(facts, configuration);
    ASSERT_NE(notAwaiting, awaiting);

    EXPECT_EQ(HintEngine::judgeWindow(facts, feed.analyzer, configuration, {}, false), notAwaiting);
    EXPECT_EQ(HintEngine::judgeWindow(facts, feed.analyzer, configuration, {}, true), awaiting);
    facts.downlinkSuccess.reset();
    settled.downlinkSuccess.reset();
    EXPECT_EQ(HintEngine::judgeWindow(facts, feed.analyzer, configuration, {}, true),
              HintEngine::judge(settled, configuration));
}

TEST(JudgedWindows, AStretchWithNothingHeardIsNotLaidOut) {
    const auto configuration = HintConfiguration::defaults();
    auto feed = spanning(0, 60);
    const auto minute = HintEngine::judgedWindows(feed.analyzer, configuration, true);
    ASSERT_FALSE(minute.empty());

    // A frame dated twenty years on: the windows stay those of the minute, beside the few that
    // the stray frame and the minute's end reach.
    const double later = 20 * 365.25 * 86400;
    feed.beacon(later, storyAP1, -50);
    const auto stray = HintEngine::judgedWindows(feed.analyzer, configuration, false);
    ASSERT_LT(stray.size(), minute.size() + 10);
    EXPECT_TRUE(std::equal(minute.begin(), minute.end(), stray.begin()));
    for (const auto& w : stray) EXPECT_TRUE(w.end <= 60 + 25 || w.end >= later - 5) << w.start;

    // A reported stretch in the gap (the Mac asleep) is laid out, since it tells something.
    auto asleep = spanning(0, 60);
    asleep.analyzer.addSleep(300, 340);
    asleep.beacon(400, storyAP1, -50);
    const auto windows = HintEngine::judgedWindows(asleep.analyzer, configuration, true);
    EXPECT_TRUE(std::any_of(windows.begin(), windows.end(), [](const TimeWindow& w) { return w.start == 310; }));
    EXPECT_FALSE(std::any_of(windows.begin(), windows.end(), [](const TimeWindow& w) { return w.start == 200; }));
}

TEST(JudgedWindows, ABSSHeardInsideAnotherStretchAndAfterItLaysOutOnlyWhereItWasHeard) {
    // The second AP is heard through the last half of the first one's minute, then alone from 150 s
    // on: the stride keeps the minute's windows, jumps the silence and takes those reaching 150 s.
    const auto configuration = HintConfiguration::defaults();
    auto feed = spanning(0, 60);
    for (double t = 30; t < 60; t += 1) feed.beacon(t + 0.5, storyAP2, -60);
    for (double t = 150; t <= 200; t += 1) feed.beacon(t, storyAP2, -60);
    std::vector<double> expected;
    for (double start = 0; start <= 60; start += 5) expected.push_back(start);
    for (double start = 130; start <= 180; start += 5) expected.push_back(start);
    EXPECT_EQ(startsOf(HintEngine::judgedWindows(feed.analyzer, configuration, true)), expected);
}

TEST(JudgedWindows, ManyBSSsHeardInStretchesLayOutTheWindowsThatTouchASecondHeard) {
    // Four BSSs, each heard in stretches that start with another's, end inside or just past one,
    // leave a one-second gap, or lie alone, and three heard in one stretch each, inside another's,
    // from inside one on past it, or alone: every window of the stride that touches a heard second
    // is laid out, and no other.
    const auto configuration = HintConfiguration::defaults();
    const std::vector<std::pair<std::string, std::vector<std::pair<int, int>>>> heard{
        {"02:00:00:00:0a:01", {{0, 40}, {200, 231}, {600, 601}}},
        {"02:00:00:00:0b:02", {{35, 51}, {100, 121}, {200, 210}, {300, 311}}},
        {"02:00:00:00:0c:03", {{53, 54}, {100, 106}, {122, 125}, {420, 441}}},
        {"02:00:00:00:0d:04", {{124, 130}, {311, 312}, {313, 314}, {441, 445}}},
        {"02:00:00:00:0e:05", {{5, 30}}},
        {"02:00:00:00:0f:06", {{45, 90}}},
        {"02:00:00:00:1f:07", {{700, 760}}},
    };
    SessionFeed feed;
    std::set<int> seconds;
    for (const auto& [address, stretches] : heard)
        for (const auto& [from, to] : stretches)
            for (int t = from; t < to; ++t) {
                feed.beacon(t + 0.25, mac(address), -60);
                seconds.insert(t);
            }
    std::vector<double> expected;
    const double last = *seconds.rbegin() + 0.25;
    for (double start = 0; start <= last - configuration.windowLength; start += configuration.windowStep)
        if (std::any_of(seconds.begin(), seconds.end(), [&](int t) {
                return t + 1 >= start && t <= start + configuration.windowLength;
            }))
            expected.push_back(start);
    EXPECT_EQ(startsOf(HintEngine::judgedWindows(feed.analyzer, configuration, true)), expected);
}

TEST(JudgedWindows, AClientLinkCountedInEveryIntervalLaysOutItsWholeStretch) {
    // Only the client's data is heard, in every interval from 0 to 120 s: the windows laid out are
    // the stride's over the whole stretch, whether the intervals' starts are whole seconds or not.
    const auto configuration = HintConfiguration::defaults();
    for (const double interval : {1.0, 0.1}) {
        auto engine = EngineConfiguration::defaults();
        engine.interval = interval;
        SessionFeed feed(std::set<MACAddress>{storyClient});
        feed.analyzer = SessionAnalyzer(std::set<MACAddress>{storyClient}, std::nullopt, engine);
        for (int i = 0; i <= 2'400; ++i) feed.data(i * 0.05, storyAP1, storyClient, storyAP1);
        std::vector<double> expected;
        for (double start = 0; start <= 100; start += configuration.windowStep) expected.push_back(start);
        EXPECT_EQ(startsOf(HintEngine::judgedWindows(feed.analyzer, configuration, true)), expected) << interval;
    }
}
