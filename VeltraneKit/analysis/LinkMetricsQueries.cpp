/*
 * Reduces the per-bucket link counts of a LinkMetrics to totals, signal statistics and rate
 * figures. Merging goes down in layers: totals folds buckets into one LinkInterval per link, the
 * LinkInterval overload of add folds each direction, and the DirectionMetrics overload folds sums,
 * rate table and signal statistics. WindowTotals stands in front of totals and of the access
 * category counts, so that a window asked for again can be answered from a kept sum. The rate
 * functions work on one DirectionMetrics, whose rate table maps a rate to its number of frames.
 */
#include "analysis/LinkMetricsQueries.hpp"

#include "analysis/IntervalBuckets.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltrane {

std::map<std::int64_t, LinkInterval> totals(const LinkMetrics& metrics, const std::optional<TimeWindow>& window) {
    std::map<std::int64_t, LinkInterval> result;
    // A link missing from some selected buckets needs no special case, since operator[] starts it
    // empty when it is first met. When no bucket is selected the map stays empty.
    for (const auto& bucket : IntervalBuckets::select(window, metrics.buckets, metrics.configuration.interval))
        for (const auto& [link, counts] : *bucket.get()) add(result[link], counts);
    return result;
}

const std::map<std::int64_t, LinkInterval>& WindowTotals::over(const LinkMetrics& metrics, const TimeWindow& window) {
    // The lambda runs only when no kept sum fits, and only during this call, so capturing by
    // reference is enough. The returned reference points into storage that the next call may move
    // or erase, so copy what has to last longer.
    return totals_.over(metrics.buckets, metrics.configuration.interval, window,
                        [&](const TimeWindow& selected) { return totals(metrics, selected); });
}

const AccessCategoryCountsByDirection& WindowTotals::accessOver(const AccessCategoryTracker& tracker,
                                                                const TimeWindow& window) {
    return access_.over(tracker.buckets, tracker.interval, window,
                        [&](const TimeWindow& selected) { return tracker.counts(selected); });
}

// A window survives the prune that follows its last read, which only clears its mark, and goes at
// the one after: read, prune (kept), prune (dropped).
void WindowTotals::prune() {
    totals_.prune();
    access_.prune();
}

std::map<std::int64_t, SignalStats> signalByLink(const LinkMetrics& metrics, Direction direction) {
    std::map<std::int64_t, SignalStats> result;
    for (const auto& [index, links] : metrics.buckets)
        for (const auto& [link, counts] : *links)
            if (const auto found = counts.directions.find(direction); found != counts.directions.end())
                result[link].add(found->second.signal);
    return result;
}

double listeningSince(const LinkMetrics& metrics, MACAddress bss, LinkMetrics::ChannelLookupRef channelOf,
                      double at) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    if (metrics.listening.empty()) return -infinity;
    const std::optional<ChannelInfo> channel = channelOf ? channelOf(bss) : std::nullopt;

    double earliest = infinity;
    for (const Radio radio : allRadios) {
        const auto frequency = metrics.listening.find(radio);
        const auto since = metrics.listeningSince.find(radio);
        const auto last = metrics.lastFrame.find(radio);
        if (frequency == metrics.listening.end() || since == metrics.listeningSince.end() ||
            last == metrics.lastFrame.end())
            continue;
        // Written as a negated <= so that a NaN difference also skips the radio. With a
        // radioSilence of 5 and `at` 100, a last frame at 97 qualifies and one at 94 does not.
        if (!(at - last->second <= metrics.configuration.radioSilence)) continue;
        if (channelOf) {
            // A known channel decides alone; decodedWide is asked only when the lookup returned
            // none. The radio's present frequency is part of that key, so a decode on another
            // frequency does not count.
            const bool hears = channel ? channel->contains(frequency->second)
                                       : metrics.decodedWide.contains({radio, frequency->second, bss});
            if (!hears) continue;
        }
        // `earliest` starts at plus infinity, so the first qualifying radio always replaces it,
        // and a longer-listening radio wins over one that started later.
        earliest = std::min(earliest, since->second);
    }
    return earliest;
}

void add(DirectionMetrics& into, const DirectionMetrics& other) {
    addSums(into, other);
    // Rates missing from `into` start at zero, so the tables are united: {A: 3} plus {A: 2, B: 1}
    // gives {A: 5, B: 1}.
    for (const auto& [rate, frames] : other.rates) into.rates[rate] += frames;
    into.signal.add(other.signal);
    into.dataSignal.add(other.dataSignal);
    for (const auto& [antenna, stats] : other.chainSignal) into.chainSignal[antenna].add(stats);
}

