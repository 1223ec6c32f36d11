#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace veltrane {

// Cipher and AKM suites are one integer each: the suite type alone under the OUI 00-0F-AC,
// otherwise (OUI << 8) | type.
constexpr std::int64_t suiteValue(std::int64_t oui, std::int64_t type) {
    return oui == 0x000FAC ? type : (oui << 8) | (type & 0xFF);
}

// RSN element (48).
struct RSN {
    std::optional<std::int64_t> groupCipher;
    std::vector<std::int64_t> pairwiseCiphers; // in element order
    std::vector<std::int64_t> akms;            // in element order
    std::optional<std::int64_t> groupManagementCipher;
    bool mfpCapable = false;
    bool mfpRequired = false;
    std::int64_t pmkidCount = 0; // 0 when the element lists none

    friend bool operator==(const RSN&, const RSN&) = default;
};

// RSN Extension element (244): the SAE capability bits.
struct RSNX {
    bool saeHashToElement = false;
    bool saePK = false;

    friend bool operator==(const RSNX&, const RSNX&) = default;
};

// Mobility Domain element (54).
struct MobilityDomain {
    std::int64_t id = 0;
    bool ftOverDS = false;

    friend bool operator==(const MobilityDomain&, const MobilityDomain&) = default;
};

// Extended Capabilities element (127).
struct ExtendedCapabilities {
    bool bssTransition = false; // bit 19: BSS transition management

    friend bool operator==(const ExtendedCapabilities&, const ExtendedCapabilities&) = default;
};

// RM Enabled Capabilities element (70).
struct RMCapabilities {
    // The measurements that matter for roaming, in the order they are listed and shown.
    enum class RoamingMeasurement { neighborReport, linkMeasurement, beaconPassive, beaconActive, beaconTable };
    static constexpr std::array<RoamingMeasurement, 5> allRoamingMeasurements{
        RoamingMeasurement::neighborReport, RoamingMeasurement::linkMeasurement, RoamingMeasurement::beaconPassive,
        RoamingMeasurement::beaconActive, RoamingMeasurement::beaconTable};
    // The raw value, also the display name: "neighbor report", "link measurement", ...
    static std::string_view rawValue(RoamingMeasurement measurement);
    // Exactly one of the raw values; anything else gives none.
    static std::optional<RoamingMeasurement> roamingMeasurementFromRaw(std::string_view text);

    bool linkMeasurement = false;
    bool neighborReport = false;
    bool beaconPassive = false;
    bool beaconActive = false;
    bool beaconTable = false;

    bool supports(RoamingMeasurement measurement) const;
    // The supported ones in case order (neighbour report first).
    std::vector<RoamingMeasurement> roamingMeasurements() const;
    bool hasRoamingMeasurement() const {
        return linkMeasurement || neighborReport || beaconPassive || beaconActive || beaconTable;
    }

    friend bool operator==(const RMCapabilities&, const RMCapabilities&) = default;
};

} // namespace veltrane

// Hashed through the raw value text.
template <>
struct std::hash<veltrane::RMCapabilities::RoamingMeasurement> {
    std::size_t operator()(veltrane::RMCapabilities::RoamingMeasurement m) const noexcept {
        return std::hash<std::string_view>{}(veltrane::RMCapabilities::rawValue(m));
    }
};
