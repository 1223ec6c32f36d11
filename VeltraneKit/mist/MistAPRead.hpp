#pragma once

// One read of the access point that serves the client: its radios' addresses, status, firmware,
// uptime, power over Ethernet and Ethernet ports, as a session keeps it; and what consecutive reads
// tell (a restart, a growing error count, a power budget too small).

#include "decode/base/MACAddress.hpp"
#include "mist/MistAPPort.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {

struct MistDeviceStats;

struct MistAPRead {
    // One restart of an AP seen in the reads, on the session's capture clock.
    struct Restart {
        double time = 0;   // when the AP started
        double uptime = 0; // the uptime the read reported
        std::optional<MACAddress> ap;

        friend bool operator==(const Restart&, const Restart&) = default;
    };

    // The same serving AP is read again only after more than this many seconds.
    static constexpr double readInterval = 55;
    // Reads of one AP are compared only when at least this many seconds apart.
    static constexpr double compareSpan = 110;

    double time = 0;
    std::optional<MACAddress> mac;
    std::optional<MACAddress> bssid;   // the client's BSSID at the read
    std::vector<MACAddress> radios;    // in the order of the statistics' radios
    std::optional<std::string> status; // "connected", "disconnected"
    std::optional<double> lastSeen;
    std::optional<double> uptime;      // seconds up at lastSeen
    std::optional<std::string> version;
    std::optional<std::string> powerSource;
    std::optional<bool> powerConstrained;
    std::optional<double> powerAvailable; // mW
    std::optional<double> powerNeeded;    // mW
    std::optional<std::string> powerMode; // without a final "."
    std::vector<MistAPPort> ports;        // by name

    MistAPRead() = default;
    MistAPRead(const MistDeviceStats& device, std::optional<MACAddress> bssid, double time);

    // (title, value) lines: power supply, uplink, switch, uptime, firmware, those present.
    std::vector<std::pair<std::string, std::string>> lines(const std::optional<std::string>& switchText) const;
    // "PoE, 12.9 W available, 15.4 W needed, constrained: 802.3at"; none without any part.
    std::optional<std::string> powerText() const;
    // The fastest port not known to be down; the first of equal speeds.
    const MistAPPort* uplinkPort() const;
    // The growth of a port counter since an earlier read of the same AP, summed over the ports;
    // none across a restart or when no port gives one.
    std::optional<std::int64_t> portGrowth(std::optional<std::int64_t> MistAPPort::*counter, const MistAPRead& since) const;
    std::optional<std::int64_t> rxErrorsGrowth(const MistAPRead& since) const;
    std::optional<std::int64_t> rxPacketsGrowth(const MistAPRead& since) const;
    // Constrained, and the need exceeds what is available (or, without that, the mode is 802.3af).
    bool isPowerShort(double neededMilliwatts) const;
    bool isDisconnected() const { return status == "disconnected"; }
    // lastSeen (else time) minus uptime.
    std::optional<double> startTime() const;
    // True when no AP is asked.
    bool isOf(const std::optional<MACAddress>& ap) const { return !ap || mac == ap; }
    // Whether `radios` holds an address of the same radio family as `address`: equal, differing in
    // the last hexadecimal digit only, or in the first octet only.
    static bool radioAddressMatches(MACAddress address, const std::vector<MACAddress>& radios);

    friend bool operator==(const MistAPRead&, const MistAPRead&) = default;
};

// The field names as keys, absent optionals left out; "time", "radios" and "ports" required.
void to_json(nlohmann::json& j, const MistAPRead& read);
void from_json(const nlohmann::json& j, MistAPRead& read);
// {"time": number, "uptime": number, "ap": address text, optional}
void to_json(nlohmann::json& j, const MistAPRead::Restart& restart);
void from_json(const nlohmann::json& j, MistAPRead::Restart& restart);

} // namespace veltrane
