#include "plots/TimeAxisBuild.hpp"

#include "analysis/LinkAnalyzer.hpp"
#include "analysis/LinkCounters.hpp"
#include "snapshot/SessionSnapshot.hpp"
#include "snapshot/TimeOrder.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace veltrane {
namespace TimeAxisBuild {

namespace {

constexpr double stepLength = 5;
// The first step changed when every step is: StepsKept::changed's "all of them".
constexpr std::int64_t allSteps = std::numeric_limits<std::int64_t>::min();
constexpr Direction directions[] = {Direction::downlink, Direction::uplink};

// A whole number of a double, when it is a 64-bit integer.
std::optional<std::int64_t> integral(double x) {
    if (!(x >= -0x1p63 && x < 0x1p63)) return std::nullopt;
    return static_cast<std::int64_t>(x);
}

// The first value of each (time, direction) of a series, looked up by that key. Series come in key
// order already: those are read in place, where a copy would write out a long session's series once
// more with every build; others are copied into one flat array sorted by the key. The lookups come in
// that order too: each starts where the last one ended and steps on, so that a walk over a series
// costs one pass (a lookup that goes back searches). NaN times match nothing.
template <typename V, typename Points, typename Convert>
class ByDirectionTime {
public:
    ByDirectionTime(const Points& points, Convert convert)
        : points_(points), convert_(std::move(convert)) {
        inPlace_ = std::is_sorted(points.begin(), points.end(),
                                  [](const auto& a, const auto& b) { return before(a, b); });
        if (inPlace_) return;
        entries_.reserve(points.size());
        for (const auto& point : points) {
            if (std::isnan(point.time)) continue;
            if (auto value = convert_(point.value)) entries_.push_back({point.direction, point.time, *value});
        }
        std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return before(a, b); });
        // Equal keys keep their order: the first of them is the one that counts.
        entries_.erase(std::unique(entries_.begin(), entries_.end(),
                                   [](const Entry& a, const Entry& b) { return !before(a, b) && !before(b, a); }),
                       entries_.end());
    }

    std::optional<V> find(Direction direction, double time) {
        if (std::isnan(time)) return std::nullopt;
        const Key key{direction, time};
        if (inPlace_) return findIn(points_, key, [&](const Series::DirectionPoint& point) { return convert_(point.value); });
        return findIn(entries_, key, [](const Entry& entry) { return std::optional<V>(entry.value); });
    }

private:
    struct Key {
        Direction direction;
        double time;
    };
    struct Entry {
        Direction direction;
        double time;
        V value;
    };
    // By time, then direction: the order the series give their points in.
    template <typename A, typename B>
    static bool before(const A& a, const B& b) {
        if (const auto order = TimeOrder::compare(a.time, b.time); order != 0) return order < 0;
        return a.direction < b.direction;
    }
    // The first element of the key with a value; in a list of entries, the only one of the key.
    template <typename List, typename Value>
    std::optional<V> findIn(const List& list, const Key& key, Value value) {
        // Back to the element before the cursor or further (the cursor may stand at the end): a search.
        if (cursor_ > 0 && !before(list[cursor_ - 1], key)) {
            cursor_ = static_cast<std::size_t>(
                std::lower_bound(list.begin(), list.end(), key, [](const auto& e, const Key& k) { return before(e, k); }) -
                list.begin());
        } else {
            while (cursor_ < list.size() && before(list[cursor_], key)) ++cursor_;
        }
        for (std::size_t i = cursor_; i < list.size() && !before(key, list[i]); ++i)
            if (auto found = value(list[i])) return found;
        return std::nullopt;
    }

    const Points& points_;
    Convert convert_;
    bool inPlace_ = true;
    std::vector<Entry> entries_;
    std::size_t cursor_ = 0; ///< the first element not before the last key looked up
};

template <typename V, typename Points, typename Convert>
ByDirectionTime<V, Points, Convert> byDirectionTime(const Points& points, Convert convert) {
    return ByDirectionTime<V, Points, Convert>(points, std::move(convert));
}

// The entry of step k in a map of steps, read by ascending k: a cursor that steps on from where
// the last one stopped, so that a walk over the steps costs one pass over the map.
template <typename Map>
class StepCursor {
public:
    // For steps from `from` on.
    StepCursor(const Map& map, std::int64_t from) : map_(map), at_(map.lower_bound(from)) {}
    const typename Map::mapped_type* find(std::int64_t k) {
        while (at_ != map_.end() && at_->first < k) ++at_;
        return at_ != map_.end() && at_->first == k ? &at_->second : nullptr;
    }

private:
    const Map& map_;
    typename Map::const_iterator at_;
};

// Session time in steps; the step is its floor.
double stepQuotient(double time, double s0) {
    const double since = time - s0;
    return (since > 0 ? since : 0) / stepLength;
}

} // namespace

