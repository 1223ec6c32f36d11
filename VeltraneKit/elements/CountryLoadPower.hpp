#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {

// Country element (7).
struct Country {
    std::string code;             // the country string as tshark reports it, normally two letters
    std::int64_t environment = 0; // the environment octet after the code

    friend bool operator==(const Country&, const Country&) = default;
};

// BSS Load element (11).
struct BSSLoad {
    std::int64_t stations = 0;
    std::int64_t utilization = 0;       // channel utilization, 0 to 255
    std::int64_t availableCapacity = 0; // available admission capacity as carried

    // utilization / 255: 255 is 1.0.
    double utilizationFraction() const { return static_cast<double>(utilization) / 255.0; }

    friend bool operator==(const BSSLoad&, const BSSLoad&) = default;
};

// Power Capability element (33), dBm.
struct PowerCapability {
    std::int64_t minimum = 0;
    std::int64_t maximum = 0;

    friend bool operator==(const PowerCapability&, const PowerCapability&) = default;
};

// One subband of the Supported Channels element (36).
struct ChannelRange {
    std::int64_t first = 0;
    std::int64_t count = 0;

    friend bool operator==(const ChannelRange&, const ChannelRange&) = default;
};

// Channel Switch Announcement (37) or Extended Channel Switch Announcement (60).
struct ChannelSwitch {
    std::int64_t mode = 0;
    std::int64_t channel = 0;
    std::optional<std::int64_t> operatingClass; // only the extended announcement carries it
    std::optional<std::int64_t> count;          // beacon intervals until the switch

    friend bool operator==(const ChannelSwitch&, const ChannelSwitch&) = default;
};

// One Transmit Power Envelope element (195).
struct TransmitPowerEnvelope {
    // 0 local EIRP, 1 local EIRP PSD, 2 regulatory client EIRP, 3 regulatory client EIRP PSD.
    std::int64_t interpretation = 0;
    std::int64_t category = 0;
    std::vector<double> values; // dBm for EIRP, dBm per MHz for PSD interpretations

    bool isPSD() const { return interpretation == 1 || interpretation == 3; }

    friend bool operator==(const TransmitPowerEnvelope&, const TransmitPowerEnvelope&) = default;
};

} // namespace veltrane
