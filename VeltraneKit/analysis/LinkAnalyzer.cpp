/*
 * Feeds each frame through the trackers that follow one client's link and collects the events and
 * anomalies that come out. LinkAnalyzer::add drives a fixed sequence: association frames first
 * extend the client's addresses and its multi-link mapping, then the link metrics decide whether
 * the frame counts for the link, and the link's trackers run for counted frames. Event extraction
 * and the connection tracker run for every frame, and the connection tracker's answer decides
 * whether the block-ack association is kept. The LinkState helpers share one state behind
 * copy-on-write boxes, so several of them test first and call mutate() only when a change is due.
 */
#include "analysis/LinkAnalyzer.hpp"

#include "analysis/BSSTable.hpp"
#include "analysis/BSSTableQueries.hpp"
#include "analysis/IntervalBuckets.hpp"
#include "analysis/LinkMetricsQueries.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltrane {

namespace {

// Stands for a missing time on either side: -infinity is the lowest value heardSince can start
// from, +infinity the delivery reference when none was worked out.
constexpr double infinity = std::numeric_limits<double>::infinity();

// typeSubtype packs the 802.11 fields as type * 16 + subtype, so data frames (type 2) fill 32 to
// 47, with QoS data at 2 * 16 + 8 = 40. Null data frames lie in the range too, so addDelays
// excludes them by a test of its own.
bool isDataType(std::int64_t type) { return type >= 32 && type <= 47; }

// The encrypted management body's MIC length for a pairwise cipher suite; none for suites whose
// MIC we do not know.
std::optional<std::int64_t> micLength(std::int64_t suite) {
    // Suite 4 is CCMP-128, the one with the short MIC; 8, 9 and 10 are GCMP-128, GCMP-256 and
    // CCMP-256.
    if (suite == 4) return 8;
    if (suite == 8 || suite == 9 || suite == 10) return 16;
    return std::nullopt;
}

// Accepts the readable SA Query, where action 1 is the response, and the encrypted form, which has
// a request flag instead. add asks this after classifyProtectedAction, which may have refined the
// event's kind.
bool isSAQueryAnswer(const Event::Kind& kind) {
    if (const auto* query = kind.as<Event::Kind::SaQuery>()) return query->action == 1;
    if (const auto* query = kind.as<Event::Kind::EncryptedSAQuery>()) return !query->request;
    return false;
}

} // namespace

// The parameter is moved into the member requested, and the trackers are built from the member,
// not from the emptied parameter. This relies on requested being declared before them in the
// struct. The same set seeds the block-ack tracker, the first-try tracker and the extractor, so
// their client sets start equal.
LinkState::LinkState(std::set<MACAddress> requestedAddresses, const EngineConfiguration& config)
    : requested(std::move(requestedAddresses)),
      configuration(config),
      blockAcks(BlockAckTracker(requested, config)),
      firstTries(FirstTryTracker(requested, config)),
      accessCategories(AccessCategoryTracker(config.interval)),
      txops(TxopTracker(config)),
      delays(LayerTwoDelays()),
      keyAcks(KeyAckTracker(config.ctsWindow)),
      reauthRequests(ReauthRequests(config.ctsWindow)),
      setupFrames(SetupFrames()),
      metrics(LinkMetrics(config)),
      connection(ConnectionTracker(config)),
      silence(ClientSilence()),
      extractor(EventExtractor(requested, config)),
      apFrames(APFrameRun()) {}

// A later single-link association leaves mlo in place, since noteAssociation replaces it only when
// a new mapping is made, so the newest profile has to be asked as well. The pointer refers into
// this state and holds only until mlo is replaced.
const MLOMapping* LinkState::activeMLO() const {
    if (profiles->empty() || !profiles->back().mlo || !mlo) return nullptr;
    return &*mlo;
}

// Each set is tested before mutate(), because mutable access to a box shared with a snapshot
// clones the whole tracker. A reassociation from known addresses therefore copies nothing.
void LinkState::addClients(const std::set<MACAddress>& addresses) {
    auto missing = [&](const std::set<MACAddress>& set) {
        return std::any_of(addresses.begin(), addresses.end(), [&](MACAddress a) { return !set.contains(a); });
    };
    if (missing(extractor->client)) extractor.mutate().client.insert(addresses.begin(), addresses.end());
    if (missing(blockAcks->client)) blockAcks.mutate().client.insert(addresses.begin(), addresses.end());
    if (missing(firstTries->client)) firstTries.mutate().client.insert(addresses.begin(), addresses.end());
}

