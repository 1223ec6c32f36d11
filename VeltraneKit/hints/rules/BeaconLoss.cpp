/*
 * Reports an AP whose beacons stayed away for at least the limit, and adds any restart or event
 * that Mist shows near the gap. A gap that was found counts at once; the limits of the capture
 * matter only when there is none, since they decide between passed and untested.
 */
#include "hints/rules/APSideRules.hpp"
#include "hints/rules/SilenceRules.hpp"
#include "hints/rules/UntestedReasons.hpp"
#include "hints/rules/Wording.hpp"

#include "host/Notation.hpp"

#include <charconv>
#include <cmath>

namespace veltrane::HintEngine {

// Writes the shortest digits that read back as the same number, with at least one decimal unless
// there is an exponent: 3 becomes "3.0" and 2.5 stays as it is. Values that are not finite become
// a dash.
std::string shortestDecimal(double x) {
    if (!std::isfinite(x)) return "\u2013";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
    std::string text(buffer, result.ptr);
    if (text.find('.') == std::string::npos && text.find('e') == std::string::npos) text += ".0";
    if (text.starts_with('-')) text.replace(0, 1, Notation::minusSign);
    return text;
}

Check::Result beaconLoss(const HintFacts& facts, const HintConfiguration& configuration) {
    using Limit = CaptureSource::Limit;
    if (facts.beaconGap && *facts.beaconGap >= configuration.beaconLoss) {
        const double gap = *facts.beaconGap;
        std::vector<double> times;
        // Both ends of the gap are offered, so a restart can be matched to the last beacon before
        // it or the first one after it. Without a start the list stays empty.
        if (facts.beaconGapStart) times = {*facts.beaconGapStart, *facts.beaconGapStart + gap};
        const auto restart = apRestartEvidence(facts, configuration, times);
        Hint hint;
        hint.outcome = Outcome::apSide;
        hint.title = "The AP stopped beaconing";
        hint.text = "No beacon for " + Notation::fixed(gap, 1) + " s while the sensor kept listening." + restart.sentence;
        hint.shortText = "No beacon for " + Notation::fixed(gap, 1) + " s";
        hint.evidence.push_back({"longest time without a beacon", Notation::fixed(gap, 1) + " s",
                                 "\u2265 " + shortestDecimal(configuration.beaconLoss) + " s", Evidence::Source::sensor});
        for (const auto& item : restart.evidence) hint.evidence.push_back(item);
        hint.time = facts.beaconGapStart;
        return hint;
    }
    // A missing channel may itself follow from missing radiotap headers, so that deeper reason is
    // named first.
    if (facts.sourceLimits.contains(Limit::channel))
        return Check::Untested{std::string(facts.sourceLimits.contains(Limit::radiotap) ? UntestedReason::noRadiotap
                                                                                        : UntestedReason::noChannel)};
    if (!facts.beaconGap && !facts.apSignal) return Check::Untested{signalUntestedReason(facts)};
    return Check::Passed{};
}

} // namespace veltrane::HintEngine
