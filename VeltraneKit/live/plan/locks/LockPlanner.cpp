/*
 * Chooses where capA and capB listen from the table of heard BSSs, the client's bands and links,
 * and the neighbour reports. propose puts capA on the serving BSS, gathers possible places for
 * capB into one list, and takes the first whose primary differs from the serving one. The order in
 * which the sources are added is therefore the whole preference; signal and rank only order
 * entries within a source. otherBandCandidates supplies one of those sources, already filtered and
 * sorted.
 */
#include "live/plan/locks/LockPlanner.hpp"

#include "analysis/BSSTable.hpp"
#include "analysis/BSSTableQueries.hpp"
#include "analysis/EngineConfiguration.hpp"
#include "analysis/channels/Channels.hpp"
#include "elements/Neighbours.hpp"
#include "events/ClientProfile.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace veltrane {

namespace {

struct Candidate {
    MACAddress bssid;
    ChannelInfo channel;
    LockProposal::Reason reason;
};

} // namespace

// Borrows the entry from the table, so the pointer holds only as long as the table keeps that
// entry; null for an unheard BSSID.
static const BSSEntry* find(const BSSTable& table, MACAddress bssid) {
    const auto found = table.entries.find(bssid);
    return found == table.entries.end() ? nullptr : &found->second;
}

// Two BSSs without an MLD address do not match. If they did, otherBandCandidates would drop the
// ordinary single-link BSSs whenever the serving one has no MLD either.
static bool sameMLD(const BSSEntry& a, const BSSEntry& b) { return a.mld && b.mld && *a.mld == *b.mld; }

// The rank of an other-band BSS: bands the client was served on first, then the bands it declared,
// the newest first (a client that declares 6 GHz goes there when it can), then the rest.
static int rank(Band band, const ClientBands& bands) {
    // Use outranks declaration: a client served on 5 GHz that declares 5 and 6 GHz gives 5 GHz
    // rank 0, 6 GHz rank 1 and 2.4 GHz rank 4.
    if (bands.used.contains(band)) return 0;
    if (!bands.capable.contains(band)) return 4;
    switch (band) {
    case Band::ghz6: return 1;
    case Band::ghz5: return 2;
    case Band::ghz24: return 3;
    }
    return 4;
}

// The whole session's mean signal with the entry's offset; minus infinity without samples.
static double score(const BSSEntry& entry, const EngineConfiguration& configuration) {
    // Guards the division below, and sorts an entry without samples behind those with a finite
    // mean.
    if (entry.signal.count <= 0) return -std::numeric_limits<double>::infinity();
    return entry.signal.sum / entry.signal.count + entry.signalOffset(configuration);
}

// Every entry returned has a channel and at least one signal sample; propose dereferences the
// channel without checking it again.
std::vector<BSSEntry> LockPlanner::otherBandCandidates(MACAddress serving, const BSSTable& table,
                                                       const ClientBands& bands,
                                                       const EngineConfiguration& configuration) {
    const BSSEntry* servingEntry = find(table, serving);
    // A hidden network has no namesakes on other bands.
    if (!servingEntry || !servingEntry->ssid || servingEntry->ssid->isHidden() || !servingEntry->channel) return {};
    const Band servingBand = servingEntry->channel->band;

    std::vector<BSSEntry> kept;
    for (auto& entry : table.sortedEntries()) {
        if (!entry.isHeard()) continue;
        if (!entry.ssid || entry.ssid->bytes != servingEntry->ssid->bytes) continue;
        if (sameMLD(entry, *servingEntry)) continue;
        // The serving BSS is in the table too, and drops out here because its band is the serving
        // band.
        if (!entry.channel || entry.channel->band == servingBand) continue;
        if (entry.signal.count < 1) continue;
        kept.push_back(std::move(entry));
    }
    // Signal counts only between equal ranks: with 5 GHz used and 6 GHz declared, a 5 GHz BSS at
    // -75 still precedes a 6 GHz one at -50. The sort is stable so that full ties keep the table's
    // order.
    std::stable_sort(kept.begin(), kept.end(), [&](const BSSEntry& a, const BSSEntry& b) {
        const int rankA = rank(a.channel->band, bands);
        const int rankB = rank(b.channel->band, bands);
        if (rankA != rankB) return rankA < rankB;
        return score(a, configuration) > score(b, configuration);
    });
    return kept;
}

