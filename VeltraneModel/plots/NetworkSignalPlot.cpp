#include "plots/NetworkSignalPlot.hpp"

#include "host/Notation.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane {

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
    std::vector<Series::TimedValue> sequence;
    std::vector<PlotPoint> points;
    std::vector<PlotPoint> run;
    for (const auto& line : lines) {
        const std::string bssid = line.bssid.description();
        for (const bool on : {true, false}) {
            sequence.clear();
            sequence.reserve(line.points.size());
            for (const auto& point : line.points)
                sequence.emplace_back(point.time, point.serving == on ? std::optional<double>(point.value) : std::nullopt);
            const auto segments = Series::segmentNumbers(sequence, 2.0);
            // Each segment is thinned on its own before it is named: a line holds a point a second
            // for hours, and thinning a run first keeps every point the joined thinning keeps (its
            // ends and each column's first extremes), so the names are made for a few points only.
            points.clear();
            const std::string prefix = std::string(on ? "on-" : "off-") + bssid + "-";
            std::string series;
            std::size_t i = 0;
            while (i < line.points.size()) {
                if (line.points[i].serving != on) {
                    ++i;
                    continue;
                }
                const std::int64_t segment = segments[i];
                run.clear();
                for (; i < line.points.size() && (line.points[i].serving != on || segments[i] == segment); ++i)
                    if (line.points[i].serving == on) run.push_back({line.points[i].time, line.points[i].value, {}, {}});
                series = prefix + std::to_string(segment);
                for (auto& point : PlotPoint::thin(run, width, domain)) {
                    point.series = series;
                    point.label = bssid;
                    points.push_back(std::move(point));
                }
            }
            const auto thinned = PlotPoint::thin(PlotPoint::joinRuns(points, width, domain, 2), width, domain);
            (on ? result.on : result.off)[line.bssid] = PlotPoint::lines(thinned);
            (on ? result.loneOn : result.loneOff)[line.bssid] = PlotPoint::lonePoints(thinned);
        }
    }
    // Sorted as plain pairs: the dots are many and carry no names.
    std::vector<std::pair<double, double>> samples;
    for (const auto& line : others)
        for (const auto& point : line.points) samples.emplace_back(point.time, std::round(point.value));
    std::stable_sort(samples.begin(), samples.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Repeats of a whole dBm within a column are left out before the points are made; what stays
    // holds every first sample of its value in its column, so the de-duplication below agrees.
    std::vector<PlotPoint> dots;
    const auto scale = PlotPoint::scale(width, domain);
    std::optional<std::int64_t> current;
    std::vector<double> seen;
    for (const auto& [time, value] : samples) {
        if (scale) {
            const auto column = PlotPoint::column(time, domain.lower, *scale);
            if (column != current) {
                current = column;
                seen.clear();
            }
            if (column) {
                if (std::find(seen.begin(), seen.end(), value) != seen.end()) continue;
                seen.push_back(value);
            }
        }
        dots.push_back({time, value, {}, {}});
    }
    result.others = PlotPoint::distinctInColumn(dots, width, domain);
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
