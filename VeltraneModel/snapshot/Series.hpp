#pragma once

// What the session window charts over time for the client's link: delivery, retries, airtime,
// throughput and rates per analysis interval and direction, the rate distributions of the judged
// window, the signal of the serving BSS, of every BSS of the client's network and of the AP's data
// frames, and the times of the client's completed roams. Every snapshot build makes one; the Link
// and Surroundings panes and the plot models read it.
//
// Times in a series are seconds since the snapshot's start; the window and the analyzer's own
// times are session seconds (the frames' capture times). Only the client's link is drawn: the
// reference client plays no part. Signal values are dBm with the configured per-band offset added.
//
// Lines break into segments: after a point without a value, and where two points lie further apart
// than 1.5 analysis intervals. segmentNumbers() is the one numbering, also for the plots above.
//
// The builders are pure functions of the values they are given and never fail: whatever is missing
// (a client link, a table entry, signal, a direction) is left out.

#include "analysis/Direction.hpp"
#include "analysis/LinkMetrics.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/ChunkedList.hpp"
#include "decode/base/MACAddress.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace veltrane {

class LinkAnalyzer;
class SessionAnalyzer;

struct Series {
    // One point of a per-direction series; no value marks a gap, where the drawn line breaks.
    struct DirectionPoint {
        double time = 0;
        Direction direction = Direction::downlink;
        std::optional<double> value;
        std::int64_t segment = 0; ///< 0 in the series that number no segments

        // "downlink-12.0": the direction, "-" and the time as its shortest round-trip text.
        std::string id() const;

        friend bool operator==(const DirectionPoint&, const DirectionPoint&) = default;
    };

    // Frames of one key (MCS index, number of streams or width in MHz) and direction.
    struct Bar {
        Direction direction = Direction::downlink;
        std::string label;       ///< the key's decimal digits
        std::int64_t order = 0;  ///< the key
        std::int64_t count = 0;  ///< frames

        // "uplink-11".
        std::string id() const;

        friend bool operator==(const Bar&, const Bar&) = default;
    };

    // The serving BSS's signal in one second.
    struct LinkPoint {
        double time = 0;            ///< never below 0
        std::int64_t frequency = 0; ///< MHz, the BSS's primary; 0 when the BSS has no channel
        double value = 0;           ///< dBm: the second's mean plus the BSS's signal offset
        std::int64_t segment = 0;   ///< from 1

        // "5180-12.0": the frequency, "-" and the time.
        std::string id() const;

        friend bool operator==(const LinkPoint&, const LinkPoint&) = default;
    };

    // The signal of one BSS of the client's network, second by second.
    struct NetworkLine {
        // Stored as 0, 1, 2; ordered by that number.
        enum class Role { serving = 0, target = 1, other = 2 };

        struct Point {
            double time = 0;      ///< never below 0
            double value = 0;     ///< dBm: the second's mean plus the BSS's signal offset
            bool serving = false; ///< the BSS served the client in that second

            friend bool operator==(const Point&, const Point&) = default;
        };

        MACAddress bssid;
        std::int64_t frequency = 0; ///< MHz, the BSS's primary; 0 when the BSS has no channel
        Role role = Role::other;
        // Shared in chunks with the line's walk and the builds before, as the interval series are.
        ChunkedList<Point> points;

        MACAddress id() const { return bssid; }

        friend bool operator==(const NetworkLine&, const NetworkLine&) = default;
    };

    // The signal of the AP's data frames to the client in one 5 s bucket on one link.
    struct FramesPoint {
        double time = 0;            ///< the bucket's middle, or the last frame's time when earlier
        std::int64_t frequency = 0; ///< MHz, the link's primary
        double value = 0;           ///< dBm, the frames' mean plus the band's offset
        std::map<std::int64_t, double> chains;  ///< receive chain → its mean plus the band's offset
        std::optional<double> captureShare;     ///< of the bucket's downlink block acks; none with too few

        // The point's signal on `chain` when `drawn` (chains by link frequency) lists the chain
        // under the point's frequency; none otherwise, or when the point has no signal on it.
        static std::optional<double> chainValue(const FramesPoint& point,
                                                const std::map<std::int64_t, std::vector<std::int64_t>>& drawn,
                                                std::int64_t chain);

        friend bool operator==(const FramesPoint&, const FramesPoint&) = default;
    };

    // The BSSIDs a capture radio was sent to follow as roam targets: recorded with the captures,
    // or read from their filters.
    struct Targets {
        std::set<MACAddress> bssids;
        bool recorded = false;

        friend bool operator==(const Targets&, const Targets&) = default;
    };

    // The numbering of the segments, carried from one point to the next, so that a walk that
    // resumes numbers its points as one from the start would: next() gives a point's number.
    struct Numbering {
        std::int64_t counter = 0;
        bool broken = true;
        double previous = 0;
        std::int64_t next(double time, bool valued, double gap);
    };
    // A point to number: its time and its value, none for a gap.
    using TimedValue = std::pair<double, std::optional<double>>;
    // segmentNumbers() given the analysis interval rather than the gap itself.
    struct Interval {
        double seconds = 0;
    };

