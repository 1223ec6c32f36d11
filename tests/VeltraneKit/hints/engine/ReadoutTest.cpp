/*
 * Checks what the six readouts share and what the connection, coverage and channel readouts add.
 * Most tests fill a `ReadoutSpan` by hand and vary one input per table row. `readouts` makes all
 * six, adds the details and remakes a readout over its leading finding's window, whereas asking
 * for a single `readout` does neither. The static helpers for the grade word, the basis names, the
 * connection note and the default inputs are tested without a maker.
 */
#include "hints/engine/Readout.hpp"
#include "../facts/MistViewEdit.hpp"

#include "hints/rules/RuleNames.hpp"
#include "host/Notation.hpp"

#include "ReadoutFixture.hpp"
#include "SessionStories.hpp"

#include <gtest/gtest.h>

// The six readouts of a judged span: their order, the wait for a reconnect, the details, the remake
// over a leading finding's window, the shared help lines, the grade word and the connection readout.

using namespace veltrane;
using namespace veltrane::testing;

namespace {

const ChannelInfo ch36 = ChannelInfo::make(Band::ghz5, 36, 80);
// Not one of the known rules, so a finding that leads under this name brings the line about a rule
// not yet confirmed in a recording.
const RuleName unconfirmedRule{"made-up-rule"};

// No `reason` stands for one that could not be read. The rejoin fields are left at their defaults,
// and tests set them where they matter.
HintFacts::Disconnect disconnect(bool fromClient, std::optional<std::int64_t> reason, bool broadcast = false) {
    HintFacts::Disconnect d;
    d.fromClient = fromClient;
    d.reason = reason;
    d.broadcast = broadcast;
    return d;
}

} // namespace

TEST(Readout, ANakedReportGivesSixUntestedReadoutsInQuestionOrder) {
    ReadoutSpan span;
    // The link is the one thing known: it feeds the details of the connection and channel readouts
    // even though nothing is graded.
    span.inputs.links = {servingLink("lab", ch36)};
    const auto readouts = span.readouts();
    ASSERT_EQ(readouts.size(), 6u);
    // The position in the list has to match `allQuestions`, because callers find a question's
    // readout by its index.
    for (std::size_t i = 0; i < readouts.size(); ++i) {
        EXPECT_EQ(readouts[i].question, allQuestions[i]);
        EXPECT_FALSE(readouts[i].grade);
        EXPECT_FALSE(readouts[i].window);
    }
    const Readout& connection = readouts[0];
    EXPECT_EQ(connection.value, "\u2013");
    // The connection's fallback note, used when there is neither a finding nor a reason for being
    // untested.
    EXPECT_EQ(connection.note, "login captured");
    EXPECT_TRUE(connection.help.empty());
    EXPECT_TRUE(connection.untested);
    EXPECT_EQ(connection.detail, "\u2068lab\u2069");
    EXPECT_EQ(readouts[5].detail, "5 GHz, 80 MHz");
}

TEST(Readout, AwaitingAReconnectOnlyCoverageIsMadeAndNothingIsRemade) {
    ReadoutSpan span;
    span.inputs.links = {servingLink("lab", ch36)};
    span.inputs.apSignal = -61;
    // `awaiting` returns the changed inputs, so the result has to be assigned back.
    span.inputs = span.inputs.awaiting(true);
    // Findings with windows for every question: none may be remade while waiting.
    for (const Question q : allQuestions) span.answer(q, Grade::poor, {unconfirmedRule});
    // Each answer leads with this one rule, so outside the wait its window would remake all six
    // readouts.
    span.hint(unconfirmedRule, "Something", TimeWindow{10, 40});

    const auto readouts = span.readouts();
    ASSERT_EQ(readouts.size(), 6u);
    for (const auto& r : readouts) {
        SCOPED_TRACE(std::string(rawValue(r.question)));
        EXPECT_FALSE(r.window);
        // Coverage is the exception, since the AP's signal is known without a connection; it is
        // checked after the loop.
        if (r.question == Question::coverage) continue;
        EXPECT_FALSE(r.grade);
        EXPECT_EQ(r.value, "\u2013");
        EXPECT_EQ(r.note, "after the reconnect");
        // Waiting is a state of its own: the grade is missing, yet the readout does not count as
        // untested.
        EXPECT_FALSE(r.untested);
        EXPECT_TRUE(r.help.empty());
    }
    EXPECT_EQ(readouts[0].detail, "\u2068lab\u2069");
    EXPECT_EQ(readouts[5].detail, "5 GHz, 80 MHz");
    // The downlink's detail is its carried rate, which these facts do not have.
    EXPECT_EQ(readouts[1].detail, std::nullopt);
    const Readout& coverage = readouts[3];
    // The signal comes from the inputs, as the facts hold none. The grade is made from it too: −61
    // dBm reads good although the report's answer for coverage is poor.
    EXPECT_EQ(coverage.value, "\u221261 dBm");
    EXPECT_EQ(coverage.grade, Grade::good);
    EXPECT_EQ(coverage.note, "sensor");
    // `readout` alone gives the same waiting readout, without the details.
    const auto alone = span.maker().readout(Question::connection);
    EXPECT_EQ(alone.note, "after the reconnect");
    EXPECT_FALSE(alone.detail);
}

