/*
 * Checks how StepReport turns a report, the facts and a context into steps, limits, needs and stop
 * texts, without any frames. Most tests start from wholeFacts and a live context, where nothing is
 * missing, and then take away or add what one case is about, so that a step in the result can be
 * traced to that change. The remedy tests come first because the limits and some of the steps rest
 * on the reason texts: a reason spelled differently from its constant would find no entry in the
 * table.
 */
#include "hints/engine/Remedies.hpp"
#include "hints/engine/Steps.hpp"

#include "hints/engine/HintEngine.hpp"
#include "hints/rules/RuleNames.hpp"
#include "hints/rules/UntestedReasons.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <set>

// The next steps, limits and needs built from hand-made reports and facts: which steps apply by
// the facts and the context, their order, the limits the untested reasons give, and the stop texts.

using namespace veltrane;
namespace R = veltrane::UntestedReason;

namespace {

const HintConfiguration configuration = HintConfiguration::defaults();
using ID = Step::ID;
using Q = Question;

// Makes a finding with just the fields the steps read. The title matters only where a test
// compares the measurement limit, since that limit is the title of a finding.
Hint hint(const RuleName& rule, Outcome outcome, bool note = false, std::string title = "") {
    Hint h;
    h.rule = rule;
    h.outcome = outcome;
    h.note = note;
    h.title = std::move(title);
    return h;
}

// The reasons are plain strings here, so a test can also pass a text that is no constant and see
// that it is passed over.
Answer answer(Question question, std::vector<std::string> untested) {
    Answer a;
    a.question = question;
    a.untested = std::move(untested);
    return a;
}

// The reason comes as a view of a constant and is copied, so the check owns its text.
Check untestedCheck(const RuleName& rule, std::vector<Question> questions, std::string_view reason) {
    return {rule, std::move(questions), Check::Untested{std::string(reason)}};
}

// A finding with its check, as the judging leaves both in the report.
void found(HintReport& report, const Hint& h, std::vector<Question> questions) {
    // The hint alone says that a rule found something; the check beside it says which questions
    // the finding bears on. Tests that push only the hint, as those for the USB port do, therefore
    // get a step from a finding without questions.
    report.hints.push_back(h);
    report.checks.push_back({h.rule, std::move(questions), h});
}

// A window where nothing is missing: traffic both ways, a login, the AP and the client near.
HintFacts wholeFacts() {
    // Every value lies clear of the limits the cases probe: both signals are well above the level
    // that asks for a placement step, and the 60 s span is more than the full window. A case that
    // overwrites one field thus changes one condition.
    HintFacts facts;
    facts.downlinkSuccess = 0.99;
    facts.uplinkSuccess = 0.99;
    facts.serving = "02:00:00:00:00:01";
    facts.apSignal = -50;
    facts.clientSignal = -50;
    facts.loginCaptured = true;
    facts.connected = true;
    facts.captureSpan = 60;
    return facts;
}

// The fifth argument is the recent client signal, which the steps use while the session is live.
// At the default of −50 dBm the client counts as near, so the placement step stays away unless a
// case lowers the signal.
StepContext live(std::optional<double> signal = -50) { return StepContext(false, false, false, false, signal, false); }
// There is no recent signal here, so nearness has to come from clientSignal in the facts.
StepContext finished() { return StepContext(false, false, false, false, std::nullopt, true); }

// The order of the steps is kept, so comparing the result checks the sorting as well as the
// selection.
std::vector<ID> ids(const StepReport& steps) {
    std::vector<ID> out;
    for (const auto& step : steps.steps) out.push_back(step.id);
    return out;
}

// The pointer goes into the vector of the given report and is null when the step is absent. The
// report must outlive it, which is why callers keep the built report in a variable and do not pass
// the result of build directly.
const Step* stepOf(const StepReport& steps, ID id) {
    for (const auto& step : steps.steps)
        if (step.id == id) return &step;
    return nullptr;
}

} // namespace

TEST(StepIDs, RawTextsRoundTripAndUnknownTextsGiveNothing) {
    for (auto id : Step::allIDs) EXPECT_EQ(stepIDFromRaw(rawValue(id)), id);
    EXPECT_EQ(rawValue(ID::reconnectLinks), "reconnectLinks");
    // The enumerator ends in an underscore because operator is a C++ keyword. The raw text has
    // none, and the last check below makes sure that the C++ spelling is not accepted as a raw
    // text.
    EXPECT_EQ(rawValue(Step::Kind::operator_), "operator");
    EXPECT_EQ(rawValue(Step::Kind::nextSession), "nextSession");
    for (auto kind : {Step::Kind::user, Step::Kind::operator_, Step::Kind::nextSession})
        EXPECT_EQ(stepKindFromRaw(rawValue(kind)), kind);
    EXPECT_FALSE(stepIDFromRaw("USB3"));
    EXPECT_FALSE(stepKindFromRaw("operator_"));
}

