/*
 * Turns MAC addresses into text and back, for display and for JSON. parse() is the one place where
 * digits become a number: parseTyped() first rewrites looser text into the colon form, and
 * from_json() passes its string straight on. In the other direction mistText() and to_json() build
 * on description().
 */
#include "decode/base/MACAddress.hpp"

#include "host/Error.hpp"

#include <nlohmann/json.hpp>

namespace veltrane {

// Gives 0 to 15, or -1 for a character that is not a hexadecimal digit, which callers test as
// negative.
static int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<MACAddress> MACAddress::parse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t accumulator = 0;
    int separators = 0;
    int digits = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == ':') {
            // Also refuses a leading ":", since no digits have been counted by then.
            if (digits != 2) return std::nullopt;
            ++separators;
            digits = 0;
            // A separator must be followed by a digit: nothing, or another ":", fails.
            if (i + 1 == text.size() || text[i + 1] == ':') return std::nullopt;
            continue;
        }
        if (digits == 2) return std::nullopt;
        const int v = hexValue(c);
        if (v < 0) return std::nullopt;
        accumulator = (accumulator << 4) | static_cast<std::uint64_t>(v);
        ++digits;
    }
    // The last group has no separator after it to check its length, so it is checked here; five
    // separators make six groups.
    if (digits != 2 || separators != 5) return std::nullopt;
    return MACAddress(accumulator);
}

std::optional<MACAddress> MACAddress::parseTyped(std::string_view text) {
    std::string digits;
    digits.reserve(12);
    for (const char c : text) {
        if (c == ':' || c == '-' || c == '.') continue;
        // Testing the length before the append refuses a thirteenth digit at once.
        if (hexValue(static_cast<unsigned char>(c)) < 0 || digits.size() == 12) return std::nullopt;
        digits.push_back(c);
    }
    if (digits.size() != 12) return std::nullopt;
    std::string colons;
    colons.reserve(17);
    for (std::size_t i = 0; i < 12; i += 2) {
        if (i > 0) colons.push_back(':');
        colons.append(digits, i, 2);
    }
    return parse(colons);
}

std::string MACAddress::mistText() const {
    std::string text = description();
    std::erase(text, ':');
    return text;
}

std::string MACAddress::description() const {
    static constexpr char hex[] = "0123456789abcdef";
    // Filled with colons first, so the loop writes just the digit pairs, at 0, 3, 6 and on to 15.
    std::string out(17, ':');
    for (int octet = 0; octet < 6; ++octet) {
        // The first octet is the highest: shifts run 40, 32, down to 0.
        const auto byte = static_cast<unsigned>((rawValue_ >> (40 - 8 * octet)) & 0xFF);
        out[octet * 3] = hex[byte >> 4];
        out[octet * 3 + 1] = hex[byte & 0xF];
    }
    return out;
}

void to_json(nlohmann::json& j, const MACAddress& address) { j = address.description(); }

void from_json(const nlohmann::json& j, MACAddress& address) {
    if (!j.is_string())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "expected a MAC address string");
    const auto& text = j.get_ref<const std::string&>();
    const auto parsed = MACAddress::parse(text);
    if (!parsed) throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, "not a MAC address: " + text);
    // Reached after a successful parse, so a failure leaves the caller's address as it was.
    address = *parsed;
}

} // namespace veltrane