std::optional<std::int64_t> stepOf(double time, double s0) { return integral(std::floor(stepQuotient(time, s0))); }

namespace {

// The step numbers of consecutive buckets' quotients, as stepOf gives them. The quotient of
// consecutive buckets mostly stays in the last one's step, and then needs no floor.
class ConsecutiveSteps {
public:
    // None for a quotient that is no step.
    std::optional<std::int64_t> of(double q) {
        if (!(q >= lower_ && q < upper_)) {
            const auto step = integral(std::floor(q));
            if (!step) return std::nullopt;
            k_ = *step;
            lower_ = static_cast<double>(k_);
            upper_ = lower_ + 1;
        }
        return k_;
    }

private:
    std::int64_t k_ = 0;
    double lower_ = 1; // [lower_, upper_): the quotients of step k_; empty before the first step
    double upper_ = 0;
};

// Hands each bucket to add(k, value) with its step number, in key order, as stepOf gives it.
template <class V, class Add>
void byStep(const BucketMap<V>& buckets, double interval, double s0, Add add) {
    ConsecutiveSteps steps;
    buckets.forEachRun([&](std::span<const std::pair<std::int64_t, V>> run) {
        for (const auto& [index, value] : run)
            if (const auto k = steps.of(stepQuotient(IntervalBuckets::start(index, interval), s0))) add(*k, value);
    });
}

} // namespace

TimeAxisModel::Steps steps(const LinkAnalyzer& client, double s0) {
    TimeAxisModel::Steps steps;
    steps.step = stepLength;
    // Buckets come ascending, so a step is the last one or a new one at the end.
    const auto stepAt = [](auto& map, std::int64_t k) -> auto& {
        return !map.empty() && std::prev(map.end())->first == k ? std::prev(map.end())->second : map[k];
    };
    // The trackers' unboxed copies of their buckets: a long session's boxes lie a page apart, and
    // the walk over them was most of a four-hour build.
    const BlockAckTracker& acks = client.blockAcks();
    const LinkMetrics& metrics = client.metrics();
    // Capacity only: a step holds stepLength / interval buckets, or one when the interval is longer.
    const auto stepsFor = [](std::size_t buckets, double interval) {
        return static_cast<std::size_t>(static_cast<double>(buckets) * std::min(1.0, interval / stepLength)) + 2;
    };
    steps.blockAcks.reserve(stepsFor(acks.flatBuckets.size(), acks.configuration.interval));
    steps.metrics.reserve(stepsFor(metrics.dataSums.size(), metrics.configuration.interval));
    byStep(acks.flatBuckets, acks.configuration.interval, s0, [&](std::int64_t k, const auto& byDirection) {
        auto& step = stepAt(steps.blockAcks, k);
        for (const auto& [direction, c] : byDirection) step[direction] += c;
    });
    byStep(metrics.dataSums, metrics.configuration.interval, s0, [&](std::int64_t k, const auto& byDirection) {
        auto& step = stepAt(steps.metrics, k);
        for (const auto& [direction, sums] : byDirection) step[direction] += sums;
    });
    return steps;
}

namespace {

// Sums the buckets into the steps of `map` from the step of the first bucket that differs from
// kept's copy; with `reuse` false, or no step to tell, all of them afresh.
// `changed` becomes the first step summed again if that comes before it.
template <class Buckets, class Map, class Add>
void sumChanged(const Buckets& now, double interval, double s0, bool reuse, StepsKept::Summed<Buckets>& kept,
                Map& map, std::optional<std::int64_t>& changed, Add add) {
    std::int64_t resume = std::numeric_limits<std::int64_t>::min();
    std::size_t keep = 0;
    std::int64_t firstStep = allSteps;
    if (reuse && kept.interval == interval) {
        const auto change = firstChange(now, kept.buckets, std::numeric_limits<std::int64_t>::max());
        // The copy is the one read now even where nothing changed: its leaves are the ones the
        // next build will find shared.
        kept.buckets = now;
        if (!change) return;
        // Buckets come to steps in key order: the steps before the changed one hold only buckets
        // before it, all of them unchanged.
        if (const auto step = integral(std::floor(stepQuotient(IntervalBuckets::start(*change, interval), s0)))) {
            keep = static_cast<std::size_t>(map.lower_bound(*step) - map.begin());
            resume = keep < map.size() && map.lower_bound(*step)->first == *step ? std::min(*change, kept.firsts[keep])
                                                                                 : *change;
            firstStep = *step;
        }
    }
    changed = changed ? std::min(*changed, firstStep) : firstStep;
    while (map.size() > keep) map.erase(std::prev(map.end()));
    kept.firsts.resize(keep);
    kept.buckets = now;
    kept.interval = interval;
    ConsecutiveSteps steps;
    for (auto it = now.lower_bound(resume); it != now.end(); ++it) {
        const auto k = steps.of(stepQuotient(IntervalBuckets::start(it->first, interval), s0));
        if (!k) continue;
        if (map.empty() || std::prev(map.end())->first != *k) kept.firsts.push_back(it->first);
        add(map[*k], it->second);
    }
}

} // namespace

