/*
 * Picks the stored points inside the window, sets the axis top from their largest value, and then
 * joins, thins and splits the same points into lines and single dots for the chart's width.
 */
#include "panes/LoadPlot.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace veltrane {

LoadPlot::Drawn LoadPlot::drawn(double width, double lower, double upper) const {
    const PlotSpan window{lower, upper};
    std::vector<PlotPoint> inWindow;
    for (const auto& point : points)
        if (window.contains(point.time)) inWindow.push_back(point);

    Drawn result;
    if (!inWindow.empty()) {
        double largest = inWindow.front().value;
        for (const auto& point : inWindow) largest = std::max(largest, point.value);
        // The small subtraction keeps a whole tenth off by rounding (0.1 + 0.2) from moving up a
        // tenth.
        const double tenth = std::ceil(std::min(1.0, largest) * 10 - 0.000000001) / 10;
        // A largest load of 0.32 gives 0.4, 0.04 gives 0.1, and a value above 1 is cut to 1.
        result.top = std::max(0.1, tenth);
    }
    auto thinned = PlotPoint::thin(PlotPoint::joinRuns(inWindow, width, window, 2), width, window);
    std::tie(result.lines, result.lonePoints) = PlotPoint::linesAndLonePoints(std::move(thinned));
    return result;
}

} // namespace veltrane
