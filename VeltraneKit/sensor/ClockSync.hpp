#pragma once

// Measures the sensor's clock against this computer's over the sensor link: each round reads our
// clock, asks the sensor for its time and reads our clock again; the round with the shortest round
// trip gives the measurement, its half round trip the uncertainty.
//
// Threads: runs in the caller's task, its rounds strictly one after the other.

#include "host/Clock.hpp"
#include "sensor/ClockModel.hpp"
#include "sensor/SensorLink.hpp"

#include <optional>
#include <stop_token>
#include <string_view>

namespace veltrane::ClockSync {

// The best of `rounds` rounds (at least one), logged to "plan". Throws the link's error, or
// commandFailed of the clock command ("not a timestamp: ...") for an answer that is not a number;
// every failure but a cancellation is logged.
ClockOffset measure(const SensorLink& link, int rounds, const MacClock& clock, std::stop_token stop = {});

// The whole text as one decimal floating-point number (sign, digits, point, exponent), or none:
// no blanks, no trailing characters, no "inf", "nan" or hexadecimal form. Independent of the locale.
std::optional<double> parseTimestamp(std::string_view text);

} // namespace veltrane::ClockSync
