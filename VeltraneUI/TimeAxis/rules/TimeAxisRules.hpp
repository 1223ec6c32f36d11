#pragma once

// What the time axis decides without a painter: which stretch of the session the lanes show and
// when it follows the judged window, the one time scale every lane maps with, the hover, click and
// drag handling over plain pointer events, the rectangles of the pointer marks, the grade strips
// and the session strip, and the texts they are read out by.
//
// Geometry is in points (device-independent pixels). Times are seconds after the snapshot's start
// unless a name says "absolute".
//
// Threads: plain values and pure functions; any thread.

#include "overview/OverviewModel.hpp"
#include "plots/DirectionPlot.hpp"
#include "plots/TimeAxisModel.hpp"
#include "snapshot/SessionSnapshot.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane {

// The chart that the overview layout shows under its rows.
enum class TimeAxisFocus { traffic, downlink, uplink, coverage, rate, channel };
inline constexpr std::array<TimeAxisFocus, 6> allTimeAxisFocuses{TimeAxisFocus::traffic,  TimeAxisFocus::downlink,
                                                                 TimeAxisFocus::uplink,   TimeAxisFocus::coverage,
                                                                 TimeAxisFocus::rate,     TimeAxisFocus::channel};
std::string_view rawValue(TimeAxisFocus focus);
std::optional<TimeAxisFocus> timeAxisFocusFromRaw(std::string_view text);
// "Traffic", "AP to client", "Client to AP", "Coverage", "Rate", "Channel".
std::string_view focusTitle(TimeAxisFocus focus);

struct AxisPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const AxisPoint&, const AxisPoint&) = default;
};

struct AxisRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double right() const { return x + width; }
    double bottom() const { return y + height; }
    friend bool operator==(const AxisRect&, const AxisRect&) = default;
};

namespace TimeAxisGeometry {
inline constexpr double headWidth = 136;  ///< the lane's title column
inline constexpr double labelWidth = 32;  ///< the lane's value labels
inline constexpr double plotInset = headWidth + labelWidth; ///< where every plot begins
inline constexpr double initialPlotWidth = 1680;
inline constexpr double stackSpacing = 8;
inline constexpr double headerHeight = 26;
// The plot width of a stack laid out `width` wide; zero or less is handed on as it is.
constexpr double plotWidthFor(double width) { return width - plotInset; }
} // namespace TimeAxisGeometry

// ---- the shown stretch ----

struct ShownStretch {
    PlotSpan span;          ///< what the lanes show
    bool scrolls = false;   ///< the session is longer than the lanes show: the session strip is shown
    bool toTheEnd = false;  ///< the session goes on after the shown stretch: "To the end" is offered
    friend bool operator==(const ShownStretch&, const ShownStretch&) = default;
};
ShownStretch shownStretch(const TimeAxisModel& whole, std::optional<double> axisEnd, bool live);

// What the axis end becomes when the model's judged window changed to `window`: none leaves the
// end alone; a value holds the new end (none inside it: follow the session's end). Only a span the
// user chose moves the axis, and only when it does not lie inside the stretch last shown.
std::optional<std::optional<double>> followWindow(const TimeAxisModel& whole, PlotSpan lastShown,
                                                  const WindowSelection& chosen, std::optional<PlotSpan> window);

// ---- the lanes' one time scale ----

// The scale of one lane: the shown stretch over a plot `plotWidth` wide that begins `plotLeft` from
// the lane's leading edge. A plot without width maps nothing.
struct LaneScale {
    PlotSpan domain;
    double plotLeft = TimeAxisGeometry::plotInset;
    double plotWidth = TimeAxisGeometry::initialPlotWidth;
    double laneEnd = 0; ///< the latest time a pointer reaches: min(now − start, the domain's end)

    static LaneScale of(PlotSpan domain, double start, double now, double plotLeft, double plotWidth);

    // The x of a time from the plot's left edge; none when the scale cannot map it.
    std::optional<double> position(double time) const;
    // The time under a lane x, unclamped.
    std::optional<double> raw(double x) const;
    // The time under a lane x, held between the domain's start and the lane end.
    std::optional<double> time(double x) const;
    PlotMapper mapper() const;
};

// ---- the pointer and the lane gestures ----

// The pointer of one axis as plain values.
struct PointerValues {
    std::optional<double> hover;
    std::optional<AxisPoint> location; ///< in the stack's coordinates
    std::optional<PlotSpan> drag;
};

// A click's call of the lane's tap action.
struct LaneTap {
    double time = 0;
    double tolerance = 0;
    friend bool operator==(const LaneTap&, const LaneTap&) = default;
};

// What a release asks of the lane: a tap, a judged span, or nothing.
struct LaneRelease {
    std::optional<LaneTap> tap;
    std::optional<PlotSpan> select;
    friend bool operator==(const LaneRelease&, const LaneRelease&) = default;
};

