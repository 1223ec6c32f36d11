/*
 * Turns the joins held by a ConnectionTracker into Roam records and derives their method, spans
 * and log text. For one frame, add() finds the AP at the other end, lets noteJoin open a pending
 * roam, passes the frame's messages to noteMessage to be timed, and has finishPending move the
 * roam to `roams` once its join is done, refused or ended. The pending roam, the index of its join
 * and the last message change together. Activity with the current AP is recorded along the way,
 * because startRoam needs it to tell when the client left. After a completed roam the tracker
 * waits for the first data frame with the new AP.
 */
#include "events/Roams.hpp"

#include "analysis/BSSTable.hpp"
#include "analysis/BSSTableQueries.hpp"
#include "decode/Frame.hpp"
#include "events/ConnectionTracker.hpp"
#include "events/KeyHandshakes.hpp"
#include "host/Error.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltrane {

// ---- Roam --------------------------------------------------------------------------------------

Roam::Method Roam::method() const {
    // The order of the tests decides. Algorithm 2 is FT authentication; FT over the DS shows no
    // such frame, so a reassociation with an FT suite counts as well. EAP is tested before `pmkid`
    // because a client may list a PMKID and still have to log in.
    if (authAlgorithm == 2 || (reassociation && akm && AKM::isFT(*akm))) return Method::ft;
    if (eap) return Method::fullLogin;
    if (authAlgorithm == 3) return Method::sae;
    if (pmkid) return Method::pmkCaching;
    return Method::other;
}

// With left 10.0 and start 10.2 the result is 0.2 s. If the client returned to the old AP until
// 10.5 and rejoined at 10.9, it is 0.4 s; before `rejoined` is set, start lies before left and the
// result is clamped to 0.
std::optional<double> Roam::offAir() const {
    if (!left) return std::nullopt;
    return std::max(0.0, rejoined.value_or(start) - *left);
}

// With left 10.0, start 10.2 and done 10.35 this gives 0.35 s, or 0.15 s when left is empty. A
// roam can be completed and still have no duration, since `done` is copied from a join's optional
// keys time.
std::optional<double> Roam::duration() const {
    if (!done) return std::nullopt;
    return *done - left.value_or(start);
}

// Seconds as whole milliseconds, halves away from zero; a span too large (or not a number) to be
// an integer is clamped rather than converted with undefined behaviour.
static std::int64_t milliseconds(double seconds) {
    const double ms = std::round(seconds * 1000.0);
    // NaN fails both comparisons below and would reach the cast, so it has to be caught first.
    if (std::isnan(ms)) return 0;
    // Just below 2^63 (about 9.223e18), so the limit itself still converts.
    constexpr double limit = 9.2e18;
    if (ms >= limit) return static_cast<std::int64_t>(limit);
    if (ms <= -limit) return -static_cast<std::int64_t>(limit);
    return static_cast<std::int64_t>(ms);
}

static std::string outcomeText(const Roam::Outcome& outcome) {
    switch (outcome.kind) {
    case Roam::Outcome::Case::refused: return fmt::format("refused status={}", outcome.status);
    case Roam::Outcome::Case::completed: return "completed";
    case Roam::Outcome::Case::failed: return "failed";
    case Roam::Outcome::Case::incomplete: return "incomplete";
    }
    return "incomplete";
}

std::string Roam::description() const {
    std::string text = fmt::format("roam from={} to={} method={} outcome={}", from.description(), to.description(),
                                   rawValue(method()), outcomeText(outcome));
    if (const auto span = duration()) text += fmt::format(" ms={}", milliseconds(*span));
    if (const auto span = offAir()) text += fmt::format(" off_air_ms={}", milliseconds(*span));
    text += fmt::format(" wait_ms={}/{}/{}", milliseconds(waitClient), milliseconds(waitAP), milliseconds(waitServer));
    return text;
}

std::string_view rawValue(Roam::Method method) {
    switch (method) {
    case Roam::Method::ft: return "ft";
    case Roam::Method::pmkCaching: return "pmkCaching";
    case Roam::Method::fullLogin: return "fullLogin";
    case Roam::Method::sae: return "sae";
    case Roam::Method::other: return "other";
    }
    return "other";
}

std::optional<Roam::Method> roamMethodFromRaw(std::string_view text) {
    // A method left out of this list could be written by to_json but would be rejected by
    // from_json.
    for (const auto method : {Roam::Method::ft, Roam::Method::pmkCaching, Roam::Method::fullLogin, Roam::Method::sae,
                              Roam::Method::other})
        if (rawValue(method) == text) return method;
    return std::nullopt;
}

