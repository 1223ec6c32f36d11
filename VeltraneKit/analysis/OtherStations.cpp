#include "analysis/OtherStations.hpp"

#include <algorithm>
#include <limits>

namespace veltrane {

bool operator==(const OtherStations& a, const OtherStations& b) {
    return a.configuration == b.configuration &&
           std::equal(a.trackers->begin(), a.trackers->end(), b.trackers->begin(), b.trackers->end(),
                      [](const auto& x, const auto& y) { return x.first == y.first && *x.second == *y.second; });
}

static constexpr std::int64_t blockAck = 25;
static constexpr std::int64_t associationResponse = 1;
static constexpr std::int64_t reassociationResponse = 3;
static constexpr std::int64_t disassociation = 10;
static constexpr std::int64_t deauthentication = 12;

void OtherStations::add(const Frame& frame, const std::set<MACAddress>& clients,
                        const std::map<MACAddress, BSSEntry>& entries) {
    const auto type = frame.typeSubtype;
    const bool isBlockAck = type == blockAck;
    if (!isBlockAck && type != associationResponse && type != reassociationResponse && type != disassociation &&
        type != deauthentication)
        return;
    if (!frame.ta || !frame.ra || frame.ra->isGroup() || clients.contains(*frame.ra)) return;
    const Key key{*frame.ta, *frame.ra};

    if (!isBlockAck) {
        // Only the AP's frames to a station it already acknowledged: a successful response drops
        // the station's flows. A disconnect flushes nothing, since no give-up is ever recorded.
        if (!trackers->contains(key)) return;
        trackers.mutate().at(key).mutate().add(frame);
        return;
    }
    // From a BSS of the table to a station that is not one.
    if (!entries.contains(key.ap) || entries.contains(key.station)) return;
    auto& all = trackers.mutate();
    auto found = all.find(key);
    if (found == all.end()) {
        makeRoom(all, key.ap);
        BlockAckTracker tracker({key.station}, configuration);
        tracker.boxedIntervals = false;
        found = all.emplace(key, Indirect<BlockAckTracker>(std::move(tracker))).first;
    }
    found->second.mutate().add(frame);
}

void OtherStations::makeRoom(Trackers& all, MACAddress ap) {
    // A walk of the AP's trackers at each new station: a few in a real air, never more than the
    // bound in a flood.
    std::size_t count = 0;
    auto oldest = all.end();
    std::int64_t oldestBucket = std::numeric_limits<std::int64_t>::max();
    for (auto it = all.lower_bound(Key{ap, MACAddress()}); it != all.end() && it->first.ap == ap; ++it, ++count) {
        // The last bucket a tracker counted in; a Block Ack always counts, if only as empty.
        const auto& buckets = it->second->flatBuckets;
        const auto last = buckets.size() > 0 ? buckets.lastKey() : std::numeric_limits<std::int64_t>::min();
        if (last < oldestBucket || oldest == all.end()) {
            oldest = it;
            oldestBucket = last;
        }
    }
    if (count >= stationsOfAnAP) all.erase(oldest);
}

// Two BSSIDs of one AP radio commonly differ only in the low four bits.
static bool differInLowBits(MACAddress a, MACAddress b) { return (a.rawValue() ^ b.rawValue()) < 16; }

static MACAddress transmitter(const BSSEntry& entry) { return entry.transmittedBSSID.value_or(entry.bssid); }

std::map<MACAddress, BlockAckCounts> OtherStations::blockAckCounts(const std::optional<TimeWindow>& window,
                                                                   MACAddress clientAP,
                                                                   const std::optional<BSSEntry>& clientAPEntry,
                                                                   const std::map<MACAddress, BSSEntry>& entries) const {
    return uplinkCounts(window, [&](MACAddress ap) {
        if (ap == clientAP) return true;
        if (clientAPEntry) {
            if (const auto entry = entries.find(ap); entry != entries.end())
                return transmitter(entry->second) == transmitter(*clientAPEntry) ||
                       differInLowBits(ap, clientAPEntry->bssid);
        }
        return differInLowBits(ap, clientAP);
    });
}

std::map<MACAddress, BlockAckCounts> OtherStations::uplinkCounts(const std::optional<TimeWindow>& window,
                                                                 const std::function<bool(MACAddress)>& test) const {
    std::map<MACAddress, BlockAckCounts> result;
    for (const auto& [key, tracker] : *trackers) {
        if (!test(key.ap)) continue;
        const auto counts = tracker->counts(window);
        if (const auto uplink = counts.find(Direction::uplink); uplink != counts.end())
            result[key.station] += uplink->second;
    }
    return result;
}

} // namespace veltrane
