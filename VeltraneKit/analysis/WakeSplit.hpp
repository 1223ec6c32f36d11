#pragma once

#include "analysis/BlockAckCounts.hpp"
#include "analysis/LinkMetrics.hpp"
#include "decode/base/BaseValues.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace veltrane {

// The downlink traffic of a window split into what happened inside the client's wake bursts and
// the rest.
struct WakeSplit {
    struct Part {
        std::int64_t dataFrames = 0; // the AP's captured data frames to the client
        std::int64_t retries = 0;    // of those, with the Retry flag
        std::int64_t delivered = 0;  // downlink MPDUs settled by the client's Block Acks
        std::int64_t failed = 0;

        // retries / dataFrames; none without data frames.
        std::optional<double> retryShare() const;

        friend bool operator==(const Part&, const Part&) = default;
    };

    std::int64_t wakes = 0;        // bursts that start inside the window
    std::int64_t withDownlink = 0; // of those, bursts in which a downlink MPDU was settled
    Part bursts;                   // summed over those bursts
    Part otherwise;                // the window's downlink traffic outside them, never negative

    // `totals` are the window's per-link metrics, `blockAcks` its downlink counts; without a
    // window every burst counts.
    static WakeSplit make(const std::vector<WakeBurst>& bursts, const std::optional<TimeWindow>& window,
                          const std::map<std::int64_t, LinkInterval>& totals, const BlockAckCounts& blockAcks);

    friend bool operator==(const WakeSplit&, const WakeSplit&) = default;
};

} // namespace veltrane
