/*
 * Computes the time axis's geometry and pointer behaviour apart from any painting. LaneScale is
 * the common ground: gestures turn pointer positions into times through it, and the marks and
 * grade strips turn times back into positions. A gesture runs press, drag, release and writes into
 * PointerValues owned by the caller, which pointerMarks reads afterwards; a drag or release
 * without a press does nothing. The session strip has a mapping of its own, since it covers the
 * whole session and not the shown stretch.
 */
#include "TimeAxisRules.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane {

// timeAxisFocusFromRaw reads these texts back by comparing with them, so they must stay distinct;
// of two equal ones only the first in allTimeAxisFocuses would be found.
std::string_view rawValue(TimeAxisFocus focus) {
    switch (focus) {
    case TimeAxisFocus::traffic: return "traffic";
    case TimeAxisFocus::downlink: return "downlink";
    case TimeAxisFocus::uplink: return "uplink";
    case TimeAxisFocus::coverage: return "coverage";
    case TimeAxisFocus::rate: return "rate";
    case TimeAxisFocus::channel: return "channel";
    }
    return "traffic";
}

// The match is exact, including case, so "Downlink" gives nothing. A focus left out of
// allTimeAxisFocuses could not be read back.
std::optional<TimeAxisFocus> timeAxisFocusFromRaw(std::string_view text) {
    for (const auto focus : allTimeAxisFocuses)
        if (rawValue(focus) == text) return focus;
    return std::nullopt;
}

std::string_view focusTitle(TimeAxisFocus focus) {
    switch (focus) {
    case TimeAxisFocus::traffic: return "Traffic";
    case TimeAxisFocus::downlink: return "AP to client";
    case TimeAxisFocus::uplink: return "Client to AP";
    case TimeAxisFocus::coverage: return "Coverage";
    case TimeAxisFocus::rate: return "Rate";
    case TimeAxisFocus::channel: return "Channel";
    }
    return "Traffic";
}

// ---- the shown stretch ----

ShownStretch shownStretch(const TimeAxisModel& whole, std::optional<double> axisEnd, bool live) {
    ShownStretch shown;
    shown.span = whole.shownSpan(axisEnd, live);
    shown.scrolls = whole.scrolls().second;
    // True while the session goes on past the shown stretch, as with a session of 600 seconds
    // shown from 300 to 540.
    shown.toTheEnd = whole.domain.upper > shown.span.upper;
    return shown;
}

// The two optionals mean different things. An empty outer one leaves the axis where it is; an
// outer one holding an empty inner one makes the axis follow the end; a number inside is the new
// end of the shown stretch.
std::optional<std::optional<double>> followWindow(const TimeAxisModel& whole, PlotSpan lastShown,
                                                  const WindowSelection& chosen, std::optional<PlotSpan> window) {
    if (!std::holds_alternative<WindowSelection::Span>(chosen.value) || !window) return std::nullopt;
    const double a = window->lower, b = window->upper;
    // Written as comparisons so that a bound that is not a number counts as outside.
    const bool inside = lastShown.lower <= a && a <= lastShown.upper && lastShown.lower <= b && b <= lastShown.upper;
    // A window fully in view, its bounds included, moves nothing, so choosing it does not make the
    // axis jump.
    if (inside) return std::nullopt;
    // A window without a number for a bound has no middle: the axis follows the end.
    if (!std::isfinite(a) || !std::isfinite(b)) return std::optional<double>{};
    return whole.endCentred(*window);
}

// ---- the lanes' one time scale ----

LaneScale LaneScale::of(PlotSpan domain, double start, double now, double plotLeft, double plotWidth) {
    LaneScale scale;
    scale.domain = domain;
    scale.plotLeft = plotLeft;
    scale.plotWidth = plotWidth;
    // Lane times count from the start. With start 1000, now 1090 and a domain of 0 to 120 the lane
    // ends at 90, and the plot beyond it has nothing captured yet.
    scale.laneEnd = std::min(now - start, domain.upper);
    return scale;
}

