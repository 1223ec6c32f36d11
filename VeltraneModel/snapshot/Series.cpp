#include "snapshot/Series.hpp"

#include "analysis/AnomalyText.hpp"
#include "analysis/LinkAnalyzer.hpp"
#include "analysis/LinkCounters.hpp"
#include "analysis/LinkMetricsQueries.hpp"
#include "session/SessionAnalyzer.hpp"
#include "snapshot/SeriesParts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace veltrane {

std::string Series::DirectionPoint::id() const {
    return std::string(rawValue(direction)) + "-" + shortestDecimal(time);
}

std::string Series::Bar::id() const { return std::string(rawValue(direction)) + "-" + label; }

std::string Series::LinkPoint::id() const { return std::to_string(frequency) + "-" + shortestDecimal(time); }

std::optional<Series::NetworkLine::Role> networkLineRoleFromRaw(std::int64_t number) {
    switch (number) {
    case 0: return Series::NetworkLine::Role::serving;
    case 1: return Series::NetworkLine::Role::target;
    case 2: return Series::NetworkLine::Role::other;
    default: return std::nullopt;
    }
}

std::vector<std::int64_t> Series::segmentNumbers(std::span<const TimedValue> points, double gap) {
    std::vector<std::int64_t> numbers;
    numbers.reserve(points.size());
    std::int64_t counter = 0;
    bool broken = true;
    double previous = 0;
    for (const auto& [time, value] : points) {
        if (value) {
            // Written so that a step that is not a number opens a segment too.
            if (broken || !(time - previous <= gap)) ++counter;
            broken = false;
            previous = time;
        } else {
            broken = true;
        }
        numbers.push_back(counter);
    }
    return numbers;
}

std::vector<std::int64_t> Series::segmentNumbers(std::span<const TimedValue> points, Interval interval) {
    return segmentNumbers(points, 1.5 * interval.seconds);
}

std::vector<Series::Bar> Series::bars(const std::map<std::int64_t, std::int64_t>& table, Direction direction) {
    std::vector<Bar> out;
    out.reserve(table.size());
    for (const auto& [key, frames] : table) out.push_back({direction, std::to_string(key), key, frames});
    return out;
}

void Series::sortBars(std::vector<Bar>& bars) {
    std::stable_sort(bars.begin(), bars.end(), [](const Bar& a, const Bar& b) {
        if (a.order != b.order) return a.order < b.order;
        return rawValue(a.direction) < rawValue(b.direction);
    });
}

std::map<std::int64_t, std::int64_t> Series::widestDataWidths(const SessionAnalyzer& analyzer,
                                                              const LinkAnalyzer& client) {
    std::set<MACAddress> carriers;
    for (const auto& change : client.trafficChanges()) carriers.insert(change.bssid);
    std::map<std::int64_t, std::int64_t> widest;
    for (const MACAddress bssid : carriers) {
        const auto found = analyzer.table.entries.find(bssid);
        if (found == analyzer.table.entries.end()) continue;
        const BSSEntry& entry = found->second;
        // Per primary the width of the BSS's last channel on it: its history, then the current one.
        std::map<std::int64_t, std::int64_t> widths;
        for (const auto& since : entry.channels) widths[since.channel.primaryMHz] = since.channel.width;
        if (entry.channel) widths[entry.channel->primaryMHz] = entry.channel->width;
        for (const auto& [primary, width] : widths) {
            auto [it, added] = widest.try_emplace(primary, width);
            if (!added) it->second = std::max(it->second, width);
        }
    }
    return widest;
}

namespace {

// The number of streams with the most frames; of equal counts the fewest streams.
std::optional<std::int64_t> commonestStreams(const std::map<std::int64_t, std::int64_t>& counts) {
    std::optional<std::int64_t> best;
    std::int64_t most = 0;
    for (const auto& [streams, frames] : counts)
        if (!best || frames > most) {
            best = streams;
            most = frames;
        }
    return best;
}

// Each point's segment from its direction and time.
void segmentByDirection(std::vector<Series::DirectionPoint>& points, double interval) {
    std::vector<Direction> keys;
    std::vector<double> times;
    keys.reserve(points.size());
    times.reserve(points.size());
    for (const auto& point : points) {
        keys.push_back(point.direction);
        times.push_back(point.time);
    }
    const auto segments = Series::segmentNumbersByKey<Direction>(keys, times, interval);
    for (std::size_t i = 0; i < points.size(); ++i) points[i].segment = segments[i];
}

double share(std::int64_t part, std::int64_t whole) { return static_cast<double>(part) / static_cast<double>(whole); }

} // namespace

