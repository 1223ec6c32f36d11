/*
 * Answers questions about the BSSs in a table without changing it: which belong to one AP, which
 * share or overlap a channel, and which carry the same network at what signal. The static helpers
 * and the pointer-returning searches walk the table in BSSID order, and the copying functions
 * build on them or repeat the walk. WindowSignalSums keeps the latest lists and window levels, so
 * that a scan asking about many windows need not walk the table for each. What it keeps counts
 * only for the same table and, for the lists, only while no entry has had more than one channel.
 */
#include "analysis/BSSTableQueries.hpp"

#include "analysis/BSSTable.hpp"
#include "analysis/EngineConfiguration.hpp"
#include "events/ClientProfile.hpp"
#include "host/Notation.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane {

// The pointer leads into the map itself, so it lasts no longer than the entry; null means the
// BSSID is unknown.
static const BSSEntry* find(const std::map<MACAddress, BSSEntry>& entries, MACAddress bssid) {
    const auto found = entries.find(bssid);
    return found == entries.end() ? nullptr : &found->second;
}

static const BSSEntry* find(const BSSTable& table, MACAddress bssid) { return find(table.entries, bssid); }

// Both must name an MLD: comparing the optionals directly would make any two BSSs without one the
// same device.
static bool sameMLD(const BSSEntry& a, const BSSEntry& b) { return a.mld && b.mld && *a.mld == *b.mld; }

bool isSameAP(const BSSTable& table, MACAddress a, MACAddress b, const MLOMapping* mapping) {
    return isSameAP(table.entries, a, b, mapping);
}

// Tries the cheapest proof first: equal addresses, then one MLD in both entries, then the client's
// link mapping. The mapping can join BSSs that have no entry or no known MLD, but both addresses
// must appear among its links.
bool isSameAP(const std::map<MACAddress, BSSEntry>& entries, MACAddress a, MACAddress b, const MLOMapping* mapping) {
    if (a == b) return true;
    const BSSEntry* entryA = find(entries, a);
    const BSSEntry* entryB = find(entries, b);
    if (entryA && entryB && sameMLD(*entryA, *entryB)) return true;
    if (!mapping) return false;
    bool foundA = false;
    bool foundB = false;
    for (const auto& link : mapping->links) {
        if (!link.ap) continue;
        foundA = foundA || *link.ap == a;
        foundB = foundB || *link.ap == b;
    }
    return foundA && foundB;
}

static std::optional<Band> bandAt(const BSSEntry& entry, std::optional<double> time) {
    const auto channel = entry.channelAt(time);
    if (!channel) return std::nullopt;
    return channel->band;
}

// Lists the other heard BSSs with the serving one's SSID, leaving out links of its own MLD. An
// unknown serving BSS, or one without an SSID, gives an empty list. Hidden names are not sorted
// out here; strongestNeighbor does that before it asks.
std::vector<const BSSEntry*> neighborCandidates(const BSSTable& table, MACAddress serving, bool sameBand,
                                                std::optional<double> time) {
    std::vector<const BSSEntry*> candidates;
    const BSSEntry* servingEntry = find(table, serving);
    if (!servingEntry || !servingEntry->ssid) return candidates;
    const std::optional<Band> servingBand = bandAt(*servingEntry, time);
    for (const auto& [bssid, candidate] : table.entries) {
        if (bssid == serving || !candidate.isHeard()) continue;
        if (!candidate.ssid || candidate.ssid->bytes != servingEntry->ssid->bytes) continue;
        if (sameMLD(candidate, *servingEntry)) continue;
        // The optionals are compared whole: with no band for the serving BSS, only candidates that
        // also have none pass.
        if (sameBand && bandAt(candidate, time) != servingBand) continue;
        candidates.push_back(&candidate);
    }
    return candidates;
}

