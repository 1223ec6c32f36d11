// The lines of a joining phase: a refusal, or the join or move itself, then the login after it,
// then whatever else happened during the attempt.

#include "overview/story/StoryBuilder.hpp"

#include "overview/story/StoryPieces.hpp"

#include "analysis/BSSTable.hpp"
#include "events/CodeTables.hpp"
#include "events/EAPExchanges.hpp"
#include "events/EventWords.hpp"
#include "events/KeyHandshakes.hpp"
#include "host/IsolatedText.hpp"
#include "host/Notation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace veltrane {

namespace {

using EK = Event::Kind;
using Severity = TimelineEntry::Severity;
using Line = StoryBuilder::Line;
using storypieces::channelText;
using storypieces::entryOf;
using storypieces::joined;
using storypieces::nearWeakerRoamFinding;

// Picks the join steps told by the joining line itself. joiningLines asks this only after
// isJoinStep has said yes, and the join steps that fail here, such as key and EAP messages, are
// left for the login line.
bool isConnectKind(const EK& kind) {
    return kind.is<EK::Authentication>() || kind.is<EK::AssociationRequest>() ||
           kind.is<EK::AssociationResponse>();
}

// joinLine dereferences the anomaly and takes Anomaly::WeakerRoam out of it without checking
// again, so an input may be passed there as the weaker roam only after this test holds.
bool isWeakerRoam(const StoryInput& input) {
    const auto* anomaly = input.origin.as<StoryInput::Origin::Anomaly>();
    return anomaly && std::holds_alternative<Anomaly::WeakerRoam>(anomaly->anomaly->kind);
}

// Falls back to "the network key" both when no AKM is known and when the AKM has no name, so the
// text still reads in "Logged in with ...".
std::string securityText(std::optional<std::int64_t> akm) {
    if (const auto name = AKM::securityName(akm)) return std::string(*name);
    return "the network key";
}

// The opening words of a stalled login, which loginLine continues with ": no M3 after the client’s
// M2". They must therefore stay a clause without closing punctuation.
std::string stallText(const KeyHandshake& handshake) {
    const auto stall = HintFacts::stallOf(handshake);
    if (!stall) return "Login failed";
    switch (*stall) {
    case HintFacts::Stall::passphrase:
        return "Login failed";
    case HintFacts::Stall::login:
        return "Login keys do not match";
    case HintFacts::Stall::cachedKey:
        return "Cached key fails";
    case HintFacts::Stall::afterSAE:
        // AKM 18 is OWE. Any other AKM that stalls in this case is worded as SAE.
        return handshake.akm == 18 ? "Keys fail after OWE" : "Keys fail after SAE";
    }
    // Reached only if the enum holds a value outside the cases above, and it keeps every path
    // returning a text.
    return "Login failed";
}

// Completes the sentence begun in loginLine: "No answer from RADIUS for 3.2 s, until " plus "the
// client left".
std::string_view unansweredEndText(EAPExchange::Unanswered::End end) {
    switch (end) {
    case EAPExchange::Unanswered::End::clientRestart:
        return "the client started over";
    case EAPExchange::Unanswered::End::clientDisconnect:
        return "the client left";
    case EAPExchange::Unanswered::End::apRestart:
        return "the AP started over";
    case EAPExchange::Unanswered::End::apDisconnect:
        return "the AP disconnected the client";
    }
    return "";
}

} // namespace

// Commas between all items but the last two, which "and" joins: a, b, c gives "a, b and c", and a,
// b gives "a and b" since the loop then never runs. The early return for no items matters, because
// front() and back() need at least one.
std::string StoryBuilder::listPhrase(const std::vector<std::string>& items) {
    if (items.empty()) return "";
    if (items.size() == 1) return items.front();
    std::string out = items.front();
    for (std::size_t i = 1; i + 1 < items.size(); ++i) out += ", " + items[i];
    return out + " and " + items.back();
}

// `duration` is in seconds and written in whole milliseconds: 0.0474 with fast transition gives
// "802.11r in 47 ms".
std::string StoryBuilder::roamNote(const Roam& roam, double duration) {
    std::string method;
    switch (roam.method()) {
    case Roam::Method::ft:
        method = "802.11r";
        break;
    case Roam::Method::pmkCaching:
        method = "cached key";
        break;
    case Roam::Method::fullLogin:
        method = "full 802.1X login";
        break;
    case Roam::Method::sae:
        method = "SAE";
        break;
    case Roam::Method::other:
        // An unclassified method is named by its security when the roam has an AKM; a roam without
        // one is called open.
        method = roam.akm ? securityText(roam.akm) : "open network";
        break;
    }
    return method + " in " + fmt::format("{:.0f} ms", duration * 1000);
}

