#include "hints/engine/Judging.hpp"

#include "../facts/SessionFeed.hpp"

#include <gtest/gtest.h>

#include <limits>

// The usual level of an AP: the median of a measure over the session's other windows served by the
// same BSS, without the windows that overlap the judged one.

using namespace veltrane;
using namespace veltrane::testing;

namespace {

const std::string servingAP1 = storyAP1.description();

HintFacts windowOf(double start, double end, std::optional<double> downlink, std::string serving = servingAP1) {
    HintFacts facts;
    facts.window = TimeWindow{start, end};
    facts.serving = serving;
    facts.downlinkSuccess = downlink;
    return facts;
}

std::optional<double> usualDownlink(const std::vector<HintFacts>& windows, double start, double end,
                                    std::int64_t levelWindows, const std::string& serving = servingAP1) {
    auto configuration = HintConfiguration::defaults();
    configuration.levelWindows = levelWindows;
    const auto levels = HintEngine::UsualLevels::byServing(windows, configuration);
    return HintEngine::UsualLevels::level(serving, configuration, levels, start, end).downlinkSuccess;
}

} // namespace

TEST(UsualLevels, MedianOfTheWindowsBesideTheJudgedOne) {
    const std::vector<HintFacts> windows{windowOf(0, 20, 0.9), windowOf(20, 40, 0.5), windowOf(40, 60, 0.7),
                                         windowOf(60, 80, 0.8)};
    struct Case {
        double start, end;
        std::int64_t levelWindows;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {65, 85, 3, 0.7},           // one overlaps: the median of three
        {50, 70, 3, std::nullopt},  // two overlap: too few left
        {80, 100, 3, (0.7 + 0.8) / 2},         // [60, 80] only touches; four left, the two middle ones averaged
        {-20, 0, 3, (0.7 + 0.8) / 2},          // touching at the other side
        {5, 55, 0, 0.8},            // only the last left: its own median
        {-10, 100, 0, std::nullopt}, // none left
        {10, 30, 2, (0.7 + 0.8) / 2},          // an even count
    };
    for (const auto& c : cases)
        EXPECT_EQ(usualDownlink(windows, c.start, c.end, c.levelWindows), c.expected) << c.start << " " << c.end;
}

TEST(UsualLevels, OnlyTheWindowsOfTheSameServingThatHaveTheValue) {
    auto low = windowOf(0, 20, 0.2);
    low.downlinkRetryFraction = 0.4;
    low.downlinkCaptureShare = 0.5; // below retransmitCaptureShare: its retry bits tell nothing
    auto trusted = windowOf(20, 40, 0.6);
    trusted.downlinkRetryFraction = 0.1;
    trusted.downlinkCaptureShare = 0.95;
    const auto other = windowOf(40, 60, 0.99, "02:00:00:00:0b:02");
    auto nan = windowOf(60, 80, std::numeric_limits<double>::quiet_NaN());
    nan.uplinkSuccess = std::numeric_limits<double>::quiet_NaN();
    auto asleep = windowOf(80, 100, 0.01);
    asleep.macAsleep = true;

    auto configuration = HintConfiguration::defaults();
    configuration.levelWindows = 1;
    const auto levels = HintEngine::UsualLevels::byServing({low, trusted, other, nan, asleep}, configuration);
    const auto level = HintEngine::UsualLevels::level(servingAP1, configuration, levels, 200, 220);
    EXPECT_EQ(level.downlinkSuccess, (0.2 + 0.6) / 2); // (0.2 + 0.6) / 2: neither the other AP, the NaN nor the excluded
    EXPECT_EQ(level.retryBit, 0.1);
    EXPECT_FALSE(level.uplinkSuccess);
    EXPECT_FALSE(level.mist);
    EXPECT_EQ(HintEngine::UsualLevels::level("02:00:00:00:0b:02", configuration, levels, 0, 20).downlinkSuccess, 0.99);
    EXPECT_EQ(HintEngine::UsualLevels::level("02:00:00:00:0d:04", configuration, levels, 0, 20), UsualLevel{});
}

TEST(UsualLevels, MeasureRanksValuesAndOrdersWindowsByStart) {
    const auto m = HintEngine::UsualLevels::measure(
        {{0.5, {40, 60}}, {std::numeric_limits<double>::quiet_NaN(), {60, 70}}, {0.2, {0, 30}}, {0.5, {20, 40}}});
    EXPECT_EQ(m.values, (std::vector<double>{0.2, 0.5, 0.5}));
    EXPECT_EQ(m.starts, (std::vector<double>{0, 20, 40}));
    ASSERT_EQ(m.windows.size(), 3u);
    EXPECT_EQ(m.windows[0].rank, 0u);
    EXPECT_EQ(m.windows[1].rank, 2u); // equal values keep their given order
    EXPECT_EQ(m.windows[2].rank, 1u);
    EXPECT_EQ(m.longest, 30);
}

TEST(UsualLevels, AWindowServedByAnotherBSSThanAtItsStartCountsNowhere) {
    SessionFeed feed;
    feed.beacons(0, 2, -50, -60);
    feed.join(1, storyAP1);
    feed.data(2, storyClient, storyAP1, storyAP1);
    feed.reassociate(100, storyAP2, storyAP1);
    feed.data(100.2, storyClient, storyAP2, storyAP2);
    ASSERT_TRUE(feed.analyzer.client);
    ASSERT_GE(feed.analyzer.client->connection().servingChanges.size(), 2u);

    // At 50 the client was on AP1; at 150 on AP2; a window naming AP2 while AP1 served is dropped.
    auto configuration = HintConfiguration::defaults();
    configuration.levelWindows = 1;
    const auto levels = HintEngine::UsualLevels::collect(
        {windowOf(50, 70, 0.3), windowOf(55, 75, 0.9, storyAP2.description()), windowOf(150, 170, 0.8, storyAP2.description())},
        feed.analyzer, configuration);
    EXPECT_EQ(HintEngine::UsualLevels::level(servingAP1, configuration, levels, 300, 320).downlinkSuccess, 0.3);
    EXPECT_EQ(HintEngine::UsualLevels::level(storyAP2.description(), configuration, levels, 300, 320).downlinkSuccess,
              0.8);
}

TEST(UsualLevels, AnUntestedWindowIsGradedWithoutItsDeliveries) {
    const auto configuration = HintConfiguration::defaults();
    HintFacts facts;
    facts.window = TimeWindow{0, 20};
    facts.downlinkSuccess = 0.2;
    facts.uplinkSuccess = 0.2;
    facts.apSignal = -50;
    const auto checks = HintEngine::runRules(facts, configuration);
    const auto graded = HintEngine::windowGrades(checks, facts, configuration);
    EXPECT_EQ(graded.at(Question::downlink), Grade::poor);

    facts.sensorAway = true;
    const auto away = HintEngine::windowGrades(HintEngine::runRules(facts, configuration), facts, configuration);
    EXPECT_FALSE(away.contains(Question::downlink));
    EXPECT_FALSE(away.contains(Question::uplink));
}
