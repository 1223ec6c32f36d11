/*
 * Builds the whole Overview as one value from a snapshot and, if given, the state of a live run;
 * with a null live state the same path describes a recording. The recording flag and the need for
 * a reconnect are settled first, because later parts take them as arguments. The verdict's
 * findings then feed the limited zones and the services, the tiles decide whether all is good, and
 * the lock rows decide whether a status line is needed. The cache is handed on to the next step
 * and the tiles; the rest is made on every call.
 */
#include "overview/OverviewModel.hpp"

#include "panes/ClientSummary.hpp"

#include "analysis/BSSTableQueries.hpp"
#include "host/IsolatedText.hpp"
#include "host/Notation.hpp"
#include "live/plan/run/LiveState.hpp"
#include "mist/MistState.hpp"
#include "snapshot/Format.hpp"
#include "snapshot/SessionSnapshot.hpp"

#include <algorithm>

namespace veltrane {

// Connecting counts as recording, although clientSilent gives no answer for it yet. In any other
// phase build treats the session as finished, even with a live state at hand.
bool OverviewModel::isRecording(const LiveState& live) {
    const auto& phase = live.phase;
    return phase.is<LiveState::Phase::Connecting>() || phase.is<LiveState::Phase::Discovering>() ||
           phase.is<LiveState::Phase::Focusing>() || phase.is<LiveState::Phase::Searching>();
}

// Shares the snapshot's axis when it has one; otherwise each call builds a new one.
std::shared_ptr<const TimeAxisModel> OverviewModel::timeAxisOf(const SessionSnapshot& snapshot) {
    if (snapshot.timeAxis) return snapshot.timeAxis;
    return std::make_shared<const TimeAxisModel>(TimeAxisModel::build(snapshot));
}

// Keeps the first eight characters, so "14:03:27.512" becomes "14:03:27".
std::string OverviewModel::clockText(double time) {
    return Format::timeOfDay(Format::currentZone(), time).substr(0, 8);
}

// Prefers the first link with an association, else takes the first link, else null. The pointer
// leads into the given list and is valid as long as that list is unchanged.
static const ServingLink* servingLink(const std::vector<ServingLink>& links) {
    const auto associated = std::find_if(links.begin(), links.end(), [](const ServingLink& l) { return l.association; });
    if (associated != links.end()) return &*associated;
    return links.empty() ? nullptr : &links.front();
}

// Mist's name is taken only if the BSSID in its stats is among the snapshot's links, since Mist
// may still speak of another AP. After that the recording's metadata is asked, link by link.
static std::optional<std::string> apNameOf(const SessionSnapshot& snapshot) {
    const auto& mist = *snapshot.mist;
    const auto& links = snapshot.links;
    if (mist && mist->ap && mist->ap->name && mist->stats() && mist->stats()->bssid) {
        const auto bssid = *mist->stats()->bssid;
        if (std::any_of(links.begin(), links.end(), [&](const ServingLink& l) { return l.bssid == bssid; }))
            return mist->ap->name;
    }
    const auto& metadata = *snapshot.metadata;
    if (!metadata) return std::nullopt;
    for (const auto& link : links)
        if (link.bssid)
            if (auto name = metadata->apName(*link.bssid)) return name;
    return std::nullopt;
}

// Names the AP before the present one, or nothing when the client, its serving span or the first
// link's BSSID is missing.
static std::optional<std::string> roamedFromOf(const SessionSnapshot& snapshot) {
    const auto& link = snapshot.analyzer->client;
    if (!link) return std::nullopt;
    const auto last = link->lastServingSpan();
    if (!last || last->bssids.empty()) return std::nullopt;
    if (snapshot.links.empty() || !snapshot.links.front().bssid) return std::nullopt;
    const MACAddress current = *snapshot.links.front().bssid;
    // Null without MLO. The mapping lets isSameAP take the links of one AP as one, so a change
    // between them is not reported as a roam.
    const auto* mapping = link->mlo() ? &*link->mlo() : nullptr;
    const auto sameAP = [&](MACAddress other) { return isSameAP(snapshot.analyzer->table, current, other, mapping); };
    // The history has to end on the AP that the snapshot shows; otherwise the change before it
    // would not be where the client came from.
    if (!sameAP(last->bssids.front())) return std::nullopt;
    // Newest first, past the spans on the current AP's other links; every span but the last serves
    // its change's BSSID alone, so the changes are read without making a span of each.
    const auto& changes = link->connection().servingChanges;
    // Starts at the change before the last, and needs one change at least, as the index is
    // unsigned. With A, B1, B2, the B's being one AP, it skips B1 and reports A.
    for (std::size_t i = changes.size() - 1; i-- > 0;) {
        const MACAddress previous = changes[i].bssid;
        if (sameAP(previous)) continue;
        if (auto name = snapshot.apNames->name(previous)) return name;
        if (const auto& metadata = *snapshot.metadata)
            if (auto name = metadata->apName(previous)) return name;
        return previous.description();
    }
    return std::nullopt;
}

// The reference chosen in the live run goes before the one in the snapshot. Without an address
// there is no line at all.
static std::optional<OverviewModel::ReferenceLine> referenceOf(const SessionSnapshot& snapshot, const LiveState* live) {
    std::optional<MACAddress> address;
    if (live && live->reference)
        address = live->reference;
    else if (const auto reference = snapshot.reference())
        address = reference->currentAddress();
    if (!address) return std::nullopt;
    const auto mac = OverviewModel::MacReference::make(snapshot, live);
    // Asked of a finished snapshot only, as before that the reference may still join the client's
    // AP.
    const bool servedApart = snapshot.finished && snapshot.analyzer->referenceServedApart();
    std::optional<std::string> apName;
    const auto& facts = *snapshot.facts;
    if (facts.reference && facts.reference->serving)
        if (const auto bssid = MACAddress::parse(*facts.reference->serving))
            if (const auto& metadata = *snapshot.metadata) apName = metadata->apName(*bssid);
    return OverviewModel::ReferenceLine::make(*address, facts, mac, apName, servedApart);
}

// A search has the first word, then the lock rows, which leave this line empty. model.lock and
// model.apName must therefore be set before the call.
static std::string statusLineOf(const OverviewModel& model, const LiveState* live, const SessionSnapshot& snapshot,
                                const ServingLink* serving, const std::optional<BSSEntry>& discovered) {
    if (live && live->search) return OverviewModel::searchLine(*live->search, live->hop);
    if (!model.lock.empty()) return "";
    // The name leads a line of ours ("Hall, 5 GHz ch 36"): isolated.
    std::vector<std::string> parts;
    if (model.apName)
        parts.push_back(isolated(*model.apName));
    else if (serving && serving->ssid)
        parts.push_back(isolated(*serving->ssid));
    else if (discovered && discovered->ssid)
        parts.push_back(isolated(discovered->ssid->text()));
    if (!snapshot.links.empty())
        parts.push_back(OverviewModel::channelsText(snapshot.links));
    else if (discovered && discovered->channel)
        parts.push_back(Notation::channelInfoText(*discovered->channel, false));
    std::string line;
    for (const auto& part : parts) {
        // channelsText is empty when no link has a channel; skipping it avoids a trailing comma.
        if (part.empty()) continue;
        line += (line.empty() ? "" : ", ") + part;
    }
    return line;
}

OverviewModel OverviewModel::build(const SessionSnapshot& snapshot, const LiveState* live, OverviewCache* cache) {
    OverviewModel model;
    model.recording = live && isRecording(*live);
    if (live) model.reconnect = ReconnectState::make(snapshot, live);
    const bool reconnectNeeded = model.reconnect && std::holds_alternative<ReconnectState::Needed>(model.reconnect->value);
    model.chips = makeChips(snapshot, live, model.recording);
    model.verdict = Verdict::make(snapshot, *snapshot.report, model.recording);
    model.next = makeNext(snapshot, live, reconnectNeeded, !model.recording, cache);

    const ServingLink* serving = servingLink(snapshot.links);
    // Kept as a local because makeTiles gets a pointer to it and statusLineOf reads it again
    // later.
    std::optional<BSSEntry> discovered;
    if (live && live->discovered) discovered = snapshot.analyzer->table.entry(*live->discovered);

    model.tiles = makeTiles(snapshot, discovered ? &*discovered : nullptr, reconnectNeeded, cache);
    // Set after the verdict is made, since it depends on the tiles.
    model.verdict.allGood = tilesAllGood(model.tiles);
    model.apName = apNameOf(snapshot);
    if (!snapshot.links.empty() && snapshot.links.front().bssid)
        model.bssid = snapshot.links.front().bssid->description();
    model.roamedFrom = roamedFromOf(snapshot);
    // A single link is left to the status line or the lock rows; the list is for two links or
    // more.
    if (snapshot.links.size() >= 2)
        for (const auto& link : snapshot.links)
            if (link.channel) model.linkChannels.push_back(Notation::channelInfoText(*link.channel, false));
    model.limitZones = zonesLimited(model.verdict.findings);
    model.reference = referenceOf(snapshot, live);

    const auto& link = snapshot.analyzer->client;
    if (live && (live->phase.is<LiveState::Phase::Focusing>() || live->phase.is<LiveState::Phase::Searching>()) &&
        link && link->lastCounted()) {
        const double gap = snapshot.now - *link->lastCounted();
        // From 30 on, the limit included: a gap of 29 leaves notSeen unset.
        if (gap >= 30) model.notSeen = gap;
    }
    model.searching = live && live->phase.is<LiveState::Phase::Searching>();
    if (live) {
        model.lock = makeLockRows(*live, *snapshot.mist, currentBSSIDs(snapshot));
        // Needs lock rows and a sensor not known to have capA alone; an unknown sensor does not
        // prevent it.
        model.canChangeTarget = !model.lock.empty() && !(live->sensor && live->sensor->capAOnly());
    }
    model.latestEvents = Story::latest(*snapshot.story, 20);
    model.statusLine = statusLineOf(model, live, snapshot, serving, discovered);
    model.timeAxis.axis = timeAxisOf(snapshot);
    // The entries carry the Mac's clock, so now is converted first. A snapshot that is not
    // finished limits nothing here, as everyEntry is then true.
    model.services = makeServices(*snapshot.facts, model.verdict.findings, *snapshot.hintConfiguration,
                                  snapshot.macTime(snapshot.now), !snapshot.finished);
    model.flags = makeFlags(model.verdict, snapshot.start);
    if (const auto client = snapshot.client()) {
        model.client = client->address.description();
        // A client without link addresses is listed under its own, so the list is not empty once a
        // client is known.
        model.clientAddresses = client->linkAddresses.empty() ? std::vector<MACAddress>{client->address}
                                                              : client->linkAddresses;
    }
    if (const auto profile = link ? link->lastProfile() : std::nullopt)
        model.clientProfile = ClientSummary::radioLine(*profile);
    return model;
}

} // namespace veltrane