// Positions count from the plot's left edge, not the lane's. That is why raw() subtracts plotLeft
// first, and why callers of position() add the plot's x themselves.
PlotMapper LaneScale::mapper() const { return PlotMapper{domain, 0, plotWidth}; }

std::optional<double> LaneScale::position(double time) const {
    // Written as a negation so that a width that is not a number is refused along with zero and
    // negative ones.
    if (!(plotWidth > 0)) return std::nullopt;
    return mapper().position(time);
}

std::optional<double> LaneScale::raw(double x) const {
    if (!(plotWidth > 0)) return std::nullopt;
    return mapper().value(x - plotLeft);
}

std::optional<double> LaneScale::time(double x) const {
    const auto value = raw(x);
    if (!value) return std::nullopt;
    // laneEnd is applied last and wins when it lies before the domain: with a domain from 60 and a
    // lane end of 50 the result is 50. std::clamp would not do here, as it needs its bounds in
    // order.
    return std::min(laneEnd, std::max(*value, domain.lower));
}

// ---- the pointer and the lane gestures ----

LaneGestures::LaneGestures(LaneScale scale, AxisPoint origin, bool taps) : scale_(scale), origin_(origin), taps_(taps) {}

void LaneGestures::hover(PointerValues& pointer, AxisPoint local) const {
    // The unclamped value is needed, because time() would pull a pointer past the end back to
    // laneEnd and the test could never hold.
    const auto raw = scale_.raw(local.x);
    if (raw && *raw > scale_.laneEnd) {
        // Past what was captured the pointer shows nothing.
        leave(pointer);
        return;
    }
    pointer.hover = scale_.time(local.x);
    // The origin moves the lane's own coordinates into those of the area around it, where the card
    // is placed.
    pointer.location = AxisPoint{local.x + origin_.x, local.y + origin_.y};
}

// The drag is left alone, so a pointer that leaves the lane does not lose the selection under way.
void LaneGestures::leave(PointerValues& pointer) {
    pointer.hover.reset();
    pointer.location.reset();
}

void LaneGestures::press(AxisPoint local) {
    press_ = local;
    dragging_ = false;
}

void LaneGestures::drag(PointerValues& pointer, AxisPoint local) {
    if (!press_) return;
    // The distance counts only until it is first passed. After that the gesture stays a drag, even
    // when the pointer returns to where it was pressed.
    if (!dragging_ && std::hypot(local.x - press_->x, local.y - press_->y) < dragDistance) return;
    dragging_ = true;
    const auto t0 = scale_.time(press_->x), t1 = scale_.time(local.x);
    if (!t0 || !t1) return;
    // Sorted, so a drag to the left gives the same span as one to the right. Both times are
    // already held within the lane.
    pointer.drag = PlotSpan{std::min(*t0, *t1), std::max(*t0, *t1)};
}

LaneRelease LaneGestures::release(PointerValues& pointer, AxisPoint local) {
    LaneRelease result;
    if (!press_) return result;
    // The release point counts as a last move, so a drag is recognised even if no move was
    // reported between press and release.
    drag(pointer, local);
    const bool dragged = dragging_;
    const AxisPoint pressedAt = *press_;
    press_.reset();
    dragging_ = false;
    if (dragged) {
        // A drag too short to judge selects nothing, and it does not fall back to a tap.
        if (pointer.drag && pointer.drag->upper - pointer.drag->lower >= shortestJudged) result.select = pointer.drag;
        pointer.drag.reset();
        return result;
    }
    if (!taps_) return result;
    const auto t0 = scale_.time(pressedAt.x);
    if (!t0) return result;
    // The reach in points becomes a time through the scale: 300 seconds over 600 points make a
    // reach of 8 points 4 seconds. Next to the lane's end both times are clamped and the
    // difference shrinks, so shortestTolerance is the floor.
    const auto t1 = scale_.time(pressedAt.x + TimeAxisModel::pointerReach());
    if (!t1) return result;
    result.tap = LaneTap{*t0, std::max(shortestTolerance, *t1 - *t0)};
    return result;
}

