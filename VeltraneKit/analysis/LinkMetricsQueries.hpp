#pragma once

// What the rest of the system reads out of the link metrics: the counts of a time window merged
// per link, the signal per link, the rate statistics of one direction, and since when a capture
// radio has been listening where a BSS can be heard. Pure reads; none changes the metrics.
// (The buckets in time order are LinkMetrics::intervals().)

#include "analysis/Direction.hpp"
#include "analysis/LinkMetrics.hpp"
#include "analysis/RateDistribution.hpp"
#include "analysis/SignalStats.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/MACAddress.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace veltrane {

// The counts of the buckets that `window` selects (every bucket without a window), merged per
// link key.
std::map<std::int64_t, LinkInterval> totals(const LinkMetrics& metrics, const std::optional<TimeWindow>& window);

// The totals of windows as a live session's builds read them: a window's answer of an earlier build
// again while the buckets it selects are those it was summed from. A scan collects every recent
// window again at every build.
class WindowTotals {
public:
    // totals(metrics, window), valid until the next call.
    const std::map<std::int64_t, LinkInterval>& over(const LinkMetrics& metrics, const TimeWindow& window);
    // Drops the windows not read since the last call.
    void prune();

private:
    struct Total {
        TimeWindow window;
        std::int64_t through = 0; ///< the last bucket the window may select
        std::map<std::int64_t, LinkInterval> total;
        bool read = false;
    };
    LinkMetrics::Buckets held_; ///< the buckets the totals were summed from
    double interval_ = 0;
    std::vector<Total> totals_;
    std::map<std::int64_t, LinkInterval> unkept_;
};

// The `signal` statistics of one direction over every bucket, per link key; links without that
// direction are left out.
std::map<std::int64_t, SignalStats> signalByLink(const LinkMetrics& metrics, Direction direction);

// Since when a capture radio has been listening, without a break, where `bss` can be heard at
// time `at`: the earliest listening start of the radios that heard a frame within the radio
// silence before `at` and, with a lookup, are tuned inside the BSS's channel (or, when the table
// knows no channel, decoded the BSS at a non-legacy rate on their frequency). An empty lookup
// checks no channel. Minus infinity while no radio has a frequency; plus infinity when no radio
// qualifies.
double listeningSince(const LinkMetrics& metrics, MACAddress bss, LinkMetrics::ChannelLookupRef channelOf,
                      double at);

// Adds the counts of `other` into `into`: every direction, power save and OFDMA.
void add(LinkInterval& into, const LinkInterval& other);
// Adds the counts of `other` into `into`: sums, rate tables, signal statistics per antenna.
void add(DirectionMetrics& into, const DirectionMetrics& other);
// The sums alone, for readers of counts that need not pay for merging the tables.
void addSums(DirectionMetrics& into, const DirectionMetrics& other);

// retries / dataFrames; none without a data frame.
std::optional<double> retryFraction(const DirectionMetrics& metrics);
// The MCS of the middle frame of the rate table (with an even count the upper middle one); none
// when no rate has an MCS.
std::optional<std::int64_t> medianMCS(const DirectionMetrics& metrics);
// The nominal rate in Mbit/s of the middle frame, as for medianMCS; rates without a nominal rate
// are left out.
std::optional<double> medianRate(const DirectionMetrics& metrics);
// Frames per number of spatial streams, over the rates that know it.
std::map<std::int64_t, std::int64_t> streamCounts(const DirectionMetrics& metrics);
// Over the rates with a known bandwidth: (frames narrower than `width` MHz, frames of any width).
std::pair<std::int64_t, std::int64_t> narrowerFrames(const DirectionMetrics& metrics, std::int64_t width);

// The rate tables of every link merged per direction; only directions that occur appear.
std::map<Direction, RateDistribution> rateDistributionByDirection(const std::map<std::int64_t, LinkInterval>& links);

} // namespace veltrane
