/*
 * Turns the raw series of a time axis model into the lists to draw at a given width, and answers
 * small questions about its axes and marks. drawn splits the model's lists by direction, frequency
 * or kind, reduces them for the width through the PlotPoint helpers and returns a fresh Drawn,
 * leaving the model unchanged. Its capture runs and loss bridges come from the local helpers, and
 * its crowded markers go through spacedMarkers. signalFrequencies gives drawn and shadeIndex the
 * same ascending order of frequencies.
 */
#include "analysis/channels/Band.hpp"
#include "plots/TimeAxisModel.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>

namespace veltrane {

namespace {

constexpr Direction drawnDirections[] = {Direction::downlink, Direction::uplink};

const char* directionName(Direction direction) { return direction == Direction::uplink ? "uplink" : "downlink"; }

// The stretches of known capture share of one direction, by whether the share is below the minimum.
// A sample covers 5 s from its time; samples of one kind that follow each other make one run.
std::map<bool, std::vector<PlotPoint>> capturedRuns(const TimeAxisModel& model, Direction direction) {
    std::map<bool, std::vector<PlotPoint>> runs;
    std::int64_t begun = 0;
    // Empty until the first sample with a value, so that one opens a run. Samples without a value
    // leave this state alone; the hole in time they leave is what breaks the run.
    std::optional<bool> runLow;
    double previousEnd = 0;
    SharedText series;
    for (const auto& point : model.captured) {
        if (point.direction != direction || !point.value) continue;
        const double t = point.time;
        const bool low = *point.value < model.minimumCaptureShare;
        const double end = std::min(model.domain.upper, t + 5);
        auto& list = runs[low];
        // With a minimum of 0.8, samples at 0, 5 and 10 s with shares 0.9, 0.9 and 0.5 give
        // captured-1 from 0 to 10 and captured-2 from 10 to 15, if the domain reaches that far.
        // The tolerance absorbs rounding in the times.
        if (runLow && *runLow == low && std::abs(previousEnd - t) < 1e-6) {
            list.push_back({end, 0, series, {}});
        } else {
            // One counter serves both kinds, so a low run and a sufficient one in the same
            // direction never share a name.
            series = "captured-" + std::to_string(++begun);
            list.push_back({std::max(model.domain.lower, t), 0, series, {}});
            list.push_back({end, 0, series, {}});
        }
        runLow = low;
        previousEnd = end;
    }
    return runs;
}

// The loss line across its short breaks: a group of points at most 15 s apart with no search in
// between is drawn whole when a new segment begins inside it.
std::vector<PlotPoint> lossBridges(const TimeAxisModel& model, Direction direction) {
    std::vector<const Series::DirectionPoint*> points;
    for (const auto& point : model.loss)
        if (point.direction == direction && point.value) points.push_back(&point);
    // The pointers refer into the model's own list, which must not change while they are in use.
    // Points of equal time keep the model's order.
    std::stable_sort(points.begin(), points.end(), [](auto* a, auto* b) { return a->time < b->time; });

    std::vector<PlotPoint> bridges;
    std::size_t groupStart = 0;
    std::int64_t groupIndex = 0;
    // Ends the group that runs from groupStart up to, but not including, end, and starts the next
    // one there.
    const auto close = [&](std::size_t end) {
        bool marked = false;
        // Segments 4, 4, 5 mark the group, while 4, 4, 4 do not, since the ordinary line already
        // joins those. A group of one point is never marked.
        for (std::size_t i = groupStart + 1; i < end; ++i) marked = marked || points[i]->segment != points[i - 1]->segment;
        if (marked) {
            const SharedText series = std::string(directionName(direction)) + "-bridge-" + std::to_string(groupIndex);
            for (std::size_t i = groupStart; i < end; ++i) bridges.push_back({points[i]->time, *points[i]->value, series, {}});
        }
        // Groups without a bridge are counted too, so the numbers in the names may skip.
        ++groupIndex;
        groupStart = end;
    };
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double before = points[i - 1]->time;
        const double t = points[i]->time;
        // The comparison is strict on both sides: a gap that just touches one of the two points
        // does not part them.
        const bool searched = std::any_of(model.gaps.begin(), model.gaps.end(),
                                          [&](const PlotSpan& gap) { return t > gap.lower && gap.upper > before; });
        // Written as a negation so that a NaN distance also ends the group. The small excess over
        // 15 keeps points together whose distance is 15 s but for rounding.
        if (!(t - before <= 15.000001) || searched) close(i);
    }
    if (!points.empty()) close(points.size());
    return bridges;
}

int severityRank(TimelineEntry::Severity severity) {
    switch (severity) {
    case TimelineEntry::Severity::failure: return 0;
    case TimelineEntry::Severity::notice: return 1;
    case TimelineEntry::Severity::normal: return 2;
    case TimelineEntry::Severity::success: return 3;
    }
    // Reached by a value outside the cases above, which then sorts behind them.
    return 4;
}

} // namespace

