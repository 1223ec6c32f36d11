/*
 * Converts a traffic direction to and from its text, which is also its JSON form. Reading looks
 * the text up among the names that writing uses, so the two cannot drift apart.
 */
#include "analysis/Direction.hpp"

#include "host/Error.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace veltrane {

std::string_view rawValue(Direction direction) {
    switch (direction) {
    case Direction::downlink: return "downlink";
    case Direction::uplink: return "uplink";
    }
    // Only a value outside the enumeration gets here.
    return "downlink";
}

std::optional<Direction> directionFromRaw(std::string_view text) {
    for (const auto direction : allDirections)
        if (rawValue(direction) == text) return direction;
    return std::nullopt;
}

void to_json(nlohmann::json& j, const Direction& direction) { j = std::string(rawValue(direction)); }

void from_json(const nlohmann::json& j, Direction& direction) {
    if (!j.is_string())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "A direction must be a text.");
    const auto& text = j.get_ref<const std::string&>();
    const auto parsed = directionFromRaw(text);
    if (!parsed)
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted,
                                "\"" + text + "\" is not a direction; expected \"downlink\" or \"uplink\".");
    // Assigned last, so a failed read leaves the caller's direction unchanged.
    direction = *parsed;
}

} // namespace veltrane
