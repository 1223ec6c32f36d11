/*
 * Pins how clock-aligned ticks and time labels are derived from an origin in seconds plus an
 * offset on the plot's axis.
 */
#include "plots/ClockTicks.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace veltrane {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(ClockTicks, StepLeavesAtMostTheCount) {
    struct Case {
        std::string name;
        double length;
        double step;
    };
    // 60 s fits six steps of 10, while 61 s needs 6.1 and moves on to 15. The count is no hard
    // limit for long spans: 200,000 s at 21600 still covers more than nine steps.
    const std::vector<Case> cases{
        {"60 s", 60, 10}, {"61 s", 61, 15}, {"4 s", 4, 1}, {"12 s", 12, 2}, {"25 s", 25, 5},
        {"200,000 s", 200'000, 21600}, {"64,800 s", 64'800, 10800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClockTicks::step(6, c.length), c.step);
    }
}

TEST(ClockTicks, TicksFallOnTheClock) {
    struct Case {
        std::string name;
        double origin;
        double lower;
        double upper;
        std::vector<double> ticks;
    };
    // Ticks are offsets whose sum with the origin is a multiple of the step: 1,000,003 + 2 =
    // 1,000,005 is the first multiple of 5. The two short ends bracket the tolerance at the upper
    // bound, and spans that are reversed or not finite give an empty list.
    const std::vector<Case> cases{
        {"origin 1,000,003 over 0...20", 1'000'003, 0, 20, {2, 7, 12, 17}},
        {"an end 0.0000005 s short keeps its tick", 1'000'000, 0, 20 - 0.0000005, {0, 5, 10, 15, 20}},
        {"an end 0.01 s short does not", 1'000'000, 0, 19.99, {0, 5, 10, 15}},
        {"a point span", 1'000'000, 5, 5, {5}},
        {"a point span between ticks", 1'000'000, 5.5, 5.5, {}},
        {"upper +∞", 0, 0, infinity, {}},
        {"lower −∞", 0, -infinity, 0, {}},
        {"NaN upper", 0, 0, nan, {}},
        {"NaN origin", nan, 0, 20, {}},
        {"reversed", 0, 20, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ((ClockTicks{c.origin}.ticks(c.lower, c.upper)), c.ticks);
    }
}

// Far from 0 a step no longer moves a double; the walk still ends.
TEST(ClockTicks, HugeOriginEnds) {
    const auto ticks = ClockTicks{1e300}.ticks(0, 20);
    EXPECT_LE(ticks.size(), 1u);
}

// The tests run under TZ=UTC.
TEST(ClockTicks, LabelDropsTheFractionRoundedLabelRounds) {
    const ClockTicks clock{36'000 + 299}; // 10:04:59 of 1 January 1970
    EXPECT_EQ(clock.label(0.9), "10:04:59");
    EXPECT_EQ(clock.roundedLabel(0.9), "10:05:00");
    EXPECT_EQ(clock.roundedLabel(0.4), "10:04:59");
    // 36,299 + 301 = 36,600 s, which is 10:10:00.
    EXPECT_EQ(clock.label(301), "10:10:00");
}

} // namespace
} // namespace veltrane
