/*
 * Judges whether data from the AP is lost on its way to the client, and whether that points to the
 * client, to the radio environment or to nothing certain. The figures come from Losses::analyze;
 * downlinkLoss turns them into a phrase, a severity and evidence rows, then looks for the
 * strongest comparison available. Cases without a usable comparison return early as undecided
 * notes. The others pass through a chain of clauses, and a radio environment verdict gets one last
 * check against the AP's rate control before it stands.
 */
#include "hints/rules/LinkMeasures.hpp"
#include "hints/rules/LossRules.hpp"
#include "hints/rules/Losses.hpp"
#include "hints/rules/RateControl.hpp"
#include "hints/rules/UntestedReasons.hpp"
#include "host/Notation.hpp"

#include <algorithm>

namespace veltrane::HintEngine {

using Source = Evidence::Source;
using lossText::percent;
using lossText::percent0;
using lossText::when;



// Gives 0 for an empty whole, which avoids dividing by zero, and caps at 1 when the part was
// counted higher than the whole: 3 of 4 is 0.75, 5 of 4 is 1.
static double shareOf(std::int64_t part, std::int64_t whole) {
    if (whole <= 0) return 0;
    return std::min(1.0, static_cast<double>(part) / static_cast<double>(whole));
}

// Reads l.down without a check, so the caller must have made sure it is set. The condition given
// to when() ties the threshold to the measure the finding rests on: the BA success limit when the
// finding is not by frames sent again, the retransmission limit when it is.
static std::vector<Evidence> downlinkEvidence(const HintFacts& facts, const Losses& l, const HintConfiguration& c) {
    std::vector<Evidence> rows;
    rows.push_back({"BA success downlink", percent(*l.down), when(!l.bySentAgain, "< " + percent(c.baLow))});
    if (l.downAlone && facts.usualLevel && facts.usualLevel->downlinkSuccess)
        rows.push_back({"usual BA success downlink", percent(*facts.usualLevel->downlinkSuccess), std::nullopt});
    if (l.again)
        rows.push_back({"the AP\u2019s frames sent again", percent(*l.again),
                        when(l.bySentAgain, "\u2265 " + percent(c.retransmitHigh)),
                        facts.mistRetryFallback(c) ? Source::mist : Source::sensor});
    if (l.up) rows.push_back({"BA success uplink", percent(*l.up), "\u2265 " + percent(c.baGood)});
    if (l.upAgain)
        rows.push_back(
            Losses::clientSentAgainEvidence(*l.upAgain, when(!l.downAlone, "< " + percent(c.retransmitHigh))));
    if (l.downAlone)
        if (auto row = Losses::usualClientSentAgainEvidence(l)) rows.push_back(std::move(*row));
    if (facts.reference && facts.reference->downlinkSuccess)
        rows.push_back({"BA success downlink of the reference client", percent(*facts.reference->downlinkSuccess),
                        std::nullopt, Source::reference});
    if (l.referenceAgain)
        rows.push_back({"the AP\u2019s frames sent again to the reference client", percent(*l.referenceAgain),
                        std::nullopt, Source::reference});
    for (auto& row : Losses::radioClientsEvidence(facts, l, c)) rows.push_back(std::move(row));
    if (auto row = rtsFailureEvidence(facts)) rows.push_back(std::move(*row));
    // The share after wakes is taken from the same kind of count as the finding: retries if it
    // rests on frames sent again, failed frames otherwise.
    if (const auto& p = l.afterWakes) {
        const std::string threshold = "\u2265 " + percent(c.powerSaveLossShare);
        if (l.bySentAgain)
            rows.push_back({"frames sent again right after a wake from power save",
                            percent(shareOf(p->retriesAfterWake, p->retries)), threshold});
        else
            rows.push_back({"losses right after a wake from power save",
                            percent(shareOf(p->failedAfterWake, p->failed)), threshold});
        rows.push_back({"wakes from power save", Notation::integer(p->wakes), std::nullopt});
        const auto& share = facts.downlinkCaptureShare;
        // The first test keeps the division below from having a zero divisor. A capture share that
        // is known and too small drops the row, while an unknown share does not.
        if (p->dataAfterWake > 0 && facts.downlinkSuccess && (!share || *share >= c.minimumCaptureShare))
            rows.push_back({"AP retries right after a wake",
                            percent(static_cast<double>(p->retriesAfterWake) / static_cast<double>(p->dataAfterWake)),
                            std::nullopt});
    }
    if (auto row = Losses::clientAtSensorEvidence(facts, l, c)) rows.push_back(std::move(*row));
    if (auto note = Losses::joinNote(facts)) rows.push_back(std::move(note->evidence));
    return rows;
}

// The order of the gates matters: untested reasons come first, then the check that l.down exists,
// because everything after it, downlinkEvidence included, reads that value.
Check::Result downlinkLoss(const HintFacts& facts, const HintConfiguration& configuration) {
    const auto& c = configuration;
    if (auto reason = facts.untestedReason()) return Check::Untested{std::move(*reason)};
    const auto l = Losses::analyze(facts, c);
    if (!l.down) return Check::Untested{std::string(UntestedReason::tooLittleTraffic)};
    if (!l.downLow && !l.bySentAgain) return Check::Passed{};
    // When the uplink suffers as well, the loss is not one of the downlink alone, so this rule
    // steps back unless the analysis marked the downlink as standing out.
    if ((l.upLow || l.upBySentAgain) && !l.downAlone) return Check::Passed{};

    // The phrases quote the measure that triggered the finding. With a BA success of 0.85 the data
    // not delivered the first time is 15%; if the finding is by frames sent again, that share is
    // quoted as it is.
    const double down = *l.down;
    const double again = l.again.value_or(0);
    std::string longPhrase, shortPhrase;
    if (l.bySentAgain) {
        longPhrase =
            percent(again) + " of the AP\u2019s frames to the client are sent again" + (l.againByMist ? " (Mist)" : "");
        shortPhrase = percent0(again) + " of the AP\u2019s frames sent again";
    } else {
        longPhrase = percent(1 - down) + " of the data from the AP is not delivered the first time";
        shortPhrase = percent0(1 - down) + " of the AP\u2019s data not delivered the first time";
    }

    Hint hint;
    hint.shortText = shortPhrase;
    // The worse of the two measures counts: a BA success of 0.9 and 0.3 sent again give 0.3. A
    // missing share of frames sent again counts as 0.
    hint.severity = std::max(1 - down, again);
    hint.evidence = downlinkEvidence(facts, l, c);

    // With nothing to compare against, frames sent again or losses after wakes are reported as a
    // note without blame. Plain losses without either go on to the branches below.
    if (!l.compared && !l.radioThrough && (l.bySentAgain || l.afterWakes)) {
        std::string tail;
        if (l.bySentAgain && !l.afterWakes) {
            hint.title = "Sent again";
            tail = ", with BA success at " + percent(down) + ".";
        } else {
            hint.title = l.bySentAgain ? "Sent again after wakes" : "Losses after wakes";
            tail = ", most right after the client wakes from power save.";
        }
        if (l.radioLost) {
            // Both tails end in a full stop. It is removed because radioSentence is made to follow
            // a phrase without one, as it does after longPhrase further down.
            tail.pop_back();
            tail += Losses::radioSentence(l);
        }
        hint.text = Losses::withJoinNote(longPhrase + tail, facts);
        hint.outcome = Outcome::undecided;
        hint.note = true;
        return hint;
    }

    const auto& ref = facts.reference;
    // Like is compared with like: the reference client's BA success counts when the finding is by
    // BA success, its share of frames sent again when the finding is by that.
    const bool referenceGetsData = !l.bySentAgain && ref && ref->downlinkSuccess && *ref->downlinkSuccess >= c.baLow;
    // A missing reference share is read as 1, that is, everything sent again, so with a limit
    // below 1 an absent reference cannot pass as the better one.
    const bool referenceSentLess = l.bySentAgain && c.retransmitHigh > l.referenceAgain.value_or(1);
    // The uplink is clean and the reference client offers no contrast, so the losses seen for the
    // other clients on the radio decide, and the result stays an undecided note.
    if (l.up && l.upClean && !referenceSentLess && !referenceGetsData && l.radioLost) {
        hint.title = "Losses towards the client";
        hint.text = Losses::withJoinNote(longPhrase + Losses::radioSentence(l), facts);
        hint.outcome = Outcome::undecided;
        hint.note = true;
        return hint;
    }

    const std::string unconfirmed = ", but it is not known to be on the client\u2019s BSS. This points towards the "
                                    "client, unconfirmed.";
    // The starting value survives only in the last two branches, where the client is near, its
    // uplink is clean and nothing points to it. Each earlier branch sets its own outcome, and
    // their order ranks the explanations: a reference client is heard before power save, and power
    // save before distance.
    Outcome outcome = Outcome::rfEnvironment;
    std::string clause;
    if (!l.up) {
        outcome = Outcome::undecided;
        clause = ". Too little traffic from the client to compare.";
    } else if (!l.upClean) {
        outcome = Outcome::undecided;
        clause = ".";
    } else if (referenceSentLess) {
        // The reference client can shift the blame to this client only if it is known to be beside
        // it on the BSS. Otherwise the contrast is told, but stays unconfirmed.
        outcome = l.beside ? Outcome::clientSide : Outcome::undecided;
        clause = ". To the reference client, " + percent(l.referenceAgain.value_or(0)) + (l.beside ? "." : unconfirmed);
    } else if (referenceGetsData) {
        outcome = l.beside ? Outcome::clientSide : Outcome::undecided;
        clause = std::string(". The reference client gets its data") + (l.beside ? "." : unconfirmed);
    } else if (l.afterWakes) {
        // Arriving here with afterWakes means that compared or radioThrough was set, as the early
        // note has taken the rest.
        outcome = Outcome::undecided;
        clause = ", most right after the client wakes from power save. The cause is the client\u2019s power save, the "
                 "AP\u2019s rate after the pause, or interference near the client.";
    } else if (!l.near) {
        outcome = Outcome::undecided;
        clause = ". The client is away from the sensor, so the cause is its coverage or interference where it is.";
    } else if (l.radioThrough) {
        std::string m;
        if (l.radio)
            if (const auto median = l.radio->medianSentAgain()) m = percent(*median);
        clause = ". Data from the client gets through, and " + Losses::otherClientsPhrase(l) +
                 " get the AP\u2019s frames with a median of " + m + " sent again (Mist).";
    } else {
        clause = ". Data from the client gets through.";
    }

    // Failed tries at the highest rates that arrive at the next one look like interference in the
    // totals but are the AP's probing. The check therefore runs just before radio interference
    // would be blamed, and turns that verdict into an undecided note with its own title and extra
    // rows.
    if (outcome == Outcome::rfEnvironment) {
        if (const auto control = RateControl::analyze(facts, c)) {
            hint.title = "Rate control at the top of its range";
            hint.text = Losses::withJoinNote(longPhrase + ". " + percent0(control->atTop) +
                                                 " of the failed first tries went at the client\u2019s two highest "
                                                 "MCS, and " +
                                                 percent0(control->nextTry) +
                                                 " of their next tries arrived. This is the AP\u2019s rate control "
                                                 "probing.",
                                             facts);
            hint.shortText = shortPhrase + ", at the top MCS";
            for (auto& row : RateControl::evidence(*control, c)) hint.evidence.push_back(std::move(row));
            hint.outcome = Outcome::undecided;
            hint.note = true;
            return hint;
        }
    }
    hint.title = "Losses towards the client";
    hint.text = Losses::withJoinNote(longPhrase + clause, facts);
    hint.outcome = outcome;
    return hint;
}

} // namespace veltrane::HintEngine
