/*
 * Warns that the capture itself lost frames, since gaps in it would otherwise be taken for losses
 * on the air. dropsHigh makes the decision; this rule words the result and tells a good capture
 * from one whose drops are unknown.
 */
#include "hints/rules/SensorRules.hpp"
#include "hints/rules/UntestedReasons.hpp"
#include "hints/rules/Wording.hpp"
#include "host/Notation.hpp"

namespace veltrane::HintEngine {

Check::Result drops(const HintFacts& facts, const HintConfiguration& configuration) {
    if (!dropsHigh(configuration, facts).high) {
        // Either figure is enough to pass. With neither, the answer is untested, and the reason
        // depends on whether the source has stated limits.
        if (facts.dropFraction || facts.dropBurst) return Check::Passed{};
        return Check::Untested{std::string(facts.sourceLimits.empty() ? UntestedReason::noCaptureStatistics
                                                                      : UntestedReason::dropsUnknown)};
    }
    const std::string dropped = Notation::integer(facts.dropped);
    Hint hint;
    hint.outcome = Outcome::measurementLimit;
    hint.title = "Capture not reliable";
    hint.text = "The sensor dropped " + dropped + " frames. Missing frames look like losses.";
    hint.shortText = "The sensor dropped " + dropped + " frames";
    std::string value = dropped;
    if (facts.dropFraction) value += " (" + Notation::percent(*facts.dropFraction, 1) + ")";
    hint.evidence.push_back({"drops", value, "\u2265 " + Notation::percent(configuration.dropFractionHigh, 1)});
    // Both rows are shown with their limits whichever figure was too high; an unknown burst
    // appears as a dash.
    hint.evidence.push_back({"most drops within a second",
                             facts.dropBurst ? Notation::integer(*facts.dropBurst) : std::string("\u2013"),
                             "\u2265 " + Notation::integer(configuration.droppedHigh)});
    return hint;
}

} // namespace veltrane::HintEngine