TEST(Remedies, EveryReasonConstantHasARemedyOrIsNamedWithout) {
    const auto& table = HintEngine::remedies();
    const std::set<std::string_view> constants(R::all.begin(), R::all.end());
    // A set drops duplicates, so the sizes differ as soon as one reason is listed twice.
    EXPECT_EQ(constants.size(), R::all.size()) << "a reason listed twice";
    for (auto reason : R::all) {
        const bool without = std::find(HintEngine::reasonsWithoutRemedy.begin(), HintEngine::reasonsWithoutRemedy.end(),
                                       reason) != HintEngine::reasonsWithoutRemedy.end();
        // The two flags must differ, so a reason has to be in exactly one of the two places. Being
        // in both fails just as being in neither does, and a new constant needs an entry in the
        // table or in the list before this passes.
        EXPECT_NE(table.contains(reason), without) << reason;
    }
    // The other direction: an entry left behind after its constant was renamed or removed is
    // caught here, as the loop above walks the constants alone.
    for (const auto& [reason, remedy] : table) EXPECT_TRUE(constants.contains(reason)) << reason;
    for (auto reason : HintEngine::reasonsWithoutRemedy) EXPECT_TRUE(constants.contains(reason)) << reason;

    // A missing key makes at() throw, which fails the test, while operator[] could not be used on
    // the constant table.
    EXPECT_EQ(table.at(std::string(R::clientBandsUnknown)), HintEngine::Remedy::step(ID::reconnect));
    EXPECT_EQ(table.at(std::string(R::noRadiotap)),
              HintEngine::Remedy::limit("the capture has no radiotap, so no signal, rates or TSF"));
}

// The reasons the rules return as built, over windows that leave much undecided, are all among the
// constants: a judge spelling a reason of its own would lose its remedy.
TEST(Remedies, TheRulesReturnOnlyReasonConstants) {
    // The first shape is an empty window, and the next six each set one flag on it. The last four
    // start from whole facts, so that rules which need traffic or a serving AP get far enough to
    // return their later reasons.
    std::vector<std::function<void(HintFacts&)>> shapes = {
        [](HintFacts&) {},
        [](HintFacts& f) { f.clientSearched = true; },
        [](HintFacts& f) { f.macAsleep = true; },
        [](HintFacts& f) { f.sensorAway = true; },
        [](HintFacts& f) { f.radioDeaf = true; },
        [](HintFacts& f) { f.clientAbsent = true; },
        [](HintFacts& f) { f.awaitingWindow = true; },
        [](HintFacts& f) { f = wholeFacts(); },
        [](HintFacts& f) {
            // The assignment replaces every field, so it has to come before the changes of the
            // shape.
            f = wholeFacts();
            f.apSignal.reset();
            f.place = CapturePlace::unknown;
            f.clientSignal.reset();
        },
        [](HintFacts& f) {
            f = wholeFacts();
            f.clientSignal = -80;
            // All limits of a source at once, together with a weak client.
            f.sourceLimits = {CaptureSource::allLimits.begin(), CaptureSource::allLimits.end()};
        },
        [](HintFacts& f) {
            f = wholeFacts();
            // An empty view makes Mist present without any data in it, which is a different state
            // from the null pointer of the other shapes.
            f.mist = std::make_shared<const MistView>();
            f.unseenRoams.push_back({});
        },
    };
    const std::set<std::string_view> constants(R::all.begin(), R::all.end());
    // The lambdas have no names, so the index goes into the messages to tell which shape gave the
    // reason.
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        HintFacts facts;
        shapes[i](facts);
        // The window as a whole may have a reason of its own, apart from those of the single
        // checks, and both kinds are looked up in the same table.
        if (auto reason = facts.untestedReason()) { EXPECT_TRUE(constants.contains(*reason)) << i << ": " << *reason; }
        for (const auto& check : HintEngine::runRules(facts, configuration)) {
            if (auto reason = check.untestedReason()) {
                EXPECT_TRUE(constants.contains(*reason)) << i << " " << check.rule.rawValue << ": " << *reason;
            }
        }
    }
}

