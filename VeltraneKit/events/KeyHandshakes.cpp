/*
 * Rebuilds key handshakes from a link's events and tells how far each one got. handshakesOf walks
 * the events once, with at most one handshake open, and closes it at an association frame, a
 * disconnect or a message 1 that follows message 3 or 4. Only when the list is complete does
 * countAttempts assign the ACK tracker's attempts, since a handshake's range ends where the next
 * one starts. The predicates work on the collected messages and flags, and the AKM tables classify
 * the suite taken from the association request.
 */
#include "events/KeyHandshakes.hpp"

#include "events/Event.hpp"
#include "events/KeyAcks.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace veltrane {

static bool holds(const std::vector<EapolKeyMessage>& messages, EapolKeyMessage message) {
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

std::int64_t KeyHandshake::m1Count() const {
    return static_cast<std::int64_t>(std::count(messages.begin(), messages.end(), EapolKeyMessage::m1));
}

// Message 4 alone is not enough, but one of messages 2 and 3 may have gone unheard: 1, 2, 4 counts
// as completed. The order of the messages is not checked.
bool KeyHandshake::completed() const {
    return holds(messages, EapolKeyMessage::m4) &&
           (holds(messages, EapolKeyMessage::m3) || holds(messages, EapolKeyMessage::m2));
}

// Does not ask for `ended`, so it can also hold for a handshake still open at the end of the
// events.
bool KeyHandshake::stoppedAfterM2() const {
    return holds(messages, EapolKeyMessage::m2) && !holds(messages, EapolKeyMessage::m3) &&
           !holds(messages, EapolKeyMessage::m4);
}

// Requires `ended`, because message 4 may still come while the handshake is open.
bool KeyHandshake::stoppedAfterM3() const {
    return holds(messages, EapolKeyMessage::m3) && !holds(messages, EapolKeyMessage::m4) && ended;
}

// An association with a PMKID and suite 5 followed directly by message 1 qualifies; any EAP event
// between them, or an unknown suite, makes this false.
bool KeyHandshake::resumedWithPMKID() const {
    return pmkidAssociation && !eapBefore && akm && AKM::isEnterprise(*akm);
}

namespace AKM {

const std::set<std::int64_t>& enterpriseSuites() {
    static const std::set<std::int64_t> suites{1, 3, 5, 11, 12, 13, 29};
    return suites;
}

const std::set<std::int64_t>& saeSuites() {
    static const std::set<std::int64_t> suites{8, 9, 24, 25};
    return suites;
}

const std::set<std::int64_t>& pskSuites() {
    static const std::set<std::int64_t> suites{2, 4, 6};
    return suites;
}

// Cuts across the other sets: 3 and 13 are also enterprise suites, 4 is also a PSK suite, 9 and 25
// are also SAE suites.
const std::set<std::int64_t>& ftSuites() {
    static const std::set<std::int64_t> suites{3, 4, 9, 13, 16, 17, 19, 25};
    return suites;
}

bool isEnterprise(std::int64_t akm) { return enterpriseSuites().contains(akm); }
bool isFT(std::int64_t akm) { return ftSuites().contains(akm); }

// The sets and the switch cases do not overlap, so their order does not affect the result. The
// names are literals, so the returned views stay valid.
std::optional<std::string_view> securityName(std::optional<std::int64_t> akm) {
    if (!akm) return std::nullopt;
    if (saeSuites().contains(*akm)) return "WPA3";
    if (pskSuites().contains(*akm)) return "WPA2";
    switch (*akm) {
    case 1:
    case 3:
    case 5: return "802.1X";
    case 11: return "802.1X (Suite B)";
    case 12:
    case 13: return "WPA3-Enterprise";
    case 18: return "OWE";
    default: return std::nullopt; // 29 (FT-802.1X-SHA384 under another name) included
    }
}

} // namespace AKM

namespace Handshakes {

// Attempts belong to the handshake whose start is the latest at or before their time; one after
// the last start belongs to the last handshake, one before the first to none.
static void countAttempts(std::vector<KeyHandshake>& handshakes, const std::vector<KeyAttempt>& attempts) {
    if (handshakes.empty()) return;
    const auto count = [](KeyHandshake& handshake, const KeyAttempt& attempt) {
        if (attempt.message == EapolKeyMessage::m1) {
            ++handshake.m1Attempts;
            if (attempt.acknowledged) ++handshake.m1Acknowledged;
        } else if (attempt.message == EapolKeyMessage::m3) {
            ++handshake.m3Attempts;
            if (attempt.acknowledged) ++handshake.m3Acknowledged;
        }
    };

    std::vector<double> starts;
    starts.reserve(handshakes.size());
    bool ascending = true;
    for (const auto& handshake : handshakes) {
        // The binary search below needs sorted starts, and a NaN start breaks any ordering, so
        // either case selects the slower path.
        if (std::isnan(handshake.start) || (!starts.empty() && !(starts.back() <= handshake.start))) ascending = false;
        starts.push_back(handshake.start);
    }

    for (const auto& attempt : attempts) {
        // NaN compares false with everything, so the search would credit such an attempt to the
        // last handshake.
        if (std::isnan(attempt.time)) continue;
        if (ascending) {
            // The last start at or before the attempt; equal starts leave the earlier ranges empty.
            const auto after = std::upper_bound(starts.begin(), starts.end(), attempt.time);
            // With starts 10, 20, 20, 30, an attempt at 20 finds index 3 and goes to index 2, the
            // later of the equal starts. One at 9 finds the beginning and is dropped.
            if (after == starts.begin()) continue;
            count(handshakes[static_cast<std::size_t>(after - starts.begin()) - 1], attempt);
            continue;
        }
        // Starts out of time order (frames of two radios interleaved): test every range as given.
        for (std::size_t i = 0; i < handshakes.size(); ++i) {
            const bool inRange =
                handshakes[i].start <= attempt.time && (i + 1 == handshakes.size() || attempt.time < handshakes[i + 1].start);
            if (inRange) count(handshakes[i], attempt);
        }
    }
}

namespace {

// Over any list of events that iterates in capture order.
template <class Events>
std::vector<KeyHandshake> handshakesOf(const Events& events, const std::vector<KeyAttempt>& attempts) {
    std::vector<KeyHandshake> result;
    std::optional<KeyHandshake> open;
    // These three describe the latest association request and outlive the handshakes after it, so
    // a later handshake in the same association gets the same suite and PMKID flag.
    std::optional<std::int64_t> lastAKM;
    bool lastPMKID = false;
    bool eapSeen = false;

    const auto close = [&](bool byDisconnect) {
        if (!open) return;
        open->ended = true;
        open->endedByDisconnect = byDisconnect;
        result.push_back(std::move(*open));
        // Moving the value out leaves the optional engaged; without the reset the next message
        // would join the closed handshake.
        open.reset();
    };

    for (const Event& event : events) {
        const auto& kind = event.kind;
        if (const auto* request = kind.as<Event::Kind::AssociationRequest>()) {
            close(false);
            lastAKM = request->akm;
            lastPMKID = request->pmkid;
            eapSeen = false;
        } else if (kind.is<Event::Kind::AssociationResponse>()) {
            // The suite and PMKID flag are kept, since they came from the request this response
            // follows.
            close(false);
        } else if (kind.is<Event::Kind::Deauthentication>() || kind.is<Event::Kind::Disassociation>()) {
            // A disconnect after a completed handshake still closes it, but is not recorded as
            // what ended it.
            if (open) close(!open->completed());
        } else if (kind.is<Event::Kind::EapRequest>() || kind.is<Event::Kind::EapResponse>() ||
                   kind.is<Event::Kind::EapSuccess>() || kind.is<Event::Kind::EapFailure>() ||
                   kind.is<Event::Kind::EapolStart>()) {
            eapSeen = true;
        } else if (const auto* key = kind.as<Event::Kind::EapolKey>()) {
            const auto message = key->message;
            if (message != EapolKeyMessage::m1 && message != EapolKeyMessage::m2 && message != EapolKeyMessage::m3 &&
                message != EapolKeyMessage::m4)
                continue;
            // A repeated message 1 stays in its handshake until message 3 or 4 has been heard.
            if (message == EapolKeyMessage::m1 && open &&
                (holds(open->messages, EapolKeyMessage::m3) || holds(open->messages, EapolKeyMessage::m4)))
                close(false);
            // Any of the four messages can open a handshake, so one whose message 1 was not heard
            // starts at the first message that was.
            if (!open) {
                open = KeyHandshake{};
                open->start = event.time;
                open->firstFrame = event.frame;
                open->radio = event.radio;
                open->akm = lastAKM;
                open->pmkidAssociation = lastPMKID;
                open->eapBefore = eapSeen;
            }
            open->messages.push_back(message);
        }
    }
    // Bypasses close, so a handshake still running at the end of the events is not marked as
    // ended.
    if (open) result.push_back(std::move(*open));

    countAttempts(result, attempts);
    return result;
}

} // namespace

std::vector<KeyHandshake> keyHandshakes(const std::vector<Event>& events, const std::vector<KeyAttempt>& attempts) {
    return handshakesOf(events, attempts);
}

std::vector<KeyHandshake> keyHandshakes(const ChunkedList<Event>& events, const std::vector<KeyAttempt>& attempts) {
    return handshakesOf(events, attempts);
}

} // namespace Handshakes

} // namespace veltrane
