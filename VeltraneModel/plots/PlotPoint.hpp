#pragma once

// The point of every time chart, and the list operations a chart passes its points through before
// drawing: series of the snapshot turned into points, close runs of one line joined, a line thinned
// to a few points per pixel column, and the split into drawn lines and lone dots.
//
// A chart of plot width `width` points over the time domain lower...upper has the scale
// s = width / (upper − lower) points per second; a point's column is floor((time − lower) × s). The
// joining, thinning and de-duplicating operations return their input unchanged unless s is a
// positive finite number. A point whose column is not a 64-bit integer (its time is not finite, or
// lies too far off the domain) is never converted: joinRuns leaves it in its own series, thin and
// distinctInColumn leave it out.
//
// Every operation is a pure function of its arguments, one pass over the list (joinRuns also sorts
// its runs) with hashed lookups by series.

#include "decode/base/SharedText.hpp"
#include "snapshot/Series.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {

// A closed stretch lower...upper of chart seconds, or of any other scale a chart draws.
struct PlotSpan {
    double lower = 0;
    double upper = 0;

    // Both ends included.
    bool contains(double x) const { return lower <= x && x <= upper; }

    friend bool operator==(const PlotSpan&, const PlotSpan&) = default;
};

struct PlotPoint {
    double time = 0;    ///< on the chart's time scale
    double value = 0;   ///< y
    SharedText series;  ///< points of one series are drawn joined, in list order
    SharedText label;   ///< the legend key; the runs of one logical line share it

    // The direction points that have a value, clamped to `top` and raised to `bottom` where they
    // are at or below it; series "downlink-<segment>" or "uplink-<segment>", label "Downlink" or
    // "Uplink". Pass ±infinity for no clamping.
    static std::vector<PlotPoint> directionSeries(std::span<const Series::DirectionPoint> points, double top,
                                                  double bottom);
    // Series "<frequency>-<segment>", label the frequency's band-and-channel text.
    static std::vector<PlotPoint> linkSeries(std::span<const Series::LinkPoint> points);

    // The same points, where a run (the points of one series) that starts at most `gap` points
    // after the last point of an earlier run of the same label takes that run's series name.
    static std::vector<PlotPoint> joinRuns(const std::vector<PlotPoint>& points, double width, PlotSpan domain,
                                           double gap = 2);
    // Per series and per stretch of consecutive points in one column: the first minimum, the
    // first maximum, and the end points where the stretch does not continue into the next column
    // or from the column before. Series come out one after another, in order of first occurrence.
    static std::vector<PlotPoint> thin(const std::vector<PlotPoint>& points, double width, PlotSpan domain);
    // The points whose series has more than one point, and those whose series has exactly one.
    static std::vector<PlotPoint> lines(const std::vector<PlotPoint>& points);
    static std::vector<PlotPoint> lonePoints(const std::vector<PlotPoint>& points);
    // Both at once, {lines, lonePoints}, the points moved rather than copied: a drawn layer is
    // always split both ways, and its points carry names.
    static std::pair<std::vector<PlotPoint>, std::vector<PlotPoint>> linesAndLonePoints(std::vector<PlotPoint> points);
    // The points less repeats of one (series, value) within a run of points in one column.
    static std::vector<PlotPoint> distinctInColumn(const std::vector<PlotPoint>& points, double width,
                                                   PlotSpan domain);

    // s, when it is a positive finite number.
    static std::optional<double> scale(double width, PlotSpan domain);
    // floor((time − lower) × scale), when that is a 64-bit integer.
    static std::optional<std::int64_t> column(double time, double lower, double scale);

    friend bool operator==(const PlotPoint&, const PlotPoint&) = default;
};

} // namespace veltrane
