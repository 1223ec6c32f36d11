#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace veltrane {

// The place of an EAPOL-Key frame in the key handshakes (IEEE 802.11-2020 12.7.6 and 12.7.7),
// read from the frame's Key Information field.
enum class EapolKeyMessage { m1, m2, m3, m4, group1, group2, request, unknown };

// Key Information bits (IEEE 802.11-2020 12.7.2, Figure 12-33).
namespace keyinfo {
inline constexpr std::uint16_t pairwise = 0x0008; ///< Key Type: pairwise key
inline constexpr std::uint16_t install = 0x0040;
inline constexpr std::uint16_t ack = 0x0080;
inline constexpr std::uint16_t mic = 0x0100;
inline constexpr std::uint16_t secure = 0x0200;
inline constexpr std::uint16_t request = 0x0800;
} // namespace keyinfo

// The message that a Key Information field stands for; combinations that fit no handshake
// message are `unknown`. The key-acknowledgement and group-key trackers classify the same way.
EapolKeyMessage eapolKeyMessage(std::uint16_t keyInfo);

// The stored texts "m1" ... "unknown".
std::string_view rawValue(EapolKeyMessage message);
std::optional<EapolKeyMessage> eapolKeyMessageFromRaw(std::string_view text);

// JSON: the stored text; any other text fails the decode.
void to_json(nlohmann::json& j, const EapolKeyMessage& message);
void from_json(const nlohmann::json& j, EapolKeyMessage& message);

} // namespace veltrane
