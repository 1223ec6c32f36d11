/*
 * Tests the engine's stages apart: runRules turns facts and a table of rules into checks,
 * gradeQuestion grades one question from checks and facts, and summary orders the findings and
 * words the verdict. Hand-made checks and three small judges replace the real rules there, so a
 * change in a rule's content leaves those tests alone. HintEngine::judge joins runRules and
 * summary over the built-in table and is tested as that. Expected grades rest on the default
 * thresholds of HintConfiguration, so a changed default can move them.
 */
#include "hints/engine/HintEngine.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using namespace veltrane;
using nlohmann::json;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
// NaN is not equal to itself, so one left in a report would make the comparisons after a JSON
// round trip fail.
const double notANumber = std::numeric_limits<double>::quiet_NaN();

Check passedCheck(const char* rule, std::vector<Question> questions) {
    return {RuleName(rule), std::move(questions), Check::Passed{}};
}
// The reason matters to the tests: gradeQuestion collects it into the answer's untested list.
Check untestedCheck(const char* rule, std::vector<Question> questions, std::string reason) {
    return {RuleName(rule), std::move(questions), Check::Untested{std::move(reason)}};
}
// With note set, the hint informs without grading its question or leading the report.
Hint finding(const char* rule, Outcome outcome, std::string text, bool note = false) {
    Hint hint;
    hint.rule = RuleName(rule);
    hint.outcome = outcome;
    hint.text = std::move(text);
    hint.note = note;
    return hint;
}
// The rule is copied out first, because the hint is moved into the check in the same return
// statement.
Check foundCheck(Hint hint, std::vector<Question> questions) {
    RuleName rule = hint.rule;
    return {rule, std::move(questions), std::move(hint)};
}

// Facts on which every measured question is graded good.
HintFacts measuredFacts() {
    // These numbers grade downlink, uplink and coverage. Connection, roaming and channel stay
    // without a grade until a passed check or a finding speaks for them.
    HintFacts facts;
    facts.downlinkSuccess = 0.99;
    facts.uplinkSuccess = 0.99;
    facts.apSignal = -50;
    facts.clientSignal = -50;
    return facts;
}

// Dereferences the answer without a test, which holds for reports made by summary, as it answers
// all six questions even when there are no checks.
std::optional<Grade> gradeOf(const HintReport& report, Question question) { return report.answer(question)->grade; }

// Leaves the rule unset and fills in numbers that cannot be stored, so that the test sees runRules
// set the one and remove the others.
Check::Result apSideJudge(const HintFacts&, const HintConfiguration&) {
    Hint hint;
    hint.outcome = Outcome::apSide;
    hint.text = "ap";
    hint.severity = notANumber;
    hint.time = inf;
    hint.times = {1, notANumber, 2, -inf};
    return hint;
}
// Sets a rule name of its own, which runRules has to replace with the name in the table.
Check::Result upstreamJudge(const HintFacts&, const HintConfiguration&) {
    Hint hint;
    hint.outcome = Outcome::upstream;
    hint.rule = RuleName("left by the judge");
    return hint;
}
// Depends on the delivery share, which makes it show whether the engine hides that share from the
// judges.
Check::Result successJudge(const HintFacts& facts, const HintConfiguration&) {
    if (!facts.downlinkSuccess) return Check::Untested{"too little traffic"};
    return Check::Passed{};
}

} // namespace

