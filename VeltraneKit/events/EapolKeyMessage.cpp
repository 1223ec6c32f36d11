/*
 * Names an EAPOL-Key frame's handshake message from its Key Information bits and refines the
 * answer with the replay counters seen so far. KeyReplayCounters::read starts from the stateless
 * eapolKeyMessage and can change only its m2 and m4 answers, so frames have to be read in capture
 * order. One table serves the text and JSON conversions in both directions.
 */
#include "events/EapolKeyMessage.hpp"

#include "host/Error.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <string>

namespace veltrane {

EapolKeyMessage eapolKeyMessage(std::uint16_t keyInfo) {
    const auto has = [keyInfo](std::uint16_t bit) { return (keyInfo & bit) != 0; };
    // Request wins over all other bits, so it is tested before they can match a message below.
    if (has(keyinfo::request)) return EapolKeyMessage::request;
    // For example, 0x0088 is m1, 0x01C8 is m3, 0x0108 is m2, and with secure added, 0x0308 is m4.
    if (has(keyinfo::pairwise)) {
        if (has(keyinfo::ack)) {
            if (!has(keyinfo::mic)) return EapolKeyMessage::m1;
            return has(keyinfo::install) ? EapolKeyMessage::m3 : EapolKeyMessage::unknown;
        }
        if (!has(keyinfo::mic)) return EapolKeyMessage::unknown;
        return has(keyinfo::secure) ? EapolKeyMessage::m4 : EapolKeyMessage::m2;
    }
    if (has(keyinfo::ack)) return has(keyinfo::secure) ? EapolKeyMessage::group1 : EapolKeyMessage::unknown;
    return has(keyinfo::mic) && has(keyinfo::secure) ? EapolKeyMessage::group2 : EapolKeyMessage::unknown;
}

EapolKeyMessage KeyReplayCounters::read(std::uint16_t keyInfo, std::optional<std::int64_t> replayCounter) {
    const auto message = eapolKeyMessage(keyInfo);
    switch (message) {
    // A message 1 without a counter clears the stored one, so no reply can match an older message.
    case EapolKeyMessage::m1: m1 = replayCounter; return message;
    case EapolKeyMessage::m3:
        m3 = replayCounter;
        // From here on, a reply echoing message 1's counter is judged by message 3's counter, then
        // by its bits.
        m1.reset();
        return message;
    case EapolKeyMessage::m2:
    case EapolKeyMessage::m4:
        if (!replayCounter) return message;
        // Message 1 is compared first, so equal counters give m2. After a message 3 with counter
        // 2, a reply 0x0108 echoing 2 is m4, although its bits say m2.
        if (m1 && *m1 == *replayCounter) return EapolKeyMessage::m2;
        if (m3 && *m3 == *replayCounter) return EapolKeyMessage::m4;
        return message;
    case EapolKeyMessage::group1:
    case EapolKeyMessage::group2:
    case EapolKeyMessage::request:
    case EapolKeyMessage::unknown: return message;
    }
    return message;
}

static constexpr std::array<std::pair<EapolKeyMessage, std::string_view>, 8> texts{{
    {EapolKeyMessage::m1, "m1"},
    {EapolKeyMessage::m2, "m2"},
    {EapolKeyMessage::m3, "m3"},
    {EapolKeyMessage::m4, "m4"},
    {EapolKeyMessage::group1, "group1"},
    {EapolKeyMessage::group2, "group2"},
    {EapolKeyMessage::request, "request"},
    {EapolKeyMessage::unknown, "unknown"},
}};

std::string_view rawValue(EapolKeyMessage message) {
    for (const auto& [value, text] : texts)
        if (value == message) return text;
    return "unknown";
}

std::optional<EapolKeyMessage> eapolKeyMessageFromRaw(std::string_view text) {
    for (const auto& [value, stored] : texts)
        if (stored == text) return value;
    return std::nullopt;
}

void to_json(nlohmann::json& j, const EapolKeyMessage& message) { j = std::string(rawValue(message)); }

void from_json(const nlohmann::json& j, EapolKeyMessage& message) {
    if (!j.is_string())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "expected an EAPOL-Key message name");
    const auto& text = j.get_ref<const std::string&>();
    const auto parsed = eapolKeyMessageFromRaw(text);
    if (!parsed)
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, "not an EAPOL-Key message: " + text);
    // Assigned only after a match, so a failed decode leaves the target unchanged.
    message = *parsed;
}

} // namespace veltrane