// Names all links of a multi-link join when the mapping can be tied to this access point, and
// otherwise the one channel of `bssid`. None when that BSS or its channel is unknown.
std::optional<std::string> StoryBuilder::joinNote(const ClientProfile* profile, std::optional<MACAddress> bssid,
                                                  std::optional<double> time, const StoryContext& context) {
    if (profile && profile->mlo && context.mlo) {
        const auto& links = context.mlo->links;
        // The mapping counts only if the link that carried the association belongs to the AP
        // joined here. Otherwise a mapping learned from another AP would be told for this join.
        // Without a BSSID, only an association link that has no AP either can match.
        const bool found = std::any_of(links.begin(), links.end(), [&](const MLOMapping::Link& link) {
            return link.association && (bssid ? link.ap == bssid : !link.ap);
        });
        if (found) {
            // Sorted in a copy because the context is const. Links without an id count as 0, and
            // the stable sort keeps the given order among equal ids.
            std::vector<MLOMapping::Link> sorted = links;
            std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
                return a.linkID.value_or(0) < b.linkID.value_or(0);
            });
            std::vector<std::string> texts;
            for (const auto& link : sorted) {
                // A link with a nonzero status was not accepted and is left out; a missing status
                // counts as accepted.
                if (link.status.value_or(0) != 0 || !link.ap) continue;
                if (auto text = channelText(link.ap, time, context)) texts.push_back(std::move(*text));
            }
            // One channel alone is not worth calling multi-link, so fewer than two texts fall
            // through to the plain channel below.
            if (texts.size() >= 2) return listPhrase(texts) + ", Wi-Fi 7 multi-link";
        }
    }
    return channelText(bssid, time, context);
}

// Builds either the "Moved" or the "Joined" line, chosen by the phase's title. Without an
// association request there is no profile and no time, so the channel is then the BSS's current
// one and no roam is looked up.
StoryBuilder::Line StoryBuilder::joinLine(const Phase& phase, const Event* firstRequest, const StoryInput* weakerRoam,
                                          const std::vector<StoryInput>& lineInputs, const StoryContext& context) {
    const ClientProfile* profile = nullptr;
    if (firstRequest)
        if (const auto it = context.profiles.find(firstRequest->frame); it != context.profiles.end())
            profile = &it->second;
    // The phase's own BSSID wins, and the profile's only fills the gap. With neither, the text
    // names no particular AP.
    const std::optional<MACAddress> bssid = phase.bssid ? phase.bssid : profile ? std::optional(profile->bssid)
                                                                                : std::nullopt;
    std::optional<std::string> apName;
    if (bssid) apName = storypieces::apInSentence(*bssid, context);
    const std::optional<double> requestTime = firstRequest ? std::optional(firstRequest->time) : std::nullopt;

    Line line;
    line.inputs = lineInputs;
    // An exact match on the title text, so renaming the phase elsewhere would silently turn moves
    // into "Joined" lines.
    if (phase.title == "Moved") {
        line.text = apName ? "Moved to " + *apName : "Moved to another AP";
        auto channel = channelText(bssid, requestTime, context);
        if (weakerRoam) {
            const Anomaly& anomaly = *weakerRoam->origin.as<StoryInput::Origin::Anomaly>()->anomaly;
            const auto& weaker = std::get<Anomaly::WeakerRoam>(anomaly.kind);
            // The anomaly alone does not change the words. Without a finding near its time it
            // stays among the line's inputs, and the text and channel are left as they were.
            if (nearWeakerRoamFinding(anomaly.time, context)) {
                line.text += fmt::format(", {:.0f} dB weaker here", weaker.difference);
                const BSSEntry* from = entryOf(weaker.from, context);
                const BSSEntry* to = entryOf(weaker.to, context);
                // The counts are divisors below, so both must be above zero. Each side is the mean
                // of its samples, for example a sum of -180 over 3 gives -60, and the pair
                // replaces the channel in the note.
                if (from && to && from->signal.count > 0 && to->signal.count > 0)
                    channel = Notation::dBm(from->signal.sum / from->signal.count) + " to " +
                              Notation::dBm(to->signal.sum / to->signal.count);
            }
        }
        std::optional<Roam> roam;
        // The roam is looked up by target AP and request time, so both are needed.
        if (bssid && firstRequest) roam = context.roam(*bssid, firstRequest->time);
        if (roam && roam->outcome.kind == Roam::Outcome::Case::completed && roam->done) {
            // Measured from when the client left the old AP, or from the roam's start if that
            // moment is unknown. Left at 10.00 and done at 10.05 gives 0.05 s, written as "50 ms".
            const double duration = *roam->done - roam->left.value_or(roam->start);
            std::vector<std::string> pieces{roamNote(*roam, duration)};
            if (channel) pieces.push_back(*channel);
            line.note = joined(pieces, ", ");
            // A roam exactly at the slowRoam limit already counts as slow.
            line.severity = duration >= context.slowRoam ? Severity::notice : Severity::normal;
        } else {
            // Without a completed roam there is no duration to tell, so the note is the channel or
            // the signal pair alone.
            line.note = channel;
        }
        return line;
    }

    // The profile's SSID and the beacon's both come from the air: escaped, never raw, and isolated
    // from the words around them.
    std::string network = "the network";
    // A hidden SSID in the profile does not end the search: the BSS table's entry may still hold
    // the name. Only when both fail does "the network" stay.
    if (profile && profile->ssid && !profile->ssid->isHidden()) {
        network = isolated(profile->ssid->text());
    } else if (const BSSEntry* entry = entryOf(bssid, context); entry && entry->ssid && !entry->ssid->isHidden()) {
        network = isolated(entry->ssid->text());
    }
    line.text = "Joined " + network + (apName ? " via " + *apName : "");
    line.note = joinNote(profile, bssid, requestTime, context);
    line.severity = Severity::success;
    return line;
}

