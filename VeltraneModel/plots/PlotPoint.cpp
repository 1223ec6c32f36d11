/*
 * Turns samples into named chart points and cuts their number to what a plot width can show. The
 * series builders give each run a series name and each line a label; joinRuns merges runs of one
 * label that nearly touch, and thin then reduces each series by pixel column. The split into lines
 * and lone points counts what it is given, so it belongs after both. scale and column define the
 * pixel columns for these steps, and without a usable scale joining, thinning and removing repeats
 * return the points unchanged.
 */
#include "plots/PlotPoint.hpp"

#include "plots/PlotThinning.hpp"

#include "analysis/EnumMap.hpp"
#include "snapshot/Format.hpp"
#include "snapshot/TimeOrder.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace veltrane {

namespace {

// The (series, value) pairs seen in one column; −0 and +0 are one value.
struct SeriesValue {
    // Points into the caller's points, which must stay in place while the set is in use. Equality
    // compares the texts, so equal names stored apart still match.
    const SharedText* series;
    double value;
    friend bool operator==(const SeriesValue& a, const SeriesValue& b) {
        return a.value == b.value && *a.series == *b.series;
    }
};
struct SeriesValueHash {
    std::size_t operator()(const SeriesValue& key) const noexcept {
        const double value = key.value == 0 ? 0.0 : key.value;
        // Hashes the text and not its address, because keys that compare equal must hash alike.
        return std::hash<SharedText>{}(*key.series) ^ (std::hash<double>{}(value) * 0x9e3779b97f4a7c15ull);
    }
};

// The texts of one line, made once for all its points.
struct LineNames {
    SharedText label;
    RunText series;
};

} // namespace

// Pixels per unit of time: 600 pixels over 300 seconds give 2. An empty domain, a reversed one at
// a positive width, an infinite width and NaN all end in none.
std::optional<double> PlotPoint::scale(double width, PlotSpan domain) {
    const double s = width / (domain.upper - domain.lower);
    if (!(s > 0) || !std::isfinite(s)) return std::nullopt;
    return s;
}

std::optional<std::int64_t> PlotPoint::column(double time, double lower, double scale) {
    // Floor, unlike a cast, keeps a time just before lower out of column 0: −0.5 becomes −1. With
    // lower 100 and scale 2, time 101.7 gives 3.4 and so column 3. Times outside the domain still
    // get a column.
    const double x = std::floor((time - lower) * scale);
    // −2^63 and 2^63 are exact doubles; anything from the second on is beyond the 64-bit range.
    if (!(x >= -0x1p63 && x < 0x1p63)) return std::nullopt;
    // The range test above has to come first, since casting a double that does not fit is
    // undefined; NaN fails that test too.
    return static_cast<std::int64_t>(x);
}

std::vector<PlotPoint> PlotPoint::directionSeries(std::span<const Series::DirectionPoint> points, double top,
                                                  double bottom) {
    std::vector<PlotPoint> result;
    result.reserve(points.size());
    // The directions' points come interleaved.
    EnumMap<Direction, LineNames, allDirections.size()> names;
    for (const Direction direction : allDirections) names[direction].label = Format::direction(direction);
    for (const auto& point : points) {
        if (!point.value) continue;
        double value = *point.value > top ? top : *point.value;
        // The bottom is applied last and so wins if the bounds cross. With 0...1, a value of 1.4
        // becomes 1 and −0.2 becomes 0; NaN passes both comparisons unchanged.
        if (value <= bottom) value = bottom;
        LineNames& name = names[point.direction];
        const SharedText& series = name.series(point.segment, [&] {
            return std::string(rawValue(point.direction)) + "-" + std::to_string(point.segment);
        });
        result.push_back({point.time, value, series, name.label});
    }
    return result;
}

std::vector<PlotPoint> PlotPoint::linkSeries(std::span<const Series::LinkPoint> points) {
    std::vector<PlotPoint> result;
    result.reserve(points.size());
    // The frequencies' points come interleaved.
    std::unordered_map<std::int64_t, LineNames> names;
    for (const auto& point : points) {
        auto [it, added] = names.try_emplace(point.frequency);
        // References to the elements of an unordered_map survive rehashing, so a new frequency
        // does not disturb the names already held. Segment 2 at 5180 gets the series "5180-2".
        LineNames& name = it->second;
        if (added) name.label = Format::frequencyChannel(point.frequency);
        const SharedText& series = name.series(point.segment, [&] {
            return std::to_string(point.frequency) + "-" + std::to_string(point.segment);
        });
        result.push_back({point.time, point.value, series, name.label});
    }
    return result;
}