void LinkState::mergeMLDAddresses() {
    if (!mlo) return;
    // Links that the current mapping lacks keep their entries, so an address from an earlier
    // association still has its MLD address.
    auto& map = blockAcks.mutate().mldAddress;
    for (const auto& [link, mld] : mlo->mldAddresses()) map.insert_or_assign(link, mld);
}

// Types 0 and 2 are association and reassociation requests, 1 and 3 their responses. A request
// adds a profile and client addresses and may start a new mapping; a response only updates the
// mapping that is there.
void LinkState::noteAssociation(const Frame& frame, std::optional<Radio> radio) {
    const auto type = frame.typeSubtype;
    if ((type == 0 || type == 2) && frame.ta) {
        std::optional<MACAddress> mld;
        if (frame.management && (*frame.management)->elements.multiLink)
            mld = (*frame.management)->elements.multiLink->mldAddress;
        // Either address is enough. A request from an unknown link address still belongs to the
        // client when its multi-link element names a known MLD address, and this is how the link
        // address gets into the client sets.
        if (!isClient(frame.ta) && !isClient(mld)) return;
        if (auto profile = ClientProfile::make(frame)) {
            profile->radio = radio;
            profiles.mutate().push_back(std::move(*profile));
        }
        if (auto mapping = MLOMapping::make(frame)) {
            mlo = std::move(*mapping);
            auto addresses = mlo->clientAddresses();
            // The transmitter joins the client sets whatever the mapping itself lists.
            addresses.insert(*frame.ta);
            addClients(addresses);
            mergeMLDAddresses();
        } else {
            addClients({*frame.ta});
            mergeMLDAddresses();
        }
    } else if ((type == 1 || type == 3) && isClient(frame.ra) && mlo && mlo->clientAddresses().contains(*frame.ra)) {
        // A response whose receiver is not in the stored mapping changes nothing. The addresses
        // are merged again because the update may have changed them.
        mlo->update(frame);
        mergeMLDAddresses();
    }
}

// Keeps the list sorted by second with one entry for each. Frames at 12.25 and 12.75 share the
// entry for second 12, with first 12.25 and last 12.75; a late frame at 11.5 then gets an entry of
// its own in front of it.
void LinkState::addProtectedSecond(double time) {
    // A time too far out for a second of its own is not recorded.
    const auto whole = IntervalBuckets::index(time, 1.0);
    if (!whole) return;
    const std::int64_t second = *whole;
    const auto widen = [&](std::size_t index) {
        const auto& entry = protectedSeconds[index];
        // A time inside the known span returns before mutateAt, so no element that a snapshot may
        // share is opened for writing.
        if (entry.first <= time && entry.last >= time) return;
        auto& changed = protectedSeconds.mutateAt(index);
        changed.first = std::min(changed.first, time);
        changed.last = std::max(changed.last, time);
    };
    if (protectedSeconds.empty() || protectedSeconds.back().second < second) {
        protectedSeconds.push_back({second, time, time});
        return;
    }
    // Reached when the newest entry is for this second or a later one. The walk from the back
    // widens the matching entry or inserts right after the first earlier one; if it runs out, the
    // time precedes the whole list and goes to the front.
    for (std::size_t i = protectedSeconds.size(); i-- > 0;) {
        const auto& entry = protectedSeconds[i];
        if (entry.second == second) return widen(i);
        if (entry.second < second) return protectedSeconds.insert(i + 1, {second, time, time});
    }
    protectedSeconds.insert(0, {second, time, time});
}

// Dereferences table unchecked, so it must not be null. ref() keeps to this by returning an empty
// lookup when there is no table.
std::optional<ChannelInfo> LinkState::TableLookup::operator()(MACAddress bssid) const {
    const auto found = table->entries.find(bssid);
    if (found == table->entries.end()) return std::nullopt;
    return found->second.channel;
}