void to_json(nlohmann::json& j, const Roam::Method& method) { j = std::string(rawValue(method)); }

void from_json(const nlohmann::json& j, Roam::Method& method) {
    if (!j.is_string()) throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "expected a roam method");
    const auto& text = j.get_ref<const std::string&>();
    const auto parsed = roamMethodFromRaw(text);
    if (!parsed) throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, "not a roam method: " + text);
    method = *parsed;
}

// ---- RoamTracker -------------------------------------------------------------------------------

struct RoamTracker::Call {
    // The references, and the pointers followed() returns into `joins`, hold only while add()
    // runs; keep none of them in the tracker.
    const Frame& frame;
    const ConnectionTracker& connection;
    std::optional<Radio> radio;
    const BSSTable& table;
    const MLOMapping* mapping;
    MACAddress peer;
    bool fromClient = false;

    bool same(MACAddress a, MACAddress b) const { return isSameAP(table, a, b, mapping); }
    const ConnectionTracker::Join* followed(std::optional<std::size_t> index) const {
        if (!index || *index >= connection.joins.size()) return nullptr;
        return &connection.joins[*index];
    }
};

RoamTracker::RoamTracker(EngineConfiguration configuration) : configuration(std::move(configuration)) {}

std::vector<Roam> RoamTracker::allRoams() const {
    std::vector<Roam> all = roams;
    if (pending) all.push_back(*pending);
    return all;
}

// Types 32 to 47 that carry data and no EAPOL packet.
static bool isDataFrame(const Frame& frame) {
    // Handshake and login packets are left out, so they count neither as activity with an AP nor
    // as resumed traffic.
    return frame.typeSubtype >= 32 && frame.typeSubtype <= 47 && !frame.isNullData() && !frame.eapol().eapolType;
}

static std::string numberText(const std::optional<std::int64_t>& value) { return fmt::format("{}", value.value_or(-1)); }

// The association comeback time of a response, seconds: its Timeout Interval, in TUs of 1024 µs.
static std::optional<double> comebackOf(const Frame& frame) {
    if (!frame.management) return std::nullopt;
    const auto tus = frame.management->value().elements.details().associationComeback;
    if (!tus || *tus < 0) return std::nullopt;
    // 1000 TUs become 1.024 s.
    return static_cast<double>(*tus) * 1.024e-3;
}

// What the client asked for, so that a repeat of the same request can be told from progress.
static std::optional<std::string> requestLabel(const Event& event) {
    const auto& kind = event.kind;
    // The sequence is part of the label, so an SAE commit (3 1) followed by a confirm (3 2) is
    // progress, while 3 1 twice is a resend.
    if (const auto* auth = kind.as<Event::Kind::Authentication>())
        return "authentication " + numberText(auth->algorithm) + " " + numberText(auth->sequence);
    if (kind.is<Event::Kind::AssociationRequest>()) return std::string("association");
    if (const auto* key = kind.as<Event::Kind::EapolKey>()) return "key " + std::string(rawValue(key->message));
    if (const auto* response = kind.as<Event::Kind::EapResponse>()) return "eap " + numberText(response->id);
    if (kind.is<Event::Kind::EapolStart>()) return std::string("eapol start");
    // Without a label a message is never taken for a repeat.
    return std::nullopt;
}

