/*
 * Turns a scroll frame into row ranges, key targets and scroll offsets by dividing or multiplying
 * by the row height, and turns cells into tab-separated lines. The range functions feed the
 * others: builtRows rests on the visible rows, keyTarget on the page size and the wholly visible
 * rows. Indices are worked out as signed longs, so a step above row 0 goes negative and can be
 * clamped.
 */
#include "RowWindow.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane {

RowRange RowRange::clamped(std::size_t count) const {
    const long n = static_cast<long>(count);
    // The lower end is limited first and then bounds the upper one, so the result is never
    // inverted: [70, 85) with 64 rows becomes the empty [64, 64).
    const long lo = std::clamp(lower, 0L, n);
    return {lo, std::clamp(upper, lo, n)};
}

RowRange RowWindow::visibleRows() const {
    // Rounds outwards: top 30 and height 52 cover 1.15 to 3.15 rows, giving [1, 4).
    const long lower = std::max(0L, static_cast<long>(std::floor(frame.top / tableRowHeight)));
    const long upper = static_cast<long>(std::ceil((frame.top + frame.height) / tableRowHeight));
    return {lower, std::max(lower, upper)};
}

RowRange RowWindow::wholeRows() const {
    // Rounds inwards: the same frame, 30 and 52, gives [2, 3). A frame that holds no whole row
    // gives an empty range through the max below.
    const long lower = std::max(0L, static_cast<long>(std::ceil(frame.top / tableRowHeight)));
    const long upper = static_cast<long>(std::floor((frame.top + frame.height) / tableRowHeight));
    return {lower, std::max(lower, upper)};
}

long RowWindow::page() const {
    return std::max(1L, static_cast<long>(std::floor(frame.height / tableRowHeight)));
}

RowRange builtRows(RowRange built, const RowWindow& window) {
    const RowRange visible = window.visibleRows();
    // With [0, 64) built, visible [60, 70) leaves it and gives [45, 85). The upper end may pass
    // the row count.
    if (visible.lower >= built.lower && visible.upper <= built.upper)
        return built;
    return {std::max(0L, visible.lower - tableBuildMargin), visible.upper + tableBuildMargin};
}

std::optional<std::size_t> keyTarget(TableKey key, std::size_t rows, std::optional<std::size_t> current,
                                     const RowWindow& window) {
    if (rows == 0)
        return std::nullopt;
    const long n = static_cast<long>(rows);
    // An index past the rows counts as no selection, so up then starts at the last row and down at
    // the first.
    const std::optional<long> c = current && *current < rows ? std::optional<long>(*current) : std::nullopt;
    long target = 0;
    switch (key) {
    case TableKey::home: target = 0; break;
    case TableKey::end: target = n - 1; break;
    case TableKey::up: target = c ? *c - 1 : n - 1; break;
    case TableKey::down: target = c ? *c + 1 : 0; break;
    case TableKey::pageUp: target = c ? *c - window.page() : window.wholeRows().lower; break;
    case TableKey::pageDown: target = c ? *c + window.page() : window.wholeRows().upper - 1; break;
    }
    // Steps past either end stop there: row 45 of 50 with a page of 10 aims at 55 and lands on 49.
    return static_cast<std::size_t>(std::clamp(target, 0L, n - 1));
}

std::optional<double> scrollOffsetShowing(std::size_t row, const RowWindow::Frame& frame) {
    const double rowTop = tableRowHeight * static_cast<double>(row);
    if (frame.top > rowTop)
        return rowTop;
    // Scrolls just far enough to put the row's bottom at the frame's bottom: row 10 ends at 286,
    // so a frame 200 high moves to 86.
    if (rowTop + tableRowHeight > frame.top + frame.height)
        return rowTop + tableRowHeight - frame.height;
    return std::nullopt;
}

namespace {

void appendFlattened(std::string& out, const std::string& cell) {
    for (std::size_t i = 0; i < cell.size(); ++i) {
        const char ch = cell[i];
        if (ch == '\r') {
            out += ' ';
            // Skips the LF of a CR LF pair, so that the pair gives one space and not two.
            if (i + 1 < cell.size() && cell[i + 1] == '\n')
                ++i;
        } else if (ch == '\n' || ch == '\t') {
            out += ' ';
        } else {
            out += ch;
        }
    }
}

} // namespace

std::string joinedCells(const std::vector<std::string>& cells) {
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            out += '\t';
        appendFlattened(out, cells[i]);
    }
    return out;
}

std::string joinedTable(const std::vector<std::string>& titles, const std::vector<std::vector<std::string>>& rows) {
    std::string out;
    // A flag, and not a test for empty output, decides on the separator: a first line without text
    // still gets its LF before the next one.
    bool first = true;
    auto line = [&](const std::vector<std::string>& cells) {
        if (!first)
            out += '\n';
        first = false;
        out += joinedCells(cells);
    };
    if (!titles.empty())
        line(titles);
    for (const auto& cells : rows)
        line(cells);
    return out;
}

} // namespace veltrane
