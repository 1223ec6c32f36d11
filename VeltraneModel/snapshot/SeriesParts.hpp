#pragma once

// What the series builders share beside their public operations: the client link's interval
// buckets read in place, and the AP's frames gathered bucket by bucket. A long session's buckets
// are megabytes spread over the heap, and a series is built with every snapshot: the trackers'
// intervals() would copy each bucket, and every extra walk over them reads them from memory again,
// so Series::build walks each tracker's buckets once.

#include "analysis/BlockAckTracker.hpp"
#include "analysis/EngineConfiguration.hpp"
#include "analysis/IntervalBuckets.hpp"
#include "analysis/LinkMetrics.hpp"
#include "snapshot/Series.hpp"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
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
