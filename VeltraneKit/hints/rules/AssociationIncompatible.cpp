/*
 * Collects the refusals whose status is among the incompatible codes and reports them as a cause
 * on the client's side. When none matches, loginFallback gives the result.
 */
#include "hints/rules/JoinRules.hpp"
#include "hints/rules/LoginRules.hpp"

namespace veltrane::HintEngine {

Check::Result associationIncompatible(const HintFacts& facts, const HintConfiguration&) {
    std::vector<HintFacts::Refusal> matches;
    for (const auto& refusal : facts.refusals)
        if (incompatibleStatusCodes().contains(refusal.status)) matches.push_back(refusal);
    if (matches.empty()) return loginFallback(facts);
    std::string statuses = incompatibleStatusesText(matches);
    // The text below adds its own period before the next sentence, so keeping this one would
    // double it.
    statuses.pop_back(); // its final "."
    Hint hint;
    hint.outcome = Outcome::clientSide;
    hint.title = "The AP does not accept the client";
    hint.text = statuses + ". The AP does not accept the client\u2019s capabilities or security.";
    hint.shortText = "Capabilities or security refused (status " + refusalStatusList(matches) + ")";
    hint.evidence = refusalEvidence(matches, "10, 13, 18, 31, 40 to 46 or 72");
    // The hint points at the first match in the order of the facts.
    hint.time = matches.front().time;
    return hint;
}

} // namespace veltrane::HintEngine
