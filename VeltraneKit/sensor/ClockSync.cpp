#include "sensor/ClockSync.hpp"

#include "host/Error.hpp"
#include "host/Log.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <exception>

namespace veltrane::ClockSync {

namespace {

std::string trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

ClockOffset measureRounds(const SensorLink& link, int rounds, const MacClock& clock, std::stop_token stop) {
    const SensorCommand command = SensorCommand::Clock{};
    std::optional<ClockOffset> best;
    for (int round = 0; round < std::max(rounds, 1); ++round) {
        if (stop.stop_requested()) throw CancellationError();
        const double t0 = clock.now();
        const auto answer = link.run(command, stop);
        const double t1 = clock.now();
        const auto text = trimmed(answer);
        const auto sensor = parseTimestamp(text);
        if (!sensor) throw SensorError::commandFailed(shellLine(command), 0, "not a timestamp: " + text);
        const double half = (t1 - t0) * 0.5;
        const double midpoint = (t0 + t1) * 0.5;
        if (!best || half < best->uncertainty) best = ClockOffset{*sensor - midpoint, half, midpoint};
    }
    return *best;
}

} // namespace

std::optional<double> parseTimestamp(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // from_chars would also take "inf", "nan" and a second sign; a number starts with a digit or
    // a point followed by one.
    if (digits.empty() || !(isDigit(digits.front()) || (digits.front() == '.' && digits.size() > 1 && isDigit(digits[1]))))
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                              std::chars_format::general);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return negative ? -value : value;
}

ClockOffset measure(const SensorLink& link, int rounds, const MacClock& clock, std::stop_token stop) {
    try {
        const auto result = measureRounds(link, rounds, clock, stop);
        Log::plan().noticePublic(
            fmt::format("clock: the Pi {:+.4f} s from the Mac, \u00b1{:.4f} s", result.offset, result.uncertainty));
        return result;
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        // A command ended by the caller's stop is its cancellation, not a failed measurement.
        if (!stop.stop_requested()) Log::plan().errorPublic(fmt::format("clock: the measurement failed: {}", error.what()));
        throw;
    }
}

} // namespace veltrane::ClockSync
