#include "hints/rules/RoamRules.hpp"

#include "hints/rules/UntestedReasons.hpp"
#include "host/Notation.hpp"

namespace veltrane::HintEngine {

Check::Result roamFullLogin(const HintFacts& facts, const HintConfiguration& configuration) {
    if (facts.roams.empty()) return Check::Untested{std::string(UntestedReason::noRoam)};
    std::vector<HintFacts::RoamFact> candidates;
    for (auto& roam : countedRoams(facts))
        if (isFullLoginCase(roam) && roam.duration.value_or(0) >= configuration.slowRoam)
            candidates.push_back(std::move(roam));
    if (candidates.empty()) return Check::Passed{};

    const HintFacts::RoamFact* chosen = &candidates.front();
    for (const auto& roam : candidates)
        if (roam.duration.value_or(0) > chosen->duration.value_or(0)) chosen = &roam;
    if (!chosen->duration) return Check::Passed{};

    const std::string took = Notation::milliseconds(*chosen->duration);
    Hint hint;
    hint.time = chosen->time;
    hint.evidence = {
        {"roam with a full 802.1X login", took, "\u2265 " + Notation::milliseconds(configuration.slowRoam)},
        {"RADIUS during that roam", Notation::milliseconds(chosen->waitServer), std::nullopt},
        {"roams with a full login",
         Notation::integer(static_cast<std::int64_t>(candidates.size())) + " of " +
             Notation::integer(static_cast<std::int64_t>(completedRoams(facts).size())),
         std::nullopt},
    };
    if (chosen->offersFT == true) {
        hint.evidence.push_back({"802.11r for the client\u2019s AKM", "yes", std::nullopt});
        hint.outcome = Outcome::clientSide;
        hint.title = "Client skips 802.11r";
        hint.text = "The client roams with a full login (" + took + ") while the network offers 802.11r.";
        hint.shortText = "A roam took " + took + " with a full login despite 802.11r";
    } else if (chosen->pmkid) {
        hint.evidence.push_back({"cached key (PMKID) offered", "yes", std::nullopt});
        hint.outcome = Outcome::apSide;
        hint.title = "AP ignores the cached key";
        hint.text = "The client offered a cached key, yet the AP did a full login (" + took + ").";
        hint.shortText = "A roam took " + took + " with a full login despite a cached key";
    } else {
        hint.evidence.push_back({"802.11r for the client\u2019s AKM", "no", std::nullopt});
        hint.outcome = Outcome::apSide;
        hint.title = "No fast roaming";
        hint.text = "Each roam is a full 802.1X login (" + took + "). The network offers no 802.11r for 802.1X.";
        hint.shortText = "A roam took " + took + " with a full login, no 802.11r for 802.1X";
    }
    return hint;
}

} // namespace veltrane::HintEngine