// The result is built over this object, so both users here keep the lookup in a named local until
// the call that takes it has returned.
LinkMetrics::ChannelLookupRef LinkState::TableLookup::ref() const {
    if (!table) return {};
    return LinkMetrics::ChannelLookupRef(*this);
}

// Takes the latest start over all peers, because they are all heard together only from the moment
// the last of them is. With a search that ended at 10 and peers heard since 4 and 25, the result
// is 25. With neither a search nor a peer it is -infinity. A link without a status counts as up.
double LinkState::heardSince(const Frame& frame, const BSSTable* table) const {
    double result = searchedUntil.value_or(-infinity);
    const TableLookup lookup{table};
    // The peers in turn: the frame's addresses that are not the client's, then the AP of every
    // link of the active multi-link mapping that is up.
    const auto peer = [&](MACAddress address) {
        result = std::max(result, listeningSince(*metrics, address, lookup.ref(), frame.time));
    };
    for (const auto& address : {frame.ta, frame.ra})
        if (address && !isClient(address)) peer(*address);
    if (const auto* mapping = activeMLO())
        for (const auto& link : mapping->links)
            if (link.ap && (!link.status || *link.status == 0)) peer(*link.ap);
    return result;
}

// Collects the addresses the AP's frames may come from: its own, those of its sibling links if it
// is part of the active mapping, and the transmitted BSSID, which sends the beacons for the other
// BSSs of a multiple-BSSID set. addDelays needs the last to find the client's TIM bit.
std::set<MACAddress> LinkState::associationTransmitters(MACAddress ap, const BSSTable* table) const {
    std::set<MACAddress> set{ap};
    if (const auto* mapping = activeMLO()) {
        std::set<MACAddress> links;
        for (const auto& link : mapping->links)
            if (link.ap) links.insert(*link.ap);
        if (links.contains(ap)) set.insert(links.begin(), links.end());
    }
    if (table) {
        // Looping over a copy keeps the BSSIDs inserted below from being looked up in their turn.
        const auto addresses = set;
        for (const auto& address : addresses) {
            const auto found = table->entries.find(address);
            if (found != table->entries.end() && found->second.transmittedBSSID)
                set.insert(*found->second.transmittedBSSID);
        }
    }
    return set;
}

Event LinkState::classifyProtectedAction(Event event, const Frame& frame, const BSSTable* table) {
    if (!event.kind.is<Event::Kind::ProtectedAction>()) return event;
    std::vector<std::int64_t> suites;
    // The cipher the client chose wins; the AP's whole offer is consulted only when the newest
    // profile names none.
    if (!profiles->empty() && profiles->back().pairwiseCipher) {
        suites.push_back(*profiles->back().pairwiseCipher);
    } else if (table && event.ap) {
        const auto found = table->entries.find(*event.ap);
        if (found != table->entries.end() && found->second.rsn) suites = found->second.rsn->pairwiseCiphers;
    }
    std::set<std::int64_t> lengths;
    for (const auto suite : suites)
        if (const auto length = micLength(suite)) lengths.insert(*length);
    // The body length can be worked out only if all known suites agree on the MIC. Suites 8 and 9
    // both give 16 and pass; 4 and 9 give 8 and 16, so the event stays as it was.
    if (lengths.size() != 1) return event;
    const auto body = frame.managementBodyLength(*lengths.begin());
    if (!body) return event;
    const auto refined = EventExtractor::encryptedAction(event, *body, events, configuration);
    event.kind = refined.kind;
    // answered is an index into the stored events: the earlier event that this one answers takes
    // the same refined kind. This frame's own events are not in that list yet.
    if (refined.answered && *refined.answered < events.size()) events.mutateAt(*refined.answered).kind = refined.kind;
    return event;
}

