#pragma once

// A generated session of two radios for the benchmarks: on capA the client's traffic with its AP
// (data both ways, block acks, group data) beside other stations of that AP, on capB a reference
// client on 2.4 GHz; the beacons of 20 APs on both and a status line per radio every 2000 frames.
// capB's frames reach the reorder buffer in batches, late against capA's, as a second decoder would
// deliver them.

#include "session/ReorderBuffer.hpp"
#include "session/SessionAnalyzer.hpp"

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace veltrane::generatedsession {

inline const MACAddress client(0x0200'0000'0001ull);
inline const MACAddress reference(0x0200'0000'0002ull);
inline const MACAddress ap(0x0200'0000'0100ull);   // the first of the 5 GHz APs
inline const MACAddress ap24(0x0200'0000'010Aull); // the first of the 2.4 GHz APs
inline const MACAddress everyone(0xFFFF'FFFF'FFFFull);

inline constexpr double step = 0.0005; // s between frames, unless a session says otherwise

inline Frame base(std::int64_t number, double time, std::int64_t type, std::int64_t frequency) {
    Frame frame;
    frame.number = number;
    frame.time = time;
    frame.typeSubtype = type;
    frame.length = 1200;
    frame.capturedLength = 1200;
    frame.radiotapLength = 40;
    frame.frequency = frequency;
    frame.signal = -55;
    frame.tsf = static_cast<std::int64_t>(time * 1e6);
    frame.rate.phy = 11;
    frame.rate.heMCS = 7;
    frame.rate.heNSTS = 2;
    frame.rate.heBandwidthRU = 2;
    frame.rate.heGI = 0;
    return frame;
}

inline Frame dataFrame(std::int64_t i, double time, MACAddress ra, MACAddress ta, MACAddress bssid, std::int64_t frequency) {
    Frame data = base(i, time, 40, frequency);
    data.tid = 0;
    data.isProtected = true;
    data.sequence = i % 4096;
    data.ra = ra;
    data.ta = ta;
    data.bssid = bssid;
    return data;
}

inline Frame blockAck(std::int64_t i, double time, MACAddress ra, MACAddress ta, std::int64_t frequency) {
    Frame ack = base(i, time, 25, frequency);
    ack.ra = ra;
    ack.ta = ta;
    ack.length = 60;
    ack.blockAckType = 2;
    ack.blockAckTID = 0;
    ack.blockAckStart = (i - 15) % 4096;
    ack.blockAckBitmap = std::vector<std::uint8_t>{0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    return ack;
}

// Frame i of the generated session, `spacing` seconds apart, with the radio that hears it.
inline RadioFrame frameAt(std::int64_t i, double spacing = step) {
    const double time = 1.0 + spacing * static_cast<double>(i);
    const std::int64_t number = i + 1;
    if (i % 50 == 0) {
        const auto index = static_cast<std::uint64_t>((i / 50) % 20);
        const bool low = index >= 10;
        const MACAddress bssid(ap.rawValue() + index);
        Frame beacon = base(number, time, 8, low ? 2412 : 5180);
        beacon.ra = everyone;
        beacon.ta = bssid;
        beacon.bssid = bssid;
        beacon.sequence = (i / 1000) % 4096;
        beacon.signal = -40 - static_cast<std::int64_t>(index);
        ManagementBody body;
        body.beaconInterval = 100;
        body.elements.dsChannel = low ? 1 : 36;
        body.elements.ssid = SSID{{'l', 'a', 'b'}};
        beacon.management = Indirect<ManagementBody>(std::move(body));
        return {low ? Radio::capB : Radio::capA, std::move(beacon)};
    }
    // 50 other stations of the client's AP and of the 2.4 GHz AP.
    const MACAddress station(0x0200'0000'1000ull + static_cast<std::uint64_t>((i / 10) % 50));
    switch (i % 10) {
    case 3:
        return {Radio::capB, dataFrame(number, time, ap24, reference, ap24, 2412)};
    case 5:
        return {Radio::capB, blockAck(number, time, i % 20 == 5 ? reference : station, ap24, 2412)};
    case 7: {
        Frame group = dataFrame(number, time, everyone, ap, ap, 5180);
        group.isProtected = false;
        return {Radio::capA, std::move(group)};
    }
    case 9:
        return {Radio::capA, i % 20 == 9 ? dataFrame(number, time, ap, station, ap, 5180)
                                         : blockAck(number, time, station, ap, 5180)};
    default:
        break;
    }
    if (i % 16 == 0) return {Radio::capA, blockAck(number, time, ap, client, 5180)};
    if (i % 4 == 1) return {Radio::capA, dataFrame(number, time, ap, client, ap, 5180)};
    return {Radio::capA, dataFrame(number, time, client, ap, ap, 5180)};
}

inline CaptureStatus statusAt(std::int64_t i, double spacing = step) {
    CaptureStats stats;
    stats.time = 1.0 + spacing * static_cast<double>(i);
    stats.received = i / 2;
    stats.dropped = i / 20000;
    stats.interfaceDropped = 0;
    return {CaptureStatus::Stats{stats}};
}

struct Session {
    SessionAnalyzer analyzer{std::set<MACAddress>{client}, std::set<MACAddress>{reference}};
    ReorderBuffer buffer{0.5, 5.0};
    std::vector<RadioFrame> capB; // waiting for their decoder's next batch
    std::int64_t next = 0;
    double spacing = step; // s between frames

    Session() { buffer.setRadios({Radio::capA, Radio::capB}); }

    // As the live runner hands them over: released frames go to the analyzer from the buffer's
    // slots, with no list in between.
    void deliver(RadioFrame&& frame) {
        buffer.add(std::move(frame), [this](const RadioFrame& out) { analyzer.add(out.frame, out.radio); });
    }
    void run(std::int64_t count) {
        run(count, [this](std::int64_t i) { return frameAt(i, spacing); });
    }
    // Frames from `source`, as two decoders would hand them over.
    template <typename Source>
    void run(std::int64_t count, Source source) {
        for (std::int64_t end = next + count; next < end; ++next) {
            RadioFrame frame = source(next);
            if (next % 2000 == 0) {
                analyzer.addStatus(statusAt(next, spacing), Radio::capA, 1);
                analyzer.addStatus(statusAt(next, spacing), Radio::capB, 1);
            }
            if (frame.radio == Radio::capA) {
                deliver(std::move(frame));
                continue;
            }
            capB.push_back(std::move(frame));
            if (capB.size() < 64) continue;
            for (auto& waiting : capB) deliver(std::move(waiting));
            capB.clear();
        }
    }
    void finish() {
        for (auto& waiting : capB) deliver(std::move(waiting));
        capB.clear();
        buffer.drain([this](const RadioFrame& out) { analyzer.add(out.frame, out.radio); });
    }
};

} // namespace veltrane::generatedsession
