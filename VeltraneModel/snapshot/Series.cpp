/*
 * Turns the client link's block-ack and metric buckets into chart series, each build continuing
 * the one before. A Walk holds what was read so far plus a few marks, which are sizes and running
 * states at 5 s boundaries. Series::build finds the first bucket whose box differs from the walked
 * one, rolls the Walk back to a mark before it, reads on from there and copies the results into a
 * new Series. A change of configuration, start, window use or channel widths discards the Walk.
 * The helpers number line segments, make bars and look up widths.
 */
#include "snapshot/Series.hpp"

#include "analysis/AnomalyText.hpp"
#include "analysis/BucketMap.hpp"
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

// With a gap of 1.5, values at 0 and 1, none at 2, then values at 3 and 5 are numbered 1, 1, 1, 2,
// 3: the missing value breaks the line before 3, and the step of 2 breaks it before 5. `broken`
// starts true, so the first value opens segment 1.
std::int64_t Series::Numbering::next(double time, bool valued, double gap) {
    if (valued) {
        // Written so that a step that is not a number opens a segment too.
        if (broken || !(time - previous <= gap)) ++counter;
        broken = false;
        previous = time;
    } else {
        // `previous` stays at the last valued point; the next value opens a segment whatever its
        // distance.
        broken = true;
    }
    return counter;
}

std::vector<std::int64_t> Series::segmentNumbers(std::span<const TimedValue> points, double gap) {
    std::vector<std::int64_t> numbers;
    numbers.reserve(points.size());
    Numbering numbering;
    for (const auto& [time, value] : points) numbers.push_back(numbering.next(time, value.has_value(), gap));
    return numbers;
}

std::vector<std::int64_t> Series::segmentNumbers(std::span<const TimedValue> points, Interval interval) {
    // Neighbouring intervals lie one interval apart and pass despite rounding; one missing
    // interval makes the step two and breaks the line.
    return segmentNumbers(points, 1.5 * interval.seconds);
}

std::vector<Series::Bar> Series::bars(const std::map<std::int64_t, std::int64_t>& table, Direction direction) {
    std::vector<Bar> out;
    out.reserve(table.size());
    for (const auto& [key, frames] : table) out.push_back({direction, std::to_string(key), key, frames});
    return out;
}

void Series::sortBars(std::vector<Bar>& bars) {
    // Compares the numeric key, not the label, since as text "11" would come before "9".
    std::stable_sort(bars.begin(), bars.end(), [](const Bar& a, const Bar& b) {
        if (a.order != b.order) return a.order < b.order;
        return rawValue(a.direction) < rawValue(b.direction);
    });
}

// Only the last width a BSS used on a primary counts for it, and the maximum is then taken over
// the BSSs. If one BSS went from 80 to 40 MHz on 5180 and another has 20 there, the result for
// 5180 is 40, not 80.
std::map<std::int64_t, std::int64_t> Series::widestDataWidths(const SessionAnalyzer& analyzer,
                                                              const LinkAnalyzer& client) {
    std::set<MACAddress> carriers;
    for (const auto& change : client.trafficChanges()) carriers.insert(change.bssid);
    std::map<std::int64_t, std::int64_t> widest;
    for (const MACAddress bssid : carriers) {
        const auto found = analyzer.table.entries.find(bssid);
        // A carrier without a table entry has no known width and is passed over.
        if (found == analyzer.table.entries.end()) continue;
        const BSSEntry& entry = found->second;
        // Per primary the width of the BSS's last channel on it: its history, then the current one.
        std::map<std::int64_t, std::int64_t> widths;
        // Later history entries overwrite earlier ones of the same primary, so the loop relies on
        // the history being in time order.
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
    // Keys ascend and the comparison is strict, so {1: 40, 2: 40} gives 1. An empty table gives
    // none.
    for (const auto& [streams, frames] : counts)
        if (!best || frames > most) {
            best = streams;
            most = frames;
        }
    return best;
}

// Does not test for a zero whole, which would give infinity or not-a-number; callers check their
// denominator first.
double share(std::int64_t part, std::int64_t whole) { return static_cast<double>(part) / static_cast<double>(whole); }

} // namespace

namespace {

using AckBox = Indirect<SeriesParts::AckCounts>;
using MetricBox = Indirect<LinkMetrics::LinkIntervals>;

} // namespace

