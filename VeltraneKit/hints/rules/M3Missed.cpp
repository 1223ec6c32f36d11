/*
 * Explains 4-way handshakes that stopped after M3 by telling a client that never acknowledged M3
 * from one that did and stayed silent. Only stalls whose M1 was acknowledged count, as they show
 * that the sensor can hear the client's ACKs. Among them a single missed M3 decides for the first
 * case. A reference client that failed to connect overrides both and leaves the outcome undecided.
 */
#include "hints/rules/LoginRules.hpp"
#include "hints/rules/UntestedReasons.hpp"

#include "host/Notation.hpp"

namespace veltrane::HintEngine {

Check::Result m3Missed(const HintFacts& facts, const HintConfiguration&) {
    if (facts.m3Stalls.empty()) return loginFallback(facts);
    using Limit = CaptureSource::Limit;
    std::vector<HintFacts::M3Stall> acknowledged, missed;
    for (const auto& stall : facts.m3Stalls)
        if (stall.m1Acknowledged) acknowledged.push_back(stall);
    // Without an acknowledged M1 the sensor cannot tell a missed M3 from a missed ACK.
    if (acknowledged.empty()) {
        // The order matters: with both limits present the missing radiotap header is named, and
        // the missing TSF only when it stands alone.
        const bool tsf = facts.sourceLimits.contains(Limit::tsf);
        if (tsf && facts.sourceLimits.contains(Limit::radiotap))
            return Check::Untested{std::string(UntestedReason::noRadiotap)};
        if (tsf) return Check::Untested{std::string(UntestedReason::noTSF)};
        return Check::Untested{std::string(UntestedReason::clientACKsNotCaptured)};
    }
    for (const auto& stall : acknowledged)
        if (!stall.m3Acknowledged) missed.push_back(stall);
    const auto l = static_cast<std::int64_t>(missed.size());
    const std::int64_t k = facts.keyHandshakes;
    const auto reference = sameNetworkReference(facts);

    Hint hint;
    // Copying keeps the order of m3Stalls, so back() is the last stall listed there. Neither list
    // is empty where it is read.
    hint.time = l > 0 ? missed.back().time : acknowledged.back().time;
    // Counts every stall, also those without an acknowledged M1, so it can exceed the number in
    // the text. With 5 handshakes, 4 stalls and 2 missed M3s, this row says 4 of 5 and the text 2
    // of the 5.
    hint.evidence.push_back({"4-way handshakes stopped after M3",
                             Notation::integer(static_cast<std::int64_t>(facts.m3Stalls.size())) + " of " +
                                 Notation::integer(k), std::nullopt});
    // The attempts are those of the last missed stall, not a sum over all of them.
    hint.evidence.push_back({"M3", l > 0 ? "sent " + Notation::integer(missed.back().m3Attempts) +
                                               " times, none acknowledged"
                                         : std::string("acknowledged, no M4"), std::nullopt});
    hint.evidence.push_back({"M1", "acknowledged", std::nullopt});
    if (facts.apSignal) hint.evidence.push_back({"AP at the sensor", Notation::dBm(*facts.apSignal), std::nullopt});
    if (reference) hint.evidence.push_back(referenceItem(*reference));

    // Has to come first: a stop that the reference shares cannot be blamed on this client,
    // whatever its ACKs show.
    if (reference && reference->failedToConnect) {
        hint.outcome = Outcome::undecided;
        hint.title = "4-way stops after M3";
        hint.text = "The 4-way handshake stops after M3 for the reference client too.";
        hint.shortText = "The 4-way stops after M3 for the reference client too";
    } else if (l > 0) {
        hint.outcome = Outcome::clientSide;
        hint.title = "The client misses M3";
        hint.text = "In " +
                    (k == 1 ? std::string("the 4-way handshake")
                            : Notation::integer(l) + " of the " + Notation::integer(k) + " 4-way handshakes") +
                    " the client acknowledged M1 but none of the AP\u2019s attempts of M3. It does not hear the AP "
                    "right after sending its own M2.";
        hint.shortText = k == 1 ? std::string("The client acknowledged none of the AP\u2019s M3s")
                                : "No M3 acknowledged in " + Notation::integer(l) + " of " + Notation::integer(k) +
                                      " 4-way handshakes";
    } else {
        // Reached only when every stall that counts had its M3 acknowledged, so the client got the
        // frame and the missing M4 is its own.
        hint.outcome = Outcome::clientSide;
        hint.title = "The client does not answer M3";
        hint.text = "The client acknowledged M3 of the 4-way handshake and sent no M4.";
        hint.shortText = "The client acknowledged M3 and sent no M4";
    }
    return hint;
}

} // namespace veltrane::HintEngine
