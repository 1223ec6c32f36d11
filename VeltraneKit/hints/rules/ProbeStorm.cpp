/*
 * Reports a client that sends a burst of probe requests while connected, as found beforehand in
 * the facts. A missing count or window only makes the wording vaguer.
 */
#include "hints/rules/RateRules.hpp"
#include "hints/rules/RuleText.hpp"
#include "hints/rules/UntestedReasons.hpp"

#include "host/Notation.hpp"

namespace veltrane::HintEngine {

// With a count of 40 and a window of 10 the text is "40 probe requests in 10 s"; without a window
// it ends after "requests".
std::string probeCountText(std::int64_t count, const HintFacts& facts) {
    std::string text = Notation::integer(count) + " probe requests";
    if (facts.probeStormWindow) text += " in " + RuleText::whole(*facts.probeStormWindow) + " s";
    return text;
}

Check::Result probeStorm(const HintFacts& facts, const HintConfiguration&) {
    // The serving BSS matters only without a storm, where it separates untested from passed.
    if (!facts.probeStorm) {
        if (!facts.serving) return Check::Untested{std::string(UntestedReason::clientNotSeen)};
        return Check::Passed{};
    }
    const std::string count = facts.probeStormCount ? probeCountText(*facts.probeStormCount, facts) : "Many probe requests";
    Hint hint;
    hint.evidence.push_back({"probe requests", facts.probeStormCount ? count : "yes",
                             "\u2265 " + Notation::integer(facts.probeStormThreshold.value_or(0))});
    hint.title = "Searching while connected";
    hint.text = count + " while connected.";
    hint.shortText = count;
    hint.outcome = Outcome::clientSide;
    hint.time = facts.probeStormTime;
    return hint;
}

} // namespace veltrane::HintEngine
