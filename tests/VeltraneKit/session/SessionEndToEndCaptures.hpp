#pragma once

// The session told by the session end-to-end test, as two radios' captures built with the test
// kit: capA sits on the client's 5 GHz channel: the client joins AP1, exchanges block acknowledged
// data, reassociates to AP2, which the sensor hears 10 dB weaker, AP2 announces a channel switch,
// one frame arrives with a bad FCS and AP2 deauthenticates the client. capB hears a 2.4 GHz AP and
// one probe request of the client. Times are seconds after t0.

#include "decode/base/MACAddress.hpp"

#include "kit/TestKit.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace veltrane::sessionendtoend {

namespace tk = veltrane::testkit;

inline const MACAddress ap1 = tk::mac("02:aa:bb:00:00:01");
inline const MACAddress ap2 = tk::mac("02:aa:bb:00:00:02");
inline const MACAddress ap3 = tk::mac("02:aa:bb:00:00:03");
inline const MACAddress client = tk::mac("02:cc:dd:ee:00:01");
inline constexpr double t0 = 1700000000.0;

inline tk::Elements beaconElements(std::uint8_t channel, bool announcing = false) {
    tk::Elements e{tk::ssid("veltrane-session"), tk::supportedRates({0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c}),
                   tk::dsParameter(channel), tk::rsn({.akms = {tk::suite::akmPsk}})};
    // Channel switch announcement: mode 1 (stop sending), channel 44, in 5 beacon intervals.
    if (announcing) e.push_back(tk::Element{37, tk::Bytes{'\x01', '\x2c', '\x05'}});
    return e;
}

inline tk::Elements requestElements() {
    return {tk::ssid("veltrane-session"), tk::supportedRates({0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c}),
            tk::rsn({.akms = {tk::suite::akmPsk}})};
}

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

inline tk::Bytes ipPayload() { return tk::llcSnap(0x0800, tk::hex("4500001c000000004011 0000 c0a80001 c0a80002 0035 0035 0008 0000")); }

// The file a radio's capture is written as: the sensor records pcap, other tools pcapng.
enum class Format { pcap, pcapng };

// One radio's capture and, per transmitter, its next management sequence number.
class Script {
public:
    explicit Script(std::uint16_t frequency, Format format = Format::pcapng) : frequency_(frequency), format_(format) {
        pcapng_.addInterface(tk::LinkType::radiotap);
    }

    void management(double at, MACAddress from, tk::Frame frame, std::int8_t signal = -50) {
        frame.seq(next(from));
        add(at, frame, signal);
    }
    void beacon(double at, MACAddress bssid, std::int8_t signal, bool announcing = false) {
        management(at, bssid, tk::beacon(bssid, beaconElements(frequency_ == 5180 ? 36 : 1, announcing)), signal);
    }
    void qos(double at, tk::Direction direction, MACAddress bssid, std::uint16_t sequence, tk::Fcs fcs = tk::Fcs::good) {
        auto frame = tk::qosData(direction, client, bssid, {.tid = 0, .ackPolicy = 0}, ipPayload()).seq(sequence);
        add(at, frame, direction == tk::Direction::fromAP ? -50 : -55, fcs);
    }
    void fourWay(double at, MACAddress bssid, std::uint64_t replay) {
        for (int message = 1; message <= 4; ++message) {
            const auto direction = message % 2 == 1 ? tk::Direction::fromAP : tk::Direction::toAP;
            const std::uint64_t counter = replay + (message >= 3 ? 1 : 0);
            auto frame = tk::eapolFrame(direction, client, bssid, tk::eapolKey(tk::fourWayMessage(message, counter)))
                             .seq(static_cast<std::uint16_t>(message >= 3 ? 1 : 0));
            add(at + 0.002 * (message - 1), frame, -50);
        }
    }
    void control(double at, const tk::Frame& frame) { add(at, frame, -50); }

