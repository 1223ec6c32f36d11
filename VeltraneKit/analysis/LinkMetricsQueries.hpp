#pragma once

// What the rest of the system reads out of the link metrics: the counts of a time window merged
// per link, the signal per link, the rate statistics of one direction, and since when a capture
// radio has been listening where a BSS can be heard. Pure reads; none changes the metrics.
// (The buckets in time order are LinkMetrics::intervals().)

#include "analysis/AccessCategories.hpp"
#include "analysis/Direction.hpp"
#include "analysis/IntervalBuckets.hpp"
#include "analysis/LinkMetrics.hpp"
#include "analysis/RateDistribution.hpp"
#include "analysis/SignalStats.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/MACAddress.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace veltrane {

// The counts of the buckets that `window` selects (every bucket without a window), merged per
// link key.
std::map<std::int64_t, LinkInterval> totals(const LinkMetrics& metrics, const std::optional<TimeWindow>& window);

// Sums over the buckets a window selects, kept from one build to the next: a window's sum again
// while the buckets it selects are those it was summed from.
template <class Buckets, class Sum>
class KeptWindowSums {
public:
    // `sum(window)` of `buckets` (of `interval`), valid until the next call.
    template <class Summing>
    const Sum& over(const Buckets& buckets, double interval, const TimeWindow& window, Summing&& sum) {
        const double through = std::ceil(window.end / interval) + 1; // as far as a window's selection reaches
        if (!(std::fabs(through) < IntervalBuckets::indexLimit)) return unkept_ = sum(window);
        if (interval != interval_) {
            sums_.clear();
            interval_ = interval;
            held_ = buckets;
        } else if (!held_.sameCopyAs(buckets)) {
            // Only a sum reaching a bucket from the first that may differ has changed.
            if (const auto changed =
                    buckets.changedSince(held_, [](const auto& a, const auto& b) { return a.sharesBoxWith(b); }))
                std::erase_if(sums_, [&](const Kept& kept) { return kept.through >= *changed; });
            held_ = buckets;
        }
        for (Kept& kept : sums_)
            if (kept.window == window) {
                kept.read = true;
                return kept.sum;
            }
        sums_.push_back({window, static_cast<std::int64_t>(through), sum(window), true});
        return sums_.back().sum;
    }
    // Drops the windows not read since the last call.
    void prune() {
        std::erase_if(sums_, [](const Kept& kept) { return !kept.read; });
        for (Kept& kept : sums_) kept.read = false;
    }

private:
    struct Kept {
        TimeWindow window;
        std::int64_t through = 0; ///< the last bucket the window may select
        Sum sum;
        bool read = false;
    };
    Buckets held_; ///< the buckets the sums were made from
    double interval_ = 0;
    std::vector<Kept> sums_;
    Sum unkept_;
};

// The totals of windows as a live session's builds read them, the client link's and its access
// categories' counts. A scan collects every recent window again at every build.
class WindowTotals {
public:
    // totals(metrics, window), valid until the next call.
    const std::map<std::int64_t, LinkInterval>& over(const LinkMetrics& metrics, const TimeWindow& window);
    // tracker.counts(window), valid until the next call.
    const AccessCategoryCountsByDirection& accessOver(const AccessCategoryTracker& tracker, const TimeWindow& window);
    // Drops the windows not read since the last call.
    void prune();

private:
    KeptWindowSums<LinkMetrics::Buckets, std::map<std::int64_t, LinkInterval>> totals_;
    KeptWindowSums<AccessCategoryTracker::Buckets, AccessCategoryCountsByDirection> access_;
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