const TimeAxisModel::Steps& steps(const LinkAnalyzer& client, double s0, StepsKept& kept) {
    const bool reuse = kept.valid && kept.s0 == s0;
    kept.valid = true;
    kept.s0 = s0;
    kept.steps.step = stepLength;
    kept.changed.reset();
    const BlockAckTracker& acks = client.blockAcks();
    const LinkMetrics& metrics = client.metrics();
    sumChanged(acks.flatBuckets, acks.configuration.interval, s0, reuse, kept.acks, kept.steps.blockAcks, kept.changed,
               [](auto& step, const auto& byDirection) {
                   for (const auto& [direction, c] : byDirection) step[direction] += c;
               });
    sumChanged(metrics.dataSums, metrics.configuration.interval, s0, reuse, kept.sums, kept.steps.metrics, kept.changed,
               [](auto& step, const auto& byDirection) {
                   for (const auto& [direction, sums] : byDirection) step[direction] += sums;
               });
    return kept.steps;
}

namespace {

// The first step a kept lane makes again: `from`, the first step summed again, or the first of
// the steps of `map` whose point reaches `reach` past its start beyond `keptEnd`, the end the
// kept points were made to. A step that lay whole inside the session then has the same point,
// or none, now.
template <class Map>
std::int64_t resumeStep(std::int64_t from, const Map& map, double step, double reach, double keptEnd) {
    if (from == allSteps) return from;
    const auto cut = std::partition_point(map.begin(), map.end(), [&](const auto& entry) {
        return static_cast<double>(entry.first) * step + reach <= keptEnd;
    });
    return cut != map.end() ? std::min(from, cut->first) : from;
}

// The loss of a step in a direction, or the share of its data frames sent again where that is
// larger and the sensor captured enough of the delivered frames to trust the retry count; with
// whether it is that share.
std::pair<std::optional<double>, bool> stepLoss(const BlockAckCounts& c, const TimeAxisModel::StepSums* m,
                                                std::int64_t minimumBlockAcks, double retransmitCaptureShare) {
    const auto r = c.result(minimumBlockAcks, 0, 0, true).fraction();
    if (!r) return {std::nullopt, false};
    if (m && m->dataFrames > 0 && c.delivered > 0 &&
        static_cast<double>(c.captured) / static_cast<double>(c.delivered) >= retransmitCaptureShare) {
        const double again = static_cast<double>(m->retries) / static_cast<double>(m->dataFrames);
        if (again > 1 - *r) return {again, true};
    }
    return {1 - *r, false};
}

double capturedShare(const BlockAckCounts& c) {
    return static_cast<double>(c.captured) / static_cast<double>(c.delivered);
}

} // namespace

std::size_t MergedPoints::merge(std::int64_t resume, const std::array<const std::vector<std::int64_t>*, 2>& laneKeys,
                                const std::array<const std::vector<Series::DirectionPoint>*, 2>& lanePoints,
                                std::array<std::size_t, 2> from) {
    const auto keep = static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), resume) - keys.begin());
    points.truncate(keep);
    keys.resize(keep);
    const auto& [downKeys, upKeys] = laneKeys;
    for (auto [i, j] = from; i < downKeys->size() || j < upKeys->size();) {
        const bool downFirst = j == upKeys->size() || (i < downKeys->size() && (*downKeys)[i] <= (*upKeys)[j]);
        const std::size_t at = downFirst ? i++ : j++;
        points.push_back((*lanePoints[downFirst ? 0 : 1])[at]);
        keys.push_back((*laneKeys[downFirst ? 0 : 1])[at]);
    }
    return keep;
}

Series::Numbering KeptPoints::keepBefore(std::int64_t resume) {
    const auto keep =
        static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), resume) - keys.begin());
    keys.resize(keep);
    points.resize(keep);
    after.resize(keep);
    return after.empty() ? Series::Numbering{} : after.back();
}

void KeptPoints::add(std::int64_t k, const Series::DirectionPoint& point, const Series::Numbering& numbering) {
    keys.push_back(k);
    points.push_back(point);
    after.push_back(numbering);
}

LossLanes loss(const TimeAxisModel::Steps& steps, std::int64_t minimumBlockAcks, double retransmitCaptureShare,
               double end) {
    LossKept fresh;
    return loss(steps, minimumBlockAcks, retransmitCaptureShare, end, std::nullopt, fresh);
}

