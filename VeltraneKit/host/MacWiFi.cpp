/*
 * Turns a primary frequency and a width into an occupied frequency range, and compares the
 * computer's own radio state with the ranges a sensor listens on. ChannelSpan::make fixes the band
 * and the edges once; warnings() then works from those stored values, and isActive() sorts what it
 * produced.
 */
#include "host/MacWiFi.hpp"

#include "analysis/channels/Channels.hpp"

#include <algorithm>
#include <limits>

namespace veltrane {

static std::int64_t saturated(__int128 value) {
    constexpr __int128 lowest = std::numeric_limits<std::int64_t>::min();
    constexpr __int128 highest = std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(std::clamp(value, lowest, highest));
}

std::optional<ChannelSpan> ChannelSpan::make(std::int64_t primaryMHz, std::int64_t width,
                                             std::optional<std::int64_t> centerMHz) {
    const auto band = bandFromFrequency(primaryMHz);
    if (!band) return std::nullopt;
    std::int64_t center = primaryMHz;
    if (centerMHz) {
        center = *centerMHz;
    } else if (width > 0 && width <= std::numeric_limits<int>::max()) {
        // Inside a band the primary fits an int; widths beyond it hold no channel.
        if (const auto derived = Channels::centerMHz(static_cast<int>(primaryMHz), static_cast<int>(width)))
            center = *derived;
    }
    // The sums are made in 128 bits so that an extreme centre from the caller is clamped instead
    // of overflowing. Centre 5210 at width 80 gives the edges 5170 and 5250.
    const std::int64_t half = width / 2;
    return ChannelSpan{*band, primaryMHz, width, saturated(__int128(center) - half), saturated(__int128(center) + half)};
}

std::optional<std::int64_t> ChannelSpan::channel() const {
    const auto number = Channels::channel(primaryMHz);
    if (!number) return std::nullopt;
    return *number;
}

bool MacWiFi::Warning::isActive() const {
    return std::holds_alternative<TrafficOnChannel>(value) || std::holds_alternative<AWDL>(value) ||
           std::holds_alternative<Bluetooth>(value);
}

std::vector<MacWiFi::Warning> MacWiFi::warnings(const std::vector<ChannelSpan>& spans, bool clientsAP) const {
    std::vector<Warning> found;
    if (on) {
        if (!channel) {
            found.push_back(Warning::scanning());
        } else {
            const auto overlapping =
                std::find_if(spans.begin(), spans.end(), [&](const ChannelSpan& span) { return span.overlaps(*channel); });
            // The warning carries the computer's own channel, not the span it met, so several
            // overlapping spans still give one warning.
            if (overlapping != spans.end())
                found.push_back(busy ? Warning::trafficOnChannel(*channel, clientsAP)
                                     : Warning::sameChannel(*channel, clientsAP));
        }
    }
    // Stands outside the test of `on`, so this warning and the Bluetooth one can appear while the
    // radio is off.
    if (awdl) {
        for (const auto frequency : awdlFrequencies) {
            // contains() excludes the edges, so the primary is compared too: a span of width 0 at
            // 2437 has both edges at 2437 and contains nothing, yet covers that frequency.
            const bool covered = std::any_of(spans.begin(), spans.end(), [&](const ChannelSpan& span) {
                return span.contains(frequency) || span.primaryMHz == frequency;
            });
            if (covered) {
                found.push_back(Warning::awdl(frequency));
                break;
            }
        }
    }
    // An unknown Bluetooth state counts as off.
    if (bluetooth.value_or(false) &&
        std::any_of(spans.begin(), spans.end(), [](const ChannelSpan& span) { return span.band == Band::ghz24; }))
        found.push_back(Warning::bluetooth());
    return found;
}

} // namespace veltrane
