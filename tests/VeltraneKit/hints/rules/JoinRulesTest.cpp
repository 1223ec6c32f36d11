/*
 * Checks the rules that explain a failed join: a refusal on the AP's side, a refusal over the
 * client's capabilities or security, and join requests that stay unanswered. The tests start from
 * the facts of seenFacts(), change the refusals or the unanswered joins, and run a HintEngine rule
 * with a default configuration. The helpers found, kind and reason then take the result apart. The
 * two refusal rules share one list of refusals and pick from it by status code, so several tests
 * run both on the same facts.
 */
#include "hints/rules/JoinRules.hpp"

#include "RuleChecks.hpp"

#include <gtest/gtest.h>

using namespace veltrane;
using namespace veltrane::RuleChecks;

namespace {

HintFacts refused(std::vector<HintFacts::Refusal> refusals) {
    auto facts = seenFacts();
    facts.refusals = std::move(refusals);
    return facts;
}

// The code must have a name, because the optional is dereferenced unchecked; status 12, for one,
// has none.
std::string statusName(std::int64_t code) { return std::string(*Codes::statusName(code)); }

} // namespace

TEST(JoinRulesTest, RefusedByTheAP) {
    const HintConfiguration configuration;
    // The third member of a refusal selects the evidence label: false gives "refused
    // authentication", true "refused association". Both rows carry status 17, so the text counts
    // 2, and the hint takes the earlier time, 2.
    const auto hint = found(HintEngine::associationRefused(refused({{2, 17, false}, {3, 17, true}}), configuration));
    EXPECT_EQ(hint.outcome, Outcome::apSide);
    EXPECT_EQ(hint.title, "The AP refuses the client");
    EXPECT_EQ(hint.text, "2 times, status 17: " + statusName(17) + ".");
    EXPECT_EQ(hint.shortText, "The AP refused with status 17");
    EXPECT_EQ(hint.time, 2);
    EXPECT_EQ(hint.evidence,
              (std::vector<Evidence>{{"refused authentication", "status 17", "17, 37, 53, 54, 55 or 82"},
                                     {"refused association", "status 17", "17, 37, 53, 54, 55 or 82"}}));
    EXPECT_EQ(kind(HintEngine::associationIncompatible(refused({{2, 17, false}}), configuration)), Kind::passed);
}

TEST(JoinRulesTest, RefusedForTheClientsCapabilities) {
    const HintConfiguration configuration;
    const auto three = found(
        HintEngine::associationIncompatible(refused({{1, 40, true}, {2, 40, true}, {3, 40, true}}), configuration));
    EXPECT_EQ(three.outcome, Outcome::clientSide);
    EXPECT_EQ(three.evidence, (std::vector<Evidence>{{"refused association", "status 40, 3 times",
                                                      "10, 13, 18, 31, 40 to 46 or 72"}}));
    EXPECT_EQ(three.text, "3 times, status 40 (" + statusName(40) +
                              "). The AP does not accept the client\u2019s capabilities or security.");

    // Status 12 is in neither set: only the 13 is matched, and one period ends the statuses.
    const auto mixed = refused({{1, 12, true}, {2, 13, false}, {4, 40, true}});
    EXPECT_EQ(kind(HintEngine::associationRefused(mixed, configuration)), Kind::passed);
    // Statuses 13 and 40 both match here, one from each kind of refusal. The count is therefore 2,
    // and the time is 2, not the 1 of the ignored status 12.
    const auto hint = found(HintEngine::associationIncompatible(mixed, configuration));
    EXPECT_EQ(hint.title, "The AP does not accept the client");
    EXPECT_EQ(hint.text, "2 times, status 13 (" + statusName(13) + "); status 40 (" + statusName(40) +
                             "). The AP does not accept the client\u2019s capabilities or security.");
    EXPECT_EQ(hint.shortText, "Capabilities or security refused (status 13 and 40)");
    EXPECT_EQ(hint.time, 2);
}

TEST(JoinRulesTest, StatusTextsAndFallback) {
    // A status without a name is its number alone; one refusal has no count.
    EXPECT_FALSE(Codes::statusName(12));
    EXPECT_EQ(HintEngine::refusedStatusesText({{1, 12, true}}), "Status 12.");
    // A repeated status is listed once: 17, 82, 17 becomes "17 and 82".
    EXPECT_EQ(HintEngine::refusalStatusList({{1, 17, true}, {1, 82, true}, {1, 17, true}}), "17 and 82");
    const HintConfiguration configuration;
    EXPECT_EQ(kind(HintEngine::associationRefused(refused({{1, 1, true}}), configuration)), Kind::passed);
    // The same unmatched status 1 no longer passes once the login was not captured; the rule then
    // reports a reason instead.
    auto uncaptured = refused({{1, 1, true}});
    uncaptured.loginCaptured = false;
    EXPECT_EQ(reason(HintEngine::associationIncompatible(uncaptured, configuration)), "no login captured");
}

TEST(JoinRulesTest, UnansweredJoins) {
    const HintConfiguration configuration;
    auto facts = seenFacts();
    // One unanswered request is below the limit of 2, so the rule passes.
    facts.unansweredJoins = 1;
    EXPECT_EQ(kind(HintEngine::joinUnanswered(facts, configuration)), Kind::passed);
    facts.unansweredJoins = 2;
    facts.unansweredJoinTime = 5;
    const auto two = found(HintEngine::joinUnanswered(facts, configuration));
    EXPECT_EQ(two.outcome, Outcome::undecided);
    EXPECT_EQ(two.title, "The AP does not answer");
    EXPECT_EQ(two.text, "The client asked to join 2 times without an answer from the AP.");
    EXPECT_EQ(two.shortText, "2 join requests without an answer");
    EXPECT_EQ(two.time, 5);
    EXPECT_EQ(two.evidence, (std::vector<Evidence>{{"requests without an answer", "2",
                                                    "\u2265 2, none answered within 1000 ms"}}));
    // A known AP signal adds a last evidence row, which has no limit to compare with.
    facts.apSignal = -71;
    EXPECT_EQ(found(HintEngine::joinUnanswered(facts, configuration)).evidence.back(),
              (Evidence{"AP at the sensor", "\u221271 dBm", std::nullopt}));
}
