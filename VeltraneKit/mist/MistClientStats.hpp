#pragma once

// One wireless client's statistics as the Mist cloud reports them at the moment of the request:
// where it is connected, how well, its counters since the connection and the service's own times.
// tx is from the AP to the client, rx from the client to the AP; numbers are as the service sends
// them, with no unit converted.

#include "decode/base/MACAddress.hpp"
#include "mist/MistJSON.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace veltrane {

struct MistClientStats {
    std::optional<MACAddress> mac;           // "mac"
    std::optional<std::string> hostname;     // "hostname"
    std::optional<double> rssi;              // "rssi": the client as the AP receives it
    std::optional<double> snr;               // "snr"
    std::optional<std::int64_t> channel;     // "channel"
    std::optional<std::string> band;         // "band": "24", "5", "6"
    std::optional<std::string> proto;        // "proto"
    std::optional<MACAddress> bssid;         // "bssid"
    std::optional<MACAddress> apMAC;         // "ap_mac"
    std::optional<std::string> apID;         // "ap_id"
    std::optional<std::string> ssid;         // "ssid"
    std::optional<std::string> wlanID;       // "wlan_id"
    std::optional<std::string> keyManagement; // "key_mgmt"
    std::optional<double> txRate;            // "tx_rate"
    std::optional<double> rxRate;            // "rx_rate"
    std::optional<std::int64_t> txRetries;   // "tx_retries"
    std::optional<std::int64_t> rxRetries;   // "rx_retries"
    std::optional<std::int64_t> txPackets;   // "tx_pkts", else "tx_packets"
    std::optional<std::int64_t> rxPackets;   // "rx_pkts", else "rx_packets"
    std::optional<std::int64_t> txBytes;     // "tx_bytes"
    std::optional<std::int64_t> rxBytes;     // "rx_bytes"
    std::optional<double> idleTime;          // "idle_time"
    std::optional<bool> powerSaving;         // "power_saving"
    std::optional<double> lastSeen;          // "last_seen": seconds since 1970
    std::optional<double> assocTime;         // "assoc_time": a change means a new connection
    std::optional<double> uptime;            // "uptime"
    MistJSON raw;                            // the value read

    MistClientStats() = default;
    // Never fails. An array is read by its first element (raw is then that element); a member
    // missing or of another kind leaves its field empty.
    explicit MistClientStats(const MistJSON& json);

    friend bool operator==(const MistClientStats&, const MistClientStats&) = default;
};

} // namespace veltrane