TEST(Readout, TheConnectionDetailIsTheFirstLinksNetworkName) {
    // The first link decides alone. An empty name reads as a hidden network even when a later link
    // has a name, and a name that is not known gives no detail instead of falling through to the
    // next link.
    const struct {
        std::vector<ServingLink> links;
        std::optional<std::string> detail;
    } cases[] = {
        {{}, std::nullopt},
        {{servingLink("", ch36), servingLink("lab", ch36)}, "Hidden network"},
        {{servingLink(std::nullopt, ch36)}, std::nullopt},
        {{servingLink("lab", std::nullopt), servingLink("other", ch36)}, "\u2068lab\u2069"},
        // An override in the name ends where the name does.
        {{servingLink("l\u202Eab", ch36)}, "\u2068l\u202Eab\u2069"},
    };
    for (const auto& c : cases) {
        ReadoutSpan span;
        span.inputs.links = c.links;
        EXPECT_EQ(span.readouts()[0].detail, c.detail) << c.detail.value_or("none");
    }
}

// The AP at −50 dBm for a minute, then at −72 dBm: the whole session's signal lies between, a
// window of the second minute has the weak signal.
TEST(Readout, ALeadingFindingWithAWindowRemakesTheReadoutOverItsFacts) {
    SessionTraffic s;
    // The level follows the time passed in: at t = 59 the beacons are at −50, from t = 60 on at
    // −72. It is set before the join and the traffic so that it is in place when they are told.
    s.air = [](SessionTraffic& air, double t) { air.beacons(t, t + 1, t < 60 ? -50 : -72, -65); };
    s.beacons(0, 1, -50, -65);
    s.join(1, storyAP1);
    s.traffic(2, 120);
    // Lies wholly in the second minute, so its facts hold just the weak level.
    const TimeWindow late{80, 110};

    ReadoutSpan span;
    span.session = &s.analyzer;
    span.facts = HintFacts::forWindow(s.analyzer, std::nullopt, std::nullopt, span.c, ClockModel{});
    // The inputs of the whole span. The remake must use the window's own signal, or the value
    // would stay at the session's.
    span.inputs = Readout::Inputs::fromFacts(span.facts, ServingLink::derive(s.analyzer));
    // Guards the dereference in the first comparison below.
    ASSERT_TRUE(span.facts.apSignal);
    span.answer(Question::coverage, Grade::fair, {RuleNames::weakCoverage});

    // Without a window the readout is the span's.
    span.hint(RuleNames::weakCoverage, "Weak coverage");
    auto coverage = span.readouts()[3];
    EXPECT_EQ(coverage.value, Notation::dBm(*span.facts.apSignal));
    EXPECT_FALSE(coverage.window);
    EXPECT_EQ(coverage.note, "Weak coverage");

    // The window is the single change. The value moves to the window's signal, while the grade and
    // the note still come from the same answer and hint.
    span.report.hints.front().window = late;
    coverage = span.readouts()[3];
    EXPECT_EQ(coverage.value, "\u221272 dBm");
    EXPECT_EQ(coverage.window, late);
    EXPECT_EQ(coverage.grade, Grade::fair);
    EXPECT_EQ(coverage.note, "Weak coverage");
    // The same question asked alone is not remade.
    EXPECT_FALSE(span.maker().readout(Question::coverage).window);

    // Findings of other questions over other windows: each readout is made over its own.
    const TimeWindow early{10, 40};
    // Added after the coverage answer although connection and downlink come earlier in question
    // order: answers are found by question, not by position.
    span.answer(Question::connection, Grade::good, {RuleNames::credentials})
        .answer(Question::downlink, Grade::fair, {RuleNames::downlinkLoss});
    span.hint(RuleNames::credentials, "Early", early).hint(RuleNames::downlinkLoss, "Late", late);
    const auto readouts = span.readouts();
    EXPECT_EQ(readouts[0].window, early);
    EXPECT_EQ(readouts[0].note, "Early");
    EXPECT_EQ(readouts[1].window, late);
    // Coverage and downlink share one window and connection has another, so a remake that leaked
    // into its neighbours would show here.
    EXPECT_EQ(readouts[3].window, late);
    EXPECT_EQ(readouts[3].value, "\u221272 dBm");
    // The uplink has no answer, so nothing leads and nothing is remade.
    EXPECT_FALSE(readouts[2].window);
}

