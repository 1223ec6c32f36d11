#pragma once

#include "decode/Frame.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace veltrane {

// The signal of one frame of a BSS.
struct SignalSample {
    double time = 0;
    std::optional<std::int64_t> frequency; ///< MHz the frame was heard on
    std::optional<std::int64_t> signal;    ///< dBm
    std::vector<Frame::ChainSignal> chains;

    friend bool operator==(const SignalSample&, const SignalSample&) = default;
};

// Running count, sum, minimum and maximum of signal values in dBm.
struct SignalStats {
    int count = 0;
    double sum = 0;
    std::optional<std::int64_t> minimum;
    std::optional<std::int64_t> maximum;

    void record(std::int64_t dBm);
    // Merges other statistics into these.
    void add(const SignalStats& other);
    // sum / count; none before the first value.
    std::optional<double> mean() const;

    friend bool operator==(const SignalStats&, const SignalStats&) = default;
};

// Running count and sum of channel-utilization values on the BSS Load scale 0 to 255.
struct UtilizationStats {
    int count = 0;
    std::int64_t sum = 0;

    void record(std::int64_t utilization) {
        ++count;
        sum += utilization;
    }
    void add(const UtilizationStats& other) {
        count += other.count;
        sum += other.sum;
    }
    // The mean as a fraction 0 to 1 (sum / count / 255); none without values.
    std::optional<double> mean() const;

    friend bool operator==(const UtilizationStats&, const UtilizationStats&) = default;
};

} // namespace veltrane
