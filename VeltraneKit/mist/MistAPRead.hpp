/*
 * Declares two plain records whose members come from field lists: each list is handed to one macro
 * for the members and to another for visiting them. The JSON functions are free functions in the
 * records' namespace, where the JSON library finds them by argument-dependent lookup. Only the
 * library's forward declarations are included, so code that converts a record must include the
 * full header itself.
 */
#pragma once

// One read of the access point that serves the client, as a session keeps it, and an AP restart
// that consecutive reads imply.

#include "decode/base/MACAddress.hpp"
#include "hints/base/FieldTable.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace veltrane {

struct MistAPRead {
    // When read back from JSON, `time` and `uptime` must be there, while `ap` may be missing.
    struct Restart {
#define VELTRANE_MIST_AP_RESTART(X)                                                                \
    X(double, time) /* when the AP started */                                                      \
    X(double, uptime) /* the uptime the read reported */                                           \
    X(std::optional<MACAddress>, ap)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_MIST_AP_RESTART)
        VELTRANE_FIELDS_VISIT(Restart, VELTRANE_MIST_AP_RESTART)
    };

// The JSON functions and the constructor from device statistics name their fields by hand, so a
// field added here must be added there too. `time` and `lastSeen` share one time scale, since the
// start time is counted back from either; the power figures are in milliwatts.
#define VELTRANE_MIST_AP_READ(X)                                                                   \
    X(double, time)                                                                                \
    X(std::optional<MACAddress>, mac)                                                              \
    X(std::optional<MACAddress>, bssid)                                                            \
    X(std::vector<MACAddress>, radios)                                                             \
    X(std::optional<std::string>, status)                                                          \
    X(std::optional<double>, lastSeen)                                                             \
    X(std::optional<double>, uptime)                                                               \
    X(std::optional<std::string>, version)                                                         \
    X(std::optional<std::string>, powerSource)                                                     \
    X(std::optional<bool>, powerConstrained)                                                       \
    X(std::optional<double>, powerAvailable)                                                       \
    X(std::optional<double>, powerNeeded)                                                          \
    X(std::optional<std::string>, powerMode)
    VELTRANE_FIELDS_MEMBERS(VELTRANE_MIST_AP_READ)
    VELTRANE_FIELDS_VISIT(MistAPRead, VELTRANE_MIST_AP_READ)
};

void to_json(nlohmann::json& j, const MistAPRead& read);
void from_json(const nlohmann::json& j, MistAPRead& read);
void to_json(nlohmann::json& j, const MistAPRead::Restart& restart);
void from_json(const nlohmann::json& j, MistAPRead::Restart& restart);

} // namespace veltrane
