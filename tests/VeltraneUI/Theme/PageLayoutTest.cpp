/*
 * Checks the layout rules of a page as plain functions, with no window: how facts split into
 * columns, when a tab row appears, how head and body stay aligned beside a scroll bar, and which
 * path zone an outcome lights.
 */
#include "PageLayout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace veltrane {
namespace {

// Turns the half-open ranges into lengths, so that a split reads as a short list; the bounds
// themselves are checked separately below.
static std::vector<std::size_t> sizes(std::size_t rows, int columns) {
    std::vector<std::size_t> out;
    for (const auto& [begin, end] : factColumnRanges(rows, columns)) out.push_back(end - begin);
    return out;
}

TEST(FactColumnRanges, RowsSplitRoundedUp) {
    // Seven rows in three columns give 7 / 3 rounded up, 3 per column, and the last takes the one
    // left over.
    EXPECT_EQ(sizes(7, 3), (std::vector<std::size_t>{3, 3, 1}));
    // Columns without rows are still returned, as empty ranges, so the result keeps the requested
    // number of columns.
    EXPECT_EQ(sizes(2, 3), (std::vector<std::size_t>{1, 1, 0}));
    EXPECT_EQ(sizes(0, 3), (std::vector<std::size_t>{0, 0, 0}));
    EXPECT_EQ(sizes(6, 3), (std::vector<std::size_t>{2, 2, 2}));
    EXPECT_EQ(sizes(5, 0), (std::vector<std::size_t>{5})) << "below one column is one column";
    EXPECT_EQ(sizes(5, -2), (std::vector<std::size_t>{5}));
    const auto ranges = factColumnRanges(7, 3);
    EXPECT_EQ(ranges[1], (std::pair<std::size_t, std::size_t>{3, 6}));
    EXPECT_EQ(ranges[2], (std::pair<std::size_t, std::size_t>{6, 7}));
}

// A single tab gets a row only when the flag asks for one, and then without a bar; two tabs bring
// both by themselves.
TEST(TabRowRules, RowAndBar) {
    EXPECT_FALSE(tabRow(1, false).shown);
    EXPECT_TRUE(tabRow(1, true).shown);
    EXPECT_FALSE(tabRow(1, true).bar);
    EXPECT_TRUE(tabRow(2, false).shown);
    EXPECT_TRUE(tabRow(2, false).bar);
    EXPECT_FALSE(tabRow(0, false).shown);
}

TEST(ColumnPaddings, ReserveAgainstScrollBar) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A bar that takes width: the body's padding is gone, the head keeps the reserve.
    EXPECT_EQ(bodyTrailingPadding(14, 14), 0);
    EXPECT_EQ(headTrailingPadding(14), 14);
    // A floating bar: both keep the reserve.
    EXPECT_EQ(bodyTrailingPadding(14, 0), 14);
    // A bar wider than the reserve: never negative.
    EXPECT_EQ(bodyTrailingPadding(10, 14), 0);
    // Comparisons with NaN are false, so a plain maximum may let it through depending on the order
    // of its arguments. Either input being NaN has to end as 0.
    EXPECT_EQ(bodyTrailingPadding(nan, 14), 0);
    EXPECT_EQ(bodyTrailingPadding(14, nan), 0);
    EXPECT_EQ(headTrailingPadding(nan), 0);
}

TEST(ColumnPaddings, HeadAndBodyShareTheirEdges) {
    // The body sits in a viewport already narrowed by the bar; both columns end up on one axis.
    for (const double window : {900.0, 1680.0, 2400.0}) {
        const double reserve = 14, bar = 14;
        const auto head = paneColumn(window, headTrailingPadding(reserve));
        const auto body = paneColumn(window - bar, bodyTrailingPadding(reserve, bar));
        EXPECT_DOUBLE_EQ(head.x, body.x) << window;
        EXPECT_DOUBLE_EQ(head.width, body.width) << window;
        EXPECT_LE(head.width, 1680);
    }
    const auto wide = paneColumn(2400, 0);
    EXPECT_DOUBLE_EQ(wide.width, 1680);
    // The column stops growing at 1680, so 720 of the 2400 are left, 360 on either side, and the
    // centre is 360 + 840.
    EXPECT_DOUBLE_EQ(wide.x + wide.width / 2, 1200) << "one centre axis beyond 1680";
    const auto narrow = paneColumn(900, 14);
    EXPECT_DOUBLE_EQ(narrow.x, 0);
    EXPECT_DOUBLE_EQ(narrow.width, 886);
}

TEST(MiniPathRules, LitZoneAndLabel) {
    EXPECT_EQ(litZone(Outcome::apSide), PathZone::ap);
    EXPECT_EQ(litZone(Outcome::clientSide), PathZone::client);
    EXPECT_EQ(litZone(Outcome::rfEnvironment), PathZone::air);
    EXPECT_EQ(litZone(Outcome::upstream), PathZone::upstream);
    // Outcomes that blame no zone, and the absence of an outcome, light nothing.
    EXPECT_EQ(litZone(Outcome::measurementLimit), std::nullopt);
    EXPECT_EQ(litZone(Outcome::undecided), std::nullopt);
    EXPECT_EQ(litZone(std::nullopt), std::nullopt);
    // The label follows a fixed order of zones, not the order in which they are written here.
    EXPECT_EQ(miniPathLabel({PathZone::air, PathZone::client}), "Shows Client side, RF environment");
    EXPECT_EQ(miniPathLabel({PathZone::upstream, PathZone::ap}), "Shows AP side, Upstream / not Wi-Fi");
}

} // namespace
} // namespace veltrane