LossLanes loss(const TimeAxisModel::Steps& steps, std::int64_t minimumBlockAcks, double retransmitCaptureShare,
               double end, std::optional<std::int64_t> changed, LossKept& kept) {
    const double step = steps.step;
    std::int64_t from = changed.value_or(std::numeric_limits<std::int64_t>::max());
    // A session that ended earlier than the kept points knew, or other thresholds, are made afresh.
    if (!kept.valid || kept.step != step || !(end >= kept.end) || kept.minimumBlockAcks != minimumBlockAcks ||
        !(kept.retransmitCaptureShare == retransmitCaptureShare))
        from = allSteps;
    // A loss point's time is its step's middle, or the end where that comes first.
    const std::int64_t resume = resumeStep(from, steps.blockAcks, step, step / 2, kept.end);
    LossLanes lanes;
    std::array<std::size_t, 2> madeLoss{}; // where each lane's points from `resume` begin
    std::array<std::size_t, 2> madeCaptured{};
    for (std::size_t d = 0; d < kept.lanes.size(); ++d) {
        const Direction direction = directions[d];
        LossKept::Lane& lane = kept.lanes[d];
        Series::Numbering numbering = lane.loss.keepBefore(resume);
        madeLoss[d] = lane.loss.points.size();
        // The kept points' times come before every later point's, or with it at the end.
        if (lane.loss.points.empty())
            lane.sentAgain.clear();
        else
            lane.sentAgain.erase(lane.sentAgain.upper_bound(lane.loss.points.back().time), lane.sentAgain.end());
        const auto keepCaptured = static_cast<std::size_t>(
            std::lower_bound(lane.capturedKeys.begin(), lane.capturedKeys.end(), resume) - lane.capturedKeys.begin());
        lane.capturedKeys.resize(keepCaptured);
        lane.captured.resize(keepCaptured);
        madeCaptured[d] = keepCaptured;
        StepCursor metricsSteps(steps.metrics, resume);
        for (auto it = steps.blockAcks.lower_bound(resume); it != steps.blockAcks.end(); ++it) {
            const std::int64_t k = it->first;
            const BlockAckCounts* found = it->second.find(direction);
            if (!found) continue;
            const auto* metricsStep = metricsSteps.find(k);
            const auto [value, again] = stepLoss(*found, metricsStep ? metricsStep->find(direction) : nullptr,
                                                 minimumBlockAcks, retransmitCaptureShare);
            const double start = static_cast<double>(k) * step;
            Series::DirectionPoint point{std::min(end, start + step / 2), direction, value, 0};
            point.segment = numbering.next(point.time, point.value.has_value(), 1.5 * step);
            if (again) lane.sentAgain.insert(point.time);
            lane.loss.add(k, point, numbering);
            if (value && found->delivered > 0) {
                lane.capturedKeys.push_back(k);
                lane.captured.push_back({start, direction, capturedShare(*found), 0});
            }
        }
        if (!lane.sentAgain.empty()) lanes.sentAgain[direction] = lane.sentAgain;
    }
    kept.valid = true;
    kept.step = step;
    kept.end = end;
    kept.minimumBlockAcks = minimumBlockAcks;
    kept.retransmitCaptureShare = retransmitCaptureShare;
    const auto& [down, up] = kept.lanes;
    const std::size_t taken =
        kept.loss.merge(resume, {&down.loss.keys, &up.loss.keys}, {&down.loss.points, &up.loss.points}, madeLoss);
    kept.largest.resize(taken);
    for (std::size_t i = taken; i < kept.loss.points.size(); ++i) {
        const auto& value = kept.loss.points[i].value;
        const auto before = kept.largest.empty() ? std::nullopt : kept.largest.back();
        kept.largest.push_back(value && (!before || *value > *before) ? value : before);
    }
    kept.captured.merge(resume, {&down.capturedKeys, &up.capturedKeys}, {&down.captured, &up.captured}, madeCaptured);
    lanes.loss = kept.loss.points;
    lanes.captured = kept.captured.points;
    return lanes;
}

namespace {

// The traffic point of step k in a direction, none where the step carried nothing or lies
// outside the session; its segment is numbered by the caller.
std::optional<Series::DirectionPoint> trafficPoint(std::int64_t k,
                                                   const TimeAxisModel::ByDirection<TimeAxisModel::StepSums>& sums,
                                                   const TimeAxisModel::ByDirection<BlockAckCounts>* acks,
                                                   Direction direction, double step, double end) {
    const TimeAxisModel::StepSums* found = sums.find(direction);
    if (!found) return std::nullopt;
    std::int64_t givenUp = 0;
    if (acks)
        if (const BlockAckCounts* c = acks->find(direction)) givenUp = c->givenUp;
    const auto carried = Throughput::make(found->metrics(), givenUp);
    const double start = static_cast<double>(k) * step;
    const double covered = std::min(step, end - start);
    if (!carried || !(covered > 0)) return std::nullopt;
    return Series::DirectionPoint{std::min(end, start + step / 2), direction, carried->mbps(covered), 0};
}

} // namespace

