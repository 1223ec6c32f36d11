/*
 * Feeds hand-made roam facts to the five roam judges and their helpers, and compares the findings
 * down to single evidence rows. Roams come from roam(), refusedRoam() or fullLogin(), go through
 * withRoams() into otherwise default facts, and reach a judge together with a HintConfiguration.
 * The result is then read with isPassed(), reasonOf() or findingOf(). Expected texts are spelled
 * out in full, so a change of wording, rounding or row order in a rule shows up here. Several
 * cases pin how the rules divide roams between them: a slow full login belongs to one judge or the
 * other, not to both.
 */
#include "hints/rules/RoamRules.hpp"

#include "RuleResults.hpp"

#include <gtest/gtest.h>

using namespace veltrane;
using namespace veltrane::testing;
using Method = Roam::Method;

namespace {

// Must stay equal to the address refusedRoam() writes as the origin of its roams; the refused-roam
// test expects A in its "A to C" row.
const std::string A = "aa:aa:aa:aa:aa:01";
const std::string B = "bb:bb:bb:bb:bb:02";
const std::string C = "cc:cc:cc:cc:cc:03";

// The roams keep the order in which they are listed, so the cases list them by rising time.
HintFacts withRoams(std::vector<HintFacts::RoamFact> roams) {
    HintFacts facts;
    facts.roams = std::move(roams);
    return facts;
}

// Replaces the 100 ms that roam() sets, also when the duration is nullopt. A known "no" for
// offersFT makes the roam a candidate of roamFullLogin; with the offer unset and no cached key the
// roam would fall to slowRoam instead.
HintFacts::RoamFact fullLogin(double time, std::optional<double> duration) {
    auto fact = roam(time, A, B, Method::fullLogin);
    fact.duration = duration;
    fact.offersFT = false;
    return fact;
}

std::vector<double> times(const std::vector<HintFacts::RoamFact>& roams) {
    std::vector<double> out;
    for (const auto& r : roams) out.push_back(r.time);
    return out;
}

} // namespace

// No roam at all must give untested, not passed. A judge that passed or found something would make
// reasonOf() return "<not untested>" and fail the comparison.
TEST(RoamRulesTest, EveryRoamJudgeIsUntestedWithoutARoam) {
    const HintConfiguration configuration;
    const HintFacts facts;
    for (auto judge : {&HintEngine::roamRefused, &HintEngine::roamFullLogin, &HintEngine::slowRoam,
                       &HintEngine::pingPong, &HintEngine::weakerRoam})
        EXPECT_EQ(reasonOf(judge(facts, configuration)), "no roam");
}

// The AKM number matters only for Method::other: 2 gives "PSK", while an unlisted 99 or a missing
// number falls back to "PSK or open". For the other methods the text comes from the method alone.
TEST(RoamRulesTest, MethodTexts) {
    EXPECT_EQ(roamMethodText(Method::ft, 9), "802.11r");
    EXPECT_EQ(roamMethodText(Method::pmkCaching, std::nullopt), "cached key");
    EXPECT_EQ(roamMethodText(Method::fullLogin, 1), "full 802.1X login");
    EXPECT_EQ(roamMethodText(Method::sae, 8), "SAE");
    EXPECT_EQ(roamMethodText(Method::other, 2), "PSK");
    EXPECT_EQ(roamMethodText(Method::other, 99), "PSK or open");
    EXPECT_EQ(roamMethodText(Method::other, std::nullopt), "PSK or open");
    EXPECT_EQ(roamMethodName(Method::other), "PSK or open");
}

