// The three signal series of a Series: the serving BSS per second, every BSS of the client's
// network per second, and the AP's data frames to the client per 5 s bucket and link.

#include "snapshot/Series.hpp"

#include "analysis/BSSTableQueries.hpp"
#include "analysis/IntervalBuckets.hpp"
#include "analysis/LinkAnalyzer.hpp"
#include "analysis/channels/Band.hpp"
#include "session/SessionAnalyzer.hpp"
#include "snapshot/SeriesParts.hpp"
#include "snapshot/TimeOrder.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace veltrane {

namespace {

// A second of a BSS's signal record as a time since the start; a second before the start at 0.
double sinceStart(std::int64_t second, double start) { return std::max(static_cast<double>(second) - start, 0.0); }

std::int64_t primaryMHz(const BSSEntry& entry) { return entry.channel ? entry.channel->primaryMHz : 0; }

double mean(const SignalStats& stats) { return stats.sum / static_cast<double>(stats.count); }

using SeriesParts::ServingWindow;

ServingWindow servingWindow(const ServingSpan& span) { return {std::floor(span.from), span.to}; }

// The first second of `bySecond` at or after `from` (a double), in the manner of secondsIn.
BucketMap<SignalSecond>::const_iterator firstSecondFrom(const BucketMap<SignalSecond>& bySecond, double from) {
    // Beyond this magnitude a double no longer converts to a 64-bit second.
    constexpr double limit = 9.2e18;
    return from <= -limit ? bySecond.begin()
           : from >= limit ? bySecond.end()
                           : bySecond.lower_bound(static_cast<std::int64_t>(from));
}

// The seconds of `bySecond` inside the window from `from` on (a second of the record), ascending.
// The first span starts at minus infinity.
template <typename Visit>
void secondsIn(const BucketMap<SignalSecond>& bySecond, const ServingWindow& window,
               std::optional<std::int64_t> from, Visit visit) {
    if (std::isnan(window.from) || std::isnan(window.to)) return;
    auto it = firstSecondFrom(bySecond, window.from);
    if (from && (it == bySecond.end() || it->first < *from)) it = bySecond.lower_bound(*from);
    for (; it != bySecond.end() && window.holds(it->first); ++it) visit(it->first, it->second);
}

} // namespace

ChunkedList<Series::LinkPoint> Series::buildServingSignal(const SessionAnalyzer& analyzer, const LinkAnalyzer& client,
                                                          double start) {
    SeriesParts::KeptServing kept;
    return SeriesParts::servingSignal(analyzer, client, start, kept);
}

std::vector<Series::NetworkLine> Series::buildNetworkLines(const SessionAnalyzer& analyzer, const LinkAnalyzer& client,
                                                           const Targets& targets, double start) {
    SeriesParts::KeptNetwork kept;
    return SeriesParts::networkLines(analyzer, client, targets, start, kept);
}

