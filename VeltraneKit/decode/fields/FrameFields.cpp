/*
 * Converts the text of single tshark columns into numbers, flags, addresses and byte strings, and
 * builds the error that reports a malformed line. The single-value readers cut the text at its
 * first comma and require the whole remaining value to convert; the list readers apply the same
 * rules to each non-empty piece and drop the pieces that fail. The identity digest alone takes the
 * full text, commas included. Text that does not convert gives an empty optional, a false flag or
 * a shorter list, and the caller decides whether that is an error.
 */
#include "decode/fields/FrameFields.hpp"

#include <openssl/sha.h>

#include <algorithm>
#include <charconv>
#include <fmt/format.h>

namespace veltrane {

// The constructor is private, so an error is built through columns(), which leaves the field name
// empty, or missing(), which leaves both counts at 0. Equality compares kind, counts and field,
// not the message.
FrameParseError::FrameParseError(Kind kind, std::string message, std::size_t expected, std::size_t got,
                                 std::string field)
    : Error(std::move(message)), kind_(kind), expected_(expected), got_(got), field_(std::move(field)) {}

FrameParseError FrameParseError::columns(std::size_t expected, std::size_t got) {
    return FrameParseError(Kind::columns, fmt::format("expected {} columns, got {}", expected, got), expected,
                           got, {});
}

FrameParseError FrameParseError::missing(std::string_view field) {
    return FrameParseError(Kind::missing, fmt::format("no value in the column {}", field), 0, 0,
                           std::string(field));
}

namespace column {

static bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Needs a character that passed isHexDigit: anything else falls through to the upper-case branch
// and gives a meaningless number.
static std::uint8_t hexValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    return static_cast<std::uint8_t>(c - 'A' + 10);
}

// One whole value (no commas left in it) by the integer rule.
static std::optional<std::int64_t> integerPiece(std::string_view value) {
    if (value.empty()) return std::nullopt;
    int base = 10;
    // Only a lower-case prefix with no sign before it counts: "0x1f" gives 31, while "0X1f" and
    // "-0x10" stay in base 10 and fail at the letter.
    if (value.starts_with("0x")) {
        value.remove_prefix(2);
        // from_chars would take a sign after the prefix; a hexadecimal value has digits only.
        if (value.empty() || !isHexDigit(value.front())) return std::nullopt;
        base = 16;
    } else if (value.front() == '+') {
        // from_chars accepts "-" but not "+", so the plus is cut off here; without the next test
        // "+-5" would read as -5.
        value.remove_prefix(1);
        if (value.empty() || value.front() == '-') return std::nullopt;
    }
    std::int64_t result = 0;
    const auto* end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, result, base);
    // from_chars stops quietly at the first character it cannot use, so "12ab" is refused only
    // because ptr falls short of the end.
    if (ec != std::errc{} || ptr != end) return std::nullopt;
    return result;
}

static std::optional<std::vector<std::uint8_t>> bytesPiece(std::string_view value) {
    if (value.empty()) return std::nullopt;
    std::string digits;
    digits.reserve(value.size());
    for (const char c : value)
        if (c != ':') digits.push_back(c);
    if (digits.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> result;
    result.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        if (!isHexDigit(digits[i]) || !isHexDigit(digits[i + 1])) return std::nullopt;
        // The first digit of a pair is the high half: "a5" gives 10 << 4 | 5 = 165.
        result.push_back(static_cast<std::uint8_t>(hexValue(digits[i]) << 4 | hexValue(digits[i + 1])));
    }
    return result;
}

