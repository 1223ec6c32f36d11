/*
 * Works out axis values, drawable marks and readout text for a per-direction chart, and maps
 * values to pixels, without painting. The constructor narrows the input to its domain once; the
 * other methods read it unchanged. Rules, words and marks are computed against one vertical
 * domain, either the fixed one or one derived from the largest value. Samples pass through
 * clamping, joining and thinning to become lines and dots, while values cut at a fixed scale yield
 * separate edge marks.
 */
#include "plots/DirectionPlot.hpp"

#include "snapshot/Format.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane {

std::optional<double> PlotMapper::position(double value) const {
    const double span = domain.upper - domain.lower;
    if (!std::isfinite(span) || span == 0 || !std::isfinite(value)) return std::nullopt;
    // Values outside the domain are extrapolated, not clamped. With domain 0...10, start 200 and
    // length −200, value 2.5 lands at 200 − 0.25 × 200 = 150.
    return start + (value - domain.lower) / span * length;
}

std::optional<double> PlotMapper::value(double position) const {
    const double span = domain.upper - domain.lower;
    // Length is a divisor here, so a zero stretch has no inverse, although position still maps
    // onto it.
    if (!std::isfinite(span) || span == 0 || length == 0 || !std::isfinite(position)) return std::nullopt;
    return domain.lower + (position - start) / length * span;
}

ClockAxisMark clockAxisMark(double value, PlotSpan domain, double origin) {
    if (std::isnan(value)) return {};
    const double anchorFrom = domain.upper - 0.06 * (domain.upper - domain.lower);
    return {ClockTicks{origin}.roundedLabel(value), value > anchorFrom};
}

std::vector<double> roundAxisValues(PlotSpan range, int most) {
    std::vector<double> values;
    const double span = range.upper - range.lower;
    if (!std::isfinite(span) || !(span > 0) || most < 1) return values;
    // The largest power of ten not above the span divided by the count, then 1, 2, 5 times it and up.
    // Below 1 the value is k × factor divided by a power of ten, which lands on the double nearest
    // to the round value (0.6, not 0.6000000000000001).
    for (double exponent = std::floor(std::log10(span / most)), guard = 0; guard < 64; ++exponent, ++guard) {
        const double power = std::pow(10.0, std::abs(exponent));
        for (const double factor : {1.0, 2.0, 5.0}) {
            const double step = exponent < 0 ? factor / power : factor * power;
            // The 1e-9 keeps a bound that is itself a multiple when the division lands just beside
            // it. For 0...1.1 and at most 6, step 0.1 gives 12 values and is passed over; 0.2
            // gives k = 0...5, that is 0 to 1.0.
            const double first = std::ceil(range.lower / step - 1e-9);
            const double last = std::floor(range.upper / step + 1e-9);
            if (last - first + 1 > most) continue;
            for (double k = first; k <= last; ++k) {
                const double v = exponent < 0 ? k * factor / power : k * factor * power;
                // Turns −0, which ceil gives for a small negative quotient, into plain 0.
                values.push_back(v == 0 ? 0.0 : v);
            }
            return values;
        }
    }
    return values;
}

DirectionPlot::DirectionPlot(Input input) : in_(std::move(input)) {
    std::erase_if(in_.points, [&](const Series::DirectionPoint& p) { return !in_.domain.contains(p.time); });
    // From here on format is callable, so wordText and readout need no check; calling an empty
    // std::function throws.
    if (!in_.format) in_.format = [](double v) { return Format::number(v); };
}

bool DirectionPlot::hasValues() const {
    return std::any_of(in_.points.begin(), in_.points.end(), [](const auto& p) { return p.value.has_value(); });
}

PlotSpan DirectionPlot::automaticYDomain() const {
    std::optional<double> largest;
    for (const auto& p : in_.points)
        if (p.value && (!largest || *p.value > *largest)) largest = *p.value;
    if (!largest) return {0, headroom};
    // Without the floor, values that are all 0 would give a domain of no length, for which
    // PlotMapper has no positions. With it they give 0...0.00011.
    return {0, std::max(floor, *largest) * headroom};
}

