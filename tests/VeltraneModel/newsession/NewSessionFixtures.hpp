/*
 * Short builders for the Mist radios and APs used by the tests in this folder; MACs are passed as
 * plain integers, and an absent value leaves the field unset, as in a report that lacks it.
 */
#pragma once

#include "mist/MistDeviceStats.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::newsession::test {

inline MistRadioStats radio(std::string band, std::optional<std::int64_t> channel, std::optional<std::int64_t> bandwidth,
                            std::optional<std::uint64_t> mac = std::nullopt) {
    MistRadioStats r;
    r.band = std::move(band);
    r.channel = channel;
    r.bandwidth = bandwidth;
    if (mac) r.mac = MACAddress(*mac);
    return r;
}

inline MistDeviceStats ap(std::optional<std::string> name, std::optional<std::uint64_t> mac,
                          std::vector<MistRadioStats> radios) {
    MistDeviceStats a;
    a.name = std::move(name);
    if (mac) a.mac = MACAddress(*mac);
    a.radios = std::move(radios);
    return a;
}

} // namespace veltrane::newsession::test