std::size_t TimeAxisModel::Drawn::pointCount() const {
    // Marks, markers and stream marks are not part of this sum. A new layer of points has to be
    // added here by hand, or it goes uncounted.
    std::size_t count = target.size() + load.size() + loneLoad.size();
    for (const auto* layer : {&loss, &loneLoss, &lossBridges, &traffic, &loneTraffic})
        for (const auto& [direction, points] : *layer) count += points.size();
    for (const auto* layer : {&signal, &loneSignal})
        for (const auto& [frequency, points] : *layer) count += points.size();
    for (const auto* layer : {&captured, &rates})
        for (const auto& [direction, byKind] : *layer)
            for (const auto& [kind, points] : byKind) count += points.size();
    return count;
}

TimeAxisModel::Drawn TimeAxisModel::drawn(double width) const {
    Drawn result;
    const double lower = domain.lower;
    const double upper = domain.upper;

    // Where the last stream mark kept in each direction lies, in units of the width. Dropped marks
    // do not move it: with marks at 0, 0.6 and 1.2 spacings, the first and third stay. This works
    // from left to right, so it counts on marks in time order.
    std::map<Direction, double> lastKept;
    for (const auto& mark : streamMarks) {
        if (!(lower <= mark.time && mark.time <= upper)) continue;
        const double x = (mark.time - lower) / std::max(1e-9, upper - lower) * width;
        const auto last = lastKept.find(mark.direction);
        if (last != lastKept.end() && x - last->second < streamMarkSpacing) continue;
        lastKept[mark.direction] = x;
        result.streamMarks.push_back(mark);
    }

    constexpr double infinity = std::numeric_limits<double>::infinity();
    std::vector<Series::DirectionPoint> ofDirection;
    for (const Direction direction : drawnDirections) {
        const auto lane = [&](const auto& points, std::vector<PlotPoint>& lines, std::vector<PlotPoint>& lone) {
            // The buffer is shared by the lanes and has to be emptied first, or points of the lane
            // before would be drawn again.
            ofDirection.clear();
            for (const auto& point : points)
                if (point.direction == direction) ofDirection.push_back(point);
            std::tie(lines, lone) = PlotPoint::linesAndLonePoints(
                PlotPoint::thin(PlotPoint::directionSeries(ofDirection, infinity, -infinity), width, domain));
        };
        lane(loss, result.loss[direction], result.loneLoss[direction]);
        result.lossBridges[direction] = PlotPoint::thin(lossBridges(*this, direction), width, domain);
        lane(traffic, result.traffic[direction], result.loneTraffic[direction]);

        auto& capturedOf = result.captured[direction];
        for (auto& [low, points] : capturedRuns(*this, direction))
            capturedOf[low] = PlotPoint::thin(PlotPoint::joinRuns(points, width, domain, 2), width, domain);

        // Both keys are filled, with an empty list where no rate matches, whereas captured has no
        // key for a kind without samples.
        for (const bool wasCaptured : {false, true}) {
            std::vector<PlotPoint> dots;
            for (const auto& rate : rates)
                if (rate.direction == direction && rate.captured == wasCaptured) dots.push_back({rate.time, rate.value, {}, {}});
            result.rates[direction][wasCaptured] = PlotPoint::distinctInColumn(dots, width, domain);
        }
    }

    for (const std::int64_t frequency : signalFrequencies()) {
        std::vector<PlotPoint> points;
        for (const auto& point : signal)
            if (point.frequency == frequency)
                points.push_back({point.time, point.value, std::to_string(point.segment), {}});
        std::tie(result.signal[frequency], result.loneSignal[frequency]) =
            PlotPoint::linesAndLonePoints(PlotPoint::thin(points, width, domain));
    }

    result.target = PlotPoint::lines(PlotPoint::thin(PlotPoint::joinRuns(target, width, domain, 2), width, domain));
    std::tie(result.load, result.loneLoad) =
        PlotPoint::linesAndLonePoints(PlotPoint::thin(PlotPoint::joinRuns(load.toVector(), width, domain, 2), width, domain));

    std::vector<Marker> story;
    for (const auto& marker : markers) {
        // This comes before the spacing, so a marker outside the domain cannot push out one inside
        // it. Those flagged as marks skip the spacing and are all kept.
        if (!domain.contains(marker.time)) continue;
        (marker.mark ? result.marks : story).push_back(marker);
    }
    result.markers = spacedMarkers(story, width);
    return result;
}