std::vector<double> DirectionPlot::yAxisValues() const {
    if (in_.yLabels) return *in_.yLabels;
    return roundAxisValues(yDomain());
}

std::vector<double> DirectionPlot::drawnThresholds() const {
    const PlotSpan y = yDomain();
    std::vector<double> drawn;
    for (const double t : in_.thresholds)
        if (y.contains(t)) drawn.push_back(t);
    return drawn;
}

bool DirectionPlot::wordBelow(double t) const {
    const auto word = in_.words.find(t);
    return word != in_.words.end() && word->second.below;
}

std::optional<std::string> DirectionPlot::wordText(double t) const {
    const auto word = in_.words.find(t);
    if (word == in_.words.end()) return std::nullopt;
    const PlotSpan y = yDomain();
    const double span = y.upper - y.lower;
    const double room = word->second.below ? t - y.lower : y.upper - t;
    // In a domain 0...1.1, a word above the rule at 1.0 has 0.1 / 1.1 ≈ 0.09 of the height and is
    // dropped; one below has 0.91 and stays.
    if (!(span > 0) || !(room / span >= wordRoom)) return std::nullopt;
    if (in_.yLabels && std::find(in_.yLabels->begin(), in_.yLabels->end(), t) == in_.yLabels->end())
        return word->second.text + " " + in_.format(t);
    return word->second.text;
}

DirectionPlot::Marks DirectionPlot::marks(double width) const {
    const PlotSpan y = yDomain();
    Marks marks;
    auto p3 = PlotPoint::thin(PlotPoint::joinRuns(PlotPoint::directionSeries(in_.points, y.upper, y.lower), width,
                                                  in_.domain, joinGap),
                              width, in_.domain);
    marks.lines = PlotPoint::lines(p3);
    // The lines are taken first because p3 may be moved away here. The limit counts the input
    // points before thinning, those without a value included.
    marks.dots = in_.points.size() > allDots ? PlotPoint::lonePoints(p3) : std::move(p3);
    for (const Direction direction : allDirections)
        for (const bool down : {true, false})
            marks.edges[static_cast<std::size_t>(direction)][down ? 0 : 1] = edgePoints(direction, down, width);
    return marks;
}

std::vector<PlotPoint> DirectionPlot::edgePoints(Direction direction, bool down, double width) const {
    std::vector<PlotPoint> edges;
    if (!in_.yDomain) return edges;
    const double edge = down ? in_.yDomain->lower : in_.yDomain->upper;
    for (const auto& p : in_.points) {
        if (p.direction != direction || !p.value) continue;
        if (down ? *p.value < edge : *p.value > edge) edges.push_back({p.time, edge, {}, {}});
    }
    // These marks share one value and an empty series, so one per pixel column is left.
    return PlotPoint::distinctInColumn(edges, width, in_.domain);
}

std::optional<double> DirectionPlot::nearestTime(double s) const {
    std::optional<double> nearest;
    double distance = 0;
    for (const auto& p : in_.points) {
        const double d = std::abs(p.time - s);
        if (!nearest || d < distance) {
            nearest = p.time;
            distance = d;
        }
    }
    return nearest;
}

std::string DirectionPlot::directionName(Direction direction) {
    return direction == Direction::downlink ? "Downlink" : "Uplink";
}

DirectionPlot::Readout DirectionPlot::readout(double time) const {
    Readout readout{in_.ticks.label(time), {}};
    for (const Direction direction : allDirections) {
        // Times are matched exactly, so the caller passes a kept point's time, such as nearestTime
        // returns. A time between samples gives a clock and no rows.
        const auto p = std::find_if(in_.points.begin(), in_.points.end(),
                                    [&](const auto& q) { return q.time == time && q.direction == direction; });
        if (p == in_.points.end()) continue;
        readout.rows.push_back(
            {direction, directionName(direction) + ": " + (p->value ? in_.format(*p->value) : "too little traffic")});
    }
    return readout;
}

} // namespace veltrane