// The invariant is that `acks` and `metrics` list the buckets read so far in ascending order, and
// that the series, numberings, give-ups and totals are what reading exactly those buckets yields.
// Anything new that grows with the buckets must also be recorded in Mark and restored in
// resumeAt(), or a resumed build would count some buckets twice.
struct Series::Walk {
    // What the walk was made under; any change walks afresh.
    EngineConfiguration link;   ///< the client link's
    EngineConfiguration engine; ///< the analyzer's, for the AP frames' offsets
    double start = 0;
    // Set when the build has no window; otherwise `total` stays empty and the build sums the
    // window's counts on its own.
    bool whole = true; ///< `total` summed over every bucket
    std::map<std::int64_t, std::int64_t> widest;
    // Once false it stays false for this walk: the marks are cleared and the next build starts
    // afresh.
    bool resumable = true; ///< every bucket had a 5 s bucket

    // The buckets walked, each box held so that one of the same address is the same counts.
    std::vector<std::pair<std::int64_t, AckBox>> acks;
    std::vector<std::pair<std::int64_t, MetricBox>> metrics;
    // Copies of the bucket maps walked, which tell by the nodes they still share what changed.
    BlockAckTracker::Buckets ackMap;
    LinkMetrics::Buckets metricMap;
    // These two keep their own progress and are not rolled back by resumeAt().
    SeriesParts::KeptServing serving;
    SeriesParts::KeptNetwork network;

    // Per direction, the delivery points and their capture share, in bucket order.
    std::array<std::vector<DirectionPoint>, 2> delivery;
    std::array<std::vector<DirectionPoint>, 2> captured;
    std::array<Series::Numbering, 2> deliveryNumbering;
    struct GiveUps {
        double start = 0;
        std::array<std::int64_t, 2> count{}; // by direction
    };
    // One entry per block-ack bucket, ascending by start, which the binary search in build()
    // needs.
    std::vector<GiveUps> giveUps;
    // retryFraction, airtime, throughput, medianMCS, medianRate, streams and narrower of `made`.
    Series made;
    // Of airtime, throughput, medianRate, streams and narrower, by direction.
    std::array<std::array<Series::Numbering, 2>, 5> numbering;
    std::map<std::int64_t, LinkInterval> total;
    // The zero start is a placeholder; build() replaces it with the snapshot's start before adding
    // anything.
    SeriesParts::APFrames frames{0};
    // The AP frames' points of the 5 s buckets below `pointsUntil`, each with its bucket.
    std::vector<FramesPoint> points;
    // Runs parallel to `points`; a bucket repeats when it has points on several links.
    std::vector<std::int64_t> pointBuckets;
    std::int64_t pointsUntil = std::numeric_limits<std::int64_t>::min();

    // The walk before the first bucket of 5 s bucket `bucket`.
    struct Mark {
        std::int64_t bucket = 0;
        std::size_t acks = 0;
        std::size_t metrics = 0;
        std::array<std::size_t, 2> delivery{};
        std::array<std::size_t, 2> captured{};
        std::array<Series::Numbering, 2> deliveryNumbering;
        std::size_t giveUps = 0;
        std::array<std::size_t, 7> made{};
        std::array<std::array<Series::Numbering, 2>, 5> numbering;
        // Copied whole, because summed counts cannot be taken back by shortening a list.
        std::map<std::int64_t, LinkInterval> total;
    };
    // Only the latest few: a live session's buckets change in its last seconds only.
    static constexpr std::size_t keptMarks = 4;
    std::vector<Mark> marks; // ascending

    // markAt() and resumeAt() pair the sizes in Mark::made with these lists by position, so both
    // must use this one order. It is not the order of `numbering`, which covers five of the seven
    // series.
    std::array<Points*, 7> madeSeries() {
        return {&made.retryFraction, &made.airtime,   &made.throughput, &made.medianMCS,
                &made.medianRate,    &made.streams,   &made.narrower};
    }

    // Must be called before anything of `bucket` is added, since the sizes taken here are what a
    // later rollback shortens to.
    Mark markAt(std::int64_t bucket) {
        Mark mark;
        mark.bucket = bucket;
        mark.acks = acks.size();
        mark.metrics = metrics.size();
        for (std::size_t d = 0; d < 2; ++d) {
            mark.delivery[d] = delivery[d].size();
            mark.captured[d] = captured[d].size();
        }
        mark.deliveryNumbering = deliveryNumbering;
        mark.giveUps = giveUps.size();
        const auto series = madeSeries();
        for (std::size_t k = 0; k < series.size(); ++k) mark.made[k] = series[k]->size();
        mark.numbering = numbering;
        mark.total = total;
        return mark;
    }

