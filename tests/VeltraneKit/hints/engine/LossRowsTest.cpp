/*
 * Runs made-up loss facts through the rule run and checks that the direction of the loss picks one
 * of three loss rules, while the other two pass. Each case sets the facts, runRules turns them
 * into checks, and checkOf picks out the check of a rule. The first case's facts then go through
 * judge, to see the same finding reach the outcome and the uplink answer.
 */
#include "hints/engine/HintEngine.hpp"

#include "../rules/LossFacts.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

// The result refers into the given vector, which must stay alive while the check is read.
const Check& checkOf(const std::vector<Check>& checks, const RuleName& rule) {
    const auto at = std::find_if(checks.begin(), checks.end(), [&](const Check& c) { return c.rule == rule; });
    EXPECT_NE(at, checks.end()) << rule.rawValue;
    return *at;
}

} // namespace

TEST(LossRowsTest, TheRuleRunStampsTheLossFindings) {
    const HintConfiguration configuration;
    struct Case {
        const char* name;
        LossFacts facts;
        RuleName finds;
        const char* title;
        std::vector<Question> questions;
    };
    // The same downlink value leads to different rules: 0.8 is a two-way loss when the uplink is
    // 0.8 too, but a downlink loss when the uplink is 0.98.
    const Case cases[] = {
        {"uplink",
         LossFacts{}.down(0.98).up(0.88).others({0.98, 0.99}, 0.87),
         RuleNames::uplinkLoss,
         "Losses towards the AP",
         {Question::uplink}},
        {"both ways",
         LossFacts{}.down(0.8).up(0.8),
         RuleNames::twoWayLoss,
         "Losses both ways",
         {Question::downlink, Question::uplink}},
        {"downlink",
         LossFacts{}.down(0.8).up(0.98),
         RuleNames::downlinkLoss,
         "Losses towards the client",
         {Question::downlink}},
    };
    const RuleName lossRules[] = {RuleNames::uplinkLoss, RuleNames::twoWayLoss, RuleNames::downlinkLoss};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto checks = HintEngine::runRules(c.facts, configuration);
        // All three rules are looked at in every case, so a second rule that also reports the loss
        // fails the test.
        for (const auto& rule : lossRules) {
            const auto& check = checkOf(checks, rule);
            if (rule != c.finds) {
                EXPECT_TRUE(passed(check.result)) << rule.rawValue;
                continue;
            }
            ASSERT_NE(check.finding(), nullptr);
            EXPECT_EQ(check.finding()->rule, c.finds);
            EXPECT_EQ(check.finding()->title, c.title);
            EXPECT_EQ(check.questions, c.questions);
        }
    }

    // A found loss decides the verdict of the window.
    const auto report = HintEngine::judge(LossFacts{}.down(0.98).up(0.88).others({0.98, 0.99}, 0.87), configuration);
    ASSERT_FALSE(report.hints.empty());
    EXPECT_EQ(report.outcome, Outcome::clientSide);
    EXPECT_EQ(report.answer(Question::uplink)->grade, Grade::poor);
}