void RoamTracker::add(const Frame& frame, const std::vector<Event>& events, const std::set<MACAddress>& clientAddresses,
                      const ConnectionTracker& connection, std::optional<Radio> radio, const BSSTable& table,
                      const MLOMapping* mapping) {
    if (!frame.ta || !frame.ra) return;
    Call call{frame, connection, radio, table, mapping, MACAddress(), false};
    if (clientAddresses.count(*frame.ta)) {
        call.fromClient = true;
        call.peer = *frame.ra;
    } else if (clientAddresses.count(*frame.ra) ||
               std::any_of(events.begin(), events.end(), [](const Event& e) { return e.broadcast; })) {
        // A broadcast event concerns the client although its address is not in the frame; the
        // transmitter is then the AP.
        call.peer = *frame.ta;
    } else {
        return;
    }
    if (call.peer.isGroup()) return;

    for (const Event& event : events) {
        // Must come before the event is looked at: a roam opened here can then take the event as
        // its own message instead of missing it.
        noteJoin(call);
        const auto& kind = event.kind;
        const bool toPending = pending && pending->to == call.peer;
        // Key and EAP messages count for the roam only with the AP the client is now associated with.
        const bool withAssociated = pending && connection.associated && pending->to == *connection.associated &&
                                    call.same(call.peer, *connection.associated);
        if (const auto* auth = kind.as<Event::Kind::Authentication>()) {
            if (toPending) {
                // The AP's replies do not set the algorithm; what the client asked for decides the
                // method.
                if (event.fromClient) pending->authAlgorithm = auth->algorithm;
                noteMessage(event);
            } else {
                // The join may not be known as a roam yet, so the message is kept for startRoam to
                // replay.
                hold(call, event);
            }
        } else if (const auto* request = kind.as<Event::Kind::AssociationRequest>()) {
            if (event.fromClient && toPending) {
                pending->reassociation = request->reassociation;
                pending->akm = request->akm;
                pending->pmkid = request->pmkid;
                noteMessage(event);
            }
        } else if (const auto* response = kind.as<Event::Kind::AssociationResponse>()) {
            if (!event.fromClient) {
                if (toPending) {
                    noteMessage(event);
                    // noteMessage has just replaced lastMessage with this response, its comeback
                    // empty, so the time can only be filled in afterwards. Status 30 is a
                    // temporary refusal.
                    if (response->status == 30 && lastMessage) lastMessage->comeback = comebackOf(frame);
                } else if (!response->status || *response->status == 0) {
                    // An association outside a pending roam starts the activity record afresh, so
                    // traffic with an earlier AP cannot count for this one. A missing status is
                    // taken as success.
                    activityAP = call.peer;
                    lastToCurrent.reset();
                    dataWithCurrent.clear();
                }
            }
        } else if (const auto* key = kind.as<Event::Kind::EapolKey>()) {
            const bool pairwise = key->message == EapolKeyMessage::m1 || key->message == EapolKeyMessage::m2 ||
                                  key->message == EapolKeyMessage::m3 || key->message == EapolKeyMessage::m4;
            // Group key messages are skipped; they are not part of the 4-way handshake and would
            // distort the waits.
            if (pairwise && withAssociated) noteMessage(event);
        } else if (kind.is<Event::Kind::EapFailure>()) {
            if (withAssociated) noteMessage(event);
        } else if (kind.is<Event::Kind::EapRequest>() || kind.is<Event::Kind::EapResponse>() ||
                   kind.is<Event::Kind::EapSuccess>() || kind.is<Event::Kind::EapolStart>()) {
            if (withAssociated) {
                // From here method() reports a full login unless the roam is FT. A lone EAP
                // failure above is timed but does not set this.
                pending->eap = true;
                noteMessage(event);
            }
        }
        // Checked after each event, so that a later event of the same frame is not charged to a
        // roam already over.
        finishPending(call);
    }

    if (call.fromClient && pending) {
        if (call.peer == pending->to && frame.signal)
            pending->clientSignal = std::max(pending->clientSignal.value_or(*frame.signal), *frame.signal);
        // The second test matters when `from` and `to` count as the same AP: a frame to the new
        // one must not restart the clock. Every client frame to the old AP moves `left` forward,
        // so the last one stands.
        if (call.same(call.peer, pending->from) && !call.same(call.peer, pending->to)) {
            // Back with the old AP: the roam's clock starts again from here.
            pending->left = frame.time;
            pending->rejoined.reset();
            pending->waitClient = pending->waitAP = pending->waitServer = 0;
            lastMessage.reset();
        }
    }
    // Needed again for frames without events, which skip the loop. It also precedes noteActivity,
    // because completePending clears the activity record and this frame should count towards the
    // new one.
    finishPending(call);
    noteActivity(call, frame.time);
    noteResumption(call, frame.time);
}

void RoamTracker::noteActivity(const Call& call, double now) {
    if (!call.connection.associated || !call.same(call.peer, *call.connection.associated)) return;
    const MACAddress current = *call.connection.associated;
    if (!activityAP || !call.same(*activityAP, current)) {
        lastToCurrent.reset();
        dataWithCurrent.clear();
        activityAP = current;
    }
    // Set before the data test, so null frames and EAPOL packets to the AP also show that the
    // client was still there.
    if (call.fromClient) lastToCurrent = now;
    if (!isDataFrame(call.frame)) return;
    const double window = configuration.roamActivity;
    std::erase_if(dataWithCurrent, [&](const Data& d) { return now - d.time > window; });
    std::optional<DataKey> key;
    // A retransmission repeats transmitter, TID and sequence number and is counted once. Frames
    // without a sequence number cannot be compared and are all counted.
    if (call.frame.sequence) {
        key = DataKey{*call.frame.ta, call.frame.tid.value_or(-1), *call.frame.sequence};
        if (std::any_of(dataWithCurrent.begin(), dataWithCurrent.end(), [&](const Data& d) { return d.key == key; }))
            return;
    }
    const auto before = static_cast<std::int64_t>(dataWithCurrent.size());
    dataWithCurrent.push_back({now, key});
    // At most minimumActivity frames are kept. With a minimum of 5, the sixth pushes out the
    // oldest, and activeBefore succeeds only if all five are recent.
    if (before >= configuration.minimumActivity) dataWithCurrent.erase(dataWithCurrent.begin());
}