TEST(HintEngineTest, RunsEveryRowAndRewritesTheCauseOfForeignAPs) {
    const std::vector<Rule> table{{RuleName("ap-rule"), {Question::connection}, &apSideJudge, true},
                                  {RuleName("up-rule"), {}, &upstreamJudge, true},
                                  {RuleName("success-rule"), {Question::downlink}, &successJudge, true}};
    const HintConfiguration configuration;
    HintFacts facts = measuredFacts();

    // siteAP is still unset here. Not knowing whose AP it is leaves the AP-side outcome as the
    // judge gave it.
    const auto plain = HintEngine::runRules(facts, configuration, table);
    ASSERT_EQ(plain.size(), 3u);
    const Hint ap = *plain[0].finding();
    EXPECT_EQ(ap.rule, RuleName("ap-rule"));
    EXPECT_EQ(ap.outcome, Outcome::apSide);
    EXPECT_TRUE(ap.evidence.empty());
    // Numbers that cannot be stored are left out rather than making the report unwritable.
    EXPECT_FALSE(ap.severity);
    EXPECT_FALSE(ap.time);
    // The two finite times stay in their order, and only the NaN and the infinity are taken out
    // from between and after them.
    EXPECT_EQ(ap.times, (std::vector<double>{1, 2}));
    EXPECT_EQ(plain[1].finding()->rule, RuleName("up-rule"));
    EXPECT_TRUE(plain[1].finding()->evidence.empty());
    EXPECT_EQ(plain[2].result, Check::Result(Check::Passed{}));

    facts.siteAP = true;
    // A known site AP gives the same hint as an unknown one; of the three states only false
    // rewrites it.
    EXPECT_EQ(*HintEngine::runRules(facts, configuration, table)[0].finding(), ap);

    facts.siteAP = false;
    // Gives carriedEvidence something to word. The upstream hint had no evidence without it.
    facts.downlinkCarried = HintFacts::Carried{12.5, 1.0, 0.25, 1000};
    const auto carried = facts.carriedEvidence(configuration);
    ASSERT_TRUE(carried);
    const auto rewritten = HintEngine::runRules(facts, configuration, table);
    const Hint& foreign = *rewritten[0].finding();
    // A fault of an AP that is not the site's cannot be laid on the site, so the outcome becomes
    // undecided and the added evidence tells why.
    EXPECT_EQ(foreign.outcome, Outcome::undecided);
    ASSERT_EQ(foreign.evidence.size(), 1u);
    EXPECT_EQ(foreign.evidence[0], (Evidence{"the client\u2019s AP", "not this site\u2019s in Mist", std::nullopt}));
    const Hint& upstream = *rewritten[1].finding();
    // The upstream outcome stays although the AP is foreign; this hint gains the carried traffic
    // as evidence that the link itself worked.
    EXPECT_EQ(upstream.outcome, Outcome::upstream);
    EXPECT_EQ(upstream.evidence, (std::vector<Evidence>{{"carried at layer 2", *carried, std::nullopt}}));

    // A deaf radio makes the whole window untested: the judges see no delivery share.
    facts.radioDeaf = true;
    const auto deaf = HintEngine::runRules(facts, configuration, table);
    EXPECT_EQ(deaf[2].untestedReason(), "too little traffic");
    // The facts passed here still hold shares of 0.99, so summary has to respect the deaf radio by
    // itself and not rely on runRules having hidden them.
    const auto report = HintEngine::summary(deaf, facts, configuration);
    EXPECT_FALSE(gradeOf(report, Question::downlink));
    EXPECT_FALSE(gradeOf(report, Question::uplink));
    // The caller's facts are unchanged: the share is withheld from the judges without being erased
    // here.
    EXPECT_EQ(facts.downlinkSuccess, 0.99);

    // Every report encodes and reads back.
    const json j = HintEngine::judge(facts, configuration);
    EXPECT_EQ(json::parse(j.dump()).get<HintReport>(), HintEngine::judge(facts, configuration));
    const json k = HintEngine::summary(rewritten, facts, configuration);
    EXPECT_EQ(json::parse(k.dump()).get<HintReport>(), HintEngine::summary(rewritten, facts, configuration));
}

