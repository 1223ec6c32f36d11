/*
 * Turns a snapshot's series into a chart of the AP's beacons and frames in two stages. init copies
 * the points inside the domain, works out which links get lines per chain, and sets the signal
 * range from the values to be shown. drawn then builds the layers from that stored state for a
 * given width, joining and thinning each one, and can be called again for another width. Frame and
 * chain layers share one builder, which takes a function choosing each point's value.
 */
#include "plots/APFramesPlot.hpp"

#include "plots/NetworkSignalPlot.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>

namespace veltrane {

namespace {

// One layer over the frames of every link, frequency after frequency: the points `valueOf` gives a
// value, segmented on their link with a gap of 1.5 intervals.
std::vector<PlotPoint> framesLayer(const APFramesPlot& plot, const std::string& name,
                                   const std::function<std::optional<double>(const Series::FramesPoint&)>& valueOf) {
    // A set, so the layer runs through the frequencies in ascending order, whatever the order of
    // the frames.
    std::set<std::int64_t> frequencies;
    for (const auto& point : plot.frames) frequencies.insert(point.frequency);
    std::vector<PlotPoint> layer;
    std::vector<Series::TimedValue> sequence;
    std::vector<const Series::FramesPoint*> members;
    for (const std::int64_t frequency : frequencies) {
        sequence.clear();
        members.clear();
        for (const auto& point : plot.frames)
            if (point.frequency == frequency) {
                members.push_back(&point);
                // A point without a value still goes in, as an empty one: members, sequence and
                // segments must keep the same index for the loop below. At an interval of 5 s the
                // allowed gap is 7.5 s, so neighbours 5 s apart hold together and a missing step,
                // 10 s, does not.
                sequence.emplace_back(point.time, valueOf(point));
            }
        const auto segments = Series::segmentNumbers(sequence, 1.5 * plot.interval);
        // The frequency is part of the name because segment numbers can repeat between links:
        // "light-5180-2" and "light-2437-2" stay separate lines.
        const std::string prefix = name + "-" + std::to_string(frequency) + "-";
        // Made once for the frequency's points, and once for a run's.
        const SharedText label = std::to_string(frequency);
        RunText series;
        for (std::size_t i = 0; i < members.size(); ++i)
            if (sequence[i].second)
                layer.push_back({members[i]->time, *sequence[i].second,
                                 series(segments[i], [&] { return prefix + std::to_string(segments[i]); }), label});
    }
    return layer;
}

} // namespace

// Two loops because the maps have different keys, frequencies or chain numbers in one and the
// light flag in the other, and one initializer list holds a single type.
std::size_t APFramesPlot::Drawn::pointCount() const {
    std::size_t count = 0;
    for (const auto* layer : {&beacons, &loneBeacons, &chains})
        for (const auto& [key, points] : *layer) count += points.size();
    for (const auto* layer : {&frames, &loneFrames})
        for (const auto& [key, points] : *layer) count += points.size();
    return count;
}

// The steps build on each other: the clipped frames give the chain means, these pick the links in
// chains, and the range needs chains to know which values will be drawn.
APFramesPlot APFramesPlot::init(const Series& series, const std::vector<double>& thresholds, PlotSpan domain,
                                double minimumShare) {
    APFramesPlot plot;
    plot.domain = domain;
    plot.thresholds = thresholds;
    plot.minimumShare = minimumShare;
    for (const auto& point : series.servingSignal)
        if (domain.contains(point.time)) plot.beacons.push_back(point);
    for (const auto& point : series.apFrames)
        if (domain.contains(point.time)) plot.frames.push_back(point);

    struct Sum {
        double sum = 0;
        std::int64_t count = 0;
    };
    std::map<std::int64_t, std::map<std::int64_t, Sum>> sums;
    for (const auto& point : plot.frames)
        for (const auto& [chain, value] : point.chains) {
            auto& sum = sums[point.frequency][chain];
            sum.sum += value;
            ++sum.count;
        }
    for (const auto& [frequency, byChain] : sums) {
        std::optional<double> low, high;
        std::vector<std::int64_t> numbers;
        for (const auto& [chain, sum] : byChain) {
            // The count is at least 1, since a sum is created only when a value is added to it.
            const double mean = sum.sum / double(sum.count);
            low = low ? std::min(*low, mean) : mean;
            high = high ? std::max(*high, mean) : mean;
            numbers.push_back(chain);
        }
        // Strictly more: means of −50 and −53 dBm are exactly 3 apart and draw no chains, −50 and
        // −54 do. A single chain has a spread of 0. The numbers are ascending because they come
        // from an ordered map.
        if (low && *high - *low > chainSpread) plot.chains[frequency] = std::move(numbers);
    }

    // The thresholds take part so that the range covers them even when no point comes near. Chain
    // values count only where chainValue yields one, so chains that are not drawn do not stretch
    // the axis.
    std::vector<double> values = thresholds;
    for (const auto& point : plot.beacons) values.push_back(point.value);
    for (const auto& point : plot.frames) {
        values.push_back(point.value);
        for (const auto& [chain, value] : point.chains)
            if (Series::FramesPoint::chainValue(point, plot.chains, chain)) values.push_back(value);
    }
    plot.range = signalRangeOf(values);
    return plot;
}

APFramesPlot::Drawn APFramesPlot::drawn(double width) const {
    Drawn result;
    const auto draw = [&](const std::vector<PlotPoint>& layer) {
        return PlotPoint::thin(PlotPoint::joinRuns(layer, width, domain, 2), width, domain);
    };

    std::set<std::int64_t> frequencies;
    for (const auto& point : beacons) frequencies.insert(point.frequency);
    for (const std::int64_t frequency : frequencies) {
        std::vector<PlotPoint> points;
        const SharedText label = std::to_string(frequency);
        RunText series;
        for (const auto& point : beacons)
            if (point.frequency == frequency)
                points.push_back({point.time, point.value,
                                  series(point.segment, [&] { return "beacons-" + std::to_string(point.segment); }),
                                  label});
        // One pass yields both halves, the points that form lines and those that stand alone,
        // filed under the same frequency.
        std::tie(result.beacons[frequency], result.loneBeacons[frequency]) = PlotPoint::linesAndLonePoints(draw(points));
    }

    // Every frame point falls into exactly one of the two layers. With a minimum share of 0.5 a
    // point at 0.4 is light and one at 0.5 is not; a point without a share is not light either.
    for (const bool light : {false, true}) {
        std::tie(result.frames[light], result.loneFrames[light]) = PlotPoint::linesAndLonePoints(
            draw(framesLayer(*this, light ? "light" : "frames", [&](const Series::FramesPoint& point) {
                return isLight(point) == light ? std::optional<double>(point.value) : std::nullopt;
            })));
    }

    // A chain number is drawn once for all links that list it, with the links kept apart by their
    // series names. Only lines are kept here, no lone points.
    std::set<std::int64_t> chainNumbers;
    for (const auto& [frequency, numbers] : chains) chainNumbers.insert(numbers.begin(), numbers.end());
    for (const std::int64_t chain : chainNumbers)
        result.chains[chain] = PlotPoint::lines(draw(framesLayer(*this, "chain" + std::to_string(chain),
            [&](const Series::FramesPoint& point) { return Series::FramesPoint::chainValue(point, chains, chain); })));
    return result;
}

} // namespace veltrane