Series Series::build(const SessionAnalyzer& analyzer, const std::optional<TimeWindow>& window, const Targets& targets,
                     double start) {
    Series series;
    if (!analyzer.client) return series;
    const LinkAnalyzer& client = *analyzer.client;
    series.interval = client.configuration().interval;
    const double interval = series.interval;
    const std::int64_t minimumBlockAcks = client.configuration().minimumBlockAcks;

    series.servingSignal = buildServingSignal(analyzer, client, start);
    series.network = buildNetworkLines(analyzer, client, targets, start);
    for (const Roam& roam : analyzer.clientRoams.roams)
        if (roam.outcome.kind == Roam::Outcome::Case::completed) series.roams.push_back(roam.start - start);

    // One walk over the block-ack buckets: delivery and capture share per direction, the AP's
    // frames' share, and the give-ups that the throughput of each metric interval reads.
    struct Delivery {
        double start = 0;
        std::optional<double> value;
        std::int64_t delivered = 0;
        std::int64_t captured = 0;
    };
    struct GiveUps {
        double start = 0;
        std::array<std::int64_t, 2> count{}; // by direction
    };
    const auto slot = [](Direction direction) { return static_cast<std::size_t>(direction); };
    std::array<std::vector<Delivery>, 2> deliveries;
    std::vector<GiveUps> giveUps;
    giveUps.reserve(client.blockAcks().buckets.size());
    SeriesParts::APFrames apFrames(start);
    SeriesParts::blockAcks(client.blockAcks(), [&](double from, const SeriesParts::AckCounts& counts) {
        apFrames.addBlockAcks(from, counts);
        GiveUps bucket{from, {}};
        for (const auto& [direction, c] : counts) {
            deliveries[slot(direction)].push_back(
                {from, c.result(minimumBlockAcks, 1, 0, true).fraction(), c.delivered, c.captured});
            bucket.count[slot(direction)] = c.givenUp;
        }
        giveUps.push_back(bucket);
    });
    series.blockAckSuccess.reserve(deliveries[0].size() + deliveries[1].size());
    for (const Direction direction : allDirections) {
        const auto& list = deliveries[slot(direction)];
        std::vector<TimedValue> values;
        values.reserve(list.size());
        for (const auto& delivery : list) values.emplace_back(delivery.start, delivery.value);
        const auto segments = segmentNumbers(values, Interval{interval});
        for (std::size_t i = 0; i < list.size(); ++i) {
            const double t = list[i].start - start;
            series.blockAckSuccess.push_back({t, direction, list[i].value, segments[i]});
            // A valued interval with delivered MPDUs also tells how many of them the sensor captured.
            if (list[i].value && list[i].delivered > 0)
                series.captureShare.push_back({t, direction, share(list[i].captured, list[i].delivered), 0});
        }
    }
    // Block-ack and metric buckets are numbered alike from zero and both ascend, so one start names
    // one interval and a cursor finds each metric bucket's give-ups.
    std::size_t giveUpCursor = 0;
    const auto givenUp = [&](double bucketStart, Direction direction) -> std::int64_t {
        while (giveUpCursor < giveUps.size() && giveUps[giveUpCursor].start < bucketStart) ++giveUpCursor;
        if (giveUpCursor == giveUps.size() || giveUps[giveUpCursor].start != bucketStart) return 0;
        return giveUps[giveUpCursor].count[slot(direction)];
    };

    // One walk over the metric buckets: the per-interval series, the AP's frames and, for the
    // whole session, the totals.
    const auto widest = widestDataWidths(analyzer, client);
    const std::size_t intervals = client.metrics().buckets.size();
    for (auto* points : {&series.retryFraction, &series.airtime, &series.throughput, &series.medianMCS,
                         &series.medianRate, &series.streams, &series.narrower})
        points->reserve(2 * intervals);
    SeriesParts::metrics(client.metrics(), [&](double bucketStart, const LinkMetrics::LinkIntervals& links) {
        apFrames.addMetrics(bucketStart, links);
        if (!window)
            for (const auto& [link, counts] : links) add(series.total[link], counts);
        const double t = bucketStart - start;
        std::map<Direction, std::pair<std::int64_t, std::int64_t>> narrowerPairs;
        // The directions summed over the links; an interval of one link (the usual case) reads
        // its own counts and copies nothing.
        std::map<Direction, DirectionMetrics> merged;
        if (links.size() > 1)
            for (const auto& [link, counts] : links)
                for (const auto& [direction, metrics] : counts.directions) add(merged[direction], metrics);
        const auto& directions = links.size() == 1 ? links.begin()->second.directions : merged;
        for (const auto& [link, counts] : links) {
            const auto width = widest.find(link);
            if (width == widest.end() || width->second < 21) continue;
            for (const auto& [direction, metrics] : counts.directions) {
                const auto [narrow, known] = narrowerFrames(metrics, width->second);
                auto& running = narrowerPairs[direction];
                running.first += narrow;
                running.second += known;
            }
        }
        for (const Direction direction : allDirections) {
            const auto found = narrowerPairs.find(direction);
            if (found != narrowerPairs.end() && found->second.second > 0)
                series.narrower.push_back({t, direction, share(found->second.first, found->second.second), 0});
        }
        for (const Direction direction : allDirections) {
            const auto found = directions.find(direction);
            if (found == directions.end()) continue;
            const DirectionMetrics& m = found->second;
            if (m.dataFrames > 0) series.retryFraction.push_back({t, direction, share(m.retries, m.dataFrames), 0});
            series.airtime.push_back({t, direction, static_cast<double>(m.airtime) / 1'000'000 / interval, 0});
            if (const auto carried = Throughput::make(m, givenUp(bucketStart, direction)))
                series.throughput.push_back({t, direction, carried->mbps(interval), 0});
            if (const auto index = veltrane::medianMCS(m)) series.medianMCS.push_back({t, direction, static_cast<double>(*index), 0});
            if (const auto rate = veltrane::medianRate(m)) series.medianRate.push_back({t, direction, *rate, 0});
            if (const auto streams = commonestStreams(streamCounts(m)))
                series.streams.push_back({t, direction, static_cast<double>(*streams), 0});
        }
    });
    for (auto* points : {&series.airtime, &series.throughput, &series.medianRate, &series.streams, &series.narrower})
        segmentByDirection(*points, interval);

    if (window) series.total = totals(client.metrics(), window);

    std::optional<double> lastFrame;
    for (const Radio radio : allRadios)
        if (const FrameSummary* summary = analyzer.frames.find(radio); summary && summary->lastTime)
            lastFrame = std::max(lastFrame.value_or(*summary->lastTime), *summary->lastTime);
    series.apFrames = apFrames.points(analyzer.configuration, minimumBlockAcks,
                                      lastFrame ? *lastFrame - start : std::numeric_limits<double>::infinity());
    const auto distributions = rateDistributionByDirection(series.total);
    for (const Direction direction : allDirections) {
        const auto found = distributions.find(direction);
        if (found == distributions.end()) continue;
        const RateDistribution& distribution = found->second;
        if (distribution.legacy > 0) series.legacyRate[direction] = distribution.legacy;
        if (distribution.withoutMCS > 0) series.withoutMCS[direction] = distribution.withoutMCS;
        for (auto& bar : bars(distribution.mcs, direction)) series.mcs.push_back(std::move(bar));
        for (auto& bar : bars(distribution.spatialStreams, direction)) series.spatialStreams.push_back(std::move(bar));
        for (auto& bar : bars(distribution.widths, direction)) series.bandwidth.push_back(std::move(bar));
    }
    sortBars(series.mcs);
    sortBars(series.spatialStreams);
    sortBars(series.bandwidth);
    return series;
}

} // namespace veltrane