void LinkState::addProbe(std::int64_t number, std::optional<Radio> radio, double time) {
    // Kept in time order so that the aged ones are a prefix: a flood of probes then costs each one
    // what it adds, not a pass over the whole window. A probe out of order goes to its place.
    probes.insert(std::upper_bound(probes.begin(), probes.end(), time), time);
    // Age is measured from the probe just added, not from the newest one. A probe exactly window
    // seconds old stays.
    const double window = configuration.probeStormWindow;
    while (!probes.empty() && time - probes.front() > window) probes.pop_front();
    const auto count = static_cast<std::int64_t>(probes.size());
    // Raising and clearing use different limits, so a count that hovers around the threshold gives
    // one anomaly. With a threshold of 10 the tenth probe raises it, counts of 6 to 9 leave the
    // flag as it is, and 5 or fewer clear it for the next storm.
    if (count >= configuration.probeStormCount) {
        if (!inStorm) anomalies.push_back({time, number, Anomaly::ProbeStorm{count, window}, radio});
        inStorm = true;
    } else if (count <= configuration.probeStormCount / 2) {
        inStorm = false;
    }
}

// Reads the retries, deliveries and association that the block-ack tracker holds after taking this
// frame, so it must run after blockAcks.add.
void LinkState::addDelays(const Frame& frame, const BSSTable* table) {
    const double interval = configuration.interval;
    const auto& tracker = *blockAcks;
    for (const auto& retried : tracker.retried)
        if (retried.delay >= 0) delays.mutate().add({DelayKind::retry, retried.direction}, retried.delay, frame.time, interval);

    const auto awakeSince = metrics->powerSaveState.awakeSince;
    std::optional<double> heard;
    for (const auto direction : {Direction::downlink, Direction::uplink}) {
        if (std::find(tracker.deliveries.begin(), tracker.deliveries.end(), direction) == tracker.deliveries.end())
            continue;
        // heardSince visits every peer, so it runs only for a possible gap. Its result does not
        // depend on the direction, so what the downlink worked out serves the uplink too.
        // Otherwise the reference stays +infinity.
        double reference = infinity;
        if (direction == Direction::uplink && heard) {
            reference = *heard;
        } else if (delays->isGapCandidate(direction, awakeSince, frame.time)) {
            heard = heardSince(frame, table);
            reference = *heard;
        }
        delays.mutate().addDelivery(direction, awakeSince, frame.time, reference, interval);
    }

    const auto& association = tracker.association;
    if (!association || !frame.ta || !association->transmitters.contains(*frame.ta)) return;
    // The power-save wait runs from the first beacon that flags the client's AID to the first data
    // frame sent to it. Flagged beacons at 5.0 and 5.1 and data at 5.13 give a delay of 0.13 s. A
    // beacon without the flag cancels the wait and gives no sample.
    if (frame.typeSubtype == 8 && frame.tim) {
        if (frame.tim->includes(association->aid)) {
            if (!delays->flaggedSince) delays.mutate().flaggedSince = frame.time;
        } else if (delays->flaggedSince) {
            delays.mutate().flaggedSince.reset();
        }
    } else if (isDataType(frame.typeSubtype) && !frame.isNullData() && isClient(frame.ra) && delays->flaggedSince) {
        auto& changed = delays.mutate();
        changed.add({DelayKind::powerSave, Direction::downlink}, frame.time - *changed.flaggedSince, frame.time,
                    interval);
        changed.flaggedSince.reset();
    }
}

LinkAnalyzer::LinkAnalyzer(std::set<MACAddress> requested, const EngineConfiguration& configuration)
    : state_(LinkState(std::move(requested), configuration)) {}

