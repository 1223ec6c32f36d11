#pragma once

// The rule table: every rule with the questions its checks count for and its judge, in the order
// the runner evaluates them. A judge is a plain function of the window's facts and the thresholds:
// it keeps no state, reads no clock and never throws, so windows are judged on any thread.

#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/facts/HintFacts.hpp"
#include "hints/rules/RuleNames.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace veltrane {

using Judge = Check::Result (*)(const HintFacts& facts, const HintConfiguration& configuration);

struct Rule {
    RuleName name;
    std::vector<Question> questions; // the answers its checks count for, in this order
    Judge judge = nullptr;
    bool grades = true; // false: a passed check never grades a question good

    friend bool operator==(const Rule&, const Rule&) = default;
};

namespace HintEngine {

// The rows whose judges exist, in evaluation order. Built once, then only read.
const std::vector<Rule>& rules();
// The rules whose passed checks never grade a question.
const std::set<RuleName>& noteRules();
// The rules whose findings a recording has confirmed, with the recordings' names.
const std::map<RuleName, std::vector<std::string>>& confirmations();
// A finding of a rule that no recording has confirmed yet; a note never is.
bool isUnconfirmed(const Hint& hint);

} // namespace HintEngine
} // namespace veltrane