ChunkedList<Series::DirectionPoint> traffic(const TimeAxisModel::Steps& steps, double end) {
    TrafficKept fresh;
    return traffic(steps, end, std::nullopt, fresh);
}

ChunkedList<Series::DirectionPoint> traffic(const TimeAxisModel::Steps& steps, double end,
                                            std::optional<std::int64_t> changed, TrafficKept& kept) {
    const double step = steps.step;
    std::int64_t from = changed.value_or(std::numeric_limits<std::int64_t>::max());
    // A session that ended earlier than the kept points knew is made afresh.
    if (!kept.valid || kept.step != step || !(end >= kept.end)) from = allSteps;
    // A traffic point covers its whole step, or the part of it before the end.
    const std::int64_t resume = resumeStep(from, steps.metrics, step, step, kept.end);
    std::array<std::size_t, 2> made{}; // where each lane's points from `resume` begin
    for (std::size_t d = 0; d < kept.lanes.size(); ++d) {
        KeptPoints& lane = kept.lanes[d];
        Series::Numbering numbering = lane.keepBefore(resume);
        made[d] = lane.points.size();
        StepCursor ackSteps(steps.blockAcks, resume);
        for (auto it = steps.metrics.lower_bound(resume); it != steps.metrics.end(); ++it) {
            const std::int64_t k = it->first;
            auto point = trafficPoint(k, it->second, ackSteps.find(k), directions[d], step, end);
            if (!point) continue;
            point->segment = numbering.next(point->time, point->value.has_value(), 1.5 * step);
            lane.add(k, *point, numbering);
        }
    }
    kept.valid = true;
    kept.step = step;
    kept.end = end;
    const auto& [down, up] = kept.lanes;
    const std::size_t taken = kept.points.merge(resume, {&down.keys, &up.keys}, {&down.points, &up.points}, made);
    kept.largest.resize(taken);
    for (std::size_t i = taken; i < kept.points.points.size(); ++i) {
        const auto& point = kept.points.points[i];
        const double before = kept.largest.empty() ? 0 : kept.largest.back();
        kept.largest.push_back(point.value && *point.value > before ? *point.value : before);
    }
    return kept.points.points;
}

double trafficTop(double largest) {
    if (largest <= 1) return 1;
    const double p = std::pow(10.0, std::floor(std::log10(largest) - 1e-9));
    for (const double top : {p, 2 * p, 5 * p, 10 * p})
        if (top >= largest - 1e-9) return top;
    return 10 * p;
}

double tenthsTop(std::optional<double> largest) {
    if (!largest) return 0.1;
    // The 1e-9 keeps 0.3 × 10 = 3.0000000000000004 from rounding up to 0.4.
    return std::max(0.1, std::ceil(std::min(1.0, *largest) * 10 - 1e-9) / 10);
}

double rateTop(double largest) {
    if (!(largest > 0)) return 100;
    double step = 1000;
    for (const double candidate : {10.0, 20.0, 50.0, 100.0, 200.0, 500.0}) {
        if (largest / candidate <= 6) {
            step = candidate;
            break;
        }
    }
    return std::ceil(largest / step) * step;
}

PlotSpan signalRange(std::span<const double> values) {
    std::optional<double> lowest;
    std::optional<double> highest;
    for (const double v : values) {
        if (std::isnan(v)) continue;
        if (!lowest || v < *lowest) lowest = v;
        if (!highest || v > *highest) highest = v;
    }
    if (!lowest) return {-90, -30};
    return {std::floor((*lowest - 3) / 5) * 5, std::ceil((*highest + 3) / 5) * 5};
}

namespace {

// A walk over a list that grows at its end leaves its state before each chunk it passed, one a
// chunk from the first, in `before`: where a walk over `now` resumes, the states of the chunks past
// the one `now` first differs from `read` in dropped.
template <class T, class State>
std::size_t resumedAt(const ChunkedList<T>& read, const ChunkedList<T>& now, std::vector<State>& before) {
    constexpr std::size_t chunk = ChunkedList<T>::chunkSize;
    before.resize(std::min(before.size(), read.firstDifference(now) / chunk + 1));
    return before.empty() ? 0 : (before.size() - 1) * chunk;
}

// Whether a walk at `i` stands at the start of a chunk it holds no state of yet.
template <class T, class State>
bool newChunk(std::size_t i, const std::vector<State>& before) {
    constexpr std::size_t chunk = ChunkedList<T>::chunkSize;
    return i % chunk == 0 && before.size() == i / chunk;
}

} // namespace

