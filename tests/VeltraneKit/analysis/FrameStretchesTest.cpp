/*
 * Checks how single capture times become stretches of listening: times go in one at a time, in any
 * order, and sorted windows come out. Times no further apart than the gap share a window, and past
 * a fixed number of windows the closest ones are joined. The last test adds up the time that
 * several collections cover together.
 */
#include "analysis/FrameSummary.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace veltrane;

namespace {

std::vector<TimeWindow> stretchesOf(const std::vector<double>& times) {
    FrameStretches stretches;
    for (const double t : times) stretches.add(t);
    return stretches.stretches();
}

} // namespace

TEST(FrameStretches, FramesCloserThanTheGapShareAStretchInAnyOrder) {
    // Taken from the class, so the cases follow a changed gap as long as it is at least 30 s and
    // shorter than a day less 30 s.
    constexpr double gap = FrameStretches::gap;
    const double day = 86'400;
    struct Case {
        std::string name;
        std::vector<double> times;
        std::vector<TimeWindow> stretches;
    };
    // A single frame makes a window whose start and end are equal, as in {day, day}. Times exactly
    // one gap apart still join, which is why the frame at `gap` links 0 and 2 * gap. NaN and
    // infinity leave no window behind.
    const std::vector<Case> cases{
        {"one stretch in order", {0, 1, 2, 3}, {{0, 3}}},
        {"a silence of the gap itself is listened", {0, gap, 2 * gap}, {{0, 2 * gap}}},
        {"a day apart", {0, 30, day, day + 30}, {{0, 30}, {day, day + 30}}},
        {"a frame ahead of its stretch moves its start", {day, day + 30, day - 10}, {{day - 10, day + 30}}},
        {"a frame between two stretches joins them", {0, 2 * gap, gap}, {{0, 2 * gap}}},
        {"a late frame of an earlier stretch", {0, 10, day, 20}, {{0, 20}, {day, day}}},
        {"times that are no times", {std::nan(""), 5, std::numeric_limits<double>::infinity()}, {{5, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stretchesOf(c.times), c.stretches);
    }
}

TEST(FrameStretches, PastTheMostTheClosestJoinAndTheCountStaysBounded) {
    FrameStretches stretches;
    // Frames an hour apart, one pair of them only twenty minutes apart: that pair joins first.
    std::vector<double> times;
    for (std::size_t i = 0; i < FrameStretches::most; ++i) times.push_back(double(i) * 3600);
    // One stretch too many: 19200 lies 1200 s after its neighbour at 18000 and 2400 s before the
    // one at 21600, so the pair with 18000 is the closest.
    times.push_back(5 * 3600 + 1200);
    for (const double t : times) stretches.add(t);
    ASSERT_EQ(stretches.stretches().size(), FrameStretches::most);
    EXPECT_EQ(stretches.stretches()[5], (TimeWindow{5 * 3600, 5 * 3600 + 1200}));
    for (std::size_t i = 0; i < 1000; ++i) stretches.add(1e7 + double(i) * 7200);
    EXPECT_EQ(stretches.stretches().size(), FrameStretches::most);
    // Joining closes silences between stretches, so the outer ends must survive however many joins
    // have happened.
    EXPECT_EQ(stretches.stretches().front().start, 0);
    EXPECT_EQ(stretches.stretches().back().end, 1e7 + 999 * 7200);
}

TEST(FrameStretches, TheRadiosTogetherCoverTheirUnion) {
    const double day = 86'400;
    FrameStretches a;
    FrameStretches b;
    for (const double t : {0.0, 30.0, day, day + 30}) a.add(t);
    // The second radio overlaps the first's stretch and closes the gap after its second one.
    for (const double t : {20.0, 50.0, day + 30 + FrameStretches::gap, day + 40 + FrameStretches::gap}) b.add(t);
    const std::array<const FrameStretches*, 2> both{&a, &b};
    // The union is [0, 50] and [day, day + 40 + gap]. The second radio's frame exactly one gap
    // after day + 30 makes that silence count as covered, and the overlap from 20 to 30 counts
    // once.
    EXPECT_DOUBLE_EQ(FrameStretches::covered(both), 50 + 40 + FrameStretches::gap);
    const std::array<const FrameStretches*, 2> one{&a, nullptr};
    // A null entry is skipped, leaving the first radio's 30 + 30 seconds.
    EXPECT_DOUBLE_EQ(FrameStretches::covered(one), 60);
    EXPECT_DOUBLE_EQ(FrameStretches::covered({}), 0);
}