// Tells the login by the first case that fits, in a fixed order: EAP failure, client gone, stalled
// 4-way handshake, completed handshake, EAP success without a completed handshake. None when there
// are no login inputs or no case fits, and joiningLines then places the inputs itself.
std::optional<StoryBuilder::Line> StoryBuilder::loginLine(const std::vector<Event>& events, const Event* firstRequest,
                                                          const std::vector<StoryInput>& loginInputs,
                                                          const StoryContext& context) {
    if (loginInputs.empty()) return std::nullopt;
    const auto handshakes = Handshakes::keyHandshakes(events, {});
    const auto exchanges = Handshakes::eapExchanges(events, {});

    // The last handshake's AKM is preferred; the association request's is used when no handshake
    // gave one.
    std::optional<std::int64_t> akm;
    if (!handshakes.empty()) akm = handshakes.back().akm;
    if (!akm && firstRequest)
        if (const auto* request = firstRequest->kind.as<EK::AssociationRequest>()) akm = request->akm;

    std::optional<std::string> unanswered;
    const EAPExchange* longest = nullptr;
    // The strict comparison keeps the earlier exchange when two waited equally long.
    for (const auto& exchange : exchanges)
        if (exchange.unanswered && (!longest || exchange.unanswered->wait > longest->unanswered->wait))
            longest = &exchange;
    // Waits and limits are in seconds, and a wait equal to radiusSlow is already reported.
    if (longest && longest->unanswered->wait >= context.radiusSlow)
        unanswered = fmt::format("No answer from RADIUS for {:.1f} s, until ", longest->unanswered->wait) +
                     std::string(unansweredEndText(longest->unanswered->end));
    std::optional<std::string> latency;
    std::optional<double> largest;
    for (const auto& exchange : exchanges)
        for (const double value : exchange.radiusLatencies)
            if (!largest || value > *largest) largest = value;
    // The single largest latency over all exchanges, turned from seconds into milliseconds: 1.25 s
    // would read "RADIUS up to 1250 ms".
    if (largest && *largest >= context.radiusSlow) latency = fmt::format("RADIUS up to {:.0f} ms", *largest * 1000);
    std::optional<std::string> note;
    // Both facts are joined with a semicolon. With only one of them the note is that one, and with
    // neither it stays empty.
    if (unanswered && latency)
        note = *unanswered + "; " + *latency;
    else
        note = unanswered ? unanswered : latency;

    Line line;
    line.inputs = loginInputs;
    // Searched from the back, so the most recent failure supplies the wait and the alert used
    // below.
    const auto failed = std::find_if(exchanges.rbegin(), exchanges.rend(), [](const EAPExchange& exchange) {
        return exchange.outcome == EAPExchange::Outcome::failure;
    });
    if (failed != exchanges.rend()) {
        line.severity = Severity::failure;
        // A failure after at least radiusTimeout is put down to the silent server, and its own
        // wait replaces the general RADIUS note.
        if (failed->failureWait && *failed->failureWait >= context.radiusTimeout) {
            line.text = "Login failed: no answer from the RADIUS server";
            line.note = fmt::format("EAP failure after {:.1f} s", *failed->failureWait);
        } else {
            line.text = failed->clientAlert ? "Login failed: the client ended the TLS handshake"
                                            : "Login failed: EAP failure";
            line.note = note;
        }
        return line;
    }
    // leftLogins is keyed by an exchange's start. The emptiness test must come first, since back()
    // needs an element.
    if (!exchanges.empty() && context.leftLogins.contains(exchanges.back().start)) {
        line.text = "Login failed: the client left";
        line.note = note;
        line.severity = Severity::failure;
        return line;
    }
    // A handshake that stopped after M2 is told as a failure only if none completed, so a retry
    // that got through is not reported as a failed login.
    const bool anyCompleted =
        std::any_of(handshakes.begin(), handshakes.end(), [](const KeyHandshake& h) { return h.completed(); });
    const auto stalled = std::find_if(handshakes.rbegin(), handshakes.rend(),
                                      [](const KeyHandshake& h) { return h.stoppedAfterM2(); });
    if (stalled != handshakes.rend() && !anyCompleted) {
        const auto m1 = stalled->m1Count();
        // Repeats are counted by M1 messages: one adds nothing, two add ", twice", and three give
        // "Login keys do not match: no M3 after the client’s M2, 3 times".
        line.text = stallText(*stalled) + ": no M3 after the client\u2019s M2" +
                    (m1 == 2 ? std::string(", twice") : m1 >= 3 ? ", " + std::to_string(m1) + " times" : "");
        line.note = note;
        line.severity = Severity::failure;
        return line;
    }
    const auto completed = std::find_if(handshakes.rbegin(), handshakes.rend(),
                                        [](const KeyHandshake& h) { return h.completed(); });
    if (completed != handshakes.rend()) {
        std::string key = securityText(akm);
        // For enterprise AKMs the EAP method of the latest successful exchange is added in
        // brackets, with its number when it has no name. Without such an exchange, or without its
        // method, the security name stands alone.
        if (akm && AKM::isEnterprise(*akm) && !exchanges.empty()) {
            const auto success = std::find_if(exchanges.rbegin(), exchanges.rend(), [](const EAPExchange& e) {
                return e.outcome == EAPExchange::Outcome::success;
            });
            if (success != exchanges.rend() && success->method) {
                const auto name = EAPType::name(*success->method);
                key += " (" + (name ? std::string(*name) : "EAP type " + std::to_string(*success->method)) + ")";
            }
        }
        line.text = "Logged in with " + key;
        // A handshake resumed from a cached key says so in place of the RADIUS note.
        line.note = completed->resumedWithPMKID() ? std::optional<std::string>("PMK caching: no EAP") : note;
        line.severity = Severity::success;
        return line;
    }
    // An intermediate state, so the severity is left at the line's default, neither success nor
    // failure.
    if (std::any_of(exchanges.begin(), exchanges.end(),
                    [](const EAPExchange& e) { return e.outcome == EAPExchange::Outcome::success; })) {
        line.text = "EAP done, waiting for the 4-way handshake";
        line.note = note;
        return line;
    }
    return std::nullopt;
}

