#pragma once

// Control frames: RTS/CTS/ACK, block ack request and block ack variants, trigger frames.

#include "Frame.hpp"

#include <vector>

namespace veltrane::testkit {

// With `bandwidthSignalling` the transmitter address carries the individual/group bit, as a
// bandwidth-signalling (VHT/HE) RTS does.
Frame rts(MACAddress ra, MACAddress ta, std::uint16_t duration = 0, bool bandwidthSignalling = false);
Frame cts(MACAddress ra, std::uint16_t duration = 0);
Frame ack(MACAddress ra, std::uint16_t duration = 0);

// Compressed block ack request for one TID.
Frame blockAckRequest(MACAddress ra, MACAddress ta, std::uint8_t tid, std::uint16_t startSequence);

// The Starting Sequence Control field: the sequence number and, in the fragment-number bits, the
// bitmap size (8 bytes 0, 32 bytes 2, 16 bytes 4, 4 bytes 6, 64 bytes 8, 128 bytes 10).
std::uint16_t startingSequenceControl(std::uint16_t startSequence, std::size_t bitmapBytes);

// Compressed block ack for one TID with a bitmap of 4, 8, 16, 32, 64 or 128 bytes.
Frame blockAck(MACAddress ra, MACAddress ta, std::uint8_t tid, std::uint16_t startSequence, std::string_view bitmap);

struct MultiStaEntry {
    std::uint16_t aid = 1;
    bool ackType = false; ///< set: all frames acknowledged, no sequence and bitmap follow
    std::uint8_t tid = 0;
    std::uint16_t startSequence = 0;
    Bytes bitmap = Bytes(8, '\xFF');
};
Frame multiStaBlockAck(MACAddress ra, MACAddress ta, const std::vector<MultiStaEntry>& entries);

struct TriggerUser {
    std::uint16_t aid12 = 1;
    std::uint8_t ruAllocation = 0x61; ///< 0x61: 242-tone RU
    std::uint8_t mcs = 7;
    bool ldpc = true;
    std::uint8_t ssAllocation = 0;
    std::uint8_t targetRssi = 0x40;
    std::uint8_t basicDependent = 0; ///< the basic trigger's trigger-dependent user info byte
};
// HE basic trigger (type 0): common info with uplink length and bandwidth (0 20 .. 3 160 MHz),
// then one user info field per user (5 bytes + 1 trigger-dependent byte).
Frame heBasicTrigger(MACAddress ra, MACAddress ta, const std::vector<TriggerUser>& users,
                     std::uint16_t ulLength = 1000, std::uint8_t ulBandwidth = 0);
// EHT variant: common info marks an EHT trigger, a special user info field (AID 2007) comes first,
// and each user info field uses the EHT layout.
Frame ehtBasicTrigger(MACAddress ra, MACAddress ta, const std::vector<TriggerUser>& users,
                      std::uint16_t ulLength = 1000, std::uint8_t ulBandwidth = 0);

} // namespace veltrane::testkit
