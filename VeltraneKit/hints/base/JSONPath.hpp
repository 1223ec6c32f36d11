#pragma once

// Strict reading and careful writing of the hint engine's stored records. Every failure names the
// path of the bad value ("hints[2].evidence[0].source"), so a damaged verdict file says where.

#include "host/Error.hpp"
#include "host/JSONEncodingError.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane::jsonpath {

inline std::string child(std::string_view path, std::string_view key) {
    return path.empty() ? std::string(key) : fmt::format("{}.{}", path, key);
}
inline std::string element(std::string_view path, std::size_t index) { return fmt::format("{}[{}]", path, index); }

[[noreturn]] inline void fail(JSONDecodingError::Kind kind, std::string_view path, std::string_view problem) {
    throw JSONDecodingError(kind, path.empty() ? std::string(problem) : fmt::format("{}: {}", path, problem));
}

inline const nlohmann::json& object(const nlohmann::json& j, std::string_view path) {
    if (!j.is_object()) fail(JSONDecodingError::Kind::typeMismatch, path, "expected a JSON object");
    return j;
}

// The value under `key`, or null when the key is absent or holds null.
inline const nlohmann::json* optional(const nlohmann::json& j, std::string_view key) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return nullptr;
    return &*it;
}

inline const nlohmann::json& required(const nlohmann::json& j, std::string_view key, std::string_view path) {
    const auto it = j.find(key);
    if (it == j.end()) fail(JSONDecodingError::Kind::keyNotFound, child(path, key), "the key is missing");
    return *it;
}

inline std::string text(const nlohmann::json& j, std::string_view path) {
    if (!j.is_string()) fail(JSONDecodingError::Kind::typeMismatch, path, "expected a text");
    return j.get<std::string>();
}

inline double number(const nlohmann::json& j, std::string_view path) {
    if (!j.is_number()) fail(JSONDecodingError::Kind::typeMismatch, path, "expected a number");
    return j.get<double>();
}

inline bool boolean(const nlohmann::json& j, std::string_view path) {
    if (!j.is_boolean()) fail(JSONDecodingError::Kind::typeMismatch, path, "expected true or false");
    return j.get<bool>();
}

// A whole number that fits a signed 64-bit integer; a number with a fraction is refused, a float
// holding a whole value (20.0) is taken as that value.
inline std::int64_t whole(const nlohmann::json& j, std::string_view path) {
    if (j.is_number_unsigned()) {
        if (j.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail(JSONDecodingError::Kind::dataCorrupted, path, "the number does not fit a 64-bit integer");
        return static_cast<std::int64_t>(j.get<std::uint64_t>());
    }
    if (j.is_number_integer()) return j.get<std::int64_t>();
    if (j.is_number_float()) {
        const double x = j.get<double>();
        if (!std::isfinite(x) || std::trunc(x) != x)
            fail(JSONDecodingError::Kind::typeMismatch, path, "expected a whole number");
        // 2^63 itself is already out of range; every double below it converts exactly.
        if (x < -9223372036854775808.0 || x >= 9223372036854775808.0)
            fail(JSONDecodingError::Kind::dataCorrupted, path, "the number does not fit a 64-bit integer");
        return static_cast<std::int64_t>(x);
    }
    fail(JSONDecodingError::Kind::typeMismatch, path, "expected a whole number");
}

// A value of another record decoded by its own reader, its error (or the JSON library's) named with
// the path where it stands.
template <typename T>
T decoded(const nlohmann::json& j, std::string_view path) {
    try {
        return j.get<T>();
    } catch (const JSONDecodingError& error) {
        fail(error.kind(), path, error.what());
    } catch (const nlohmann::json::exception& error) {
        fail(JSONDecodingError::Kind::typeMismatch, path, error.what());
    }
}

inline nlohmann::json finite(double x, std::string_view path) {
    if (!std::isfinite(x)) throw JSONEncodingError(fmt::format("{}: a number that is not finite cannot be written", path));
    return x;
}

} // namespace veltrane::jsonpath
