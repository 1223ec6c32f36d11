/*
 * Stateless arithmetic and label text for the page widgets, which keeps negative widths and
 * paddings at 0.
 */
#include "PageLayout.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane {

// Seven rows in three columns give [0,3), [3,6) and [6,7). Two rows give [0,1), [1,2) and the
// empty [2,2), so there is a range for each column.
std::vector<std::pair<std::size_t, std::size_t>> factColumnRanges(std::size_t rows, int columns) {
    const auto count = static_cast<std::size_t>(std::max(columns, 1));
    const std::size_t perColumn = std::max<std::size_t>(1, (rows + count - 1) / count);
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (std::size_t c = 0; c < count; ++c) {
        const std::size_t begin = std::min(rows, c * perColumn);
        ranges.emplace_back(begin, std::min(rows, (c + 1) * perColumn));
    }
    return ranges;
}

double bodyTrailingPadding(double reserve, double scrollBar) {
    const double difference = reserve - scrollBar;
    // Must come before the max: infinity minus infinity is NaN, and std::max would return it.
    if (std::isnan(difference)) return 0;
    return std::max(difference, 0.0);
}

double headTrailingPadding(double reserve) {
    if (std::isnan(reserve)) return 0;
    return std::max(reserve, 0.0);
}

// Offered 2000 with 20 trailing leaves 1980, so the column is 1680 wide at x 150.
ColumnFrame paneColumn(double offered, double trailing) {
    const double room = std::max(0.0, offered - trailing);
    const double width = std::min(room, paneColumnMaximum);
    return {(room - width) / 2, width};
}

std::optional<PathZone> litZone(std::optional<Outcome> outcome) {
    if (!outcome) return std::nullopt;
    return pathZone(*outcome);
}

std::string miniPathLabel(const std::set<PathZone>& zones) {
    std::string label = "Shows ";
    bool first = true;
    for (const auto zone : allPathZones) {
        if (!zones.count(zone)) continue;
        if (!first) label += ", ";
        label += side(zone);
        first = false;
    }
    return label;
}

} // namespace veltrane
