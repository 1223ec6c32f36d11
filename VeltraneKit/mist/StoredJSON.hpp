/*
 * Looks up members of a JSON object and converts them to C++ types. Lookups treat a missing key
 * and a null alike; the converters check the kind first and name the key in the error they throw.
 * Converters share one signature, so optional() can take any of them.
 */
#pragma once

// Strict reading of the Mist records a session stores: a key of the wrong kind fails with
// JSONDecodingError rather than being converted (nlohmann would truncate a 1e300 into an integer).

#include "host/Error.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace veltrane::storedjson {

inline JSONDecodingError mismatch(const char* key, const char* expected) {
    return JSONDecodingError(JSONDecodingError::Kind::typeMismatch,
                             std::string("the value of \"") + key + "\" is not " + expected);
}

// Call this before looking up keys: nlohmann's find on a non-object returns end(), so required
// keys would be reported as missing and optional ones as absent.
inline const nlohmann::json& object(const nlohmann::json& j) {
    if (!j.is_object()) throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "expected an object");
    return j;
}

// The value of the key; none when it is missing or null.
inline const nlohmann::json* find(const nlohmann::json& j, const char* key) {
    const auto found = j.find(key);
    if (found == j.end() || found->is_null()) return nullptr;
    return &*found;
}

inline const nlohmann::json& required(const nlohmann::json& j, const char* key) {
    const auto* value = find(j, key);
    if (!value)
        throw JSONDecodingError(JSONDecodingError::Kind::keyNotFound, std::string("no value for the key \"") + key + "\"");
    return *value;
}

inline std::string text(const nlohmann::json& value, const char* key) {
    if (!value.is_string()) throw mismatch(key, "a string");
    return value.get<std::string>();
}

inline bool boolean(const nlohmann::json& value, const char* key) {
    if (!value.is_boolean()) throw mismatch(key, "a Boolean");
    return value.get<bool>();
}

inline double number(const nlohmann::json& value, const char* key) {
    if (!value.is_number()) throw mismatch(key, "a number");
    return value.get<double>();
}

inline std::int64_t integer(const nlohmann::json& value, const char* key) {
    // nlohmann counts unsigned values as integers too, hence the second test; they get their own
    // range check below.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    if (value.is_number_float()) {
        const double x = value.get<double>();
        // Whole floats pass: 5.0 gives 5, while 5.5 throws. The upper bound is strict because 2^63
        // itself does not fit. NaN fails the first comparison and infinities the range.
        if (x == std::floor(x) && x >= -9223372036854775808.0 && x < 9223372036854775808.0)
            return static_cast<std::int64_t>(x);
    }
    throw mismatch(key, "an integer");
}

// Only absence gives none; a present value of the wrong kind still throws from `read`.
template <class Read>
auto optional(const nlohmann::json& j, const char* key, Read read) -> std::optional<decltype(read(j, key))> {
    const auto* value = find(j, key);
    if (!value) return std::nullopt;
    return read(*value, key);
}

} // namespace veltrane::storedjson
