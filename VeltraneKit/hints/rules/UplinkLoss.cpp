/*
 * Judges loss from the client to the AP and looks for whose end it lies at. The check needs a
 * measured uplink that is low or resent, and steps back when the downlink suffers too, unless the
 * uplink stands out alone. The evidence rows are gathered first, then explain weighs other
 * stations, the downlink, Mist's interference and the radio's SNR in that order. Its outcome and
 * closing sentence are joined to a statement about the client's own loss.
 */
#include "hints/rules/LinkMeasures.hpp"
#include "hints/rules/LossRules.hpp"
#include "hints/rules/Losses.hpp"
#include "hints/rules/UntestedReasons.hpp"
#include "host/Notation.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane::HintEngine {

using Source = Evidence::Source;
using lossText::percent;
using lossText::percent0;
using lossText::when;



// Mist's utilisation in whole percent, the fraction cut off; a value too large for any integer
// keeps its digits.
static std::string wholePercent(double value) {
    // An infinite or NaN figure has no whole percent, so a dash stands in for it.
    if (!std::isfinite(value)) return "\u2013";
    return truncatedText(value) + "%";
}

// Dereferences l.up, so the caller must have checked that the uplink was measured.
static std::vector<Evidence> uplinkEvidence(const HintFacts& facts, const Losses& l, const HintConfiguration& c) {
    std::vector<Evidence> rows;
    rows.push_back({"BA success uplink", percent(*l.up), when(!l.upBySentAgain, "< " + percent(c.baLow))});
    // The usual level is what an uplink that stands out alone was compared with, so its row
    // appears just in that case.
    if (l.upAlone && facts.usualLevel && facts.usualLevel->uplinkSuccess)
        rows.push_back({"usual BA success uplink", percent(*facts.usualLevel->uplinkSuccess), std::nullopt});
    if (l.upAgain)
        rows.push_back(
            Losses::clientSentAgainEvidence(*l.upAgain, when(l.upBySentAgain, "\u2265 " + percent(c.retransmitHigh))));
    if (l.down) rows.push_back({"BA success downlink", percent(*l.down), "\u2265 " + percent(c.baGood)});
    // With upAlone the AP's resends may be high as well, so the limit they would have to stay
    // under is left off and their usual level is shown below instead.
    if (l.again)
        rows.push_back({"the AP\u2019s frames sent again", percent(*l.again),
                        when(!l.upAlone, "< " + percent(c.retransmitHigh)),
                        l.againByMist ? Source::mist : Source::sensor});
    if (l.upAlone)
        if (auto row = Losses::usualAPSentAgainEvidence(l)) rows.push_back(std::move(*row));
    for (auto& row : Losses::othersEvidence(facts, l, c)) rows.push_back(std::move(row));
    // Channel load helps to read a loss shared by other stations; in other cases the row would
    // suggest a link the finding does not make.
    if (l.othersLost && facts.qbssUtilization)
        rows.push_back({"QBSS utilization", percent0(*facts.qbssUtilization), std::nullopt});
    if (facts.mist && facts.mist->clientSNR)
        rows.push_back({"client SNR at the AP", Notation::dB(*facts.mist->clientSNR), "< " + Notation::dB(c.mistSNRLow),
                        Source::mist});
    if (facts.mist && facts.mist->utilNonWiFi)
        rows.push_back({"util_non_wifi of the AP", wholePercent(*facts.mist->utilNonWiFi),
                        "\u2265 " + wholePercent(c.utilNonWiFiHigh), Source::mist});
    if (auto row = Losses::radioClientsSNREvidence(l, facts, c)) rows.push_back(std::move(*row));
    if (auto row = rtsFailureEvidence(facts)) rows.push_back(std::move(*row));
    if (auto note = Losses::joinNote(facts)) rows.push_back(std::move(note->evidence));
    return rows;
}

// The sentence brings its own leading punctuation, as it is appended straight to a statement
// without a full stop: either a new sentence, a lone full stop, or a clause such as ", and Mist
// sees interference at the AP."
struct Explanation {
    Outcome outcome;
    std::string sentence;
};

