/*
 * Turns times, durations, numbers and optional readings into display text. Values that cannot be
 * shown are caught before any cast to an integer and become the dash `missing`. Clock times build
 * on one another: clockMicros calls clockTime, which cuts down timeOfDay, which asks the shared
 * FormatterCache. Much of the rest is passed on to Notation.
 */
#include "snapshot/Format.hpp"

#include "analysis/channels/ChannelInfo.hpp"
#include "capturefiles/report/ReportDates.hpp"
#include "snapshot/FormatterCache.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace veltrane::Format {

// Beyond this many seconds a time in microseconds, or a duration cast to whole seconds on its way,
// no longer fits a 64-bit integer safely; such values are shown as missing.
static constexpr double largestSeconds = 9.2e12;

// Must come before any rounding or cast to 64 bits: 9.2e12 s is 9.2e18 µs, just under the limit of
// about 9.22e18. NaN and the infinities fail the first test.
static bool representable(double seconds) { return std::isfinite(seconds) && std::fabs(seconds) <= largestSeconds; }

// The minus sign takes three bytes in UTF-8 where "-" takes one, so each replacement adds two
// bytes. The four spare bytes cover a sign and a negative exponent, as in "-1e-05".
static std::string withMinusSigns(std::string text) {
    std::string out;
    out.reserve(text.size() + 4);
    for (const char c : text) {
        if (c == '-')
            out += minusSign;
        else
            out += c;
    }
    return out;
}

std::string currentZone() { return FormatterCache::currentZone(); }

std::string timeOfDay(std::string_view zone, double time) { return FormatterCache::shared().timeOfDay(zone, time); }

std::string clockTime(std::string_view zone, double time) {
    // The first eight characters are "HH:mm:ss"; the milliseconds are cut, not rounded, so
    // 12:00:00.999 stays 12:00:00.
    auto text = timeOfDay(zone, time);
    if (text == missing) return text;
    return text.substr(0, 8);
}

std::string clockMicros(std::string_view zone, double time) {
    if (!representable(time)) return std::string(missing);
    const std::int64_t micros = std::llround(time * 1e6);
    // Whole seconds rounded down, so that a time before 1970 shows its own second and a positive
    // remainder.
    std::int64_t whole = micros / 1'000'000;
    std::int64_t rest = micros % 1'000'000;
    // For -0.25 s, division toward zero gives whole 0 and rest -250000; the step down makes them
    // -1 and 750000, which in UTC reads 23:59:59.750000.
    if (rest < 0) {
        --whole;
        rest += 1'000'000;
    }
    const auto clock = clockTime(zone, static_cast<double>(whole));
    // A time can pass representable() and still lie outside the years the formatter shows; without
    // this test the fraction would be appended to the dash.
    if (clock == missing) return clock;
    return fmt::format("{}.{:06}", clock, rest);
}

std::string duration(double seconds) {
    if (!representable(seconds)) return std::string(missing);
    const auto s = static_cast<std::int64_t>(std::floor(std::max(seconds, 0.0)));
    // The largest unit is never padded: 172799 s gives "47:59:59", and 183845 s gives "2 d
    // 3:04:05".
    if (s < 3600) return fmt::format("{}:{:02}", s / 60, s % 60);
    // Days from two on, as the worded durations give them: 490833:20:50 is no time anyone reads.
    if (s >= 2 * 86400) return fmt::format("{} d {}:{:02}:{:02}", s / 86400, s / 3600 % 24, s / 60 % 60, s % 60);
    return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

std::string seconds(double value) {
    if (!std::isfinite(value)) return std::string(missing);
    // With one decimal 9.97 would read "10.0 s"; the limit sends it to the whole-second form, "10
    // s". Negative values take the first form.
    if (value < 9.95) return fmt::format("{:.1f} s", value);
    return fmt::format("{:.0f} s", value);
}

std::string number(double value) {
    if (!std::isfinite(value)) return std::string(missing);
    // Whole: through an integer, so that −0 reads 0.
    if (value == std::round(value) && std::fabs(value) < 1e15)
        return withMinusSigns(fmt::format("{}", static_cast<std::int64_t>(value)));
    return withMinusSigns(fmt::format("{:g}", value));
}

std::string integer(std::optional<std::int64_t> value) {
    if (!value) return std::string(missing);
    // The magnitude as unsigned, so that the most negative number has one too.
    const bool negative = *value < 0;
    // Negating in unsigned arithmetic cannot overflow: -1234 gives 1234, and the most negative
    // value gives 9223372036854775808.
    const std::uint64_t magnitude =
        negative ? ~static_cast<std::uint64_t>(*value) + 1 : static_cast<std::uint64_t>(*value);
    const auto digits = fmt::format("{}", magnitude);
    std::string out = negative ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three: in "1234567"
        // before the 2 and the 5, with six and three left.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string dBmOfInteger(std::int64_t value) { return Notation::integer(value) + " dBm"; }

std::string dBm(std::optional<double> value) {
    if (!value) return std::string(missing);
    return Notation::dBm(*value);
}

std::string percent(std::optional<double> fraction, int digits) {
    if (!fraction) return std::string(missing);
    return Notation::percent(*fraction, digits);
}

std::string pairs(const std::vector<std::pair<std::string, std::optional<std::string>>>& pairs) {
    std::string out;
    for (const auto& [label, value] : pairs) {
        if (!value || value->empty()) continue;
        if (!out.empty()) out += ", ";
        out += label + " " + *value;
    }
    return out;
}

std::string yesNo(bool value) { return value ? "yes" : "no"; }

std::string requirement(bool required, bool capable) {
    if (required) return "required";
    return capable ? "capable" : "no";
}

std::string direction(Direction direction) {
    switch (direction) {
    case Direction::downlink: return "Downlink";
    case Direction::uplink: return "Uplink";
    }
    return "Downlink";
}

std::string channel(const ChannelInfo& channel, bool withWidth) { return Notation::channelInfoText(channel, withWidth); }

std::string timestamp(std::string_view zone, double time) { return SessionReport::timestamp(zone, time); }

} // namespace veltrane::Format