TEST(Readout, TheGradeWordNamesTheFramesSentAgainOnlyWhenGraded) {
    // The suffix needs both a grade and the basis `sentAgain`. Without a grade the word is
    // "untested" whatever the basis says, and the other bases leave the plain grade word.
    const struct {
        std::optional<Grade> grade;
        std::optional<Readout::Basis> basis;
        std::string label;
    } cases[] = {
        {std::nullopt, Readout::Basis::sentAgain, "untested"},
        {Grade::fair, Readout::Basis::sentAgain, "fair, by the frames sent again"},
        {Grade::good, Readout::Basis::delivery, "good"},
        {Grade::poor, Readout::Basis::deliveryAndSentAgain, "poor"},
        {Grade::fair, std::nullopt, "fair"},
    };
    for (const auto& c : cases) {
        Readout r;
        r.grade = c.grade;
        r.basis = c.basis;
        EXPECT_EQ(r.gradeLabel(), c.label);
    }
}

TEST(Readout, TheBasisReadsOnlyItsThreeCaseNames) {
    for (const auto basis : {Readout::Basis::delivery, Readout::Basis::deliveryAndSentAgain, Readout::Basis::sentAgain})
        EXPECT_EQ(Readout::basisFromRaw(Readout::rawValue(basis)), basis);
    EXPECT_EQ(Readout::rawValue(Readout::Basis::deliveryAndSentAgain), "deliveryAndSentAgain");
    // Reading is exact: different case, a trailing space, an empty text and the words as the user
    // reads them all give no basis.
    for (const char* text : {"SentAgain", "Delivery", "", "delivery ", "sent again"})
        EXPECT_FALSE(Readout::basisFromRaw(text)) << text;
}

