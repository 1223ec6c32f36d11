#pragma once

// The captures a simulated sensor plays to the live benchmarks: per radio, QoS data from its AP to
// one client acknowledged in blocks of 32, and the beacons of 20 APs ten times a second on the
// radio's own channel, `perSecond` frames a second for `span` seconds. Shared by the live session's
// benchmark and the windows'.

#include "decode/base/BaseValues.hpp"
#include "kit/TestKit.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace veltrane::livecaptures {

namespace tk = veltrane::testkit;

inline constexpr double t0 = 1'700'000'000.0;
inline constexpr int apCount = 20;

inline const MACAddress& client() {
    static const MACAddress mac = tk::mac("02:cc:00:00:00:01");
    return mac;
}
inline MACAddress apAt(int i) { return MACAddress(0x02aa'0000'0000ull + static_cast<std::uint64_t>(i)); }

// Writes `radio`'s capture into `folder` (capA.pcap or capB.pcap); each data frame carries `payload`.
inline void write(const std::filesystem::path& folder, Radio radio, double span, int perSecond,
                  const std::string& payload) {
    const int mhz = radio == Radio::capA ? 5180 : 5500;
    const MACAddress ap = apAt(radio == Radio::capA ? 0 : 1);
    const auto radiotap = tk::Radiotap().flags(tk::radiotap_flags::fcs).channel(mhz).antennaSignal(-50).rate(12);
    tk::PcapWriter pcap;
    std::uint16_t sequence = 0, since = 0, firstOfBlock = 0;
    const int frames = static_cast<int>(span * perSecond);
    const int beaconEvery = std::max(1, perSecond / (apCount * 10));
    for (int i = 0; i < frames; ++i) {
        const double at = t0 + static_cast<double>(i) / perSecond + (radio == Radio::capB ? 0.00005 : 0);
        tk::Frame frame = [&]() -> tk::Frame {
            if (i % beaconEvery == 0) {
                const MACAddress beaconing = apAt((i / beaconEvery) % apCount);
                return std::move(tk::beacon(beaconing, {tk::ssid("bench"), tk::dsParameter(36)}).seq(sequence));
            }
            if (since == 32) {
                since = 0;
                return tk::blockAck(ap, client(), 0, firstOfBlock, std::string("\xff\xff\xff\xff\0\0\0\0", 8));
            }
            if (since++ == 0) firstOfBlock = sequence;
            return std::move(tk::qosData(tk::Direction::fromAP, client(), ap, {.tid = 0}, tk::llcSnap(0x0800, payload))
                                 .seq(sequence++ % 4096));
        }();
        pcap.add(at, tk::packet(radiotap, frame, tk::Fcs::good));
    }
    pcap.writeFile(folder / (std::string(rawValue(radio)) + ".pcap"));
}

// The value below which a share `q` of `values` lies (the largest for 1); 0 without values.
inline double quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size()))) - 1;
    return values[std::min(at, values.size() - 1)];
}

} // namespace veltrane::livecaptures
