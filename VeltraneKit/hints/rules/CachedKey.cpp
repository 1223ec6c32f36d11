/*
 * Reports a 4-way handshake that stalled after M2 when the facts put the stall down to a cached
 * key, and places the cause at the AP. Any other case, including a stall of another kind, goes to
 * loginFallback.
 */
#include "hints/rules/LoginRules.hpp"

namespace veltrane::HintEngine {

Check::Result cachedKey(const HintFacts& facts, const HintConfiguration&) {
    if (!facts.stalledAfterM2 || facts.stall != HintFacts::Stall::cachedKey) return loginFallback(facts);
    Hint hint;
    hint.outcome = Outcome::apSide;
    hint.title = "Cached key fails";
    hint.text = "The AP accepted the client\u2019s cached key, then stopped after the client\u2019s answer in the "
                "4-way handshake.";
    hint.shortText = "The AP took the cached key, then the 4-way stopped";
    hint.evidence.push_back({"4-way", "M2 without M3, after a cached key (PMKID) without EAP", std::nullopt});
    hint.time = facts.stallTime;
    return hint;
}

} // namespace veltrane::HintEngine