// A completed roam is left out of the counted ones when a refused 802.11r attempt to the same BSS
// came before it by more than 0 and at most 5 s. With the refusal at 10 s, a retry at 13 or 15 s
// is dropped, and one at 16 s or at 10 s itself is kept. Another target, another method or the
// outcome "failed" also keeps it.
TEST(RoamRulesTest, CountedRoamsDropFallbacksAndRetriesAfterARefusedFastTransition) {
    struct Case {
        const char* name;
        HintFacts::RoamFact earlier;
        double retryAt;
        bool counted;
    };
    const Case cases[] = {
        {"3 s after a refused 802.11r attempt", refusedRoam(10, B, 53), 13, false},
        {"5 s after", refusedRoam(10, B, 53), 15, false},
        {"6 s after", refusedRoam(10, B, 53), 16, true},
        {"at the same time", refusedRoam(10, B, 53), 10, true},
        {"refused attempt to another BSS", refusedRoam(10, C, 53), 13, true},
        {"refused attempt with a full login", refusedRoam(10, B, 53, Method::fullLogin), 13, true},
        {"a failed 802.11r attempt", [] { auto r = refusedRoam(10, B, 53); r.outcome = "failed"; return r; }(), 13,
         true},
    };
    // The earlier attempt is not completed, so completedRoams() holds just the retry in each case.
    // That shows the filter belongs to countedRoams() and not to the completed list it is measured
    // against.
    for (const auto& c : cases) {
        const auto facts = withRoams({c.earlier, roam(c.retryAt, A, B)});
        EXPECT_EQ(countedRoams(facts).size(), c.counted ? 1u : 0u) << c.name;
        EXPECT_EQ(completedRoams(facts).size(), 1u) << c.name;
    }

    // A fallback roam is treated like a dropped retry: missing from the counted roams, present
    // among the completed ones.
    auto fallback = roam(20, A, C);
    fallback.fallback = true;
    const auto facts = withRoams({roam(1, A, B), fallback, roam(30, C, A)});
    EXPECT_EQ(times(countedRoams(facts)), (std::vector<double>{1, 30}));
    EXPECT_EQ(times(completedRoams(facts)), (std::vector<double>{1, 20, 30}));
}

// The refusal at 5 s has status 12, which is outside the set, so the one at 8 s with status 82 is
// reported and gives the hint its time. The refusal without a status cannot be the finding either,
// but both skipped refusals still count in the 3 of "1 of 3".
TEST(RoamRulesTest, RoamRefusedTakesTheFirstRefusalWithANamedCause) {
    const HintConfiguration configuration;
    auto facts = withRoams({refusedRoam(5, B, 12), refusedRoam(8, C, 82), refusedRoam(9, C, std::nullopt)});
    const Hint hint = findingOf(HintEngine::roamRefused(facts, configuration));
    EXPECT_EQ(hint.outcome, Outcome::apSide);
    EXPECT_EQ(hint.title, "Roam refused by the AP");
    EXPECT_EQ(hint.text, "The new AP refused the client with status 82 (refused, with a suggested BSS transition).");
    EXPECT_EQ(hint.shortText, "The new AP refused with status 82");
    EXPECT_EQ(hint.time, 8);
    // The judge hands back its hint without a rule name.
    EXPECT_TRUE(hint.rule.rawValue.empty());
    EXPECT_EQ(hint.evidence, (std::vector<Evidence>{
                                 {"refused roams", "1 of 3", std::nullopt},
                                 {"status", "82 (refused, with a suggested BSS transition)", "17, 53, 54, 55 or 82"},
                                 {"roam", A + " to " + C, std::nullopt},
                             }));

    // Statuses outside the set and refusals without a status never count.
    facts.roams = {refusedRoam(5, B, 12), refusedRoam(9, C, std::nullopt), roam(12, A, B)};
    EXPECT_TRUE(isPassed(HintEngine::roamRefused(facts, configuration)));
    // Status 17 is in the set, but this roam's outcome is "completed". The outcome has to be
    // "refused" before the status counts.
    facts.roams = {[] { auto r = roam(1, "x", "y"); r.status = 17; return r; }()};
    EXPECT_TRUE(isPassed(HintEngine::roamRefused(facts, configuration)));
}

// The limit is inclusive: 149 ms passes and 150 ms is found, as the threshold text with its
// "greater or equal" sign says.
TEST(RoamRulesTest, FullLoginAtTheSlowRoamLimit) {
    const HintConfiguration configuration; // slowRoam 0.15
    EXPECT_TRUE(isPassed(HintEngine::roamFullLogin(withRoams({fullLogin(1, 0.149)}), configuration)));
    const Hint hint = findingOf(HintEngine::roamFullLogin(withRoams({fullLogin(1, 0.150)}), configuration));
    EXPECT_EQ(hint.evidence.at(0), (Evidence{"roam with a full 802.1X login", "150 ms", "\u2265 150 ms"}));

    // A full login whose fast-roaming offer is unknown, without a cached key, is the slow-roam rule's.
    auto unknown = fullLogin(1, 2.0);
    // At 2 s the roam is far over the limit, so the pass below comes from the unset offer and not
    // from the length.
    unknown.offersFT.reset();
    EXPECT_TRUE(isPassed(HintEngine::roamFullLogin(withRoams({unknown}), configuration)));
    EXPECT_TRUE(isPassed(HintEngine::roamFullLogin(withRoams({roam(1, A, B, Method::ft)}), configuration)));
}

