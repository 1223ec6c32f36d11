#pragma once

// The usual levels of five measures over a session's judged windows. The hint engine levels them
// and stores them on the facts it judges for a whole session, so both sides share the type.

#include "hints/base/FieldTable.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace veltrane {

struct UsualLevel {
#define VELTRANE_USUAL_LEVEL(X)                                                                    \
    X(std::optional<double>, retryBit)                                                             \
    X(std::optional<double>, mist)                                                                 \
    X(std::optional<double>, client)                                                               \
    X(std::optional<double>, downlinkSuccess)                                                      \
    X(std::optional<double>, uplinkSuccess)
    VELTRANE_FIELDS_MEMBERS(VELTRANE_USUAL_LEVEL)
    VELTRANE_FIELDS_VISIT(UsualLevel, VELTRANE_USUAL_LEVEL)
};

void to_json(nlohmann::json& j, const UsualLevel& level);
void from_json(const nlohmann::json& j, UsualLevel& level);

} // namespace veltrane