std::vector<PlotPoint> target(const std::vector<Series::NetworkLine>& network) {
    TargetKept fresh;
    return target(network, fresh);
}

std::vector<PlotPoint> target(const std::vector<Series::NetworkLine>& network, TargetKept& kept) {
    using Point = Series::NetworkLine::Point;
    std::vector<PlotPoint> points;
    for (auto& [bssid, held] : kept.lines) held.read = false;
    for (const auto& line : network) {
        if (line.role == Series::NetworkLine::Role::other) continue;
        TargetKept::Line& held = kept.lines[line.bssid];
        held.read = true;
        const std::size_t from = resumedAt(held.points, line.points, held.marks);
        TargetKept::Mark state = held.marks.empty() ? TargetKept::Mark{} : held.marks.back();
        held.given.resize(state.given);
        // One text a line and one a run, which its points share: a long session has tens of
        // thousands of these points, and the model's views copy them again and again.
        const SharedText name = line.bssid.description();
        for (std::size_t i = from; i < line.points.size(); ++i) {
            if (newChunk<Point>(i, held.marks)) {
                state.given = held.given.size();
                held.marks.push_back(state);
            }
            const auto& point = line.points[i];
            const std::int64_t segment = state.numbering.next(point.time, !point.serving, 2.0);
            if (point.serving) continue;
            const SharedText& run =
                state.run(segment, [&] { return "off-" + name.str() + "-" + std::to_string(segment); });
            held.given.push_back({point.time, point.value, run, name});
        }
        held.points = line.points;
        points.insert(points.end(), held.given.begin(), held.given.end());
    }
    std::erase_if(kept.lines, [](const auto& element) { return !element.second.read; });
    return points;
}

SignalExtremesKept::Extremes signalExtremes(const ChunkedList<Series::LinkPoint>& signal, SignalExtremesKept* kept) {
    SignalExtremesKept::Extremes extremes;
    std::size_t from = 0;
    if (kept) {
        from = resumedAt(kept->read, signal, kept->before);
        if (!kept->before.empty()) extremes = kept->before.back();
        kept->read = signal;
    }
    auto& [lowest, highest] = extremes;
    for (std::size_t i = from; i < signal.size(); ++i) {
        if (kept && newChunk<Series::LinkPoint>(i, kept->before)) kept->before.push_back(extremes);
        const double v = signal[i].value;
        if (std::isnan(v)) continue;
        if (!lowest || v < *lowest) lowest = v;
        if (!highest || v > *highest) highest = v;
    }
    return extremes;
}

std::vector<TimeAxisModel::RatePoint> rates(const Series& series, double minimumCaptureShare) {
    auto shares = byDirectionTime<double>(series.captureShare,
                                          [](std::optional<double> v) { return std::optional<double>(v.value_or(1.0)); });
    // The fraction cut off.
    const auto whole = [](std::optional<double> v) -> std::optional<std::int64_t> {
        if (!v) return std::nullopt;
        return integral(std::trunc(*v));
    };
    auto mcs = byDirectionTime<std::int64_t>(series.medianMCS, whole);
    auto streams = byDirectionTime<std::int64_t>(series.streams, whole);
    std::vector<TimeAxisModel::RatePoint> points;
    points.reserve(series.medianRate.size());
    for (const auto& point : series.medianRate) {
        if (!point.value) continue;
        TimeAxisModel::RatePoint rate;
        rate.time = point.time > 0 ? point.time : 0;
        rate.direction = point.direction;
        rate.value = *point.value;
        rate.mcs = mcs.find(point.direction, point.time);
        rate.streams = streams.find(point.direction, point.time);
        rate.captured = shares.find(point.direction, point.time).value_or(1.0) >= minimumCaptureShare;
        points.push_back(rate);
    }
    return points;
}

std::vector<TimeAxisModel::StreamMark> streamMarks(const std::vector<TimeAxisModel::RatePoint>& rates) {
    constexpr std::size_t settled = 5;
    std::vector<TimeAxisModel::StreamMark> marks;
    for (const Direction direction : directions) {
        std::optional<std::int64_t> last;
        const TimeAxisModel::RatePoint* runStart = nullptr;
        std::size_t runLength = 0;
        const auto close = [&] {
            if (runStart && runLength >= settled && last != runStart->streams) {
                marks.push_back({runStart->time, direction, *runStart->streams});
                last = runStart->streams;
            }
        };
        for (const auto& rate : rates) {
            if (rate.direction != direction || !rate.streams) continue;
            if (runStart && *runStart->streams == *rate.streams) {
                ++runLength;
                continue;
            }
            close();
            runStart = &rate;
            runLength = 1;
        }
        close();
    }
    return marks;
}