// The longest roam is reported, and a later one has to be strictly longer to replace an earlier
// one: 0.4 s against 0.4 s keeps the roam at 1 s, while 0.5 s moves the finding to the roam at 2
// s.
TEST(RoamRulesTest, FullLoginChoosesTheLongestAndTheEarlierOnATie) {
    HintConfiguration configuration;
    auto first = fullLogin(1, 0.4);
    // Set on the first roam alone, so the RADIUS row also proves that the evidence is read from
    // the chosen roam.
    first.waitServer = 0.25;
    const Hint tie = findingOf(HintEngine::roamFullLogin(withRoams({first, fullLogin(2, 0.4)}), configuration));
    EXPECT_EQ(tie.time, 1);
    EXPECT_EQ(tie.evidence.at(1), (Evidence{"RADIUS during that roam", "250 ms", std::nullopt}));
    EXPECT_EQ(findingOf(HintEngine::roamFullLogin(withRoams({first, fullLogin(2, 0.5)}), configuration)).time, 2);

    // At a limit of 0 roams without a duration qualify, but such a roam alone tells no time.
    configuration.slowRoam = 0;
    EXPECT_TRUE(isPassed(HintEngine::roamFullLogin(withRoams({fullLogin(1, std::nullopt)}), configuration)));
    // The roam without a duration counts as a candidate, hence "2 of 2". The finding itself needs
    // at least one candidate whose duration is known.
    EXPECT_EQ(
        findingOf(HintEngine::roamFullLogin(withRoams({fullLogin(1, std::nullopt), fullLogin(2, 0.01)}), configuration))
            .evidence.at(2)
            .value,
        "2 of 2");
}

// The fallback would win on length, 0.9 s against 0.3 s, yet the finding is the roam at 1 s. It is
// no candidate but stays in the total, so the row reads 1 candidate of 3 completed roams.
TEST(RoamRulesTest, FullLoginCountsCandidatesAgainstEveryCompletedRoam) {
    const HintConfiguration configuration;
    auto fallback = fullLogin(3, 0.9);
    fallback.fallback = true;
    const Hint hint =
        findingOf(HintEngine::roamFullLogin(withRoams({fullLogin(1, 0.3), fallback, roam(5, B, A)}), configuration));
    EXPECT_EQ(hint.evidence.at(2), (Evidence{"roams with a full login", "1 of 3", std::nullopt}));
    EXPECT_EQ(hint.time, 1);
}

TEST(RoamRulesTest, FullLoginCases) {
    const HintConfiguration configuration;
    struct Case {
        std::optional<bool> offersFT;
        bool pmkid;
        Evidence fourth;
        Outcome outcome;
        const char* title;
        const char* text;
        const char* shortText;
    };
    // The causes are tried in a fixed order. An 802.11r offer decides first, even with a cached
    // key as in the first case; next comes the cached key, whether the offer is unknown or "no";
    // last comes a known "no" without a key. Unknown without a key is missing here because that
    // roam is left to slowRoam.
    const Case cases[] = {
        {true, true, {"802.11r for the client\u2019s AKM", "yes", std::nullopt}, Outcome::clientSide,
         "Client skips 802.11r", "The client roams with a full login (420 ms) while the network offers 802.11r.",
         "A roam took 420 ms with a full login despite 802.11r"},
        {std::nullopt, true, {"cached key (PMKID) offered", "yes", std::nullopt}, Outcome::apSide,
         "AP ignores the cached key", "The client offered a cached key, yet the AP did a full login (420 ms).",
         "A roam took 420 ms with a full login despite a cached key"},
        {false, true, {"cached key (PMKID) offered", "yes", std::nullopt}, Outcome::apSide,
         "AP ignores the cached key", "The client offered a cached key, yet the AP did a full login (420 ms).",
         "A roam took 420 ms with a full login despite a cached key"},
        {false, false, {"802.11r for the client\u2019s AKM", "no", std::nullopt}, Outcome::apSide, "No fast roaming",
         "Each roam is a full 802.1X login (420 ms). The network offers no 802.11r for 802.1X.",
         "A roam took 420 ms with a full login, no 802.11r for 802.1X"},
    };
    for (const auto& c : cases) {
        auto fact = fullLogin(7, 0.42);
        fact.offersFT = c.offersFT;
        fact.pmkid = c.pmkid;
        const Hint hint = findingOf(HintEngine::roamFullLogin(withRoams({fact}), configuration));
        // Stops the test before index 3 is read. The row that names the deciding fact comes last,
        // after the duration, the RADIUS wait and the share of full logins.
        ASSERT_EQ(hint.evidence.size(), 4u) << c.title;
        EXPECT_EQ(hint.evidence[3], c.fourth) << c.title;
        EXPECT_EQ(hint.outcome, c.outcome) << c.title;
        EXPECT_EQ(hint.title, c.title);
        EXPECT_EQ(hint.text, c.text);
        EXPECT_EQ(hint.shortText, c.shortText);
        EXPECT_EQ(hint.time, 7);
    }
}

