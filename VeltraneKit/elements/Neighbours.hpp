#pragma once

#include "decode/base/MACAddress.hpp"
#include "elements/ElementID.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace veltrane {

// One TBTT information field of a Reduced Neighbor Report (201), with its neighbour AP's operating
// class and channel.
struct ReducedNeighbor {
    struct MLDParameters {
        std::int64_t apMLDID = 0;
        std::int64_t linkID = 0;
        std::int64_t changeCount = 0; // BSS parameters change count

        friend bool operator==(const MLDParameters&, const MLDParameters&) = default;
    };

    std::int64_t operatingClass = 0;
    std::int64_t channel = 0; // primary channel
    std::optional<MACAddress> bssid;
    std::optional<std::int64_t> shortSSID; // 32-bit short SSID
    // BSS parameters.
    bool sameSSID = false;
    bool multipleBSSID = false;
    bool transmittedBSSID = false;
    bool colocatedAP = false;
    std::optional<double> psd; // 20 MHz PSD limit, dBm per MHz
    std::optional<MLDParameters> mld;

    friend bool operator==(const ReducedNeighbor&, const ReducedNeighbor&) = default;
};

// One Neighbor Report element (52).
struct NeighborReport {
    MACAddress bssid;
    std::int64_t info = 0; // the 32-bit BSSID Information field
    std::int64_t operatingClass = 0;
    std::int64_t channel = 0;
    std::optional<std::int64_t> preference; // BSS transition candidate preference subelement

    friend bool operator==(const NeighborReport&, const NeighborReport&) = default;
};

// Multiple BSSID-Index element (85).
struct MultipleBSSIDIndex {
    std::int64_t index = 0;
    std::optional<std::int64_t> dtimPeriod;

    friend bool operator==(const MultipleBSSIDIndex&, const MultipleBSSIDIndex&) = default;
};

// Non-Inheritance element (extension 56): the element kinds a profile does not take from the
// frame that holds it.
struct NonInheritance {
    std::vector<std::int64_t> ids;    // Element IDs
    std::vector<std::int64_t> extIDs; // Element ID Extensions

    // A base identifier is looked up in `ids`, an extension identifier (by its `ext`) in `extIDs`.
    bool contains(const ElementID& element) const;

    friend bool operator==(const NonInheritance&, const NonInheritance&) = default;
};

} // namespace veltrane
