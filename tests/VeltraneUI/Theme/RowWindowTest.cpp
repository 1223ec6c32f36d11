/*
 * Checks the row arithmetic of a table that builds only part of its rows, then key movement,
 * scrolling and copying as text, using plain values and no widget. The numbers rest on rows 26
 * high. A frame's top and height give the visible and whole rows; the visible rows decide which
 * range is built, and the whole rows set where the page keys land.
 */
#include "RowWindow.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

RowWindow windowAt(double top, double height) {
    RowWindow window;
    window.frame = {top, height};
    return window;
}

TEST(RowWindow, VisibleAndWholeRowsAndTheBuiltRange) {
    // At 26 a row, 2600 to 3120 holds rows 100 to 119 exactly, so visible and whole rows agree.
    // The starting range 0..<64 misses them, and the new one adds 15 rows on each side.
    const RowWindow window = windowAt(2600, 520);
    EXPECT_EQ(window.visibleRows(), (RowRange{100, 120}));
    EXPECT_EQ(window.wholeRows(), (RowRange{100, 120}));
    // Leaving the built range replaces it, not extends it.
    EXPECT_EQ(builtRows(initialBuiltRows, window), (RowRange{85, 135}));
    // Scrolling inside it keeps it.
    EXPECT_EQ(builtRows({85, 135}, windowAt(2610, 520)), (RowRange{85, 135}));
    // Partly visible rows touch the frame but are not whole.
    const RowWindow offset = windowAt(13, 52);
    EXPECT_EQ(offset.visibleRows(), (RowRange{0, 3}));
    EXPECT_EQ(offset.wholeRows(), (RowRange{1, 2}));
    // Overscroll above the start.
    EXPECT_EQ(windowAt(-40, 100).visibleRows().lower, 0);
    EXPECT_EQ(windowAt(-40, 100).wholeRows().lower, 0);
    // The frame ends at 60, inside row 2, so rows 0..<3 are visible; 15 more give 18, and the
    // lower bound stops at 0.
    EXPECT_EQ(builtRows({85, 135}, windowAt(-40, 100)), (RowRange{0, 18}));
    // Ten rows build rows 0 to 9 of 0..<64.
    EXPECT_EQ(initialBuiltRows.clamped(10), (RowRange{0, 10}));
    // Both bounds are limited to the row count, so a range beyond the rows becomes empty, not
    // reversed.
    EXPECT_EQ((RowRange{85, 135}).clamped(10), (RowRange{10, 10}));
}

TEST(RowWindow, BeforeTheFirstGeometryChange) {
    const RowWindow window;
    EXPECT_EQ(window.page(), 1);
    EXPECT_EQ(window.wholeRows(), (RowRange{0, 0}));
    // With no whole row, the last one would be 0 minus 1, which an unsigned index can't hold; the
    // answer is row 0.
    EXPECT_EQ(keyTarget(TableKey::pageDown, 50, std::nullopt, window), std::optional<std::size_t>(0));
    EXPECT_EQ(keyTarget(TableKey::pageDown, 50, 4, window), std::optional<std::size_t>(5));
    EXPECT_EQ(keyTarget(TableKey::pageUp, 50, 4, window), std::optional<std::size_t>(3));
}

