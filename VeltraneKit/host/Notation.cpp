#include "host/Notation.hpp"

#include "analysis/channels/ChannelInfo.hpp"
#include "analysis/channels/Channels.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace veltrane::Notation {

static constexpr std::string_view dash = "\u2013";

// printf's "%.<digits>f" without the locale: to_chars with a precision rounds the exact binary value
// to nearest, ties to even, as the C library does, and keeps the sign of a negative zero.
static std::string printfFixed(double x, int digits) {
    if (digits < 0) digits = 0;
    // The widest finite double has 309 integer digits.
    std::string out(320 + static_cast<std::size_t>(digits), '\0');
    const auto result = std::to_chars(out.data(), out.data() + out.size(), x, std::chars_format::fixed, digits);
    out.resize(static_cast<std::size_t>(result.ptr - out.data()));
    return out;
}

static std::string withMinusSigns(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 4);
    for (const char c : text) {
        if (c == '-') out += minusSign;
        else out += c;
    }
    return out;
}

// Halves away from zero. Values beyond the 64-bit range have no defined text; they are held at its
// ends rather than converted with undefined behaviour.
static std::int64_t rounded(double x) {
    if (x >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (x <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::round(x));
}

// Floored whole seconds, negative values and NaN counting as 0, huge values held at the top of the range.
static std::int64_t wholeSeconds(double x) {
    if (!(x > 0)) return 0;
    if (x >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(std::floor(x));
}

std::string decimal(double x, int digits) {
    if (!std::isfinite(x)) return std::string(dash);
    std::string text = printfFixed(x, digits);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    if (text == "-0") return "0";
    return withMinusSigns(text);
}

std::string fixed(double x, int digits) {
    if (!std::isfinite(x)) return std::string(dash);
    return withMinusSigns(printfFixed(x, digits));
}

std::string percent(double x, int digits) {
    // Scaled first: a finite share near the top of the range overflows to infinity.
    const double scaled = x * 100;
    if (!std::isfinite(scaled)) return std::string(dash);
    return withMinusSigns(printfFixed(scaled, digits)) + "%";
}

std::string integer(std::int64_t n) {
    if (n >= 0) return fmt::format("{}", n);
    // Negated as unsigned, so that even the most negative value has digits.
    return fmt::format("{}{}", minusSign, 0 - static_cast<std::uint64_t>(n));
}

std::string truncated(double x) {
    if (!std::isfinite(x)) return fmt::format("{}", x);
    return fmt::format("{:.0f}", std::trunc(x) + 0.0); // + 0.0 turns -0 into 0
}

std::string count(std::int64_t n, std::string_view noun) {
    return fmt::format("{} {}{}", n, noun, n == 1 ? "" : "s");
}

std::string dB(double x) {
    if (!std::isfinite(x)) return std::string(dash);
    return decimal(x, 1) + " dB";
}

std::string dBm(double x) {
    if (!std::isfinite(x) || std::fabs(x) >= 1e9) return std::string(dash);
    const auto value = rounded(x);
    if (value < 0) return fmt::format("{}{} dBm", minusSign, -value);
    return fmt::format("{} dBm", value);
}

std::string mbits(double x) { return decimal(x, 1) + " Mbit/s"; }

std::string rate(double mbitPerSecond) {
    if (!std::isfinite(mbitPerSecond)) return std::string(dash);
    const auto kbits = rounded(mbitPerSecond * 1000);
    if (kbits < 1000) return fmt::format("{} kbit/s", kbits);
    return decimal(mbitPerSecond, 1) + " Mbit/s";
}

std::string watts(double milliwatts) { return decimal(milliwatts / 1000, 1) + " W"; }

std::string milliseconds(double x) {
    const double scaled = x * 1000;
    if (!std::isfinite(scaled)) return std::string(dash);
    return withMinusSigns(printfFixed(scaled, 0)) + " ms";
}

std::string seconds(double x) {
    if (x < 0.9995) return milliseconds(x);
    return decimal(x, 1) + " s";
}

std::string duration(double x) {
    const auto s = wholeSeconds(x);
    if (s < 60) return fmt::format("{} s", s);
    if (s < 3600) return fmt::format("{} min {} s", s / 60, s % 60);
    // Days from two on: a capture that keeps its records of 1970 spans 490833 h, which nobody reads.
    if (s >= 2 * 86400) return fmt::format("{} d {} h {:02} min", s / 86400, (s / 3600) % 24, (s / 60) % 60);
    return fmt::format("{} h {:02} min", s / 3600, (s / 60) % 60);
}

std::string elapsed(double x) {
    const auto s = wholeSeconds(x);
    if (s < 120) return fmt::format("{} s", s);
    if (s < 3600) return fmt::format("{} min", s / 60);
    if (s < 86400) return fmt::format("{} h {:02} min", s / 3600, (s / 60) % 60);
    return fmt::format("{} d {} h", s / 86400, (s / 3600) % 24);
}

std::string offset(double x) {
    const double from = x > 0 ? x : 0; // negative and NaN count as 0
    const auto ms = rounded(from * 1000);
    const auto wholeSeconds = ms / 1000;
    if (ms < 3'600'000) return fmt::format("+{}:{:02}.{:03}", ms / 60000, wholeSeconds % 60, ms % 1000);
    return fmt::format("+{}:{:02}:{:02}.{:03}", wholeSeconds / 3600, (wholeSeconds / 60) % 60, wholeSeconds % 60,
                       ms % 1000);
}

std::string channelText(std::optional<Band> band, std::int64_t channel, std::int64_t widthMHz, bool withoutWidth) {
    std::string text;
    if (band) text = fmt::format("{} GHz ", rawValue(*band));
    text += fmt::format("ch {}", channel);
    if (!withoutWidth) text += fmt::format(", {} MHz", widthMHz);
    return text;
}

std::string frequencyChannelText(std::int64_t frequencyMHz) {
    const auto band = bandFromFrequency(frequencyMHz);
    const auto channel = Channels::channel(frequencyMHz);
    if (band && channel) return channelText(band, *channel, 0, true);
    if (frequencyMHz == 0) return "unknown link";
    return fmt::format("{} MHz", frequencyMHz);
}

std::string channelInfoText(const ChannelInfo& channel, bool withWidth) {
    return channelText(channel.band, channel.primary, channel.width, !withWidth);
}

} // namespace veltrane::Notation
