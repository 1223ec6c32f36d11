#pragma once

// The application's own reading of a captured packet, without the decoder: the few radiotap items
// that decide what a capture can show, the 802.11 MAC header, the BSS, the SSID of beacons and
// probe responses, and the frame check sequence. Reading never fails; what is too short is absent.

#include "decode/base/MACAddress.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace veltrane {

using ByteView = std::span<const std::uint8_t>;

struct MACHeader {
    std::int64_t type = 0;    // 0 management, 1 control, 2 data, 3 extension
    std::int64_t subtype = 0;
    MACAddress addr1{};
    std::optional<MACAddress> addr2{}; // none for CTS and ACK, or under 16 bytes
    std::optional<MACAddress> addr3{}; // none for control and extension frames, or under 22 bytes
    bool toDS = false;
    bool fromDS = false;
    bool order = false; // an HT Control field follows management and QoS data headers

    struct Padding {
        std::int64_t headerLength = 0;
        std::int64_t pad = 0;
        friend bool operator==(const Padding&, const Padding&) = default;
    };

    // None under 10 bytes or for a protocol version other than 0.
    static std::optional<MACHeader> read(ByteView frame);
    // The BSS the frame belongs to; never a group address.
    std::optional<MACAddress> bssid() const;
    // The pad a capture driver puts after a data frame's header to align its body to 4 bytes.
    std::optional<Padding> dataPadding() const;

    friend bool operator==(const MACHeader&, const MACHeader&) = default;
};

struct PacketHeader {
    enum class Kind { radiotap, plain, unreadable };

    Kind kind = Kind::unreadable;
    std::int64_t radiotapLength = 0;
    std::optional<std::uint8_t> flags{};       // radiotap Flags, from the first presence word only
    std::optional<std::int64_t> flagsOffset{}; // where that byte lies in the packet
    std::optional<std::int64_t> frequency{};   // MHz, from the Channel field when not 0
    bool hasTSF = false;
    bool hasSignal = false;       // dBm antenna signal in the first presence word
    bool hasChainSignals = false; // the same in a later word: per antenna
    bool hasRates = false;        // MCS, VHT, HE, or a U-SIG or EHT TLV
    ByteView frame{};             // the 802.11 frame; empty when unreadable
    std::optional<MACHeader> mac{};

    static constexpr std::uint32_t radiotapLinkType = 127;
    static constexpr std::uint32_t plainLinkType = 105;
    static constexpr std::uint8_t badFCSFlag = 0x40;

    static PacketHeader read(ByteView packet, std::int64_t linkType);
    // The SSID of a beacon or probe response; none when hidden (all zero bytes), empty or cut.
    static std::optional<std::string> ssid(ByteView frame, const MACHeader& mac);
};

struct FCS {
    // The last 4 bytes (little-endian) are the CRC-32 of the ones before; no under 14 bytes.
    static bool matches(ByteView frame);
    // IEEE 802.3 CRC-32, as 802.11 uses it.
    static std::uint32_t crc32(ByteView bytes);
};

} // namespace veltrane
