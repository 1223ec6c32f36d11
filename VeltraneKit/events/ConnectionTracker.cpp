/*
 * Folds each frame, and the events extracted from it, into the connection state of one client.
 * add() closes joins that ran out of time, lets data frames and request profiles update the
 * association and the serving timeline, and only then passes the frame's events to addEvent().
 * Joins open in startOrContinue() and close on data, responses, key messages, disconnects or
 * expiry. Absences open in disconnect() and close in endAbsence(), though addData() may withdraw
 * one. These steps share `associated`, `left` and the last join, so their order within a frame
 * decides what each of them sees.
 */
#include "events/ConnectionTracker.hpp"

#include "analysis/BSSTable.hpp"
#include "analysis/BSSTableQueries.hpp"
#include "decode/Frame.hpp"
#include "elements/ManagementBody.hpp"
#include "events/ClientProfile.hpp"
#include "events/CodeTables.hpp"
#include "events/Event.hpp"
#include "events/KeyHandshakes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

namespace veltrane {

// The same-AP test of one frame: the table (or an empty one) and the multi-link mapping.
struct ConnectionTracker::SameAP {
    // Borrowed for a single add() call, so a SameAP must not outlive it.
    const BSSTable& table;
    const MLOMapping* mapping;

    bool operator()(MACAddress a, MACAddress b) const { return isSameAP(table, a, b, mapping); }
    // An unknown address matches nothing, which lets callers pass `associated` or `from` without
    // testing them first.
    bool operator()(const std::optional<MACAddress>& a, MACAddress b) const { return a && (*this)(*a, b); }
};

// Client data that resumes within this long of the previous data frame continues the connection.
static constexpr double resumeGap = 1.0;
// The first serving change starts here, so a question about a time before the first frame still
// finds an answer.
static constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

static constexpr std::int64_t authenticationType = 11;

template <typename Case, typename Variant>
struct CaseIndex;
template <typename Case, typename... Cases>
struct CaseIndex<Case, std::variant<Cases...>> {
    // The position of Case among the alternatives: B in variant<A, B, C> gives 1.
    static constexpr std::size_t value = [] {
        constexpr bool matches[] = {std::is_same_v<Case, Cases>...};
        for (std::size_t i = 0; i < sizeof...(Cases); ++i)
            if (matches[i]) return i;
        // Without a match this is one past the last index, and a `<=` test against it would admit
        // every kind.
        return sizeof...(Cases);
    }();
};

// The kinds after EAP failure (operating mode and the kinds without values) play no part here.
static bool concernsConnection(const Event::Kind& kind) {
    // Depends on the order of the variant's alternatives: a kind inserted before EapFailure
    // reaches addEvent(), one added after it is dropped.
    return kind.value.index() <= CaseIndex<Event::Kind::EapFailure, Event::Kind::Value>::value;
}

// Inclusive: a join done at 5.0 is over at 5.0.
bool ConnectionTracker::Join::isOver(double time) const {
    return (done && *done <= time) || (end && *end <= time);
}

// Fast transition skips the handshake only on reassociation. A first association with a
// fast-transition AKM still waits for message 4 or data.
bool ConnectionTracker::Join::completesAtResponse() const { return !akm || (reassociation && AKM::isFT(*akm)); }

// Touching is not overlapping: an absence from 5 to 10 does not overlap a window from 10 to 20.
bool ConnectionTracker::Absence::overlaps(const TimeWindow& window) const {
    return window.end > start && (!end || *end > window.start);
}

// An open absence from 5 gives 3 for the window 0 to 8. For the window 0 to 4 the difference is
// -1, which becomes 0.
double ConnectionTracker::Absence::duration(const TimeWindow& window) const {
    const double from = std::max(start, window.start);
    const double to = std::min(end.value_or(window.end), window.end);
    return std::max(0.0, to - from);
}

ConnectionTracker::ConnectionTracker(EngineConfiguration configuration) : configuration(std::move(configuration)) {}

// The newest entry in list order wins, not the one with the greatest `from`. With A from minus
// infinity and B from 10, time 4 gives A and time 10 gives B.
std::optional<MACAddress> ConnectionTracker::servingBSSID(std::optional<double> time) const {
    if (servingChanges.empty()) return std::nullopt;
    if (!time) return servingChanges.back().bssid;
    for (auto it = servingChanges.rbegin(); it != servingChanges.rend(); ++it)
        if (it->from <= *time) return it->bssid;
    return std::nullopt;
}

namespace {

std::vector<double> fromTimes(const ChunkedList<ConnectionTracker::ServingChange>& changes) {
    std::vector<double> froms;
    froms.reserve(changes.size());
    for (const auto& change : changes) froms.push_back(change.from);
    return froms;
}

} // namespace

// Entry i of the search is the `from` of change i; at() relies on this when it uses a found
// position as an index into the list.
ConnectionTracker::ServingTimeline::ServingTimeline(const ChunkedList<ServingChange>& changes)
    : changes_(changes), search_(fromTimes(changes)) {}

std::optional<std::size_t> ConnectionTracker::ServingTimeline::lastAtOrBefore(double time, std::int64_t* probes) const {
    // Comparisons with a NaN are false, so no change could qualify.
    if (std::isnan(time)) return std::nullopt;
    return search_.lastBefore(search_.size(), [time](double from) { return from <= time; }, probes);
}

const ConnectionTracker::ServingChange* ConnectionTracker::ServingTimeline::at(double time, std::int64_t* probes) const {
    const auto position = lastAtOrBefore(time, probes);
    return position ? &changes_[*position] : nullptr;
}

// Looking at the last join is enough, because startOrContinue() ends an open join before it
// appends another.
std::optional<std::size_t> ConnectionTracker::openJoinIndex() const {
    if (joins.empty() || joins.back().isFinished()) return std::nullopt;
    return joins.size() - 1;
}

const ConnectionTracker::Join* ConnectionTracker::openJoin() const {
    const auto index = openJoinIndex();
    return index ? &joins[*index] : nullptr;
}

// Mutable access is requested only after the AP matches, so a mere test does not touch the tail
// that copies of the tracker may share.
ConnectionTracker::Join* ConnectionTracker::openJoinWith(MACAddress ap, const SameAP& same) {
    const Join* open = openJoin();
    if (!open || !same(open->ap, ap)) return nullptr;
    return &joins.mutateBack();
}

// With a minimum of 1.0, an absence that started at 20.0 survives data at 20.4 and ends at 21.0.
// The negated comparison also rejects a NaN time.
bool ConnectionTracker::endAbsence(double time, double minimum) {
    if (absences.empty() || absences.back().end || !(time >= absences.back().start + minimum)) return false;
    absences.mutateBack().end = time;
    return true;
}

void ConnectionTracker::add(const Frame& frame, std::vector<Event>& events, const std::set<MACAddress>& client,
                            const ClientProfile* profile, const BSSTable* table, const MLOMapping* mlo) {
    // Static because `same` keeps a reference to it.
    static const BSSTable emptyTable;
    const SameAP same{table ? *table : emptyTable, mlo};
    const double t = frame.time;
    const bool fromClient = frame.ta && client.contains(*frame.ta);
    const bool toClient = frame.ra && client.contains(*frame.ra);
    const Frame::Kind kind = frame.kind();

    if (fromClient || toClient) {
        // Must come before addData(), or data could complete a join whose time had already run
        // out.
        expire(t);
        if (kind == Frame::Kind::data && frame.bssid) addData(frame, fromClient, same);

        // A control frame names the AP only while nothing better is known. Once an AP was left or
        // a join is open, a stray one must not bring an association back.
        if (kind == Frame::Kind::control && !associated && !left && !openJoinIndex()) {
            const auto other = fromClient ? frame.ra : frame.ta;
            if (other && !other->isGroup()) {
                associated = *other;
                seenConnected = true;
            }
        }

        if (frame.typeSubtype == authenticationType && fromClient && frame.ra) {
            // Authentication entries are only ever added to a list of nothing else, so they are its
            // first entries: the last one tells whether all are.
            const bool onlyAuthentication =
                servingChanges.empty() || servingChanges.back().source == ServingChange::Source::authentication;
            if (onlyAuthentication && (servingChanges.empty() || servingChanges.back().bssid != *frame.ra)) {
                // A provisional timeline: authentication to A at 3 and to B at 7 gives A from
                // minus infinity and B from 7. recordServing() drops it at the first data or
                // request entry.
                const double from = servingChanges.empty() ? minusInfinity : t;
                servingChanges.push_back({from, *frame.ra, ServingChange::Source::authentication});
            }
        }

        if (profile) recordServing(profile->time, profile->bssid, ServingChange::Source::request, same);
    }

    std::optional<MACAddress> currentAP;
    if (fromClient && frame.management) currentAP = frame.management->value().currentAP;
    for (Event& event : events) {
        if (!event.ap || !concernsConnection(event.kind)) continue;
        // A frame to a group address, such as a broadcast disconnect, skipped the expiry above, so
        // it is done here too.
        expire(event.time);
        addEvent(event, currentAP, same);
    }

    // Only frames between the client and an access point say that the link is still alive.
    if (kind != Frame::Kind::management && (fromClient || toClient)) {
        std::optional<MACAddress> peer = frame.bssid;
        if (!peer) peer = fromClient ? frame.ra : frame.ta;
        // Runs after the events, so the peer is compared with the association they left behind.
        // The maximum keeps a late frame from moving the time back.
        if (peer && !peer->isGroup() && associated && same(*peer, *associated)) heard = std::max(heard.value_or(t), t);
    }
}

// Two limits apply: a come-back with no new request, and an authentication with no request at all.
// A join that has a request and no come-back does not expire here.
void ConnectionTracker::expire(double time) {
    const Join* open = openJoin();
    if (!open) return;
    const double window = configuration.authenticationWindow;
    if (open->comeback && time - *open->comeback > window) {
        // Read through `join` from here on: mutable access may clone the tail, and `open` would
        // then point at the old copy.
        Join& join = joins.mutateBack();
        join.refusal = 30;
        join.end = *join.comeback;
    } else if (!open->request && time - open->last > window) {
        Join& join = joins.mutateBack();
        // The join ends at its last request, not when the silence is noticed, so its length does
        // not depend on when the next frame arrives.
        join.end = join.last;
    }
}

void ConnectionTracker::addData(const Frame& frame, bool fromClient, const SameAP& same) {
    const double t = frame.time;
    const MACAddress bssid = *frame.bssid;
    // Handshake and null frames show contact with the AP, not that the connection carries user
    // data.
    const bool traffic = !frame.eapol().eapolType && !frame.isNullData();
    const bool clientTraffic = traffic && fromClient;

    if (since && clientTraffic && (absences.empty() || !absences.back().end)) {
        // Once set, `paused` stays. After a disconnect at 20.0, data at 20.6 and 21.2 leaves gaps
        // of 0.6 and no pause, so the absence is withdrawn at 21.2. Data at 20.6 and then 22.0
        // leaves a gap of 1.4, so the absence is kept.
        if (!since->ap || t - since->last > resumeGap || !same(*since->ap, bssid)) since->paused = true;
        since->last = std::max(since->last, t);
    }

    if (!trafficBSSID || !same(*trafficBSSID, bssid)) {
        trafficChanges.push_back({t, bssid});
        trafficBSSID = bssid;
        recordServing(t, bssid, ServingChange::Source::data, same);
    }

    // The AP the client has just roamed away from may still send it what it had queued. Those
    // frames do not take the client back: only its own frames, or frames of an AP it was not seen
    // to leave by a join the new AP accepted, say where it is associated. Accepted is enough: the
    // old AP's queue drains while the new AP's 4-way handshake is still running.
    const Join* latest = joins.empty() ? nullptr : &joins.back();
    const bool joinHolds = latest && (latest->done || (latest->accepted && !latest->end));
    const bool fromAPLeft = !fromClient && associated && !same(*associated, bssid) && joinHolds &&
                            same(latest->ap, *associated) && same(latest->from, bssid);
    // Such a late frame has already been entered in the traffic and serving lists above; only the
    // association is shielded from it.
    if (!fromAPLeft) {
        associated = bssid;
        left.reset();
        seenConnected = true;
    }

    if (Join* join = openJoinWith(bssid, same)) {
        // Data with the AP the client was already with, before any request, says nothing of the join.
        const bool stayedWithAP = !join->request && same(join->before, bssid);
        if (!stayedWithAP) {
            join->accepted = true;
            if (traffic) {
                // `keys` stays empty: data shows that the join completed, not when its keys were
                // installed.
                join->done = t;
                endAbsence(t, 0);
            }
        }
    }

    if (!clientTraffic) return;
    endAbsence(t, resumeGap);
    // The absence may turn out to have been no disconnect at all.
    if (!since || absences.empty() || absences.back().end != t) return;
    // Reached only if the absence ended at this frame's time, be it through the join above or
    // through the resume gap.
    const bool paused = since->paused;
    since.reset();
    if (paused) return;
    // A join started at or after the disconnect means the client really reconnected, so the
    // absence stays.
    if (joins.empty() || absences.back().start > joins.back().start) absences.pop_back();
}

// Requests outrank data, and data outranks authentication. After the first request, data no longer
// adds entries.
void ConnectionTracker::recordServing(double time, MACAddress bssid, ServingChange::Source source,
                                      const SameAP& same) {
    // Once the first entry is no authentication, none is left (they only ever lead the list): the
    // client's data flipping between two APs must not walk the whole list each time.
    const auto dropAuthentication = [this] {
        if (servingChanges.empty() || servingChanges[0].source != ServingChange::Source::authentication) return;
        servingChanges.eraseIf(
            [](const ServingChange& change) { return change.source == ServingChange::Source::authentication; });
    };
    switch (source) {
    case ServingChange::Source::request:
        if (requested) {
            servingChanges.push_back({time, bssid, source});
            return;
        }
        requested = true;
        dropAuthentication();
        if (!servingChanges.empty() && same(servingChanges.back().bssid, bssid)) {
            // Rewritten in place to keep its `from`: data with A from minus infinity, then a first
            // request to A at 12, still has A serving from minus infinity.
            ServingChange& last = servingChanges.mutateBack();
            last.bssid = bssid;
            last.source = source;
            return;
        }
        servingChanges.push_back({servingChanges.empty() ? minusInfinity : time, bssid, source});
        return;
    case ServingChange::Source::data:
        if (requested) return;
        dropAuthentication();
        servingChanges.push_back({servingChanges.empty() ? minusInfinity : time, bssid, source});
        return;
    case ServingChange::Source::authentication:
    case ServingChange::Source::search: return; // recorded elsewhere
    }
}

// Requires event.ap, which add() has checked. An event changes a join only if the join's AP
// matches, so a response from another AP leaves the open one alone.
void ConnectionTracker::addEvent(Event& event, const std::optional<MACAddress>& currentAP, const SameAP& same) {
    const MACAddress ap = *event.ap;
    const double t = event.time;
    auto& kind = event.kind;

    if (const auto* authentication = kind.as<Event::Kind::Authentication>()) {
        if (event.fromClient) {
            startOrContinue(ap, t, event.frame, same);
            return;
        }
        Join* join = openJoinWith(ap, same);
        if (join && authentication->status &&
            Codes::isAuthenticationRefusal(authentication->algorithm, authentication->status)) {
            join->refusal = authentication->status;
            join->end = t;
        }
        return;
    }

    if (const auto* request = kind.as<Event::Kind::AssociationRequest>()) {
        if (!event.fromClient) return;
        // The Current AP field names where the client came from, unless it names this AP or the
        // client was heard with its AP too recently for the field to matter.
        std::optional<MACAddress> namedAP;
        if (currentAP && !same(*currentAP, ap) && !(heard && t - *heard <= configuration.currentAPSilence)) {
            namedAP = currentAP;
            // Corrected before startOrContinue(), because leavingAP() derives the join's origin
            // from `associated`.
            if ((!associated && !left) || (associated && !same(*associated, *currentAP))) {
                associated = *currentAP;
                left.reset();
                seenConnected = true;
            }
        }
        const JoinStart started = startOrContinue(ap, t, event.frame, same);
        Join& join = joins.mutateBack();
        // Only an origin settled by an earlier frame needs replacing; otherwise startOrContinue()
        // has just worked it out from the corrected association.
        if (namedAP && started.continued && started.hadFrom && !same(join.from, *namedAP)) join.from = namedAP;
        // The first request's time is kept, while the AKM and the reassociation flag follow the
        // latest one.
        if (!join.request) join.request = t;
        join.comeback.reset();
        join.akm = request->akm;
        join.reassociation = request->reassociation;
        return;
    }

    if (const auto* response = kind.as<Event::Kind::AssociationResponse>()) {
        if (event.fromClient) return;
        // A missing status counts as success. The association moves even if no join with this AP
        // is open.
        if (response->status.value_or(0) == 0) {
            associated = ap;
            left.reset();
            seenConnected = true;
            heard = t;
        }
        Join* join = openJoinWith(ap, same);
        if (!join) return;
        if (Codes::isAssociationRefusal(response->status)) {
            join->refusal = response->status;
            join->end = t;
        } else if (response->status == 30) {
            // The join stays open for a new request; expire() turns it into a refusal if none
            // comes in time.
            join->comeback = t;
        } else {
            join->accepted = true;
            if (join->request && join->completesAtResponse()) {
                join->done = t;
                join->keys = t;
                endAbsence(t, 0);
            }
        }
        return;
    }

    if (kind.is<Event::Kind::Deauthentication>() || kind.is<Event::Kind::Disassociation>()) {
        disconnect(event, same);
        return;
    }

    if (const auto* key = kind.as<Event::Kind::EapolKey>()) {
        // Message 4 completes an accepted join. In a later rekey the join is already finished, so
        // openJoinWith() finds nothing.
        if (key->message != EapolKeyMessage::m4) return;
        Join* join = openJoinWith(ap, same);
        if (!join || !join->accepted) return;
        join->done = t;
        join->keys = t;
        endAbsence(t, 0);
        return;
    }

    if (kind.is<Event::Kind::EapFailure>()) {
        Join* join = openJoinWith(ap, same);
        if (join && join->accepted) join->end = t;
    }
}

void ConnectionTracker::disconnect(Event& event, const SameAP& same) {
    const MACAddress ap = *event.ap;
    const double t = event.time;
    const auto openIndex = openJoinIndex();
    const bool openWithAP = openIndex && same(joins[*openIndex].ap, ap);

    if (associated) {
        if (!event.broadcast && !same(*associated, ap)) {
            if (openWithAP) {
                // While roaming from A to B, a disconnect from B ends only the attempt; the client
                // remains associated with A.
                joins.mutateAt(*openIndex).end = t;
                return;
            }
            // A disconnect from a BSS the client had already left.
            Event::Kind::StaleDisconnect stale;
            if (const auto* deauthentication = event.kind.as<Event::Kind::Deauthentication>()) {
                stale.reason = deauthentication->reason;
                stale.reasonAbsent = deauthentication->reasonAbsent;
            } else if (const auto* disassociation = event.kind.as<Event::Kind::Disassociation>()) {
                stale.disassociation = true;
                stale.reason = disassociation->reason;
                stale.reasonAbsent = disassociation->reasonAbsent;
            }
            // Replaces the kind the pointers above refer to, so the reason has to be copied out
            // first.
            event.kind = stale;
            return;
        }
        // Records the associated AP rather than the event's, as a broadcast may name another.
        left = Left{*associated, t};
    }

    associated.reset();
    // A repeated disconnect during an open absence keeps the first start.
    if (absences.empty() || absences.back().end) {
        absences.push_back({t, std::nullopt});
        since = Since{left ? std::optional<MACAddress>(left->ap) : std::nullopt, t, false};
    }
    seenConnected = true;
    if (openWithAP) joins.mutateAt(*openIndex).end = t;
}

ConnectionTracker::JoinStart ConnectionTracker::startOrContinue(MACAddress ap, double time, std::int64_t frame,
                                                                const SameAP& same) {
    if (const auto index = openJoinIndex()) {
        Join& open = joins.mutateAt(*index);
        // Compares plain addresses: a request to another address of the same AP ends this join and
        // starts a new one.
        if (open.ap == ap) {
            const bool hadFrom = open.from.has_value();
            open.last = time;
            if (!open.from) open.from = leavingAP(ap, time, same);
            return {true, hadFrom};
        }
        open.end = time;
    }
    Join join;
    join.ap = ap;
    join.start = time;
    join.last = time;
    join.frame = frame;
    join.connectedBefore = seenConnected;
    join.from = leavingAP(ap, time, same);
    join.before = associated;
    joins.push_back(std::move(join));
    return {};
}

std::optional<MACAddress> ConnectionTracker::leavingAP(MACAddress ap, double time, const SameAP& same) const {
    if (associated) {
        if (same(*associated, ap) || neverCompleted(*associated, same)) return std::nullopt;
        return associated;
    }
    // Without an association, an AP left recently enough still counts as the origin.
    if (!left || !(time - left->time <= configuration.roamRejoinWindow)) return std::nullopt;
    if (same(left->ap, ap) || neverCompleted(left->ap, same)) return std::nullopt;
    const auto withFrom =
        std::find_if(joins.rbegin(), joins.rend(), [](const Join& join) { return join.from.has_value(); });
    // One departure explains one roam: if A was left at 50 and a join at 51 already came from A, a
    // join at 52 gets no origin.
    if (withFrom != joins.rend() && !(left->time > withFrom->start)) return std::nullopt;
    return left->ap;
}

// The latest join with the AP decides, skipping an open one begun while already associated with
// it. With no join seen, the association was learnt otherwise and counts as real.
bool ConnectionTracker::neverCompleted(MACAddress ap, const SameAP& same) const {
    for (auto it = joins.rbegin(); it != joins.rend(); ++it) {
        if (!same(it->ap, ap)) continue;
        if (it->isOpen() && same(it->before, ap)) continue;
        return !it->done;
    }
    return false;
}

} // namespace veltrane
