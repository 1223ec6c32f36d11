/*
 * Judges how long the RADIUS server kept a login waiting, from the longest answered latency and
 * from a wait that ended without an answer. radiusLatency needs one of the two to reach
 * radiusSlow, lists every measured value as evidence, and then words the hint after the wait that
 * says most. Title and stored kind separate a slow server from one that does not answer.
 */
#include "hints/rules/ServiceRules.hpp"
#include "hints/rules/UntestedReasons.hpp"

#include "events/KeyHandshakes.hpp"
#include "host/Notation.hpp"

#include <cmath>

namespace veltrane::HintEngine {

namespace {

using End = EAPExchange::Unanswered::End;

std::string_view endWords(End end) { return text(end); }
bool endedByAP(End end) { return fromAP(end); }

// A wait that is not finite cannot go into a stored verdict; the kind alone still says what it was.
RadiusWait radiusWait(RadiusWait::Kind kind, double seconds) {
    return {kind, std::isfinite(seconds) ? std::optional<double>(seconds) : std::nullopt};
}

} // namespace

Check::Result radiusLatency(const HintFacts& facts, const HintConfiguration& configuration) {
    // Absent values become zero, so they stay below any positive limit. Both are in seconds, as
    // the texts below print them.
    const double latency = facts.radiusLatencyMax.value_or(0);
    const double wait = facts.radiusUnanswered ? facts.radiusUnanswered->wait : 0;
    // Written out rather than std::max: a wait that is not a number must not stand in for the latency.
    const bool slow = latency >= configuration.radiusSlow || wait >= configuration.radiusSlow;
    if (!slow) {
        // An unknown security type is treated like 802.1X, because a login may have been missed. A
        // network known to be of another type passes even without a captured login.
        if (!facts.loginCaptured && (!facts.akm || AKM::isEnterprise(*facts.akm)))
            return Check::Untested{std::string(UntestedReason::noLoginCaptured)};
        return Check::Passed{};
    }

    Hint hint;
    const std::string limit = "\u2265 " + Notation::milliseconds(configuration.radiusSlow);
    if (facts.radiusLatencyMax)
        hint.evidence.push_back({"RADIUS latency", Notation::milliseconds(*facts.radiusLatencyMax), limit});
    if (facts.radiusUnanswered)
        hint.evidence.push_back({"no answer before " + std::string(endWords(facts.radiusUnanswered->end)),
                                 Notation::milliseconds(facts.radiusUnanswered->wait), limit});
    // A late EAP-Failure adds evidence and can change the verdict, but does not start a hint
    // alone: the slow test above must have been met first.
    const bool failureLate = facts.eapFailureWait && *facts.eapFailureWait >= configuration.radiusTimeout;
    if (failureLate)
        hint.evidence.push_back({"EAP-Failure after the client\u2019s answer", Notation::milliseconds(*facts.eapFailureWait),
                                 "\u2265 " + Notation::milliseconds(configuration.radiusTimeout)});
    const bool notAnswering = facts.eapFailureWait.value_or(0) >= configuration.radiusTimeout;

    // The unanswered wait leads when it is at least as long as the latency: 5 s without an answer
    // outweighs a latency of 2 s, and a tie goes the same way. A wait that is not a number fails
    // the comparison and leaves the wording to the branches below.
    if (facts.radiusUnanswered && facts.radiusUnanswered->wait >= latency) {
        const auto& unanswered = *facts.radiusUnanswered;
        hint.text = "No answer to the client\u2019s login for " + Notation::fixed(unanswered.wait, 1) + " s";
        // An end by the AP closes the sentence at once; for another end the text names what cut
        // the wait short.
        if (endedByAP(unanswered.end)) hint.text += ".";
        else hint.text += ", until " + std::string(endWords(unanswered.end)) + ".";
        hint.shortText = "RADIUS gave no answer for " + Notation::fixed(unanswered.wait, 1) + " s";
        // Either sign is enough: the AP ended the wait, or its EAP-Failure came after
        // radiusTimeout. Otherwise the server is only called slow, because the wait may have been
        // cut off before an answer could arrive.
        const bool gaveUp = endedByAP(unanswered.end) || notAnswering;
        hint.title = gaveUp ? "RADIUS server not answering" : "Slow RADIUS server";
        hint.radius = radiusWait(gaveUp ? RadiusWait::Kind::notAnswering : RadiusWait::Kind::slow, unanswered.wait);
    } else if (failureLate) {
        // Here the failure wait, not the latency, is shown and stored, since it is what marks the
        // AP's giving up.
        const std::string seconds = Notation::fixed(*facts.eapFailureWait, 1);
        hint.text = "EAP-Failure " + seconds + " s after the client\u2019s answer. The AP gave up waiting for the server.";
        hint.shortText = "The AP gave up on RADIUS after " + seconds + " s";
        hint.title = "RADIUS server not answering";
        hint.radius = radiusWait(RadiusWait::Kind::notAnswering, *facts.eapFailureWait);
    } else {
        const std::string ms = Notation::milliseconds(latency);
        hint.text = "Up to " + ms + " between the client\u2019s answer and the next question.";
        hint.shortText = "RADIUS took up to " + ms + " to answer";
        if (notAnswering) {
            hint.title = "RADIUS server not answering";
            hint.radius = radiusWait(RadiusWait::Kind::notAnswering, facts.eapFailureWait.value_or(latency));
        } else {
            hint.title = "Slow RADIUS server";
            hint.radius = radiusWait(RadiusWait::Kind::slow, latency);
        }
    }
    hint.outcome = Outcome::upstream;
    hint.time = facts.radiusTime;
    return hint;
}

} // namespace veltrane::HintEngine