// Calls `piece` for every non-empty ","-separated piece of `text`.
template <class F>
static void forEachPiece(std::string_view text, F piece) {
    std::size_t start = 0;
    // After a trailing comma start equals the size, which is still a valid position; the empty
    // rest is skipped and the loop ends. "3,,7," yields "3" and "7".
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const auto end = comma == std::string_view::npos ? text.size() : comma;
        if (end > start) piece(text.substr(start, end - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
}

std::string_view firstValue(std::string_view text) {
    // Without a comma find returns npos, and substr then takes the whole text.
    return text.substr(0, text.find(','));
}

std::optional<std::int64_t> integer(std::string_view text) {
    return integerPiece(firstValue(text));
}

std::optional<double> decimal(std::string_view text) {
    auto value = firstValue(text);
    // from_chars reads the C locale's form but not the leading "+" that strtod allows.
    if (value.starts_with('+')) {
        value.remove_prefix(1);
        if (value.starts_with('-')) return std::nullopt;
    }
    if (value.empty()) return std::nullopt;
    double result = 0;
    const auto* end = value.data() + value.size();
    // The default format also takes exponents and the words inf and nan, so a result need not be
    // finite. It knows no "0x" prefix.
    const auto [ptr, ec] = std::from_chars(value.data(), end, result);
    if (ec != std::errc{} || ptr != end) return std::nullopt;
    return result;
}

// The empty check matters because all_of is true for an empty range.
static bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<double> epochTime(std::string_view text) {
    if (auto seconds = decimal(text)) return seconds;
    const auto value = firstValue(text);
    static constexpr std::string_view unit = " nanosec";
    const auto dot = value.find(".(");
    if (dot == std::string_view::npos || !value.ends_with(unit)) return std::nullopt;
    const auto whole = value.substr(0, dot);
    // The unit contains neither "." nor "(", so it cannot overlap the ".(" already found and this
    // length cannot wrap below zero.
    const auto count = value.substr(dot + 2, value.size() - dot - 2 - unit.size());
    if (!allDigits(whole.starts_with('-') ? whole.substr(1) : whole) || !allDigits(count)) return std::nullopt;
    const auto seconds = integerPiece(whole);
    const auto nanoseconds = integerPiece(count);
    if (!seconds || !nanoseconds) return std::nullopt;
    // The nanoseconds are added even to negative seconds: "12.(1500000000 nanosec" gives 13.5 and
    // "-1.(1500000000 nanosec" gives 0.5.
    return static_cast<double>(*seconds) + static_cast<double>(*nanoseconds) / 1e9;
}

bool flag(std::string_view text) {
    return optionalFlag(text).value_or(false);
}

// The match is exact and case-sensitive, so "true" gives none.
std::optional<bool> optionalFlag(std::string_view text) {
    const auto value = firstValue(text);
    if (value == "True" || value == "1") return true;
    if (value == "False" || value == "0") return false;
    return std::nullopt;
}

std::optional<MACAddress> address(std::string_view text) {
    return MACAddress::parse(firstValue(text));
}

std::vector<std::int64_t> integerList(std::string_view text) {
    std::vector<std::int64_t> result;
    forEachPiece(text, [&](std::string_view piece) {
        // A dropped piece closes the gap: "1,x,3" gives {1, 3}, so an index in the result need not
        // be the occurrence's number.
        if (auto value = integerPiece(piece)) result.push_back(*value);
    });
    return result;
}

std::optional<std::vector<std::uint8_t>> bytes(std::string_view text) {
    return bytesPiece(firstValue(text));
}

std::vector<std::vector<std::uint8_t>> byteStringList(std::string_view text) {
    std::vector<std::vector<std::uint8_t>> result;
    forEachPiece(text, [&](std::string_view piece) {
        if (auto value = bytesPiece(piece)) result.push_back(std::move(*value));
    });
    return result;
}

std::optional<std::string> identityDigest(std::string_view text) {
    if (text.empty()) return std::nullopt;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    static constexpr char hex[] = "0123456789abcdef";
    std::string result;
    result.reserve(16);
    // Eight digest bytes at two digits each fill the 16 reserved characters, high half first.
    for (int i = 0; i < 8; ++i) {
        result.push_back(hex[digest[i] >> 4]);
        result.push_back(hex[digest[i] & 0xF]);
    }
    return result;
}

} // namespace column
} // namespace veltrane
