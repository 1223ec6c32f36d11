/*
 * Small helpers the login rules share: folding AKM types, the result when a rule finds nothing,
 * and the reference client's part in the evidence.
 */
#include "hints/rules/LoginRules.hpp"
#include "hints/rules/UntestedReasons.hpp"

#include <map>

namespace veltrane {

std::int64_t foldFastTransition(std::int64_t akm) {
    static const std::map<std::int64_t, std::int64_t> fold{{3, 1},   {4, 2},   {9, 8},   {13, 12},
                                                           {16, 14}, {17, 15}, {19, 20}, {25, 24}};
    // Types without an entry come back unchanged, so 4 and 2 both give 2 and compare as equal.
    const auto folded = fold.find(akm);
    return folded == fold.end() ? akm : folded->second;
}

namespace HintEngine {

Check::Result loginFallback(const HintFacts& facts) {
    if (facts.loginCaptured) return Check::Passed{};
    return Check::Untested{std::string(UntestedReason::noLoginCaptured)};
}

std::optional<HintFacts::Reference> sameNetworkReference(const HintFacts& facts) {
    if (facts.reference && facts.reference->sameSSID == true) return facts.reference;
    return std::nullopt;
}

Evidence referenceItem(const HintFacts::Reference& reference) {
    // A connection outweighs a failure: a reference client that did both reads "yes".
    const char* value = reference.connected ? "yes" : reference.failedToConnect ? "no" : "not seen";
    return {"reference client connects", value, std::nullopt, Evidence::Source::reference};
}

} // namespace HintEngine
} // namespace veltrane