// The input order is a, n, b, c and the output b, a, c, n. The first finding that is neither
// undecided nor a note leads, the other findings keep their order, and notes go last. So b passes
// a, but c, decided as well, stays behind a.
TEST(HintEngineTest, LeadFindingOrdersTheHintsAndGivesTheVerdict) {
    const HintConfiguration configuration;
    const std::vector<Check> checks{
        foundCheck(finding("a", Outcome::undecided, "first"), {Question::connection}),
        foundCheck(finding("n", Outcome::apSide, "note", true), {Question::roaming}),
        foundCheck(finding("b", Outcome::clientSide, "second"), {}),
        foundCheck(finding("c", Outcome::apSide, "third"), {}),
    };
    const auto report = HintEngine::summary(checks, HintFacts{}, configuration);
    ASSERT_EQ(report.hints.size(), 4u);
    EXPECT_EQ(report.hints[0].rule, RuleName("b"));
    EXPECT_EQ(report.hints[1].rule, RuleName("a"));
    EXPECT_EQ(report.hints[2].rule, RuleName("c"));
    EXPECT_EQ(report.hints[3].rule, RuleName("n"));
    EXPECT_EQ(report.outcome, Outcome::clientSide);
    EXPECT_EQ(report.reason, "second");
    // Only the hints are reordered; the checks keep the order of the table.
    EXPECT_EQ(report.checks, checks);
    EXPECT_FALSE(report.window);
    // A finding makes its question poor even when its own outcome is undecided.
    EXPECT_EQ(report.answer(Question::connection)->grade, Grade::poor);
    // The note is listed under its question but gives no grade, so roaming stays ungraded.
    EXPECT_EQ(report.answer(Question::roaming)->notes, (std::vector<RuleName>{RuleName("n")}));
    EXPECT_FALSE(report.answer(Question::roaming)->grade);

    // With nothing decided to prefer, the undecided finding leads and supplies both outcome and
    // reason.
    const auto undecided = HintEngine::summary({checks[0]}, HintFacts{}, configuration);
    EXPECT_EQ(undecided.outcome, Outcome::undecided);
    EXPECT_EQ(undecided.reason, "first");
}

// Covers the sentences used when no finding leads: too little data, nothing abnormal, a poor
// question without a finding, and only notes.
TEST(HintEngineTest, ReasonWithoutFindings) {
    const HintConfiguration configuration;
    struct Case {
        const char* label;
        std::vector<Check> checks;
        HintFacts facts;
        std::string reason;
    };
    // The client's signal alone does not grade coverage, which needs the AP's, so coverage appears
    // among the untested questions beside the uplink.
    HintFacts downlinkOnly;
    downlinkOnly.downlinkSuccess = 0.99;
    downlinkOnly.clientSignal = -50;
    HintFacts poorDownlink = measuredFacts();
    poorDownlink.downlinkSuccess = 0.5;
    // Supplies the three grades that measuredFacts() cannot, so that no "Untested:" part follows
    // the reason in the cases that use it.
    const std::vector<Check> allGraded{passedCheck("credentials", {Question::connection}),
                                       passedCheck("sticky-client", {Question::roaming}),
                                       passedCheck("congestion", {Question::channel})};
    std::vector<Check> poorWithNote = allGraded;
    // The note asks about the poor question itself, which is why its text is added after the
    // sentence about that question.
    poorWithNote.push_back(foundCheck(finding("one-stream", Outcome::clientSide, "One stream.", true),
                                      {Question::downlink}));
    // In the last case the note concerns roaming, yet roaming is still named as untested, because
    // a note is no grade.
    const Case cases[] = {
        {"nothing at all", {}, HintFacts{}, "Too little data."},
        {"only untested", {untestedCheck("credentials", {Question::connection}, "no login captured")}, HintFacts{},
         "Too little data."},
        {"graded good", {passedCheck("credentials", {Question::connection})}, downlinkOnly,
         "Nothing abnormal found. Untested: Client to AP, Coverage, Roaming, Channel."},
        {"poor downlink", allGraded, poorDownlink, "AP to client poor without a finding."},
        {"poor downlink beside its note", poorWithNote, poorDownlink,
         "AP to client poor without a finding. One stream."},
        {"notes only", {foundCheck(finding("probe-storm", Outcome::clientSide, "Probes.", true), {Question::roaming})},
         measuredFacts(), "No finding, only notes. Untested: Connection, Roaming, Channel."},
    };
    for (const auto& c : cases) {
        const auto report = HintEngine::summary(c.checks, c.facts, configuration);
        EXPECT_EQ(report.reason, c.reason) << c.label;
        EXPECT_EQ(report.answers.size(), 6u);
    }

    // Same facts and check as the "graded good" case, with carried traffic added; the reason gains
    // one closing sentence with the wording of carriedEvidence.
    HintFacts carrying = downlinkOnly;
    carrying.downlinkCarried = HintFacts::Carried{12.5, 1.0, 0.25, 1000};
    const auto carried = carrying.carriedEvidence(configuration);
    ASSERT_TRUE(carried);
    EXPECT_EQ(HintEngine::summary({passedCheck("credentials", {Question::connection})}, carrying, configuration).reason,
              "Nothing abnormal found. Untested: Client to AP, Coverage, Roaming, Channel. The link carried " +
                  *carried + ".");
}