ChunkedList<Series::LinkPoint> SeriesParts::servingSignal(const SessionAnalyzer& analyzer, const LinkAnalyzer& client,
                                                          double start, KeptServing& kept) {
    // Another start moves every point: nothing is kept.
    if (!(kept.start == start)) kept = KeptServing{start, {}, {}, {}};
    std::vector<KeptServing::Group> groups;
    auto& points = kept.points;
    auto& seconds = kept.seconds;
    std::size_t keptPoints = 0; // of `points`, made as this build would make them
    std::size_t reused = points.size(); // the leading points left from the last build
    const auto cutTo = [&](std::size_t size) {
        points.truncate(size);
        seconds.resize(size);
        reused = std::min(reused, size);
    };
    bool keeping = true;        // every group so far kept
    std::int64_t counter = 0;
    for (const ServingSpan& span : client.servingSpans()) {
        const ServingWindow window = servingWindow(span);
        for (const MACAddress bssid : span.bssids) {
            // In place: BSSTable::entry would copy the entry with its per-second records.
            const auto found = analyzer.table.entries.find(bssid);
            if (found == analyzer.table.entries.end()) continue;
            const BSSEntry& entry = found->second;
            const double offset = entry.signalOffset(analyzer.configuration);
            const std::int64_t frequency = primaryMHz(entry);
            // Each span and BSSID opens a segment, and so do two seconds or more without signal.
            std::optional<std::int64_t> previous;
            std::optional<std::int64_t> from; // the group's first second to walk; none: all of them
            const std::size_t g = groups.size();
            if (keeping && g < kept.groups.size()) {
                const auto& was = kept.groups[g];
                keeping = was.window == window && was.bssid == bssid && was.offset == offset &&
                          was.frequency == frequency;
                const auto changed =
                    keeping ? entry.signalBySecond.changedSince(was.seconds, std::equal_to<>{}) : std::nullopt;
                if (keeping && (!changed || !(static_cast<double>(*changed) < window.to))) {
                    // None of the window's seconds changed: the group stands as it was.
                    keptPoints = was.end;
                    counter = was.counter;
                    groups.push_back(was);
                    groups.back().seconds = entry.signalBySecond;
                    continue;
                }
                if (keeping && window.from <= static_cast<double>(*changed)) {
                    // The seconds before the first changed one stand.
                    const std::size_t begin = keptPoints;
                    const auto upTo = std::lower_bound(seconds.begin() + std::ptrdiff_t(begin),
                                                       seconds.begin() + std::ptrdiff_t(was.end), *changed);
                    keptPoints = std::size_t(upTo - seconds.begin());
                    if (keptPoints > begin) {
                        counter = points[keptPoints - 1].segment;
                        previous = seconds[keptPoints - 1];
                    }
                    from = *changed;
                }
                keeping = false;
            } else {
                keeping = false;
            }
            cutTo(keptPoints);
            secondsIn(entry.signalBySecond, window, from, [&](std::int64_t second, const SignalStats& stats) {
                if (stats.count <= 0) return;
                if (!previous || second - *previous >= 3) ++counter;
                points.push_back({sinceStart(second, start), frequency, mean(stats) + offset, counter});
                seconds.push_back(second);
                previous = second;
            });
            keptPoints = points.size();
            groups.push_back({window, bssid, offset, frequency, entry.signalBySecond, points.size(), counter});
        }
    }
    // The points of groups gone since (an older copy) go with them.
    cutTo(keptPoints);
    kept.groups = std::move(groups);
    // Spans follow one another, so the points mostly come in time order already: a sort of an
    // hour's seconds at every build would cost more than the walk. The points left from the last
    // build were in order, as only points in order are kept.
    const auto before = [](const Series::LinkPoint& a, const Series::LinkPoint& b) {
        return TimeOrder::before(a.time, b.time);
    };
    if (!std::is_sorted(points.begin() + std::ptrdiff_t(reused > 0 ? reused - 1 : 0), points.end(), before)) {
        auto sorted = points.toVector();
        std::stable_sort(sorted.begin(), sorted.end(), before);
        kept = KeptServing{start, {}, {}, {}};
        return ChunkedList<Series::LinkPoint>(std::move(sorted));
    }
    // Shared with what is kept: the next build copies only the last chunk it extends.
    return points;
}

