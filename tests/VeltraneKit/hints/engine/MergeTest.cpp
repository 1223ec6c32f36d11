/*
 * Merges findings made for the whole session with findings made per window and checks what is left
 * of each rule. hint() makes a finding, sessionChecks() spreads the session's findings over the
 * full table of checks, and byRule() groups those of the windows. mergeWindowFindings() takes
 * both, plus the windows in which other stations lose, and checkOf() reads the outcome by rule.
 * The remaining tests call the parts directly: joining windows, ranking and sorting findings, and
 * looking up a rule's place in the table.
 */
#include "hints/engine/Judging.hpp"

#include "hints/rules/RuleNames.hpp"

#include <gtest/gtest.h>

#include <limits>

// One rule per symptom over overlapping windows, congestion dropped where the AP's other stations
// lose, and each rule once with its merged windows or moments.

using namespace veltrane;
namespace R = veltrane::RuleNames;

namespace {

// The title is just the rule's name. No time is set here: tests about moments fill it in
// afterwards.
Hint hint(const RuleName& rule, std::optional<TimeWindow> window = std::nullopt,
          std::optional<double> severity = std::nullopt, bool note = false) {
    Hint h;
    h.rule = rule;
    h.title = rule.rawValue;
    h.window = window;
    h.severity = severity;
    h.note = note;
    return h;
}

// The session checks in evaluation order: `found` for the given session hints, passed for the rest.
std::vector<Check> sessionChecks(const std::vector<Hint>& found) {
    std::vector<Check> checks;
    for (const std::string_view name : RuleNames::evaluationOrder) {
        Check check{RuleName{std::string(name)}, {}, Check::Passed{}};
        // If two given hints share a rule, the later one stays. A hint whose rule is not in the
        // evaluation order gets no check and is silently left out.
        for (const Hint& h : found)
            if (h.rule == check.rule) check.result = h;
        checks.push_back(check);
    }
    return checks;
}

// Gives a reference into the vector, so the merged checks must outlive it. A missing rule throws,
// which ends the test with the rule's name instead of reading a wrong check.
const Check& checkOf(const std::vector<Check>& checks, const RuleName& rule) {
    for (const auto& check : checks)
        if (check.rule == rule) return check;
    throw std::runtime_error("no check of " + rule.rawValue);
}

// Findings of one rule keep the order they were given in, which matters where equal severities are
// settled by the first.
HintEngine::HintsByRule byRule(const std::vector<Hint>& hints) {
    HintEngine::HintsByRule map;
    for (const Hint& h : hints) map[h.rule].push_back(h);
    return map;
}

constexpr TimeWindow w0{0, 60};

} // namespace

TEST(MergeWindowFindings, TheStrongerLossStandsOverAnOverlappingWindow) {
    // The downlink window 0 to 20 (0.5) and the uplink window 10 to 30 (0.3) share 10 to 20, so
    // the weaker uplink window goes. The one from 100 to 120 meets no downlink window and stays.
    const auto merged = HintEngine::mergeWindowFindings(
        sessionChecks({hint(R::uplinkLoss, std::nullopt, 0.4)}),
        byRule({hint(R::downlinkLoss, TimeWindow{0, 20}, 0.5), hint(R::uplinkLoss, TimeWindow{10, 30}, 0.3),
                hint(R::uplinkLoss, TimeWindow{100, 120}, 0.3)}),
        {});
    const Hint* down = checkOf(merged, R::downlinkLoss).finding();
    ASSERT_TRUE(down);
    EXPECT_EQ(down->windows, (std::vector<TimeWindow>{{0, 20}}));
    // The session's uplink loss (0.4) ranks below the standing downlink window (0.5): only the
    // uplink window apart from it is left.
    const Hint* up = checkOf(merged, R::uplinkLoss).finding();
    ASSERT_TRUE(up);
    // The severity is that of the surviving window, 0.3, and not the 0.4 of the session finding
    // that was beaten.
    EXPECT_EQ(up->severity, 0.3);
    EXPECT_EQ(up->windows, (std::vector<TimeWindow>{{100, 120}}));
}

