/*
 * Copies what the Mist operations need out of a session snapshot and answers from that copy which
 * BSSIDs belong to the client's AP. The radio and name lookups go through the same AP test, so
 * they give Mist's record only for a BSSID that passes it.
 */
#include "panes/MistAP.hpp"

#include "analysis/BSSTableQueries.hpp"
#include "mist/MistAPRead.hpp"
#include "snapshot/SessionSnapshot.hpp"

#include <algorithm>

namespace veltrane {

// The snapshot's analyzer, mist and apNames must be set; only the analyzer's client may be absent,
// which leaves mlo empty.
MistAP MistAP::fromSnapshot(const SessionSnapshot& snapshot) {
    const auto& analyzer = *snapshot.analyzer;
    MistAP view;
    view.state = *snapshot.mist;
    view.table = analyzer.table;
    if (analyzer.client) view.mlo = analyzer.client->mlo();
    view.names = *snapshot.apNames;
    return view;
}

bool MistAP::isClientAP(MACAddress bssid) const {
    if (!state) return false;
    const auto& stats = state->stats();
    const auto& ap = state->ap;
    const std::optional<MACAddress> statsAP = stats ? stats->apMAC : std::nullopt;
    const std::optional<MACAddress> recordAP = ap ? ap->mac : std::nullopt;
    // Mist's two views of the client's AP disagree: trust neither.
    if (statsAP && recordAP && *statsAP != *recordAP) return false;

    const MLOMapping* mapping = mlo ? &*mlo : nullptr;
    for (const auto& candidate : {stats ? stats->bssid : std::nullopt, statsAP, recordAP})
        if (candidate && isSameAP(table, *candidate, bssid, mapping)) return true;
    // Without a direct match, the radio addresses of the AP record decide.
    if (!ap) return false;
    std::vector<MACAddress> radios;
    for (const auto& radio : ap->radios)
        if (radio.mac) radios.push_back(*radio.mac);
    return MistAPRead::radioAddressMatches(bssid, radios);
}

std::optional<MistRadioStats> MistAP::radioStats(MACAddress bssid, const std::optional<ChannelInfo>& channel) const {
    if (!channel || !state || !state->ap || !isClientAP(bssid)) return std::nullopt;
    const char* key = nullptr;
    switch (channel->band) {
    case Band::ghz24: key = "24"; break;
    case Band::ghz5: key = "5"; break;
    case Band::ghz6: key = "6"; break;
    }
    const auto* radio = key ? state->ap->radio(key) : nullptr;
    // A radio without a reported channel is accepted on its band alone.
    if (!radio || (radio->channel && *radio->channel != channel->primary)) return std::nullopt;
    return *radio;
}

// The state is read only after isClientAP returned true, which it can't without one.
std::optional<std::string> MistAP::apName(MACAddress bssid) const {
    if (isClientAP(bssid) && state->ap && state->ap->name) return state->ap->name;
    return names.name(bssid);
}

} // namespace veltrane