// Lane times become clock times, cut at now. With start 1000 and now 1090, a drag over 60 to 120
// gives 1060 to 1090, and one over 95 to 120 gives nothing.
std::optional<std::pair<double, double>> judgeSelection(PlotSpan dragged, double start, double now) {
    const double from = dragged.lower + start;
    const double to = std::min(now, dragged.upper + start);
    if (!(to > from)) return std::nullopt;
    return std::pair{from, to};
}

// ---- marks behind the plot ----

PointerMarkRects pointerMarks(const LaneScale& scale, const AxisRect& plot, const PointerValues& pointer,
                              const TimeAxisModel& model, bool span) {
    PointerMarkRects marks;
    if (!(scale.plotWidth > 0)) return marks;
    const auto pos = [&](double t) { return scale.position(t).value_or(0); };
    const double minX = plot.x, maxX = plot.right();
    // While a selection is being dragged the judged window under the pointer is not marked.
    if (!pointer.drag && pointer.hover) {
        if (const auto window = model.judgedWindow(*pointer.hover)) {
            // A judged window can reach beyond the shown stretch, so both ends are cut to the
            // plot.
            const double x0 = std::max(minX, minX + pos(window->span.lower));
            const double x1 = std::min(maxX, minX + pos(window->span.upper));
            marks.window = AxisRect{x0, plot.y, std::max(0.0, x1 - x0), plot.height};
        }
    }
    if (span && pointer.drag) {
        const double x0 = pos(pointer.drag->lower);
        marks.drag = AxisRect{minX + x0, plot.y, std::max(0.0, pos(pointer.drag->upper) - x0), plot.height};
    }
    if (pointer.hover) {
        const double w = span ? 1 : 2;
        marks.line = AxisRect{minX + pos(*pointer.hover) - w / 2, plot.y, w, plot.height};
    }
    return marks;
}

std::optional<GradeStripRects> gradeStrip(const LaneScale& scale, const AxisRect& plot,
                                          const TimeAxisModel::Gradings& gradings, bool cells) {
    if (gradings.empty()) return std::nullopt;
    GradeStripRects strip;
    const double h = cells ? 16 : 7;
    // Cells cover the top 16 points of the plot. Otherwise the strip is 7 high and ends 3 above
    // the plot: for a plot at y 50 it runs from 40 to 47.
    strip.strip = AxisRect{0, cells ? plot.y : plot.y - 7 - 3, plot.right(), h};
    for (const auto& grading : gradings) {
        const auto p0 = scale.position(grading.span.lower), p1 = scale.position(grading.span.upper);
        if (!p0 || !p1) continue;
        const double x0 = std::max(0.0, *p0), x1 = std::min(plot.width, *p1);
        if (x1 <= x0) continue;
        double b = h;
        // Bars stand on the strip's lower edge and grow as the grade worsens; an untested one is
        // as high as a fair one.
        if (!cells) b = !grading.grade ? 4.5 : *grading.grade == Grade::good ? 2 : *grading.grade == Grade::fair ? 4.5 : 7;
        // Half a point is taken from each side, which leaves a gap of one point between
        // neighbours: a grading from 100 to 140 becomes a bar 39 wide at 100.5.
        strip.bars.push_back(
            {AxisRect{plot.x + x0 + 0.5, strip.strip.y + h - b, std::max(1.0, x1 - x0 - 1), b}, grading.grade});
    }
    return strip;
}

double gradeOpacity(const std::optional<Grade>& grade) {
    if (!grade) return 0.22;
    return *grade == Grade::good ? 0.55 : 1.0;
}

