#pragma once

// 802.11 frames: a MAC header whose parts are present or not, a body, and an optional FCS.

#include "Bytes.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace veltrane::testkit {

enum class FrameType : std::uint8_t { management = 0, control = 1, data = 2, extension = 3 };

// Subtypes by frame type.
namespace mgmt {
inline constexpr std::uint8_t associationRequest = 0, associationResponse = 1, reassociationRequest = 2,
                              reassociationResponse = 3, probeRequest = 4, probeResponse = 5, timingAdvertisement = 6,
                              beacon = 8, atim = 9, disassociation = 10, authentication = 11, deauthentication = 12,
                              action = 13, actionNoAck = 14;
} // namespace mgmt
namespace ctrl {
inline constexpr std::uint8_t trigger = 2, tack = 3, beamformingReportPoll = 4, vhtNdpAnnouncement = 5,
                              controlFrameExtension = 6, controlWrapper = 7, blockAckRequest = 8, blockAck = 9,
                              psPoll = 10, rts = 11, cts = 12, ack = 13, cfEnd = 14, cfEndAck = 15;
} // namespace ctrl
namespace dataSub {
inline constexpr std::uint8_t data = 0, null = 4, qosData = 8, qosDataCfAck = 9, qosNull = 12;
} // namespace dataSub

struct FrameControl {
    FrameType type = FrameType::management;
    std::uint8_t subtype = 0;
    bool toDS = false;
    bool fromDS = false;
    bool moreFragments = false;
    bool retry = false;
    bool powerManagement = false;
    bool moreData = false;
    bool protectedFrame = false;
    bool order = false;

    // Little-endian on the wire: byte 0 version/type/subtype, byte 1 the flags.
    std::uint16_t raw() const;
};

// The QoS Control field.
struct QoSControl {
    std::uint8_t tid = 0;
    bool eosp = false;
    std::uint8_t ackPolicy = 0; ///< 0 normal, 1 no ack, 2 no explicit ack / PSMP, 3 block ack
    bool amsduPresent = false;
    std::uint8_t high = 0;      ///< TXOP limit, queue size or AP PS buffer state

    std::uint16_t raw() const;
};

// HT Control, HE variant (bits 0-1 set) carrying one OM control (control id 1).
std::uint32_t heOperatingModeControl(std::uint8_t rxNss, std::uint8_t channelWidth, bool ulMuDisable = false,
                                     std::uint8_t txNsts = 0);
// HT Control, HE variant, with a list of (control id, control info, info bit count) A-Control subfields.
struct AControl {
    std::uint8_t id = 0;
    std::uint32_t info = 0;
    unsigned bits = 0;
};
std::uint32_t heAControl(const std::vector<AControl>& controls);

enum class Fcs { none, good, bad };

class Frame {
public:
    FrameControl fc{};
    std::uint16_t duration = 0;
    // Address 1, 2 and 3 as present in this frame's header (control frames carry one or two).
    std::vector<MACAddress> addresses{};
    std::optional<std::uint16_t> sequenceControl{};
    std::optional<MACAddress> address4{};
    std::optional<QoSControl> qos{};
    std::optional<std::uint32_t> htControl{};
    Bytes body{};

    Frame() = default;
    Frame(FrameType type, std::uint8_t subtype) { fc.type = type; fc.subtype = subtype; }

    // Fluent setters for the usual header changes.
    Frame& seq(std::uint16_t sequence, std::uint8_t fragment = 0);
    Frame& dur(std::uint16_t microseconds) { duration = microseconds; return *this; }
    Frame& toDS(bool on = true) { fc.toDS = on; return *this; }
    Frame& fromDS(bool on = true) { fc.fromDS = on; return *this; }
    Frame& retry(bool on = true) { fc.retry = on; return *this; }
    Frame& powerManagement(bool on = true) { fc.powerManagement = on; return *this; }
    Frame& moreData(bool on = true) { fc.moreData = on; return *this; }
    Frame& moreFragments(bool on = true) { fc.moreFragments = on; return *this; }
    Frame& protect(bool on = true) { fc.protectedFrame = on; return *this; }
    // Sets the Order bit and the HT Control field (QoS data and management frames carry it).
    Frame& ht(std::uint32_t control) { fc.order = true; htControl = control; return *this; }
    Frame& addr4(MACAddress address) { address4 = address; return *this; }
    Frame& withBody(Bytes bytes) { body = std::move(bytes); return *this; }

    // Header, body, and the FCS when asked: its correct CRC-32, or that value with every bit flipped.
    Bytes bytes(Fcs fcs = Fcs::none) const;
};

// Appends a frame check sequence to frame bytes.
Bytes appendFcs(Bytes frame, bool good = true);

} // namespace veltrane::testkit
