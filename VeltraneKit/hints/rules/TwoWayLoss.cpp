/*
 * Judges loss that shows in both directions between AP and client and words it as one hint. The
 * check first drops out when the facts are untested, a direction is unmeasured or unremarkable,
 * one direction stands alone, or weak coverage holds. What is left runs on the Losses analysis: it
 * picks the phrases, the evidence rows and the severity, then a kind of finding that sets title,
 * text and outcome. The reference client's result can turn the blame towards the client, so it is
 * worked out before the kind is handled.
 */
#include "hints/rules/LinkMeasures.hpp"
#include "hints/rules/LossRules.hpp"
#include "hints/rules/Losses.hpp"
#include "hints/rules/UntestedReasons.hpp"
#include "host/Notation.hpp"

#include <algorithm>

namespace veltrane::HintEngine {

using Source = Evidence::Source;
using lossText::percent;
using lossText::percent0;
using lossText::when;



// Dereferences both l.down and l.up, so call it just when both directions were measured;
// twoWayLoss has returned by then if either is missing. The rows run from the client's own
// measures to the reference client, the other stations and the join note.
static std::vector<Evidence> twoWayEvidence(const HintFacts& facts, const Losses& l, const HintConfiguration& c) {
    std::vector<Evidence> rows;
    rows.push_back({"BA success DL/UL", percent(*l.down) + " / " + percent(*l.up),
                    when(l.downLow || l.upLow, "< " + percent(c.baLow))});
    // The resend share may come from Mist instead of the sensor, and the row's source has to say
    // so. Its threshold is tied to bySentAgain, so a share that did not lead to the finding is not
    // held against a limit.
    if (l.again)
        rows.push_back({"the AP\u2019s frames sent again", percent(*l.again),
                        when(l.bySentAgain, Losses::sentAgainThreshold(l.downLevel, c)),
                        facts.mistRetryFallback(c) ? Source::mist : Source::sensor});
    if (auto row = Losses::usualAPSentAgainEvidence(l)) rows.push_back(std::move(*row));
    if (l.upAgain)
        rows.push_back(Losses::clientSentAgainEvidence(
            *l.upAgain, when(l.upBySentAgain, Losses::sentAgainThreshold(l.upLevel, c))));
    if (auto row = Losses::usualClientSentAgainEvidence(l)) rows.push_back(std::move(*row));
    rows.push_back({"AP at the sensor", facts.apSignal ? Notation::dBm(*facts.apSignal) : std::string("\u2013"),
                    "> " + Notation::dBm(c.coverageWeak)});
    // A reference client with just one direction measured gets no row, as the pair could not be
    // compared with the client's own DL/UL row.
    if (const auto& ref = facts.reference; ref && ref->downlinkSuccess && ref->uplinkSuccess) {
        rows.push_back({"BA success DL/UL of the reference client",
                        percent(*ref->downlinkSuccess) + " / " + percent(*ref->uplinkSuccess), std::nullopt,
                        Source::reference});
        const auto dRef = ref->trustedDownlinkRetry(c);
        const auto uRef = ref->trustedUplinkRetry(c);
        // The reference client's resends matter for comparison if the client was judged by resends
        // in at least one direction. One trusted side is enough for the row; the other is then
        // shown as a dash.
        if ((l.bySentAgain || l.upBySentAgain) && (dRef || uRef)) {
            const auto part = [](const std::optional<double>& x) { return x ? percent(*x) : std::string("\u2013"); };
            rows.push_back({"frames sent again DL/UL of the reference client", part(dRef) + " / " + part(uRef),
                            std::nullopt, Source::reference});
        }
    }
    for (auto& row : Losses::othersEvidence(facts, l, c)) rows.push_back(std::move(row));
    for (auto& row : Losses::radioClientsEvidence(facts, l, c)) rows.push_back(std::move(row));
    if (auto row = rtsFailureEvidence(facts)) rows.push_back(std::move(*row));
    if (auto row = Losses::clientAtSensorEvidence(facts, l, c)) rows.push_back(std::move(*row));
    if (auto note = Losses::joinNote(facts)) rows.push_back(std::move(note->evidence));
    return rows;
}

// The reference client gets its frames through both ways, measured the way the client's are.
static bool referenceGetsThrough(const HintFacts& facts, const Losses& l, const HintConfiguration& c) {
    const auto& ref = facts.reference;
    if (!ref) return false;
    // A missing BA success counts as 0 and so fails a positive baGood: a reference client measured
    // in one direction does not count as getting through.
    if (!(ref->downlinkSuccess.value_or(0) >= c.baGood && ref->uplinkSuccess.value_or(0) >= c.baGood)) return false;
    const auto uRef = ref->trustedUplinkRetry(c);
    // Resends of the reference client are asked for just in the directions where the client itself
    // was judged by resends. There a missing value fails the test, since good BA success alone
    // would not be a like for like comparison.
    const bool uplinkThrough = !l.upBySentAgain || (uRef && *uRef < c.retransmitHigh);
    if (!l.bySentAgain) return uplinkThrough;
    const auto dRef = ref->trustedDownlinkRetry(c);
    return dRef && *dRef < c.retransmitHigh && uplinkThrough;
}

// Returns Passed both for a healthy link and for losses that are not two-way, so Passed here does
// not mean the link is free of loss.
Check::Result twoWayLoss(const HintFacts& facts, const HintConfiguration& configuration) {
    const auto& c = configuration;
    if (auto reason = facts.untestedReason()) return Check::Untested{std::move(*reason)};
    const auto l = Losses::analyze(facts, c);
    // Without a downlink figure, a measured uplink is enough for Passed, because a loss both ways
    // cannot be shown; uplinkLoss still judges that case. Just when both are missing is the
    // traffic called too little.
    if (!l.down) {
        if (l.up) return Check::Passed{};
        return Check::Untested{std::string(UntestedReason::tooLittleTraffic)};
    }
    if (!l.up) return Check::Passed{};
    // Each direction must show loss by itself, through low BA success or through frames sent
    // again. The two may rest on different measures, which is why the wording below has four
    // forms.
    if (!l.downLow && !l.bySentAgain) return Check::Passed{};
    if (!l.upLow && !l.upBySentAgain) return Check::Passed{};
    // A loss that stands out in one direction is left out here; uplinkLoss goes on with upAlone,
    // so the two rules do not both report it.
    if (l.downAlone || l.upAlone) return Check::Passed{};
    if (weakCoverageHolds(facts, c)) return Check::Passed{};

    // Both are shares of success between 0 and 1, so the loss is 1 minus the value: 0.82 gives 18
    // percent unacknowledged. A direction judged by resends quotes the resend share instead.
    const double down = *l.down, up = *l.up;
    const std::string apPhrase =
        l.bySentAgain ? percent(l.again.value_or(0)) + (l.againByMist ? " (Mist)" : "") : percent(1 - down);
    const std::string clientPhrase = l.upBySentAgain ? percent(l.upAgain.value_or(0)) : percent(1 - up);
    std::string longPhrase;
    // BA success counts MPDUs without an acknowledgement and the resend share counts frames, so
    // the sentence names the unit that matches each direction's measure.
    if (!l.bySentAgain && !l.upBySentAgain)
        longPhrase =
            apPhrase + " of the AP\u2019s MPDUs and " + clientPhrase + " of the client\u2019s go unacknowledged";
    else if (!l.bySentAgain)
        longPhrase = apPhrase + " of the AP\u2019s MPDUs go unacknowledged and " + clientPhrase +
                     " of the client\u2019s frames are sent again";
    else if (!l.upBySentAgain)
        longPhrase = apPhrase + " of the AP\u2019s frames are sent again and " + clientPhrase +
                     " of the client\u2019s MPDUs go unacknowledged";
    else
        longPhrase = apPhrase + " of the AP\u2019s frames and " + clientPhrase + " of the client\u2019s are sent again";

    Hint hint;
    hint.shortText = "AP " + Losses::directionShortText(l.bySentAgain, l.again, down) + ", client " +
                     Losses::directionShortText(l.upBySentAgain, l.upAgain, up);
    // Takes the worse measure of each direction and averages the two. With down 0.80, 0.30 sent
    // again, up 0.90 and no uplink resend share, that is (0.30 + 0.10) / 2 = 0.20.
    hint.severity = (std::max(1 - down, l.again.value_or(0)) + std::max(1 - up, l.upAgain.value_or(0))) / 2;
    hint.evidence = twoWayEvidence(facts, l, c);
    const bool refOK = referenceGetsThrough(facts, l, c);

    enum class Kind { bothWays, usualLevel, resent };
    Kind kind = Kind::resent;
    // A comparison in both directions settles the kind at once. Otherwise low BA success in either
    // direction leads to usualLevel if one of the jump flags is false, else to bothWays. With
    // neither direction low, both rest on resends: they count as losses both ways if both jumped
    // and the AP's resends do not follow wakes, and stay at resent otherwise.
    if (l.comparedBothWays)
        kind = Kind::bothWays;
    else if (l.downLow || l.upLow)
        kind = l.downJumped == false || l.upJumped == false ? Kind::usualLevel : Kind::bothWays;
    else if (l.downJumped == true && l.upJumped == true && !l.afterWakes)
        kind = Kind::bothWays;

    switch (kind) {
    case Kind::bothWays: {
        hint.title = "Losses both ways";
        // Loss across the radio's other clients takes precedence over the wake and distance
        // explanations below, but not over a reference client that gets through.
        if (!refOK && l.radioLost) {
            hint.text = Losses::withJoinNote(longPhrase + Losses::radioSentence(l), facts);
            hint.outcome = Outcome::undecided;
            hint.note = true;
            break;
        }
        std::string clause;
        // The reference client is proof against the client just when it is known to be beside it
        // on the same BSS; elsewhere it is a pointer and the outcome stays undecided.
        if (refOK) {
            hint.outcome = l.beside ? Outcome::clientSide : Outcome::undecided;
            clause = l.beside ? ". The reference client gets through."
                              : ". The reference client gets through, but it is not known to be on the client\u2019s "
                                "BSS. This points towards the client, unconfirmed.";
        } else if (l.bySentAgain && l.afterWakes) {
            // Resends right after a wake have several possible causes that the capture cannot tell
            // apart, so the text lists them and blames none.
            hint.outcome = Outcome::undecided;
            clause = ". Most of the AP\u2019s frames sent again follow right after the client wakes from power save. "
                     "The cause is the client\u2019s power save, the AP\u2019s rate after the pause, or interference "
                     "near the client.";
        } else if (!l.near) {
            // The sensor cannot speak for the air around a distant client, so interference is not
            // asserted.
            hint.outcome = Outcome::undecided;
            clause = ". The client is away from the sensor, so the cause is its coverage or interference where it is.";
        } else {
            // Reached when the reference client does not get through, the radio's loss is not
            // established, no wake pattern explains the downlink resends and the client is near
            // the sensor. What remains is the air they share.
            hint.outcome = Outcome::rfEnvironment;
            clause = ".";
        }
        hint.text = Losses::withJoinNote(longPhrase + clause, facts);
        break;
    }
    case Kind::usualLevel: {
        std::string text;
        // Low BA success decides which direction gives the hint its title; the other direction's
        // resends are quoted as its normal state.
        if (l.downLow) {
            hint.title = "Losses towards the client";
            text = apPhrase + " of the AP\u2019s MPDUs go unacknowledged. The client\u2019s " + clientPhrase +
                   " sent again is its usual level.";
        } else {
            hint.title = "Losses towards the AP";
            text = clientPhrase + " of the client\u2019s MPDUs go unacknowledged. The AP\u2019s " + apPhrase +
                   " sent again is its usual level.";
        }
        hint.text = Losses::withJoinNote(text, facts);
        // A reference client known to be on the same BSS adds no sentence here; the caveat is
        // needed just when its BSS is uncertain.
        if (refOK && !l.beside)
            hint.text += " The reference client gets through, but it is not known to be on the client\u2019s BSS.";
        hint.outcome = Outcome::undecided;
        hint.note = true;
        break;
    }
    // Neither direction has low BA success here, so the text gives both success figures next to
    // the resends and the finding stays an undecided note.
    case Kind::resent:
        hint.title = "Sent again both ways";
        hint.text =
            Losses::withJoinNote(apPhrase + " of the AP\u2019s frames and " + clientPhrase +
                                     " of the client\u2019s are sent again, with BA success at " + percent(down) +
                                     " / " + percent(up) + (l.radioLost ? Losses::radioSentence(l) : std::string(".")),
                                 facts);
        hint.outcome = Outcome::undecided;
        hint.note = true;
        break;
    }
    return hint;
}

} // namespace veltrane::HintEngine