    // Leaves the walk as it stood when the mark was taken. It can only shorten, so the mark must
    // come from this same walk and not lie ahead of its present state.
    void resumeAt(const Mark& mark) {
        acks.resize(mark.acks);
        metrics.resize(mark.metrics);
        for (std::size_t d = 0; d < 2; ++d) {
            delivery[d].resize(mark.delivery[d]);
            captured[d].resize(mark.captured[d]);
        }
        deliveryNumbering = mark.deliveryNumbering;
        giveUps.resize(mark.giveUps);
        const auto series = madeSeries();
        for (std::size_t k = 0; k < series.size(); ++k) series[k]->truncate(mark.made[k]);
        numbering = mark.numbering;
        total = mark.total;
        frames.dropFrom(mark.bucket);
        // Kept points at or past the mark may rest on counts that are about to be read again. With
        // pointsUntil 12 and a mark at 10, the points of buckets 10 and 11 go and pointsUntil
        // becomes 10.
        if (pointsUntil > mark.bucket) {
            const auto kept = std::lower_bound(pointBuckets.begin(), pointBuckets.end(), mark.bucket) - pointBuckets.begin();
            points.resize(static_cast<std::size_t>(kept));
            pointBuckets.resize(static_cast<std::size_t>(kept));
            pointsUntil = mark.bucket;
        }
    }
};

Series Series::build(const SessionAnalyzer& analyzer, const std::optional<TimeWindow>& window, const Targets& targets,
                     double start) {
    // A null walk forces a full read, and its state is dropped on return.
    std::shared_ptr<Walk> walk;
    return build(analyzer, window, targets, start, walk);
}

