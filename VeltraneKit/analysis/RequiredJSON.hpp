#pragma once

// Reading the stored JSON of the trackers' counts: every key is required, and integers must fit
// a signed 64-bit value. `what` names the record in the error's sentence.

#include "host/Error.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>

namespace veltrane::requiredjson {

inline const nlohmann::json& required(const nlohmann::json& j, const char* key, const char* what) {
    if (!j.is_object())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, fmt::format("{} must be a JSON object.", what));
    const auto it = j.find(key);
    if (it == j.end())
        throw JSONDecodingError(JSONDecodingError::Kind::keyNotFound,
                                fmt::format("{} has no value for the key \"{}\".", what, key));
    return *it;
}

inline std::int64_t requiredInteger(const nlohmann::json& j, const char* key, const char* what) {
    const auto& value = required(j, key, what);
    if (!value.is_number_integer() ||
        (value.is_number_unsigned() &&
         value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())))
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch,
                                fmt::format("The value of \"{}\" of {} is not an integer.", key, what));
    return value.get<std::int64_t>();
}

// A value already found under `key`, as an integer (a signed 64-bit one) or as a number.
inline std::int64_t integer(const nlohmann::json& value, const char* key) {
    if (!value.is_number_integer())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch,
                                fmt::format("the value of \"{}\" is not an integer", key));
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted,
                                fmt::format("the value of \"{}\" is out of range", key));
    return value.get<std::int64_t>();
}

inline double number(const nlohmann::json& value, const char* key) {
    if (!value.is_number())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch,
                                fmt::format("the value of \"{}\" is not a number", key));
    return value.get<double>();
}

} // namespace veltrane::requiredjson