std::vector<Series::NetworkLine> SeriesParts::networkLines(const SessionAnalyzer& analyzer, const LinkAnalyzer& client,
                                                           const Series::Targets& targets, double start,
                                                           KeptNetwork& kept) {
    using NetworkLine = Series::NetworkLine;
    if (!(kept.start == start)) kept = KeptNetwork{start, {}};
    const auto spans = client.servingSpans();
    std::set<MACAddress> serving;
    for (const auto& span : spans) serving.insert(span.bssids.begin(), span.bssids.end());

    // The client's network: the SSIDs of its serving BSSs, hidden ones left out.
    std::vector<SSID> names;
    for (const MACAddress bssid : serving) {
        const auto found = analyzer.table.entries.find(bssid);
        if (found == analyzer.table.entries.end() || !found->second.ssid || found->second.ssid->isHidden()) continue;
        if (std::find(names.begin(), names.end(), *found->second.ssid) == names.end())
            names.push_back(*found->second.ssid);
    }
    const MLOMapping* mlo = client.mlo() ? &*client.mlo() : nullptr;
    const auto role = [&](const BSSEntry& entry) -> std::optional<NetworkLine::Role> {
        if (serving.contains(entry.bssid)) return NetworkLine::Role::serving;
        if (!entry.ssid || std::find(names.begin(), names.end(), *entry.ssid) == names.end()) return std::nullopt;
        if (targets.recorded)
            return targets.bssids.contains(entry.bssid) ? NetworkLine::Role::target : NetworkLine::Role::other;
        // A filter names addresses, not APs: another BSSID of the serving AP is no roam target.
        const bool named = targets.bssids.contains(entry.bssid) ||
                           (entry.transmittedBSSID && targets.bssids.contains(*entry.transmittedBSSID));
        const bool servingAP = std::any_of(serving.begin(), serving.end(), [&](MACAddress bssid) {
            return isSameAP(analyzer.table, bssid, entry.bssid, mlo);
        });
        return named && !servingAP ? NetworkLine::Role::target : NetworkLine::Role::other;
    };

    std::vector<NetworkLine> lines;
    std::map<MACAddress, KeptNetwork::Line> keeping;
    for (const auto& [bssid, entry] : analyzer.table.entries) {
        if (entry.signalBySecond.empty()) continue;
        const auto lineRole = role(entry);
        if (!lineRole) continue;
        std::vector<ServingWindow> windows; // in span order, so their starts and ends ascend
        for (const auto& span : spans)
            if (std::find(span.bssids.begin(), span.bssids.end(), bssid) != span.bssids.end())
                windows.push_back(servingWindow(span));
        const double offset = entry.signalOffset(analyzer.configuration);
        // The points of the seconds before the first that changed stand while the line's serving
        // windows and offset do.
        KeptNetwork::Line line;
        if (const auto was = kept.lines.find(bssid);
            was != kept.lines.end() && was->second.windows == windows && was->second.offset == offset)
            line = std::move(was->second);
        std::optional<std::int64_t> from;
        if (!line.pointSeconds.empty()) {
            from = entry.signalBySecond.changedSince(line.seconds, std::equal_to<>{});
            const std::size_t stand = from ? std::size_t(std::lower_bound(line.pointSeconds.begin(),
                                                                          line.pointSeconds.end(), *from) -
                                                         line.pointSeconds.begin())
                                           : line.points.size();
            line.points.truncate(stand);
            line.pointSeconds.resize(stand);
        }
        line.windows = std::move(windows);
        line.offset = offset;
        line.seconds = entry.signalBySecond;
        const auto& served = line.windows;
        std::size_t current = 0;
        const bool all = line.pointSeconds.empty();
        if (all || from) {
            auto it = all ? entry.signalBySecond.begin() : entry.signalBySecond.lower_bound(*from);
            for (; it != entry.signalBySecond.end(); ++it) {
                const auto& [second, stats] = *it;
                if (stats.count <= 0) continue;
                while (current < served.size() && !(static_cast<double>(second) < served[current].to)) ++current;
                const bool holds = current < served.size() && served[current].holds(second);
                line.points.push_back({sinceStart(second, start), mean(stats) + offset, holds});
                line.pointSeconds.push_back(second);
            }
        }
        lines.push_back({bssid, primaryMHz(entry), *lineRole, line.points});
        keeping.emplace(bssid, std::move(line));
    }
    kept.lines = std::move(keeping);
    std::sort(lines.begin(), lines.end(), [](const NetworkLine& a, const NetworkLine& b) {
        if (a.role != b.role) return a.role < b.role;
        if (a.frequency != b.frequency) return a.frequency < b.frequency;
        return a.bssid.rawValue() < b.bssid.rawValue();
    });
    return lines;
}

