#pragma once

// Small pieces of wording that the judges of this folder share: kept private to the rules.

#include "host/Notation.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace veltrane::RuleText {

inline constexpr std::string_view dash = "\u2013";

// The text with its first ASCII letter upper-cased; texts here begin with ASCII.
inline std::string upperFirst(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// A threshold shown as a whole number, cut toward zero. A value from the thresholds file that is
// not finite or beyond a 64-bit integer is shown as the dash rather than converted.
inline std::string whole(double x) {
    if (!std::isfinite(x) || !(std::fabs(x) < 9.2e18)) return std::string(dash);
    return Notation::integer(static_cast<std::int64_t>(std::trunc(x)));
}

// "%+.0f": the sign always shown, minus as "−"; the dash when not finite.
inline std::string signedWhole(double x) {
    const std::string text = Notation::fixed(x, 0);
    if (!std::isfinite(x) || text.starts_with(Notation::minusSign)) return text;
    return "+" + text;
}

// "n times" after a count of two or more, else nothing; with the given lead.
inline std::string timesWords(std::int64_t count, std::string_view lead = ", ") {
    if (count < 2) return "";
    return std::string(lead) + Notation::integer(count) + " times";
}

} // namespace veltrane::RuleText