TEST(HintEngineTest, ConnectionAndRoamingGradesAndUnseenRoams) {
    const HintConfiguration configuration;
    const HintFacts facts;
    const auto roaming = [&](std::vector<Check> checks, const HintFacts& f) {
        return HintEngine::gradeQuestion(Question::roaming, checks, f, configuration);
    };
    // Passing is not enough: band-choice does not grade roaming, sticky-client does, and even that
    // one only when the check lists roaming among its questions.
    EXPECT_FALSE(roaming({passedCheck("band-choice", {Question::roaming})}, facts).grade);
    EXPECT_EQ(roaming({passedCheck("sticky-client", {Question::roaming})}, facts).grade, Grade::good);
    EXPECT_FALSE(roaming({passedCheck("sticky-client", {Question::connection})}, facts).grade);

    HintFacts unseen;
    // A roam the sensor missed withholds the good grade that sticky-client would give. "no roam"
    // would then be untrue, so it is replaced by "not seen by the sensor", and the two checks that
    // said it yield one entry.
    unseen.unseenRoams = {SessionAnalyzer::UnseenRoam{}};
    const std::vector<Check> checks{untestedCheck("slow-roam", {Question::roaming}, "no roam"),
                                    untestedCheck("ping-pong", {Question::roaming}, "too little traffic"),
                                    untestedCheck("weaker-roam", {Question::roaming}, "no roam"),
                                    passedCheck("sticky-client", {Question::roaming})};
    const auto answer = roaming(checks, unseen);
    EXPECT_FALSE(answer.grade);
    EXPECT_EQ(answer.untested, (std::vector<std::string>{"not seen by the sensor", "too little traffic"}));
    // One roam that was seen is enough to bring the grade back, although the unseen one is still
    // there.
    unseen.roams = {HintFacts::RoamFact{}};
    EXPECT_EQ(roaming(checks, unseen).grade, Grade::good);
    // Without unseen roams the reason stays "no roam", again listed once for two checks.
    EXPECT_EQ(roaming(checks, facts).untested, (std::vector<std::string>{"no roam", "too little traffic"}));
}

// The expected grades fit a load from others, the total less the client's own share, that is fair
// from 0.6 upwards. 0.7 less 0.2 is 0.5 and good, 0.8 without a known share is fair, and exactly
// 0.6 is fair. Infinity less infinity is NaN, which meets no limit and leaves the grade good.
TEST(HintEngineTest, ChannelGradeFromTheLoadBesideAPassedCongestionCheck) {
    const HintConfiguration configuration; // qbssHigh 0.6
    struct Case {
        std::optional<double> qbss;
        std::optional<double> own;
        std::optional<Grade> expected;
    };
    const Case cases[] = {
        {0.7, 0.2, Grade::good},  {0.8, std::nullopt, Grade::fair}, {0.3, 0.5, Grade::good},
        {0.6, std::nullopt, Grade::fair}, {std::nullopt, 0.9, Grade::good}, {notANumber, std::nullopt, Grade::good},
        {inf, std::nullopt, Grade::fair}, {inf, inf, Grade::good},
    };
    const std::vector<Check> congestion{passedCheck("congestion", {Question::channel})};
    for (const auto& c : cases) {
        HintFacts facts;
        facts.qbssUtilization = c.qbss;
        facts.clientAirtimeShare = c.own;
        EXPECT_EQ(HintEngine::gradeQuestion(Question::channel, congestion, facts, configuration).grade, c.expected)
            << c.qbss.value_or(-1) << " " << c.own.value_or(-1);
        // These two checks ask about the channel as well, but passing them says nothing of its
        // load, so they give no grade.
        for (const char* other : {"channel-switch", "protection"})
            EXPECT_FALSE(HintEngine::gradeQuestion(Question::channel, {passedCheck(other, {Question::channel})}, facts,
                                                   configuration)
                             .grade);
    }
}

