#pragma once

// Every number, duration and clock time that a presentation model or a pane shows, written one way
// everywhere. A missing value is the en dash "–" (U+2013); "−" (U+2212) stands for the minus sign
// where an operation says so. Numbers go through {fmt}, never through printf, so the user's locale
// never turns a point into a comma. Clock times are formatted in a zone named by its identifier
// (currentZone() is this computer's) through the process's one formatter cache. Any thread may
// call any of these.

#include "analysis/Direction.hpp"
#include "analysis/channels/Band.hpp"
#include "host/Notation.hpp"

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane {

struct ChannelInfo;

namespace Format {

inline constexpr std::string_view minusSign = Notation::minusSign;
inline constexpr std::string_view missing = "\u2013";

// The identifier of this computer's time zone.
std::string currentZone();

// ---- clock times of seconds since 1970 ----

// "HH:mm:ss.SSS" (hours 00-23) in the zone; "–" for a time outside the years 1 to 9999.
std::string timeOfDay(std::string_view zone, double time);
// "HH:mm:ss".
std::string clockTime(std::string_view zone, double time);
// "HH:mm:ss.ffffff": the time rounded to whole microseconds, halves away from zero. "–" for a time
// that is not finite or lies beyond ±9.2e12 s, where the microseconds leave the 64-bit range.
std::string clockMicros(std::string_view zone, double time);

// ---- durations and numbers ----

// Floored whole seconds, a negative value as 0: "0:05", "59:59", "1:03:09", from two days on
// "20451 d 9:20:50". "–" for a value that is not finite or lies beyond ±9.2e12 s.
std::string duration(double seconds);
// "9.9 s" below 9.95, else "10 s"; "–" when not finite.
std::string seconds(double value);
// A whole number below 1e15 in magnitude in digits ("3"), any other in "%g" form ("2.5", "1e+15"),
// every "-" as "−"; "–" when not finite.
std::string number(double value);
// Grouped by three with "," and a leading "-" for a negative: "1,234,567", "-1,234"; "–" when absent.
std::string integer(std::optional<std::int64_t> value);

// The dBm text of a whole number ("−67 dBm"), or of a reading, rounded ("–" when absent or not finite).
std::string dBmOfInteger(std::int64_t value);
std::string dBm(std::optional<double> value);
// Overloads that keep a whole number from turning into a reading and a reading from being cut to
// a whole number.
inline std::string dBm(std::integral auto value) { return dBmOfInteger(static_cast<std::int64_t>(value)); }
inline std::string dBm(std::floating_point auto value) { return dBm(std::optional<double>(value)); }

// A fraction as percent with `digits` fraction digits ("12.5%"); "–" when absent.
std::string percent(std::optional<double> fraction, int digits);
// "label value" of each pair whose value is present and not empty, joined by ", ".
std::string pairs(const std::vector<std::pair<std::string, std::optional<std::string>>>& pairs);
std::string yesNo(bool value);
// "required", else "capable", else "no".
std::string requirement(bool required, bool capable);
// "Downlink", "Uplink".
std::string direction(Direction direction);
// "5 GHz ch 36", with ", 80 MHz" when asked for the width.
std::string channel(const ChannelInfo& channel, bool withWidth);

// ---- forwarded unchanged ----

inline std::string plainInteger(std::int64_t n) { return Notation::integer(n); }
inline std::string fixed(double x, int digits) { return Notation::fixed(x, digits); }
inline std::string dB(double x) { return Notation::dB(x); }
inline std::string mbits(double x) { return Notation::mbits(x); }
inline std::string offset(double x) { return Notation::offset(x); }
inline std::string durationWords(double x) { return Notation::duration(x); }
inline std::string channelText(std::optional<Band> band, std::int64_t channel, std::optional<std::int64_t> widthMHz) {
    return Notation::channelText(band, channel, widthMHz.value_or(0), !widthMHz);
}
inline std::string frequencyChannel(std::int64_t frequencyMHz) { return Notation::frequencyChannelText(frequencyMHz); }
// "yyyy-MM-dd HH:mm:ss.SSS" in the zone, as the session report writes it.
std::string timestamp(std::string_view zone, double time);

} // namespace Format
} // namespace veltrane