// The table-merging add delegates its plain counters here, so a counter left out of this list is
// missing from every merged total too.
void addSums(DirectionMetrics& into, const DirectionMetrics& other) {
    into.frames += other.frames;
    into.dataFrames += other.dataFrames;
    into.eapolFrames += other.eapolFrames;
    into.retries += other.retries;
    into.dataBytes += other.dataBytes;
    into.airtime += other.airtime;
    into.dataAirtime += other.dataAirtime;
    into.sequenceGaps += other.sequenceGaps;
}

void add(LinkInterval& into, const LinkInterval& other) {
    for (const auto& [direction, counts] : other.directions) add(into.directions[direction], counts);
    into.powerSave.framesWithPM += other.powerSave.framesWithPM;
    into.powerSave.dozeTransitions += other.powerSave.dozeTransitions;
    into.powerSave.nullFrames += other.powerSave.nullFrames;
    into.powerSave.psPolls += other.powerSave.psPolls;
    into.ofdma.triggers += other.ofdma.triggers;
    into.ofdma.multiSTAAcks += other.ofdma.multiSTAAcks;
}

std::optional<double> retryFraction(const DirectionMetrics& metrics) {
    // Keeps a zero divisor out. Both counts are cast before dividing so that the fraction
    // survives: 3 retries over 12 data frames give 0.25.
    if (metrics.dataFrames < 1) return std::nullopt;
    return static_cast<double>(metrics.retries) / static_cast<double>(metrics.dataFrames);
}

// The first key, walking up, at which the running count exceeds half the total (rounded down).
template <typename Key>
static std::optional<Key> middle(const std::map<Key, std::int64_t>& counts) {
    std::int64_t total = 0;
    for (const auto& [key, frames] : counts) total += frames;
    // For {2: 3, 5: 1, 7: 2} the total is 6 and half is 3: the running count reaches 3 at key 2,
    // which is not above half, then 4 at key 5, which is returned. The strict comparison is what
    // picks the upper middle. A total of zero never passes it, so the result is none.
    const std::int64_t half = total / 2;
    std::int64_t running = 0;
    for (const auto& [key, frames] : counts) {
        running += frames;
        if (running > half) return key;
    }
    return std::nullopt;
}

std::optional<std::int64_t> medianMCS(const DirectionMetrics& metrics) {
    std::map<std::int64_t, std::int64_t> counts;
    // Rates that differ in other fields can share an MCS, so frames are first gathered per MCS;
    // the new map also puts the walk in MCS order instead of the rate table's own order.
    for (const auto& [rate, frames] : metrics.rates)
        if (rate.mcs) counts[*rate.mcs] += frames;
    return middle(counts);
}

std::optional<double> medianRate(const DirectionMetrics& metrics) {
    std::map<double, std::int64_t> counts;
    for (const auto& [rate, frames] : metrics.rates) {
        const auto mbps = rate.nominalMbps();
        // A rate that is not a finite number has no place in the walk (and none as a map key).
        if (mbps && std::isfinite(*mbps)) counts[*mbps] += frames;
    }
    return middle(counts);
}

std::map<std::int64_t, std::int64_t> streamCounts(const DirectionMetrics& metrics) {
    std::map<std::int64_t, std::int64_t> counts;
    for (const auto& [rate, frames] : metrics.rates)
        if (rate.nss) counts[*rate.nss] += frames;
    return counts;
}

std::pair<std::int64_t, std::int64_t> narrowerFrames(const DirectionMetrics& metrics, std::int64_t width) {
    std::pair<std::int64_t, std::int64_t> result{0, 0};
    for (const auto& [rate, frames] : metrics.rates) {
        // Frames of unknown bandwidth stay out of both numbers, so the pair can be read as a
        // share. With width 80, 10 frames at 40 MHz, 5 at 80 and 3 unknown give (10, 15).
        if (!rate.bandwidth) continue;
        result.second += frames;
        if (*rate.bandwidth < width) result.first += frames;
    }
    return result;
}

std::map<Direction, RateDistribution> rateDistributionByDirection(const std::map<std::int64_t, LinkInterval>& links) {
    std::map<Direction, RateDistribution> result;
    for (const auto& [link, counts] : links)
        for (const auto& [direction, metrics] : counts.directions) result[direction].add(metrics.rates);
    return result;
}

} // namespace veltrane
