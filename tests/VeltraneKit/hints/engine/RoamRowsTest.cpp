#include "hints/engine/HintEngine.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace veltrane;

namespace {

HintFacts::RoamFact completedRoam(double time, std::string from, std::string to) {
    HintFacts::RoamFact fact;
    fact.time = time;
    fact.from = std::move(from);
    fact.to = std::move(to);
    fact.method = Roam::Method::ft;
    fact.outcome = "completed";
    fact.duration = 0.05;
    return fact;
}

const Check& checkOf(const HintReport& report, const RuleName& rule) {
    const auto at = std::find_if(report.checks.begin(), report.checks.end(),
                                 [&](const Check& check) { return check.rule == rule; });
    EXPECT_NE(at, report.checks.end()) << rule.rawValue;
    return *at;
}

} // namespace

// A window in which the client is sent back and forth, declines BTM requests, and runs at its
// WLAN's rate limit: every finding carries its rule, and the two notes leave the roaming grade alone.
TEST(RoamRowsTest, FindingsThroughTheTableCarryTheirRuleNames) {
    const HintConfiguration configuration;
    const std::string a = "aa:aa:aa:aa:aa:01";
    const std::string b = "bb:bb:bb:bb:bb:02";
    HintFacts facts;
    facts.serving = b;
    facts.downlinkSuccess = 0.99;
    facts.uplinkSuccess = 0.99;
    facts.clientSignal = -50;
    facts.apSignal = -50;
    facts.roams = {completedRoam(0, a, b), completedRoam(15, b, a), completedRoam(30, a, b)};
    for (auto& roam : facts.roams) roam.sentByAP = roam.steered = true;
    HintFacts::BTM::Response declined;
    declined.status = 1;
    facts.btm.requests = 3;
    facts.btm.responses = {declined, declined, declined};
    MistClientLimit limit;
    limit.limit = MistWLANSettings::Limit{std::nullopt, 10000};
    facts.clientLimit = limit;
    HintFacts::Carried carried;
    carried.mbps = 10;
    carried.decoded = 1;
    carried.mpduRate = 100;
    facts.downlinkCarried = carried;
    facts.qbssUtilization = 0.2;

    const auto report = HintEngine::judge(facts, configuration);
    std::vector<RuleName> found;
    for (const auto& hint : report.hints) found.push_back(hint.rule);
    for (const auto& rule : {RuleNames::pingPong, RuleNames::btmDeclined, RuleNames::rateLimit})
        EXPECT_NE(std::find(found.begin(), found.end(), rule), found.end()) << rule.rawValue;

    const Hint* pingPong = checkOf(report, RuleNames::pingPong).finding();
    ASSERT_NE(pingPong, nullptr);
    EXPECT_EQ(pingPong->title, "Sent back and forth");
    EXPECT_EQ(pingPong->outcome, Outcome::apSide);
    EXPECT_EQ(checkOf(report, RuleNames::pingPong).questions, std::vector<Question>{Question::roaming});
    EXPECT_TRUE(checkOf(report, RuleNames::rateLimit).questions.empty());
    EXPECT_TRUE(std::holds_alternative<Check::Passed>(checkOf(report, RuleNames::slowRoam).result));

    // A passed btm-declined check is no sign of good roaming: without roams the grade stays open,
    // while one quiet roam that the graded rules pass makes it good.
    HintFacts quiet = facts;
    quiet.roams.clear();
    quiet.btm = {};
    // A weak AP with no neighbour heard leaves sticky-client untested, so only btm-declined could grade.
    quiet.apSignal = -75;
    const auto open = HintEngine::judge(quiet, configuration);
    EXPECT_TRUE(std::holds_alternative<Check::Passed>(checkOf(open, RuleNames::btmDeclined).result));
    EXPECT_FALSE(open.answer(Question::roaming)->grade);
    quiet.roams = {completedRoam(5, a, b)};
    EXPECT_EQ(HintEngine::judge(quiet, configuration).answer(Question::roaming)->grade, Grade::good);
}