// Hover, click and drag over one lane. Positions are the lane's own; `origin` is the lane's
// top-left corner in the stack's coordinates. Each call writes the pointer's new values into `pointer`.
class LaneGestures {
public:
    static constexpr double dragDistance = 3;   ///< a press that moves less is a click
    static constexpr double shortestJudged = 1; ///< s
    static constexpr double shortestTolerance = 0.5; ///< s

    LaneGestures(LaneScale scale, AxisPoint origin, bool taps);

    void hover(PointerValues& pointer, AxisPoint local) const;
    static void leave(PointerValues& pointer);
    void press(AxisPoint local);
    // A move while pressed: a drag once it is 3 points from the press.
    void drag(PointerValues& pointer, AxisPoint local);
    LaneRelease release(PointerValues& pointer, AxisPoint local);
    bool pressed() const { return press_.has_value(); }
    bool dragging() const { return dragging_; }

private:
    LaneScale scale_;
    AxisPoint origin_;
    bool taps_ = false;
    std::optional<AxisPoint> press_;
    bool dragging_ = false;
};

// The absolute times a dragged span judges: from = lower + start, to = min(now, upper + start);
// none when to is not after from.
std::optional<std::pair<double, double>> judgeSelection(PlotSpan dragged, double start, double now);

// ---- marks behind the plot ----

struct PointerMarkRects {
    std::optional<AxisRect> window; ///< the judged window under the hover; primary at 0.07
    std::optional<AxisRect> drag;   ///< the span being dragged; accent at 0.22
    std::optional<AxisRect> line;   ///< the pointer line; secondary
    friend bool operator==(const PointerMarkRects&, const PointerMarkRects&) = default;
};
inline constexpr double windowBandOpacity = 0.07;
inline constexpr double dragBandOpacity = 0.22;

// `plot` in the lane's coordinates; `span`: the lane shows the dragged span and a thin line.
PointerMarkRects pointerMarks(const LaneScale& scale, const AxisRect& plot, const PointerValues& pointer,
                              const TimeAxisModel& model, bool span);

struct GradeBar {
    AxisRect rect;
    std::optional<Grade> grade;
    friend bool operator==(const GradeBar&, const GradeBar&) = default;
};
struct GradeStripRects {
    AxisRect strip;
    std::vector<GradeBar> bars;
    friend bool operator==(const GradeStripRects&, const GradeStripRects&) = default;
};
// None for an empty list: the lane then has no grade strip.
std::optional<GradeStripRects> gradeStrip(const LaneScale& scale, const AxisRect& plot,
                                          const TimeAxisModel::Gradings& gradings, bool cells);
// The bar's opacity: good 0.55, fair and poor 1, no grade 0.22 (a cell's fill; a thin strip's
// ungraded bar is an outline).
double gradeOpacity(const std::optional<Grade>& grade);
// "3 Good, 1 Poor, 2 untested"; empty for no gradings.
std::string gradeSummary(const TimeAxisModel::Gradings& gradings);

// ---- the session strip ----

struct SessionStripRects {
    struct Flag {
        AxisRect rect;
        bool deciding = false;
        bool worst = false;
        friend bool operator==(const Flag&, const Flag&) = default;
    };
    std::vector<GradeBar> windows; ///< the worst grade of every judged window
    std::vector<Flag> flags;
    AxisRect shown;
    friend bool operator==(const SessionStripRects&, const SessionStripRects&) = default;
};

namespace SessionStrip {
inline constexpr double height = 28;
inline constexpr double labelWidth = TimeAxisGeometry::plotInset;
inline constexpr double step = TimeAxisModel::shownLength / 2; ///< s an accessibility step moves
inline constexpr double flagWidth = 3;

// The strip's x of a time, the strip `width` wide over the whole session.
double position(const TimeAxisModel& whole, double time, double width);
SessionStripRects rects(const TimeAxisModel& whole, PlotSpan visible, const std::vector<OverviewModel::Flag>& flags,
                        double width, double height);
// The axis end that a press or drag at strip x asks for (none: follow the end).
std::optional<double> moveTo(const TimeAxisModel& whole, double x, double width);
// The axis end of the shown stretch moved by a step later (+1) or earlier (−1).
std::optional<double> adjust(const TimeAxisModel& whole, PlotSpan visible, int steps);
// "showing 10:00:00 to 10:05:00"; `macStart` is the session's start on the Mac's clock.
std::string value(double macStart, PlotSpan visible);
} // namespace SessionStrip

// ---- redrawing ----

// What the panes give the view; equal inputs draw nothing anew. The model and the store are
// compared as the view reads them: the model by value (pointer first), the snapshot by what the
// axis reads of it, the store by identity.
struct TimeAxisInputs {
    std::shared_ptr<const TimeAxisModel> model = std::make_shared<const TimeAxisModel>();
    SessionSnapshot snapshot;
    const void* store = nullptr;
    std::vector<OverviewModel::Flag> flags;
    bool overviewLayout = true;
    bool live = false;

    friend bool operator==(const TimeAxisInputs& a, const TimeAxisInputs& b);
};

} // namespace veltrane