TEST(TableKeys, Targets) {
    const RowWindow window = windowAt(2600, 530); // whole rows 100..<120, a page of 20
    using T = std::optional<std::size_t>;
    const std::optional<std::size_t> none;
    struct Case {
        TableKey key;
        std::size_t rows;
        std::optional<std::size_t> current;
        T expected;
    };
    // Page moves stop at the ends, where plain unsigned arithmetic would pass the row count or
    // wrap: 10 − 20 gives 0 and 990 + 20 gives 999.
    const Case cases[] = {
        {TableKey::down, 0, none, none},
        {TableKey::home, 0, 3, none},
        // A selection naming no row.
        {TableKey::down, 1000, none, 0},
        {TableKey::up, 1000, none, 999},
        {TableKey::pageUp, 1000, none, 100},
        {TableKey::pageDown, 1000, none, 119},
        {TableKey::down, 1000, 5000, 0}, // an index past the rows names no row
        // Moves and both ends, no wrap-around.
        {TableKey::home, 1000, 500, 0},
        {TableKey::end, 1000, 500, 999},
        {TableKey::pageDown, 1000, 500, 520},
        {TableKey::pageUp, 1000, 500, 480},
        {TableKey::up, 1000, 0, 0},
        {TableKey::down, 1000, 999, 999},
        {TableKey::pageUp, 1000, 10, 0},
        {TableKey::pageDown, 1000, 990, 999},
        // Only the last whole row when few rows exist.
        {TableKey::pageDown, 5, none, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyTarget(c.key, c.rows, c.current, window), c.expected)
            << static_cast<int>(c.key) << " rows " << c.rows;
    for (TableKey key : {TableKey::up, TableKey::down, TableKey::home, TableKey::end, TableKey::pageUp,
                         TableKey::pageDown}) {
        EXPECT_EQ(keyTarget(key, 1, none, window), T(0));
        EXPECT_EQ(keyTarget(key, 1, 0, window), T(0));
    }
}

TEST(TableKeys, ScrollOffsets) {
    // Row 9 starts at 9 × 26 = 234. Row 15 ends at 416, and 416 − 130 = 286. Rows 10 and 14 touch
    // the frame's edges yet count as whole, so neither needs a scroll.
    const RowWindow::Frame frame{260, 130}; // rows 10..<15 wholly visible
    EXPECT_EQ(scrollOffsetShowing(9, frame), std::optional<double>(234));   // above: its top at the top
    EXPECT_EQ(scrollOffsetShowing(15, frame), std::optional<double>(286));  // below: its bottom at the bottom
    EXPECT_EQ(scrollOffsetShowing(10, frame), std::nullopt);
    EXPECT_EQ(scrollOffsetShowing(14, frame), std::nullopt);
    EXPECT_EQ(scrollOffsetShowing(10, {265, 130}), std::optional<double>(260)); // partly hidden at the top
}

TEST(TableKeys, Compact) {
    EXPECT_FALSE(compactTable(0, 900));
    EXPECT_TRUE(compactTable(899.5, 900));
    EXPECT_FALSE(compactTable(900, 900));
    EXPECT_FALSE(compactTable(300, 0));
}

struct Net {
    std::string ssid;
    int channel = 0;
};

TEST(TableCopy, RowsAndTables) {
    TableCopy<Net> copy{{"SSID", "Channel"}, [](const Net& n) {
                            return std::vector<std::string>{n.ssid, std::to_string(n.channel)};
                        }};
    const std::vector<Net> rows{{"home", 6}, {"a\tb\nc\r\nd\re", 11}};
    EXPECT_EQ(rowText(copy, rows[0]), "home\t6");
    // A tab or line break inside a cell would split it when pasted, so each becomes one space; the
    // pair \r\n counts as a single break.
    EXPECT_EQ(rowText(copy, rows[1]), "a b c d e\t11");
    EXPECT_EQ(tableText(copy, rows), "SSID\tChannel\nhome\t6\na b c d e\t11");
    copy.titles.clear();
    EXPECT_EQ(tableText(copy, rows), "home\t6\na b c d e\t11");
    EXPECT_EQ(tableText(copy, std::vector<Net>{}), "");
    EXPECT_EQ(joinedCells({"", ""}), "\t");

    const std::vector<CopyItem> plain = copyMenu(copy, rows[0]);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0], (CopyItem{"Copy", "home\t6"}));
    // Extra items follow the standard Copy entry; they don't replace it.
    copy.items = [](const Net& n) { return std::vector<CopyItem>{{"Copy SSID", n.ssid}}; };
    EXPECT_EQ(copyMenu(copy, rows[0]), (std::vector<CopyItem>{{"Copy", "home\t6"}, {"Copy SSID", "home"}}));
}

} // namespace
} // namespace veltrane