// The difference is the neighbour's level minus the serving one's, so -60 against -67 gives 7, and
// a negative result means that even the best neighbour is weaker.
std::optional<StrongestNeighbor> strongestNeighbor(const BSSTable& table, MACAddress serving, bool sameBand,
                                                   const EngineConfiguration& configuration,
                                                   const std::optional<TimeWindow>& window, WindowSignalSums* sums) {
    const BSSEntry* servingEntry = find(table, serving);
    // A hidden network has no neighbours by SSID.
    if (!servingEntry || !servingEntry->ssid || servingEntry->ssid->isHidden()) return std::nullopt;
    const auto servingStrength = servingEntry->meanSignal(window, configuration, sums);
    if (!servingStrength) return std::nullopt;

    const std::optional<double> end = window ? std::optional<double>(window->end) : std::nullopt;
    // Gives a freshly built list a place to live, so that the reference below can bind to it or to
    // the list kept in `sums` without a copy.
    std::vector<const BSSEntry*> own;
    const auto& candidates = sums && end ? sums->neighborsOf(table, serving, sameBand, *end)
                                         : (own = neighborCandidates(table, serving, sameBand, end));
    const BSSEntry* best = nullptr;
    double bestStrength = 0;
    for (const BSSEntry* candidate : candidates) {
        // The window's seconds are summed once a candidate: the same SSID is most of a busy table.
        // A scan's sums keep each window's from one build to the next.
        const auto strength = candidate->windowSignal(window, configuration, sums);
        // A NaN taken as the first best would stay there, since no later level compares greater
        // than it.
        if (!strength || std::isnan(*strength)) continue;

        // On a tie the candidate earlier in the table's order stays.
        if (!best || *strength > bestStrength) {
            best = candidate;
            bestStrength = *strength;
        }
    }
    if (!best) return std::nullopt;
    return StrongestNeighbor{*best, bestStrength - *servingStrength};
}

std::vector<const BSSEntry*> coChannelEntries(const BSSTable& table, MACAddress bssid, std::optional<double> time) {
    const BSSEntry* serving = find(table, bssid);
    if (!serving) return {};
    const auto channel = serving->channelAt(time);
    if (!channel) return {};
    std::vector<const BSSEntry*> result;
    // The table is keyed by BSSID, so its order is already the order of the answer.
    for (const auto& [other, entry] : table.entries) {
        if (!entry.isHeard()) continue;
        const auto otherChannel = entry.channelAt(time);
        // Compared by frequency because channel numbers repeat between bands: channel 1 exists in
        // both 2.4 and 6 GHz.
        if (!otherChannel || otherChannel->primaryMHz != channel->primaryMHz) continue;
        if (entry.sharesRadio(*serving)) continue;
        result.push_back(&entry);
    }
    return result;
}

// Whether every entry of `table` reads one channel at every time: channelAt reads the channel
// history, which holds one element until a BSS moves.
static bool oneChannelEach(const BSSTable& table) {
    // An empty history passes too, as with a BSS known only from a neighbour report.
    return std::all_of(table.entries.begin(), table.entries.end(),
                       [](const auto& item) { return item.second.channels.size() <= 1; });
}

// Drops the kept lists when another table is asked about. Tables are told apart by address, so the
// lists rely on the table staying unchanged while it is in use here.
void WindowSignalSums::readTable(const BSSTable& table) {
    if (channelTable_ == &table) return;
    channelTable_ = &table;
    oneChannel_ = oneChannelEach(table);
    coChannelBSSID_.reset();
    neighborsKey_.reset();
}

const std::vector<const BSSEntry*>& WindowSignalSums::coChannelOf(const BSSTable& table, MACAddress bssid,
                                                                   double time) {
    readTable(table);
    // Once any BSS has moved, the answer depends on `time`, which is not part of the key; the list
    // is then built on every call and the key left empty.
    if (!oneChannel_ || coChannelBSSID_ != bssid) {
        coChannel_ = coChannelEntries(table, bssid, time);
        coChannelBSSID_ = oneChannel_ ? std::optional<MACAddress>(bssid) : std::nullopt;
    }
    return coChannel_;
}

