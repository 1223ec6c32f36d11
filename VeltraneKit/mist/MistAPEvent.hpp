/*
 * Declares the event as plain data: a kind, two times, an address and optional details. A single
 * table of fields feeds the member and visitor macros, while the JSON functions are written out by
 * hand, so a new field has to be added to both of those as well.
 */
#pragma once

// Something an access point did that the Mist cloud logged, as a session keeps it.

#include "decode/base/MACAddress.hpp"
#include "hints/base/FieldTable.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace veltrane {

struct MistAPEvent {
    // A new kind also needs its place in allKinds, its text in rawValue and its wording in text(),
    // and a type in kindsByType() if read() is to produce it.
    enum class Kind {
        restarted,
        restartedByUser,
        cloudLost,
        cloudBack,
        rrm,
        radar,
        configuredByUser,
        configFailed,
        upgradeStarted,
        upgraded,
        upgradeFailed,
        beaconStuck,
        portDown,
        portUp,
    };

// The "pre" fields hold the value before a change and their partners the value after it, widths in
// MHz and power in dBm. An empty optional means the value was not given, which differs from 0:
// radioOn() takes an earlier width or power of 0 as a radio that was off.
#define VELTRANE_MIST_AP_EVENT(X)                                                                  \
    X(double, seen) /* when the fetch that carried it began */                                     \
    X(double, time)                                                                                \
    X(MACAddress, ap)                                                                              \
    X(Kind, kind, Kind::restarted)                                                                 \
    X(std::optional<std::string>, band)                                                            \
    X(std::optional<std::int64_t>, preChannel)                                                     \
    X(std::optional<std::int64_t>, channel)                                                        \
    X(std::optional<std::int64_t>, preWidth)                                                       \
    X(std::optional<std::int64_t>, width)                                                          \
    X(std::optional<std::int64_t>, prePower)                                                       \
    X(std::optional<std::int64_t>, power)                                                          \
    X(std::optional<std::string>, reason)                                                          \
    X(std::optional<std::string>, port)
    VELTRANE_FIELDS_MEMBERS(VELTRANE_MIST_AP_EVENT)
    VELTRANE_FIELDS_VISIT(MistAPEvent, VELTRANE_MIST_AP_EVENT)
};

// The case names.
std::span<const std::pair<MistAPEvent::Kind, std::string_view>> enumTexts(MistAPEvent::Kind);

// Throws JSONEncodingError when either time is not finite; empty optionals are left out of the
// object.
void to_json(nlohmann::json& j, const MistAPEvent& event);
void from_json(const nlohmann::json& j, MistAPEvent& event);

} // namespace veltrane