TEST(MergeWindowFindings, WithoutSeverityTheTableOrderDecides) {
    // The windows share 5 to 20. Severity 9 against 3 would favour weak coverage if it counted in
    // this group, but the sticky client comes earlier in the table and wins.
    const auto merged = HintEngine::mergeWindowFindings(
        sessionChecks({}),
        byRule({hint(R::weakCoverage, TimeWindow{0, 20}, 9), hint(R::stickyClient, TimeWindow{5, 25}, 3)}), {});
    ASSERT_TRUE(checkOf(merged, R::stickyClient).finding());
    EXPECT_EQ(checkOf(merged, R::weakCoverage).result, Check::Result{Check::Passed{}});
}

TEST(MergeWindowFindings, ASessionFindingBeatenInItsGroupTurnsPassed) {
    // Neither finding has a window, yet they compete: findings of the session are rivals in their
    // group without any overlap to test.
    auto untested = sessionChecks({hint(R::weakCoverage, std::nullopt, 2), hint(R::stickyClient, std::nullopt, 1)});
    // A check that was never tested must come out as it went in, with its reason. Turning it into
    // a pass would claim a result nobody measured.
    for (auto& check : untested)
        if (check.rule == R::saeConfig) check.result = Check::Untested{"no SAE captured"};
    const auto merged = HintEngine::mergeWindowFindings(untested, {}, {});
    ASSERT_TRUE(checkOf(merged, R::stickyClient).finding());
    EXPECT_EQ(checkOf(merged, R::weakCoverage).result, Check::Result{Check::Passed{}});
    EXPECT_EQ(checkOf(merged, R::saeConfig).result, Check::Result{Check::Untested{"no SAE captured"}});
}

TEST(MergeWindowFindings, NotesNeverCompete) {
    // The windows share 5 to 20, where two findings of this group would leave only the sticky
    // client. The note is exempt, so both stay.
    const auto merged = HintEngine::mergeWindowFindings(
        sessionChecks({}),
        byRule({hint(R::weakCoverage, TimeWindow{0, 20}, std::nullopt, true), hint(R::stickyClient, TimeWindow{5, 25})}),
        {});
    const Hint* note = checkOf(merged, R::weakCoverage).finding();
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->note);
    EXPECT_TRUE(checkOf(merged, R::stickyClient).finding());
}

TEST(MergeWindowFindings, OthersLosingDropTheSessionCongestionAndItsOverlappingWindows) {
    // The others lose from 15 to 35, which meets the congestion window 0 to 20 but not 200 to 220.
    // Only the latter is left, and its 0.5 replaces the session's 0.9.
    const auto merged = HintEngine::mergeWindowFindings(
        sessionChecks({hint(R::congestion, std::nullopt, 0.9)}),
        byRule({hint(R::congestion, TimeWindow{0, 20}, 0.8), hint(R::congestion, TimeWindow{200, 220}, 0.5)}),
        {TimeWindow{15, 35}});
    const Hint* congestion = checkOf(merged, R::congestion).finding();
    ASSERT_TRUE(congestion);
    EXPECT_EQ(congestion->severity, 0.5);
    EXPECT_EQ(congestion->windows, (std::vector<TimeWindow>{{200, 220}}));

    const auto untouched = HintEngine::mergeWindowFindings(sessionChecks({hint(R::congestion, std::nullopt, 0.9)}),
                                                           {}, {});
    ASSERT_TRUE(checkOf(untouched, R::congestion).finding());
    EXPECT_EQ(checkOf(untouched, R::congestion).finding()->severity, 0.9);
    // One window of losses anywhere is enough to drop the session's congestion, since that finding
    // has no window to compare with. With nothing to take its place, the check turns passed.
    const auto gone = HintEngine::mergeWindowFindings(sessionChecks({hint(R::congestion, std::nullopt, 0.9)}), {},
                                                      {TimeWindow{500, 520}});
    EXPECT_EQ(checkOf(gone, R::congestion).result, Check::Result{Check::Passed{}});
}

