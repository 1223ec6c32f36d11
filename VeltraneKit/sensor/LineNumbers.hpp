#pragma once

// Numbers in the sensor's lines, read the one way every parser here shares: the whole value must be
// the number (no sign other than a leading "-", no blank, no "+"), and a value out of the type's
// range is absent rather than wrapped. For the parsers of sensor lines (the sensor link's, and the
// live runner's reading of the recorder's fetched logs).

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace veltrane::sensorline {

template <class Integer>
std::optional<Integer> integer(std::string_view text) {
    static_assert(std::is_integral_v<Integer>);
    Integer value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

template <class Integer>
std::optional<Integer> integer(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return integer<Integer>(*text);
}

// A decimal number such as "1760000000.123". Infinities and NaN are no readings of a time or a
// count, so they are absent like any other text that is not a number.
inline std::optional<double> decimal(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

inline std::optional<double> decimal(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return decimal(*text);
}

} // namespace veltrane::sensorline
