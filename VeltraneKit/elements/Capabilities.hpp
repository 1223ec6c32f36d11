#pragma once

#include <cstdint>
#include <optional>

namespace veltrane {

// The capability and operation elements of the HT, VHT, HE and EHT generations. Channel numbers
// and centre segments are channel numbers of the band in question; widths are the elements' own
// codes unless a comment says otherwise.

// HT Capabilities element (45).
struct HTCapabilities {
    bool supports40MHz = false;
    std::int64_t rxSpatialStreams = 0;
    std::optional<std::int64_t> smPowerSave; // 0 static, 1 dynamic, 3 disabled

    friend bool operator==(const HTCapabilities&, const HTCapabilities&) = default;
};

// HT Operation element (61).
struct HTOperation {
    std::int64_t primaryChannel = 0;
    std::int64_t secondaryChannelOffset = 0; // 0 none, 1 above, 3 below the primary
    bool anyWidth = false;                   // STA channel width: any width of the supported set

    friend bool operator==(const HTOperation&, const HTOperation&) = default;
};

// VHT Capabilities element (191).
struct VHTCapabilities {
    std::int64_t supportedWidthSet = 0; // 0 neither 160 nor 80+80, 1 160, 2 160 and 80+80 MHz
    std::int64_t rxSpatialStreams = 0;
    std::int64_t maxMCS = 9;

    friend bool operator==(const VHTCapabilities&, const VHTCapabilities&) = default;
};

// VHT Operation element (192).
struct VHTOperation {
    std::int64_t channelWidth = 0; // 0 20 or 40 MHz, 1 80 MHz or wider
    std::int64_t centerSegment0 = 0;
    std::int64_t centerSegment1 = 0;

    friend bool operator==(const VHTOperation&, const VHTOperation&) = default;
};

// HE Capabilities element (extension 35).
struct HECapabilities {
    bool supports40MHzIn24GHz = false;
    bool supports40And80MHz = false; // in the 5 and 6 GHz bands
    bool supports160MHz = false;     // in the 5 and 6 GHz bands
    std::int64_t rxSpatialStreams = 0;                // at up to 80 MHz
    std::optional<std::int64_t> rxSpatialStreams160; // when the element carries the 160 MHz map
    std::int64_t maxMCS = 11;

    friend bool operator==(const HECapabilities&, const HECapabilities&) = default;
};

// The 6 GHz Operation Information of an HE Operation element.
struct SixGHzOperation {
    std::int64_t primaryChannel = 0;
    std::int64_t channelWidth = 0; // 0 20, 1 40, 2 80, 3 80+80 or 160 MHz
    bool duplicateBeacon = false;
    std::int64_t regulatoryInfo = 0;
    std::int64_t centerSegment0 = 0;
    std::int64_t centerSegment1 = 0;

    friend bool operator==(const SixGHzOperation&, const SixGHzOperation&) = default;
};

// HE Operation element (extension 36).
struct HEOperation {
    std::int64_t bssColor = 0;
    bool bssColorDisabled = false;
    std::optional<SixGHzOperation> sixGHz; // when the element carries 6 GHz Operation Information

    friend bool operator==(const HEOperation&, const HEOperation&) = default;
};

// EHT Capabilities element (extension 108).
struct EHTCapabilities {
    bool supports320MHz = false; // in the 6 GHz band
    std::int64_t rxSpatialStreams = 0;
    std::optional<std::int64_t> rxSpatialStreams160;
    std::int64_t maxMCS = 13;

    friend bool operator==(const EHTCapabilities&, const EHTCapabilities&) = default;
};

// EHT Operation element (extension 106).
struct EHTOperation {
    std::int64_t channelWidth = 0; // 0 20, 1 40, 2 80, 3 160, 4 320 MHz
    std::int64_t centerSegment0 = 0;
    std::int64_t centerSegment1 = 0;
    // The 16-bit disabled subchannel bitmap, bit 0 the lowest 20 MHz subchannel; absent when the
    // element carries none (which differs from a bitmap of 0).
    std::optional<std::int64_t> disabledSubchannels;

    friend bool operator==(const EHTOperation&, const EHTOperation&) = default;
};

} // namespace veltrane
