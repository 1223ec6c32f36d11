#include "plots/NetworkSignalPlot.hpp"

#include "host/Notation.hpp"
#include "plots/PlotThinning.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane {

namespace {

// The samples of the other lines by time, rounded to whole dBm; equal times keep the line order.
// Each line comes in time order already, so neighbouring lines are merged pairwise, level by
// level, rather than sorted.
std::vector<std::pair<double, double>> otherSamples(const std::vector<Series::NetworkLine>& others) {
    std::vector<std::pair<double, double>> samples;
    std::size_t count = 0;
    bool ordered = true;
    for (const auto& line : others) {
        count += line.points.size();
        // A NaN time orders nothing: such a line goes the sorting way.
        ordered = ordered &&
                  std::none_of(line.points.begin(), line.points.end(), [](const auto& p) { return std::isnan(p.time); }) &&
                  std::is_sorted(line.points.begin(), line.points.end(),
                                 [](const auto& a, const auto& b) { return a.time < b.time; });
    }
    samples.reserve(count);
    std::vector<std::size_t> bounds{0}; // where each line's samples start, and the end
    for (const auto& line : others) {
        for (const auto& point : line.points) samples.emplace_back(point.time, std::round(point.value));
        bounds.push_back(samples.size());
    }
    const auto earlier = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!ordered) {
        std::stable_sort(samples.begin(), samples.end(), earlier);
        return samples;
    }
    // std::merge takes the first range's sample of equal times first: the line order stays.
    std::vector<std::pair<double, double>> merged(samples.size());
    while (bounds.size() > 2) {
        std::vector<std::size_t> next{0};
        for (std::size_t i = 0; i + 1 < bounds.size(); i += 2) {
            const auto from = samples.begin();
            if (i + 2 < bounds.size()) {
                std::merge(from + bounds[i], from + bounds[i + 1], from + bounds[i + 1], from + bounds[i + 2],
                           merged.begin() + bounds[i], earlier);
                next.push_back(bounds[i + 2]);
            } else {
                std::copy(from + bounds[i], from + bounds[i + 1], merged.begin() + bounds[i]);
                next.push_back(bounds[i + 1]);
            }
        }
        samples.swap(merged);
        bounds = std::move(next);
    }
    return samples;
}

} // namespace

PlotSpan signalRangeOf(const std::vector<double>& values) {
    if (values.empty()) return {-90, -30};
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return {std::floor((*low - 3) / 5) * 5, std::ceil((*high + 3) / 5) * 5};
}

std::size_t NetworkSignalPlot::Drawn::pointCount() const {
    std::size_t count = others.size();
    for (const auto* layer : {&on, &off, &loneOn, &loneOff})
        for (const auto& [bssid, points] : *layer) count += points.size();
    return count;
}

NetworkSignalPlot NetworkSignalPlot::init(const Series& series, const std::vector<PlotSpan>& gaps,
                                          const std::vector<double>& thresholds, PlotSpan domain) {
    NetworkSignalPlot plot;
    plot.domain = domain;
    plot.thresholds = thresholds;
    for (const auto& gap : gaps) {
        const PlotSpan clipped{std::max(gap.lower, domain.lower), std::min(gap.upper, domain.upper)};
        if (clipped.upper > clipped.lower) plot.gaps.push_back(clipped);
    }
    for (const double roam : series.roams)
        if (domain.contains(roam)) plot.roams.push_back(roam);

    std::vector<double> values = thresholds;
    for (const auto& line : series.network) {
        Series::NetworkLine kept{line.bssid, line.frequency, line.role, {}};
        for (const auto& point : line.points)
            if (domain.contains(point.time)) {
                kept.points.push_back(point);
                values.push_back(point.value);
            }
        if (kept.points.empty()) continue;
        (line.role == Series::NetworkLine::Role::other ? plot.others : plot.lines).push_back(std::move(kept));
    }

    std::map<std::int64_t, std::size_t> perFrequency;
    for (const auto& line : plot.lines) ++perFrequency[line.frequency];
    std::map<std::optional<Band>, std::int64_t> perBand;
    for (const auto& line : plot.lines) {
        Key key;
        key.bssid = line.bssid;
        key.label = Notation::frequencyChannelText(line.frequency);
        if (perFrequency[line.frequency] > 1) {
            const std::string text = line.bssid.description();
            key.label += " · " + text.substr(text.size() - std::min<std::size_t>(5, text.size()));
        }
        key.band = bandFromFrequency(line.frequency);
        key.shade = perBand[key.band]++;
        key.role = line.role;
        plot.keys.push_back(std::move(key));
    }
    plot.range = signalRangeOf(values);
    return plot;
}

