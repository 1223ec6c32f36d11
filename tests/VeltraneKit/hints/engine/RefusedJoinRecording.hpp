#pragma once

// A recording on capA in which AP1 beacons for a minute and refuses the client's association with
// status 17 every 5 s from 1 s on, with its session.json: what the pinned tshark decodes for the
// end-to-end judging and report tests.

#include "kit/TestKit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace veltrane::testing {

struct RefusedJoinRecording {
    static constexpr double t0 = 1700000000.0; // the capture's first frame, sensor time
    static constexpr double span = 60;

    std::string ssid;
    double refusingUntil = span; // no attempt starts from here on; beacons go on
    double offset = 0;           // the sensor's clock ahead of the Mac's, s

    static MACAddress ap1() { return testkit::mac("02:aa:bb:00:00:01"); }
    static MACAddress client() { return testkit::mac("02:cc:dd:ee:00:01"); }

    // The times of the refusals, from the start of the capture.
    std::vector<double> refusals() const {
        std::vector<double> times;
        for (double t = 1; t < refusingUntil; t += 5) times.push_back(t + 0.003);
        return times;
    }

    testkit::Bytes capture() const {
        namespace tk = veltrane::testkit;
        const auto rates = tk::supportedRates({0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c});
        const tk::Elements beaconElements{tk::ssid(ssid), rates, tk::dsParameter(36),
                                          tk::rsn({.akms = {tk::suite::akmPsk}})};
        const tk::Elements requestElements{tk::ssid(ssid), rates, tk::rsn({.akms = {tk::suite::akmPsk}})};
        const MACAddress ap = ap1(), station = client();

        std::vector<std::pair<double, tk::Bytes>> records;
        std::map<MACAddress, std::uint16_t> sequences;
        const auto add = [&](double at, MACAddress from, tk::Frame frame) {
            frame.seq(sequences.try_emplace(from, from == station ? 1 : 100).first->second++);
            auto radiotap = tk::Radiotap().flags(tk::radiotap_flags::fcs).channel(5180).antennaSignal(-50).rate(12);
            records.emplace_back(at, tk::packet(radiotap, frame, tk::Fcs::good));
        };
        for (double t = 0; t <= span; t += 0.5) add(t, ap, tk::beacon(ap, beaconElements));
        for (const double refused : refusals()) {
            const double t = refused - 0.003;
            add(t, station, tk::authentication({ap, station, ap}, {.algorithm = 0, .sequence = 1}));
            add(t + 0.001, ap, tk::authentication({station, ap, ap}, {.algorithm = 0, .sequence = 2}));
            add(t + 0.002, station, tk::associationRequest(ap, station, {}, requestElements));
            add(refused, ap, tk::associationResponse(station, ap, {.status = 17, .aid = 0}, {}));
        }
        std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        tk::PcapWriter pcap;
        for (const auto& [at, packet] : records) pcap.add(t0 + at, packet);
        return pcap.bytes();
    }

    // Started at the first frame and ended a second after the last, in Mac time, with one clock
    // measurement.
    std::string sessionJSON() const {
        return fmt::format(R"({{
  "started": {start:.6f}, "ended": {ended:.6f},
  "clients": [{{"role":"client","address":"02:cc:dd:ee:00:01","linkAddresses":[]}}],
  "clock": {{"measurements":[{{"offset":{offset},"uncertainty":0.01,"measuredAt":{start:.6f}}}]}},
  "configuration": {{}}
}})",
                           fmt::arg("start", t0 - offset), fmt::arg("ended", t0 - offset + span + 1),
                           fmt::arg("offset", offset));
    }
};

} // namespace veltrane::testing
