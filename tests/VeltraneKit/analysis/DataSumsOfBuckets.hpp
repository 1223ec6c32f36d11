#pragma once

// The link metrics' data sums two ways, to hold the kept ones against the boxed buckets.

#include "analysis/LinkMetrics.hpp"

#include <cstdint>
#include <map>

namespace veltrane::testing {

using DataSumsByInterval = std::map<std::int64_t, std::map<Direction, DataSums>>;

// Every link's data counts of an interval, summed from the boxed buckets; directions that counted no
// data left out.
inline DataSumsByInterval summedBuckets(const LinkMetrics& metrics) {
    DataSumsByInterval result;
    for (const auto& [index, links] : metrics.buckets)
        for (const auto& [link, interval] : *links)
            for (const auto& [direction, d] : interval.directions)
                if (DataSums(d) != DataSums{}) result[index][direction] += d;
    return result;
}

// The sums the metrics keep, in the same form (an interval kept without any direction shows as an
// empty entry, which the boxes never give).
inline DataSumsByInterval unboxedSums(const LinkMetrics& metrics) {
    DataSumsByInterval result;
    for (const auto& [index, byDirection] : metrics.dataSums) {
        auto& directions = result[index];
        for (const auto& [direction, sums] : byDirection) directions[direction] = sums;
    }
    return result;
}

} // namespace veltrane::testing
