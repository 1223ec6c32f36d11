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

// A link's latest pairwise key messages from the AP, which tell message 2 from message 4 better
// than the Secure bit does: WPA clients and some WPA2 clients send message 4 with Secure clear,
// and a client rekeying sends message 2 with Secure set. The supplicant echoes the replay counter
// of the message it answers (IEEE 802.11-2020 12.7.6.3 and 12.7.6.5).
struct KeyReplayCounters {
    std::optional<std::int64_t> m1; ///< replay counter of the latest message 1, while no message 3 followed
    std::optional<std::int64_t> m3; ///< replay counter of the latest message 3

    // The message of a frame's Key Information and replay counter: a pairwise MIC message without
    // Ack that echoes the latest message 1 is m2, one that echoes the latest message 3 is m4; the
    // bits decide otherwise. Messages 1 and 3 are noted.
    EapolKeyMessage read(std::uint16_t keyInfo, std::optional<std::int64_t> replayCounter);

    friend bool operator==(const KeyReplayCounters&, const KeyReplayCounters&) = default;
};

// The stored texts "m1" ... "unknown".
std::string_view rawValue(EapolKeyMessage message);
std::optional<EapolKeyMessage> eapolKeyMessageFromRaw(std::string_view text);

// JSON: the stored text; any other text fails the decode.
void to_json(nlohmann::json& j, const EapolKeyMessage& message);
void from_json(const nlohmann::json& j, EapolKeyMessage& message);

} // namespace veltrane
