/*
 * Checks a typed or reported channel against fixed rules for each band and turns it into a centre
 * frequency, a problem sentence or nothing. Typed text is trimmed, parsed and checked against the
 * band before any frequency is computed, and the sentence for a wrong channel is built on that
 * same parse, so the two cannot disagree.
 */
#include "newsession/ChannelRules.hpp"

#include "analysis/channels/Channels.hpp"
#include "host/IsolatedText.hpp"
#include "mist/LocalizedText.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace veltrane::newsession {

bool channelInBand(long long n, Band band) {
    if (n < 0) return false;
    switch (band) {
    case Band::ghz24:
        return n >= 1 && n <= 13;
    case Band::ghz5:
        // The upper channels lie on a different grid from the lower ones: 149 % 4 is 1 while 36 %
        // 4 is 0. So 149 and 153 pass, but 148 and 152 fail the ranges of the other branch.
        if (n % 4 == 1) return n >= 149 && n <= 177;
        if (n % 4 == 0) return (n >= 36 && n <= 64) || (n >= 100 && n <= 144);
        return false;
    case Band::ghz6:
        // Channel 2 is off the grid of 1, 5, 9 up to 233 and needs its own test.
        return n == 2 || (n % 4 == 1 && n >= 1 && n <= 233);
    }
    return false;
}

std::optional<int> channelNumber(std::string_view text, Band band) {
    const std::string trimmed = trimmedHorizontalSpace(text);
    // Any numeric character other than 0-9 (full-width digits, fractions) is refused as well as
    // signs, points and letters, so ASCII digits alone pass.
    if (trimmed.empty() || !std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Parsed as 64 bits so that the band check runs before the narrowing to int. A digit string
    // too long even for that reports an error and gives none; "036" parses as 36.
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    if (error != std::errc{} || end != trimmed.data() + trimmed.size()) return std::nullopt;
    if (!channelInBand(value, band)) return std::nullopt;
    return Channels::frequencyMHz(static_cast<int>(value), band);
}

std::optional<std::string> bandProblem(std::string_view text, Band band, std::string_view label) {
    const std::string trimmed = trimmedHorizontalSpace(text);
    // Blank text is no problem here, although channelNumber gives none for it too; the caller has
    // to treat a missing channel separately.
    if (trimmed.empty() || channelNumber(trimmed, band)) return std::nullopt;
    // What the user typed is echoed back: isolated, so that a right-to-left mark in it cannot
    // reorder our words after it.
    return std::string(label) + " " + isolated(trimmed) + " is not on " + std::string(rawValue(band)) + " GHz.";
}

std::optional<std::string> channelListProblem(int frequencyMHz, Band band,
                                              const std::optional<std::set<int>>& sensorChannels) {
    // An unknown list raises no objection, whereas a known but empty list rejects every frequency.
    if (!sensorChannels || sensorChannels->contains(frequencyMHz)) return std::nullopt;
    const auto channel = Channels::channel(frequencyMHz);
    const std::string name = channel ? std::to_string(*channel) : std::to_string(frequencyMHz) + " MHz";
    return std::string(rawValue(band)) + " GHz channel " + name + " is not in the sensor\u2019s channel list.";
}

std::optional<int> allowedWidth(std::optional<int> width, Band band) {
    if (!width) return std::nullopt;
    const bool offered = *width == 20 || *width == 40 || (band != Band::ghz24 && (*width == 80 || *width == 160));
    return offered ? width : std::nullopt;
}

} // namespace veltrane::newsession
