#pragma once

// The arithmetic of the page blocks, without widgets: how facts split into columns, when a page shows
// its tab row and bar, the trailing paddings of its columns, and what the path diagram lights.

#include "ColorPair.hpp"

#include "hints/base/Outcome.hpp"
#include "overview/PathZone.hpp"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {

// The row ranges [begin, end) of each of the columns: ceil(n / columns) rows a column, at least one,
// cut at the end of the list. Fewer than one column is taken as one (and logged by the widget).
std::vector<std::pair<std::size_t, std::size_t>> factColumnRanges(std::size_t rows, int columns);

struct TabRow {
    bool shown = false;
    bool bar = false;
};
// The row: more than one tab, or an accessory; the bar: at least two tabs.
constexpr TabRow tabRow(std::size_t tabs, bool accessory) { return {tabs > 1 || accessory, tabs >= 2}; }

inline constexpr double paneColumnMaximum = 1680;

// The trailing padding of a body column inside the scroll view: max(reserve - scrollBar, 0), a
// difference that is not a number giving 0.
double bodyTrailingPadding(double reserve, double scrollBar);
// The head column outside the scroll view keeps the whole reserve (none below 0, NaN as 0).
double headTrailingPadding(double reserve);

struct ColumnFrame {
    double x = 0;
    double width = 0;
};
// A column of at most 1680 laid in offered width, centred in what is left after the trailing padding.
ColumnFrame paneColumn(double offered, double trailing);

// The zone the verdict blames; none for a limit of the measurement, an undecided verdict or none.
std::optional<PathZone> litZone(std::optional<Outcome> outcome);
// "Shows " and the sides of the zones in path order, joined with ", ".
std::string miniPathLabel(const std::set<PathZone>& zones);

} // namespace veltrane