// The client's side is its wait plus the off-air time, 250 + 125 = 375 ms, and the AP's side is
// its wait plus the server's, also 375 ms. A tie goes to the client. The values are sums of powers
// of two, so the comparison is exact and no rounding can tip it.
TEST(RoamRulesTest, SlowRoamNamesTheSideThatWaited) {
    const HintConfiguration configuration;
    auto slow = roam(4, A, B, Method::ft);
    slow.duration = 0.8;
    slow.waitClient = 0.25;
    slow.offAir = 0.125;
    slow.waitAP = 0.25;
    slow.waitServer = 0.125;
    const Hint client = findingOf(HintEngine::slowRoam(withRoams({slow}), configuration));
    EXPECT_EQ(client.outcome, Outcome::clientSide);
    EXPECT_EQ(client.title, "Slow roam");
    EXPECT_EQ(client.text, "A roam took 800 ms, mostly waiting for the client.");
    EXPECT_EQ(client.shortText, "A roam took 800 ms, mostly waiting for the client");
    EXPECT_EQ(client.time, 4);
    // The AP row shows the AP's own 250 ms. The server's 125 ms counts when the sides are compared
    // but gets no row of its own.
    EXPECT_EQ(client.evidence, (std::vector<Evidence>{
                                   {"roam (802.11r)", "800 ms", "\u2265 150 ms"},
                                   {"off the air before the new AP", "125 ms", std::nullopt},
                                   {"waiting for the client", "250 ms", std::nullopt},
                                   {"waiting for the AP", "250 ms", std::nullopt},
                               }));

    // One more millisecond brings the AP's side to 376 ms against 375 ms, enough to change the
    // outcome and the text.
    slow.waitServer = 0.126;
    const Hint ap = findingOf(HintEngine::slowRoam(withRoams({slow}), configuration));
    EXPECT_EQ(ap.outcome, Outcome::apSide);
    EXPECT_EQ(ap.text, "A roam took 800 ms, mostly waiting for the AP.");

    // Without an off-air time the row shows a dash and the client's side counts its wait alone.
    slow.offAir.reset();
    // Back to the value that tied before, so the AP now leads, 375 to 250 ms, purely because the
    // off-air time is gone.
    slow.waitServer = 0.125;
    slow.method = Method::other;
    slow.akm = 2;
    const Hint noOffAir = findingOf(HintEngine::slowRoam(withRoams({slow}), configuration));
    EXPECT_EQ(noOffAir.outcome, Outcome::apSide);
    EXPECT_EQ(noOffAir.evidence.at(0).metric, "roam (PSK)");
    EXPECT_EQ(noOffAir.evidence.at(1).value, "\u2013");
}

// A full login goes to roamFullLogin once the 802.11r offer is known or a cached key was offered.
// These roams take 3 s and still pass here until both are absent, so that one slow login is not
// reported by two rules.
TEST(RoamRulesTest, SlowRoamLeavesTheFullLoginCasesToTheirRule) {
    const HintConfiguration configuration;
    auto known = fullLogin(1, 3.0);
    EXPECT_TRUE(isPassed(HintEngine::slowRoam(withRoams({known}), configuration)));
    known.offersFT.reset();
    known.pmkid = true;
    EXPECT_TRUE(isPassed(HintEngine::slowRoam(withRoams({known}), configuration)));
    known.pmkid = false;
    const Hint unknown = findingOf(HintEngine::slowRoam(withRoams({known}), configuration));
    EXPECT_EQ(unknown.evidence.at(0).metric, "roam (full 802.1X login)");

    // The retry just after a refused 802.11r attempt is no slow roam of its own; an equal later one loses.
    auto retry = roam(13, A, B);
    retry.duration = 2.0;
    auto later = roam(20, B, A);
    later.duration = 0.2;
    auto tie = roam(30, A, B);
    tie.duration = 0.2;
    EXPECT_EQ(findingOf(HintEngine::slowRoam(withRoams({refusedRoam(10, B, 53), retry, later, tie}), configuration)).time,
              20);
    // The 100 ms that roam() sets is below the limit of 150 ms.
    EXPECT_TRUE(isPassed(HintEngine::slowRoam(withRoams({roam(1, A, B)}), configuration)));
}

