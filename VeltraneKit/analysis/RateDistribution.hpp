#pragma once

#include "analysis/RateInfo.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

namespace veltrane {

// How the frames of one direction spread over MCS, spatial streams and widths.
struct RateDistribution {
    std::map<std::int64_t, std::int64_t> mcs;            // MCS index → frames
    std::map<std::int64_t, std::int64_t> spatialStreams; // streams → frames
    std::map<std::int64_t, std::int64_t> widths;         // MHz → frames (legacy rates under 20)
    std::int64_t legacy = 0;                             // frames at legacy rates
    std::int64_t withoutMCS = 0;                         // HT or newer frames without a known MCS

    // Adds a rate table (rate → frames).
    void add(const std::map<RateInfo, std::int64_t>& rates);
    void add(const std::unordered_map<RateInfo, std::int64_t>& rates);

    // One map as shares in ascending key order, e.g. "20 MHz: 12%, 80 MHz: 88%" with the unit
    // " MHz"; shares below 0.5 % as "<1%". Empty when the map counts no frame.
    static std::string shares(const std::map<std::int64_t, std::int64_t>& counts, std::string_view unit);

    friend bool operator==(const RateDistribution&, const RateDistribution&) = default;
};

} // namespace veltrane
