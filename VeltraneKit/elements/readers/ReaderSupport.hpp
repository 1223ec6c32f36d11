#pragma once

// The readings every element reader shares. Each turns a missing or unconvertible value into its
// fixed result instead of failing: tshark's output is outside input and the readers never report.

#include "decode/base/MACAddress.hpp"
#include "decode/json/JSONNode.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace veltrane::readers {

// Set when the field's first value reads as an integer other than 0.
inline bool flag(const JSONNode& node, const std::string& field) {
    const auto value = node.integer(field);
    return value && *value != 0;
}

// The field's first value as an integer, or `fallback`.
inline std::int64_t integerOr(const JSONNode& node, const std::string& field, std::int64_t fallback) {
    return node.integer(field).value_or(fallback);
}

// The field's first value as a MAC address.
inline std::optional<MACAddress> macAddress(const JSONNode& node, const std::string& field) {
    const auto values = node.strings(field);
    if (values.empty()) return std::nullopt;
    return MACAddress::parse(values.front());
}

// Whether the field has any value at all, whatever it is.
inline bool present(const JSONNode& node, const std::string& field) { return !node.strings(field).empty(); }

} // namespace veltrane::readers