// Sorts the phase's inputs into joining, login and other groups, writes at most one joining or
// refusal line and at most one login line, then hands the rest to connectedLines. Login inputs
// that make no line of their own are still attached to one, so their timeline entries are not
// lost.
std::vector<StoryBuilder::Line> StoryBuilder::joiningLines(const Phase& phase, const StoryContext& context) {
    std::vector<Event> events;
    std::vector<StoryInput> connectInputs, roamInputs, joinInputs, otherInputs;
    const StoryInput* weakerRoam = nullptr;
    for (const auto& input : phase.inputs) {
        // Points into phase.inputs, not at a copy, because the second pass recognises this input
        // by its address. Only the first weaker roam is taken; later ones end up among the other
        // inputs.
        if (!weakerRoam && isWeakerRoam(input)) weakerRoam = &input;
        if (const Event* event = input.event()) events.push_back(*event);
    }
    // A second pass, since the weaker roam must be known before the other inputs can be told from
    // it. Both loops must bind by reference for the address comparison to work.
    for (const auto& input : phase.inputs) {
        const Event* event = input.event();
        const bool join = event && isJoinStep(event->kind);
        if (join) joinInputs.push_back(input);
        if (join && isConnectKind(event->kind)) connectInputs.push_back(input);
        if (input.origin.is<StoryInput::Origin::Roam>()) roamInputs.push_back(input);
        if (!join && &input != weakerRoam && !input.origin.is<StoryInput::Origin::Roam>()) otherInputs.push_back(input);
    }
    std::vector<StoryInput> lineInputs = connectInputs;
    if (weakerRoam) lineInputs.push_back(*weakerRoam);
    lineInputs.insert(lineInputs.end(), roamInputs.begin(), roamInputs.end());
    // Keeps an entry from being told twice: a join step whose entry already belongs to the joining
    // line is not given to the login line.
    std::set<std::int64_t> lineIds;
    for (const auto& input : lineInputs) lineIds.insert(input.entry->id);
    std::vector<StoryInput> loginInputs;
    for (const auto& input : joinInputs)
        if (!lineIds.contains(input.entry->id)) loginInputs.push_back(input);

    // These pointers, and `refusing` below, point into `events`, which must not grow from here on.
    const Event* firstRequest = nullptr;
    const Event* lastResponse = nullptr;
    for (const auto& event : events) {
        if (event.kind.is<EK::AssociationRequest>() && !firstRequest) firstRequest = &event;
        // The last response decides, so a first attempt that was refused and then accepted is not
        // told as a refusal.
        if (event.kind.is<EK::AssociationResponse>()) lastResponse = &event;
    }
    const Event* refusing = nullptr;
    // Walks backwards to the latest refusing authentication frame sent by the AP. Frames from the
    // client are passed over.
    for (auto it = events.rbegin(); it != events.rend() && !refusing; ++it) {
        const auto* authentication = it->kind.as<EK::Authentication>();
        if (authentication && !it->fromClient &&
            Codes::isAuthenticationRefusal(authentication->algorithm, authentication->status))
            refusing = &*it;
    }

    std::vector<Line> lines;
    // The note is left empty without a status. The line takes the same inputs a successful join
    // would have taken.
    const auto refusal = [&](std::string text, std::optional<std::int64_t> status) {
        Line line;
        line.text = std::move(text);
        if (status) line.note = codeText(*status, "status ", Codes::statusName);
        line.severity = Severity::failure;
        line.inputs = lineInputs;
        return line;
    };
    const auto* response = lastResponse ? lastResponse->kind.as<EK::AssociationResponse>() : nullptr;
    // An authentication refusal is told only if the phase has no association request. Once there
    // is one, the association response is looked at instead.
    if (refusing && !firstRequest) {
        const auto& authentication = *refusing->kind.as<EK::Authentication>();
        const auto algorithm = authentication.algorithm;
        // Authentication algorithm 3 is SAE and 2 is fast BSS transition; others get the general
        // wording.
        lines.push_back(refusal(algorithm == 3   ? "WPA3 (SAE) refused"
                                : algorithm == 2 ? "Fast roam (FT) refused"
                                                 : "Authentication refused",
                                authentication.status));
    } else if (response && response->status && *response->status != 0) {
        lines.push_back(refusal("Association refused", response->status));
    } else if (!lineInputs.empty()) {
        // Also reached when a response carries no status, since a missing status is not read as a
        // refusal.
        lines.push_back(joinLine(phase, firstRequest, weakerRoam, lineInputs, context));
    }

    if (auto login = loginLine(events, firstRequest, loginInputs, context)) {
        lines.push_back(std::move(*login));
    } else if (!loginInputs.empty()) {
        // Undecided login steps join the line written before them. Only when there is none do they
        // get a bare "Login" line.
        if (!lines.empty()) {
            auto& inputs = lines.back().inputs;
            inputs.insert(inputs.end(), loginInputs.begin(), loginInputs.end());
        } else {
            Line line;
            line.text = "Login";
            line.inputs = loginInputs;
            lines.push_back(std::move(line));
        }
    }
    // `otherInputs` is moved from here and must not be used afterwards.
    auto others = connectedLines(std::move(otherInputs), context);
    lines.insert(lines.end(), std::make_move_iterator(others.begin()), std::make_move_iterator(others.end()));
    return lines;
}

} // namespace veltrane
