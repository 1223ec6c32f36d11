/*
 * Reports a 4-way handshake that stopped after M2 although SAE or OWE had come before it, and
 * leaves other windows to loginFallback. The outcome stays undecided, because the stall shows that
 * the keys failed but not on which side.
 */
#include "hints/rules/LoginRules.hpp"

namespace veltrane::HintEngine {

Check::Result saeKeys(const HintFacts& facts, const HintConfiguration&) {
    if (!facts.stalledAfterM2 || facts.stall != HintFacts::Stall::afterSAE) return loginFallback(facts);
    // OWE is the AKM 18; without an AKM the exchange was SAE.
    const std::string exchange = facts.akm == 18 ? "OWE" : "SAE";
    // The AKM's name is added only when the code is known and has one; otherwise the value ends
    // with the exchange, as in "M2 without M3, after SAE".
    std::string value = "M2 without M3, after " + exchange;
    if (facts.akm)
        if (const auto name = Codes::akmName(*facts.akm)) value += ", " + std::string(*name);
    Hint hint;
    hint.outcome = Outcome::undecided;
    hint.title = "Keys fail after " + exchange;
    hint.text = "The 4-way handshake stopped after the client\u2019s answer, after " + exchange +
                ". The cause lies in the keys rather than the password.";
    hint.shortText = "The 4-way stopped after " + exchange + ", a key problem";
    hint.evidence.push_back({"4-way", value, std::nullopt});
    hint.time = facts.stallTime;
    return hint;
}

} // namespace veltrane::HintEngine