// A chain is a run of roams in which each one reverses the one before, with at least 3 roams and
// at most the window between the first and the last. The hint takes its time from the chain's
// first roam.
TEST(RoamRulesTest, PingPongChains) {
    const HintConfiguration configuration; // 3 roams in 60 s
    struct Case {
        const char* name;
        std::vector<HintFacts::RoamFact> roams;
        double window;
        std::optional<std::string> first; // the first row's value when found
        std::optional<double> time;
    };
    // When a chain outgrows the window, its oldest legs are dropped. With roams at 0, 50, 100 and
    // 105 s the first one goes, because 100 s is more than 60, and 50 to 105 s remains as "3 in 55
    // s". More roams beat fewer, equal counts keep the earlier chain, and a span of exactly 60 s
    // still fits.
    const Case cases[] = {
        {"A-B-A-B at 0, 20, 40 s", {roam(0, A, B), roam(20, B, A), roam(40, A, B)}, 60, "3 in 40 s", 0},
        {"A-B, B-A, A-C", {roam(0, A, B), roam(20, B, A), roam(40, A, C)}, 60, std::nullopt, std::nullopt},
        {"the third roam drops the first", {roam(0, A, B), roam(50, B, A), roam(100, A, B)}, 60, std::nullopt,
         std::nullopt},
        {"a chain that goes on past its first leg",
         {roam(0, A, B), roam(50, B, A), roam(100, A, B), roam(105, B, A)}, 60, "3 in 55 s", 50},
        {"exactly at the window", {roam(0, A, B), roam(30, B, A), roam(60, A, B)}, 60, "3 in 60 s", 0},
        {"two chains of equal length",
         {roam(0, A, B), roam(10, B, A), roam(20, A, B), roam(100, A, C), roam(110, C, A), roam(120, A, C)}, 60,
         "3 in 20 s", 0},
        {"a longer later chain wins",
         {roam(0, A, B), roam(10, B, A), roam(20, A, B), roam(100, A, C), roam(110, C, A), roam(120, A, C),
          roam(125, C, A)},
         60, "4 in 25 s", 100},
        {"span rounded half away from zero", {roam(0, A, B), roam(10, B, A), roam(20.5, A, B)}, 60, "3 in 21 s", 0},
    };
    for (const auto& c : cases) {
        HintConfiguration local = configuration;
        local.pingPongWindow = c.window;
        const auto result = HintEngine::pingPong(withRoams(c.roams), local);
        if (!c.first) {
            EXPECT_TRUE(isPassed(result)) << c.name;
            continue;
        }
        const Hint hint = findingOf(result);
        ASSERT_FALSE(hint.evidence.empty()) << c.name;
        EXPECT_EQ(hint.evidence[0].value, *c.first) << c.name;
        EXPECT_EQ(hint.time, c.time) << c.name;
    }

    // Refused roams never join a chain; fallbacks do.
    auto fallback = roam(20, B, A);
    fallback.fallback = true;
    // Without the fallback, two roams from A to B would be left with no way back between them, so
    // this finding depends on the fallback being accepted.
    EXPECT_FALSE(isPassed(HintEngine::pingPong(withRoams({roam(0, A, B), fallback, roam(40, A, B)}), configuration)));
    // Three roams are listed but only two are completed, one short of a chain.
    EXPECT_TRUE(isPassed(
        HintEngine::pingPong(withRoams({roam(0, A, B), refusedRoam(10, A, 17), roam(20, B, A)}), configuration)));
}

