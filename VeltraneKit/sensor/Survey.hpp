#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace veltrane {

// One channel of one passive-survey scan.
struct SurveyScan {
    std::int64_t frequency = 0; ///< MHz
    std::optional<std::int64_t> noise; ///< dBm
    std::optional<std::int64_t> active; ///< ms
    std::optional<std::int64_t> busy;
    std::optional<std::int64_t> receive;
    std::optional<std::int64_t> transmit;
    std::int64_t scan = 0;
    double time = 0; ///< s, sensor clock

    friend bool operator==(const SurveyScan&, const SurveyScan&) = default;
};

// The survey's scans of a session, in arrival order.
struct SurveySeries {
    std::vector<SurveyScan> scans;
    friend bool operator==(const SurveySeries&, const SurveySeries&) = default;
};

} // namespace veltrane