// Works as coChannelOf does, with `sameBand` in the key because it changes which BSSs qualify.
// Only the last key's list is kept, so a call with another key overwrites the list returned
// before.
const std::vector<const BSSEntry*>& WindowSignalSums::neighborsOf(const BSSTable& table, MACAddress serving,
                                                                  bool sameBand, double time) {
    readTable(table);
    const std::pair key{serving, sameBand};
    if (!oneChannel_ || neighborsKey_ != key) {
        neighbors_ = neighborCandidates(table, serving, sameBand, time);
        neighborsKey_ = oneChannel_ ? std::optional(key) : std::nullopt;
    }
    return neighbors_;
}

// Gives one level for each radio, its strongest member's. A radio without any level is dropped, so
// positions need not match `radios`: members at -70 and -62, a silent radio and one at -80 give
// -62 and -80.
std::vector<double> strongestOfRadios(const std::vector<std::vector<const BSSEntry*>>& radios,
                                      const std::optional<TimeWindow>& window,
                                      const EngineConfiguration& configuration, WindowSignalSums* sums) {
    std::vector<double> signals;
    for (const auto& radio : radios) {
        std::optional<double> strongest;
        for (const BSSEntry* member : radio)
            if (const auto level = member->windowSignal(window, configuration, sums);
                level && (!strongest || *level > *strongest))
                strongest = level;
        if (strongest) signals.push_back(*strongest);
    }
    return signals;
}

// The returned reference is good only until the next call, which may overwrite `unkept_` or add to
// the kept windows.
const std::vector<double>& WindowSignalSums::coChannelSignals(const BSSTable& table, MACAddress serving,
                                                              const TimeWindow& window,
                                                              const EngineConfiguration& configuration) {
    const auto& radios = radioGroupsOf(coChannelOf(table, serving, window.end));
    // Radios that differ from one window to the next are read afresh.
    if (!oneChannel_) return unkept_ = strongestOfRadios(radios, window, configuration, this);
    if (!levels_.settled) settleLevels(radios, serving, configuration);
    // Levels are kept for one serving BSS, the one present when they were settled; any other is
    // computed without being kept.
    if (levels_.serving != serving) return unkept_ = strongestOfRadios(radios, window, configuration, this);
    for (WindowLevels& kept : levels_.windows)
        if (kept.start == window.start && kept.end == window.end) {
            kept.read = true;
            return kept.signals;
        }
    levels_.windows.push_back({window.start, window.end, strongestOfRadios(radios, window, configuration, this), true});
    return levels_.windows.back().signals;
}

// Decides which windows kept from earlier still hold. Different radios, serving BSS or offsets
// discard them all; otherwise only those reaching a changed second go.
void WindowSignalSums::settleLevels(const std::vector<std::vector<const BSSEntry*>>& radios, MACAddress serving,
                                    const EngineConfiguration& configuration) {
    levels_.settled = true;
    std::vector<MACAddress> members;
    // The member list is flat, so the sizes tell groupings apart: {A, B}, {C} and {A}, {B, C} list
    // the same members, but with sizes 2, 1 and 1, 2.
    std::vector<std::size_t> sizes;
    std::vector<double> offsets;
    for (const auto& radio : radios) {
        sizes.push_back(radio.size());
        for (const BSSEntry* member : radio) {
            members.push_back(member->bssid);
            offsets.push_back(member->signalOffset(configuration));
        }
    }
    if (levels_.serving != serving || members != levels_.members || sizes != levels_.sizes ||
        offsets != levels_.offsets) {
        levels_.windows.clear();
        levels_.serving = serving;
        levels_.members = std::move(members);
        levels_.sizes = std::move(sizes);
        levels_.offsets = std::move(offsets);
        levels_.seconds.clear();
        for (const auto& radio : radios)
            for (const BSSEntry* member : radio) levels_.seconds.push_back(member->signalBySecond);
        return;
    }
    // A window reads its members' seconds before its end's ceiling (the mean, else the running
    // signal up to the end); later seconds and the seeing of frames without a sample change no
    // answer.
    std::optional<std::int64_t> changed;
    // Members and sizes matched above, so this running index meets each member's stored seconds in
    // the order they were saved.
    std::size_t i = 0;
    for (const auto& radio : radios)
        for (const BSSEntry* member : radio) {
            if (const auto from = member->signalBySecond.changedSince(levels_.seconds[i], std::equal_to<>{}))
                changed = changed ? std::min(*changed, *from) : *from;
            // Becomes the baseline for the next comparison, whether or not anything changed.
            levels_.seconds[i++] = member->signalBySecond;
        }
    // Negating around secondOf rounds the end up. A window ending at 12.3 gives 13, so a change in
    // second 12 drops it and one in second 13 does not.
    if (changed)
        std::erase_if(levels_.windows,
                      [&](const WindowLevels& kept) { return -BSSEntry::secondOf(-kept.end) > *changed; });
}

