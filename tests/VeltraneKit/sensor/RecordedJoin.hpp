#pragma once

// A recorded join, as the sensor would have captured it on capA: beacons, the join with its 4-way
// handshake, and QoS data both ways under block acks, in classic pcap with radiotap and in time
// order, as a capture is (a player that orders by time must change nothing). For the tests
// that play a recording through a sensor link into the real decoder.

#include "kit/TestKit.hpp"

#include <cstdint>

namespace veltrane::testing {

namespace tk = veltrane::testkit;

inline const MACAddress joinAP = tk::mac("02:aa:bb:00:00:01");
inline const MACAddress joinClient = tk::mac("02:cc:dd:ee:00:01");
inline constexpr double joinStart = 1700000000.0;

inline tk::Bytes addbaRequest(std::uint8_t token, std::uint8_t tid) {
    return tk::ByteWriter().u8(token).u16le(static_cast<std::uint16_t>(0x0002 | (tid << 2) | (64 << 6))).u16le(0).u16le(0).take();
}
inline tk::Bytes addbaResponse(std::uint8_t token, std::uint8_t tid) {
    return tk::ByteWriter().u8(token).u16le(0).u16le(static_cast<std::uint16_t>(0x0002 | (tid << 2) | (64 << 6))).u16le(0).take();
}
inline tk::Bytes bitmap(std::uint8_t first) {
    tk::Bytes b(8, '\0');
    b[0] = static_cast<char>(first);
    return b;
}

// Beacons, a join with the 4-way handshake, and QoS data both ways under block acks, as the
// sensor would have recorded them: classic pcap with radiotap.
inline tk::Bytes recordedJoin() {
    using tk::Direction;
    tk::PcapWriter pcap;
    std::uint16_t apSequence = 100, clientSequence = 1;
    const auto add = [&](double at, const tk::Frame& frame) {
        pcap.add(joinStart + at, tk::packet(tk::Radiotap().flags(tk::radiotap_flags::fcs).channel(5180).antennaSignal(-50).rate(12),
                                     frame, tk::Fcs::good));
    };
    const tk::Rsn psk{.akms = {tk::suite::akmPsk}};
    const tk::Elements beacon{tk::ssid("veltrane-replay"), tk::supportedRates({0x8c, 0x12, 0x98, 0x24}),
                              tk::dsParameter(36), tk::rsn(psk), tk::htCapabilities({})};
    for (int i = 0; i < 3; ++i) add(0.1024 * i, tk::beacon(joinAP, beacon).seq(apSequence++));
    add(0.400, tk::authentication({joinAP, joinClient, joinAP}, {.algorithm = 0, .sequence = 1}).seq(clientSequence++));
    add(0.402, tk::authentication({joinClient, joinAP, joinAP}, {.algorithm = 0, .sequence = 2}).seq(apSequence++));
    add(0.404, tk::associationRequest(joinAP, joinClient, {}, {tk::ssid("veltrane-replay"), tk::rsn(psk)}).seq(clientSequence++));
    add(0.406, tk::associationResponse(joinClient, joinAP, {.aid = 1}, {tk::rsn(psk)}).seq(apSequence++));
    for (int message = 1; message <= 4; ++message) {
        const auto direction = message % 2 == 1 ? Direction::fromAP : Direction::toAP;
        add(0.410 + 0.002 * message,
            tk::eapolFrame(direction, joinClient, joinAP, tk::eapolKey(tk::fourWayMessage(message, message < 3 ? 1 : 2)))
                .seq(static_cast<std::uint16_t>(message / 3)));
    }
    add(0.500, tk::action({joinClient, joinAP, joinAP}, tk::action_category::blockAck, 0, addbaRequest(1, 0)).seq(apSequence++));
    add(0.502, tk::action({joinAP, joinClient, joinAP}, tk::action_category::blockAck, 1, addbaResponse(1, 0)).seq(clientSequence++));
    const auto payload = tk::llcSnap(0x0800, tk::hex("4500001c000000004011 0000 c0a80001 c0a80002 0035 0035 0008 0000"));
    for (std::uint16_t q = 0; q < 8; ++q)
        add(0.600 + 0.0001 * q, tk::qosData(Direction::fromAP, joinClient, joinAP, {.tid = 0, .ackPolicy = 0}, payload).seq(q));
    add(0.601, tk::blockAck(joinAP, joinClient, 0, 0, bitmap(0xDF)));
    for (std::uint16_t q = 20; q < 24; ++q)
        add(0.700 + 0.0001 * (q - 20), tk::qosData(Direction::toAP, joinClient, joinAP, {.tid = 0, .ackPolicy = 0}, payload).seq(q));
    add(0.701, tk::blockAck(joinClient, joinAP, 0, 20, bitmap(0x0F)));
    return pcap.bytes();
}

} // namespace veltrane::testing