std::vector<TimeAxisModel::Marker> TimeAxisModel::spacedMarkers(const std::vector<Marker>& candidates,
                                                                double width) const {
    const double s = width / (domain.upper - domain.lower);
    // A domain without length, or a NaN among the numbers, gives no usable scale; the candidates
    // then come back unspaced and in their given order.
    if (!(s > 0 && s < std::numeric_limits<double>::infinity())) return candidates;
    // The spacing as a time: a spacing of 20 over a width of 600 and a domain of 300 s gives a
    // scale of 2 and a distance of 10 s.
    const double distance = markerSpacing / s;

    std::vector<const Marker*> order;
    for (const auto& marker : candidates) order.push_back(&marker);
    // Markers are accepted greedily, so this order decides who wins a crowded place: a failure
    // displaces a nearby success even if it came later. The id settles equal times, so the result
    // does not hang on the order of the candidates.
    std::stable_sort(order.begin(), order.end(), [](const Marker* a, const Marker* b) {
        const int ra = severityRank(a->severity), rb = severityRank(b->severity);
        if (ra != rb) return ra < rb;
        if (a->time != b->time) return a->time < b->time;
        return a->id < b->id;
    });
    std::vector<const Marker*> accepted; // by time
    for (const Marker* marker : order) {
        const double t = marker->time;
        // Since accepted is sorted by time, the nearest neighbour on either side is enough to
        // test. Inserting at this same place keeps it sorted.
        const auto after = std::upper_bound(accepted.begin(), accepted.end(), t,
                                            [](double time, const Marker* m) { return time < m->time; });
        const bool farFromBefore = after == accepted.begin() || t - (*(after - 1))->time >= distance;
        const bool farFromAfter = after == accepted.end() || (*after)->time - t >= distance;
        if (farFromBefore && farFromAfter) accepted.insert(after, marker);
    }
    std::vector<Marker> result;
    result.reserve(accepted.size());
    for (const Marker* marker : accepted) result.push_back(*marker);
    return result;
}

std::map<double, std::string> TimeAxisModel::lossWords() const {
    static const char* const words[] = {"fair", "poor"};
    std::map<double, std::string> result;
    if (lossThresholds.size() == 2) {
        const double t0 = lossThresholds[0], t1 = lossThresholds[1];
        // With a top of 10, thresholds 3 and 6 lie 0.3 apart and need 0.18, so both words stay.
        // Thresholds 6 and 9 are as far apart, but 9 is above 0.85 of the top and raises the need
        // to 0.36, so just "poor" at 9 remains.
        const double need = t1 / lossTop > 0.85 ? 0.36 : 0.18;
        // Equal thresholds share one key: the worse word names it.
        if (t0 == t1 || (t1 - t0) / lossTop < need) return {{t1, "poor"}};
    }
    for (std::size_t i = 0; i < lossThresholds.size() && i < 2; ++i) result[lossThresholds[i]] = words[i];
    return result;
}

std::string TimeAxisModel::lossTitle() const {
    const bool any = std::any_of(sentAgain.begin(), sentAgain.end(), [](const auto& entry) { return !entry.second.empty(); });
    return any ? "Loss or sent again" : "Loss";
}

std::vector<double> TimeAxisModel::signalAxisValues() const {
    auto values = axisValues(signalThresholds, {signalRange.upper, signalRange.lower}, signalRange);
    std::reverse(values.begin(), values.end());
    return values;
}

std::vector<double> TimeAxisModel::trafficAxisValues() const { return {0, trafficTop / 2, trafficTop}; }

double TimeAxisModel::captureAxisSpan(double largestShortfall) {
    // The largest shortfall gets 15 % of headroom before a step is picked: 0.04 becomes 0.046 and
    // takes 0.05, while 0.05 becomes 0.0575 and takes 0.10. The last step also serves as the cap.
    const double x = 1.15 * largestShortfall;
    if (x <= 0.05) return 0.05;
    if (x <= 0.10) return 0.10;
    return 0.25;
}

std::vector<std::int64_t> TimeAxisModel::signalFrequencies() const {
    std::vector<std::int64_t> frequencies;
    for (const auto& point : signal) frequencies.push_back(point.frequency);
    std::sort(frequencies.begin(), frequencies.end());
    frequencies.erase(std::unique(frequencies.begin(), frequencies.end()), frequencies.end());
    return frequencies;
}

std::int64_t TimeAxisModel::shadeIndex(std::int64_t frequency) const {
    const auto band = bandFromFrequency(frequency);
    // Counts the lower frequencies of the same band, so each band starts again at 0. A frequency
    // without signal points also gets 0.
    std::int64_t position = 0;
    for (const std::int64_t other : signalFrequencies()) {
        if (bandFromFrequency(other) != band) continue;
        if (other == frequency) return position;
        ++position;
    }
    return 0;
}

PlotSpan TimeAxisModel::markWindow(double time) const {
    // Three quarters of the window lie before the mark: a length of 60 around 100 s gives 55 to
    // 115, before clipping to the domain.
    const double start = std::max(domain.lower, time - 0.75 * markWindowLength);
    const double end = std::min(domain.upper, time + 0.25 * markWindowLength);
    // For a time far outside the domain the clipped end can fall before the start; the span then
    // has no length instead of running backwards.
    return {start, std::max(start, end)};
}

std::optional<TimeAxisModel::Marker> TimeAxisModel::nearestMark(double time, double tolerance) const {
    const Marker* best = nullptr;
    for (const auto& marker : markers) {
        if (!marker.mark) continue;
        const double distance = std::abs(marker.time - time);
        // A distance equal to the tolerance still counts, and a NaN one is passed over. Of two
        // marks equally near, the earlier in the list stays.
        if (!(distance <= tolerance)) continue;
        if (!best || distance < std::abs(best->time - time)) best = &marker;
    }
    if (!best) return std::nullopt;
    return *best;
}

} // namespace veltrane
