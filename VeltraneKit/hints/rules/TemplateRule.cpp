// How a rule is added: one file per rule, beside this one.
//
// 1. Declare the judge in the header of its group (as SensorRules.hpp does):
//        Check::Result exampleRule(const HintFacts& facts, const HintConfiguration& configuration);
// 2. Write it in its own file. A judge reads only its two arguments, keeps no state, reads no
//    clock and never throws; a comparison with a value that is not a number must fail the way the
//    rule means it (write `!(x >= limit)` where NaN has to count as below):
//
//        #include "hints/rules/SensorRules.hpp"
//        #include "hints/rules/UntestedReasons.hpp"
//
//        namespace veltrane::HintEngine {
//
//        Check::Result exampleRule(const HintFacts& facts, const HintConfiguration& configuration) {
//            // Take the reason from UntestedReasons.hpp: the next steps key their remedies by it.
//            if (!facts.serving) return Check::Untested{std::string(UntestedReason::clientNotSeen)};
//            if (!(facts.captureSpan >= configuration.notHeardSpan)) return Check::Passed{};
//            Hint hint; // leave `rule` empty: the runner names it from the row
//            hint.outcome = Outcome::measurementLimit;
//            hint.title = "…";
//            hint.text = "…"; // whole sentences; numbers through Notation, "–" when not finite
//            hint.shortText = "…";
//            hint.evidence.push_back({"metric", "value", "\u2265 limit"});
//            return hint;
//        }
//
//        } // namespace veltrane::HintEngine
//
// 3. Insert its row in RuleTable.cpp at the rule's place in RuleNames::evaluationOrder; the table
//    test refuses a row out of order.
