#include "analysis/BSSTable.hpp"

#include "analysis/Airtime.hpp"
#include "analysis/BSSChannel.hpp"
#include "analysis/BSSTableDiscovery.hpp"
#include "decode/Frame.hpp"
#include "elements/ManagementBody.hpp"

#include <algorithm>
#include <tuple>

namespace veltrane {

// Management subtypes that describe a BSS (IEEE 802.11-2020 Table 9-1).
static constexpr std::int64_t probeResponseSubtype = 5;
static constexpr std::int64_t beaconSubtype = 8;
static constexpr std::int64_t actionSubtype = 13;
// The Basic variant of the Multi-Link element (IEEE 802.11be 9.4.2.321).
static constexpr std::int64_t basicMultiLink = 0;

void BSSEntry::apply(const Elements& e, std::optional<Band> band, double time) {
    if (!(*elements == e)) elements = e;
    // A hidden network's empty or zeroed name replaces a name learnt earlier, as it was said.
    if (e.ssid) ssid = e.ssid;

    // Heard without a frequency, only a 6 GHz operation names the band.
    if (!band && e.heOperation && e.heOperation->sixGHz) band = Band::ghz6;
    if (band) {
        if (const auto announced = channelFromElements(e, *band)) {
            // A new width or centre on the same primary is no new history element.
            if (!channels.empty() && channels.back().channel.primaryMHz == announced->primaryMHz)
                channels.back().channel = *announced;
            else
                channels.push_back(ChannelSince{time, *announced});
            channel = announced;
        }
    }

    phy = phyFromElements(e);
    bssColor = e.heOperation ? std::optional<std::int64_t>(e.heOperation->bssColor) : std::nullopt;
    rsn = e.rsn;
    saeHashToElement = e.rsnx && e.rsnx->saeHashToElement;
    bssLoad = e.bssLoad;
    if (e.bssLoad) utilizationBySecond[secondOf(time)].record(e.bssLoad->utilization);
    country = e.country;
    if (e.heOperation && e.heOperation->sixGHz) {
        duplicateBeacon = e.heOperation->sixGHz->duplicateBeacon;
        regulatoryInfo = e.heOperation->sixGHz->regulatoryInfo;
    } else {
        duplicateBeacon.reset();
        regulatoryInfo.reset();
    }
    transmitPowerEnvelopes = e.transmitPowerEnvelopes;
    vendorOUIs.insert(e.vendorOUIs.begin(), e.vendorOUIs.end());
    mobilityDomain = e.mobilityDomain;
    bssTransition = e.extendedCapabilities && e.extendedCapabilities->bssTransition;
    rmCapabilities = e.rmCapabilities;
    if (e.multiLink && e.multiLink->type == basicMultiLink) {
        mld = e.multiLink->mldAddress;
        if (e.multiLink->linkID) linkID = e.multiLink->linkID;
    }
}

void BSSTable::add(const Frame& frame, std::optional<Radio> radio) {
    const auto& f = frame.frequency;
    if (f) {
        const Listening here{radio, *f};
        const auto current = radioFrequency.find(radio);
        if (current == radioFrequency.end() || current->second != *f) {
            // A radio coming back to a frequency starts a new listening span there.
            radioFrequency[radio] = *f;
            listeningSince[here] = frame.time;
        } else if (const auto heard = lastFrame.find(here);
                   heard != lastFrame.end() && frame.time - heard->second > radioSilence) {
            // So does one that heard nothing at all, from anyone, for a while: a capture that stalled
            // or a radio that went deaf. Beacons missed meanwhile are the capture's, not the AP's.
            listeningSince[here] = frame.time;
        }
    }

    // Beacons and probe responses describe their BSS. (Action frames do so only through FILS
    // discovery fields.)
    const auto sub = frame.subtype();
    if (frame.kind() == Frame::Kind::management && frame.management && frame.ta && sub == actionSubtype &&
        frame.management->value().fils)
        addFILSDiscovery(*this, frame, radio, *frame.ta, *frame.management->value().fils,
                         BSSEntry::Source::filsDiscovery,
                         SignalSample{frame.time, frame.frequency, frame.signal, frame.chainSignals});
    const bool describesBSS = frame.kind() == Frame::Kind::management && frame.management && frame.ta &&
                              (sub == beaconSubtype || sub == probeResponseSubtype);
    const ManagementBody* body = describesBSS ? &frame.management->value() : nullptr;

    if (body) {
        const MACAddress ta = *frame.ta;
        const bool isBeacon = sub == beaconSubtype;
        const auto source = isBeacon ? BSSEntry::Source::beacon : BSSEntry::Source::probeResponse;
        const auto band = f ? bandFromFrequency(*f) : std::nullopt;
        const auto beaconAirtime = isBeacon ? airtime(frame) : std::nullopt;

        // Updated in place: an entry is large and a busy capture has many beacons.
        BSSEntry& entry = entries.try_emplace(ta, ta, frame.time).first->second;
        entry.sources.insert(source);
        entry.firstSeen = std::min(entry.firstSeen, frame.time);
        entry.lastSeen = std::max(entry.lastSeen, frame.time);
        entry.frames += 1;

        entry.apply(body->elements, band, frame.time);
        entry.mutableBeacon().update(frame, radio, *entry.elements, beaconAirtime, body->capabilities);
        entry.recordSample(SignalSample{frame.time, frame.frequency, frame.signal, frame.chainSignals}, radio);

        const auto& multiLink = body->elements.multiLink;
        if (multiLink && multiLink->type == basicMultiLink && multiLink->mldAddress)
            noteMLD(ta, *multiLink->mldAddress, multiLink->linkID);

        const auto& multipleBSSID = body->elements.multipleBSSID;
        if (multipleBSSID && !multipleBSSID->profiles.empty())
            addNontransmittedBSSs(*this, frame, radio, ta, source, band, body->elements,
                                  SignalSample{frame.time, frame.frequency, frame.signal, frame.chainSignals});
        for (const auto& neighbor : body->elements.reducedNeighbors)
            addNeighbor(*this, neighbor, ta, body->elements.ssid, frame.time);

        if (isBeacon && f) noteBeacon(ta, radio, *f, frame.sequence, frame.time);
    }

    if (f) noteFrameHeard(radio, *f, frame.time);
}

std::optional<BSSEntry> BSSTable::entry(MACAddress bssid) const {
    const auto it = entries.find(bssid);
    if (it == entries.end()) return std::nullopt;
    return it->second;
}

std::vector<BSSEntry> BSSTable::sortedEntries() const {
    std::vector<BSSEntry> out;
    out.reserve(entries.size());
    for (const auto& [bssid, entry] : entries) out.push_back(entry);
    // Without a channel an entry sorts as 6 GHz channel 0.
    const auto key = [](const BSSEntry& e) {
        const Band band = e.channel ? e.channel->band : Band::ghz6;
        const int primary = e.channel ? e.channel->primary : 0;
        return std::make_tuple(band, primary, e.bssid.rawValue());
    };
    std::sort(out.begin(), out.end(), [&](const BSSEntry& a, const BSSEntry& b) { return key(a) < key(b); });
    return out;
}

void BSSTable::restartListening(std::optional<Radio> radio, double time) {
    const auto frequency = radioFrequency.find(radio);
    if (frequency == radioFrequency.end()) return;
    const Listening listening{radio, frequency->second};
    const auto since = listeningSince.find(listening);
    listeningSince[listening] = since == listeningSince.end() ? time : std::max(since->second, time);
}

void BSSTable::noteMLD(MACAddress bssid, MACAddress mld, std::optional<std::int64_t> linkID) {
    std::optional<std::int64_t> earlier;
    if (const auto it = entries.find(bssid); it != entries.end()) {
        earlier = it->second.linkID;
        it->second.mld = mld;
        it->second.linkID = linkID ? linkID : earlier;
    }
    const auto link = linkID ? linkID : earlier;
    auto [device, created] = mlds.try_emplace(mld);
    if (created) device->second.address = mld;
    if (link) device->second.links[*link] = bssid;
}

void BSSTable::noteFrameHeard(std::optional<Radio> radio, std::int64_t frequency, double time) {
    const Listening listening{radio, frequency};
    const auto last = lastFrame.try_emplace(listening, 0.0).first;
    last->second = std::max(last->second, time);
}

} // namespace veltrane