namespace SeriesParts {

constexpr double bucketLength = 5; // s

// The 5 s bucket of a session time; none for a time whose bucket has no index.
static std::optional<std::int64_t> bucketOf(double time, double start) {
    const double since = time - start;
    return IntervalBuckets::index(since > 0 ? since : 0, bucketLength);
}

void APFrames::addBlockAcks(double bucketStart, const AckCounts& counts) {
    const auto found = counts.find(Direction::downlink);
    if (found == counts.end()) return;
    if (const auto bucket = bucketOf(bucketStart, start_)) downlinkAcks_[*bucket] += found->second;
}

void APFrames::addMetrics(double bucketStart, const LinkMetrics::LinkIntervals& links) {
    const auto bucket = bucketOf(bucketStart, start_);
    if (!bucket) return;
    for (const auto& [link, counts] : links) {
        const auto downlink = counts.directions.find(Direction::downlink);
        if (downlink == counts.directions.end() || downlink->second.dataSignal.count <= 0) continue;
        auto& into = signal_[*bucket][link];
        into.signal.add(downlink->second.dataSignal);
        for (const auto& [chain, stats] : downlink->second.chainSignal) into.chains[chain].add(stats);
    }
}

std::optional<std::int64_t> APFrames::bucketAt(double bucketStart) const {
    return SeriesParts::bucketOf(bucketStart, start_);
}

void APFrames::dropFrom(std::int64_t bucket) {
    downlinkAcks_.erase(downlinkAcks_.lower_bound(bucket), downlinkAcks_.end());
    signal_.erase(signal_.lower_bound(bucket), signal_.end());
}

double APFrames::bucketStart(std::int64_t bucket) { return IntervalBuckets::start(bucket, bucketLength); }

bool APFrames::settled(std::int64_t bucket, double lastFrameTime) {
    const double from = bucketStart(bucket);
    return lastFrameTime >= from + bucketLength / 2;
}

std::vector<Series::FramesPoint> APFrames::points(const EngineConfiguration& configuration,
                                                  std::int64_t minimumBlockAcks, double lastFrameTime,
                                                  std::int64_t fromBucket, std::vector<std::int64_t>* buckets) const {
    std::vector<Series::FramesPoint> points;
    std::vector<std::int64_t> own;
    std::vector<std::int64_t>& pointBuckets = buckets ? *buckets : own;
    pointBuckets.clear();
    for (auto it = signal_.lower_bound(fromBucket); it != signal_.end(); ++it) {
        const auto& [bucket, links] = *it;
        std::optional<double> share;
        if (const auto acks = downlinkAcks_.find(bucket); acks != downlinkAcks_.end()) {
            const auto& counts = acks->second;
            if (counts.result(minimumBlockAcks, 1, 0, true).fraction() && counts.delivered > 0)
                share = static_cast<double>(counts.captured) / static_cast<double>(counts.delivered);
        }
        const double from = IntervalBuckets::start(bucket, bucketLength);
        const double time = std::max(from, std::min(lastFrameTime, from + bucketLength / 2));
        for (const auto& [link, frames] : links) {
            if (frames.signal.count < 1) continue;
            const double offset = configuration.rssiOffsetFor(bandFromFrequency(link));
            Series::FramesPoint point{time, link, mean(frames.signal) + offset, {}, share};
            for (const auto& [chain, stats] : frames.chains)
                if (stats.count >= 1) point.chains[chain] = mean(stats) + offset;
            points.push_back(std::move(point));
            pointBuckets.push_back(bucket);
        }
    }
    // Buckets ascend and so do the links within one; a last frame time cuts no bucket out of order.
    const auto before = [](const Series::FramesPoint& a, const Series::FramesPoint& b) {
        if (const auto order = TimeOrder::compare(a.time, b.time); order != 0) return order < 0;
        return a.frequency < b.frequency;
    };
    if (std::is_sorted(points.begin(), points.end(), before)) return points;
    std::vector<std::size_t> order(points.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return before(points[a], points[b]); });
    std::vector<Series::FramesPoint> sorted;
    std::vector<std::int64_t> sortedBuckets;
    sorted.reserve(points.size());
    sortedBuckets.reserve(points.size());
    for (const std::size_t i : order) {
        sorted.push_back(std::move(points[i]));
        sortedBuckets.push_back(pointBuckets[i]);
    }
    pointBuckets = std::move(sortedBuckets);
    return sorted;
}

} // namespace SeriesParts

std::vector<Series::FramesPoint> Series::buildAPFrames(const SessionAnalyzer& analyzer, const LinkAnalyzer& client,
                                                       double start, double lastFrameTime) {
    SeriesParts::APFrames frames(start);
    SeriesParts::blockAcks(client.blockAcks(), [&](double from, const SeriesParts::AckCounts& counts) {
        frames.addBlockAcks(from, counts);
    });
    SeriesParts::metrics(client.metrics(), [&](double from, const LinkMetrics::LinkIntervals& links) {
        frames.addMetrics(from, links);
    });
    return frames.points(analyzer.configuration, client.configuration().minimumBlockAcks, lastFrameTime);
}

std::optional<double> Series::FramesPoint::chainValue(const FramesPoint& point,
                                                      const std::map<std::int64_t, std::vector<std::int64_t>>& drawn,
                                                      std::int64_t chain) {
    const auto listed = drawn.find(point.frequency);
    if (listed == drawn.end() || std::find(listed->second.begin(), listed->second.end(), chain) == listed->second.end())
        return std::nullopt;
    const auto value = point.chains.find(chain);
    if (value == point.chains.end()) return std::nullopt;
    return value->second;
}

} // namespace veltrane
