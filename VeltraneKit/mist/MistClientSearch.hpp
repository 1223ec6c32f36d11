#pragma once

// A search of the service's clients: one answer, and one client in it as the new-session sheet
// shows it. Where an element carries both a list of values and the latest under "last_…", the
// summary takes the latest, falling back to the list's last entry.

#include "decode/base/MACAddress.hpp"
#include "mist/MistJSON.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

struct MistClientSummary {
    std::optional<MACAddress> mac;          // "mac"
    std::optional<std::string> hostname;    // "last_hostname", else "hostname"
    std::optional<std::string> username;    // "last_username", else "username"
    std::optional<std::string> ip;          // "last_ip", else "ip"
    std::optional<MACAddress> ap;           // "last_ap"
    std::optional<std::string> ssid;        // "last_ssid", else "ssid"
    std::optional<std::string> band;        // "band"
    std::optional<std::string> protocol;    // "protocol"
    std::optional<bool> randomMAC;          // "random_mac"
    std::optional<std::string> siteID;      // "site_id"
    std::optional<std::string> manufacturer; // "mfg"
    std::optional<double> timestamp;        // "timestamp"
    MistJSON raw;

    MistClientSummary() = default;
    // Never fails.
    explicit MistClientSummary(const MistJSON& json);
    // The reading of {"mac": the address's Mist text}: a client known by its address alone.
    explicit MistClientSummary(MACAddress mac);

    // The answers of several searches as one list: one entry per address (the newer record, with
    // the other's host and user name where it lacks them) at the place the address first came,
    // entries without an address each on their own; newest first, ties in that order.
    static std::vector<MistClientSummary> merged(const std::vector<std::vector<MistClientSummary>>& lists);
    // Whether a typed text finds this client: in the host or user name without regard to case, or,
    // for at least two hexadecimal digits (":", "-" and "." dropped), in its address.
    static bool matches(const MistClientSummary& summary, std::string_view text);

    friend bool operator==(const MistClientSummary&, const MistClientSummary&) = default;
};

struct MistClientSearch {
    std::vector<MistClientSummary> results; // "results", every element, in order
    std::optional<std::int64_t> total;      // "total"
    std::optional<std::string> next;        // "next": never followed

    MistClientSearch() = default;
    // Never fails.
    explicit MistClientSearch(const MistJSON& json);

    friend bool operator==(const MistClientSearch&, const MistClientSearch&) = default;
};

} // namespace veltrane