Series Series::build(const SessionAnalyzer& analyzer, const std::optional<TimeWindow>& window, const Targets& targets,
                     double start, std::shared_ptr<Walk>& walk) {
    Series series;
    // Returns before touching `walk`, so an earlier walk survives a build without a client link.
    if (!analyzer.client) return series;
    const LinkAnalyzer& client = *analyzer.client;
    series.interval = client.configuration().interval;
    const double interval = series.interval;
    const std::int64_t minimumBlockAcks = client.configuration().minimumBlockAcks;
    const double gap = 1.5 * interval;

    for (const Roam& roam : analyzer.clientRoams.roams)
        if (roam.outcome.kind == Roam::Outcome::Case::completed) series.roams.push_back(roam.start - start);

    // Used as an index into arrays of two, so a direction's number must be 0 or 1.
    const auto slot = [](Direction direction) { return static_cast<std::size_t>(direction); };
    // Needed before the check on resuming: the narrower series was computed against these widths,
    // so a changed width makes its older points wrong too.
    const auto widest = widestDataWidths(analyzer, client);
    const auto& ackBuckets = client.blockAcks().buckets;
    const auto& metricBuckets = client.metrics().buckets;

    // The earlier walk, resumed at its latest boundary before the first bucket that changed; else
    // a walk from the start.
    if (walk && !(walk->resumable && walk->link == client.configuration() && walk->engine == analyzer.configuration &&
                  walk->start == start && walk->whole == !window && walk->widest == widest))
        walk.reset();
    if (walk) {
        // The leading buckets that are the very boxes walked: those before a key at or below the
        // first at which the maps and the walk's copies of them part.
        const auto sameBox = [](const auto& a, const auto& b) { return a.sharesBoxWith(b); };
        // Counts the walked buckets below the first differing key. With walked keys 10, 11, 12 and
        // a difference at 12 it gives 2; with no difference all walked buckets stand.
        const auto walkedBefore = [](const auto& walked, std::optional<std::int64_t> parted) {
            if (!parted) return walked.size();
            return std::size_t(std::lower_bound(walked.begin(), walked.end(), *parted,
                                                [](const auto& bucket, std::int64_t key) { return bucket.first < key; }) -
                               walked.begin());
        };
        const std::size_t acksKept = walkedBefore(walk->acks, ackBuckets.changedSince(walk->ackMap, sameBox));
        const std::size_t metricsKept =
            walkedBefore(walk->metrics, metricBuckets.changedSince(walk->metricMap, sameBox));
        // Searches from the newest mark back for one that had read no more than the unchanged
        // buckets of both lists. With 118 block-ack and 119 metric buckets unchanged, a mark taken
        // after 120 of each is passed over and one taken after 115 of each is used.
        const auto mark = std::find_if(walk->marks.rbegin(), walk->marks.rend(), [&](const Walk::Mark& m) {
            return m.acks <= acksKept && m.metrics <= metricsKept;
        });
        if (mark == walk->marks.rend()) {
            // The change lies before the oldest mark still held, so nothing can be resumed.
            walk.reset();
        } else {
            walk->resumeAt(*mark);
            // base() of the reverse iterator points one past the chosen mark, so that mark stays
            // for later builds and only the newer ones go.
            walk->marks.erase(mark.base(), walk->marks.end());
        }
    }
    if (!walk) {
        walk = std::make_shared<Walk>();
        walk->link = client.configuration();
        walk->engine = analyzer.configuration;
        walk->start = start;
        walk->whole = !window;
        walk->widest = widest;
        // Bucket boundaries follow from the start, which is why a different start discards the
        // walk above.
        walk->frames = SeriesParts::APFrames(start);
    }
    Walk& w = *walk;
    series.servingSignal = SeriesParts::servingSignal(analyzer, client, start, w.serving);
    series.network = SeriesParts::networkLines(analyzer, client, targets, start, w.network);

    // Both bucket lists walked together, 5 s bucket by 5 s bucket, so that one mark holds the
    // walk of both up to a boundary. Within one the block acks come first: a metric bucket reads
    // the give-ups of its interval.
    // The walk resumes past the last bucket it kept, which both hold alike.
    auto ack = w.acks.empty() ? ackBuckets.begin() : ackBuckets.after(w.acks.back().first);
    auto metric = w.metrics.empty() ? metricBuckets.begin() : metricBuckets.after(w.metrics.back().first);
    // A start that falls in no 5 s bucket is ordered last with the largest integer. It is still
    // read, but the walk can no longer be resumed.
    const auto bucketOf = [&](double bucketStart) {
        const auto bucket = w.frames.bucketAt(bucketStart);
        if (!bucket) w.resumable = false;
        return bucket.value_or(std::numeric_limits<std::int64_t>::max());
    };
    const auto addAcks = [&](std::int64_t index, const AckBox& box) {
        const double from = IntervalBuckets::start(index, client.blockAcks().configuration.interval);
        const SeriesParts::AckCounts& counts = *box;
        w.frames.addBlockAcks(from, counts);
        Walk::GiveUps bucket{from, {}};
        // A direction missing from the box gets no delivery point, and its give-up count stays
        // zero.
        for (const auto& [direction, c] : counts) {
            const std::size_t d = slot(direction);
            const auto value = c.result(minimumBlockAcks, 1, 0, true).fraction();
            const double t = from - start;
            // A point is added even when there is no value, so the interval shows as a gap and the
            // next valued point opens a new segment.
            w.delivery[d].push_back({t, direction, value, w.deliveryNumbering[d].next(from, value.has_value(), gap)});
            // A valued interval with delivered MPDUs also tells how many of them the sensor captured.
            if (value && c.delivered > 0) w.captured[d].push_back({t, direction, share(c.captured, c.delivered), 0});
            bucket.count[d] = c.givenUp;
        }
        // Must be in place before the metric bucket of the same interval is read, as its
        // throughput looks up this count.
        w.giveUps.push_back(bucket);
        w.acks.emplace_back(index, box);
    };
    // Block-ack and metric buckets are numbered alike from zero and both ascend, so one start names
    // one interval.
    const auto givenUp = [&](double bucketStart, Direction direction) -> std::int64_t {
        // Starts are compared for exact equality, which works because both sides come from the
        // same calculation on equal numbers. An interval without block acks gives zero.
        const auto found = std::lower_bound(w.giveUps.begin(), w.giveUps.end(), bucketStart,
                                            [](const Walk::GiveUps& g, double t) { return g.start < t; });
        if (found == w.giveUps.end() || found->start != bucketStart) return 0;
        return found->count[slot(direction)];
    };
    // `which` selects the numbering: 0 airtime, 1 throughput, 2 medianRate, 3 streams, 4 narrower.
    // These series leave out a point instead of adding one without a value, so their lines break
    // on time distance alone.
    const auto numbered = [&](std::size_t which, DirectionPoint point) {
        point.segment = w.numbering[which][slot(point.direction)].next(point.time, true, gap);
        return point;
    };
    const auto addMetrics = [&](std::int64_t index, const MetricBox& box) {
        const double bucketStart = IntervalBuckets::start(index, client.metrics().configuration.interval);
        const LinkMetrics::LinkIntervals& links = *box;
        w.frames.addMetrics(bucketStart, links);
        if (w.whole)
            for (const auto& [link, counts] : links) add(w.total[link], counts);
        const double t = bucketStart - start;
        // Holds narrower frames and frames of known width, summed over the links before dividing.
        // Links with 30 of 100 and 10 of 50 give 40 of 150, about 0.27, where averaging the two
        // shares would give 0.25.
        std::map<Direction, std::pair<std::int64_t, std::int64_t>> narrowerPairs;
        // The directions summed over the links; an interval of one link (the usual case) reads
        // its own counts and copies nothing.
        std::map<Direction, DirectionMetrics> merged;
        if (links.size() > 1)
            for (const auto& [link, counts] : links)
                for (const auto& [direction, metrics] : counts.directions) add(merged[direction], metrics);
        // An empty box also takes `merged`, which is then empty, so the interval adds no points.
        const auto& directions = links.size() == 1 ? links.begin()->second.directions : merged;
        for (const auto& [link, counts] : links) {
            const auto width = widest.find(link);
            // A link of unknown width, or with a widest channel of 20 MHz or less, adds nothing; a
            // direction seen only on such links gets no point.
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
                w.made.narrower.push_back(
                    numbered(4, {t, direction, share(found->second.first, found->second.second), 0}));
        }
        for (const Direction direction : allDirections) {
            const auto found = directions.find(direction);
            if (found == directions.end()) continue;
            const DirectionMetrics& m = found->second;
            // Without data frames there is no share to give, so the point is left out.
            if (m.dataFrames > 0) w.made.retryFraction.push_back({t, direction, share(m.retries, m.dataFrames), 0});
            // Airtime is counted in microseconds: 250,000 in an interval of 0.5 s is a share of
            // 0.5.
            w.made.airtime.push_back(
                numbered(0, {t, direction, static_cast<double>(m.airtime) / 1'000'000 / interval, 0}));
            if (const auto carried = Throughput::make(m, givenUp(bucketStart, direction)))
                w.made.throughput.push_back(numbered(1, {t, direction, carried->mbps(interval), 0}));
            if (const auto index = veltrane::medianMCS(m))
                w.made.medianMCS.push_back({t, direction, static_cast<double>(*index), 0});
            if (const auto rate = veltrane::medianRate(m)) w.made.medianRate.push_back(numbered(2, {t, direction, *rate, 0}));
            if (const auto streams = commonestStreams(streamCounts(m)))
                w.made.streams.push_back(numbered(3, {t, direction, static_cast<double>(*streams), 0}));
        }
        // Recorded even when no point came of it, because the list says what was read, not what
        // was drawn.
        w.metrics.emplace_back(index, box);
    };
    const double ackInterval = client.blockAcks().configuration.interval;
    const double metricInterval = client.metrics().configuration.interval;
    // After a rollback the mark for the current 5 s bucket already exists; starting from its
    // number avoids taking it twice.
    bool marked = !w.marks.empty();
    std::int64_t current = marked ? w.marks.back().bucket : 0;
    // Merges the two ascending lists by 5 s bucket. With 1 s intervals, up to five block-ack
    // buckets are read, then the metric buckets of the same 5 s, then the next mark is taken.
    while (ack != ackBuckets.end() || metric != metricBuckets.end()) {
        const auto ackBucket = ack != ackBuckets.end()
                                   ? bucketOf(IntervalBuckets::start(ack->first, ackInterval))
                                   : std::numeric_limits<std::int64_t>::max();
        const auto metricBucket = metric != metricBuckets.end()
                                      ? bucketOf(IntervalBuckets::start(metric->first, metricInterval))
                                      : std::numeric_limits<std::int64_t>::max();
        const std::int64_t bucket = std::min(ackBucket, metricBucket);
        // The number must rise for a new mark, so there is at most one for each 5 s bucket, taken
        // before its first interval.
        if (w.resumable && (!marked || bucket > current)) {
            w.marks.push_back(w.markAt(bucket));
            current = bucket;
            marked = true;
        }
        // A tie goes to the block acks. The test for the end is needed too, since an exhausted
        // list and a start without a bucket share the same largest number.
        if (ack != ackBuckets.end() && ackBucket <= metricBucket) {
            addAcks(ack->first, ack->second);
            ++ack;
        } else {
            addMetrics(metric->first, metric->second);
            ++metric;
        }
    }
    if (!w.resumable) w.marks.clear();
    // Taken after the loop, when the walk covers all of both maps; the next build looks for
    // changes against these copies.
    w.ackMap = ackBuckets;
    w.metricMap = metricBuckets;
    // With seven marks the first three go. A later change before the oldest remaining mark costs a
    // full read.
    if (w.marks.size() > Walk::keptMarks)
        w.marks.erase(w.marks.begin(), w.marks.end() - std::ptrdiff_t(Walk::keptMarks));

    // These two series hold all points of one direction and then the other's, while the series
    // copied below are ordered by interval.
    for (const Direction direction : allDirections) {
        const std::size_t d = slot(direction);
        series.blockAckSuccess.insert(series.blockAckSuccess.end(), w.delivery[d].begin(), w.delivery[d].end());
        series.captureShare.insert(series.captureShare.end(), w.captured[d].begin(), w.captured[d].end());
    }
    series.retryFraction = w.made.retryFraction;
    series.airtime = w.made.airtime;
    series.throughput = w.made.throughput;
    series.medianMCS = w.made.medianMCS;
    series.medianRate = w.made.medianRate;
    series.streams = w.made.streams;
    series.narrower = w.made.narrower;
    // With a window the walk has summed nothing, so the counts are taken from the metrics for that
    // window alone.
    series.total = window ? totals(client.metrics(), window) : w.total;

    std::optional<double> lastFrame;
    for (const Radio radio : allRadios)
        if (const FrameSummary* summary = analyzer.frames.find(radio); summary && summary->lastTime)
            lastFrame = std::max(lastFrame.value_or(*summary->lastTime), *summary->lastTime);
    // Infinity stands for no frames, so the last frame's time then caps no point.
    const double lastFrameTime = lastFrame ? *lastFrame - start : std::numeric_limits<double>::infinity();
    // The points of the buckets before the latest mark stand while their counts do, and while the
    // last frame leaves each at its final time.
    if (!w.pointBuckets.empty() && !SeriesParts::APFrames::settled(w.pointBuckets.back(), lastFrameTime)) {
        // Drops all kept points, not just the last; with pointsUntil at the lowest integer, the
        // call below makes every point again.
        w.points.clear();
        w.pointBuckets.clear();
        w.pointsUntil = std::numeric_limits<std::int64_t>::min();
    }
    // Gives the bucket of each fresh point, index by index.
    std::vector<std::int64_t> freshBuckets;
    auto fresh = w.frames.points(analyzer.configuration, minimumBlockAcks, lastFrameTime, w.pointsUntil, &freshBuckets);
    series.apFrames.reserve(w.points.size() + fresh.size());
    series.apFrames = w.points;
    // This copy must come before the loop below, which moves points out of `fresh`.
    series.apFrames.insert(series.apFrames.end(), fresh.begin(), fresh.end());
    // Kept for the next build: the points of the buckets the latest mark has walked past.
    const std::int64_t walkedPast = w.marks.empty() ? std::numeric_limits<std::int64_t>::min() : w.marks.back().bucket;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        const std::int64_t bucket = freshBuckets[i];
        // Stops at the first bucket that may still change, so the kept points have no hole. With
        // the latest mark at 10, settled buckets 8 and 9 are kept and 10 is made anew next time.
        // Both tests depend on the bucket alone, so points of one bucket on several links stay
        // together.
        if (!(bucket < walkedPast) || !SeriesParts::APFrames::settled(bucket, lastFrameTime)) break;
        w.points.push_back(std::move(fresh[i]));
        w.pointBuckets.push_back(bucket);
        w.pointsUntil = bucket + 1;
    }

    // Drawn from `total`, so the bars and counts below follow the window while the line series do
    // not.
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
    // Needed because the bars were appended one direction after the other; sorting puts both
    // directions of a key side by side.
    sortBars(series.mcs);
    sortBars(series.spatialStreams);
    sortBars(series.bandwidth);
    return series;
}

} // namespace veltrane
