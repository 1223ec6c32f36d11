#include "analysis/BSSTableDiscovery.hpp"

#include "analysis/BSSTable.hpp"
#include "decode/Frame.hpp"
#include "elements/Elements.hpp"
#include "elements/ManagementBody.hpp"
#include "elements/Neighbours.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>

namespace veltrane {

// The Basic variant of the Multi-Link element (IEEE 802.11be 9.4.2.321).
static constexpr std::int64_t basicMultiLinkType = 0;
// The beacon subtype of management frames (IEEE 802.11-2020 Table 9-1).
static constexpr std::int64_t beaconFrameSubtype = 8;
// A Multiple BSSID set holds 2^n BSSIDs, n from 1 to 8 (IEEE 802.11-2020 9.4.2.45).
static constexpr std::int64_t lowestMaxIndicator = 1;
static constexpr std::int64_t highestMaxIndicator = 8;

MACAddress nontransmittedBSSID(MACAddress transmitter, std::int64_t maxIndicator, std::int64_t index) {
    assert(maxIndicator >= lowestMaxIndicator && maxIndicator <= highestMaxIndicator &&
           "MaxBSSID Indicator out of range");
    const std::uint64_t mask = (std::uint64_t{1} << maxIndicator) - 1;
    const std::uint64_t ta = transmitter.rawValue();
    const std::uint64_t low = ((ta & mask) + static_cast<std::uint64_t>(index)) & mask;
    return MACAddress((ta & ~mask) | low); // limited to 48 bits
}

// The channel an operating class and channel number name; none for numbers no octet holds.
static std::optional<ChannelInfo> channelOfClass(std::int64_t operatingClass, std::int64_t channel) {
    constexpr std::int64_t most = 255; // both are one octet in every frame that carries them
    if (operatingClass < 0 || operatingClass > most || channel < 0 || channel > most) return std::nullopt;
    return ChannelInfo::fromOperatingClass(static_cast<int>(operatingClass), static_cast<int>(channel));
}

// Takes the entry of a BSSID, made at `time` when new, and counts one more frame of it.
static BSSEntry& countFrame(BSSTable& table, MACAddress bssid, BSSEntry::Source source, double time) {
    BSSEntry& entry = table.entries.try_emplace(bssid, bssid, time).first->second;
    entry.sources.insert(source);
    entry.firstSeen = std::min(entry.firstSeen, time);
    entry.lastSeen = std::max(entry.lastSeen, time);
    entry.frames += 1;
    return entry;
}

static void noteAnomaly(BSSTable& table, MACAddress ta, std::string text) {
    // A later anomaly replaces an earlier one; nothing clears it.
    if (const auto it = table.entries.find(ta); it != table.entries.end()) it->second.mbssidAnomaly = std::move(text);
}

void addNontransmittedBSSs(BSSTable& table, const Frame& frame, std::optional<Radio> radio, MACAddress ta,
                           BSSEntry::Source source, std::optional<Band> band, const Elements& elements,
                           const SignalSample& sample) {
    if (!elements.multipleBSSID) return;
    const std::int64_t n = elements.multipleBSSID->maxIndicator;
    const double t = frame.time;

    for (const Elements& profile : elements.multipleBSSID->profiles) {
        if (!profile.multipleBSSIDIndex) continue;
        if (n < lowestMaxIndicator || n > highestMaxIndicator) {
            noteAnomaly(table, ta, fmt::format("MaxBSSID Indicator {}", n));
            continue;
        }
        const std::int64_t i = profile.multipleBSSIDIndex->index;
        if (i <= 0 || i >= (std::int64_t{1} << n)) {
            noteAnomaly(table, ta, fmt::format("BSSID index {} with MaxBSSID Indicator {}", i, n));
            continue;
        }

        const MACAddress bssid = nontransmittedBSSID(ta, n, i);
        const Elements inherited = Elements::merged(elements, profile, Elements::multipleBSSIDNeverInherited());

        BSSEntry& entry = countFrame(table, bssid, source, t);
        entry.apply(inherited, band, t);
        // The frame's airtime belongs to its transmitter; the capabilities are the profile's own.
        entry.mutableBeacon().update(frame, radio, inherited, std::nullopt, inherited.nontransmittedCapabilities);
        entry.transmittedBSSID = ta;
        entry.mbssidIndex = i;
        // The nontransmitted BSS shares its transmitter's radio and so its signal.
        entry.recordSample(sample, radio);

        // Never inherited, so only the profile's own Multi-Link element counts.
        const auto& multiLink = inherited.multiLink;
        if (multiLink && multiLink->type == basicMultiLinkType && multiLink->mldAddress)
            table.noteMLD(bssid, *multiLink->mldAddress, multiLink->linkID);

        if (frame.subtype() == beaconFrameSubtype && frame.frequency)
            table.noteBeacon(bssid, radio, *frame.frequency, frame.sequence, t);
    }
}

// The AP MLD that a neighbour with AP MLD ID `apMLDID` belongs to, as the reporting BSS `ta` knows it.
static std::optional<MACAddress> reportedMLD(const BSSTable& table, MACAddress ta, std::int64_t apMLDID) {
    if (apMLDID == 0) {
        const auto reporter = table.entries.find(ta);
        return reporter == table.entries.end() ? std::nullopt : reporter->second.mld;
    }
    // Should two entries claim the same index of one set, the table's order decides.
    for (const auto& [bssid, entry] : table.entries)
        if (entry.transmittedBSSID == ta && entry.mbssidIndex == apMLDID) return entry.mld;
    return std::nullopt;
}

void addNeighbor(BSSTable& table, const ReducedNeighbor& neighbor, MACAddress ta, const std::optional<SSID>& ssid,
                 double time) {
    if (!neighbor.bssid) return;
    const MACAddress bssid = *neighbor.bssid;

    // What a BSS says of itself is never overwritten by what a neighbour says of it.
    if (!table.entries.contains(bssid)) {
        BSSEntry entry(bssid, time);
        entry.sources = {BSSEntry::Source::reducedNeighborReport};
        entry.channel = channelOfClass(neighbor.operatingClass, neighbor.channel);
        entry.shortSSID = neighbor.shortSSID;
        if (neighbor.sameSSID) entry.ssid = ssid;
        table.entries.emplace(bssid, std::move(entry));
    }

    if (!neighbor.mld) return;
    const std::int64_t linkID = neighbor.mld->linkID;
    if (const auto mld = reportedMLD(table, ta, neighbor.mld->apMLDID)) {
        table.noteMLD(bssid, *mld, linkID);
        return;
    }
    BSSEntry& entry = table.entries.at(bssid);
    if (!entry.linkID) entry.linkID = linkID;
}

void addFILSDiscovery(BSSTable& table, const Frame& frame, std::optional<Radio> radio, MACAddress ta,
                      const FILSDiscovery& fils, BSSEntry::Source source, const SignalSample& sample) {
    BSSEntry& entry = countFrame(table, ta, source, frame.time);
    entry.shortSSID = fils.shortSSID; // a frame without one clears it

    // Until the BSS's own beacon or probe response is heard, this frame stands for its beacon.
    const bool heardDescribing =
        entry.sources.contains(BSSEntry::Source::beacon) || entry.sources.contains(BSSEntry::Source::probeResponse);
    if (!heardDescribing && radio) {
        entry.mutableBeacon().frame = FrameReference{*radio, frame.number};
    }

    // A channel learnt from elements is never replaced this way, and the history stays as it is.
    if (!entry.channel && fils.operatingClass && fils.primaryChannel)
        entry.channel = channelOfClass(*fils.operatingClass, *fils.primaryChannel);

    entry.recordSample(sample, radio);
}

} // namespace veltrane
