#pragma once

// BSS table entries made in a test, as the table would hold them after their beacons.

#include "analysis/BSSEntry.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::testing {

inline MACAddress mac(std::string_view text) { return *MACAddress::parse(text); }

// A BSS known from `source`, with one whole-session signal sample for each dBm given.
inline BSSEntry heardBSS(MACAddress bssid, const std::optional<std::string>& name, std::optional<ChannelInfo> channel,
                         const std::vector<std::int64_t>& samples = {-60},
                         BSSEntry::Source source = BSSEntry::Source::beacon) {
    BSSEntry entry(bssid, 0);
    if (name) entry.ssid = SSID{std::vector<std::uint8_t>(name->begin(), name->end())};
    entry.channel = channel;
    entry.sources = {source};
    for (const auto dBm : samples) entry.signal.record(dBm);
    return entry;
}

} // namespace veltrane::testing
