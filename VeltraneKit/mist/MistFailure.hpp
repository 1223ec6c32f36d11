#pragma once

// One run of failed Mist polls of one kind, from the first failed poll to the poll that ended it, so
// that a time Mist could not be asked is told apart from a client Mist did not see.

#include "hints/base/FieldTable.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace veltrane {

class MistError;

struct MistFailure {
    enum class Kind { unreachable, tokenRefused, forbidden, notFound, rateLimited, budget };

    // The kind a poll's error counts as.
    static Kind kindOf(const MistError& error);
    // The case name, its stored form.
    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFromRaw(std::string_view text);
    // "not reachable", "token refused", …
    static std::string_view text(Kind kind);

#define VELTRANE_MIST_FAILURE(X)                                                                   \
    X(Kind, kind, Kind::unreachable)                                                               \
    X(double, from) /* the first poll of the run */                                                \
    X(std::optional<double>, to) /* the poll that ended it; none while it lasts */
    VELTRANE_FIELDS_MEMBERS(VELTRANE_MIST_FAILURE)
    VELTRANE_FIELDS_VISIT(MistFailure, VELTRANE_MIST_FAILURE)
};

std::span<const std::pair<MistFailure::Kind, std::string_view>> enumTexts(MistFailure::Kind);

void to_json(nlohmann::json& j, const MistFailure& failure);
void from_json(const nlohmann::json& j, MistFailure& failure);

} // namespace veltrane
