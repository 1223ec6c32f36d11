#pragma once

// The one scheme by which every counting tracker keeps its counts per interval: a time t falls in
// bucket floor(t / interval), bucket k covers [k × interval, (k + 1) × interval), and a time
// window [start, end) takes the buckets whose start lies in it, each whole or not at all.

#include "analysis/BucketMap.hpp"
#include "decode/base/BaseValues.hpp"

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace veltrane::IntervalBuckets {

// Bucket indexes of this magnitude and beyond are not formed: they lie far outside any capture
// time and an index near the integer range could not be probed without overflowing.
inline constexpr double indexLimit = 4.0e18;

// The bucket of a time; none when `interval` is not a positive finite number, or the time is not
// finite or so far out that its index leaves the integer range.
inline std::optional<std::int64_t> index(double time, double interval) {
    if (!(interval > 0) || !std::isfinite(interval)) return std::nullopt;
    const double k = std::floor(time / interval);
    if (!std::isfinite(k) || std::fabs(k) >= indexLimit) return std::nullopt;
    return static_cast<std::int64_t>(k);
}

// The start time of bucket k.
inline double start(std::int64_t k, double interval) { return static_cast<double>(k) * interval; }

// Copies share their nodes, so a tracker's snapshot costs the same after an hour as after a minute.
template <class Value>
using Buckets = BucketMap<Value>;

// The value of the bucket that `time` falls in, created empty when missing; null when the time has
// no bucket (see index()), in which case nothing is created and the sample is not counted.
template <class Value>
Value* bucketAt(Buckets<Value>& buckets, double time, double interval) {
    const auto k = index(time, interval);
    if (!k) return nullptr;
    return &buckets[*k];
}

// The values of the buckets that belong to `window`; every bucket when there is none.
template <class Value>
std::vector<std::reference_wrapper<const Value>> select(const std::optional<TimeWindow>& window,
                                                        const Buckets<Value>& buckets, double interval) {
    std::vector<std::reference_wrapper<const Value>> selected;
    if (!window) {
        for (const auto& [k, value] : buckets) selected.emplace_back(value);
        return selected;
    }
    const auto belongs = [&](std::int64_t k) {
        const double s = start(k, interval);
        return window->start <= s && s < window->end;
    };
    // A short window over many buckets walks its few indexes, found by one descent, instead of
    // visiting every bucket.
    const double lo = std::floor(window->start / interval) - 1;
    const double hi = std::ceil(window->end / interval) + 1;
    if (std::isfinite(lo) && std::isfinite(hi) && lo <= hi && std::fabs(lo) < indexLimit &&
        std::fabs(hi) < indexLimit && static_cast<double>(buckets.size()) > hi - lo) {
        const auto first = static_cast<std::int64_t>(lo);
        const auto last = static_cast<std::int64_t>(hi);
        buckets.forEachIn(first, last + 1, [&](std::int64_t k, const Value& value) {
            if (belongs(k)) selected.emplace_back(value);
        });
        return selected;
    }
    for (const auto& [k, value] : buckets)
        if (belongs(k)) selected.emplace_back(value);
    return selected;
}

} // namespace veltrane::IntervalBuckets