TEST(Readout, TheNoteAndTheHelpOfEveryQuestion) {
    // The note is picked in steps: the leading finding's title, then a note hint's title, then the
    // first untested reason if there is no grade, and last the readout's own fallback. In the
    // first row "Lead" wins over "Note". The help then holds the line on the unconfirmed rule,
    // followed by the reasons joined as "a; b".
    const struct {
        const char* name;
        std::optional<Grade> grade;
        std::vector<RuleName> rules;
        std::vector<RuleName> notes;
        std::vector<std::string> untested;
        bool hintIsNote;
        std::string note;
        std::vector<std::string> help;
    } cases[] = {
        {"leading title, unconfirmed", Grade::poor, {unconfirmedRule}, {RuleNames::twoWayLoss}, {"a", "b"}, false,
         "Lead", {"Rule not yet confirmed in a recording.", "Untested: a; b"}},
        {"confirmed rule", Grade::poor, {RuleNames::credentials}, {}, {}, false, "Lead", {}},
        {"note hint's title", Grade::good, {}, {RuleNames::twoWayLoss}, {}, false, "Note", {}},
        {"untested reason without a grade", std::nullopt, {}, {}, {"client not seen"}, false, "client not seen",
         {"Untested: client not seen"}},
        {"fallback when graded", Grade::good, {}, {}, {"no Mist"}, false, "sensor-free", {"Untested: no Mist"}},
        {"a rule without its hint", Grade::fair, {RuleNames::usbPort}, {}, {}, false, "sensor-free", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadoutSpan span;
        span.answer(Question::channel, c.grade, c.rules, c.untested, c.notes);
        // All three hints are present in every row, so the names in the answer alone decide which
        // title is used. `usbPort` has no hint here and must lead to the fallback without failing.
        span.hint(unconfirmedRule, "Lead").hint(RuleNames::credentials, "Lead").hint(RuleNames::twoWayLoss, "Note");
        const auto maker = span.maker();
        // The shared lines are asked for directly and again through the channel readout, which
        // adds none of its own for these facts.
        EXPECT_EQ(maker.help(Question::channel), c.help);
        // The channel readout's own fallback is its other-AP text.
        const auto r = maker.channelReadout();
        // "sensor-free" is a marker in the table for the fallback. With no facts about other APs
        // the channel's fallback counts 0.
        EXPECT_EQ(r.note, c.note == "sensor-free" ? "0 other APs" : c.note);
        EXPECT_EQ(r.untested, !c.grade);
        EXPECT_EQ(r.help, c.help);
    }
    // A note is never unconfirmed.
    ReadoutSpan span;
    span.answer(Question::channel, Grade::poor, {unconfirmedRule});
    // The same rule name as in the first row, now on a hint marked as a note, which must drop the
    // line about confirmation.
    span.hint(unconfirmedRule, "Lead", std::nullopt, "", true);
    EXPECT_TRUE(span.maker().help(Question::channel).empty());
}

TEST(Readout, TheConnectionNoteOfEncryptedReasons) {
    const std::string pmf = "reason encrypted (PMF)";
    // The result pairs the note with an optional help line. The wording about disconnects is used
    // if the encrypted reason comes first among the untested ones and at least one disconnect
    // hides its reason; broadcasts do not count. In the fourth row the AP's disconnect has reason
    // 8, so one remains and it is named by its side. Two hidden ones are counted instead,
    // whichever side sent them.
    const struct {
        const char* name;
        std::vector<std::string> untested;
        std::vector<HintFacts::Disconnect> disconnects;
        Readout::ConnectionNote expected;
    } cases[] = {
        {"nothing untested", {}, {disconnect(true, std::nullopt)}, {"login captured", std::nullopt}},
        {"another reason first", {"no Mist", pmf}, {disconnect(true, std::nullopt)}, {"no Mist", std::nullopt}},
        {"no hidden disconnect", {pmf}, {disconnect(true, 3), disconnect(false, std::nullopt, true)}, {pmf, std::nullopt}},
        {"one by the client", {pmf}, {disconnect(true, std::nullopt), disconnect(false, 8)},
         {"disconnect by the client", "disconnect by the client: reason encrypted (PMF)"}},
        {"one by the AP", {pmf}, {disconnect(false, std::nullopt)},
         {"disconnect by the AP", "disconnect by the AP: reason encrypted (PMF)"}},
        {"two", {pmf}, {disconnect(false, std::nullopt), disconnect(true, std::nullopt)},
         {"2 disconnects", "2 disconnects, reasons encrypted (PMF)"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Readout::connectionNote(c.untested, c.disconnects), c.expected) << c.name;
}

TEST(Readout, TheConnectionReadoutPutsTheEncryptedReasonLineFirst) {
    ReadoutSpan span;
    // Read as WPA3 in the value, as long as the answer has a grade.
    span.facts.akm = 8;
    span.facts.disconnects = {disconnect(true, std::nullopt)};
    span.facts.disconnects.back().rejoinAfter = 2;
    span.answer(Question::connection, Grade::fair, {}, {"reason encrypted (PMF)"});
    auto r = span.maker().connectionReadout();
    EXPECT_EQ(r.value, "WPA3");
    EXPECT_EQ(r.note, "disconnect by the client");
    // The special line comes before the shared "Untested" line and does not replace it.
    EXPECT_EQ(r.help, (std::vector<std::string>{"disconnect by the client: reason encrypted (PMF)",
                                                "Untested: reason encrypted (PMF)"}));

    // Without a grade the value turns into a dash, and the note falls back to the plain reason.
    // The line naming the client goes as well, although the disconnect is still in the facts.
    span.report.answers.front().grade.reset();
    r = span.maker().connectionReadout();
    EXPECT_EQ(r.value, "\u2013");
    EXPECT_EQ(r.note, "reason encrypted (PMF)");
    EXPECT_EQ(r.help, std::vector<std::string>{"Untested: reason encrypted (PMF)"});
    EXPECT_TRUE(r.untested);
}

TEST(Readout, TheConnectionValueIsTheSecurityOrWhetherTheClientIsConnected) {
    auto rejoined = disconnect(false, 3);
    rejoined.rejoinAfter = 1.5;
    // A known `akm` decides first, even after a disconnect, as the first row shows. With none, or
    // one without a name such as 77, the last disconnect that is not a broadcast decides:
    // "Connected" if the client rejoined after it, else "Not connected". The two rows with
    // `rejoined` hold the same pair in both orders to show that the last one counts.
    const struct {
        std::optional<std::int64_t> akm;
        std::vector<HintFacts::Disconnect> disconnects;
        std::string value;
    } cases[] = {
        {2, {disconnect(false, 3)}, "WPA2"},
        {12, {}, "WPA3-Enterprise"},
        {18, {}, "OWE"},
        {std::nullopt, {}, "Connected"},
        {std::nullopt, {rejoined, disconnect(false, 3)}, "Not connected"},
        {std::nullopt, {disconnect(false, 3), rejoined}, "Connected"},
        {std::nullopt, {disconnect(false, 3, true)}, "Connected"},
        {77, {disconnect(true, 8)}, "Not connected"},
    };
    for (const auto& c : cases) {
        ReadoutSpan span;
        span.facts.akm = c.akm;
        span.facts.disconnects = c.disconnects;
        span.answer(Question::connection, Grade::good);
        // The −1 just labels a failure in a row without an `akm`.
        EXPECT_EQ(span.maker().connectionReadout().value, c.value) << c.akm.value_or(-1);
    }
}

TEST(Readout, AnAwaitedRejoinTakesTheGradeUnlessPoor) {
    auto awaiting = disconnect(false, 3);
    // Set on the disconnect and not on the inputs, so this wait concerns the connection readout
    // and is separate from `awaitingReconnect`.
    awaiting.awaitingRejoin = true;
    ReadoutSpan span;
    span.facts.akm = 2;
    span.facts.disconnects = {awaiting};
    span.answer(Question::connection, Grade::good, {}, {"no Mist"});
    auto r = span.maker().connectionReadout();
    // The answer's good grade is withheld because the outcome is still open. As with the wait for
    // a reconnect, the readout is not untested for that, and the value and the help stay.
    EXPECT_FALSE(r.grade);
    EXPECT_FALSE(r.untested);
    EXPECT_EQ(r.note, "waiting for the rejoin");
    EXPECT_EQ(r.value, "WPA2");
    EXPECT_EQ(r.help, std::vector<std::string>{"Untested: no Mist"});

    // A poor grade is kept, and the finding's title takes the note back from the wait.
    span.report.answers.front().grade = Grade::poor;
    span.report.answers.front().rules = {RuleNames::apDisconnect};
    span.hint(RuleNames::apDisconnect, "The AP ended the connection");
    r = span.maker().connectionReadout();
    EXPECT_EQ(r.grade, Grade::poor);
    EXPECT_EQ(r.note, "The AP ended the connection");
}

TEST(Readout, TheDefaultInputsOfAWindowsFacts) {
    // A view with nothing but the client's RSSI, which may itself be missing: having a view does
    // not mean having the number.
    const auto mistView = [](std::optional<double> rssi) {
        MistView view;
        view.clientRSSI = rssi;
        return view;
    };
    // With a serving AP the signal comes from the facts alone: if they have none, the link's −60
    // is not used in its place. Without one the links decide: the first associated link gives −61
    // past the earlier −80, and if none is associated the first link's −80 is taken. The facts'
    // −57 is unused in those rows, and without links there is no signal.
    const struct {
        const char* name;
        std::optional<std::string> serving;
        std::optional<double> factsSignal;
        std::vector<ServingLink> links;
        std::optional<MistView> mist;
        std::optional<double> apSignal;
        std::optional<double> rssi;
    } cases[] = {
        {"serving AP without a signal", "02:00:00:00:0a:01", std::nullopt,
         {servingLink("lab", ch36, -60)}, std::nullopt, std::nullopt, std::nullopt},
        {"serving AP", "02:00:00:00:0a:01", -57, {servingLink("lab", ch36, -60)}, mistView(-70), -57, -70},
        {"the first associated link", std::nullopt, -57,
         {servingLink("lab", ch36, -80, false), servingLink("lab", ch36, -61)}, mistView(std::nullopt), -61,
         std::nullopt},
        {"no associated link", std::nullopt, -57,
         {servingLink("lab", ch36, -80, false), servingLink("lab", ch36, -61, false)}, std::nullopt, -80, std::nullopt},
        {"no links", std::nullopt, -57, {}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HintFacts facts;
        facts.serving = c.serving;
        facts.apSignal = c.factsSignal;
        facts.mist = veltrane::testing::sharedMist(c.mist);
        const auto inputs = Readout::Inputs::fromFacts(facts, c.links);
        EXPECT_EQ(inputs.apSignal, c.apSignal);
        EXPECT_EQ(inputs.mistClientRSSI, c.rssi);
        // The links pass through unchanged and in order; the connection detail depends on which
        // one is first.
        EXPECT_EQ(inputs.links, c.links);
        // Inputs made from facts do not wait for a reconnect; that state has to be asked for with
        // `awaiting`.
        EXPECT_FALSE(inputs.awaitingReconnect);
    }
}
