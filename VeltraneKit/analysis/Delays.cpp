/*
 * Turns single delays into histograms, kept both per time bucket and for the whole session, and
 * finds the pauses within a run of deliveries. A pause is first held as pending and becomes a gap
 * delay only when a later delivery confirms it, so each direction carries its last two delivery
 * times between calls. Queries read the session total or merge the buckets of a window, which
 * loses nothing because the histograms share the same bin edges.
 */
#include "analysis/Delays.hpp"

#include "analysis/IntervalBuckets.hpp"
#include "host/Error.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace veltrane {

std::string_view rawValue(DelayKind kind) {
    switch (kind) {
    case DelayKind::powerSave: return "powerSave";
    case DelayKind::retry: return "retry";
    case DelayKind::gap: return "gap";
    }
    return "retry";
}

// Searches the names rawValue gives, so both directions agree; a new kind needs its case there and
// its entry in allDelayKinds.
std::optional<DelayKind> delayKindFromRaw(std::string_view text) {
    for (const auto kind : allDelayKinds)
        if (rawValue(kind) == text) return kind;
    return std::nullopt;
}

void to_json(nlohmann::json& j, const DelayKind& kind) { j = std::string(rawValue(kind)); }

void from_json(const nlohmann::json& j, DelayKind& kind) {
    if (!j.is_string()) throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "A delay kind must be a text.");
    const auto& text = j.get_ref<const std::string&>();
    const auto parsed = delayKindFromRaw(text);
    if (!parsed)
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted,
                                fmt::format("\"{}\" is not a delay kind; expected \"powerSave\", \"retry\" or \"gap\".", text));
    kind = *parsed;
}

// Histogram ------------------------------------------------------------------------------------

std::size_t DelayHistogram::bin(double seconds) {
    const double ms = seconds * 1000.0;
    if (ms <= 1) return 0;
    // Two bins per doubling: 3 ms gives 2 × log2(3) ≈ 3.17, rounded up to bin 4, which covers
    // about 2.83 to 4 ms.
    const double k = std::ceil(2.0 * std::log2(ms));
    // Compared as a double first: an infinite delay must not reach the integer conversion.
    if (!(k < static_cast<double>(binCount - 1))) return binCount - 1;
    return static_cast<std::size_t>(k);
}

double DelayHistogram::upperEdge(std::size_t bin) { return std::exp2(static_cast<double>(bin) / 2.0) / 1000.0; }

void DelayHistogram::add(double seconds) {
    // Written as a negated comparison so that NaN is dropped too.
    if (!(seconds >= 0)) return;
    if (counts.empty()) counts.assign(binCount, 0);
    auto& bucket = counts[bin(seconds)];
    // A full bin stays at its maximum instead of wrapping to 0, while count goes on.
    if (bucket < std::numeric_limits<std::uint32_t>::max()) bucket += 1;
    count += 1;
    longest = std::max(longest, seconds);
}

void DelayHistogram::merge(const DelayHistogram& other) {
    if (counts.empty()) {
        counts = other.counts;
    } else if (!other.counts.empty()) {
        for (std::size_t k = 0; k < binCount; ++k) {
            // Summed in 64 bits, since two 32-bit counts could wrap before the cap is applied.
            const std::uint64_t sum = std::uint64_t{counts[k]} + other.counts[k];
            counts[k] = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
        }
    }
    count += other.count;
    longest = std::max(longest, other.longest);
}

std::optional<double> DelayHistogram::quantile(double q) const {
    if (count <= 0) return std::nullopt;
    // Kept a double: q comes from the caller and may be anything.
    double target = std::ceil(q * static_cast<double>(count));
    // Also catches a NaN q, which then acts like the smallest quantile.
    if (!(target >= 1)) target = 1;
    double running = 0;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        running += counts[k];
        // With delays of 0.5, 3, 3 and 100 ms and q = 0.5 the target is 2; bin 0 brings the
        // running count to 1 and bin 4 to 3, so the result is 4 ms.
        if (running >= target) return std::min(longest, upperEdge(k));
    }
    // Reached when the bins add up to less than the target, as with q above 1 or capped bins.
    return longest;
}

// Tracker --------------------------------------------------------------------------------------

void LayerTwoDelays::add(DelayKey key, double delay, double time, double interval) {
    if (!(delay >= 0)) return;
    // When no bucket is returned for this time, the delay still counts for the whole session.
    if (auto* bucket = BoxedBuckets::mutableAt(buckets, time, interval)) (*bucket)[key].add(delay);
    whole[key].add(delay);
}

bool LayerTwoDelays::isGapCandidate(Direction direction, std::optional<double> awakeSince, double time) const {
    const auto found = runs.find(direction);
    if (found == runs.end() || !found->second.last) return false;
    const auto& run = found->second;
    const double last = *run.last;
    // An unknown awake time fails the test, as does a delivery no later than the last one.
    return time > last && time - last <= runWindow && run.before && last - *run.before <= runWindow && awakeSince &&
           *awakeSince <= last;
}

void LayerTwoDelays::addDelivery(Direction direction, std::optional<double> awakeSince, double time,
                                 double heardSince, double interval) {
    // Must be tested before run.last and run.before move on below, because it compares the new
    // delivery with the previous two.
    const bool candidate = isGapCandidate(direction, awakeSince, time);
    auto& run = runs[direction];

    // Deliveries at 0, 0.2, 0.6 and 0.9 s, with the client awake and the peer heard throughout:
    // the one at 0.6 leaves the pause 0.2–0.6 pending, and the one at 0.9 confirms it as a 0.4 s
    // gap filed at 0.6 s.
    for (const auto& pause : run.pending)
        if (time > pause.end && time - pause.end <= runWindow && pause.end - pause.start >= 0)
            add(DelayKey{DelayKind::gap, direction}, pause.end - pause.start, pause.end, interval);
    // Confirmed or not, a pause gets one chance: the first delivery later than its end removes it.
    // One at the very same time leaves it waiting.
    std::erase_if(run.pending, [time](const DeliveryRun::Pause& pause) { return pause.end < time; });

    if (!run.last) {
        run.last = time;
    } else if (time > *run.last) {
        if (*run.last >= heardSince && candidate) run.pending.push_back({*run.last, time});
        run.before = run.last;
        run.last = time;
    }
}

LayerTwoDelays::Histograms LayerTwoDelays::histograms(const std::optional<TimeWindow>& window, double interval) const {
    if (!window) return whole;
    Histograms merged;
    for (const auto& bucket : IntervalBuckets::select(window, buckets, interval))
        for (const auto& [key, histogram] : *bucket.get()) merged[key].merge(histogram);
    return merged;
}

bool operator==(const LayerTwoDelays& a, const LayerTwoDelays& b) {
    return a.whole == b.whole && a.runs == b.runs && a.flaggedSince == b.flaggedSince &&
           BoxedBuckets::equal(a.buckets, b.buckets);
}

} // namespace veltrane
