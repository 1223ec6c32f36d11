// The client beside its surroundings in one window: the bands its AP offers and the bands it
// carried data on, the best BSS of its network on the faster bands, how the AP's other stations
// get their uplink through, and the serving BSS's group-addressed traffic.

#include "hints/facts/History.hpp"

#include <algorithm>

namespace veltrane {

namespace {

// Frequencies are whole MHz, so 5925 as 5 GHz and 5926 as 6 GHz leave no gap between the two.
// Anything outside the three ranges, such as 3000, gives none, and data frames there count for no
// band.
std::optional<Band> bandOfFrequency(std::int64_t mhz) {
    if (mhz >= 2401 && mhz <= 2495) return Band::ghz24;
    if (mhz >= 5150 && mhz <= 5925) return Band::ghz5;
    if (mhz >= 5926 && mhz <= 7125) return Band::ghz6;
    return std::nullopt;
}

// A given AKM must be listed by the candidate. Without one, sharing a single AKM with the serving
// BSS is enough, and a serving BSS without RSN matches only candidates that list no AKM. Serving
// AKMs 2 and 8 match a candidate with 8 alone, unless akm is given as 2.
bool securityMatches(const BSSEntry& candidate, const BSSEntry& serving, std::optional<std::int64_t> akm) {
    const auto* akms = candidate.rsn ? &candidate.rsn->akms : nullptr;
    if (akm) return akms && std::find(akms->begin(), akms->end(), *akm) != akms->end();
    if (serving.rsn) {
        return akms && std::any_of(serving.rsn->akms.begin(), serving.rsn->akms.end(), [&](std::int64_t offered) {
                   return std::find(akms->begin(), akms->end(), offered) != akms->end();
               });
    }
    return !akms || akms->empty();
}

} // namespace

// Reads akm without setting it, so akm must be written before this runs. The search for a faster
// BSS comes last because it depends on the finished servingBands.
void HintFacts::collectBands(const Context& context) {
    const auto& session = context.session;
    const auto bssid = context.servingBSSID(session.client);
    const BSSEntry* entry = bssid ? context.entry(*bssid) : nullptr;

    servingBands.clear();
    if (entry && entry->channel) servingBands.insert(entry->channel->band);
    if (bssid && session.client && session.client->mlo()) {
        const auto& links = session.client->mlo()->links;
        // The MLO links count only when the serving BSSID is one of them; a mapping that does not
        // name it adds no bands.
        const bool onLink = std::any_of(links.begin(), links.end(), [&](const auto& link) { return link.ap == bssid; });
        for (const auto& link : links) {
            // Status 0 means the link was accepted; a link that carries no status is kept.
            if (!onLink || !link.ap || (link.status && *link.status != 0)) continue;
            if (const auto* other = context.entry(*link.ap); other && other->channel)
                servingBands.insert(other->channel->band);
        }
    }

    trafficBands.clear();
    for (const auto& [frequency, interval] : context.total) {
        const bool data = std::any_of(interval.directions.begin(), interval.directions.end(),
                                      [](const auto& direction) { return direction.second.dataFrames > 0; });
        if (const auto band = bandOfFrequency(frequency); data && band) trafficBands.insert(*band);
    }

    // One accepted link on 5 or 6 GHz puts a second band in the set and ends the search here. A
    // hidden name cannot show which BSSs share the network.
    if (servingBands != std::set<Band>{Band::ghz24} || !entry || !entry->ssid || entry->ssid->isHidden()) return;
    otherBands.clear();
    for (const Band band : {Band::ghz5, Band::ghz6}) {
        const BSSEntry* best = nullptr;
        double bestLevel = 0;
        for (const auto& [address, candidate] : session.table.entries) {
            if (candidate.ssid != entry->ssid || !candidate.channel || candidate.channel->band != band) continue;
            if (!candidate.isHeard() || !securityMatches(candidate, *entry, akm)) continue;
            const auto level = candidate.windowSignal(context.window, session.configuration, context.signalSums);
            // A level of -70 would never beat the starting 0, so the first candidate with a level
            // is taken through !best. After that -60 replaces -70, and an equal level keeps the
            // earlier entry.
            if (level && (!best || *level > bestLevel)) {
                best = &candidate;
                bestLevel = *level;
            }
        }
        if (best) otherBands.push_back({best->bssid.description(), band, bestLevel});
    }
}

void HintFacts::collectOthers(const Context& context) {
    const auto& session = context.session;
    const auto bssid = context.servingBSSID(session.client);
    if (!bssid) return;
    const BSSEntry* entry = context.entry(*bssid);
    // The client's and the reference's own addresses are left out, so that neither is compared
    // with itself.
    std::set<MACAddress> excluded;
    for (const auto* link : {&session.client, &session.reference})
        if (*link) excluded.insert((*link)->clientAddresses().begin(), (*link)->clientAddresses().end());

    const auto& configuration = context.configuration;
    const auto counts = session.others.blockAckCounts(context.window, *bssid,
                                                      entry ? std::optional<BSSEntry>(*entry) : std::nullopt,
                                                      session.table.entries);
    std::vector<double> successes;
    std::int64_t quiet = 0;
    for (const auto& [station, stationCounts] : counts) {
        if (excluded.contains(station)) continue;
        // Enough given-up MPDUs alone pass the minimums; without a delivered or failed one there is
        // no share to give, and the station counts as quiet.
        const auto success = configuration.deliverySuccess(stationCounts);
        // A station below the minimums has no success value and is counted as quiet too, not
        // dropped.
        if (success && stationCounts.delivered + stationCounts.failed > 0) successes.push_back(*success);
        else ++quiet;
    }
    // No station at all clears the fact, while quiet stations alone still produce one with no
    // shares.
    if (successes.empty() && quiet == 0) {
        others.reset();
        return;
    }
    std::optional<double> clientSuccess;
    if (session.client) {
        const auto own = session.client->blockAcks().counts(context.window);
        if (const auto uplink = own.find(Direction::uplink); uplink != own.end()) {
            auto settled = uplink->second;
            // With 90 delivered, 10 failed and 4 given up, the share is worked out from 90
            // delivered and 6 failed.
            settled.failed -= settled.givenUp;
            settled.givenUp = 0;
            clientSuccess = configuration.deliverySuccess(settled);
        }
    }
    others = Others(std::move(successes), quiet, clientSuccess);
}

// The order matters for a nontransmitted BSSID: its own period stands in the Multiple BSSID-Index
// element, and the transmitter's may differ, so that one is the last resort.
std::optional<std::int64_t> HintFacts::dtimPeriod(const BSSEntry* serving, const BSSEntry* transmitter) {
    if (serving) {
        if (const auto& index = serving->elements->multipleBSSIDIndex; index && index->dtimPeriod) return index->dtimPeriod;
        if (const auto period = serving->elements->details().dtimPeriod) return period;
    }
    if (transmitter) return transmitter->elements->details().dtimPeriod;
    return std::nullopt;
}

void HintFacts::collectGroupData(const Context& context) {
    const auto& session = context.session;
    if (!session.groupDataCaptured) return;
    const auto bssid = context.servingBSSID(session.client);
    if (!bssid) return;
    const BSSEntry* entry = context.entry(*bssid);
    const std::optional<MACAddress> extra = entry ? entry->transmittedBSSID : std::nullopt;
    std::set<MACAddress> aliases;
    // A nontransmitted BSSID shares the beacons of its transmitted BSSID, so the count is given
    // that address as well.
    if (extra) aliases.insert(*extra);
    const auto count = session.groupTraffic.count(*bssid, aliases, context.window);
    if (count.seconds < 1) return;
    // The serving entry stands in when there is no transmitted BSSID or the table has no entry for
    // it; without a serving entry this stays null and the beacon interval is none.
    const BSSEntry* transmitter = entry;
    if (extra)
        if (const auto* own = context.entry(*extra)) transmitter = own;
    GroupData data;
    data.count = count;
    data.dtimPeriod = dtimPeriod(entry, transmitter);
    data.beaconInterval = transmitter ? transmitter->beacon().interval : std::nullopt;
    setGroupData(data);
}

} // namespace veltrane
