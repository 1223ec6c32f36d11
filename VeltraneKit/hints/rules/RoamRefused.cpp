#include "hints/rules/RoamRules.hpp"

#include "events/CodeTables.hpp"
#include "hints/rules/UntestedReasons.hpp"
#include "host/Notation.hpp"

namespace veltrane::HintEngine {

Check::Result roamRefused(const HintFacts& facts, const HintConfiguration&) {
    if (facts.roams.empty()) return Check::Untested{std::string(UntestedReason::noRoam)};
    std::vector<const HintFacts::RoamFact*> refused;
    for (const auto& roam : facts.roams)
        if (roam.outcome == "refused" && roam.status && roamRefusalStatuses.contains(*roam.status))
            refused.push_back(&roam);
    if (refused.empty()) return Check::Passed{};

    const auto& first = *refused.front();
    const std::string status = Notation::integer(*first.status);
    const auto name = Codes::statusName(*first.status);
    const std::string named = status + (name ? " (" + std::string(*name) + ")" : std::string());

    Hint hint;
    hint.outcome = Outcome::apSide;
    hint.title = "Roam refused by the AP";
    hint.text = "The new AP refused the client with status " + named + ".";
    hint.shortText = "The new AP refused with status " + status;
    hint.time = first.time;
    hint.evidence = {
        {"refused roams",
         Notation::integer(static_cast<std::int64_t>(refused.size())) + " of " +
             Notation::integer(static_cast<std::int64_t>(facts.roams.size())),
         std::nullopt},
        {"status", named, "17, 53, 54, 55 or 82"},
        {"roam", first.from + " to " + first.to, std::nullopt},
    };
    return hint;
}

} // namespace veltrane::HintEngine
