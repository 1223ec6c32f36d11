#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace veltrane {

// The direction of a link's traffic: downlink from the AP to the client, uplink from the client.
// For acknowledgements it is the direction of the acknowledged data, so the client's Block Acks
// count for the downlink and the AP's for the uplink.
enum class Direction { downlink, uplink };

inline constexpr std::array<Direction, 2> allDirections{Direction::downlink, Direction::uplink};

// "downlink" or "uplink", also the JSON form.
std::string_view rawValue(Direction direction);
std::optional<Direction> directionFromRaw(std::string_view text);

void to_json(nlohmann::json& j, const Direction& direction);
// Any text other than the two fails with JSONDecodingError.
void from_json(const nlohmann::json& j, Direction& direction);

} // namespace veltrane
