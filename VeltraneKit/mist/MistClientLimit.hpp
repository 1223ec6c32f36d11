#pragma once

// The per-client rate limit of the client's WLAN over a session's WLAN reads, as the hint facts and
// the Mist view carry it.

#include "hints/base/FieldTable.hpp"
#include "mist/MistWLANSettings.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace veltrane {

struct MistClientLimit {
#define VELTRANE_MIST_CLIENT_LIMIT(X)                                                              \
    X(std::optional<MistWLANSettings::Limit>, limit) /* of the last read */                        \
    X(bool, changed) /* some read had another limit than the last */                               \
    X(bool, shared)
    VELTRANE_FIELDS_MEMBERS(VELTRANE_MIST_CLIENT_LIMIT)
    VELTRANE_FIELDS_VISIT(MistClientLimit, VELTRANE_MIST_CLIENT_LIMIT)

    // The limit of a session's WLAN reads, oldest first; none without reads.
    static std::optional<MistClientLimit> collect(const std::optional<std::vector<MistWLANSettings>>& reads);
};

void to_json(nlohmann::json& j, const MistClientLimit& limit);
void from_json(const nlohmann::json& j, MistClientLimit& limit);

} // namespace veltrane