    // A series of the client link's intervals over the whole session, in their order: shared in
    // chunks with the builds before and with the walk that extends it, so that a build of a growing
    // session copies the last chunk of each, not an hour of intervals.
    using Points = ChunkedList<DirectionPoint>;

    double interval = 1; ///< s, the client link's analysis interval; 1 without a client link
    std::vector<DirectionPoint> blockAckSuccess;
    Points retryFraction;
    Points airtime;    ///< share of the interval
    Points throughput; ///< Mbit/s
    std::map<std::int64_t, LinkInterval> total; ///< link frequency → counts over the window
    std::vector<Bar> mcs;
    std::vector<Bar> spatialStreams;
    std::vector<Bar> bandwidth;
    std::map<Direction, std::int64_t> legacyRate; ///< a direction without such frames absent
    std::map<Direction, std::int64_t> withoutMCS;
    Points medianMCS;
    Points medianRate; ///< Mbit/s
    Points streams;
    Points narrower;
    std::vector<DirectionPoint> captureShare;
    ChunkedList<LinkPoint> servingSignal; ///< shared in chunks as the interval series are
    std::vector<NetworkLine> network;
    std::vector<double> roams;
    std::vector<FramesPoint> apFrames;

    // The series of the client's link; `window` (session seconds) limits `total` and the
    // distributions drawn from it, every other series covers the whole session.
    static Series build(const SessionAnalyzer& analyzer, const std::optional<TimeWindow>& window,
                        const Targets& targets, double start);

    // What one build's walk over the client link's interval buckets leaves for the next build of
    // the same growing session: the per-interval series so far, with the state of the walk at the
    // latest few 5 s boundaries. Held by one build at a time.
    struct Walk;
    // The same series, resuming `walk` (an earlier build's of this session, or null) at the latest
    // boundary before the first bucket that is not the very box it walked, so that a build of a
    // live session reads only the buckets of its last seconds; `walk` is then this build's.
    static Series build(const SessionAnalyzer& analyzer, const std::optional<TimeWindow>& window,
                        const Targets& targets, double start, std::shared_ptr<Walk>& walk);

    // ---- the signal series ----

    static ChunkedList<LinkPoint> buildServingSignal(const SessionAnalyzer& analyzer, const LinkAnalyzer& client,
                                                     double start);
    static std::vector<NetworkLine> buildNetworkLines(const SessionAnalyzer& analyzer, const LinkAnalyzer& client,
                                                      const Targets& targets, double start);
    // `lastFrameTime`: the latest frame of either radio less the start; plus infinity without one.
    static std::vector<FramesPoint> buildAPFrames(const SessionAnalyzer& analyzer, const LinkAnalyzer& client,
                                                  double start, double lastFrameTime);

    // ---- segments, bars, widths ----

    // One segment number per point: points before the first value are in segment 0, a point
    // without a value keeps the number before it, and a new segment opens at the first value after
    // a gap and where two valued points lie more than `gap` apart (or their step is not a number).
    static std::vector<std::int64_t> segmentNumbers(std::span<const TimedValue> points, double gap);
    // The same with a gap of 1.5 intervals.
    static std::vector<std::int64_t> segmentNumbers(std::span<const TimedValue> points, Interval interval);
    // Each key's points numbered on their own, every point valued, with a gap of 1.5 intervals.
    template <typename Key>
    static std::vector<std::int64_t> segmentNumbersByKey(std::span<const Key> keys, std::span<const double> times,
                                                         double interval);

    // One bar per key of the table, in the table's order.
    static std::vector<Bar> bars(const std::map<std::int64_t, std::int64_t>& table, Direction direction);
    // By key, then "downlink" before "uplink".
    static void sortBars(std::vector<Bar>& bars);
    // The widest channel (MHz) by primary frequency among the BSSs that carried the client's data.
    static std::map<std::int64_t, std::int64_t> widestDataWidths(const SessionAnalyzer& analyzer,
                                                                 const LinkAnalyzer& client);

    friend bool operator==(const Series&, const Series&) = default;
};

// 0, 1, 2; any other number is no role.
inline std::int64_t rawValue(Series::NetworkLine::Role role) { return static_cast<std::int64_t>(role); }
std::optional<Series::NetworkLine::Role> networkLineRoleFromRaw(std::int64_t number);

template <typename Key>
std::vector<std::int64_t> Series::segmentNumbersByKey(std::span<const Key> keys, std::span<const double> times,
                                                      double interval) {
    std::vector<std::int64_t> numbers(keys.size(), 0);
    const std::size_t count = std::min(keys.size(), times.size());
    std::unordered_map<Key, std::vector<std::size_t>> indices;
    std::vector<const std::vector<std::size_t>*> order; // first appearance, so the walk is the same every time
    for (std::size_t i = 0; i < count; ++i) {
        auto [it, added] = indices.try_emplace(keys[i]);
        if (added) order.push_back(&it->second);
        it->second.push_back(i);
    }
    std::vector<TimedValue> points;
    for (const auto* members : order) {
        points.clear();
        for (const std::size_t i : *members) points.emplace_back(times[i], 1.0);
        const auto segments = segmentNumbers(points, Interval{interval});
        for (std::size_t k = 0; k < members->size(); ++k) numbers[(*members)[k]] = segments[k];
    }
    return numbers;
}

} // namespace veltrane
