#pragma once

// The recorded session of the replay's end-to-end story: the session end-to-end test's two
// captures (a join, block acks, a roam, a channel switch announcement, a deauthentication; a 2.4 GHz
// AP and a probe on capB) as pcap files, the session.json and its clock, written by the tests that
// replay it through the pinned tshark.

#include "decode/pipeline/TsharkDecoder.hpp"
#include "host/Channel.hpp"

#include "kit/TestKit.hpp"
#include "../SessionEndToEndCaptures.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace veltrane::recordedsession {

namespace tk = veltrane::testkit;

using sessionendtoend::ap1;
using sessionendtoend::ap2;
using sessionendtoend::ap3;
using sessionendtoend::client;
using sessionendtoend::t0;
using sessionendtoend::addbaRequest;
using sessionendtoend::addbaResponse;
using sessionendtoend::beaconElements;
using sessionendtoend::bitmap;
using sessionendtoend::ipPayload;
using sessionendtoend::requestElements;
inline const MACAddress referenceDevice = tk::mac("02:cc:dd:ee:00:99");
inline constexpr double offset = 0.25; // sensor clock minus the Mac's

// A radio's capture written as the sensor records it.
class Script : public sessionendtoend::Script {
public:
    explicit Script(std::uint16_t frequency) : sessionendtoend::Script(frequency, sessionendtoend::Format::pcap) {}
};

// The end-to-end session's captures as the sensor records them.
inline tk::Bytes captureA() { return sessionendtoend::captureA(sessionendtoend::Format::pcap); }
inline tk::Bytes captureB() { return sessionendtoend::captureB(sessionendtoend::Format::pcap); }

inline std::string at(double seconds) { return fmt::format("{:.6f}", t0 + seconds); }
// A sensor time as the Mac's clock wrote it.
inline std::string mac(double sensorSeconds) { return at(sensorSeconds - offset); }

inline std::string sessionJSON() {
    return fmt::format(R"({{
  "started": {start}, "ended": {ended},
  "clients": [{{"role":"client","address":"02:cc:dd:ee:00:01","linkAddresses":[]}},
              {{"role":"reference","address":"02:cc:dd:ee:00:99","linkAddresses":[],
                "addresses":[{{"address":"02:cc:dd:ee:00:98","time":{refTime}}}]}}],
  "clock": {{"measurements":[{{"offset":{offset},"uncertainty":0.01,"measuredAt":{start}}}]}},
  "tunes": [{{"time":{start},"radio":"capA","primaryMHz":5180,"widthMHz":20}},
            {{"time":{start},"radio":"capB","primaryMHz":2412,"widthMHz":20}}],
  "captures": [{{"radio":"capA","kind":"focus","filter":"wlan addr1 02:cc:dd:ee:00:01","started":{start}}}],
  "searches": [{{"lost":{lost},"started":{searched},"found":{found},"bssid":"02:aa:bb:00:00:02"}}],
  "sleeps": [{{"start":{sleep},"end":{woke}}}],
  "deafRadios": [{{"radio":"capB","start":1,"end":2,"serving":false,"pi":{{"start":{deaf},"end":{heard}}}}}],
  "detachments": [{{"start":{left},"piStart":{piLeft},"piEnd":{piBack}}}],
  "configuration": {{}}
}})",
                       fmt::arg("start", at(0)), fmt::arg("ended", at(200)), fmt::arg("refTime", mac(60)),
                       fmt::arg("offset", offset), fmt::arg("lost", mac(5)), fmt::arg("searched", mac(6)),
                       fmt::arg("found", mac(8)), fmt::arg("sleep", mac(20)), fmt::arg("woke", mac(30)),
                       fmt::arg("deaf", at(40)), fmt::arg("heard", at(50)), fmt::arg("left", mac(4.6)),
                       fmt::arg("piLeft", at(4.6)), fmt::arg("piBack", at(100)));
}

inline std::vector<Frame> decode(const std::string& tshark, const tk::Bytes& capture) {
    const TsharkDecoder decoder(tshark, true);
    Channel<std::string> pcap;
    pcap.send(capture);
    pcap.finish();
    auto stream = decoder.decodeFrames(std::move(pcap), nullptr);
    std::vector<Frame> frames;
    while (auto frame = stream.receive()) frames.push_back(std::move(*frame));
    return frames;
}

// The whole session folder: both captures (capA's ending in half a record header, as a crash
// leaves it), their status files, session.json and a survey with one unreadable line.
inline void writeFolder(const std::filesystem::path& folder) {
    tk::writeFile(folder / "capA.pcap", captureA() + std::string(9, '\x05'));
    tk::writeFile(folder / "capB.pcap", captureB());
    tk::writeFile(folder / "capA.status", "start iface=capA insns=12 kernel_filter=yes run=1\nstats ts=" + at(5) +
                                              " recv=52 drop=0 ifdrop=0 written=52 run=1\n");
    tk::writeFile(folder / "capB.status", "start iface=capB insns=12 kernel_filter=yes run=1\nstats ts=" + at(5) +
                                              " recv=6 drop=1 ifdrop=0 written=5 run=1\n");
    tk::writeFile(folder / "session.json", sessionJSON());
    tk::writeFile(folder / "survey.jsonl", R"({"frequency":5180,"scan":1,"time":)" + at(3) + "}\n{\"frequency\":\n" +
                                               R"({"frequency":2412,"scan":2,"time":)" + at(1) + "}\n");
}

} // namespace veltrane::recordedsession