// Neighbour reports carry the operating class and channel in one octet each; anything else read
// from a frame cannot name a channel.
static std::optional<ChannelInfo> reportedChannel(const NeighborReport& report) {
    // Checked before the casts, so that a value too large for int cannot turn into a plausible
    // class or channel.
    if (report.operatingClass < 0 || report.operatingClass > 255 || report.channel < 0 || report.channel > 255)
        return std::nullopt;
    return ChannelInfo::fromOperatingClass(static_cast<int>(report.operatingClass), static_cast<int>(report.channel));
}

LockProposal LockPlanner::propose(MACAddress serving, const BSSTable& table, const std::optional<MLOMapping>& mlo,
                                  const std::vector<NeighborReport>& neighborReports, const ClientBands& bands,
                                  const std::vector<MACAddress>& apRadios,
                                  const EngineConfiguration& configuration) {
    const BSSEntry* servingEntry = find(table, serving);
    // Without the serving channel there is nothing to compare candidates with, so neither radio
    // gets a lock, whatever the reports say.
    if (!servingEntry || !servingEntry->channel) return {};
    const ChannelInfo& servingChannel = *servingEntry->channel;

    LockProposal proposal;
    proposal.capA.emplace(Radio::capA, serving, servingChannel, LockProposal::Reason::Serving{});

    std::vector<Candidate> candidates;
    if (mlo) {
        for (const auto& link : mlo->links) {
            // A link the AP did not accept carries no traffic.
            if (!link.ap || *link.ap == serving || (link.status && *link.status != 0)) continue;
            // The mapping gives no channel of its own here, so a link counts only once the table
            // knows its BSS's channel.
            const BSSEntry* entry = find(table, *link.ap);
            if (entry && entry->channel)
                candidates.push_back({*link.ap, *entry->channel, LockProposal::Reason::MLOLink{link.linkID}});
        }
    }
    for (const auto& link : otherLinks(table, serving)) {
        if (link.channel)
            candidates.push_back({link.bssid, *link.channel, LockProposal::Reason::APMLDLink{link.linkID}});
    }
    if (const auto neighbor = strongestNeighbor(table, serving, true, configuration, std::nullopt);
        neighbor && neighbor->entry.channel) {
        candidates.push_back({neighbor->entry.bssid, *neighbor->entry.channel,
                              LockProposal::Reason::StrongestNeighbor{neighbor->margin}});
    }
    for (const auto& entry : otherBandCandidates(serving, table, bands, configuration)) {
        // sameAP goes into the reason alone and does not move the candidate in the list.
        const bool sameAP = std::any_of(apRadios.begin(), apRadios.end(),
                                        [&](MACAddress radio) { return sharesRadio(radio, entry.bssid); });
        candidates.push_back({entry.bssid, *entry.channel, LockProposal::Reason::OtherBand{entry.channel->band, sameAP}});
    }

    std::vector<const NeighborReport*> reports;
    for (const auto& report : neighborReports) reports.push_back(&report);
    // A report without a preference sorts like one with 0, and ties keep the order given: none,
    // 200, 0 becomes 200, none, 0.
    std::stable_sort(reports.begin(), reports.end(), [](const NeighborReport* a, const NeighborReport* b) {
        return a->preference.value_or(0) > b->preference.value_or(0);
    });
    for (const NeighborReport* report : reports) {
        std::optional<ChannelInfo> channel;
        // A channel in the table wins over the one in the report, which serves only when the BSS
        // is unknown or its channel is.
        if (const BSSEntry* entry = find(table, report->bssid); entry && entry->channel)
            channel = entry->channel;
        else
            channel = reportedChannel(*report);
        if (channel)
            candidates.push_back({report->bssid, *channel, LockProposal::Reason::Candidate{report->preference}});
    }

    // The first in the order collected wins, so a BSS met twice keeps its first reason.
    const auto offServing = std::find_if(candidates.begin(), candidates.end(), [&](const Candidate& candidate) {
        // Only primaries are compared. With the serving BSS on 5180 and candidates on 5180, 5200
        // and 5745, capB gets 5200, even if both channels share an 80 MHz block.
        return candidate.channel.primaryMHz != servingChannel.primaryMHz;
    });
    // When every candidate shares the serving primary, or there is none, capB stays empty and capA
    // keeps its lock.
    if (offServing != candidates.end())
        proposal.capB.emplace(Radio::capB, offServing->bssid, offServing->channel, offServing->reason);
    return proposal;
}

} // namespace veltrane
