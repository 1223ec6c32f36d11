/*
 * Notes a client whose power save, rather than its link, delays its traffic. clientDozes is a
 * chain of gates: frequent wakes, long dozes and downlink bunched after the wakes must come
 * together, and then delivery and signal must be good, which leaves a poor link out as the
 * explanation. A failed gate gives Passed, while a client that was not seen gives Untested. Past
 * the gates, the measured values are set beside their thresholds as evidence.
 */
#include "hints/rules/TrafficDelayRules.hpp"
#include "hints/rules/UntestedReasons.hpp"

#include "host/Notation.hpp"

namespace veltrane::HintEngine {

namespace {

// Whole milliseconds below a second, else seconds with one digit at most.
std::string delayText(double seconds) { return Notation::seconds(seconds); }

} // namespace

Check::Result clientDozes(const HintFacts& facts, const HintConfiguration& configuration) {
    if (!facts.serving) return Check::Untested{std::string(UntestedReason::clientNotSeen)};
    const auto delays = facts.delays();
    // Missing wake or doze figures count as no sign of dozing, not as an untested rule.
    if (!delays || !delays->wakesPerMinute || !delays->medianDoze) return Check::Passed{};
    const double perMinute = *delays->wakesPerMinute;
    const double doze = *delays->medianDoze;
    // Both limits are inclusive and must hold together, since frequent short dozes or rare long
    // ones are not this case. The negated form also turns a NaN into Passed.
    if (!(perMinute >= configuration.dozeWakesPerMinute) || !(doze >= configuration.dozeMedian)) return Check::Passed{};
    // This share ties the waiting frames to the dozes. Without it, frequent wakes alone would not
    // show that downlink traffic was held up.
    if (!delays->afterWakes || !(*delays->afterWakes >= configuration.dozeBurstShare)) return Check::Passed{};
    // Delivery must be good wherever it was measured: a doze on a lossy link is the loss rules' case.
    if (!facts.downlinkSuccess && !facts.uplinkSuccess) return Check::Passed{};
    // A good downlink with no uplink figure goes on, but a good downlink with a poor uplink stops
    // here.
    for (const auto& success : {facts.downlinkSuccess, facts.uplinkSuccess})
        if (success && !(*success >= configuration.baGood)) return Check::Passed{};
    if (!facts.apSignal || !(*facts.apSignal >= configuration.goodSignal)) return Check::Passed{};

    // The gates have established that afterWakes and apSignal hold values, so they are read below
    // without another test. The hold by the TIM and each single success figure may still be absent
    // and are tested where used.
    Hint hint;
    hint.outcome = Outcome::undecided;
    hint.note = true;
    hint.evidence.push_back({"wakes from power save",
                             Notation::integer(delays->wakes) + ", " + Notation::decimal(perMinute, 0) + " a minute",
                             "\u2265 " + Notation::decimal(configuration.dozeWakesPerMinute, 1) + " a minute"});
    hint.evidence.push_back({"median doze before a wake", delayText(doze), "\u2265 " + delayText(configuration.dozeMedian)});
    hint.evidence.push_back({"downlink right after a wake", Notation::percent(*delays->afterWakes, 1),
                             "\u2265 " + Notation::percent(configuration.dozeBurstShare, 0)});
    if (delays->powerSave)
        hint.evidence.push_back({"the AP\u2019s hold by the TIM, at least",
                                 "95th percentile " + delayText(delays->powerSave->p95) + ", longest " +
                                     delayText(delays->powerSave->longest),
                                 std::nullopt});
    if (facts.downlinkSuccess)
        hint.evidence.push_back({"DL success", Notation::percent(*facts.downlinkSuccess, 1),
                                 "\u2265 " + Notation::percent(configuration.baGood, 1)});
    if (facts.uplinkSuccess)
        hint.evidence.push_back({"UL success", Notation::percent(*facts.uplinkSuccess, 1),
                                 "\u2265 " + Notation::percent(configuration.baGood, 1)});
    hint.evidence.push_back({"AP at the sensor", Notation::dBm(*facts.apSignal), "\u2265 " + Notation::dBm(configuration.goodSignal)});

    hint.title = "Client dozes between bursts";
    hint.shortText = "dozes " + delayText(doze) + " between bursts";
    hint.text = "The client dozed " + delayText(doze) + " between bursts, " + Notation::decimal(perMinute, 0) +
                " wakes a minute";
    // The hold is optional: without it the dozing is still reported, and the sentence simply ends
    // after the wakes.
    if (delays->powerSave)
        hint.text += ", and the AP held the client\u2019s frames for at least " + delayText(delays->powerSave->longest) +
                     " by the TIM";
    hint.text += ". Each frame for the client waits at the AP until the client wakes. "
                 "A buffering stream does not notice this, but a call, a remote desktop or a game does.";
    return hint;
}

} // namespace veltrane::HintEngine