// Collects the first and last time of each series, walks these runs in time order, and gives a run
// that starts close enough behind the previous one of its label that one's name. Points of a
// series must come in time order, because the last one seen is taken as its end.
std::vector<PlotPoint> PlotPoint::joinRuns(const std::vector<PlotPoint>& points, double width, PlotSpan domain,
                                           double gap) {
    const auto s = scale(width, domain);
    if (!s) return points;
    struct Run {
        const SharedText* series;
        const SharedText* label;
        double first;
        double last;
    };
    std::vector<Run> runs;
    std::unordered_map<std::string_view, std::size_t> byName;
    for (const auto& point : points) {
        if (!column(point.time, domain.lower, *s)) continue;
        auto [it, added] = byName.try_emplace(point.series, runs.size());
        if (added)
            runs.push_back({&point.series, &point.label, point.time, point.time});
        else
            runs[it->second].last = point.time;
    }
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
        if (const auto order = TimeOrder::compare(a.first, b.first); order != 0) return order < 0;
        // Runs have distinct names, so this tie-break makes the order, and with it the surviving
        // name, independent of how std::sort treats equal times.
        return *a.series < *b.series;
    });

    struct Current {
        const SharedText* name;
        double last;
    };
    std::unordered_map<std::string_view, Current> byLabel;
    std::unordered_map<std::string_view, const SharedText*> renamed;
    for (const auto& run : runs) {
        auto it = byLabel.find(*run.label);
        // At 0.5 pixels a second and a gap of 2, a run ending at 100 takes in one starting at 103
        // (1.5 pixels). Overlapping runs give a negative distance and join as well.
        if (it != byLabel.end() && gap >= (run.first - it->second.last) * *s) {
            renamed.emplace(*run.series, it->second.name);
            // The end moves on but the name stays, so a chain of close runs all takes the name of
            // its first.
            it->second.last = run.last;
            continue;
        }
        byLabel.insert_or_assign(*run.label, Current{run.series, run.last});
    }
    if (renamed.empty()) return points;

    // The views and pointers gathered above refer to the texts in points, so the renaming is done
    // on a copy and leaves them valid.
    std::vector<PlotPoint> result = points;
    for (auto& point : result) {
        if (!column(point.time, domain.lower, *s)) continue;
        if (const auto it = renamed.find(point.series); it != renamed.end()) point.series = *it->second;
    }
    return result;
}

// Groups the points by series first, because runs may be interleaved and each needs its own
// extremes per column. The result comes series by series in order of first appearance, not in
// overall time order, and points without a column are dropped.
std::vector<PlotPoint> PlotPoint::thin(const std::vector<PlotPoint>& points, double width, PlotSpan domain) {
    const auto s = scale(width, domain);
    if (!s) return points;

    struct Member {
        std::size_t index;
        std::int64_t column;
    };
    std::vector<std::vector<Member>> groups;
    std::unordered_map<std::string_view, std::size_t> byName;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto c = column(points[i].time, domain.lower, *s);
        if (!c) continue;
        auto [it, added] = byName.try_emplace(points[i].series, groups.size());
        if (added) groups.emplace_back();
        groups[it->second].push_back({i, *c});
    }

    std::vector<PlotPoint> result;
    for (const auto& group : groups)
        PlotThinning::thin(
            group.size(), [&](std::size_t k) { return std::optional<std::int64_t>(group[k].column); },
            [&](std::size_t k) { return points[group[k].index].value; },
            [&](std::size_t k) { result.push_back(points[group[k].index]); });
    return result;
}

namespace {

// Whether each point's series has more than one point.
std::vector<bool> inLines(const std::vector<PlotPoint>& points) {
    std::unordered_map<std::string_view, std::size_t> counts;
    // The counts cover just the points passed in: a run thinned to one point is lone, while a
    // single point that joinRuns renamed into its neighbour's series belongs to a line.
    for (const auto& point : points) ++counts[point.series];
    std::vector<bool> many;
    many.reserve(points.size());
    for (const auto& point : points) many.push_back(counts[point.series] > 1);
    return many;
}

std::vector<PlotPoint> bySeriesCount(const std::vector<PlotPoint>& points, bool many) {
    const auto counted = inLines(points);
    std::vector<PlotPoint> result;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (counted[i] == many) result.push_back(points[i]);
    return result;
}

} // namespace

std::vector<PlotPoint> PlotPoint::lines(const std::vector<PlotPoint>& points) { return bySeriesCount(points, true); }

std::vector<PlotPoint> PlotPoint::lonePoints(const std::vector<PlotPoint>& points) {
    return bySeriesCount(points, false);
}

std::pair<std::vector<PlotPoint>, std::vector<PlotPoint>> PlotPoint::linesAndLonePoints(std::vector<PlotPoint> points) {
    // The flags are settled before any point is moved, as the counting looks at the series texts;
    // they hold no reference to those texts afterwards.
    const auto counted = inLines(points);
    std::pair<std::vector<PlotPoint>, std::vector<PlotPoint>> result;
    auto& [lines, lone] = result;
    const auto many = static_cast<std::size_t>(std::count(counted.begin(), counted.end(), true));
    lines.reserve(many);
    lone.reserve(points.size() - many);
    for (std::size_t i = 0; i < points.size(); ++i) (counted[i] ? lines : lone).push_back(std::move(points[i]));
    return result;
}

std::vector<PlotPoint> PlotPoint::distinctInColumn(const std::vector<PlotPoint>& points, double width,
                                                   PlotSpan domain) {
    const auto s = scale(width, domain);
    if (!s) return points;
    std::vector<PlotPoint> result;
    std::optional<std::int64_t> previous;
    std::unordered_set<SeriesValue, SeriesValueHash> seen;
    for (const auto& point : points) {
        const auto c = column(point.time, domain.lower, *s);
        if (!c) continue;
        // Just the current column is remembered, so points must arrive column by column; on a
        // return to an earlier column its values would be kept again. Values −60, −60, −61 of one
        // series in one column leave the first −60 and the −61.
        if (c != previous) seen.clear();
        previous = c;
        // NaN equals nothing, so it is never a repeat and is not remembered.
        if (!std::isnan(point.value) && !seen.insert({&point.series, point.value}).second) continue;
        result.push_back(point);
    }
    return result;
}

} // namespace veltrane
