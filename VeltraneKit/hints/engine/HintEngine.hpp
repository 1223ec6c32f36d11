#pragma once

// The verdict of one window: every rule of the table run over its facts, the six questions graded
// from the checks and the facts, and the report with the findings in display order, the outcome
// and a one-paragraph reason. Pure functions of their arguments.

#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/facts/HintFacts.hpp"
#include "hints/rules/RuleTable.hpp"

#include <optional>
#include <string>
#include <vector>

namespace veltrane::HintEngine {

// The facts the judges see: for a window untested as a whole, without the delivery shares. Those
// given when nothing is left out, else the copy made in `copy`: a session's facts carry its whole
// Mist series, and a copy of them for every judgement is what judging a long session held most.
const HintFacts& judgedFacts(const HintFacts& facts, std::optional<HintFacts>& copy);

// One check per row of the rule table, in table order.
std::vector<Check> runRules(const HintFacts& facts, const HintConfiguration& configuration);
// The same over a given table.
std::vector<Check> runRules(const HintFacts& facts, const HintConfiguration& configuration,
                            const std::vector<Rule>& table);

// The report of these checks; its window is absent and its window grades empty.
HintReport summary(std::vector<Check> checks, const HintFacts& facts, const HintConfiguration& configuration);

HintReport judge(const HintFacts& facts, const HintConfiguration& configuration);

// One answer per question, in question order.
std::vector<Answer> gradeQuestions(const std::vector<Check>& checks, const HintFacts& facts,
                                   const HintConfiguration& configuration);
Answer gradeQuestion(Question question, const std::vector<Check>& checks, const HintFacts& facts,
                     const HintConfiguration& configuration);

} // namespace veltrane::HintEngine

namespace veltrane {

// The texts without repeats, each at the place of its first appearance.
std::vector<std::string> uniqueInOrder(const std::vector<std::string>& texts);

} // namespace veltrane