    // The records in time order, as the radio heard them.
    tk::Bytes bytes() {
        std::stable_sort(records_.begin(), records_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [at, packet] : records_) {
            if (format_ == Format::pcap) pcap_.add(t0 + at, packet);
            else pcapng_.add(0, t0 + at, packet);
        }
        records_.clear();
        return format_ == Format::pcap ? pcap_.bytes() : pcapng_.bytes();
    }

private:
    std::uint16_t next(MACAddress from) { return sequences_.try_emplace(from, from == client ? 1 : 100).first->second++; }

    void add(double at, const tk::Frame& frame, std::int8_t signal, tk::Fcs fcs = tk::Fcs::good) {
        auto radiotap = tk::Radiotap().flags(tk::radiotap_flags::fcs).channel(frequency_).antennaSignal(signal).rate(12);
        records_.emplace_back(at, tk::packet(radiotap, frame, fcs));
    }

    std::uint16_t frequency_;
    Format format_;
    tk::PcapWriter pcap_;
    tk::PcapngWriter pcapng_;
    std::map<MACAddress, std::uint16_t> sequences_;
    std::vector<std::pair<double, tk::Bytes>> records_;
};

inline tk::Bytes captureA(Format format = Format::pcapng) {
    using tk::Direction;
    Script s(5180, format);
    for (int i = 0; i < 8; ++i) {
        s.beacon(0.5 * i, ap1, -50);
        s.beacon(0.5 * i + 0.01, ap2, -60);
    }
    s.management(0.100, client, tk::authentication({ap1, client, ap1}, {.algorithm = 0, .sequence = 1}));
    s.management(0.102, ap1, tk::authentication({client, ap1, ap1}, {.algorithm = 0, .sequence = 2}));
    s.management(0.104, client, tk::associationRequest(ap1, client, {}, requestElements()));
    s.management(0.106, ap1, tk::associationResponse(client, ap1, {.aid = 1}, {tk::rsn({.akms = {tk::suite::akmPsk}})}));
    s.fourWay(0.110, ap1, 1);
    s.management(0.200, ap1, tk::action({client, ap1, ap1}, tk::action_category::blockAck, 0, addbaRequest(1, 0)));
    s.management(0.202, client, tk::action({ap1, client, ap1}, tk::action_category::blockAck, 1, addbaResponse(1, 0)));
    for (std::uint16_t q = 0; q < 4; ++q) s.qos(0.3000 + 0.0001 * q, Direction::fromAP, ap1, q);
    s.control(0.3010, tk::blockAck(ap1, client, 0, 0, bitmap(0x0F)));
    // The client keeps talking to AP1 until just before it leaves.
    for (std::uint16_t q = 0; q < 6; ++q) s.qos(1.0 + 0.5 * q, Direction::toAP, ap1, static_cast<std::uint16_t>(20 + q));

    s.management(3.700, client, tk::associationRequest(ap2, client, {.currentAP = ap1}, requestElements()));
    s.management(3.702, ap2, tk::associationResponse(client, ap2, {.aid = 2, .reassociation = true}, {tk::rsn({.akms = {tk::suite::akmPsk}})}));
    s.fourWay(3.710, ap2, 1);
    // Uplink to AP2, which acknowledges it: AP2 now serves the client.
    for (std::uint16_t q = 30; q < 34; ++q) s.qos(3.8000 + 0.0001 * (q - 30), Direction::toAP, ap2, q);
    s.control(3.8010, tk::blockAck(client, ap2, 0, 30, bitmap(0x0F)));

    s.beacon(4.0, ap2, -60, true);
    s.beacon(4.1, ap2, -60, true);
    s.qos(4.2, Direction::fromAP, ap2, 9, tk::Fcs::bad);
    s.management(4.5, ap2, tk::deauthentication({client, ap2, ap2}, 2), -60);
    return s.bytes();
}

inline tk::Bytes captureB(Format format = Format::pcapng) {
    Script s(2412, format);
    for (int i = 0; i < 4; ++i) s.beacon(0.05 + i, ap3, -45);
    s.management(2.5, client, tk::probeRequest(client, {tk::ssid(""), tk::supportedRates({0x82, 0x84, 0x8b, 0x96})}));
    return s.bytes();
}

} // namespace veltrane::sessionendtoend