// The order is the ranking of the evidence. Other stations on the same path say most, so they are
// asked first; Mist's view counts just after the downlink has proved clean.
static Explanation explain(const HintFacts& facts, const Losses& l) {
    std::string m;
    if (l.others)
        if (const auto median = veltrane::median(l.others->successes)) m = percent(*median);
    std::string stations = Losses::otherStationsPhrase(l);
    // The phrase opens a sentence in both texts that use it, so its first letter becomes a
    // capital.
    stations[0] = 'T';
    if (l.othersThrough) return {Outcome::clientSide, ". " + stations + " get theirs through, median " + m + "."};
    if (l.othersLost)
        return {Outcome::apSide,
                ". " + stations + " lose theirs as well, median " + m + ", which points to the AP\u2019s end."};
    // A clean downlink is what makes an uplink loss point to the AP's end. With no downlink
    // figure, or one that is not clean, nothing further can be concluded.
    if (!l.down) return {Outcome::undecided, ". Too little traffic from the AP to compare."};
    if (!l.downClean) return {Outcome::undecided, "."};
    if (l.interferenceAtAP) return {Outcome::apSide, ", and Mist sees interference at the AP."};
    // A low SNR across the radio's other clients fits a poor receiver at the AP as well as clients
    // that are far away, so the outcome stays undecided.
    if (l.radioSNRLow) {
        const auto& radio = facts.radioClients;
        const auto n = radio ? static_cast<std::int64_t>(radio->snr.size()) : 0;
        std::string s;
        if (radio)
            if (const auto median = radio->medianSNR()) s = Notation::dB(*median);
        return {Outcome::undecided, ". Mist hears the radio\u2019s " + Notation::integer(n) +
                                        " other clients at a low SNR as well, median " + s +
                                        ". The cause is the AP\u2019s end, or clients far from it."};
    }
    // Separates no Mist data from Mist data without interference, since the second is weak
    // evidence and the first is none.
    if (!facts.mist) return {Outcome::undecided, ". Without Mist this points towards the AP, unconfirmed."};
    return {Outcome::undecided, ". Mist sees no interference at the AP. This points towards the AP, unconfirmed."};
}

Check::Result uplinkLoss(const HintFacts& facts, const HintConfiguration& configuration) {
    if (auto reason = facts.untestedReason()) return Check::Untested{std::move(*reason)};
    const auto l = Losses::analyze(facts, configuration);
    if (!l.up) return Check::Untested{std::string(UntestedReason::tooLittleTraffic)};
    if (!l.upLow && !l.upBySentAgain) return Check::Passed{};
    // Loss in the downlink too belongs to the two-way judgement. With upAlone the uplink is judged
    // here all the same, and twoWayLoss passes it.
    if ((l.downLow || l.bySentAgain) && !l.upAlone) return Check::Passed{};

    const double up = *l.up;
    Hint hint;
    hint.evidence = uplinkEvidence(facts, l, configuration);
    const auto explanation = explain(facts, l);
    // The larger of the two loss measures counts: BA success 0.85 with 0.25 sent again gives
    // max(0.15, 0.25) = 0.25.
    hint.severity = std::max(1 - up, l.upAgain.value_or(0));
    // When resends led to the finding, just an explanation that points to the AP is kept. Any
    // other outcome, clientSide included, becomes an undecided note, and the explanation's
    // sentence gives way to the BA success.
    if (l.upBySentAgain) {
        const double again = l.upAgain.value_or(0);
        const std::string statement = percent(again) + " of the client\u2019s frames to the AP are sent again";
        hint.shortText = percent0(again) + " of the client\u2019s frames sent again";
        if (explanation.outcome == Outcome::apSide) {
            hint.title = "Losses at the AP";
            hint.outcome = Outcome::apSide;
            hint.text = statement + explanation.sentence;
        } else {
            hint.title = "Sent again towards the AP";
            hint.outcome = Outcome::undecided;
            hint.text = statement + ", with BA success at " + percent(up) + ".";
            hint.note = true;
        }
    } else {
        // Here BA success itself is low, so the explanation's outcome stands as it is, clientSide
        // included.
        hint.title = explanation.outcome == Outcome::apSide ? "Losses at the AP" : "Losses towards the AP";
        hint.outcome = explanation.outcome;
        hint.text =
            percent(1 - up) + " of the data from the client is not delivered the first time" + explanation.sentence;
        hint.shortText = percent0(1 - up) + " of the client\u2019s data not delivered the first time";
    }
    // Added last so that it follows the complete text of whichever branch ran; its evidence row is
    // already in place from uplinkEvidence.
    hint.text = Losses::withJoinNote(hint.text, facts);
    return hint;
}

} // namespace veltrane::HintEngine