NetworkSignalPlot::Drawn NetworkSignalPlot::drawn(double width) const {
    Drawn result;
    const auto scale = PlotPoint::scale(width, domain);
    std::vector<PlotPoint> points;
    for (const auto& line : lines) {
        // Made once, for all the line's points.
        const SharedText bssid = line.bssid.description();
        const auto& samples = line.points;
        for (const bool on : {true, false}) {
            // Each run of the line (its samples on one side, each within 2 s of the one before,
            // numbered from 1 as Series::segmentNumbers numbers them) is thinned on its own before
            // it is named: a line holds a sample a second for hours, and thinning a run first keeps
            // every point the joined thinning keeps (its ends and each column's first extremes), so
            // points and names are made for the few samples kept.
            points.clear();
            const std::string prefix = std::string(on ? "on-" : "off-") + bssid.str() + "-";
            std::int64_t segment = 0;
            for (std::size_t i = 0; i < samples.size();) {
                if (samples[i].serving != on) {
                    ++i;
                    continue;
                }
                std::size_t end = i + 1;
                // Written so that a step that is not a number ends the run too.
                while (end < samples.size() && samples[end].serving == on &&
                       samples[end].time - samples[end - 1].time <= 2.0)
                    ++end;
                const SharedText series = prefix + std::to_string(++segment);
                const auto add = [&](std::size_t k) {
                    points.push_back({samples[k].time, samples[k].value, series, bssid});
                };
                if (scale) {
                    PlotThinning::thin(
                        end - i, [&](std::size_t k) { return PlotPoint::column(samples[i + k].time, domain.lower, *scale); },
                        [&](std::size_t k) { return samples[i + k].value; }, [&](std::size_t k) { add(i + k); });
                } else {
                    for (std::size_t k = i; k < end; ++k) add(k);
                }
                i = end;
            }
            auto [drawnLines, lone] =
                PlotPoint::linesAndLonePoints(PlotPoint::thin(PlotPoint::joinRuns(points, width, domain, 2), width, domain));
            (on ? result.on : result.off)[line.bssid] = std::move(drawnLines);
            (on ? result.loneOn : result.loneOff)[line.bssid] = std::move(lone);
        }
    }
    // The dots in time order as plain pairs (they are many and carry no names), those of equal
    // times in line order.
    const auto samples = otherSamples(others);
    // PlotPoint::distinctInColumn done on the pairs, before any point is made: the dots share one
    // (empty) series, so a repeat is a whole dBm seen before in the column (NaN never is), and a
    // sample whose column is none is left out.
    std::vector<std::pair<double, double>> kept;
    kept.reserve(samples.size());
    std::optional<std::int64_t> current;
    std::vector<double> seen;
    for (const auto& [time, value] : samples) {
        if (scale) {
            const auto column = PlotPoint::column(time, domain.lower, *scale);
            if (!column) continue;
            if (column != current) {
                current = column;
                seen.clear();
            }
            if (std::find(seen.begin(), seen.end(), value) != seen.end()) continue;
            seen.push_back(value);
        }
        kept.emplace_back(time, value);
    }
    result.others.reserve(kept.size());
    for (const auto& [time, value] : kept) result.others.push_back({time, value, {}, {}});
    return result;
}

std::vector<NetworkSignalPlot::Reading> NetworkSignalPlot::readout(double time) const {
    std::vector<Reading> readings;
    for (std::size_t i = 0; i < lines.size() && i < keys.size(); ++i) {
        const Series::NetworkLine::Point* nearest = nullptr;
        for (const auto& point : lines[i].points)
            if (!nearest || std::abs(point.time - time) < std::abs(nearest->time - time)) nearest = &point;
        if (nearest && std::abs(nearest->time - time) <= 1.5) readings.push_back({keys[i], nearest->value, nearest->serving});
    }
    return readings;
}

} // namespace veltrane
