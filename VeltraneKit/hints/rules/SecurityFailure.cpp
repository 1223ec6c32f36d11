/*
 * Gathers the signs of a security failure once for saeConfig and saeCompatibility, so both judge
 * the same evidence. SAE status 77 or a disconnect with reason 17 is enough; without either there
 * is no failure to judge.
 */
#include "hints/rules/LoginRules.hpp"

#include "events/KeyHandshakes.hpp"
#include "host/Notation.hpp"

#include <algorithm>

namespace veltrane::HintEngine {

static std::string akmText(std::int64_t akm) {
    const auto name = Codes::akmName(akm);
    return name ? std::string(*name) : Notation::integer(akm);
}

std::optional<SecurityFailure> securityFailure(const HintFacts& facts) {
    const bool status77 = std::find(facts.saeStatuses.begin(), facts.saeStatuses.end(), 77) != facts.saeStatuses.end();
    const auto reason17 = std::find_if(facts.disconnects.begin(), facts.disconnects.end(),
                                       [](const HintFacts::Disconnect& d) { return d.reason == 17; });
    const bool hasReason17 = reason17 != facts.disconnects.end();
    if (!status77 && !hasReason17) return std::nullopt;

    SecurityFailure failure;
    if (status77) failure.evidence.push_back({"SAE status", "77", "77"});
    if (hasReason17) failure.evidence.push_back({"reason", "17", std::nullopt});
    if (facts.akm) failure.evidence.push_back({"AKM", akmText(*facts.akm), std::nullopt});
    auto reference = sameNetworkReference(facts);
    // A reference on another AKM does not tell about this one; FT and its plain suite are one.
    const bool otherAKM = reference && facts.akm && reference->akm &&
                          foldFastTransition(*facts.akm) != foldFastTransition(*reference->akm);
    // A reference on another AKM still appears in the evidence, marked as such, but is not stored
    // in failure.reference, so both judges act as if there were none. If either AKM is unknown,
    // the reference counts as comparable.
    if (reference) {
        auto item = referenceItem(*reference);
        if (otherAKM) item.value = "other AKM (" + akmText(*reference->akm) + ")";
        failure.evidence.push_back(std::move(item));
    }
    failure.wpa3 = status77 || (facts.akm && AKM::saeSuites().contains(*facts.akm));
    if (!otherAKM) failure.reference = reference;
    // Reading reason17 is valid here: without status 77, the early return above guarantees that a
    // disconnect was found.
    failure.time = status77 ? facts.saeTime : reason17->time;
    return failure;
}

} // namespace veltrane::HintEngine