TEST(RoamRulesTest, PingPongWordingBySender) {
    HintConfiguration configuration;
    // Marks the first so many legs as sent by the AP and the first so many as steered. With sent
    // no larger than steered, each sent leg is also a steered one, and the difference is the
    // number of legs whose sender is uncertain.
    const auto chain = [](int sent, int steered) {
        std::vector<HintFacts::RoamFact> roams{roam(0, A, B), roam(20, B, A), roam(40, A, B)};
        for (int i = 0; i < 3; ++i) {
            roams[i].sentByAP = i < sent;
            roams[i].steered = i < steered;
        }
        return withRoams(roams);
    };
    struct Case {
        int sent;
        int steered;
        const char* title;
        Outcome outcome;
        const char* text;
        const char* shortText;
        std::size_t rows;
    };
    // The AP is blamed only when it sent all three legs. If all were steered but not all provably
    // sent, the outcome is undecided; with fewer steered legs it is the client's side. The fourth
    // row appears whenever some leg is steered but not known as sent, even in the mixed case,
    // where it reads 2 - 1 = "1 of 3".
    const Case cases[] = {
        {3, 3, "Sent back and forth", Outcome::apSide, "3 roams between two APs in 40 s, each sent by the AP.",
         "3 roams between two APs in 40 s, each sent by the AP", 3},
        {0, 3, "Roams back and forth", Outcome::undecided,
         "3 roams between two APs in 40 s. The AP may have sent each one, but the requests are encrypted.",
         "3 roams between two APs in 40 s, possibly each sent by the AP", 4},
        {1, 2, "Roams back and forth", Outcome::clientSide, "3 roams between two APs in 40 s.",
         "3 roams between two APs in 40 s", 4},
        {0, 0, "Roams back and forth", Outcome::clientSide, "3 roams between two APs in 40 s.",
         "3 roams between two APs in 40 s", 3},
    };
    for (const auto& c : cases) {
        const Hint hint = findingOf(HintEngine::pingPong(chain(c.sent, c.steered), configuration));
        EXPECT_EQ(hint.title, c.title);
        EXPECT_EQ(hint.outcome, c.outcome) << c.text;
        EXPECT_EQ(hint.text, c.text);
        EXPECT_EQ(hint.shortText, c.shortText);
        ASSERT_EQ(hint.evidence.size(), c.rows) << c.text;
        EXPECT_EQ(hint.evidence[1], (Evidence{"APs", A + " and " + B, std::nullopt}));
        EXPECT_EQ(hint.evidence[2].value, std::to_string(c.sent) + " of 3");
        if (c.rows == 4) {
            EXPECT_EQ(hint.evidence[3], (Evidence{"possibly sent by the AP (encrypted, PMF)",
                                                  std::to_string(c.steered - c.sent) + " of 3", std::nullopt}));
        }
    }
    const Hint plain = findingOf(HintEngine::pingPong(chain(0, 0), configuration));
    EXPECT_EQ(plain.evidence[0].threshold, "\u2265 3 in 60 s");
    // The window in the threshold is cut off, not rounded: 90.9 becomes 90. The measured span in
    // the first row is rounded instead, 20.5 to 21.
    configuration.pingPongWindow = 90.9;
    EXPECT_EQ(findingOf(HintEngine::pingPong(chain(0, 0), configuration)).evidence[0].threshold, "\u2265 3 in 90 s");
    // Far beyond the range of the built-in integer types, so the text must not be made by
    // converting the window to one of them.
    configuration.pingPongWindow = 1e300;
    EXPECT_EQ(findingOf(HintEngine::pingPong(chain(0, 0), configuration)).evidence[0].threshold,
              "\u2265 3 in " + truncatedText(1e300) + " s");
}

// The row needs both a known signal change and a roam within one band; if either is missing it is
// left out altogether, leaving three rows.
TEST(RoamRulesTest, PingPongSignalRowOnlyWithinOneBand) {
    const HintConfiguration configuration;
    auto first = roam(0, A, B);
    first.signalChange = -7.25;
    const auto rows = [&](bool sameBand, std::optional<double> change) {
        // Works on a copy, so the calls below do not influence each other. The values sit on the
        // chain's first roam.
        auto head = first;
        head.sameBand = sameBand;
        head.signalChange = change;
        return findingOf(HintEngine::pingPong(withRoams({head, roam(20, B, A), roam(40, A, B)}), configuration)).evidence;
    };
    const auto within = rows(true, -7.25);
    ASSERT_EQ(within.size(), 4u);
    // The sign is dropped and one decimal is kept. 7.25 lies exactly between 7.2 and 7.3, and the
    // lower, even digit is expected; 4.0 below is written without a decimal.
    EXPECT_EQ(within[3], (Evidence{"signal difference at the sensor", "7.2 dB", std::nullopt}));
    EXPECT_EQ(rows(true, 4.0).at(3).value, "4 dB");
    EXPECT_EQ(rows(false, -7.25).size(), 3u);
    EXPECT_EQ(rows(true, std::nullopt).size(), 3u);
}
