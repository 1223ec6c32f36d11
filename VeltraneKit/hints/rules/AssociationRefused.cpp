/*
 * Collects the refusals whose status is among the refused codes and reports them as a cause on the
 * AP's side, timed at the first match. When none matches, loginFallback gives the result instead
 * of a plain pass.
 */
#include "hints/rules/JoinRules.hpp"
#include "hints/rules/LoginRules.hpp"

namespace veltrane::HintEngine {

Check::Result associationRefused(const HintFacts& facts, const HintConfiguration&) {
    std::vector<HintFacts::Refusal> matches;
    for (const auto& refusal : facts.refusals)
        if (refusedStatusCodes().contains(refusal.status)) matches.push_back(refusal);
    if (matches.empty()) return loginFallback(facts);
    Hint hint;
    hint.outcome = Outcome::apSide;
    hint.title = "The AP refuses the client";
    hint.text = refusedStatusesText(matches);
    hint.shortText = "The AP refused with status " + refusalStatusList(matches);
    hint.evidence = refusalEvidence(matches, "17, 37, 53, 54, 55 or 82");
    hint.time = matches.front().time;
    return hint;
}

} // namespace veltrane::HintEngine
