#pragma once

// What the series builders share beside their public operations: the client link's interval
// buckets read in place, and the AP's frames gathered bucket by bucket. A long session's buckets
// are megabytes spread over the heap, and a series is built with every snapshot: the trackers'
// intervals() would copy each bucket, and every extra walk over them reads them from memory again,
// so Series::build walks each tracker's buckets once.

#include "analysis/BSSEntry.hpp"
#include "analysis/BlockAckTracker.hpp"
#include "analysis/EngineConfiguration.hpp"
#include "analysis/IntervalBuckets.hpp"
#include "analysis/LinkMetrics.hpp"
#include "decode/base/MACAddress.hpp"
#include "snapshot/Series.hpp"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace veltrane::SeriesParts {

using AckCounts = std::map<Direction, BlockAckCounts>;

// visit(start, const AckCounts&) for each block-ack bucket, ascending; start = index × interval.
template <typename Visit>
void blockAcks(const BlockAckTracker& tracker, Visit visit) {
    for (const auto& [index, counts] : tracker.buckets)
        visit(IntervalBuckets::start(index, tracker.configuration.interval), *counts);
}

// visit(start, const LinkMetrics::LinkIntervals&) for each metric bucket, ascending.
template <typename Visit>
void metrics(const LinkMetrics& metrics, Visit visit) {
    for (const auto& [index, links] : metrics.buckets)
        visit(IntervalBuckets::start(index, metrics.configuration.interval), *links);
}

// A span's serving window in whole seconds: from the second in which it began up to its end.
struct ServingWindow {
    double from = 0; ///< floor of the span's start
    double to = 0;   ///< the span's end, plus infinity for the last
    bool holds(std::int64_t second) const {
        const auto s = static_cast<double>(second);
        return from <= s && s < to;
    }
    friend bool operator==(const ServingWindow&, const ServingWindow&) = default;
};

// What one build's signal series leave for the next build of the same growing session: the
// points so far with the second each was made of, and the BSSs' per-second records they were
// made from, held so that a record that still shares a node with its held copy has the same
// seconds there. A build keeps what reads only seconds before the first that differs.
struct KeptServing {
    // The points of one serving span and one of its BSSIDs, in the order the series makes them.
    struct Group {
        ServingWindow window;
        MACAddress bssid;
        double offset = 0;
        std::int64_t frequency = 0;
        BucketMap<SignalSecond> seconds; ///< the BSS's record as the points were made of it
        std::size_t end = 0;             ///< past the group's last point in `points`
        std::int64_t counter = 0;        ///< the segment counter after the group
    };
    double start = 0;
    std::vector<Group> groups;
    ChunkedList<Series::LinkPoint> points; ///< in the order made, which was time order
    std::vector<std::int64_t> seconds;     ///< beside `points`
};
struct KeptNetwork {
    struct Line {
        std::vector<ServingWindow> windows;
        double offset = 0;
        BucketMap<SignalSecond> seconds;
        ChunkedList<Series::NetworkLine::Point> points;
        std::vector<std::int64_t> pointSeconds; ///< beside `points`
    };
    double start = 0;
    std::map<MACAddress, Line> lines;
};

// Series::buildServingSignal and Series::buildNetworkLines, reusing and then updating `kept`.
ChunkedList<Series::LinkPoint> servingSignal(const SessionAnalyzer& analyzer, const LinkAnalyzer& client, double start,
                                             KeptServing& kept);
std::vector<Series::NetworkLine> networkLines(const SessionAnalyzer& analyzer, const LinkAnalyzer& client,
                                              const Series::Targets& targets, double start, KeptNetwork& kept);

// The AP's data frames to the client per 5 s bucket and link, with the bucket's downlink block acks.
class APFrames {
public:
    explicit APFrames(double start) : start_(start) {}

    void addBlockAcks(double bucketStart, const AckCounts& counts);
    void addMetrics(double bucketStart, const LinkMetrics::LinkIntervals& links);
    // The points, ordered by time and frequency; with `from`, those of the 5 s buckets from it on.
    // `buckets`, when given, gets each point's 5 s bucket.
    std::vector<Series::FramesPoint> points(const EngineConfiguration& configuration, std::int64_t minimumBlockAcks,
                                            double lastFrameTime,
                                            std::int64_t from = std::numeric_limits<std::int64_t>::min(),
                                            std::vector<std::int64_t>* buckets = nullptr) const;

    // The 5 s bucket of a bucket start; none where it has no index.
    std::optional<std::int64_t> bucketAt(double bucketStart) const;
    // Forgets the 5 s buckets from `bucket` on, to add them again.
    void dropFrom(std::int64_t bucket);
    // The 5 s bucket's start, s since the start.
    static double bucketStart(std::int64_t bucket);
    // Whether the points of buckets up to `bucket` stand at their final time with a last frame at
    // `lastFrameTime` (at least half a bucket past the bucket's start).
    static bool settled(std::int64_t bucket, double lastFrameTime);

private:
    struct Signal {
        SignalStats signal;
        std::map<std::int64_t, SignalStats> chains;
    };
    double start_;
    std::map<std::int64_t, BlockAckCounts> downlinkAcks_;         // 5 s bucket → counts
    std::map<std::int64_t, std::map<std::int64_t, Signal>> signal_; // 5 s bucket → link → signal
};

} // namespace veltrane::SeriesParts
