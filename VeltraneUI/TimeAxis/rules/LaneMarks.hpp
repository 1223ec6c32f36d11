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
    enum class Kind { primary, secondary, accent, red, amber, green, blue, orange, muted, surface, ink, band, themeInk, laneBand };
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
    enum class Position { overlay, trailing, topTrailing };
    Position position = Position::overlay;
    double spacing = 0;
    bool below = false;                 ///< a trailing text under its rule rather than above it
    std::string text;                   ///< caption-2 text, in the secondary colour unless named
    MarkColor textColor = MarkColor::of(MarkColor::Kind::secondary);
    double textSize = 0;                ///< points; 0: caption 2
    std::optional<MarkColor> background; ///< a padded band behind the text
    std::optional<std::int64_t> badge;  ///< a finding's number badge over a surface disc
    std::optional<MarkColor> badgeInk;  ///< none: the badge has no ink
    friend bool operator==(const MarkAnnotation&, const MarkAnnotation&) = default;
};

struct LaneMark {
    enum class Kind { area, verticalRule, horizontalRule, stretch, line, points };
    enum class Symbol { circle, square, diamond, cross, triangle, flag };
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

// A lane's note: the text over an empty lane and the room kept under it.
struct LaneNote {
    std::string text;
    double bottomPadding = 0;
    friend bool operator==(const LaneNote&, const LaneNote&) = default;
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

// `level` is the marks' height on the lane's −1…1 scale (−4/9 under grade cells), `minimumWidth` the
// seconds three points of plot cover.
std::vector<LaneMark> connectionMarks(const TimeAxisModel& model, bool cells, double level, double minimumWidth);
// Empty below 1 s, else Format::seconds of the length.
std::string loginDuration(double length);
std::optional<std::string> connectionNote(bool cells, const TimeAxisModel& model);

std::vector<LaneMark> roamingMarks(const TimeAxisModel& model, double macStart, double level);
MarkColor roamColor(TimeAxisModel::RoamMark::Kind kind);
std::optional<std::string> roamingNote(bool cells, const TimeAxisModel& model);

std::vector<LaneMark> channelMarks(const TimeAxisModel& model, const TimeAxisModel::Drawn& drawn, MarkColor load,
                                   const std::vector<TimeAxisModel::Heard>& heard, double bandHeight);
std::vector<LaneMark> heardRows(const std::vector<TimeAxisModel::Heard>& heard, double bandHeight);
std::vector<AxisTick> loadAxis(const TimeAxisModel& model);

std::vector<LaneMark> rateMarks(const TimeAxisModel& model, const TimeAxisModel::Drawn& drawn);
std::vector<AxisTick> rateAxis(const TimeAxisModel& model);
// "No data frames decoded." over an empty rate lane, kept 16 points over its time labels.
std::optional<LaneNote> rateNote(const TimeAxisModel& model, bool axisShown);

std::vector<LaneMark> eventMarks(bool hasMarkers, const TimeAxisModel::Drawn& drawn);
// The absolute span a click on the events lane judges: the window of the user's mark nearest the
// time within the tolerance, ended at `now` at the latest; none without a mark or when it is empty.
std::optional<std::pair<double, double>> eventTap(const TimeAxisModel& model, double start, double now, double time,
                                                  double tolerance);

} // namespace LaneMarks

} // namespace veltrane