void RoamTracker::noteResumption(const Call& call, double now) {
    if (!resuming) return;
    if (*resuming >= roams.size()) {
        resuming.reset();
        return;
    }
    Roam& roam = roams[*resuming];
    // A roam completed without a keys time has no clock to expire by: elapsed stays 0 and the wait
    // lasts until a data frame comes or another roam completes.
    const double elapsed = roam.done ? now - *roam.done : 0.0;
    if (elapsed > configuration.resumeWindow) {
        resuming.reset();
        return;
    }
    // Data in either direction counts, since `peer` is the AP whether it sent or received.
    if (isDataFrame(call.frame) && call.same(call.peer, roam.to)) {
        roam.resumed = now;
        resuming.reset();
    }
}

void RoamTracker::noteJoin(const Call& call) {
    const auto& joins = call.connection.joins;
    if (joins.empty()) return;
    const std::size_t latest = joins.size() - 1;
    if (!join) {
        // A join whose `from` is still empty starts nothing and leaves `join` unchanged, so the
        // question is asked again at the next event, when `from` may be known.
        if (joins[latest].from) startRoam(call);
        return;
    }
    if (*join < latest) {
        // The old roam is closed by its own join's result first; startRoam replaces both `pending`
        // and `join`.
        finishPending(call);
        if (joins[latest].from) startRoam(call);
        return;
    }
    // The join's previous AP can change while the roam is pending. Times measured against the
    // former one no longer apply and are dropped.
    if (*join == latest && pending && joins[latest].from && *joins[latest].from != pending->from) {
        pending->from = *joins[latest].from;
        pending->left.reset();
        pending->rejoined.reset();
    }
}

// The callers guarantee that `joins` is not empty and that the latest join has a `from`; both are
// used here unchecked.
void RoamTracker::startRoam(const Call& call) {
    const auto& connection = call.connection;
    const std::size_t index = connection.joins.size() - 1;
    const ConnectionTracker::Join& latest = connection.joins[index];

    std::vector<Held> kept;
    // Messages from before the join opened belong to an earlier attempt.
    for (const Held& h : held)
        if (!(h.event.time < latest.start)) kept.push_back(h);

    Roam roam;
    roam.from = *latest.from;
    roam.to = latest.ap;
    roam.start = latest.start;
    roam.frame = latest.frame;
    // The first held message shows which radio heard the roam begin; the current frame may come
    // later and from another one.
    roam.radio = !kept.empty() && kept.front().radio ? kept.front().radio : call.radio;
    // The departure is set only if the activity record is about the old AP and shows real traffic.
    // Otherwise `left` stays empty, offAir() gives nothing and duration() counts from the start.
    if (activityAP && call.same(*activityAP, *latest.from)) {
        if (!connection.associated && connection.left && activeBefore(connection.left->time))
            roam.left = lastToCurrent.value_or(connection.left->time);
        else if (connection.associated && activeBefore(latest.start))
            roam.left = lastToCurrent;
    }
    pending = roam;
    join = index;
    lastMessage.reset();
    held.clear();

    // Replayed only after `pending` is set and lastMessage cleared: noteMessage ignores messages
    // without a pending roam, and the first one must not be given a gap from an earlier exchange.
    for (const Held& h : kept) {
        if (h.event.fromClient)
            if (const auto* auth = h.event.kind.as<Event::Kind::Authentication>()) pending->authAlgorithm = auth->algorithm;
        noteMessage(h.event);
    }
}

bool RoamTracker::activeBefore(double x) const {
    std::vector<double> times;
    for (const Data& d : dataWithCurrent)
        if (!(d.time > x)) times.push_back(d.time);
    if (times.empty()) return false;
    const auto recent = std::count_if(times.begin(), times.end(),
                                      [&](double t) { return x - t <= configuration.roamActivity; });
    // The first of two conditions: enough data frames in the window that ends at `x`.
    if (recent < configuration.minimumActivity) return false;
    const double latest = *std::max_element(times.begin(), times.end());
    // A client that went on sending other frames long after its last data was no longer active. If
    // recentData were 1 s, data last seen at 9.0 and a last client frame at 10.5 would give 1.5
    // and fail.
    return lastToCurrent.value_or(latest) - latest <= configuration.recentData;
}

