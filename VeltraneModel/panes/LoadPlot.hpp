#pragma once

// The small chart of the serving channel's load on the serving card: loads as fractions (1 is a
// channel busy all the time), the points of one unbroken stretch sharing a series. The chart view
// asks for the drawn form whenever its width or its window changes.

#include "plots/PlotPoint.hpp"

#include <vector>

namespace veltrane {

struct LoadPlot {
    std::vector<PlotPoint> points;

    struct Drawn {
        std::vector<PlotPoint> lines;      ///< drawn joined
        std::vector<PlotPoint> lonePoints; ///< drawn as single dots
        double top = 0.1;                  ///< the value at the top of the axis

        friend bool operator==(const Drawn&, const Drawn&) = default;
    };

    // The points of lower...upper (both ends included), close stretches joined and the result
    // thinned for `width`; the top is the smallest tenth at or above the window's largest value,
    // between 0.1 and 1.
    Drawn drawn(double width, double lower, double upper) const;

    friend bool operator==(const LoadPlot&, const LoadPlot&) = default;
};

} // namespace veltrane
