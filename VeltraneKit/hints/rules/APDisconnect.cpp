/*
 * Judges the disconnects sent by the AP that more specific rules leave over and makes one hint of
 * them. The facts are filtered first, and an empty result ends as untested or passed. If
 * inactivity timeouts are all that remain, the verdict rests on what the client sent before one of
 * them. Otherwise the text and the first evidence cover the whole filtered list, while the outcome
 * rests on whether the beginning of one of the other disconnects can be told. What Mist logged
 * near the leading disconnect is added last.
 */
#include "hints/rules/APSideRules.hpp"
#include "hints/rules/DisconnectRules.hpp"
#include "hints/rules/DisconnectShared.hpp"
#include "hints/rules/RuleText.hpp"
#include "hints/rules/UntestedReasons.hpp"
#include "hints/rules/Wording.hpp"

#include "host/Notation.hpp"

#include <algorithm>

namespace veltrane::HintEngine {

using Kind = ReasonCode::Kind;

// An AP disconnect that no other rule explains: not a login, a BSS transition or a poor channel,
// not RADIUS, a reauthentication or the tail of an earlier disconnect, and not begun by the client.
static bool isAPDisconnect(const HintFacts::Disconnect& d) {
    // Facts that point to the client or to another cause settle it before the reason code is
    // looked at.
    if (d.fromClient || d.broadcast || d.radiusTimeout || d.followsDisconnect || d.reauthentication) return false;
    const auto end = ending(d);
    // Without a readable reason the order of events has to name the AP as the one who began; an
    // unknown beginning is not enough here.
    if (!d.reason) return end && end->initiator == Initiator::ap;
    // A code without a row in the table skips these exclusions and is judged by who began.
    if (const auto* row = reasonRow(d.reason)) {
        if (row->kind == Kind::login || row->kind == Kind::transition) return false;
        // A failed authentication counts here just when it ended a connection; otherwise it
        // belongs to a login.
        if (row->kind == Kind::authentication && !d.endsConnection) return false;
        if (row->kind == Kind::channel && row->decides) return false;
    }
    // With a readable reason an unknown beginning is accepted, unlike above; just a beginning by
    // the client rules the disconnect out.
    return !(end && end->initiator == Initiator::client);
}

std::vector<Evidence> inactivityEvidence(const HintFacts::Disconnect& disconnect, const std::string& windowText) {
    auto evidence = disconnectEvidence({disconnect}, "from the AP", std::nullopt);
    // Missing counts are shown as zeros. The calls from inactivityTimeout pass disconnects whose
    // counts are known, so there a zero means that nothing was seen.
    const auto before = disconnect.before.value_or(ClientActivity::Second{});
    evidence.push_back({"the client\u2019s frames to the AP in the " + windowText + " before",
                        Notation::integer(before.sent), std::nullopt, Evidence::Source::sensor});
    evidence.push_back({"acknowledged by the AP (ACK or Block Ack)", Notation::integer(before.acknowledged),
                        std::nullopt, Evidence::Source::sensor});
    return evidence;
}

// Three passes go from the strongest case to the weakest, and each takes the first match in the
// list. A later disconnect can thus win over an earlier one: if the first had 0 frames sent and
// the second 12 sent and 9 acknowledged, the hint is about the second and blames the AP. Merging
// the loops would let list order decide instead.
Check::Result inactivityTimeout(const std::vector<HintFacts::Disconnect>& disconnects,
                                const HintConfiguration& configuration) {
    const std::string window = RuleText::whole(configuration.inactivityWindow) + " s";
    auto make = [&](const HintFacts::Disconnect& d, Outcome outcome, std::string title, std::string text,
                    std::string shortText, bool note) {
        Hint hint;
        hint.outcome = outcome;
        hint.title = std::move(title);
        hint.text = std::move(text);
        hint.shortText = std::move(shortText);
        hint.evidence = inactivityEvidence(d, window);
        hint.time = d.time;
        hint.note = note;
        return hint;
    };
    // A timeout of a client whose frames the AP acknowledged says the most; one it never heard
    // less; a client that sent nothing least.
    for (const auto& d : disconnects)
        if (d.before && d.before->acknowledged > 0)
            return make(d, Outcome::apSide, "The AP timed out a client it heard",
                        "Disconnected by the AP for inactivity (reason 4) while the client sent frames the AP "
                        "acknowledged.",
                        "Inactivity timeout, though the AP acknowledged the client\u2019s frames", false);
    // Reached when no disconnect in the list has an acknowledged frame, which is what lets the
    // text say that none was acknowledged.
    for (const auto& d : disconnects)
        if (d.before && d.before->sent > 0)
            return make(d, Outcome::undecided, "The AP did not hear the client",
                        "Disconnected by the AP for inactivity (reason 4) while the client sent frames the AP did not "
                        "acknowledge. They did not reach the AP, an uplink loss without a side.",
                        "Inactivity timeout, the AP acknowledged none of the client\u2019s frames", false);
    // Known counts that get this far show nothing sent, so the hint is marked as a note.
    for (const auto& d : disconnects)
        if (d.before)
            return make(d, Outcome::undecided, "The AP timed out an idle client",
                        "Disconnected by the AP for inactivity (reason 4). The client sent nothing in the " + window +
                            " before, asleep or away. The next join is up to the client.",
                        "Inactivity timeout, the client sent nothing for " + window, true);
    // No disconnect had its preceding seconds captured, so an idle client cannot be told from an
    // unheard one.
    return Check::Untested{std::string(UntestedReason::noCaptureBeforeDisconnect)};
}

// Picks its disconnects with isAPDisconnect and hands over to inactivityTimeout when no other
// reason is among them. The AP is blamed if a beginning can be told for one of the rest; otherwise
// the hint stays undecided.
Check::Result apDisconnect(const HintFacts& facts, const HintConfiguration& configuration) {
    std::vector<HintFacts::Disconnect> ap;
    for (const auto& d : facts.disconnects)
        if (isAPDisconnect(d)) ap.push_back(d);
    if (ap.empty()) {
        if (!facts.serving) return Check::Untested{std::string(UntestedReason::clientNotSeen)};
        // A disconnect with an unreadable reason that was not attributed to the AP may still have
        // been one, so the check cannot pass. Broadcasts, the rest of a leaving and those begun by
        // the client leave no such doubt.
        for (const auto& d : facts.disconnects)
            if (!d.reason && !d.broadcast && !d.restOfLeaving && !d.fromClient &&
                d.order.initiator != Initiator::client)
                return Check::Untested{std::string(UntestedReason::reasonEncrypted)};
        return Check::Passed{};
    }

    std::vector<HintFacts::Disconnect> others;
    for (const auto& d : ap)
        if (!reasonOfKind(d.reason, Kind::inactivity, true)) others.push_back(d);
    // Past this point the list of others holds at least one disconnect, which the use of its front
    // below depends on.
    if (others.empty()) return inactivityTimeout(ap, configuration);

    const auto codes = disconnectReasons(ap);
    std::vector<std::string> labels;
    // Caps the codes written out, and the remainder becomes one closing label. If the cap were 3,
    // five codes would give three labels and a closing one for the other 2.
    const std::size_t named = std::min(codes.size(), namedAtMost);
    for (std::size_t i = 0; i < named; ++i) {
        std::string label = "reason " + Notation::integer(codes[i]);
        if (const auto name = ReasonCode::nameOf(codes[i])) label += ": " + std::string(*name);
        labels.push_back(std::move(label));
    }
    // One label stands for all disconnects without a readable reason, however many there are.
    if (std::any_of(ap.begin(), ap.end(), [](const HintFacts::Disconnect& d) { return !d.reason; }))
        labels.emplace_back(Codes::encryptedReason);
    if (codes.size() > named) labels.push_back("and " + otherCodesWords(codes.size() - named, "reason", "reasons"));
    // The count covers the whole filtered list, inactivity timeouts included: two disconnects with
    // reasons 3 and 8 begin "2 times, reason 3", then a semicolon and reason 8.
    std::string first = ap.size() >= 2 ? Notation::integer(static_cast<std::int64_t>(ap.size())) + " times, " : "";
    for (std::size_t i = 0; i < labels.size(); ++i) first += (i ? "; " : "") + labels[i];
    first = RuleText::upperFirst(first + ".");

    const HintFacts::Disconnect* chosen = nullptr;
    std::optional<Ending> chosenEnding;
    for (const auto& d : others) {
        // The assignment in the condition keeps the ending that belongs to the chosen disconnect.
        // isAPDisconnect has already turned away endings begun by the client, so one found here
        // can be held against the AP. The pointer refers into the list of others, which must not
        // change afterwards.
        if ((chosenEnding = ending(d))) {
            chosen = &d;
            break;
        }
    }
    const auto& lead = chosen ? *chosen : others.front();
    const std::string second = " " + (chosen ? endingSentence(*chosen, *chosenEnding) : unknownEndingSentence(lead));
    std::vector<double> times;
    // The restart is looked for around the leading disconnect alone. Without its time the list
    // stays empty and nothing is matched by time.
    if (lead.time) times.push_back(*lead.time);
    const auto restart = apRestartEvidence(facts, configuration, times);

    const std::string phrase = codes.empty() ? std::string("reason encrypted") : reasonsPhrase(codes);
    Hint hint;
    hint.outcome = chosen ? Outcome::apSide : Outcome::undecided;
    hint.title = "Disconnected by the AP";
    hint.text = first + second + restart.sentence;
    if (chosen)
        hint.shortText = "The AP ended the connection (" + phrase + ")";
    else if (reasonOfKind(lead.reason, Kind::state, false))
        hint.shortText = "The AP no longer held the client (" + phrase + ")";
    else
        hint.shortText = "Disconnected (" + phrase + "), who began is not shown";
    hint.evidence = disconnectEvidence(ap, "from the AP", "not a login, BSS transition or poor channel");
    for (auto& item : whoBeganEvidence(others)) hint.evidence.push_back(std::move(item));
    for (const auto& item : restart.evidence) hint.evidence.push_back(item);
    // An undecided hint takes the time of the first filtered disconnect, which may be an
    // inactivity timeout that the sentence on the beginning does not speak of.
    hint.time = chosen ? chosen->time : ap.front().time;
    return hint;
}

} // namespace veltrane::HintEngine
