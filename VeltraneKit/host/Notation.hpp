#pragma once

// The one place where numbers, rates, durations, clock times, frequencies and channels become text.
// House style: a missing or non-finite value is the en dash "–" (U+2013); negative numbers carry the
// minus sign "−" (U+2212) where an operation says so; units follow after one blank; numbers use a
// point and no grouping whatever the locale. All functions are pure and may be called from any thread.
//
// "C rounding" below is what printf's "%.Nf" does: the exact binary value rounded to nearest, ties to
// even (2.5 at 0 digits gives 2). "Rounded" is to nearest with halves away from zero (2.5 gives 3).

#include "analysis/channels/Band.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

struct ChannelInfo;

namespace Notation {

// Replaces every "-" of a formatted number.
inline constexpr std::string_view minusSign = "\u2212";

// ---- numbers ----

// x with `digits` fraction digits (C rounding), trailing fraction zeros and a bare point dropped,
// "-0" shown as "0": 12.5, 3, −1.2.
std::string decimal(double x, int digits);
// x with exactly `digits` fraction digits (C rounding): −0.50.
std::string fixed(double x, int digits);
// A fraction as percent with `digits` fraction digits (C rounding): 12.5%.
std::string percent(double x, int digits);
// The digits of n, after "−" when negative.
std::string integer(std::int64_t n);
// x truncated toward zero, in plain digits ("-" when negative), written from the double itself so
// that no value is cast into a range it may not fit: 59.9 gives "59", -0.5 "0"; infinities and NaN
// as {fmt} names them ("inf", "nan"). For error sentences, which count whole seconds this way.
std::string truncated(double x);
// n (plain "-" when negative), a blank and the noun, with "s" appended unless n is 1: 1 frame, 3 retrys.
std::string count(std::int64_t n, std::string_view noun);

// ---- radio quantities ----

// decimal with 1 digit and " dB"; "–" alone when not finite.
std::string dB(double x);
// Rounded, and " dBm": −67 dBm; "–" alone when not finite or of magnitude 1e9 or more.
std::string dBm(double x);
// decimal with 1 digit and " Mbit/s" ("– Mbit/s" when not finite).
std::string mbits(double x);
// Below 1 Mbit/s once rounded to whole kbit/s: "999 kbit/s"; else as mbits. "–" alone when not finite.
std::string rate(double mbitPerSecond);
// Milliwatts as watts: decimal of x / 1000 with 1 digit and " W" ("– W" when not finite).
std::string watts(double milliwatts);

// ---- times, in seconds ----

// Whole milliseconds (C rounding) and " ms": 12 ms, −0 ms; "–" alone when not finite.
std::string milliseconds(double x);
// Below 0.9995 as milliseconds; else decimal with 1 digit and " s" (NaN and +infinity: "– s").
std::string seconds(double x);
// Floored, negative and NaN as 0: "45 s", "3 min 4 s", "1 h 05 min", from two days on "20451 d 9 h 20 min".
std::string duration(double x);
// A coarse age, floored, negative and NaN as 0: "90 s", "2 min", "1 h 05 min", "2 d 3 h".
std::string elapsed(double x);
// A place on the session clock, negative and NaN as 0, rounded to milliseconds: "+4:05.257",
// "+1:02:05.500".
std::string offset(double x);

// ---- channels ----

// "5 GHz ch 36, 80 MHz"; without a band no band part ("ch 7"); `withoutWidth` leaves ", … MHz" out.
std::string channelText(std::optional<Band> band, std::int64_t channel, std::int64_t widthMHz, bool withoutWidth);
// Inside the three bands the band and channel ("5 GHz ch 36"); 0 is "unknown link"; any other
// frequency "5000 MHz".
std::string frequencyChannelText(std::int64_t frequencyMHz);
// channelText of the channel's band, primary channel number and width (the width only when asked).
std::string channelInfoText(const ChannelInfo& channel, bool withWidth);

} // namespace Notation
} // namespace veltrane
