#pragma once

// This computer's Wi-Fi station interface as the kernel's nl80211 interface reports it: its name,
// whether it is powered, and the channel it is on.

#include "host/MacWiFi.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace veltrane {

struct WiFiInterfaceReading {
    std::string name;                   // the network interface, e.g. "wlan0"
    bool on = false;                    // the interface is up (powered, not blocked)
    std::optional<ChannelSpan> channel; // none when off, not associated, or outside the bands

    friend bool operator==(const WiFiInterfaceReading&, const WiFiInterfaceReading&) = default;
};

namespace Nl80211WiFiReader {

// The first Wi-Fi station interface (lowest interface index). None when there is none: no Wi-Fi
// device, no nl80211 in the kernel, or the netlink socket cannot be used. Never throws.
std::optional<WiFiInterfaceReading> read();

// The reading of one interface from what nl80211 gives: powered or not, the operating frequency
// and the nl80211 channel width (enum nl80211_chan_width), both none when not associated.
WiFiInterfaceReading reading(std::string name, bool up, std::optional<std::uint32_t> frequencyMHz,
                             std::optional<std::uint32_t> channelWidth);

// MHz of an nl80211 channel width: 40, 80, or 160 (also for 80+80); 20 for every other value.
std::int64_t widthMHz(std::uint32_t channelWidth);

} // namespace Nl80211WiFiReader

} // namespace veltrane
