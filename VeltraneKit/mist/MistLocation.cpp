/*
 * Picks the newest trustworthy place of a client from three sources: its statistics, the channel
 * changes of the AP those statistics name, and its own events. Each source turns its channel and
 * band into a frequency and hands it to one shared proposal step, which keeps the newest finite
 * time. AP name and radios are attached last, once the winner is known, since they describe the AP
 * of the statistics only.
 */
#include "mist/MistLocation.hpp"

#include "analysis/channels/Channels.hpp"
#include "mist/MistAPEvent.hpp"
#include "mist/MistClientEvent.hpp"
#include "mist/MistClientStats.hpp"
#include "mist/MistDeviceStats.hpp"

#include <array>
#include <climits>
#include <cmath>
#include <string_view>

namespace veltrane {

// The centre frequency of a channel of a Mist band; none for an unknown band and for a channel
// whose frequency would not fit, which is told before any arithmetic on it.
static std::optional<int> frequency(std::int64_t channel, const std::optional<std::string>& band) {
    const auto known = bandFromMist(band);
    if (!known) return std::nullopt;
    // Every band's frequency is at most 5950 + 5 × channel in magnitude.
    constexpr std::int64_t bound = (INT_MAX - 5950) / 5;
    // The bound is (2147483647 − 5950) / 5 = 429495539, so 5950 + 5 × channel still fits an int
    // and the cast below loses nothing.
    if (channel > bound || channel < -bound) return std::nullopt;
    return Channels::frequencyMHz(static_cast<int>(channel), *known);
}

static bool isFailureType(std::string_view type) {
    // Matched as case-sensitive substrings, so a type such as "CLIENT_DEAUTHENTICATED" is caught
    // by "DEAUTH".
    static constexpr std::array<std::string_view, 9> failures{
        "DEAUTH", "DISASSOC", "DEASSOC", "DISCONNECT", "FAIL", "LEFT", "DENIED", "REJECT", "TIMEOUT"};
    for (const auto failure : failures)
        if (type.find(failure) != std::string_view::npos) return true;
    return false;
}

std::optional<MistLocation> MistLocation::locate(const std::optional<MistClientStats>& stats,
                                                 const std::vector<MistClientEvent>& events,
                                                 const std::vector<MistAPEvent>& apEvents,
                                                 const std::optional<std::string>& apName,
                                                 const std::vector<MACAddress>& apRadios) {
    std::optional<MistLocation> chosen;
    // Only a strictly later time replaces the choice, so the order of the proposals below is the
    // tie rule: at equal times the statistics beat an AP event, and that beats a client event.
    const auto propose = [&chosen](std::optional<MACAddress> bssid, int frequencyMHz, double time) {
        // A time that is not finite would win or lose every comparison.
        if (!std::isfinite(time) || (chosen && !(time > chosen->time))) return;
        chosen = MistLocation{bssid, SweepChannel{frequencyMHz, std::nullopt, std::nullopt}, time, std::nullopt, {}};
    };

    if (stats && stats->channel && stats->lastSeen) {
        if (const auto f = frequency(*stats->channel, stats->band)) propose(stats->bssid, *f, *stats->lastSeen);
    }
    if (stats && stats->apMAC) {
        for (const auto& event : apEvents) {
            if (event.ap != *stats->apMAC) continue;
            if (event.kind != MistAPEvent::Kind::rrm && event.kind != MistAPEvent::Kind::radar) continue;
            // Only a real move counts: both channels known, the earlier one not 0, and the two
            // different.
            if (!event.preChannel || !event.channel || *event.preChannel == 0 || *event.channel == *event.preChannel) continue;
            if (!event.band || !stats->band || *event.band != *stats->band) continue;
            // The place pairs the new channel with the BSSID of the statistics, as the client is
            // taken to have moved with its AP's radio.
            if (const auto f = frequency(*event.channel, event.band)) propose(stats->bssid, *f, event.time);
        }
    }
    for (const auto& event : events) {
        // An event without a type reads as empty text, matches no failure and stays usable.
        if (isFailureType(event.type.value_or(""))) continue;
        if (!event.channel || !event.timestamp) continue;
        if (const auto f = frequency(*event.channel, event.band)) propose(event.bssid, *f, *event.timestamp);
    }

    if (chosen) {
        const std::optional<MACAddress> statsBSSID = stats ? stats->bssid : std::nullopt;
        // A client event on another BSSID may have won; the name and radios would then describe
        // the wrong AP, so they stay empty.
        if (chosen->bssid == statsBSSID) {
            chosen->name = apName;
            chosen->radios = apRadios;
        }
    }
    return chosen;
}

} // namespace veltrane