std::string gradeSummary(const TimeAxisModel::Gradings& gradings) {
    std::array<int, 4> counts{};
    // The grade's number is the index into both arrays, so the words must stay in the enum's
    // order, with untested in the fourth place. Three good and one untested give "3 Good, 1
    // untested".
    for (const auto& grading : gradings) ++counts[grading.grade ? std::size_t(*grading.grade) : 3];
    static constexpr std::array<std::string_view, 4> words{"Good", "Fair", "Poor", "untested"};
    std::string text;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] == 0) continue;
        if (!text.empty()) text += ", ";
        text += std::to_string(counts[i]) + " " + std::string(words[i]);
    }
    return text;
}

// ---- the session strip ----

namespace SessionStrip {

// Times outside the session are not clamped and land outside the strip. With a session of 0 to 600
// and a width of 400, time 150 sits at 100.
double position(const TimeAxisModel& whole, double time, double width) {
    const double length = std::max(1.0, whole.domain.upper - whole.domain.lower);
    return (time - whole.domain.lower) / length * width;
}

SessionStripRects rects(const TimeAxisModel& whole, PlotSpan visible, const std::vector<OverviewModel::Flag>& flags,
                        double width, double height) {
    SessionStripRects strip;
    const auto x = [&](double t) { return position(whole, t, width); };
    for (const auto& grading : whole.worstGradings()) {
        const double x0 = x(grading.span.lower);
        strip.windows.push_back(
            {AxisRect{x0, 8, std::max(1.0, x(grading.span.upper) - x0), height - 8 - 2}, grading.grade});
    }
    for (const auto& flag : flags) {
        const double x0 = x(flag.span.lower);
        // A short flag is widened to the right so that it stays visible; its left edge keeps the
        // true time.
        const double x1 = std::max(x(flag.span.upper), x0 + flagWidth);
        strip.flags.push_back({AxisRect{x0, 2, x1 - x0, 3}, flag.deciding, flag.worst});
    }
    const double v0 = x(visible.lower);
    strip.shown = AxisRect{v0, 0.75, x(visible.upper) - v0, height - 1.5};
    return strip;
}

std::optional<double> moveTo(const TimeAxisModel& whole, double x, double width) {
    // On a strip no wider than a point, x itself is taken as the fraction. The length below must
    // be computed as in position(), of which this is the inverse.
    const double fraction = std::clamp(width > 1 ? x / width : x, 0.0, 1.0);
    const double length = std::max(1.0, whole.domain.upper - whole.domain.lower);
    const double t = whole.domain.lower + fraction * length;
    // A span without length makes the time itself the centre of the new stretch.
    return whole.endCentred(PlotSpan{t, t});
}

std::optional<double> adjust(const TimeAxisModel& whole, PlotSpan visible, int steps) {
    // Negative steps go towards the start. The centre is not limited here before it is handed to
    // endCentred.
    const double centre = (visible.lower + visible.upper) / 2 + steps * step;
    return whole.endCentred(PlotSpan{centre, centre});
}

std::string value(double macStart, PlotSpan visible) {
    return "showing " + OverviewModel::clockText(macStart + visible.lower) + " to " +
           OverviewModel::clockText(macStart + visible.upper);
}

} // namespace SessionStrip

// ---- redrawing ----

bool operator==(const TimeAxisInputs& a, const TimeAxisInputs& b) {
    // The same pointer, or two null ones, settles it without comparing contents. Separate models
    // with equal contents count as the same, so a rebuilt but unchanged model is no difference. A
    // field added to TimeAxisInputs has to be added here too, or its changes go unnoticed.
    const bool sameModel = a.model == b.model || (a.model && b.model && *a.model == *b.model);
    return sameModel && a.flags == b.flags && a.overviewLayout == b.overviewLayout && a.live == b.live &&
           a.snapshot.sameTimeAxis(b.snapshot) && a.store == b.store;
}

} // namespace veltrane