// A delivery share of 0.98 is good, 0.93 fair and 0.85 poor, and many retries lower good to fair.
// The sensor's retry share counts only when it captured enough: at 0.95 a share of 0.2 gives fair,
// at 0.5 it is ignored and Mist's figure is used if there is one. In the second case the trusted
// 0.1 wins over Mist's 0.5. A NaN delivery share is poor, a missing one has no grade.
TEST(HintEngineTest, DeliveryGrades) {
    const HintConfiguration configuration;
    struct Case {
        std::optional<double> success;
        std::optional<double> captureShare;
        std::optional<double> retry;
        std::optional<double> mist;
        std::optional<Grade> expected;
    };
    const Case cases[] = {
        {0.98, 0.95, 0.2, std::nullopt, Grade::fair},
        {0.98, 0.95, 0.1, 0.5, Grade::good},
        {0.98, 0.5, 0.2, std::nullopt, Grade::good},
        {0.98, 0.5, 0.2, 0.2, Grade::fair},
        {0.98, std::nullopt, 0.2, 0.2, Grade::fair},
        {0.93, 0.95, 0.0, std::nullopt, Grade::fair},
        {0.85, 0.95, 0.0, std::nullopt, Grade::poor},
        {notANumber, 0.95, 0.0, std::nullopt, Grade::poor},
        {inf, 0.95, notANumber, std::nullopt, Grade::good},
        {std::nullopt, 0.95, 0.2, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        HintFacts facts;
        facts.downlinkSuccess = c.success;
        facts.downlinkCaptureShare = c.captureShare;
        facts.downlinkRetryFraction = c.retry;
        facts.mistSentAgain = c.mist;
        EXPECT_EQ(HintEngine::gradeQuestion(Question::downlink, {}, facts, configuration).grade, c.expected)
            << c.success.value_or(-1) << " " << c.captureShare.value_or(-1);
        // The uplink has no Mist measure: a share too small to trust leaves none.
        facts.uplinkSuccess = c.success;
        facts.uplinkCaptureShare = c.captureShare;
        facts.uplinkRetryFraction = c.retry;
        const auto uplink = HintEngine::gradeQuestion(Question::uplink, {}, facts, configuration).grade;
        // An empty optional compares as less than any value, so the case without a capture share
        // is checked here too, and its uplink has to be good although its downlink is fair.
        if (c.captureShare < 0.9 && c.success == 0.98) { EXPECT_EQ(uplink, Grade::good); }
    }
}

// A client at −60 dBm still counts as near, and the next smaller double does not. A measured
// signal outweighs the capture place: −72 dBm leaves coverage untested even with the place given
// as the client's. Only when no signal is known does the place decide.
TEST(HintEngineTest, CoverageUntestedWhileTheClientIsAway) {
    const HintConfiguration configuration; // clientNearSensor −60 dBm
    const std::vector<Check> checks{untestedCheck("weak-coverage", {Question::coverage}, "too few beacons of the AP"),
                                    untestedCheck("asymmetric-link", {Question::coverage}, "client away from the sensor")};
    struct Case {
        std::optional<double> client;
        CapturePlace place;
        std::optional<Grade> expected;
    };
    const Case cases[] = {
        {-72.0, CapturePlace::client, std::nullopt},
        {-60.0, CapturePlace::client, Grade::fair},
        {std::nextafter(-60.0, -inf), CapturePlace::client, std::nullopt},
        {notANumber, CapturePlace::client, std::nullopt},
        {std::nullopt, CapturePlace::unknown, std::nullopt},
        {std::nullopt, CapturePlace::client, Grade::fair},
    };
    for (const auto& c : cases) {
        HintFacts facts;
        facts.apSignal = -70;
        facts.clientSignal = c.client;
        facts.place = c.place;
        const auto answer = HintEngine::gradeQuestion(Question::coverage, checks, facts, configuration);
        EXPECT_EQ(answer.grade, c.expected) << c.client.value_or(0);
        if (!c.expected) {
            // The reason about the client comes first although its check is second in the list, so
            // the cause of the missing grade leads.
            EXPECT_EQ(answer.untested,
                      (std::vector<std::string>{"client away from the sensor", "too few beacons of the AP"}));
        }
    }
    // A NaN signal of the AP counts as present and poor, in the same way as a NaN delivery share,
    // and not as untested.
    HintFacts noSignal;
    noSignal.apSignal = notANumber;
    EXPECT_EQ(HintEngine::gradeQuestion(Question::coverage, {}, noSignal, configuration).grade, Grade::poor);
}

TEST(HintEngineTest, JudgeRunsTheTable) {
    const HintConfiguration configuration;
    HintFacts facts;
    // Exactly at the limit, which already counts as a finding.
    facts.dropBurst = configuration.droppedHigh;
    const auto report = HintEngine::judge(facts, configuration);
    EXPECT_EQ(report.checks.size(), HintEngine::rules().size());
    ASSERT_FALSE(report.hints.empty());
    EXPECT_EQ(report.hints[0].rule, RuleNames::drops);
    EXPECT_EQ(report.outcome, Outcome::measurementLimit);
    // Ties judge to its two stages, so that the tests of runRules and summary hold for it as well.
    EXPECT_EQ(report, HintEngine::summary(HintEngine::runRules(facts, configuration), facts, configuration));
}

TEST(HintEngineTest, UniqueInOrder) {
    // The first occurrence decides the place of a repeated entry.
    EXPECT_EQ(uniqueInOrder({"a", "b", "a"}), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(uniqueInOrder({}).empty());
}

TEST(HintEngineTest, NumbersThatAreNotFiniteNeverBreakTheVerdict) {
    for (const double odd : {notANumber, inf, -inf}) {
        HintFacts facts;
        facts.downlinkSuccess = odd;
        facts.uplinkSuccess = odd;
        facts.downlinkCaptureShare = odd;
        facts.downlinkRetryFraction = odd;
        facts.apSignal = odd;
        facts.clientSignal = odd;
        facts.qbssUtilization = odd;
        facts.clientAirtimeShare = odd;
        facts.dropFraction = odd;
        facts.captureSpan = odd;
        facts.serving.emplace("02:00:00:00:00:01");
        // Marks the AP as foreign so that the step that rewrites outcomes runs on the odd numbers
        // too.
        facts.siteAP = false;
        facts.coChannelSignals = {odd};
        // Each threshold in turn, then all at once.
        for (std::size_t only = 0; only <= HintConfiguration::keys().size(); ++only) {
            HintConfiguration configuration;
            std::size_t at = 0;
            const auto set = [&](auto& field) {
                // Thresholds of other types cannot hold these values and keep their defaults, but
                // they are still counted below so that the position stays in step with the list.
                if constexpr (std::is_floating_point_v<std::remove_reference_t<decltype(field)>>)
                    if (at == only || only == HintConfiguration::keys().size()) field = odd;
                ++at;
            };
#define VELTRANE_SET_ODD(kind, name, value) set(configuration.name);
            // Expands to one call of set per threshold in the list, so a threshold added there is
            // covered without a change here.
            VELTRANE_HINT_THRESHOLDS(VELTRANE_SET_ODD)
#undef VELTRANE_SET_ODD
            const auto report = HintEngine::judge(facts, configuration);
            const json j = report;
            // The comparison proves more than the absence of a throw: a NaN kept in the report
            // would be unequal to itself and fail.
            EXPECT_EQ(json::parse(j.dump()).get<HintReport>(), report) << odd << " " << only;
        }
    }
}
