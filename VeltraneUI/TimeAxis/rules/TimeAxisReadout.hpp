#pragma once

// The card that floats by the pointer over the time axis, without a painter: where it sits, and its
// lines as runs of text, each with a colour by name, a weight and optionally a symbol before it, so
// that the widget only paints them and a test reads them. Also the colour and symbol of an event
// marker, which the marker lanes share.
//
// Threads: plain values and pure functions; any thread. Clock texts use this computer's time zone.

#include "TimeAxisRules.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// "Connection", "AP to client", "Client to AP", "Coverage", "Roaming", "Channel".
std::string_view laneTitle(Question question);

// The colours a readout or a marker names; the widgets resolve them through the palette.
enum class RunColor { primary, secondary, red, amber, green, blue, orange };

// success and normal: secondary; notice: amber; failure: red.
RunColor markerColor(TimelineEntry::Severity severity);
// "flag.fill" for a user's mark, "square.fill" for a cloud event, else by severity: "xmark",
// "triangle.fill", "circle.fill".
std::string_view markerSymbol(const TimeAxisModel::Marker& marker);
// The colour of a grade: good green, fair amber, poor red.
RunColor gradeColor(Grade grade);

struct ReadoutRun {
    enum class Weight { regular, medium, semibold };
    std::string text;
    RunColor color = RunColor::primary;
    Weight weight = Weight::regular;
    std::string symbol; ///< a symbol before the text (system symbol name; "dot": a 7-point disc)
    RunColor symbolColor = RunColor::primary;
    friend bool operator==(const ReadoutRun&, const ReadoutRun&) = default;
};

// A header or direction line is a row of items spaced apart (8 and 6 points); the runs of every
// other line follow one another as one text.
struct ReadoutLine {
    enum class Kind { header, direction, signal, login, captured, window };
    Kind kind = Kind::header;
    std::vector<ReadoutRun> runs;
    bool itemised() const { return kind == Kind::header || kind == Kind::direction; }
    double spacing() const { return kind == Kind::header ? 8 : 6; }
    // The runs' texts (items apart by a space), each symbol left out.
    std::string text() const;
    friend bool operator==(const ReadoutLine&, const ReadoutLine&) = default;
};

namespace AxisReadout {
// The readout's tolerance for nearby markers: 1/150 of the shown stretch.
double tolerance(const TimeAxisModel& model);
// One direction's traffic, loss and PHY rate joined by " · "; "–" with none of them.
std::string directionDetails(const TimeAxisModel::Readout& readout, Direction direction);
// The readout's lines for a hovered time; `macStart` is the session's start on the Mac's clock.
std::vector<ReadoutLine> lines(const TimeAxisModel& model, double macStart, double hover);
} // namespace AxisReadout

struct AxisSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const AxisSize&, const AxisSize&) = default;
};

namespace TimeAxisTooltipPlacement {
inline constexpr double gap = 14;
inline constexpr AxisSize initialSize{320, 120};
// The card's offset from the top-left of the area it floats over: by the pointer, or without a
// location at the time's x and 40 points down; flipped left or up where it would leave the area,
// never negative.
AxisPoint origin(const std::optional<AxisPoint>& location, double hover, PlotSpan domain, double plotLeft,
                 double plotWidth, AxisSize bounds, AxisSize size);
} // namespace TimeAxisTooltipPlacement

} // namespace veltrane