void RoamTracker::hold(const Call& call, const Event& event) {
    const auto& joins = call.connection.joins;
    // A join that is done or has ended takes no more messages, so what is held belongs to no roam
    // still to come.
    if (joins.empty() || joins.back().done || joins.back().end) {
        held.clear();
        return;
    }
    const ConnectionTracker::Join& latest = joins.back();
    if (latest.ap != call.peer) return;
    std::erase_if(held, [&](const Held& h) { return h.event.time < latest.start; });
    held.push_back({event, event.radio ? event.radio : call.radio});
}

// Charges the gap since the previous message to whichever side was being waited for. The first
// message of a roam has no predecessor and adds nothing.
void RoamTracker::noteMessage(const Event& event) {
    if (!pending) return;
    const std::optional<std::string> label = event.fromClient ? requestLabel(event) : std::nullopt;
    if (lastMessage) {
        // A message stamped earlier than its predecessor adds nothing instead of reducing a total.
        double gap = std::max(0.0, event.time - lastMessage->time);
        if (event.fromClient && lastMessage->comeback) {
            // The AP refused with status 30 and named when to come back (PMF's SA Query): waiting
            // that long was its own request. Only what the client took beyond it is the client's.
            const double asked = std::min(gap, *lastMessage->comeback);
            // If the AP asked for 1.024 s and the client came back after 1.5 s, 1.024 s go to the
            // AP and 0.476 s to the client.
            pending->waitAP += asked;
            gap -= asked;
        }
        if (event.fromClient) {
            // The same request twice with nothing noted between them means no answer was seen: the
            // gap belongs to the login server if the request was an EAP response, otherwise to the
            // AP. A new request after any message is the client's own delay.
            const bool repeated = label && lastMessage->fromClient && lastMessage->request &&
                                  *lastMessage->request == *label;
            if (!repeated)
                pending->waitClient += gap;
            else if (lastMessage->eapResponse)
                pending->waitServer += gap;
            else
                pending->waitAP += gap;
        } else {
            const auto& kind = event.kind;
            // The AP relays these from the login server, so the time between the client's EAP
            // response and one of them is the server's.
            const bool serverAnswer = kind.is<Event::Kind::EapRequest>() || kind.is<Event::Kind::EapSuccess>() ||
                                      kind.is<Event::Kind::EapFailure>();
            if (lastMessage->eapResponse && serverAnswer)
                pending->waitServer += gap;
            else
                pending->waitAP += gap;
        }
    }
    // A departure later than the start means the client was still with the old AP after the roam
    // opened. Its first message afterwards marks the return, from which offAir() measures.
    if (event.fromClient && pending->left && *pending->left > pending->start && !pending->rejoined)
        pending->rejoined = event.time;
    lastMessage = Message{event.time, event.fromClient,
                          event.fromClient && event.kind.is<Event::Kind::EapResponse>(), label, std::nullopt};
}

void RoamTracker::finishPending(const Call& call) {
    if (!pending) return;
    const ConnectionTracker::Join* followed = call.followed(join);
    if (!followed) return;
    if (followed->done) {
        completePending(followed->keys);
        return;
    }
    // Refusal is tested before the end, so a join that has both keeps its status code.
    if (followed->refusal) {
        pending->outcome = Roam::Outcome::refused(*followed->refusal);
    } else if (followed->end) {
        pending->outcome = Roam::Outcome::failed();
    } else {
        return;
    }
    // Unlike completePending, this keeps the activity record: the client may try another AP, and
    // that roam still needs the time it left the old one.
    roams.push_back(*pending);
    pending.reset();
    lastMessage.reset();
}

// Call only with a pending roam; it is dereferenced without a check.
void RoamTracker::completePending(std::optional<double> keys) {
    pending->done = keys;
    pending->outcome = Roam::Outcome::completed();
    roams.push_back(*pending);
    // An index rather than a pointer, because `roams` may reallocate as it grows.
    resuming = roams.size() - 1;
    pending.reset();
    lastMessage.reset();
    // The record described the old AP; traffic with the new one is counted from zero.
    lastToCurrent.reset();
    dataWithCurrent.clear();
}

} // namespace veltrane
