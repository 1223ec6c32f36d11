/*
 * Sorts the BSSs a radio heard into APs, pools each AP's samples per chain and compares the mean
 * of chain 1 with that of chain 0. ChainGap::find first builds the groups, then turns them into
 * gaps and gives up at the first test that fails. ChainGap::text words the result.
 */
#include "panes/ChainGap.hpp"

#include "panes/ServingSummary.hpp"

#include "analysis/BSSTable.hpp"
#include "analysis/BSSTableQueries.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <ranges>
#include <vector>

namespace veltrane {

namespace {

// The members point into the table passed to find, so a group must not outlive that call.
struct APGroup {
    std::vector<const BSSEntry*> members;
    std::map<std::int64_t, SignalStats> chains;
};

bool reportsColocated(const BSSEntry& entry, MACAddress bssid) {
    return std::ranges::any_of(entry.elements->reducedNeighbors, [&](const ReducedNeighbor& n) {
        return n.colocatedAP && n.bssid == bssid;
    });
}

// The neighbor report is checked both ways, since either BSS may be the one that lists the other.
bool oneAP(const BSSTable& table, const BSSEntry& member, const BSSEntry& candidate) {
    return member.sharesRadio(candidate) || isSameAP(table, member.bssid, candidate.bssid, nullptr)
        || reportsColocated(member, candidate.bssid) || reportsColocated(candidate, member.bssid)
        || ServingSummary::sharesColocatedAP(member, candidate);
}

} // namespace

std::optional<ChainGap> ChainGap::find(Radio radio, const BSSTable& table) {
    // The table's map already walks the BSSIDs in ascending address order.
    std::vector<APGroup> groups;
    for (const auto& [bssid, entry] : table.entries) {
        const auto heard = entry.chainSignal.find(radio);
        if (heard == entry.chainSignal.end()) continue;
        // A link to any member is enough, so a BSS can join through one that is not the group's
        // first.
        auto group = std::ranges::find_if(groups, [&](const APGroup& g) {
            return std::ranges::any_of(g.members, [&](const BSSEntry* m) { return oneAP(table, *m, entry); });
        });
        if (group == groups.end()) {
            groups.push_back(APGroup{{&entry}, heard->second});
            continue;
        }
        group->members.push_back(&entry);
        for (const auto& [chain, stats] : heard->second) group->chains[chain].add(stats);
    }

    std::vector<double> gaps;
    for (const auto& group : groups) {
        const auto zero = group.chains.find(0);
        const auto one = group.chains.find(1);
        if (zero == group.chains.end() || one == group.chains.end()) continue;
        if (std::min(zero->second.count, one->second.count) < minimumSamples) continue;
        // Pooled sums over pooled counts weight each BSSID by its samples. With means of −73 on
        // chain 1 and −60 on chain 0 the gap is −13, so a negative gap means chain 1 is weaker.
        gaps.push_back(one->second.sum / one->second.count - zero->second.sum / zero->second.count);
    }
    // One AP alone gives no result, and minmax below must not be given an empty range.
    if (gaps.size() < 2) return std::nullopt;
    const auto [smallest, largest] = std::ranges::minmax(gaps);
    // Gaps of −12 and −13.5 spread 1.5 dB and pass; −11 and −15 spread 4 dB and do not.
    if (largest - smallest > maximumSpread) return std::nullopt;
    if (std::ranges::any_of(gaps, [](double gap) { return std::abs(gap) < minimumGap; })) return std::nullopt;
    if (std::signbit(largest) != std::signbit(smallest)) return std::nullopt;

    double sum = 0;
    for (double gap : gaps) sum += gap;
    const double mean = sum / static_cast<double>(gaps.size());
    ChainGap gap;
    gap.weaker = mean < 0 ? 1 : 0;
    gap.stronger = mean < 0 ? 0 : 1;
    gap.dB = std::abs(mean);
    gap.aps = static_cast<std::int64_t>(gaps.size());
    return gap;
}

std::string ChainGap::text() const {
    return "Chain " + std::to_string(weaker) + " reads " + std::to_string(static_cast<std::int64_t>(std::round(dB)))
        + " dB below chain " + std::to_string(stronger) + " on each of the " + std::to_string(aps)
        + " APs heard. The cause is the stick\u2019s antenna or its cable.";
}

} // namespace veltrane