TEST(MergeWindowFindings, BestOfTheWindowsWithTheirWindowsMerged) {
    const auto merged = HintEngine::mergeWindowFindings(
        sessionChecks({}),
        byRule({hint(R::congestion, TimeWindow{0, 60}, 0.5), hint(R::congestion, TimeWindow{60, 120}, 0.7),
                hint(R::congestion, TimeWindow{121, 180}, 0.7)}),
        {});
    const Hint* best = checkOf(merged, R::congestion).finding();
    ASSERT_TRUE(best);
    EXPECT_EQ(best->window, (TimeWindow{60, 120})); // the first of equal severities
    // The windows come from all three findings, not just the best one. The first two meet at 60
    // and join, while the third starts at 121, one second after 120, and stays apart.
    EXPECT_EQ(best->windows, (std::vector<TimeWindow>{{0, 120}, {121, 180}}));
}

TEST(MergeWindowFindings, MomentsWithoutSeverityBecomeTimes) {
    // Three findings give two times: the session and the first window both report 50, which is
    // kept once, and 12 is sorted before it although its window was given second.
    auto session = hint(R::apDisconnect);
    session.time = 50;
    auto a = hint(R::apDisconnect, TimeWindow{40, 60});
    a.time = 50;
    auto b = hint(R::apDisconnect, TimeWindow{10, 30});
    b.time = 12;
    const auto merged = HintEngine::mergeWindowFindings(sessionChecks({session}), byRule({a, b}), {});
    const Hint* found = checkOf(merged, R::apDisconnect).finding();
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->window);
    EXPECT_EQ(found->times, (std::vector<double>{12, 50}));
    // Once a finding is told by its times, the windows in which it was noticed are dropped.
    EXPECT_TRUE(found->windows.empty());
}

TEST(MergeWindowFindings, AWindowFindingReplacesASessionNote) {
    // A finding outranks a note whatever their severities: 0.2 wins here over the session's note
    // of 0.9.
    const auto merged = HintEngine::mergeWindowFindings(
        sessionChecks({hint(R::congestion, std::nullopt, 0.9, true)}),
        byRule({hint(R::congestion, TimeWindow{0, 20}, 0.1, true), hint(R::congestion, w0, 0.2)}), {});
    const Hint* best = checkOf(merged, R::congestion).finding();
    ASSERT_TRUE(best);
    EXPECT_FALSE(best->note);
    EXPECT_EQ(best->windows, (std::vector<TimeWindow>{w0})); // only the findings of its kind
}

TEST(MergeWindowFindings, ASeverityThatIsNotANumberRanksAsNone) {
    // A NaN compares false with everything, so ranking by plain comparison would give the sort an
    // inconsistent order. The forty hints mix NaN at even positions with rising severities at odd
    // ones to provoke that.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Hint> hints;
    for (int i = 0; i < 40; ++i) {
        const double t = i * 10;
        hints.push_back(hint(i % 3 == 0 ? R::uplinkLoss : i % 3 == 1 ? R::twoWayLoss : R::downlinkLoss,
                             TimeWindow{t, t + 20}, i % 2 == 0 ? nan : 0.01 * i));
    }
    HintEngine::RuleOrder order{{R::uplinkLoss, 0}, {R::twoWayLoss, 1}, {R::downlinkLoss, 2}};
    auto sorted = hints;
    HintEngine::sortByPriority(sorted, true, order);
    // The largest real severity is that of the last hint, 0.01 * 39. Each NaN has to sort behind
    // every number.
    EXPECT_DOUBLE_EQ(*sorted.front().severity, 0.39);
    EXPECT_TRUE(std::isnan(*sorted.back().severity));
    // NaN and an absent severity tie, so the table order decides in both lines: uplink comes
    // before downlink whichever of the two holds the NaN.
    EXPECT_FALSE(HintEngine::ranksBefore(hint(R::downlinkLoss, w0, nan), hint(R::uplinkLoss, w0), true, order));
    EXPECT_TRUE(HintEngine::ranksBefore(hint(R::uplinkLoss, w0, nan), hint(R::downlinkLoss, w0), true, order));
    const auto merged = HintEngine::mergeWindowFindings(sessionChecks({}), byRule(hints), {});
    EXPECT_TRUE(checkOf(merged, R::downlinkLoss).finding());
}

