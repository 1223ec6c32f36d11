/*
 * Derives the client's access point, band, channel and width from the form's pointers and the
 * site's AP list, without storing anything. The statistics win over the search summary field by
 * field. The occupied span joins the channel with the width found on the matching AP radio, or
 * uses the typed channel outside Mist mode.
 */
#include "newsession/ClientFacts.hpp"

#include "analysis/channels/Channels.hpp"
#include "newsession/ChannelRules.hpp"

#include <limits>

namespace veltrane::newsession {

// Callers read client.selected unchecked after this test, so it must keep covering the null case.
static bool chosen(const MistClientView& client) { return client.useMist && client.selected; }

std::optional<MACAddress> clientAPMAC(const MistClientView& client) {
    if (!chosen(client)) return std::nullopt;
    // Statistics that lack an AP fall through to the summary rather than giving none.
    if (client.selectedStats && client.selectedStats->apMAC) return client.selectedStats->apMAC;
    return client.selected->ap;
}

std::optional<std::string> clientBand(const MistClientView& client) {
    if (!chosen(client)) return std::nullopt;
    if (client.selectedStats && client.selectedStats->band) return client.selectedStats->band;
    return client.selected->band;
}

bool clientIsBE(const MistClientView& client) {
    return chosen(client) && client.selected->protocol == std::optional<std::string>("be");
}

std::optional<SweepChannel> mistChannel(const MistClientView& client) {
    const MistClientStats* stats = client.selectedStats;
    // Needs only the statistics, not a selected summary, and has no fallback to the summary's
    // band.
    if (!client.useMist || !stats || !stats->channel || !stats->band) return std::nullopt;
    if (*stats->channel < 0 || *stats->channel > 255) return std::nullopt;
    const auto band = bandFromMist(stats->band);
    if (!band) return std::nullopt;
    SweepChannel channel;
    channel.primaryMHz = Channels::frequencyMHz(static_cast<int>(*stats->channel), *band);
    return channel;
}

std::optional<int> clientWidth(const MistClientView& client, const std::vector<MistDeviceStats>& aps) {
    const MistClientStats* stats = client.selectedStats;
    const auto apMAC = clientAPMAC(client);
    if (!stats || !apMAC || !stats->band) return std::nullopt;
    for (const auto& ap : aps) {
        if (ap.mac != apMAC) continue;
        const MistRadioStats* radio = ap.radio(*stats->band);
        // A radio on another channel than the client's says nothing about the client's width. The
        // first AP with the address decides; a mismatch ends the search instead of trying later
        // entries.
        if (!radio || radio->channel != stats->channel || !radio->bandwidth) return std::nullopt;
        const std::int64_t width = *radio->bandwidth;
        if (width < 1 || width > std::numeric_limits<int>::max()) return std::nullopt;
        return static_cast<int>(width);
    }
    return std::nullopt;
}

std::optional<ChannelSpan> liveChannel(const MistClientView& client, const std::vector<MistDeviceStats>& aps,
                                       std::string_view channel, Band channelBand, std::optional<int> width) {
    // In Mist mode the typed channel is never a fallback. With the client on channel 36 and its AP
    // radio there at bandwidth 80 the span is 80 MHz wide; if that radio reports channel 40, the
    // width is unknown and 20 is used.
    if (client.useMist) {
        const auto mist = mistChannel(client);
        if (!mist) return std::nullopt;
        return ChannelSpan::make(mist->primaryMHz, clientWidth(client, aps).value_or(20));
    }
    const auto primary = channelNumber(channel, channelBand);
    if (!primary) return std::nullopt;
    return ChannelSpan::make(*primary, width.value_or(20));
}

} // namespace veltrane::newsession
