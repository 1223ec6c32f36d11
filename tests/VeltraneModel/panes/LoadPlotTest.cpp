// The serving card's load chart: the window cut with both ends kept, close stretches joined, lone
// dots apart from lines, and the top of the axis in tenths.

#include "panes/LoadPlot.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace veltrane {
namespace {

// The segment number ends up in the point's text, as in "load-0". Two points with equal text
// belong to one line, so the expectations can tell joined stretches from separate ones.
PlotPoint load(double time, double value, int segment) {
    return PlotPoint{time, value, "load-" + std::to_string(segment), "load"};
}

TEST(LoadPlot, DrawnCases) {
    // Both bounds belong to the window, and points outside it do not raise the top: 0.9 at 9 s and
    // 101 s is ignored, so 0.25 gives 0.3. The top goes up to the next tenth within 0.1 to 1, yet
    // 0.1 + 0.2, a hair above 0.3 as a double, must not become 0.4. A gap of 1.5 s joins two
    // stretches under the first one's name; a gap of 3 s does not.
    struct Case {
        const char* name;
        std::vector<PlotPoint> points;
        double lower, upper;
        std::vector<PlotPoint> lines;
        std::vector<PlotPoint> lonePoints;
        double top;
    };
    // 100 points wide over 0...100 s: one point per second.
    const std::vector<Case> cases{
        {"no point in the window", {load(5, 0.5, 0), load(6, 0.6, 0)}, 10, 100, {}, {}, 0.1},
        {"points at both bounds are drawn",
         {load(9, 0.9, 0), load(10, 0.2, 0), load(100, 0.25, 0), load(101, 0.9, 0)},
         10, 100, {load(10, 0.2, 0), load(100, 0.25, 0)}, {}, 0.3},
        {"top 0.3 stays", {load(1, 0.1 + 0.2, 0), load(2, 0.1, 0)}, 0, 100,
         {load(1, 0.1 + 0.2, 0), load(2, 0.1, 0)}, {}, 0.3},
        {"top 0.31 moves up", {load(1, 0.31, 0), load(2, 0.1, 0)}, 0, 100,
         {load(1, 0.31, 0), load(2, 0.1, 0)}, {}, 0.4},
        {"top at least 0.1", {load(1, 0.04, 0), load(2, 0.01, 0)}, 0, 100,
         {load(1, 0.04, 0), load(2, 0.01, 0)}, {}, 0.1},
        {"top at most 1", {load(1, 1.7, 0), load(2, 0.5, 0)}, 0, 100, {load(1, 1.7, 0), load(2, 0.5, 0)}, {}, 1.0},
        {"a single point of a stretch is a lone dot", {load(1, 0.2, 0), load(2, 0.2, 0), load(60, 0.5, 1)}, 0, 100,
         {load(1, 0.2, 0), load(2, 0.2, 0)}, {load(60, 0.5, 1)}, 0.5},
        {"a stretch cut to one point by the window is a lone dot", {load(8, 0.2, 0), load(10, 0.2, 0)}, 10, 100,
         {}, {load(10, 0.2, 0)}, 0.2},
        {"stretches under 2 points apart are one line",
         {load(1, 0.2, 0), load(2, 0.2, 0), load(3.5, 0.3, 1), load(4.5, 0.3, 1)}, 0, 100,
         {load(1, 0.2, 0), load(2, 0.2, 0), load(3.5, 0.3, 0), load(4.5, 0.3, 0)}, {}, 0.3},
        {"stretches further apart stay apart",
         {load(1, 0.2, 0), load(2, 0.2, 0), load(5, 0.3, 1), load(6, 0.3, 1)}, 0, 100,
         {load(1, 0.2, 0), load(2, 0.2, 0), load(5, 0.3, 1), load(6, 0.3, 1)}, {}, 0.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The width equals the window's length in seconds, which keeps one point per second for
        // the windows that start at 10 as well.
        const auto drawn = LoadPlot{c.points}.drawn(c.upper - c.lower, c.lower, c.upper);
        EXPECT_EQ(drawn.lines, c.lines);
        EXPECT_EQ(drawn.lonePoints, c.lonePoints);
        EXPECT_DOUBLE_EQ(drawn.top, c.top);
    }
}

TEST(LoadPlot, ThinsManySamplesToFewPointsPerColumn) {
    // 1,000 samples in one column of a 10-point chart: the first minimum, the first maximum and the
    // stretch's ends remain.
    LoadPlot plot;
    // The times run from 0 to 0.999 s, and at 10 points for 10 s they share the first column. The
    // peak is sample 500, the low sample 700.
    for (int i = 0; i < 1000; ++i) plot.points.push_back(load(i * 0.001, i == 500 ? 0.9 : (i == 700 ? 0.05 : 0.3), 0));
    const auto drawn = plot.drawn(10, 0, 10);
    ASSERT_LE(drawn.lines.size(), 4u);
    ASSERT_GE(drawn.lines.size(), 2u);
    std::vector<double> values;
    for (const auto& point : drawn.lines) values.push_back(point.value);
    // Searching for the exact values works because thinning keeps original samples and does not
    // average them.
    EXPECT_NE(std::find(values.begin(), values.end(), 0.9), values.end());
    EXPECT_NE(std::find(values.begin(), values.end(), 0.05), values.end());
    EXPECT_DOUBLE_EQ(drawn.top, 0.9);
}

} // namespace
} // namespace veltrane
