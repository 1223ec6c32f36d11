/*
 * Reads an access point's port and its LLDP neighbour from Mist's JSON, and gives each a one-line
 * text. The constructors accept whatever is there and leave the rest empty; only the port has a
 * stored form, whose reader is strict about the name.
 */
#include "mist/MistAPPort.hpp"

#include "mist/StoredJSON.hpp"

#include <nlohmann/json.hpp>

namespace veltrane {

MistAPPort::MistAPPort(std::string name, const MistJSON& json) : name(std::move(name)) {
    up = json.memberOrNull("up").boolValue();
    speed = json.memberOrNull("speed").intValue();
    fullDuplex = json.memberOrNull("full_duplex").boolValue();
    rxErrors = json.memberOrNull("rx_errors").intValue();
    rxPackets = json.memberOrNull("rx_pkts").intValue();
}

// Parts that are unknown are skipped, so a port may read "eth0, 1000 Mbit/s, full duplex, 1 error"
// or just "eth0". An error count of 0 is known and is shown as "0 errors".
std::string MistAPPort::text() const {
    std::string text = name;
    const auto add = [&text](const std::string& part) {
        if (!text.empty()) text += ", ";
        text += part;
    };
    if (speed) add(std::to_string(*speed) + " Mbit/s");
    if (fullDuplex) add(*fullDuplex ? "full duplex" : "half duplex");
    if (rxErrors) add(std::to_string(*rxErrors) + (*rxErrors == 1 ? " error" : " errors"));
    return text;
}

void to_json(nlohmann::json& j, const MistAPPort& port) {
    j = nlohmann::json::object();
    j["name"] = port.name;
    if (port.up) j["up"] = *port.up;
    if (port.speed) j["speed"] = *port.speed;
    if (port.fullDuplex) j["fullDuplex"] = *port.fullDuplex;
    if (port.rxErrors) j["rxErrors"] = *port.rxErrors;
    if (port.rxPackets) j["rxPackets"] = *port.rxPackets;
}

// Works on a local port first, so a throw halfway leaves the caller's unchanged.
void from_json(const nlohmann::json& j, MistAPPort& port) {
    using namespace storedjson;
    object(j);
    MistAPPort read;
    read.name = text(required(j, "name"), "name");
    read.up = optional(j, "up", boolean);
    read.speed = optional(j, "speed", integer);
    read.fullDuplex = optional(j, "fullDuplex", boolean);
    read.rxErrors = optional(j, "rxErrors", integer);
    read.rxPackets = optional(j, "rxPackets", integer);
    port = std::move(read);
}

MistLLDPNeighbor::MistLLDPNeighbor(const MistJSON& json) {
    systemName = json.memberOrNull("system_name").stringValue();
    portID = json.memberOrNull("port_id").stringValue();
    portDescription = json.memberOrNull("port_desc").stringValue();
}

// Joins system and port as in "sw1, ge-0/0/1", or gives whichever one is known; nothing when
// neither is.
std::optional<std::string> MistLLDPNeighbor::text() const {
    std::optional<std::string> text = systemName;
    // An empty port ID counts as missing here, so the description takes its place.
    const auto& port = portID && !portID->empty() ? portID : portDescription;
    if (port) text = text ? *text + ", " + *port : *port;
    return text;
}

} // namespace veltrane
