#pragma once

#include <nlohmann/json_fwd.hpp>

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

// An IEEE 802 48-bit address in the low bits of a 64-bit integer, first octet highest, so that the
// numeric order is the order of the octets as written.
class MACAddress {
public:
    constexpr MACAddress() = default;
    // Keeps only the low 48 bits.
    constexpr explicit MACAddress(std::uint64_t value) : rawValue_(value & 0xFFFF'FFFF'FFFFull) {}

    // Exactly six groups of two hexadecimal digits (either case) joined by single ":"; anything
    // else gives none.
    static std::optional<MACAddress> parse(std::string_view text);
    // Typed or cloud-supplied text: every ":", "-" and "." dropped wherever it stands, then exactly
    // twelve hexadecimal digits ("0C-1A-2B-3C-4D-5E", "0c1a.2b3c.4d5e", "0c1a2b3c4d5e"); white
    // space or any other character gives none.
    static std::optional<MACAddress> parseTyped(std::string_view text);

    constexpr std::uint64_t rawValue() const { return rawValue_; }
    // Six lower-case hexadecimal pairs joined by ":".
    std::string description() const;
    // Twelve lower-case hexadecimal digits without separators, as Mist paths and queries carry it.
    std::string mistText() const;

    // Individual/group bit: multicast or broadcast.
    constexpr bool isGroup() const { return (rawValue_ >> 40) & 1; }
    constexpr bool isLocallyAdministered() const { return (rawValue_ >> 41) & 1; }
    constexpr MACAddress individual() const { return MACAddress(rawValue_ & ~(1ull << 40)); }

    friend constexpr bool operator==(MACAddress, MACAddress) = default;
    friend constexpr auto operator<=>(MACAddress, MACAddress) = default;

private:
    std::uint64_t rawValue_ = 0;
};

// Whether two addresses may name one radio of an access point, as access points derive the BSSIDs
// of a radio from its address: equal, or different only in the low four bits, or only in the first
// octet (a locally administered variant).
constexpr bool sharesRadio(MACAddress a, MACAddress b) {
    const std::uint64_t difference = a.rawValue() ^ b.rawValue();
    return difference < 16 || (difference & 0xFF'FFFF'FFFFull) == 0;
}

// JSON: the description as a string; a string that is not an address fails with
// "not a MAC address: <text>".
void to_json(nlohmann::json& j, const MACAddress& address);
void from_json(const nlohmann::json& j, MACAddress& address);

} // namespace veltrane

template <>
struct std::hash<veltrane::MACAddress> {
    std::size_t operator()(veltrane::MACAddress a) const noexcept { return std::hash<std::uint64_t>{}(a.rawValue()); }
};
