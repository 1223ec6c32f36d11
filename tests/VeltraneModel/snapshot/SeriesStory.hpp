#pragma once

// Sessions for the chart series, told as frames through the real session analyzer: beacons of the
// client's network and of another one, QoS data both ways at set rates with the block acks that
// settle it, joins and roams.

#include "snapshot/Series.hpp"

#include "VeltraneKit/session/SessionStory.hpp"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::testing {

inline const MACAddress guestAP = mac("02:00:00:00:0c:03"); // another network on the same channel

inline Elements networkNamed(std::string_view ssid) {
    Elements e = networkElements();
    e.ssid = SSID{{ssid.begin(), ssid.end()}};
    return e;
}

// The bits of a compressed block-ack bitmap, by offset from its start.
inline std::vector<std::uint8_t> bits(std::initializer_list<int> set) {
    std::vector<std::uint8_t> b(8, 0);
    for (const int i : set) b[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(1u << (i % 8));
    return b;
}

struct SeriesStory : SessionStory {
    using SessionStory::SessionStory;

    // Beacons of `ap` at each of the given times.
    void beaconsAt(MACAddress ap, std::int64_t signal, std::initializer_list<double> times,
                   const Elements& elements = networkElements()) {
        for (const double t : times) beacon(t, ap, signal, elements);
    }
    // A beacon every second from `from` up to before `to`, `offset` into each second.
    void beaconsEverySecond(MACAddress ap, std::int64_t signal, int from, int to, double offset = 0.2,
                            const Elements& elements = networkElements()) {
        for (int s = from; s < to; ++s) beacon(s + offset, ap, signal, elements);
    }

    // A QoS data frame of 1000 bytes of the AP to the client (downlink) or back, VHT at `mcs` with
    // `streams` over `width` MHz (20, 40 or 80).
    FrameBuilder qos(double t, MACAddress ap, bool downlink, std::int64_t sequence, std::int64_t mcs = 7,
                     std::int64_t streams = 2, std::int64_t width = 80) {
        const MACAddress from = downlink ? ap : storyClient;
        const MACAddress to = downlink ? storyClient : ap;
        const std::int64_t code = width == 80 ? 4 : width == 40 ? 1 : 0; // radiotap's VHT bandwidth
        return std::move(FrameBuilder::data(to, from, ap)
                             .tid(0)
                             .sequence(sequence)
                             .vht(mcs, streams, code)
                             .dataRate(200.0)
                             .length(1000)
                             .time(t));
    }
    // A compressed block ack from the receiver of the data: the client's for the downlink.
    void blockAck(double t, MACAddress ap, bool downlink, std::int64_t start, std::vector<std::uint8_t> bitmap) {
        const MACAddress from = downlink ? storyClient : ap;
        const MACAddress to = downlink ? ap : storyClient;
        add(FrameBuilder(FrameType::blockAck).ra(to).ta(from).compressedBlockAck(0, start, std::move(bitmap)).time(t));
    }
    // `bursts` bursts of two downlink MPDUs, each answered by a block ack for both, from `t`.
    std::int64_t acknowledgedBursts(double t, MACAddress ap, std::int64_t sequence, int bursts, std::int64_t mcs = 7,
                                    std::int64_t streams = 2) {
        for (int b = 0; b < bursts; ++b) {
            const double at = t + 0.05 * b;
            add(qos(at, ap, true, sequence, mcs, streams).signal(-48).chainSignal(0, -50).chainSignal(1, -52));
            add(qos(at + 0.001, ap, true, sequence + 1, mcs, streams).signal(-48).chainSignal(0, -50).chainSignal(1, -52));
            blockAck(at + 0.002, ap, true, sequence, bits({0, 1}));
            sequence += 2;
        }
        return sequence;
    }
    // A reassociation from `from` to `to` that the new AP accepts, with its 4-way handshake.
    void roam(double t, MACAddress to, MACAddress from, std::int64_t status = 0) {
        reassociate(t, to, from);
        add(FrameBuilder::management(FrameType::reassociationResponse, storyClient, to, to)
                .statusCode(status)
                .aid(1)
                .time(t + 0.001));
        if (status == 0) fourWay(t + 0.01, storyClient, to);
    }
};

// Beacons of the client's network (AP1 at −50, AP2 at −60) and of another one every half second
// from 5 to 30 s; the client joins AP1 at 10 s. From 11 to 19 s, each second: ten MPDUs of AP1 to
// the client at VHT MCS 7, 2 streams, 80 MHz, acknowledged by five block acks, and four of the
// client to AP1 at MCS 5, 1 stream, 40 MHz, with one block ack (too few for a share). The client
// roams to AP2 at 20 s; from 21 to 24 s AP2 sends as AP1 did.
inline SeriesStory networkSession() {
    SeriesStory s;
    for (double t = 5.0; t < 30.0; t += 0.5) {
        s.beacon(t, storyAP1, -50);
        s.beacon(t + 0.01, storyAP2, -60);
        s.beacon(t + 0.02, guestAP, -70, networkNamed("guest"));
    }
    s.join(10.0, storyAP1);
    std::int64_t downlink = 100;
    std::int64_t uplink = 500;
    for (int k = 11; k < 20; ++k) {
        downlink = s.acknowledgedBursts(k + 0.1, storyAP1, downlink, 5);
        for (int i = 0; i < 4; ++i) s.add(s.qos(k + 0.6 + 0.01 * i, storyAP1, false, uplink++, 5, 1, 40));
        s.blockAck(k + 0.7, storyAP1, false, uplink - 4, bits({0, 1, 2, 3}));
    }
    s.roam(20.0, storyAP2, storyAP1);
    for (int k = 21; k < 25; ++k) downlink = s.acknowledgedBursts(k + 0.1, storyAP2, downlink, 5);
    return s;
}

// Every number of a series, by field, that is not finite.
inline std::vector<std::string> nonFinite(const Series& series) {
    std::vector<std::string> found;
    const auto check = [&](const std::string& where, double value) {
        if (!std::isfinite(value)) found.push_back(where + " " + std::to_string(value));
    };
    const auto points = [&](const std::string& name, const auto& list) {
        for (const auto& point : list) {
            check(name + " time", point.time);
            if (point.value) check(name + " value", *point.value);
        }
    };
    check("interval", series.interval);
    points("blockAckSuccess", series.blockAckSuccess);
    points("retryFraction", series.retryFraction);
    points("airtime", series.airtime);
    points("throughput", series.throughput);
    points("medianMCS", series.medianMCS);
    points("medianRate", series.medianRate);
    points("streams", series.streams);
    points("narrower", series.narrower);
    points("captureShare", series.captureShare);
    for (const auto& point : series.servingSignal) {
        check("servingSignal time", point.time);
        check("servingSignal value", point.value);
    }
    for (const auto& line : series.network)
        for (const auto& point : line.points) {
            check("network time", point.time);
            check("network value", point.value);
        }
    for (const double roam : series.roams) check("roams", roam);
    for (const auto& point : series.apFrames) {
        check("apFrames time", point.time);
        check("apFrames value", point.value);
        for (const auto& [chain, value] : point.chains) check("apFrames chain", value);
        if (point.captureShare) check("apFrames captureShare", *point.captureShare);
    }
    for (const auto& [link, counts] : series.total)
        for (const auto& [direction, metrics] : counts.directions) check("total signal", metrics.dataSignal.sum);
    return found;
}

} // namespace veltrane::testing