// Each case lists the complete result, so a step too many fails as a missing one does.
// Neighbouring cases often differ in one condition only, and such a pair shows which side of the
// condition brings the step.
TEST(StepReport, WhichStepsApplyByTheFactsAndTheContext) {
    struct Case {
        std::string name;
        std::function<void(HintReport&, HintFacts&, StepContext&)> setUp;
        std::vector<ID> steps;
    };
    const std::vector<Case> cases = {
        {"nothing missing", [](HintReport&, HintFacts&, StepContext&) {}, {}},
        {"awaiting a reconnect keeps only the USB 3 step and the reconnect",
         [](HintReport& r, HintFacts& f, StepContext& c) {
             // The missing AP, the missing uplink and the client at −80 dBm would otherwise ask
             // for waking, traffic and placement. While a reconnect is awaited none of them
             // appears.
             c.awaitingReconnect = true;
             r.hints.push_back(hint(RuleNames::usbPort, Outcome::measurementLimit, true));
             f.serving.reset();
             f.uplinkSuccess.reset();
             c.recentClientSignal = -80;
         },
         {ID::usb3, ID::reconnectLinks}},
        {"the not-heard finding reconnects",
         [](HintReport& r, HintFacts& f, StepContext&) {
             // The finding has the effect of an awaited reconnect although the context does not
             // set it: the downlink is missing too, yet no traffic step is given.
             r.hints.push_back(hint(RuleNames::notHeard, Outcome::measurementLimit));
             f.downlinkSuccess.reset();
         },
         {ID::reconnectLinks}},
        {"no AP over a full window wakes the device",
         [](HintReport&, HintFacts& f, StepContext&) {
             // The bound includes its own value: 20 s is a full window with the default
             // configuration and gives the step, while 19.9 s in the next case gives none.
             f.serving.reset();
             f.captureSpan = 20;
         },
         {ID::wake}},
        {"no AP before a full window waits",
         [](HintReport&, HintFacts& f, StepContext&) {
             f.serving.reset();
             f.captureSpan = 19.9;
         },
         {}},
        {"a finished session always has its full window",
         [](HintReport&, HintFacts& f, StepContext& c) {
             // A finished session will not grow any longer, so a span of 1 s is enough for the
             // step that a live session gets only after 20 s.
             c = finished();
             f.serving.reset();
             f.captureSpan = 1;
         },
         {ID::wake}},
        {"a login missed asks for no traffic",
         [](HintReport& r, HintFacts& f, StepContext&) {
             // A login counts as missed when a finding on the connection question meets a client
             // that is not connected. Both parts are needed: the next case keeps the finding but
             // leaves connected true, and traffic is asked for again.
             found(r, hint(RuleNames::credentials, Outcome::clientSide), {Q::connection});
             f.connected = false;
             f.downlinkSuccess.reset();
             f.uplinkSuccess.reset();
         },
         {}},
        {"a join finding on a connected client still asks for traffic",
         [](HintReport& r, HintFacts& f, StepContext&) {
             found(r, hint(RuleNames::credentials, Outcome::clientSide), {Q::connection});
             f.downlinkSuccess.reset();
             f.uplinkSuccess.reset();
         },
         {ID::traffic}},
        {"a live client away moves the sensor",
         [](HintReport&, HintFacts&, StepContext& c) { c.recentClientSignal = -61; }, {ID::placement}},
        {"a live client away without a signal gets no placement step",
         [](HintReport&, HintFacts& f, StepContext& c) {
             // With neither a signal nor a known place there is nothing to compare with the limit,
             // so no step is given. The need for a near client is still not held in this state, as
             // the test of the needs shows.
             c.recentClientSignal.reset();
             f.place = CapturePlace::unknown;
         },
         {}},
        {"a finished session reads the facts' signal, not the live one",
         [](HintReport&, HintFacts& f, StepContext& c) {
             c = finished();
             c.recentClientSignal = -90;
             f.clientSignal = -75;
         },
         {ID::placement}},
        {"the weaker-roam rule away from the client keeps the sensor along",
         [](HintReport& r, HintFacts&, StepContext&) {
             // The live signal is still −50 dBm here, so the step comes from the reason of this
             // one check and not from the level.
             r.checks.push_back(untestedCheck(RuleNames::weakerRoam, {Q::roaming}, R::clientAway));
         },
         {ID::placement}},
        {"the AP's beacons unheard",
         [](HintReport&, HintFacts& f, StepContext&) { f.apSignal.reset(); }, {ID::beacons}},
        {"no beacons step when the capture carries no signal",
         [](HintReport&, HintFacts& f, StepContext&) {
             // Without this limit the missing AP signal asks for the beacons, as in the case
             // before. A source that carries no signal explains the gap, and hearing more beacons
             // would not fill it.
             f.apSignal.reset();
             f.sourceLimits = {CaptureSource::Limit::signal};
         },
         {}},
        {"an unseen roam with roaming untested walks again",
         [](HintReport& r, HintFacts& f, StepContext&) {
             // Both parts are needed, the untested roaming question and a roam that went unseen;
             // the next case has only the question and gets no step.
             r.answers.push_back(answer(Q::roaming, {std::string(R::noRoam)}));
             f.unseenRoams.push_back({});
         },
         {ID::walk}},
        {"no walk without an unseen roam",
         [](HintReport& r, HintFacts&, StepContext&) {
             r.answers.push_back(answer(Q::roaming, {std::string(R::noRoam)}));
         },
         {}},
        {"no login with its question reconnects",
         [](HintReport& r, HintFacts& f, StepContext&) {
             // The missing login is not enough by itself: some question must have stayed open
             // because of it. The next case clears the same flag without an answer and gets no
             // step.
             f.loginCaptured = false;
             r.answers.push_back(answer(Q::connection, {std::string(R::noLoginCaptured)}));
         },
         {ID::reconnect}},
        {"no login without a question asks nothing",
         [](HintReport&, HintFacts& f, StepContext&) { f.loginCaptured = false; }, {}},
        {"an undecided downlink finding asks for a reference",
         [](HintReport& r, HintFacts&, StepContext&) {
             // The reference step hangs on the outcome: the same finding decided as apSide in the
             // next case asks for nothing.
             found(r, hint(RuleNames::downlinkLoss, Outcome::undecided), {Q::downlink});
         },
         {ID::reference}},
        {"a decided downlink finding asks for none",
         [](HintReport& r, HintFacts&, StepContext&) {
             found(r, hint(RuleNames::downlinkLoss, Outcome::apSide), {Q::downlink});
         },
         {}},
        {"a reference on the client's AP with traffic settles the downlink",
         [](HintReport& r, HintFacts& f, StepContext&) {
             found(r, hint(RuleNames::downlinkLoss, Outcome::undecided), {Q::downlink});
             // The reference counts once it is on the client's AP and has a success rate in at
             // least one direction. Here only the uplink rate is set, and that settles it.
             f.reference = HintFacts::Reference{};
             f.reference->serving = f.serving;
             f.reference->uplinkSuccess = 0.9;
         },
         {}},
        {"an undecided uplink finding without Mist",
         [](HintReport& r, HintFacts&, StepContext&) {
             found(r, hint(RuleNames::uplinkLoss, Outcome::undecided), {Q::uplink});
         },
         {ID::mist}},
        {"no Mist step when the session came from Mist",
         [](HintReport& r, HintFacts&, StepContext& c) {
             found(r, hint(RuleNames::uplinkLoss, Outcome::undecided), {Q::uplink});
             // The finding is the one of the case before, so the missing step is due to this flag
             // alone. The facts need no Mist view for that.
             c.fromMist = true;
         },
         {}},
        {"a note of the uplink rule asks for nothing",
         [](HintReport& r, HintFacts&, StepContext&) {
             // The fourth argument of found's hint marks it as a note, and a note does not open
             // the question that the same finding would.
             found(r, hint(RuleNames::uplinkLoss, Outcome::undecided, true), {Q::uplink});
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Report, facts and context are made anew for each case, so that no change carries over to
        // the next one.
        HintReport report;
        HintFacts facts = wholeFacts();
        StepContext context = live();
        c.setUp(report, facts, context);
        const auto steps = StepReport::build(report, facts, context, configuration);
        EXPECT_EQ(ids(steps), c.steps);
        // The constructor and the static build are two ways to the same result and must stay
        // equal.
        EXPECT_EQ(StepReport(report, facts, context, configuration), steps);
    }
}

// One window that calls for six steps, each pair of neighbours ordered by a different key.
TEST(StepReport, StepsSortByMeasurementLaterSessionQuestionsKindAndID) {
    HintReport report;
    report.hints.push_back(hint(RuleNames::usbPort, Outcome::measurementLimit, true));
    found(report, hint(RuleNames::downlinkLoss, Outcome::undecided), {Q::downlink});
    found(report, hint(RuleNames::uplinkLoss, Outcome::undecided), {Q::uplink});
    HintFacts facts = wholeFacts();
    // No AP for 30 s asks for waking and the missing uplink for traffic. With the client at −80
    // dBm and the three findings above, that makes the six steps.
    facts.serving.reset();
    facts.uplinkSuccess.reset();
    facts.captureSpan = 30;

    auto steps = StepReport::build(report, facts, live(-80), configuration);
    EXPECT_EQ(ids(steps), (std::vector<ID>{ID::usb3, ID::placement, ID::traffic, ID::wake, ID::reference, ID::mist}));
    // The questions come from the two findings. Without any finding or answer that bears on
    // placement, the step names coverage and roaming instead.
    EXPECT_EQ(stepOf(steps, ID::placement)->questions, (std::vector<Q>{Q::downlink, Q::uplink}));
    EXPECT_EQ(stepOf(steps, ID::reference)->kind, Step::Kind::nextSession);

    // Giving the reference makes it a step for the operator in this session, so it moves ahead of
    // the wake step while the other five keep their order.
    auto given = live(-80);
    given.referenceGiven = true;
    steps = StepReport::build(report, facts, given, configuration);
    EXPECT_EQ(ids(steps), (std::vector<ID>{ID::usb3, ID::placement, ID::traffic, ID::reference, ID::wake, ID::mist}));
    EXPECT_EQ(stepOf(steps, ID::reference)->kind, Step::Kind::operator_);
}

TEST(StepReport, TheTextsOfTheSteps) {
    HintReport report;
    report.hints.push_back(hint(RuleNames::usbPort, Outcome::measurementLimit));
    HintFacts facts = wholeFacts();
    // The text names the radios of the slow ports, not the finding: one entry gives the singular,
    // and the second one added below gives the plural with both names.
    facts.slowPorts = {{Radio::capA, 480, Band::ghz5}};
    EXPECT_EQ(StepReport::build(report, facts, live(), configuration).steps.at(0).text,
              "Stop, move capA\u2019s stick to a blue USB 3 port and start again.");
    facts.slowPorts.push_back({Radio::capB, 480, Band::ghz5});
    // The step is copied out, since the report it belongs to is gone at the end of the statement.
    const auto usb = StepReport::build(report, facts, live(), configuration).steps.at(0);
    EXPECT_EQ(usb.text, "Stop, move capA\u2019s and capB\u2019s sticks to the blue USB 3 ports and start again.");
    EXPECT_TRUE(usb.measurement);

    // A flag that is true means the direction was heard. The case with down true and up false
    // therefore asks for traffic from the client.
    struct Traffic {
        bool down, up;
        std::string text, lack;
    };
    for (const auto& t : std::vector<Traffic>{
             {false, false, "Have the user start what goes wrong, such as a call or a download.", "traffic both ways"},
             {true, false, "Have the user start traffic from the client, such as a call or an upload.",
              "traffic from the client"},
             {false, true, "Have the user start traffic from the AP, such as a call or a download.",
              "traffic from the AP"}}) {
        HintFacts f = wholeFacts();
        if (!t.down) f.downlinkSuccess.reset();
        if (!t.up) f.uplinkSuccess.reset();
        const auto step = StepReport::build({}, f, live(), configuration).steps.at(0);
        EXPECT_EQ(step.text, t.text);
        EXPECT_EQ(step.lack, t.lack);
    }

    // The text depends on whether a reference was given, whether it is this Mac and whether it is
    // already on the client's AP. A Mac on the right AP lacks only traffic, so it is asked for
    // that and not for a move.
    struct Reference {
        bool given, thisMac, sameAP;
        std::string text;
    };
    HintReport lossy;
    found(lossy, hint(RuleNames::twoWayLoss, Outcome::undecided), {Q::downlink, Q::uplink});
    for (const auto& r : std::vector<Reference>{
             {true, false, false, "Put your own device on the client\u2019s AP, with a download."},
             {false, false, false, "Next session: compare with your own device on this AP."},
             {true, true, true, "Give this Mac traffic by setting its flow in Settings."},
             {true, true, false, "Put this Mac on the client\u2019s AP."}}) {
        HintFacts f = wholeFacts();
        // No success rate is set, so even a reference on the client's AP does not settle the
        // question, and the step remains in all four cases.
        f.reference = HintFacts::Reference{};
        f.reference->serving = r.sameAP ? f.serving : std::optional<std::string>("02:00:00:00:00:02");
        auto context = live();
        context.referenceGiven = r.given;
        context.referenceIsThisMac = r.thisMac;
        const auto steps = StepReport::build(lossy, f, context, configuration);
        // The assertion also shows that an undecided two-way loss, unlike an undecided uplink
        // loss, brings no Mist step.
        ASSERT_EQ(ids(steps), std::vector<ID>{ID::reference}) << r.text;
        EXPECT_EQ(steps.steps[0].text, r.text);
        EXPECT_EQ(steps.steps[0].questions, (std::vector<Q>{Q::downlink, Q::uplink}));
    }
}

TEST(StepReport, PlacementQuestionsAndItsSignalText) {
    // Minus infinity is below any limit, so the step is still given, but there is no number to
    // print and the text shows a dash in its place. A finite level is rounded, so −72.4 reads as
    // −72.
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double signal;
        std::function<void(HintReport&)> setUp;
        std::string lack;
        std::vector<Q> questions;
    };
    const std::vector<Case> cases = {
        {-72.4, [](HintReport&) {}, "the client next to the sensor (\u221272 dBm at it)", {Q::coverage, Q::roaming}},
        {-inf, [](HintReport&) {}, "the client next to the sensor (\u2013 at it)", {Q::coverage, Q::roaming}},
        {-70,
         [](HintReport& r) {
             // The answers are added with roaming before coverage and the finding last, yet the
             // expected order is downlink, coverage, roaming: questions are sorted, not kept as
             // they came.
             r.answers.push_back(answer(Q::roaming, {std::string(R::clientAway)}));
             r.answers.push_back(answer(Q::coverage, {std::string(R::clientAway)}));
             found(r, hint(RuleNames::lowMCS, Outcome::undecided), {Q::downlink});
         },
         "the client next to the sensor (\u221270 dBm at it)",
         {Q::downlink, Q::coverage, Q::roaming}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lack);
        HintReport report;
        c.setUp(report);
        const auto built = StepReport::build(report, wholeFacts(), live(c.signal), configuration);
        const auto* step = stepOf(built, ID::placement);
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(step->lack, c.lack);
        EXPECT_EQ(step->questions, c.questions);
        EXPECT_FALSE(step->optional);
    }
    // NaN is no signal below the limit: the client counts as near.
    const auto near = StepReport::build({}, wholeFacts(), live(std::numeric_limits<double>::quiet_NaN()), configuration);
    // For NaN, signal < limit is false but !(signal >= limit) is true. The two forms are not
    // interchangeable here, and the second would bring the placement step.
    EXPECT_TRUE(near.steps.empty());
    EXPECT_TRUE(near.ready());
}

TEST(StepReport, TheReconnectStepByItsReasonsAndTheProfile) {
    // One reconnect step gathers several lacks, joined in one text. It is optional only in the
    // case where the profile is the sole lack, as no question waits for it there.
    struct Case {
        std::string name;
        bool loginCaptured, profileMissing, fromMist, loginMissed;
        std::vector<Answer> answers;
        std::optional<std::string> lack; // absent: no reconnect step
        bool optional;
        std::vector<Q> questions;
    };
    // The ACK case gives its answers with downlink first and still expects connection first. In
    // the case with every lack, three reasons under three questions become one step with the texts
    // joined in the order login, profile, Mist.
    const std::vector<Case> cases = {
        {"the profile missing alone", true, true, false, false, {}, "the client\u2019s profile", true, {}},
        {"the profile missing after a missed login", true, true, false, true, {}, std::nullopt, false, {}},
        {"the bands unknown count only with the profile missing",
         true, false, false, false, {answer(Q::coverage, {std::string(R::clientBandsUnknown)})}, std::nullopt, false, {}},
        {"the ACKs of the handshake",
         true, false, false, false,
         {answer(Q::downlink, {std::string(R::clientACKsNotCaptured)}),
          answer(Q::connection, {std::string(R::clientACKsNotCaptured)})},
         "the client\u2019s ACKs in a 4-way handshake", false, {Q::connection, Q::downlink}},
        {"every lack together",
         false, true, true, false,
         {answer(Q::connection, {std::string(R::noLoginCaptured)}),
          answer(Q::uplink, {std::string(R::noDHCPOrDNS)}),
          answer(Q::coverage, {std::string(R::clientBandsUnknown)})},
         "a login, the client\u2019s profile and Mist\u2019s DHCP and DNS", false,
         {Q::connection, Q::uplink, Q::coverage}},
        {"Mist's DHCP only when the session came from Mist",
         true, false, false, false, {answer(Q::uplink, {std::string(R::noDHCPOrDNS)})}, std::nullopt, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HintReport report;
        report.answers = c.answers;
        HintFacts facts = wholeFacts();
        facts.loginCaptured = c.loginCaptured;
        // The finding and the cleared connected flag together make the login a missed one, and
        // then even a missing profile asks for no reconnect.
        if (c.loginMissed) {
            found(report, hint(RuleNames::joinUnanswered, Outcome::apSide), {Q::connection});
            facts.connected = false;
            facts.downlinkSuccess.reset();
            facts.uplinkSuccess.reset();
        }
        auto context = live();
        context.profileMissing = c.profileMissing;
        context.fromMist = c.fromMist;
        // The view goes along with the context flag, so a session from Mist has its data and lacks
        // only what the answers name.
        facts.mist = c.fromMist ? std::make_shared<const MistView>() : nullptr;
        const auto built = StepReport::build(report, facts, context, configuration);
        const auto* step = stepOf(built, ID::reconnect);
        // A failed assertion leaves the test, so past the next line both the step and the expected
        // text are known to exist and may be dereferenced.
        ASSERT_EQ(step != nullptr, c.lack.has_value());
        if (!step) continue;
        EXPECT_EQ(step->lack, *c.lack);
        EXPECT_EQ(step->optional, c.optional);
        EXPECT_EQ(step->questions, c.questions);
        EXPECT_EQ(step->kind, Step::Kind::user);
    }
}

TEST(StepReport, LimitsComeFromTheRemediesOfTheUntestedReasons) {
    HintReport report;
    // The radiotap reason stands under all four questions and in a check as well, and is expected
    // once, with the four questions collected. The last reason is in no table and has to be passed
    // over without an error.
    report.answers = {answer(Q::downlink, {std::string(R::noRadiotap), std::string(R::noMist)}),
                      answer(Q::uplink, {std::string(R::noRadiotap), std::string(R::tooLittleTraffic)}),
                      answer(Q::coverage, {std::string(R::clientBandsUnknown), std::string(R::noRadiotap)}),
                      answer(Q::channel, {std::string(R::noRadiotap), "a reason of no rule"})};
    // The USB port reason occurs only in a check without questions, and still gives a limit, with
    // an empty question list. The reasons about Mist, little traffic and channel load give no
    // limit at all.
    report.checks = {untestedCheck(RuleNames::drops, {}, R::noRadiotap),
                     untestedCheck(RuleNames::usbPort, {}, R::usbPortUnknown),
                     untestedCheck(RuleNames::otherSite, {}, R::noMist),
                     untestedCheck(RuleNames::congestion, {Q::channel}, R::noChannelLoad)};

    // These two texts are read from the table, so rewording them there does not break this test.
    const auto radiotap = *HintEngine::remedies().at(std::string(R::noRadiotap)).limitText();
    const auto usb = *HintEngine::remedies().at(std::string(R::usbPortUnknown)).limitText();
    // The limits are expected in the order in which the answers, and then the checks, first name
    // them. The reason about the bands has a reconnect step as its remedy, yet it stands here as a
    // limit, since the client's profile is not missing.
    const std::vector<StepLimit> known = {
        {std::string(R::noRadiotap), radiotap, {Q::downlink, Q::uplink, Q::coverage, Q::channel}},
        {std::string(R::clientBandsUnknown), "the client\u2019s (re)association names no other band", {Q::coverage}},
        {std::string(R::usbPortUnknown), usb, {}},
    };
    // Awaiting a reconnect makes no difference to the limits.
    for (bool reconnecting : {false, true}) {
        auto context = live();
        context.awaitingReconnect = reconnecting;
        EXPECT_EQ(StepReport::build(report, wholeFacts(), context, configuration).limits, known);
    }

    // With the profile missing a reconnect can bring the bands, so the same reason now leads to
    // that step and drops out of the limits. The other two stay in their order.
    auto context = live();
    context.profileMissing = true;
    const auto missingProfile = StepReport::build(report, wholeFacts(), context, configuration);
    EXPECT_EQ(missingProfile.limits, (std::vector<StepLimit>{known[0], known[2]}));
    EXPECT_NE(stepOf(missingProfile, ID::reconnect), nullptr);
}

TEST(StepReport, NeedsAndTheMeasurementLimit) {
    struct Case {
        std::string name;
        std::function<void(HintReport&, HintFacts&, StepContext&)> setUp;
        std::vector<StepReport::Need> needs;
        std::optional<std::string> limit;
    };
    const std::vector<Case> cases = {
        {"all held", [](HintReport&, HintFacts&, StepContext&) {},
         {{"traffic both ways", true}, {"a login", true}, {"the client next to the sensor", true}}, std::nullopt},
        {"no uplink, no Mist, away without a signal",
         [](HintReport&, HintFacts& f, StepContext& c) {
             // One direction is still heard, so the need names only the missing one. The need for
             // Mist appears because the context says the session came from there, and is not held
             // because the facts have no view.
             f.uplinkSuccess.reset();
             c.fromMist = true;
             c.recentClientSignal.reset();
             f.place = CapturePlace::unknown;
         },
         {{"traffic from the client", false},
          {"a login", true},
          {"Mist", false},
          {"the client next to the sensor", false}},
         std::nullopt},
        {"reconnecting holds no login, whatever was captured",
         [](HintReport&, HintFacts& f, StepContext& c) {
             // The captured login is about to be replaced by the one being waited for, so it
             // counts as not held although loginCaptured is still true.
             c.awaitingReconnect = true;
             f.downlinkSuccess.reset();
         },
         {{"traffic from the AP", false}, {"a login", false}, {"the client next to the sensor", true}}, std::nullopt},
        {"a login missed has no traffic need",
         [](HintReport& r, HintFacts& f, StepContext&) {
             // The client never got on, so traffic is dropped from the needs and not listed as
             // lacking; only the login is.
             found(r, hint(RuleNames::saeConfig, Outcome::clientSide), {Q::connection});
             f.connected = false;
             f.loginCaptured = false;
             f.downlinkSuccess.reset();
             f.uplinkSuccess.reset();
         },
         {{"a login", false}, {"the client next to the sensor", true}}, std::nullopt},
        {"the first measurement-limit finding, notes included, is the limit",
         [](HintReport& r, HintFacts&, StepContext&) {
             // The not-heard finding comes first but does not become the limit. It acts as an
             // awaited reconnect instead, which is why the login is not held although it was
             // captured. Of the two findings left, the earlier one gives the limit even though it
             // is a note.
             r.hints.push_back(hint(RuleNames::notHeard, Outcome::measurementLimit, false, "Not heard"));
             r.hints.push_back(hint(RuleNames::drops, Outcome::measurementLimit, true, "Drops"));
             r.hints.push_back(hint(RuleNames::usbPort, Outcome::measurementLimit, false, "USB"));
         },
         {{"traffic both ways", true}, {"a login", false}, {"the client next to the sensor", true}}, "Drops"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HintReport report;
        HintFacts facts = wholeFacts();
        StepContext context = live();
        c.setUp(report, facts, context);
        const auto built = StepReport::build(report, facts, context, configuration);
        EXPECT_EQ(built.needs, c.needs);
        EXPECT_EQ(built.measurementLimit, c.limit);
        // Held needs alone do not make a session ready, as a measurement limit spoils a recording
        // that has everything else.
        const bool allHeld = std::all_of(c.needs.begin(), c.needs.end(), [](const auto& n) { return n.held; });
        EXPECT_EQ(built.ready(), allHeld && !c.limit);
    }
}

TEST(StepReport, StopTexts) {
    using Need = StepReport::Need;
    const std::vector<Need> held = {{"traffic both ways", true}, {"a login", true}};
    const std::vector<Need> lacking = {{"traffic both ways", true}, {"a login", false}, {"Mist", false}};
    struct Case {
        bool finished, upToHere;
        std::vector<Need> needs;
        std::optional<std::string> limit;
        std::string text;
    };
    // A limit is told before the lacks in each text that has both. The flag upToHere changes only
    // the texts of a finished session: the live cases that set it read the same as they would
    // without it.
    const std::vector<Case> cases = {
        {true, false, held, "Drops", "The recording is a measurement limit: Drops."},
        {true, true, lacking, "Drops", "Up to here, the recording is a measurement limit: Drops. It also lacks a login and Mist."},
        {false, false, held, "Drops", "Not ready to stop: Drops, a measurement limit."},
        {false, true, lacking, "Drops", "Not ready to stop: Drops, a measurement limit. Still missing a login and Mist."},
        {true, false, lacking, std::nullopt, "The recording lacks a login and Mist."},
        {true, true, held, std::nullopt, "Up to here, the recording holds traffic both ways and a login."},
        {false, false, lacking, std::nullopt, "Not ready to stop: still missing a login and Mist."},
        {false, true, held, std::nullopt, "Ready to stop: traffic both ways and a login."},
    };
    for (const auto& c : cases) {
        // The static form takes the values directly and the member takes them from the report;
        // each case runs through both, so they cannot drift apart.
        EXPECT_EQ(StepReport::stopText(c.finished, c.upToHere, c.needs, c.limit), c.text);
        StepReport report;
        report.needs = c.needs;
        report.measurementLimit = c.limit;
        EXPECT_EQ(report.stopText(c.finished, c.upToHere), c.text);
    }
    StepReport report;
    report.needs = lacking;
    EXPECT_EQ(report.missing(), (std::vector<std::string>{"a login", "Mist"}));
    EXPECT_EQ(report.missingText(), "a login and Mist");
    EXPECT_FALSE(report.ready());
    // A report without needs and without a limit has nothing left to wait for, so it counts as
    // ready.
    EXPECT_TRUE(StepReport{}.ready());
}

TEST(StepReport, NextVisitLine) {
    Step step;
    // The lack is written to stand inside a sentence. The line raises its first letter and adds
    // the full stop, and the flag only puts the asterisks of bold text around the lack.
    step.lack = "the client\u2019s frames";
    step.nextVisit = "the device in use while the sensor records";
    EXPECT_EQ(step.nextVisitLine(false), "The client\u2019s frames: the device in use while the sensor records.");
    EXPECT_EQ(step.nextVisitLine(true), "**The client\u2019s frames**: the device in use while the sensor records.");
}

TEST(StepReport, QuestionsOfReasonsAndOfRules) {
    const std::vector<Answer> answers = {answer(Q::connection, {"a", "b"}), answer(Q::downlink, {"c"}),
                                         answer(Q::uplink, {"b"})};
    // One matching reason is enough for a question to be named. The reason b stands under
    // connection and uplink and gives both, while x stands nowhere and adds nothing.
    EXPECT_EQ(StepReport::untestedQuestions({"b", "x"}, answers), (std::vector<Q>{Q::connection, Q::uplink}));
    EXPECT_TRUE(StepReport::untestedQuestions({"x"}, answers).empty());

    const std::vector<Hint> hints = {hint(RuleNames::uplinkLoss, Outcome::undecided),
                                     hint(RuleNames::lowMCS, Outcome::undecided),
                                     hint(RuleNames::uplinkLoss, Outcome::undecided)};
    // The map is walked once for each hint, so the uplink rule, found twice, gives its two
    // questions twice, in the map's order. The other rule has no entry and adds none. Whoever
    // needs each question once has to remove the duplicates.
    const StepReport::QuestionMap map = {{RuleNames::uplinkLoss, {Q::uplink, Q::connection}}};
    EXPECT_EQ(StepReport::ruleQuestions({RuleNames::uplinkLoss, RuleNames::lowMCS}, hints, map),
              (std::vector<Q>{Q::uplink, Q::connection, Q::uplink, Q::connection}));
}

TEST(StepReport, ReferenceOnClientAP) {
    struct Case {
        std::optional<std::string> serving, referenceServing;
        bool reference, traffic, expected;
    };
    const std::string ap = "02:00:00:00:00:01";
    // Two empty optionals compare equal in C++, so comparing the serving APs is not enough: the
    // fourth case expects false because no AP is known on either side.
    for (const auto& c : std::vector<Case>{{ap, ap, true, true, true},
                                           {ap, ap, true, false, false},
                                           {ap, "02:00:00:00:00:02", true, true, false},
                                           {std::nullopt, std::nullopt, true, true, false},
                                           {ap, std::nullopt, true, true, false},
                                           {ap, ap, false, true, false}}) {
        // The facts start empty here and not from wholeFacts, so the result rests only on the
        // fields that a case sets.
        HintFacts facts;
        facts.serving = c.serving;
        if (c.reference) {
            facts.reference = HintFacts::Reference{};
            facts.reference->serving = c.referenceServing;
            // A downlink rate alone is enough traffic, as an uplink rate alone is in the table of
            // steps above.
            if (c.traffic) facts.reference->downlinkSuccess = 0.5;
        }
        EXPECT_EQ(facts.referenceOnClientAP(), c.expected);
    }
}
