/*
 * Blames the client for a security failure unless a comparable reference client failed to connect
 * as well. securityFailure supplies the failure with its evidence and time, loginFallback answers
 * when there is none, and saeConfig takes the case that passes here, so one failure never yields
 * both findings.
 */
#include "hints/rules/LoginRules.hpp"

namespace veltrane::HintEngine {

Check::Result saeCompatibility(const HintFacts& facts, const HintConfiguration&) {
    const auto failure = securityFailure(facts);
    if (!failure) return loginFallback(facts);
    // When the reference fails too the network is the cause: sae-config's finding.
    if (failure->reference && failure->reference->failedToConnect) return Check::Passed{};
    // False also when there is no comparable reference or its outcome is open; the finding then
    // stands, but without the sentence about the reference.
    const bool referenceConnects = failure->reference && failure->reference->connected;
    Hint hint;
    hint.outcome = Outcome::clientSide;
    hint.title = failure->wpa3 ? "WPA3 fails for this client" : "Security fails for this client";
    hint.text = std::string(failure->wpa3 ? "SAE fails for this client"
                                          : "The 4-way handshake does not match the association (reason 17)") +
                (referenceConnects ? ". The reference client connects." : ".");
    hint.shortText = std::string(failure->wpa3 ? "SAE fails" : "The 4-way fails (reason 17)") +
                     (referenceConnects ? ", while the reference client connects" : "");
    hint.evidence = failure->evidence;
    hint.time = failure->time;
    return hint;
}

} // namespace veltrane::HintEngine