// The marker of one story line; a line that tells an operator's mark is marked.
static TimeAxisModel::Marker markerOfStoryLine(const StoryLine& line, const std::vector<TimelineEntry>& timeline,
                                               double s0) {
    const auto count = static_cast<std::int64_t>(timeline.size());
    const bool mark = std::any_of(line.entries.begin(), line.entries.end(), [&](std::int64_t n) {
        return n >= 0 && n < count && timeline[static_cast<std::size_t>(n)].source == TimelineEntry::Source::operator_;
    });
    return {line.id, line.time - s0, line.text, line.severity, line.mist, mark};
}

std::vector<TimeAxisModel::Marker> markers(const std::vector<StoryLine>& lines,
                                           const std::vector<TimelineEntry>& timeline, double s0) {
    std::vector<TimeAxisModel::Marker> result;
    result.reserve(lines.size());
    for (const auto& line : lines) result.push_back(markerOfStoryLine(line, timeline, s0));
    return result;
}

std::vector<TimeAxisModel::Marker> markers(const std::vector<StoryPhase>& story,
                                           const std::vector<TimelineEntry>& timeline, double s0) {
    std::size_t count = 0;
    for (const auto& phase : story) count += phase.lines.size();
    std::vector<TimeAxisModel::Marker> result;
    result.reserve(count);
    for (const auto& phase : story)
        for (const auto& line : phase.lines) result.push_back(markerOfStoryLine(line, timeline, s0));
    return result;
}

std::vector<PlotSpan> gaps(const ChunkedList<SessionAnalyzer::ClientSearch>& searches, double now, double s0) {
    std::vector<PlotSpan> result;
    for (const auto& search : searches) {
        const double a = search.lost - s0;
        const double b = search.found.value_or(std::max(now, search.lost)) - s0;
        result.push_back({std::max(0.0, a), std::max(0.0, std::max(a, b))});
    }
    return result;
}

void regradeConnection(std::map<Question, TimeAxisModel::Gradings>& gradings, const std::vector<PlotSpan>& connected) {
    const auto it = gradings.find(Question::connection);
    if (it == gradings.end()) return;
    for (std::size_t i = 0; i < it->second.size(); ++i) {
        const auto& grading = it->second[i];
        if (const auto grade = connectionGrade(grading.grade, grading.span, connected); grade != grading.grade)
            it->second.mutateAt(i).grade = grade;
    }
}

std::optional<Grade> connectionGrade(std::optional<Grade> grade, PlotSpan span,
                                     const std::vector<PlotSpan>& connected) {
    if (grade != Grade::good) return grade;
    const double middle = (span.lower + span.upper) * 0.5;
    const bool inside = std::any_of(connected.begin(), connected.end(),
                                    [middle](const PlotSpan& stretch) { return stretch.contains(middle); });
    return inside ? grade : std::nullopt;
}

} // namespace TimeAxisBuild