bool LinkAnalyzer::add(const Frame& frame, std::optional<Radio> radio, const BSSTable* table) {
    auto& s = state_.mutate();
    const auto type = frame.typeSubtype;

    // 1-2: what (re)association frames teach about the client.
    const std::size_t profileCount = s.profiles->size();
    // Comes first so that the steps below already know the addresses this frame teaches. The
    // profile count taken before it shows step 15 whether a profile was added.
    s.noteAssociation(frame, radio);

    // 3-4: frames to or from a client address.
    const bool clientFrame = s.isClient(frame.ra) || s.isClient(frame.ta);
    if (clientFrame) {
        s.summary.add(frame);
        if (isDataType(type) && frame.isProtected) {
            s.lastProtectedData = frame.time;
            s.addProtectedSecond(frame.time);
        }
    }

    // 5-7: placement on the link.
    std::optional<std::int64_t> aid;
    // This is the association as earlier frames left it; steps 17-18 change it only after the
    // trackers have run.
    if (s.blockAcks->association) aid = s.blockAcks->association->aidFor(frame.ta);
    const LinkState::TableLookup lookup{table};
    const auto added = s.metrics.mutate().add(frame, s.clients(), s.blockAcks->mldAddress, aid, radio, lookup.ref());
    const bool onLink = added.counted;

    // 8-9: the trackers of the link.
    if (onLink) {
        if (clientFrame) {
            // The maximum keeps a late frame from moving the time back.
            s.lastCounted = std::max(s.lastCounted.value_or(frame.time), frame.time);
            s.silence.mutate().add(frame, s.clients(), true);
        }
        // Only a block-ack request is given a real heard time; other frames pass -infinity and are
        // spared the walk over the peers.
        if (type == 24) {
            const double heard = s.heardSince(frame, table);
            s.blockAcks.mutate().add(frame, added.change, heard);
            s.addDelays(frame, table);
        } else {
            s.blockAcks.mutate().add(frame, added.change, -infinity);
            s.addDelays(frame, table);
            if (type == 25)
                s.firstTries.mutate().addBlockAck(frame);
            else if (type == 40)
                s.firstTries.mutate().addData(frame);
        }
        s.accessCategories.mutate().add(frame, s.clients());
        // Must follow blockAcks.add, which fills settledByTID. Only TIDs 0 to 7 are user
        // priorities with an access category, so the others are skipped.
        for (const auto& settled : s.blockAcks->settledByTID) {
            if (settled.count < 1 || settled.tid < 0 || settled.tid > 7) continue;
            if (const auto category = accessCategoryForTID(settled.tid))
                s.accessCategories.mutate().addDelivered(settled.direction, *category, settled.count, settled.time);
        }
        s.txops.mutate().add(frame, s.clients(), radio);
        s.keyAcks.mutate().add(frame, s.clients(), radio);
        s.reauthRequests.mutate().add(frame, s.clients(), radio);
        s.setupFrames.mutate().add(frame, s.clients());
        s.activity.add(frame, s.clients());
    } else if (clientFrame) {
        s.silence.mutate().add(frame, s.clients(), false);
    }

    // 10: the frame's events, against the link's APs. Only a group-addressed management frame can
    // be a disconnect for the link's APs, so only such a frame needs their set.
    std::set<MACAddress> aps;
    if (frame.ra && frame.ra->isGroup() && frame.kind() == Frame::Kind::management) {
        if (const auto* mapping = s.activeMLO())
            for (const auto& link : mapping->links)
                if (link.ap) aps.insert(*link.ap);
        // This is the serving AP as known before this frame, since the connection tracker takes
        // the frame only in step 15.
        if (!s.connection->servingChanges.empty()) aps.insert(s.connection->servingChanges.back().bssid);
    }
    auto events = s.extractor.mutate().events(frame, aps);

    // 11: radio, what was heard before a disconnect, and the disconnect's sender.
    for (auto& event : events) {
        event.radio = radio;
        if (event.kind.is<Event::Kind::Deauthentication>() || event.kind.is<Event::Kind::Disassociation>()) {
            // lastSent does not cover this frame yet, because step 14 comes later. For a
            // disconnect sent by the client it therefore tells of an earlier frame, not of the
            // disconnect itself.
            event.heard = Event::Heard{s.heardSince(frame, table), s.lastSent};
            // apFrames takes this frame only in step 12, so the sender is judged against the
            // frames before it and not against the disconnect itself.
            if (!event.fromClient && !frame.isProtected && frame.ta)
                event.sender = s.apFrames->disconnectSender(frame, *frame.ta, radio);
        }
    }

    // 12
    s.apFrames.mutate().add(frame, s.clients(), radio);

    // 13: encrypted action frames, and the SA Query answers that vouch for a disconnect's sender.
    const double answerWindow = s.configuration.saQueryWindow + s.configuration.saQueryTimeout;
    for (auto& event : events) {
        event = s.classifyProtectedAction(std::move(event), frame, table);
        if (event.fromClient || !isSAQueryAnswer(event.kind)) continue;
        // Looks back for the newest stored event with a sender that is not later than the answer,
        // and marks that one alone. With an answerWindow of 3 s, an answer at 20 can mark a
        // disconnect at 18, but the walk ends at a stored event from 16.9.
        for (std::size_t i = s.events.size(); i-- > 0;) {
            const auto& stored = s.events[i];
            if (stored.time < event.time - answerWindow) break;
            if (!stored.sender || stored.time > event.time) continue;
            s.events.mutateAt(i).sender->saQueryAnswered = true;
            break;
        }
    }

    // 14
    if (onLink && s.isClient(frame.ta)) s.lastSent = std::max(s.lastSent.value_or(frame.time), frame.time);

    // 15-16: the connection tracker.
    const bool probeFromClient = type == 4 && s.isClient(frame.ta);
    // Points into the profile list, which must not grow before the connection tracker's call has
    // returned.
    const ClientProfile* newProfile = s.profiles->size() > profileCount ? &s.profiles->back() : nullptr;
    s.connection.mutate().add(frame, events, s.clients(), newProfile, table, s.activeMLO());

    // 17-18: the client's association as the block-ack tracker keys frames by it.
    for (const auto& event : events) {
        const auto* response = event.kind.as<Event::Kind::AssociationResponse>();
        if (!response || response->status != 0 || !response->aid || !event.ap || !frame.ra) continue;
        s.blockAcks.mutate().association =
            AssociationID{*response->aid, *frame.ra, *event.ap, s.associationTransmitters(*event.ap, table)};
        // A wait that began under the former association's AID means nothing for the new one.
        if (s.delays->flaggedSince) s.delays.mutate().flaggedSince.reset();
    }
    // Must follow the connection tracker, whose associated AP decides here. Any of the
    // association's transmitters will do, so a different link of the same multi-link AP keeps it;
    // otherwise both the association and a running power-save wait are dropped.
    if (const auto& association = s.blockAcks->association) {
        const auto& associated = s.connection->associated;
        if (!associated || !association->transmitters.contains(*associated)) {
            s.blockAcks.mutate().association.reset();
            if (s.delays->flaggedSince) s.delays.mutate().flaggedSince.reset();
        }
    }

    // 19-20
    for (auto& event : events) {
        // The negated >= is also true when the stored time is NaN, which a plain < would miss.
        // Equal times keep the flag, and once cleared it is not set again here.
        if (std::isnan(event.time) || (!s.events.empty() && !(event.time >= s.events.back().time)))
            s.eventsInTimeOrder = false;
        s.events.push_back(std::move(event));
    }
    // Probes count towards a storm only while the client is associated, as the connection tracker
    // sees it after this frame.
    if (probeFromClient && s.connection->associated) s.addProbe(frame.number, radio, frame.time);
    return onLink;
}

