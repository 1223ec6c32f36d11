#pragma once

// The arithmetic of the hairline table, without widgets: which rows touch and which lie wholly inside
// the visible part of the list, which rows are built, where a navigation key goes, how far to scroll
// to show a row, when the lines turn compact, and how rows become tab-separated text.
//
// Rows are exactly rowHeight high, so row i always spans [26 i, 26 i + 26) of the content.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {

inline constexpr double tableRowHeight = 26;
inline constexpr long tableBuildMargin = 15;

// A half-open range of row indices; not limited to the row count.
struct RowRange {
    long lower = 0;
    long upper = 0;
    bool operator==(const RowRange&) const = default;
    // This range limited to [0, count).
    RowRange clamped(std::size_t count) const;
};

inline constexpr RowRange initialBuiltRows{0, 64};

// The last known visible frame of the list, in content coordinates.
class RowWindow {
public:
    struct Frame {
        double top = 0;
        double height = 0;
        bool operator==(const Frame&) const = default;
    };
    Frame frame;

    // The rows touching the frame.
    RowRange visibleRows() const;
    // The rows wholly inside the frame.
    RowRange wholeRows() const;
    // Rows a page key moves by: max(1, floor(height / 26)).
    long page() const;
};

// The built range after the frame moved: replaced by the visible rows and 15 on each side once the
// visible rows leave it, else kept as it is (so scrolling inside the margins rebuilds nothing).
RowRange builtRows(RowRange built, const RowWindow& window);

enum class TableKey { up, down, home, end, pageUp, pageDown };

// The row a navigation key selects; none without rows. `current` is the selected row's index, none
// when the selection names no row. The result stays inside the rows (no wrap-around).
std::optional<std::size_t> keyTarget(TableKey key, std::size_t rows, std::optional<std::size_t> current,
                                      const RowWindow& window);

// The content offset that brings row `row` into view, none when it is already wholly visible.
std::optional<double> scrollOffsetShowing(std::size_t row, const RowWindow::Frame& frame);

// Compact once measured (width above 0) and narrower than compactBelow.
constexpr bool compactTable(double width, double compactBelow) { return width > 0 && width < compactBelow; }

struct CopyItem {
    std::string title;
    std::string text;
    bool operator==(const CopyItem&) const = default;
};

// How rows become text and which extra copy actions a row offers.
template <typename Row>
struct TableCopy {
    std::vector<std::string> titles;
    std::function<std::vector<std::string>(const Row&)> cells;
    std::function<std::vector<CopyItem>(const Row&)> items = [](const Row&) { return std::vector<CopyItem>{}; };
};

// The cells joined with TAB. A cell's own TAB, LF, CR and CR LF each become one space, so that a
// pasted row keeps its columns (an SSID may hold a tab).
std::string joinedCells(const std::vector<std::string>& cells);

// The header line (only with titles) and one line per row, joined with LF, none after the last.
std::string joinedTable(const std::vector<std::string>& titles, const std::vector<std::vector<std::string>>& rows);

template <typename Row>
std::string rowText(const TableCopy<Row>& copy, const Row& row) {
    return joinedCells(copy.cells(row));
}

template <typename Row>
std::string tableText(const TableCopy<Row>& copy, const std::vector<Row>& rows) {
    std::vector<std::vector<std::string>> cells;
    cells.reserve(rows.size());
    for (const Row& row : rows)
        cells.push_back(copy.cells(row));
    return joinedTable(copy.titles, cells);
}

// A row's copy menu: "Copy" with its text, then the row's own items in order.
template <typename Row>
std::vector<CopyItem> copyMenu(const TableCopy<Row>& copy, const Row& row) {
    std::vector<CopyItem> menu{{"Copy", rowText(copy, row)}};
    for (CopyItem& item : copy.items(row))
        menu.push_back(std::move(item));
    return menu;
}

} // namespace veltrane