// Copies the entries, so the result outlives changes to the table; coChannelRadioEntries avoids
// the copies but points into the table.
std::vector<BSSEntry> coChannel(const BSSTable& table, MACAddress bssid, std::optional<double> time) {
    std::vector<BSSEntry> result;
    for (const BSSEntry* entry : coChannelEntries(table, bssid, time)) result.push_back(*entry);
    return result;
}

std::vector<std::vector<BSSEntry>> coChannelRadios(const BSSTable& table, MACAddress bssid,
                                                   std::optional<double> time) {
    return radioGroups(coChannel(table, bssid, time));
}

std::vector<std::vector<const BSSEntry*>> coChannelRadioEntries(const BSSTable& table, MACAddress bssid,
                                                                std::optional<double> time) {
    // As radioGroups splits copies.
    const auto entries = coChannelEntries(table, bssid, time);
    return splitIntoGroups(entries, radioGroupNumbers(entries));
}

// Uses each entry's latest channel, not one at a given time. The test runs one way: the other BSS
// must cover the serving primary. An 80 MHz BSS with primary 44 covers 36 and so overlaps a
// serving BSS there, while a 20 MHz one on 44 does not, however wide the serving channel is.
std::vector<BSSEntry> overlapping(const BSSTable& table, MACAddress bssid) {
    const BSSEntry* serving = find(table, bssid);
    if (!serving || !serving->channel) return {};
    const ChannelInfo& channel = *serving->channel;
    std::vector<BSSEntry> result;
    for (const auto& [other, entry] : table.entries) {
        if (!entry.isHeard() || !entry.channel) continue;
        const ChannelInfo& otherChannel = *entry.channel;
        // BSSs on the same primary are left to coChannel, so none appears in both answers.
        if (otherChannel.band != channel.band || otherChannel.primary == channel.primary) continue;
        const auto covered = otherChannel.channels();
        if (std::find(covered.begin(), covered.end(), channel.primary) == covered.end()) continue;
        if (entry.sharesRadio(*serving)) continue;
        result.push_back(entry);
    }
    return result;
}

std::vector<std::vector<BSSEntry>> overlappingRadios(const BSSTable& table, MACAddress bssid) {
    return radioGroups(overlapping(table, bssid));
}

// Empty when the BSS is unknown or tied to no MLD. A link whose BSSID has no entry is left out, so
// the result can be shorter than the device's list of links.
std::vector<BSSEntry> otherLinks(const BSSTable& table, MACAddress bssid) {
    const BSSEntry* entry = find(table, bssid);
    if (!entry || !entry->mld) return {};
    const auto mld = table.mlds.find(*entry->mld);
    if (mld == table.mlds.end()) return {};
    std::vector<BSSEntry> result;
    // The links are keyed by link ID, ascending.
    for (const auto& [linkID, linkBSSID] : mld->second.links) {
        if (linkBSSID == bssid) continue;
        if (const BSSEntry* link = find(table, linkBSSID)) result.push_back(*link);
    }
    return result;
}

// The word carries the sign, so the number is written without one: -7 reads as 7 dB weaker. Zero
// reads as stronger.
std::string signalDifferenceText(double difference) {
    std::string text = Notation::dB(std::fabs(difference));
    text += difference < 0 ? " weaker" : " stronger";
    return text;
}

} // namespace veltrane
