/*
 * Turns Mist's AP and radio statistics into places to listen, in two parts: the current AP's
 * radios on other bands, then other APs on the client's band, sorted by name. A single activity
 * test filters both parts. The labels and the conversion to a roam target work on one AP and radio
 * at a time.
 */
#include "newsession/RoamCandidates.hpp"

#include "analysis/channels/Channels.hpp"
#include "mist/LocalizedText.hpp"

#include <algorithm>
#include <limits>
#include <numeric>

namespace veltrane::newsession {

bool isActive(const MistRadioStats& radio) {
    // A radio that reports no bandwidth still counts as active; only an explicit 0 switches it
    // off.
    return radio.channel && (!radio.bandwidth || *radio.bandwidth != 0);
}

std::optional<RoamTarget> roamTargetRadio(const MistDeviceStats& ap, const MistRadioStats& radio) {
    // Channel and bandwidth come from outside as 64-bit numbers; the frequency arithmetic is int.
    if (!radio.channel || *radio.channel < 0 || *radio.channel > 255) return std::nullopt;
    const auto band = bandFromMist(radio.band);
    if (!band) return std::nullopt;
    RoamTarget target;
    target.channel.primaryMHz = Channels::frequencyMHz(static_cast<int>(*radio.channel), *band);
    // Tested before the narrowing, so a value too large for int leaves the width unset instead of
    // wrapping. The target itself is still returned.
    if (radio.bandwidth && *radio.bandwidth >= std::numeric_limits<int>::min()
        && *radio.bandwidth <= std::numeric_limits<int>::max())
        target.channel.widthMHz = static_cast<int>(*radio.bandwidth);
    target.name = ap.name;
    if (radio.mac) target.radios.push_back(*radio.mac);
    return target;
}

std::vector<RoamCandidate> roamCandidates(const std::vector<MistDeviceStats>& aps, std::string_view band,
                                          const std::optional<MACAddress>& currentAP) {
    std::vector<RoamCandidate> result;
    // Without this check an empty current AP would equal every AP that has no MAC, and their
    // radios would be offered as the client's own.
    if (currentAP) {
        for (const auto& ap : aps) {
            if (ap.mac != currentAP) continue;
            for (const auto& radio : ap.radios)
                if (radio.band != band && isActive(radio)) result.push_back({ap, radio});
        }
    }
    std::vector<RoamCandidate> others;
    for (const auto& ap : aps) {
        if (!ap.mac || ap.mac == currentAP) continue;
        const MistRadioStats* radio = ap.radio(band);
        if (radio && isActive(*radio)) others.push_back({ap, *radio});
    }
    std::vector<std::string_view> names;
    names.reserve(others.size());
    // The views point into others, which must not change until the sort keys are made. An AP
    // without a name sorts as empty text.
    for (const auto& candidate : others) names.push_back(candidate.ap.name ? std::string_view(*candidate.ap.name) : "");
    const auto keys = localizedStandardSortKeys(names);
    std::vector<std::size_t> order(others.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorts indexes rather than candidates, so each key is computed once and stays paired with its
    // entry. Names b, a, c give the order 1, 0, 2, and equal names keep the site's order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    result.reserve(result.size() + others.size());
    // Each index occurs once, so no candidate is moved twice; the name views are no longer read by
    // now.
    for (std::size_t i : order) result.push_back(std::move(others[i]));
    return result;
}

static std::string channelLabel(const std::string& mistBand, std::int64_t channel) {
    return *mistBandName(mistBand) + " ch " + std::to_string(channel);
}

std::string radioChannelLabel(std::int64_t channel, const RoamCandidate& candidate) {
    return channelLabel(candidate.radio.band, channel);
}

std::string roamCandidateLabel(const MistDeviceStats& ap, const MistRadioStats& radio) {
    std::string apPart = ap.name ? *ap.name : ap.mac ? ap.mac->description() : std::string();
    // Remembered apart from the text so that the separator appears only when there is an AP part
    // to separate.
    const bool hasAP = ap.name || ap.mac;
    if (!radio.channel) return apPart;
    const std::string radioPart = channelLabel(radio.band, *radio.channel);
    return hasAP ? apPart + " \u00B7 " + radioPart : radioPart;
}

} // namespace veltrane::newsession
