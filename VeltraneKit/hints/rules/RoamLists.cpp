#include "hints/rules/RoamRules.hpp"

#include "events/CodeTables.hpp"

#include <algorithm>

namespace veltrane {

namespace {

bool isRefusedFastTransition(const HintFacts::RoamFact& earlier, const HintFacts::RoamFact& roam) {
    if (earlier.outcome != "refused" || earlier.method != Roam::Method::ft || earlier.to != roam.to) return false;
    const double after = roam.time - earlier.time;
    return after > 0 && after <= HintFacts::RoamFact::lookBack;
}

} // namespace

std::vector<HintFacts::RoamFact> completedRoams(const HintFacts& facts) {
    std::vector<HintFacts::RoamFact> completed;
    for (const auto& roam : facts.roams)
        if (roam.outcome == "completed") completed.push_back(roam);
    return completed;
}

std::vector<HintFacts::RoamFact> countedRoams(const HintFacts& facts) {
    // The roams are in time order: a refused attempt that a retry follows lies within the look-back
    // just before it, so each roam looks back that far only.
    const auto& roams = facts.roams;
    std::vector<HintFacts::RoamFact> counted;
    for (std::size_t i = 0; i < roams.size(); ++i) {
        const auto& roam = roams[i];
        if (roam.outcome != "completed" || roam.fallback) continue;
        bool retry = false;
        for (std::size_t j = i; j-- > 0 && !retry;) {
            if (roam.time - roams[j].time > HintFacts::RoamFact::lookBack) break;
            retry = isRefusedFastTransition(roams[j], roam);
        }
        if (!retry) counted.push_back(roam);
    }
    return counted;
}

bool isFullLoginCase(const HintFacts::RoamFact& roam) {
    return roam.method == Roam::Method::fullLogin && (roam.offersFT.has_value() || roam.pmkid);
}

std::string roamMethodName(Roam::Method method) {
    switch (method) {
    case Roam::Method::ft: return "802.11r";
    case Roam::Method::pmkCaching: return "cached key";
    case Roam::Method::fullLogin: return "full 802.1X login";
    case Roam::Method::sae: return "SAE";
    case Roam::Method::other: return "PSK or open";
    }
    return "PSK or open";
}

std::string roamMethodText(Roam::Method method, std::optional<std::int64_t> akm) {
    if (method == Roam::Method::other && akm)
        if (auto name = Codes::akmName(*akm)) return std::string(*name);
    return roamMethodName(method);
}

void appendIfMissing(std::vector<std::int64_t>& list, std::int64_t value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

} // namespace veltrane
