/*
 * Converts an outcome to and from its stored text through one table, so the two directions cannot
 * drift apart. Writing goes through rawValue; reading goes through outcomeFromRaw and refuses a
 * text that has no row. The errors raised here carry no path.
 */
#include "hints/base/Outcome.hpp"

#include "host/Error.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace veltrane {

static constexpr std::array<std::pair<Outcome, std::string_view>, 6> outcomeTexts{{
    {Outcome::apSide, "ap"},
    {Outcome::clientSide, "client"},
    {Outcome::rfEnvironment, "rf"},
    {Outcome::upstream, "upstream"},
    {Outcome::measurementLimit, "measurement"},
    {Outcome::undecided, "undecided"},
}};

std::string_view rawValue(Outcome outcome) {
    for (const auto& [value, text] : outcomeTexts)
        if (value == outcome) return text;
    // Reached only by a value that has no row in the table.
    return "undecided";
}

std::optional<Outcome> outcomeFromRaw(std::string_view text) {
    for (const auto& [value, stored] : outcomeTexts)
        if (stored == text) return value;
    return std::nullopt;
}

void to_json(nlohmann::json& j, Outcome outcome) { j = std::string(rawValue(outcome)); }

void from_json(const nlohmann::json& j, Outcome& outcome) {
    if (!j.is_string())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "an outcome must be a text");
    const auto parsed = outcomeFromRaw(j.get_ref<const std::string&>());
    if (!parsed)
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted,
                                "not an outcome: \"" + j.get_ref<const std::string&>() + "\"");
    // Assigned last, so a refused text leaves the caller's outcome as it was.
    outcome = *parsed;
}

} // namespace veltrane
