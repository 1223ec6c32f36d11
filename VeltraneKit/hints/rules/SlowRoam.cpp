/*
 * Picks the longest roam that reaches the slowRoam limit and names the side that took most of its
 * time. A window without roams is untested; one whose roams are all short, or full logins left out
 * here, passes.
 */
#include "hints/rules/RoamRules.hpp"

#include "hints/rules/UntestedReasons.hpp"
#include "host/Notation.hpp"

namespace veltrane::HintEngine {

Check::Result slowRoam(const HintFacts& facts, const HintConfiguration& configuration) {
    if (facts.roams.empty()) return Check::Untested{std::string(UntestedReason::noRoam)};
    const HintFacts::RoamFact* chosen = nullptr;
    // Kept in a local because chosen points into it until the hint is built.
    const auto counted = countedRoams(facts);
    for (const auto& roam : counted) {
        // An unknown duration counts as 0, and the negated comparison also skips a duration that
        // is not a number. With a limit of 0.15, roams of 0.2, 0.5 and 0.5 make the first 0.5 the
        // chosen one.
        if (isFullLoginCase(roam) || !(roam.duration.value_or(0) >= configuration.slowRoam)) continue;
        // On equal durations the earlier roam stays.
        if (!chosen || roam.duration.value_or(0) > chosen->duration.value_or(0)) chosen = &roam;
    }
    // With a limit of 0 or less, a roam of unknown duration can be chosen, so the duration is
    // tested before it is read.
    if (!chosen || !chosen->duration) return Check::Passed{};

    const std::string took = Notation::milliseconds(*chosen->duration);
    // Time on RADIUS counts on the AP's side: the AP chose to wait for its server.
    const bool client = chosen->waitClient + chosen->offAir.value_or(0) >= chosen->waitAP + chosen->waitServer;
    Hint hint;
    hint.outcome = client ? Outcome::clientSide : Outcome::apSide;
    hint.title = "Slow roam";
    hint.shortText = "A roam took " + took + ", mostly waiting for the " + (client ? "client" : "AP");
    hint.text = hint.shortText + ".";
    hint.time = chosen->time;
    hint.evidence = {
        {"roam (" + roamMethodText(chosen->method, chosen->akm) + ")", took,
         "\u2265 " + Notation::milliseconds(configuration.slowRoam)},
        {"off the air before the new AP",
         chosen->offAir ? Notation::milliseconds(*chosen->offAir) : std::string("\u2013"), std::nullopt},
        {"waiting for the client", Notation::milliseconds(chosen->waitClient), std::nullopt},
        {"waiting for the AP", Notation::milliseconds(chosen->waitAP), std::nullopt},
    };
    return hint;
}

} // namespace veltrane::HintEngine