namespace {

// The model of a snapshot with the markers of its story's lines.
TimeAxisModel timeAxisWithMarkers(const SessionSnapshot& snapshot, std::vector<TimeAxisModel::Marker> markers,
                                  TimeAxisModel::Kept::State* kept = nullptr) {
    namespace B = TimeAxisBuild;
    const double s0 = snapshot.start;
    const double end = std::max(0.0, snapshot.now - s0);
    const HintConfiguration& hints = *snapshot.hintConfiguration;
    const Series& series = *snapshot.series;
    const std::optional<LinkAnalyzer>& client = snapshot.analyzer->client;

    TimeAxisModel model;
    model.domain = {0, std::max(1.0, snapshot.now - s0)};
    model.interval = series.interval;

    // A build from scratch makes the lanes as a kept one does, into a state of its own: the lanes'
    // largest values, which scale them, come from where the points were made.
    B::LossKept freshLoss;
    B::TrafficKept freshTraffic;
    B::LossKept& lossKept = kept ? kept->loss : freshLoss;
    B::TrafficKept& trafficKept = kept ? kept->traffic : freshTraffic;
    if (client) {
        std::optional<TimeAxisModel::Steps> fresh;
        const auto& steps = kept ? B::steps(*client, s0, kept->steps) : fresh.emplace(B::steps(*client, s0));
        const auto changed = kept ? kept->steps.changed : std::nullopt;
        const std::int64_t minimumBlockAcks = client->configuration().minimumBlockAcks;
        auto lanes = B::loss(steps, minimumBlockAcks, hints.retransmitCaptureShare, end, changed, lossKept);
        model.loss = std::move(lanes.loss);
        model.sentAgain = std::move(lanes.sentAgain);
        model.captured = std::move(lanes.captured);
        model.traffic = B::traffic(steps, end, changed, trafficKept);
    } else if (kept) {
        kept->steps = {};
        kept->traffic = {};
        kept->loss = {};
    }
    model.trafficTop = B::trafficTop(trafficKept.largest.empty() ? 0 : trafficKept.largest.back());
    model.minimumCaptureShare = hints.minimumCaptureShare;
    const std::optional<double> largestLoss = lossKept.largest.empty() ? std::nullopt : lossKept.largest.back();
    model.lossTop = B::tenthsTop(largestLoss);
    for (const double threshold : {1 - hints.baGood, 1 - hints.baLow})
        if (threshold <= model.lossTop) model.lossThresholds.push_back(threshold);

    model.signal = series.servingSignal;
    model.target = kept ? B::target(series.network, kept->target) : B::target(series.network);
    model.signalThresholds = {hints.goodSignal, hints.mistClientWeak};
    // The serving signal's extremes stand for all its values: the range reads only the lowest and
    // the highest.
    std::vector<double> signals;
    signals.reserve(model.target.size() + 4);
    const auto [lowest, highest] = B::signalExtremes(model.signal, kept ? &kept->signal : nullptr);
    for (const auto& extreme : {lowest, highest})
        if (extreme) signals.push_back(*extreme);
    for (const auto& point : model.target) signals.push_back(point.value);
    signals.insert(signals.end(), model.signalThresholds.begin(), model.signalThresholds.end());
    model.signalRange = B::signalRange(signals);
    model.signalMissing = snapshot.facts->serving ? "AP not heard." : "Client not seen.";

    model.rates = B::rates(series, model.minimumCaptureShare);
    double largestRate = 0;
    for (const auto& rate : model.rates)
        if (rate.value > largestRate) largestRate = rate.value;
    if (const auto downlink = snapshot.facts->downlinkRates(); downlink && downlink->ceiling)
        largestRate = std::max(largestRate, downlink->ceiling->mbps);
    model.rateTop = B::rateTop(largestRate);
    model.streamMarks = B::streamMarks(model.rates);

    model.markers = std::move(markers);
    model.markWindowLength = hints.windowLength;
    if (snapshot.window) model.window = PlotSpan{snapshot.window->start - s0, snapshot.window->end - s0};
    model.gaps = B::gaps(snapshot.analyzer->searches, snapshot.now, s0);

    model.connected = TimeAxisModel::connectedOf(snapshot, model.domain);
    if (kept) {
        model.gradings = B::gradings(snapshot.windowGrades, s0, hints.windowStep * 0.5, model.domain, model.connected,
                                     kept->gradings);
    } else {
        model.gradings = TimeAxisModel::gradingsOf(snapshot, model.domain);
        B::regradeConnection(model.gradings, model.connected);
    }
    model.logins = TimeAxisModel::loginsOf(snapshot, model.domain);
    model.roams = TimeAxisModel::roamsOf(snapshot, model.domain);
    if (!kept)
        model.load = ChunkedList<PlotPoint>(TimeAxisModel::loadOf(snapshot, model.domain));
    else if (client)
        model.load = B::load(client->servingSpans(), snapshot.analyzer->table, s0, model.domain, kept->load);
    else
        kept->load = {};
    std::optional<double> largestLoad;
    if (kept) {
        if (!kept->load.largest.empty()) largestLoad = kept->load.largest.back();
    } else {
        for (const auto& point : model.load)
            if (!largestLoad || point.value > *largestLoad) largestLoad = point.value;
    }
    model.loadTop = B::tenthsTop(largestLoad);
    if (!kept)
        model.coChannel = TimeAxisModel::coChannelOf(snapshot, model.domain);
    else if (client)
        model.coChannel = B::coChannel(client->servingSpans(), snapshot.analyzer->table, snapshot.analyzer->configuration,
                                       hints.coChannelFloor, s0, model.domain, kept->coChannel);
    else
        kept->coChannel = {};
    return model;
}

} // namespace

TimeAxisModel TimeAxisModel::build(const SessionSnapshot& snapshot, const std::vector<StoryLine>& lines) {
    return timeAxisWithMarkers(snapshot, TimeAxisBuild::markers(lines, *snapshot.timeline, snapshot.start));
}

TimeAxisModel TimeAxisModel::build(const SessionSnapshot& snapshot) {
    return timeAxisWithMarkers(snapshot, TimeAxisBuild::markers(*snapshot.story, *snapshot.timeline, snapshot.start));
}

TimeAxisModel TimeAxisModel::build(const SessionSnapshot& snapshot, Kept* kept) {
    if (!kept) return build(snapshot);
    // Held by this build alone; one that finds none (another build holds it) starts afresh.
    auto state = kept->take();
    if (!state) state = std::make_shared<Kept::State>();
    auto model = timeAxisWithMarkers(
        snapshot, TimeAxisBuild::markers(*snapshot.story, *snapshot.timeline, snapshot.start), state.get());
    kept->put(std::move(state));
    return model;
}

} // namespace veltrane