void LinkAnalyzer::addClientAddress(MACAddress address) {
    auto& s = state_.mutate();
    s.addClients({address});
    s.mergeMLDAddresses();
}

// Adds a serving change only if the search names a different AP from the one serving at that time.
// Without a change at or before time there is nothing to compare with, and the result is ignored.
void LinkAnalyzer::addSearchServing(MACAddress bssid, const std::map<MACAddress, BSSEntry>& entries, double time) {
    const auto& changes = state_->connection->servingChanges;
    const auto newest = std::find_if(changes.rbegin(), changes.rend(),
                                     [&](const ConnectionTracker::ServingChange& c) { return c.from <= time; });
    if (newest == changes.rend()) return;
    if (isSameAP(entries, newest->bssid, bssid, state_->activeMLO())) return;
    // mutate() may clone the state, so changes and newest, which refer to the box as it was, must
    // not be used after it.
    state_.mutate().connection.mutate().servingChanges.push_back(
        {time, bssid, ConnectionTracker::ServingChange::Source::search});
}

bool LinkAnalyzer::sameAP(MACAddress x, MACAddress y, const MLOMapping* mapping,
                          const std::map<MACAddress, BSSEntry>* entries) {
    // A named empty map makes both sides of the conditional const lvalues. With a temporary in its
    // place, the whole table would be copied on each call.
    static const std::map<MACAddress, BSSEntry> none;
    return isSameAP(entries ? *entries : none, x, y, mapping);
}

} // namespace veltrane
