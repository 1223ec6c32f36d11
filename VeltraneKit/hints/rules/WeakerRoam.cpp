/*
 * Finds a roam in which the client moved, without being steered, to an AP of the same band that is
 * clearly weaker at the sensor. Completed roams are filtered into candidates, and the first one
 * made near enough to the sensor becomes the hint. If there are candidates but none near, the
 * result is Untested and not Passed.
 */
#include "hints/rules/RoamRules.hpp"

#include "hints/rules/UntestedReasons.hpp"
#include "host/Notation.hpp"

#include <cmath>

namespace veltrane::HintEngine {

namespace {

using CaptureLimit = CaptureSource::Limit;

// The sensor stands in for the client only where it sits near it: a client heard strongly, or a
// capture made at the client when the client was not heard at all.
bool nearSensor(const HintFacts::RoamFact& roam, const HintFacts& facts, const HintConfiguration& configuration) {
    // A heard client is judged by its signal alone: one below the limit is not near, even if the
    // capture was made at the client.
    if (roam.clientSignal) return *roam.clientSignal >= configuration.clientNearSensor;
    return facts.place == CapturePlace::client;
}

} // namespace

Check::Result weakerRoam(const HintFacts& facts, const HintConfiguration& configuration) {
    if (facts.roams.empty()) return Check::Untested{std::string(UntestedReason::noRoam)};
    if (facts.sourceLimits.contains(CaptureLimit::signal))
        return Check::Untested{std::string(facts.sourceLimits.contains(CaptureLimit::radiotap) ? UntestedReason::noRadiotap
                                                                                               : UntestedReason::noSignal)};

    const double margin = facts.weakerRoamMargin;
    std::vector<HintFacts::RoamFact> candidates;
    // A missing signal change counts as 0 and cannot meet a positive margin. With a margin of 6
    // dB, a change of -8 qualifies and -4 does not.
    for (auto& roam : completedRoams(facts))
        if (roam.sameBand && !roam.steered && roam.signalChange.value_or(0) <= -margin)
            candidates.push_back(std::move(roam));
    if (candidates.empty()) return Check::Passed{};

    // Points into candidates, so that vector must not change from here on.
    const HintFacts::RoamFact* chosen = nullptr;
    for (const auto& roam : candidates)
        if (nearSensor(roam, facts, configuration)) {
            chosen = &roam;
            break;
        }
    // The signal was measured where the sensor is, so without nearness it says nothing about what
    // the client heard.
    if (!chosen || !chosen->signalChange)
        return Check::Untested{std::string(facts.place == CapturePlace::unknown && !facts.clientSignal
                                               ? UntestedReason::placeUnknown
                                               : UntestedReason::clientAway)};

    // The change is negative for a weaker AP; the sign is turned because the text says "weaker".
    const std::string weaker = Notation::dB(-*chosen->signalChange);
    const std::string lookBack = Notation::decimal(HintFacts::RoamFact::lookBack, 0);
    Hint hint;
    hint.outcome = Outcome::clientSide;
    hint.title = "Moves to a weaker AP";
    hint.text = "The client moved to an AP " + weaker + " weaker here.";
    hint.shortText = "The client moved to an AP " + weaker + " weaker here";
    hint.time = chosen->time;
    hint.evidence.push_back(
        {"the new AP at the sensor", weaker + " weaker", "\u2265 " + Notation::dB(margin) + ", same band"});
    if (chosen->signalHeardBefore)
        hint.evidence.push_back({"an AP last heard at the sensor",
                                 Notation::decimal(std::round(*chosen->signalHeardBefore), 0) + " s before the roam",
                                 "the " + lookBack + " s before"});
    // States what was not found. It holds because steered roams were filtered out above.
    hint.evidence.push_back({"sent away by the AP",
                             "no BTM request, encrypted action frame from the AP that may be one, or disconnect with "
                             "reason 12 or encrypted, in the " +
                                 lookBack + " s before",
                             std::nullopt});
    if (chosen->clientSignal)
        hint.evidence.push_back({"client at the sensor", Notation::dBm(*chosen->clientSignal),
                                 "\u2265 " + Notation::dBm(configuration.clientNearSensor)});
    return hint;
}

} // namespace veltrane::HintEngine
