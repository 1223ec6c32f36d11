/*
 * Blames the keys from the RADIUS server when the 4-way stopped after M2 in a login that used EAP.
 */
#include "hints/rules/LoginRules.hpp"

namespace veltrane::HintEngine {

Check::Result loginKeys(const HintFacts& facts, const HintConfiguration&) {
    // A stop after M2 is not enough by itself; the stall must also be of the login kind, which the
    // wording about EAP relies on.
    if (!facts.stalledAfterM2 || facts.stall != HintFacts::Stall::login) return loginFallback(facts);
    Hint hint;
    hint.outcome = Outcome::upstream;
    hint.title = "Login keys do not match";
    hint.text = "EAP succeeded, then the AP stopped after the client\u2019s answer in the 4-way. The keys from the "
                "RADIUS server do not match.";
    hint.shortText = "EAP succeeded, then the 4-way stopped";
    hint.evidence.push_back({"4-way", "M2 without M3, after EAP-Success", std::nullopt});
    hint.time = facts.stallTime;
    return hint;
}

} // namespace veltrane::HintEngine
