/*
 * Reports an AP that left at least two join requests unanswered, and otherwise leaves the result
 * to loginFallback.
 */
#include "hints/rules/JoinRules.hpp"
#include "hints/rules/LoginRules.hpp"

#include "host/Notation.hpp"

namespace veltrane::HintEngine {

// How long a join request waits for its answer before it counts as unanswered, s.
static constexpr double answerWait = 1.0;

Check::Result joinUnanswered(const HintFacts& facts, const HintConfiguration&) {
    const std::int64_t n = facts.unansweredJoins;
    // One missing answer may be a single lost frame, so it makes no finding.
    if (n < 2) return loginFallback(facts);
    const std::string count = Notation::integer(n);
    Hint hint;
    hint.outcome = Outcome::undecided;
    hint.title = "The AP does not answer";
    hint.text = "The client asked to join " + count + " times without an answer from the AP.";
    hint.shortText = count + " join requests without an answer";
    hint.time = facts.unansweredJoinTime;
    // The wait only words the threshold here. The count arrives ready made in the facts, so
    // changing answerWait alters this text and not which requests count.
    hint.evidence.push_back({"requests without an answer", count,
                             "\u2265 2, none answered within " + Notation::milliseconds(answerWait)});
    if (facts.apSignal) hint.evidence.push_back({"AP at the sensor", Notation::dBm(*facts.apSignal), std::nullopt});
    return hint;
}

} // namespace veltrane::HintEngine
