#pragma once

// What the lanes of the time axis draw, as plain chart content that a renderer paints through the
// lane's scales: filled stretches (the whole height or a range of values), rules, lines that never
// join two series, point plots with a symbol and a size, and annotations (a text or a finding's
// badge). Each mark names its colour, opacity and stroke, the values it plots and what assistive
// technology reads for it. Built from the shown stretch's model, its drawn layers and the findings'
// flags; no state.
//
// Threads: plain values and pure functions; any thread.

#include "TimeAxisReadout.hpp"
#include "TimeAxisRules.hpp"

#include "analysis/channels/Band.hpp"

#include <optional>
#include <string>
#include <vector>

namespace veltrane {

struct MarkColor {
    enum class Kind { primary, secondary, accent, red, amber, green, blue, orange, muted, surface, ink, band };
    Kind kind = Kind::primary;
    std::optional<Band> band; ///< for band: the band (none: grey)
    std::int64_t shade = 0;   ///< for band: odd positions take the second shade
    static MarkColor of(Kind kind) { return MarkColor{kind, std::nullopt, 0}; }
    static MarkColor of(RunColor color);
    static MarkColor direction(Direction direction) { return of(direction == Direction::downlink ? Kind::blue : Kind::orange); }
    friend bool operator==(const MarkColor&, const MarkColor&) = default;
};

struct MarkStroke {
    enum class Cap { butt, round };
    enum class Join { miter, round };
    double width = 1;
    Cap cap = Cap::butt;
    Join join = Join::miter;
    double miterLimit = 10;
    std::vector<double> dash; ///< on, off, …; empty: solid
    friend bool operator==(const MarkStroke&, const MarkStroke&) = default;
};

struct MarkAnnotation {
    enum class Position { overlay, trailing };
    Position position = Position::overlay;
    double spacing = 0;
    bool below = false;                 ///< a trailing text under its rule rather than above it
    std::string text;                   ///< caption-2 text in the secondary colour
    std::optional<std::int64_t> badge;  ///< a finding's number badge over a surface disc
    std::optional<MarkColor> badgeInk;  ///< none: the badge has no ink
    friend bool operator==(const MarkAnnotation&, const MarkAnnotation&) = default;
};

struct LaneMark {
    enum class Kind { area, verticalRule, horizontalRule, stretch, line, points };
    enum class Symbol { circle, square };
    Kind kind = Kind::area;
    double from = 0, to = 0;               ///< times: an area's or stretch's ends; a vertical rule at `from`
    std::optional<PlotSpan> values;        ///< an area's range of values; none: the plot's height
    double y = 0;                          ///< a horizontal rule's or stretch's value
    std::vector<PlotPoint> points;         ///< a line's or a point plot's points, in order
    Symbol symbol = Symbol::circle;
    double size = 0;                       ///< a symbol's area in square points (its side √size)
    MarkColor color;
    double opacity = 1;
    MarkStroke stroke;
    std::vector<std::string> plotted;      ///< the plotted value names: "Time", "From", "To", …
    std::optional<MarkAnnotation> annotation;
    std::string accessibleLabel, accessibleValue;
    friend bool operator==(const LaneMark&, const LaneMark&) = default;
};

// One labelled value of a lane's vertical axis; a blank axis keeps the 32-point column with none.
struct AxisTick {
    double value = 0;
    std::string label;
    bool grid = true;
    friend bool operator==(const AxisTick&, const AxisTick&) = default;
};

// A flag of the findings lane clipped to the shown stretch, and whether it is its finding's first
// visible piece.
struct FindingRow {
    OverviewModel::Flag flag;
    bool first = false;
    friend bool operator==(const FindingRow&, const FindingRow&) = default;
};

namespace LaneMarks {

inline constexpr double momentSize = 28;
inline constexpr double loneSize = 10;

// The searched stretches, the judged window, the user's marks and the failure markers.
std::vector<LaneMark> windowMarks(const TimeAxisModel& model);

std::vector<AxisTick> trafficAxis(const TimeAxisModel& model);
std::vector<AxisTick> lossAxis(const TimeAxisModel& model);
std::vector<AxisTick> signalAxis(const TimeAxisModel& model);
std::vector<AxisTick> blankAxis();
// Rounded, halves away from zero, with the minus sign U+2212.
std::string signalLabel(double value);

std::vector<FindingRow> findingRows(const std::vector<OverviewModel::Flag>& flags, PlotSpan domain);
// One row's marks: `rows` is the lane's number of rows, `timeText` the clock text of the row's start.
std::vector<LaneMark> findingRow(const FindingRow& row, std::int64_t rows, const std::string& timeText);
std::vector<LaneMark> findingMarks(const std::vector<OverviewModel::Flag>& flags, PlotSpan domain, double macStart);

std::vector<LaneMark> trafficMarks(const TimeAxisModel& model, const TimeAxisModel::Drawn& drawn);
std::vector<LaneMark> directionMarks(const TimeAxisModel& model, const TimeAxisModel::Drawn& drawn, Direction direction);
// "Too little traffic." when no loss point of the direction has a value.
std::optional<std::string> directionNote(const TimeAxisModel& model, Direction direction);
std::vector<LaneMark> coverageMarks(const TimeAxisModel& model, const TimeAxisModel::Drawn& drawn);

} // namespace LaneMarks

} // namespace veltrane
