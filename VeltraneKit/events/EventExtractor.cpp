/*
 * Classifies decoded frames and keeps the memory needed to report each change once. The path
 * through `events` is: does the frame concern the client, is it a Retry of the last sequence
 * number, what kind is it by `dataKind` or `managementKind`, and has another copy already been
 * reported. The last-seen numbers, stored frame keys, operating modes and replay counters carry
 * over from call to call, so frames have to be fed in capture order. `encryptedAction` uses none
 * of that state: it takes an event already built and narrows a protected action by its body size
 * and the events stored near it in time.
 */
#include "events/EventExtractor.hpp"

#include "analysis/EngineConfiguration.hpp"
#include "decode/Frame.hpp"
#include "elements/ManagementBody.hpp"

#include <cmath>
#include <iterator>

namespace veltrane {

using Kind = Event::Kind;

// Management subtypes (IEEE 802.11-2020 Table 9-1).
namespace subtype {
static constexpr std::int64_t associationRequest = 0;
static constexpr std::int64_t associationResponse = 1;
static constexpr std::int64_t reassociationRequest = 2;
static constexpr std::int64_t reassociationResponse = 3;
static constexpr std::int64_t disassociation = 10;
static constexpr std::int64_t authentication = 11;
static constexpr std::int64_t deauthentication = 12;
static constexpr std::int64_t action = 13;
static constexpr std::int64_t actionNoAck = 14;
} // namespace subtype

// Action categories (IEEE 802.11-2020 Table 9-51).
namespace category {
static constexpr std::int64_t radioMeasurement = 5;
static constexpr std::int64_t fastBSSTransition = 6;
static constexpr std::int64_t ht = 7;
static constexpr std::int64_t saQuery = 8;
static constexpr std::int64_t wnm = 10;
static constexpr std::int64_t vht = 21;
static constexpr std::int64_t he = 30;
static constexpr std::int64_t eht = 36;
} // namespace category

// EAPOL packet types (IEEE 802.1X-2020 Table 11-3) and EAP codes (RFC 3748).
static constexpr std::int64_t eapolEAPPacket = 0;
static constexpr std::int64_t eapolStart = 1;
static constexpr std::int64_t eapolLogoff = 2;
static constexpr std::int64_t eapolKey = 3;

// Only the duplicate window is copied from the configuration, so a later change to it does not
// reach an extractor already built. `encryptedAction` takes its configuration with the call
// instead.
EventExtractor::EventExtractor(std::set<MACAddress> clientAddresses, const EngineConfiguration& configuration)
    : client(std::move(clientAddresses)), duplicateWindow(configuration.duplicateWindow) {}

// The result is borrowed from the frame and must not be kept after it. Null means that no
// management body was decoded, which the callers test before reading a field.
static const ManagementBody* bodyOf(const Frame& frame) {
    return frame.management ? &frame.management->value() : nullptr;
}

static std::optional<std::int64_t> neighborCount(const ManagementBody* body) {
    // No body means an unknown count, which differs from a body without neighbor reports: that one
    // gives 0.
    if (!body) return std::nullopt;
    return static_cast<std::int64_t>(body->elements.neighborReports.size());
}

// EAP methods that carry TLS records: EAP-TLS 13, TTLS 21, PEAP 25, FAST 43, TEAP 55.
static bool isTLSMethod(std::int64_t type) {
    return type == 13 || type == 21 || type == 25 || type == 43 || type == 55;
}

// An EAP packet's kind by its code.
static std::optional<Kind> eapKind(const Frame& frame) {
    // Codes 1 to 4 are request, response, success and failure. Another code, or none, gives no
    // event.
    if (!frame.eapol().eapCode) return std::nullopt;
    switch (*frame.eapol().eapCode) {
    case 1: return Kind::EapRequest{frame.eapol().eapID, frame.eapol().eapType};
    // For the alert test below: 5 bytes of EAP header and type, 1 of method flags, 5 of TLS record
    // header and 2 of alert make 13. The optional message length field adds 4, which makes 17.
    case 2: {
        // A TLS alert record alone in the packet: 13 bytes, 17 with the TLS message length field.
        const bool tlsAlert = frame.eapol().eapType && isTLSMethod(*frame.eapol().eapType) && frame.eapol().eapLength &&
                              (*frame.eapol().eapLength == 13 || *frame.eapol().eapLength == 17);
        return Kind::EapResponse{frame.eapol().eapID, frame.eapol().eapType, frame.eapol().eapIdentityHash, tlsAlert};
    }
    case 3: return Kind::EapSuccess{frame.eapol().eapID};
    case 4: return Kind::EapFailure{frame.eapol().eapID};
    default: return std::nullopt;
    }
}

// The EAPOL or EAP kind of a data frame, if it has one.
static std::optional<Kind> dataKind(const Frame& frame, bool fromClient, KeyReplayCounters& keyReplay) {
    // The size of an EAPOL-Logoff (8 bytes of LLC/SNAP, 4 of EAPOL) under a cipher with an 8-byte
    // or a 16-byte MIC.
    if (fromClient) {
        // 12 bytes of content and a MIC of 8 give 20, with a MIC of 16 they give 28. This comes
        // before the EAPOL type is read because an encrypted frame has no readable type and would
        // leave at the next check. Only the client's frames qualify, since a logoff is sent by the
        // station.
        const auto body = frame.protectedBodyLength();
        if (body && (*body == 20 || *body == 28)) return Kind::EncryptedLogoff{};
    }
    if (!frame.eapol().eapolType) return std::nullopt;
    switch (*frame.eapol().eapolType) {
    case eapolEAPPacket: return eapKind(frame);
    case eapolStart: return Kind::EapolStart{};
    case eapolLogoff: return Kind::EapolLogoff{};
    case eapolKey:
        // Without the key information the message cannot be told, so the frame gives no event and
        // the replay counters are not consulted.
        if (!frame.eapol().keyInfo) return std::nullopt;
        // The Key Information field is 16 bits wide, hence the mask. The counters are passed by
        // reference because telling the messages apart depends on frames read earlier. `events`
        // calls this before its check for copies.
        return Kind::EapolKey{keyReplay.read(static_cast<std::uint16_t>(*frame.eapol().keyInfo & 0xFFFF), frame.eapol().replayCounter),
                              frame.eapol().replayCounter};
    default: return std::nullopt;
    }
}

// The kind of an action frame; none for the beamforming reports of channel sounding.
static std::optional<Kind> actionKind(const Frame& frame, bool fromClient) {
    // Protection hides category and action, so the event is created without a body size;
    // `encryptedAction` can refine it later. An unprotected frame lacking one of the two still
    // gives a generic action with whatever was decoded.
    if (!frame.category || !frame.action) {
        if (frame.isProtected) return Kind::ProtectedAction{};
        return Kind::Action{frame.category, frame.action};
    }
    const auto c = *frame.category;
    const auto a = *frame.action;
    // VHT, HE and EHT compressed beamforming reports.
    if ((c == category::vht || c == category::he || c == category::eht) && a == 0) return std::nullopt;
    const ManagementBody* body = bodyOf(frame);
    // A `break` leads to the generic action at the end, so an unlisted action of a listed category
    // is still reported: category 5 with action 6 becomes `Action{5, 6}`.
    switch (c) {
    case category::radioMeasurement:
        if (a >= 0 && a <= 3) return Kind::RadioMeasurement{a};
        if (a == 4) return Kind::NeighborReportRequest{};
        if (a == 5) return Kind::NeighborReportResponse{neighborCount(body)};
        break;
    case category::fastBSSTransition:
        // A status is passed on for action 2, the response, and left empty for the other three.
        if (a >= 1 && a <= 4)
            return Kind::FtAction{a, body ? body->targetAP : std::nullopt,
                                  a == 2 ? frame.auth().statusCode : std::nullopt};
        break;
    case category::ht:
        // SM power save.
        if (a == 1 && fromClient && body && body->operatingMode) return Kind::OperatingMode{*body->operatingMode};
        break;
    case category::saQuery:
        if (a == 0 || a == 1) return Kind::SaQuery{a, body ? body->saQueryTransaction : std::nullopt};
        break;
    case category::wnm:
        if (a == 6) return Kind::BtmQuery{};
        if (a == 7) {
            // Stays empty when the request's fields were not decoded, so that unknown is not
            // reported as "not imminent".
            std::optional<bool> imminent;
            if (body && body->btmRequest) imminent = body->btmRequest->disassociationImminent;
            return Kind::BtmRequest{imminent, neighborCount(body)};
        }
        // The status is read from the frame and the target from the body, so a status is kept even
        // when there is no body.
        if (a == 8) return Kind::BtmResponse{frame.btmStatus, body ? body->btmTarget : std::nullopt};
        break;
    case category::vht:
        // Operating mode notification.
        if (a == 2 && fromClient && body && body->operatingMode) return Kind::OperatingMode{*body->operatingMode};
        break;
    default: break;
    }
    return Kind::Action{c, a};
}

static std::optional<Kind> managementKind(const Frame& frame, bool fromClient) {
    // Subtypes not listed, such as beacons and probes, give no event and are therefore never
    // stored as seen by `isDuplicate`.
    switch (frame.subtype()) {
    case subtype::associationRequest:
    case subtype::reassociationRequest:
        // Only the first AKM suite is kept. A PMKID count that is absent and a count of 0 both
        // give false.
        return Kind::AssociationRequest{
            frame.subtype() == subtype::reassociationRequest,
            frame.akmSuites.empty() ? std::nullopt : std::optional<std::int64_t>(frame.akmSuites.front()),
            frame.pmkidCount && *frame.pmkidCount > 0};
    case subtype::associationResponse:
    case subtype::reassociationResponse:
        return Kind::AssociationResponse{frame.subtype() == subtype::reassociationResponse, frame.auth().statusCode,
                                         frame.aid};
    // An unprotected frame without a reason simply lacks one; only protection hides it.
    case subtype::disassociation: return Kind::Disassociation{frame.auth().reasonCode, !frame.auth().reasonCode && !frame.isProtected};
    case subtype::deauthentication:
        // The last value is true only for an unprotected frame without a reason. A protected frame
        // whose reason cannot be read gives false, which the wording shows as an encrypted reason.
        return Kind::Deauthentication{frame.auth().reasonCode, !frame.auth().reasonCode && !frame.isProtected};
    case subtype::authentication:
        return Kind::Authentication{frame.auth().authAlgorithm, frame.auth().authSequence, frame.auth().statusCode};
    case subtype::action:
    case subtype::actionNoAck: return actionKind(frame, fromClient);
    default: return std::nullopt;
    }
}

bool EventExtractor::isDuplicate(const std::optional<EventFrameKey>& key, double time) {
    // Without a sequence number, copies cannot be recognized and the frame counts as new.
    if (!key) return false;
    // The absolute difference also matches a copy whose time lies slightly before the stored one.
    if (const auto it = eventFrames.find(*key); it != eventFrames.end() && std::abs(time - it->second) < duplicateWindow)
        return true;
    // Up to the limit, old entries simply stay; the time comparison above keeps them from
    // matching. The loop stops at the first entry younger than 60 s, which relies on the queue
    // being ordered by time.
    if (eventFrames.size() > pruneAbove) {
        while (!storedOrder.empty() && storedOrder.front().first <= time - pruneAge) {
            ++pruneWork;
            const auto& [stored, oldKey] = storedOrder.front();
            // The times must agree before the map entry goes. A key stored at 10 and again at 80
            // has two queue entries; at 85 the first is dropped, but the map holds 80 and keeps
            // the key. `pop_front` comes last because the names above refer into the front entry.
            if (const auto it = eventFrames.find(oldKey); it != eventFrames.end() && it->second == stored)
                eventFrames.erase(it);
            storedOrder.pop_front();
        }
    }
    eventFrames[*key] = time;
    storedOrder.emplace_back(time, *key);
    // With 100 live keys the sweep starts at the 265th queue entry. It removes entries whose key
    // is gone or was stored again at another time. The constant 64 spares short queues from
    // frequent sweeps.
    if (storedOrder.size() > 2 * eventFrames.size() + 64) {
        pruneWork += storedOrder.size();
        std::erase_if(storedOrder, [this](const auto& entry) {
            const auto it = eventFrames.find(entry.second);
            return it == eventFrames.end() || it->second != entry.first;
        });
    }
    return false;
}

std::vector<Event> EventExtractor::events(const Frame& frame, const std::set<MACAddress>& aps) {
    // Both addresses are needed to tell the direction and to name the access point.
    if (!frame.ta || !frame.ra) return {};
    const MACAddress transmitter = *frame.ta;
    const MACAddress receiver = *frame.ra;
    const bool fromClient = client.contains(transmitter);
    const auto sub = frame.subtype();
    const auto kind = frame.kind();
    const bool isManagement = kind == Frame::Kind::management;
    const bool isData = kind == Frame::Kind::data;
    // A group-addressed disconnect from one of the client's access points hits the client too,
    // although its address is not the receiver. Other group frames from an access point fail the
    // next check.
    const bool broadcast = receiver.isGroup() && aps.contains(transmitter) && isManagement &&
                           (sub == subtype::disassociation || sub == subtype::deauthentication);
    if (!fromClient && !broadcast && !client.contains(receiver)) return {};

    // -1 keeps frames without a TID apart from those with TID 0, as each has its own numbering.
    const std::int64_t tid = frame.tid.value_or(-1);
    // Done before the kind is known, so frames that give no event also move the last number on. If
    // 100 was last, a Retry with 100 is dropped, while a Retry with 101 is kept because its first
    // transmission was not captured. The comparison has to precede the write to `it->second`.
    if (frame.sequence && (isManagement || isData)) {
        const SequenceKey key{transmitter, isManagement, tid};
        const auto [it, first] = lastSequence.try_emplace(key, *frame.sequence);
        const bool retransmission = frame.retry && !first && it->second == *frame.sequence;
        it->second = *frame.sequence;
        if (retransmission) return {};
    }
    if (!isManagement && !isData) return {};

    std::optional<EventFrameKey> frameKey;
    // Holds the sequence number itself, so a copy is found without its Retry bit and even after
    // other frames have come in between.
    if (frame.sequence) frameKey = EventFrameKey{transmitter, isManagement, tid, *frame.sequence};

    const ManagementBody* body = bodyOf(frame);
    const auto build = [&](Kind k) {
        Event event;
        event.time = frame.time;
        event.frame = frame.number;
        event.fromClient = fromClient;
        event.broadcast = broadcast;
        event.ap = fromClient ? receiver : transmitter;
        if (body) event.dialogToken = body->dialogToken;
        if (k.is<Kind::NeighborReportResponse>() && body) event.candidates = body->elements.neighborReports;
        if (k.is<Kind::BtmRequest>() && body) {
            event.candidates = body->elements.neighborReports;
            event.btm = body->btmRequest;
        }
        // Moved last, because the tests above still read `k`.
        event.kind = std::move(k);
        return event;
    };

    if (isData) {
        // Reported only when it differs from the transmitter's last mode, or when there is none
        // yet. The new mode is stored at once, so a second copy of the frame finds it unchanged.
        std::optional<OperatingMode> changedMode;
        if (fromClient && frame.operatingMode) {
            const auto it = lastOMControl.find(transmitter);
            if (it == lastOMControl.end() || !(it->second == *frame.operatingMode)) {
                lastOMControl[transmitter] = *frame.operatingMode;
                changedMode = *frame.operatingMode;
            }
        }
        const auto data = dataKind(frame, fromClient, keyReplay);
        // Frames without an event leave before `isDuplicate`, which keeps ordinary traffic out of
        // its map.
        if (!data && !changedMode) return {};
        if (isDuplicate(frameKey, frame.time)) return {};
        std::vector<Event> out;
        if (data) {
            out.push_back(build(*data));
            if (changedMode) {
                // The second event shares time, frame number and access point with the first and
                // differs in its kind. The EAPOL or EAP event always comes first.
                Event copy = out.front();
                copy.kind = Kind::OperatingMode{*changedMode};
                out.push_back(std::move(copy));
            }
        } else {
            out.push_back(build(Kind::OperatingMode{*changedMode}));
        }
        return out;
    }

    auto management = managementKind(frame, fromClient);
    if (!management) return {};
    if (isDuplicate(frameKey, frame.time)) return {};
    return {build(std::move(*management))};
}

// Writes `reason` only when it returns true, and the reason may still be empty then. A
// `StaleDisconnect` does not count.
static bool isDisconnect(const Event& event, std::optional<std::int64_t>& reason) {
    if (const auto* deauth = event.kind.as<Kind::Deauthentication>()) {
        reason = deauth->reason;
        return true;
    }
    if (const auto* disassoc = event.kind.as<Kind::Disassociation>()) {
        reason = disassoc->reason;
        return true;
    }
    return false;
}

// The stored events are any list with size() and indexing, oldest first.
template <typename Events>
static EventExtractor::EncryptedAction refineEncryptedAction(const Event& event, std::int64_t body,
                                                             const Events& events,
                                                             const EngineConfiguration& configuration) {
    const double now = event.time;
    // The last 64 stored events with the same AP near in time, newest first.
    std::vector<std::size_t> candidates;
    // With 100 stored events this is 36, and the loop visits 99 down to 36. An empty list gives no
    // pass at all.
    const std::size_t first = events.size() > 64 ? events.size() - 64 : 0;
    for (std::size_t i = events.size(); i-- > first;) {
        const Event& e = events[i];
        // Indexes are kept because the answer refers to the caller's list. This limit applies to
        // the later tests too: a longer `saQueryWindow` or `blockAckAnswer` would find nothing
        // beyond it.
        if (e.ap == event.ap && std::abs(e.time - now) <= configuration.saQueryTimeout) candidates.push_back(i);
    }

    // An SA Query frame's encrypted size.
    if (body == 4) {
        // Category, action and a two-byte transaction make the 4 bytes. Size alone is not enough:
        // a client's frame needs a recent unicast disconnect from the access point with a readable
        // reason, and an access point's frame needs an earlier request.
        for (const auto i : candidates) {
            const Event& e = events[i];
            if (event.fromClient) {
                std::optional<std::int64_t> reason;
                if (isDisconnect(e, reason) && !e.fromClient && !e.broadcast && reason && e.time <= now &&
                    now - e.time <= configuration.saQueryWindow)
                    return {Kind::EncryptedSAQuery{true}, std::nullopt};
            } else {
                const auto* query = e.kind.as<Kind::EncryptedSAQuery>();
                // Matches only a request already stored under its refined kind, so events have to
                // be refined and stored in order.
                if (query && query->request && e.time <= now) return {Kind::EncryptedSAQuery{false}, std::nullopt};
            }
        }
    }
    // The sizes of a block-ack setup request and response (ADDBA).
    if (body == 9 || body == 12) {
        // The first frame of the pair finds no partner and stays a `ProtectedAction` with its
        // size. When the other side's frame of 9 or 12 bytes follows in time, the index of the
        // first is returned with it, so that the caller can refine that event as well.
        for (const auto i : candidates) {
            const Event& e = events[i];
            const auto* other = e.kind.as<Kind::ProtectedAction>();
            if (other && other->body && (*other->body == 9 || *other->body == 12) && e.fromClient != event.fromClient &&
                std::abs(e.time - now) <= configuration.blockAckAnswer)
                return {Kind::EncryptedBlockAckSetup{}, i};
        }
    }
    // The size is kept in the kind, because a later Block Ack answer looks for it.
    return {Kind::ProtectedAction{body}, std::nullopt};
}

// Both overloads forward to the one template, so the rules are the same for either list type.
EventExtractor::EncryptedAction EventExtractor::encryptedAction(const Event& event, std::int64_t body,
                                                                const ChunkedList<Event>& events,
                                                                const EngineConfiguration& configuration) {
    return refineEncryptedAction(event, body, events, configuration);
}

EventExtractor::EncryptedAction EventExtractor::encryptedAction(const Event& event, std::int64_t body,
                                                                const std::vector<Event>& events,
                                                                const EngineConfiguration& configuration) {
    return refineEncryptedAction(event, body, events, configuration);
}

} // namespace veltrane