TEST(MergeWindows, TouchingWindowsJoin) {
    // The windows are given out of order, and sharing the endpoint 60 is enough to join them.
    EXPECT_EQ(HintEngine::mergeWindows({{60, 120}, {0, 60}}), (std::vector<TimeWindow>{{0, 120}}));
    EXPECT_EQ(HintEngine::mergeWindows({{0, 60}, {61, 120}}), (std::vector<TimeWindow>{{0, 60}, {61, 120}}));
    // The window 10 to 20 lies inside the first and must not pull its end back from 100 to 20, or
    // 30 to 140 would no longer join.
    EXPECT_EQ(HintEngine::mergeWindows({{0, 100}, {10, 20}, {30, 140}}), (std::vector<TimeWindow>{{0, 140}}));
    EXPECT_TRUE(HintEngine::mergeWindows({}).empty());
}

TEST(MergeWindowFindings, FindingsWhereTheyLieSortAsTheirRanksSay) {
    // Rules interleaved, one the order does not know, severities equal, absent and not a number:
    // the sort of pointers keeps the order ranksBefore gives, ties in the order given.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const RuleName unknown{"not in the order"};
    const std::vector<RuleName> rules{R::downlinkLoss, R::uplinkLoss, unknown, R::twoWayLoss, R::uplinkLoss};
    const std::vector<std::optional<double>> severities{0.2, std::nullopt, nan, 0.2, 0.5, 0.1, 0.5};
    // Five rules and seven severities have no common factor, so their pairings repeat only after
    // 35 hints. Seventy hints hold each pairing twice, and those pairs rank equal, which shows
    // whether ties keep their order.
    std::vector<Hint> hints;
    for (int i = 0; i < 70; ++i)
        hints.push_back(hint(rules[static_cast<std::size_t>(i) % rules.size()], TimeWindow{i * 5.0, i * 5.0 + 20},
                             severities[static_cast<std::size_t>(i) % severities.size()]));
    const HintEngine::RuleOrder order{{R::uplinkLoss, 0}, {R::twoWayLoss, 1}, {R::downlinkLoss, 2}};
    for (const bool bySeverity : {true, false}) {
        std::vector<const Hint*> sorted;
        for (const Hint& h : hints) sorted.push_back(&h);
        auto expected = sorted;
        std::stable_sort(expected.begin(), expected.end(), [&](const Hint* a, const Hint* b) {
            return HintEngine::ranksBefore(*a, *b, bySeverity, order);
        });
        HintEngine::sortByPriority(sorted, bySeverity, order);
        // Pointers are compared, not hints, so two equal-ranking findings that swapped places
        // would be noticed.
        EXPECT_EQ(sorted, expected) << bySeverity;
        // Guards against a sort that does nothing: the first hint, a downlink loss of 0.2, leads
        // neither by severity nor by table order.
        EXPECT_NE(sorted.front(), &hints.front()) << bySeverity;
    }
}

