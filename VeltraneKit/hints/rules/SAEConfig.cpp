/*
 * Blames the network for a security failure when the reference client failed to connect too. It
 * reads the same securityFailure result as saeCompatibility and tests the opposite condition.
 */
#include "hints/rules/LoginRules.hpp"

namespace veltrane::HintEngine {

Check::Result saeConfig(const HintFacts& facts, const HintConfiguration&) {
    const auto failure = securityFailure(facts);
    if (!failure) return loginFallback(facts);
    // An absent reference passes as well, and securityFailure leaves it out when its AKM is a
    // different one: without a second client that failed, nothing here points to the network.
    if (!(failure->reference && failure->reference->failedToConnect)) return Check::Passed{};
    Hint hint;
    hint.outcome = Outcome::apSide;
    hint.title = failure->wpa3 ? "WPA3 fails for every client" : "Security fails for every client";
    hint.text = std::string(failure->wpa3 ? "SAE fails" : "The 4-way handshake does not match the association (reason 17)") +
                " for the reference client too, so the network\u2019s settings are the cause.";
    hint.shortText = std::string(failure->wpa3 ? "SAE fails" : "The 4-way fails (reason 17)") +
                     " for the reference client too";
    hint.evidence = failure->evidence;
    hint.time = failure->time;
    return hint;
}

} // namespace veltrane::HintEngine
