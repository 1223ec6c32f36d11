#pragma once

// A recording on capA in which AP1 beacons for a minute and refuses the client's association with
// status 17 every 5 s from 1 s on, with its session.json: what the pinned tshark decodes for the
// end-to-end judging and report tests. Its joined form lets the client in after the refusals and
// adds the network's second AP on capB: the simulated sensor's folder of the live end-to-end test
// and of the application's demo.

#include "kit/TestKit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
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

    static MACAddress ap2() { return testkit::mac("02:aa:bb:00:00:02"); }

    // The joined form's story: refused until 26 s, let in at `joined`.
    static constexpr double joined = 31;
    static RefusedJoinRecording joinedStory(std::string ssid) {
        RefusedJoinRecording story{std::move(ssid)};
        story.refusingUntil = 26;
        return story;
    }

    // The packets of capA by their time from the start of the capture, in time order.
    std::vector<std::pair<double, testkit::Bytes>> records() const {
        namespace tk = veltrane::testkit;
        const auto rates = tk::supportedRates({0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c});
        const tk::Elements beaconElements{tk::ssid(ssid), rates, tk::dsParameter(36),
                                          tk::rsn({.akms = {tk::suite::akmPsk}})};
        const tk::Elements requestElements{tk::ssid(ssid), rates, tk::rsn({.akms = {tk::suite::akmPsk}})};
        const MACAddress ap = ap1(), station = client();

        std::vector<std::pair<double, tk::Bytes>> out;
        std::map<MACAddress, std::uint16_t> sequences;
        const auto add = [&](double at, MACAddress from, tk::Frame frame) {
            frame.seq(sequences.try_emplace(from, from == station ? 1 : 100).first->second++);
            auto radiotap = tk::Radiotap().flags(tk::radiotap_flags::fcs).channel(5180).antennaSignal(-50).rate(12);
            out.emplace_back(at, tk::packet(radiotap, frame, tk::Fcs::good));
        };
        for (double t = 0; t <= span; t += 0.5) add(t, ap, tk::beacon(ap, beaconElements));
        for (const double refused : refusals()) {
            const double t = refused - 0.003;
            add(t, station, tk::authentication({ap, station, ap}, {.algorithm = 0, .sequence = 1}));
            add(t + 0.001, ap, tk::authentication({station, ap, ap}, {.algorithm = 0, .sequence = 2}));
            add(t + 0.002, station, tk::associationRequest(ap, station, {}, requestElements));
            add(refused, ap, tk::associationResponse(station, ap, {.status = 17, .aid = 0}, {}));
        }
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        return out;
    }

    testkit::Bytes capture() const {
        testkit::PcapWriter pcap;
        for (const auto& [at, packet] : records()) pcap.add(t0 + at, packet);
        return pcap.bytes();
    }

    // The simulated sensor's folder: capA holds the refusals until `refusingUntil`, then at
    // `joined` s the AP lets the client in and sends it QoS data that the client acknowledges in
    // blocks every 0.1 s; capB holds the second AP's beacons on its own channel. Each radio has two
    // recorded status lines. The same story gives the same bytes.
    void writeJoinedFolder(const std::filesystem::path& folder) const {
        namespace tk = veltrane::testkit;
        const MACAddress ap = ap1(), station = client();
        const auto rates = tk::supportedRates({0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c});
        const auto rsn = tk::rsn({.akms = {tk::suite::akmPsk}});
        const auto packet = [](int mhz, tk::Frame frame, std::uint16_t sequence) {
            frame.seq(sequence);
            return tk::packet(tk::Radiotap().flags(tk::radiotap_flags::fcs).channel(mhz).antennaSignal(-50).rate(12),
                              frame, tk::Fcs::good);
        };
        auto capA = records();
        std::vector<std::pair<double, tk::Bytes>> capB;
        std::uint16_t fromClient = 500, fromAP = 900;
        capA.emplace_back(joined, packet(5180, tk::authentication({ap, station, ap}, {.algorithm = 0, .sequence = 1}), fromClient++));
        capA.emplace_back(joined + 0.001,
                          packet(5180, tk::authentication({station, ap, ap}, {.algorithm = 0, .sequence = 2}), fromAP++));
        capA.emplace_back(joined + 0.002,
                          packet(5180, tk::associationRequest(ap, station, {}, {tk::ssid(ssid), rates, rsn}), fromClient++));
        capA.emplace_back(joined + 0.003,
                          packet(5180, tk::associationResponse(station, ap, {.status = 0, .aid = 1}, {}), fromAP++));
        for (double t = joined + 0.5; t <= span; t += 0.1) {
            const std::uint16_t first = fromAP;
            for (int i = 0; i < 4; ++i)
                capA.emplace_back(t + 0.001 * i, packet(5180,
                                                        tk::qosData(tk::Direction::fromAP, station, ap, {.tid = 0},
                                                                    tk::llcSnap(0x0800, "data")),
                                                        fromAP++));
            capA.emplace_back(t + 0.005,
                              packet(5180, tk::blockAck(ap, station, 0, first, std::string("\x0f\0\0\0\0\0\0\0", 8)), 0));
        }
        for (double t = 0.05; t <= span; t += 0.1)
            capB.emplace_back(t, packet(5500, tk::beacon(ap2(), {tk::ssid(ssid), rates, tk::dsParameter(100), rsn}), fromAP++));
        for (auto* radio : {&capA, &capB}) {
            std::stable_sort(radio->begin(), radio->end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            tk::PcapWriter pcap;
            for (const auto& [at, bytes] : *radio) pcap.add(t0 + at, bytes);
            pcap.writeFile(folder / (radio == &capA ? "capA.pcap" : "capB.pcap"));
        }
        for (const char* role : {"capA", "capB"})
            tk::writeFile(folder / fmt::format("{}.status", role),
                          fmt::format("stats ts={:.3f} recv=10 drop=0 ifdrop=0 written=10 utrunc=0 bad=0\n"
                                      "stats ts={:.3f} recv=20 drop=0 ifdrop=0 written=20 utrunc=0 bad=0\n",
                                      t0 + 5.5, t0 + 20.5));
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
