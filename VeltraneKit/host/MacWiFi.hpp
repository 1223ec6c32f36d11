#pragma once

// The computer's own Wi-Fi radio against the sensor's channels: a channel as a span of
// frequencies, one reading of the radio, and the warnings a reading gives. Plain values; nothing
// here talks to the system (Nl80211WiFiReader reads the radio).

#include "analysis/channels/Band.hpp"
#include "decode/base/MACAddress.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace veltrane {

// One occupied channel: its primary and width, and the edges low...high in MHz.
struct ChannelSpan {
    Band band = Band::ghz24;       // band of the primary
    std::int64_t primaryMHz = 0;   // centre of the 20-MHz primary channel
    std::int64_t width = 0;        // MHz
    std::int64_t low = 0;          // centre - width/2
    std::int64_t high = 0;         // centre + width/2

    // The span of a channel. Without a centre it is the centre of the channel of that width which
    // holds the primary, or the primary itself when there is no such channel. None when the
    // primary lies outside the three bands.
    static std::optional<ChannelSpan> make(std::int64_t primaryMHz, std::int64_t width,
                                           std::optional<std::int64_t> centerMHz = std::nullopt);

    // The channel number of the primary.
    std::optional<std::int64_t> channel() const;
    // Strict overlap: spans that only touch do not overlap.
    bool overlaps(const ChannelSpan& other) const { return low < other.high && other.low < high; }
    // Both edges excluded.
    bool contains(std::int64_t frequencyMHz) const { return low < frequencyMHz && frequencyMHz < high; }

    friend bool operator==(const ChannelSpan&, const ChannelSpan&) = default;
};

// One reading of the computer's Wi-Fi radio.
struct MacWiFi {
    bool on = false;                     // the radio is powered
    std::optional<ChannelSpan> channel;  // none when powered but not associated, or off
    std::optional<MACAddress> address;   // hardware address of the Wi-Fi interface, when known
    bool awdl = false;                   // the peer-to-peer interface "awdl0" is up
    std::optional<bool> bluetooth;       // none when it cannot be told
    bool busy = false;                   // the interface carries traffic

    // The command the views show for taking the peer-to-peer interface down.
    static constexpr std::string_view awdlCommand = "sudo ifconfig awdl0 down";
    // Its social frequencies (channels 6, 44 and 149), in the order they are looked for.
    static constexpr std::array<std::int64_t, 3> awdlFrequencies{2437, 5220, 5745};

    struct Warning {
        // The radio is idle on a channel that overlaps one where the sensor listens.
        struct SameChannel {
            ChannelSpan span; // the computer's own channel
            bool clientsAP = false;
            friend bool operator==(const SameChannel&, const SameChannel&) = default;
        };
        // As SameChannel, and the radio carries traffic.
        struct TrafficOnChannel {
            ChannelSpan span;
            bool clientsAP = false;
            friend bool operator==(const TrafficOnChannel&, const TrafficOnChannel&) = default;
        };
        // The peer-to-peer interface is up and this social frequency lies where the sensor listens.
        struct AWDL {
            std::int64_t frequencyMHz = 0;
            friend bool operator==(const AWDL&, const AWDL&) = default;
        };
        // Wi-Fi is on without a channel, so it scans.
        struct Scanning {
            friend bool operator==(const Scanning&, const Scanning&) = default;
        };
        // Bluetooth is on and the sensor listens in the 2.4 GHz band.
        struct Bluetooth {
            friend bool operator==(const Bluetooth&, const Bluetooth&) = default;
        };

        std::variant<SameChannel, TrafficOnChannel, AWDL, Scanning, Bluetooth> value;

        static Warning sameChannel(ChannelSpan span, bool clientsAP) { return {SameChannel{span, clientsAP}}; }
        static Warning trafficOnChannel(ChannelSpan span, bool clientsAP) { return {TrafficOnChannel{span, clientsAP}}; }
        static Warning awdl(std::int64_t frequencyMHz) { return {AWDL{frequencyMHz}}; }
        static Warning scanning() { return {Scanning{}}; }
        static Warning bluetooth() { return {Bluetooth{}}; }

        // Whether the computer is actively disturbing: traffic on the channel, AWDL, Bluetooth.
        bool isActive() const;

        friend bool operator==(const Warning&, const Warning&) = default;
    };

    // The warnings against the spans the sensor listens on (in the caller's order): the channel
    // one (or scanning), then AWDL, then Bluetooth; at most three. `clientsAP` tells whether this
    // computer is associated to the client's access point.
    std::vector<Warning> warnings(const std::vector<ChannelSpan>& spans, bool clientsAP) const;

    friend bool operator==(const MacWiFi&, const MacWiFi&) = default;
};

} // namespace veltrane
