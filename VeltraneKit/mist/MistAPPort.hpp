#pragma once

// What an access point's statistics say about its wired side: one Ethernet port, and what the
// switch at the other end announces over LLDP.

#include "mist/MistJSON.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace veltrane {

struct MistAPPort {
    std::string name;                      // the member name in "port_stat", e.g. "eth0"
    std::optional<bool> up;                // "up"
    std::optional<std::int64_t> speed;     // "speed", Mbit/s
    std::optional<bool> fullDuplex;        // "full_duplex"
    std::optional<std::int64_t> rxErrors;  // "rx_errors"
    std::optional<std::int64_t> rxPackets; // "rx_pkts"

    MistAPPort() = default;
    // Never fails; a value that is not an object gives a port with its name alone.
    MistAPPort(std::string name, const MistJSON& json);

    // "eth0, 1000 Mbit/s, full duplex, 3 errors", absent parts left out.
    std::string text() const;

    friend bool operator==(const MistAPPort&, const MistAPPort&) = default;
};

// Stored form: the field names as keys, "name" always, empty fields left out. Reading needs "name";
// a key of the wrong kind fails.
void to_json(nlohmann::json& j, const MistAPPort& port);
void from_json(const nlohmann::json& j, MistAPPort& port);

struct MistLLDPNeighbor {
    std::optional<std::string> systemName;      // "system_name"
    std::optional<std::string> portID;          // "port_id"
    std::optional<std::string> portDescription; // "port_desc"

    MistLLDPNeighbor() = default;
    // Never fails; a value that is not an object gives every field empty.
    explicit MistLLDPNeighbor(const MistJSON& json);

    // The system name and the port ID (or, when that is empty, the description), joined by ", ";
    // none when neither part is there.
    std::optional<std::string> text() const;

    friend bool operator==(const MistLLDPNeighbor&, const MistLLDPNeighbor&) = default;
};

} // namespace veltrane