TEST(MergeWindowFindings, ARuleTakesThePlaceOfItsFirstCheck) {
    // The table's order from the checks: a rule checked again keeps its first place, a rule of no
    // check ranks after every rule of one, and names are told apart byte by byte.
    const auto check = [](std::string name) { return Check{RuleName{std::move(name)}, {}, Check::Passed{}}; };
    const std::vector<Check> checks{check("b"), check("a-long-rule-name-past-the-short-buffer"), check("b"),
                                    check("B"), check("a")};
    // A place is the index of the rule's first check, not a count of distinct rules: the second
    // "b" takes index 2 with it, so "B" is at 3.
    const HintEngine::RuleOrder order(checks);
    const std::vector<std::pair<std::string, std::size_t>> places{
        {"b", 0}, {"a-long-rule-name-past-the-short-buffer", 1}, {"B", 3}, {"a", 4}};
    for (const auto& [name, place] : places) EXPECT_EQ(order.position(RuleName{name}), place) << name;
    // "a-long" is the start of a known name and "bb" continues one, so a lookup that compared only
    // a shared beginning would wrongly find them.
    for (const std::string name : {"", "c", "a-long", "bb"})
        EXPECT_EQ(order.position(RuleName{name}), std::numeric_limits<std::size_t>::max()) << name;
    // Given places keep names of their own once the given ones are gone.
    std::optional<HintEngine::RuleOrder> given;
    {
        // The name is long enough to have its characters on the heap. They are freed at the end of
        // this block, so an order that kept only a view of them would read freed memory below.
        const RuleName gone{"a rule named past the short buffer"};
        given.emplace(std::initializer_list<std::pair<RuleName, std::size_t>>{{gone, 7}, {R::uplinkLoss, 2}});
    }
    EXPECT_EQ(given->position(RuleName{"a rule named past the short buffer"}), 7u);
    EXPECT_EQ(given->position(R::uplinkLoss), 2u);
}

TEST(MergeWindowFindings, WindowFindingsOfOneRuleBeatAnotherRulesSessionFindingOnlyWithAWindow) {
    // A group whose windows found only one rule: every such finding with a window stands, and
    // beats the session's finding of a rule after it in the table, never one of its own rule.
    const auto windowsOf = [](const RuleName& rule, bool withWindows) {
        // Sixty windows start 5 s apart and last 20 s, so neighbours overlap and join from 0 to 59
        // * 5 + 20 = 315. Their severities cycle from 0 to 0.6, below the session's 0.9.
        std::vector<Hint> found;
        for (int i = 0; i < 60; ++i)
            found.push_back(hint(rule, withWindows ? std::optional(TimeWindow{i * 5.0, i * 5.0 + 20}) : std::nullopt,
                                 0.1 * (i % 7)));
        // The note from 400 to 420 has to stay out of the merged windows, as notes don't mix with
        // findings of the rule.
        found.push_back(hint(rule, TimeWindow{400, 420}, std::nullopt, true));
        return found;
    };
    struct Case {
        const char* name;
        RuleName inWindows;
        bool withWindows;
        RuleName atSession;
        bool sessionStands;
    };
    // The session finding always has 0.9, more than any window's, so where it falls it falls by
    // table order and not by severity.
    const Case cases[]{
        {"an earlier rule's windows beat it", R::stickyClient, true, R::weakCoverage, false},
        {"a later rule's windows do not", R::weakCoverage, true, R::stickyClient, true},
        {"findings without a window do not", R::stickyClient, false, R::weakCoverage, true},
        {"nor do its own rule's", R::weakCoverage, true, R::weakCoverage, true},
    };
    for (const Case& c : cases) {
        const auto merged = HintEngine::mergeWindowFindings(sessionChecks({hint(c.atSession, std::nullopt, 0.9)}),
                                                            byRule(windowsOf(c.inWindows, c.withWindows)), {});
        const Hint* windows = checkOf(merged, c.inWindows).finding();
        ASSERT_TRUE(windows) << c.name;
        if (c.withWindows) {
            EXPECT_EQ(windows->windows, (std::vector<TimeWindow>{{0, 315}})) << c.name;
        }
        const Hint* session = checkOf(merged, c.atSession).finding();
        // Here both lookups give the same check. The session's 0.9 is the best of the rule and
        // supplies the severity, while the windows still come from the weaker findings.
        if (c.atSession == c.inWindows) {
            ASSERT_TRUE(session) << c.name;
            EXPECT_DOUBLE_EQ(*session->severity, 0.9) << c.name;
        } else {
            EXPECT_EQ(session != nullptr, c.sessionStands) << c.name;
        }
    }
}
