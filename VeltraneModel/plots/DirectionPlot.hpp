#pragma once

// What a chart of one per-direction measure draws, worked out without a painter: the downlink and
// the uplink as lines and dots over a clock-time axis, dashed threshold rules with their words,
// marks where a value was cut at a fixed vertical scale, and the readout at the sample nearest to
// where the user points. The number of marks follows the chart's width, never the number of
// samples: runs a couple of pixels apart are joined, each run is thinned to a few points per pixel
// column, and edge marks are kept once per column.
//
// PlotMapper turns chart values into pixels and back for every chart of the application.
//
// Threads: plain values; any thread.

#include "plots/ClockTicks.hpp"
#include "plots/PlotPoint.hpp"
#include "snapshot/Series.hpp"

#include <array>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {

// A linear map of one scale onto a pixel stretch: `start` is where `domain.lower` lands, `length`
// how far `domain.upper` lies from it (negative for a y axis, which grows upward).
struct PlotMapper {
    PlotSpan domain;
    double start = 0;
    double length = 0;

    // None when the domain has no length (or is not finite) or the value is not finite.
    std::optional<double> position(double value) const;
    std::optional<double> value(double position) const;
};

// The word at a threshold rule: what the side of the rule it stands on means.
struct ThresholdWord {
    std::string text;
    bool below = false; ///< names the side under the rule, and stands there

    friend bool operator==(const ThresholdWord&, const ThresholdWord&) = default;
};

// One label of a clock-time axis.
struct ClockAxisMark {
    std::string label;     ///< "HH:mm:ss", rounded; empty for a value that is not a number
    bool trailing = false; ///< in the last 6 % of the domain: the label ends at the tick

    friend bool operator==(const ClockAxisMark&, const ClockAxisMark&) = default;
};

ClockAxisMark clockAxisMark(double value, PlotSpan domain, double origin);

// Round axis values over a range: multiples of 1, 2 or 5 times a power of ten, the smallest step
// that leaves at most `most` of them. Empty for a range that is not finite or has no length.
std::vector<double> roundAxisValues(PlotSpan range, int most = 6);

class DirectionPlot {
public:
    static constexpr double headroom = 1.1;
    static constexpr double floor = 0.0001;
    static constexpr std::size_t allDots = 120;
    static constexpr double wordRoom = 0.1;
    static constexpr double joinGap = 2;

    struct Input {
        std::vector<Series::DirectionPoint> points;
        PlotSpan domain;
        ClockTicks ticks;
        std::optional<PlotSpan> yDomain;
        std::optional<std::vector<double>> yLabels;
        std::vector<double> thresholds;
        std::map<double, ThresholdWord> words;
        std::function<std::string(double)> format;
        std::string empty;
    };

    struct Marks {
        std::vector<PlotPoint> lines; ///< series of two or more points
        std::vector<PlotPoint> dots;
        // [direction][edge]: downlink then uplink; the bottom edge (pointing down), then the top.
        std::array<std::array<std::vector<PlotPoint>, 2>, 2> edges;
    };

    struct ReadoutRow {
        Direction direction = Direction::downlink;
        std::string text; ///< "Downlink: 95 %", "Uplink: too little traffic"
        friend bool operator==(const ReadoutRow&, const ReadoutRow&) = default;
    };
    struct Readout {
        std::string clock; ///< "HH:mm:ss" of the time, not rounded
        std::vector<ReadoutRow> rows;
        friend bool operator==(const Readout&, const Readout&) = default;
    };

    // Keeps the points whose time lies in the domain, bounds included.
    explicit DirectionPlot(Input input);

    const Input& input() const { return in_; }
    const std::vector<Series::DirectionPoint>& points() const { return in_.points; }
    // Whether there is anything to draw; otherwise the chart shows `empty`.
    bool hasValues() const;

    // 0 to 1.1 × the largest value (at least 0.0001); 0 to 1.1 without values.
    PlotSpan automaticYDomain() const;
    PlotSpan yDomain() const { return in_.yDomain ? *in_.yDomain : automaticYDomain(); }
    // The given labels, else round values over the y domain.
    std::vector<double> yAxisValues() const;
    // The thresholds inside the y domain, in the given order.
    std::vector<double> drawnThresholds() const;
    // The text at threshold t: none without a word or without room for it on its side.
    std::optional<std::string> wordText(double t) const;
    bool wordBelow(double t) const;

    // The marks at a plot width; +∞ (not yet laid out) thins nothing.
    Marks marks(double width = std::numeric_limits<double>::infinity()) const;
    std::vector<PlotPoint> edgePoints(Direction direction, bool down,
                                      double width = std::numeric_limits<double>::infinity()) const;

    // The time of the kept point nearest to s, the first of equally near ones; none without points.
    std::optional<double> nearestTime(double s) const;
    Readout readout(double time) const;

    std::vector<double> xTicks() const { return in_.ticks.ticks(6, in_.domain.lower, in_.domain.upper); }

    static std::string directionName(Direction direction);

private:
    Input in_;
};

} // namespace veltrane
