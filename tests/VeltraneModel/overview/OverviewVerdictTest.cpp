// The verdict block: its operations on hand-made hints and reports, and the verdicts of whole
// sessions told as frames through the real session analyzer and hint engine, as the user reads them.

#include "overview/OverviewModel.hpp"

#include "snapshot/build/SnapshotBuild.hpp"

#include "hints/rules/RuleNames.hpp"
#include "sensor/CaptureStatus.hpp"

#include "VeltraneKit/hints/engine/SessionStories.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using testing::SessionTraffic;
using testing::storyAP1;

// A session from 1000 to 1300 s judged in windows of 60 s.
SessionSnapshot timeBase() {
    // The session lasts 300 s, five times the window length, which leaves room for windows that
    // touch the start, the end or neither. As 1000 is counted from 1970, the clock texts expected
    // below can be worked out by hand.
    SessionSnapshot snapshot;
    snapshot.start = 1000;
    snapshot.now = 1300;
    auto configuration = HintConfiguration::defaults();
    configuration.windowLength = 60;
    snapshot.hintConfiguration = configuration;
    return snapshot;
}

// Title and texts are derived from the rule name, so that findings can be told apart. The long
// text is the short one with a full stop, which counts as saying nothing extra.
Hint hint(std::string rule, Outcome outcome, bool note = false) {
    Hint h;
    h.rule = RuleName(std::move(rule));
    h.outcome = outcome;
    h.note = note;
    // The argument was moved from above, so the name is read back from the hint.
    h.title = "Title of " + h.rule.rawValue;
    h.shortText = "Short of " + h.rule.rawValue;
    h.text = h.shortText + ".";
    return h;
}

TEST(OverviewVerdict, AWindowAroundAMomentStaysInsideTheSession) {
    const auto snapshot = timeBase();
    // A window that would stick out is shifted, not cut, and keeps its 60 s. Centred on 1010 it
    // would run from 980 to 1040 and moves to 1000 to 1060; on 1295 it would run from 1265 to 1325
    // and moves back to 1240 to 1300.
    EXPECT_EQ(OverviewModel::windowAround(snapshot, 1010), (TimeWindow{1000, 1060}));
    EXPECT_EQ(OverviewModel::windowAround(snapshot, 1150), (TimeWindow{1120, 1180}));
    EXPECT_EQ(OverviewModel::windowAround(snapshot, 1295), (TimeWindow{1240, 1300}));
    // A session shorter than a second still gets a window of one.
    auto young = snapshot;
    // Here the window ends at 1001, after the session's now of 1000.25. The minimum of one second
    // wins over staying inside the session, so no window comes out nearly empty.
    young.now = 1000.25;
    EXPECT_EQ(OverviewModel::windowAround(young, 1000.1), (TimeWindow{1000, 1001}));
}

TEST(OverviewVerdict, AFindingsEvidenceTimesAndOtherCause) {
    const auto snapshot = timeBase();
    HintReport report;
    // The report's outcome is what a finding is measured against: the client-side hint below gets
    // "client side" as its other cause, while the AP-side hint gets none.
    report.outcome = Outcome::apSide;
    report.window = TimeWindow{1200, 1260};

    auto moment = hint("credentials", Outcome::clientSide);
    moment.time = 1010;
    // The third value is the rule's threshold. It is folded into the shown value in brackets when
    // present, and without it the value stands alone.
    moment.evidence = {{"Signal", "\u221278 dBm", "\u2265 \u221272 dBm", Evidence::Source::sensor},
                       {"Mist RSSI", "\u221280 dBm", std::nullopt, Evidence::Source::mist},
                       {"Reference", "98%", std::nullopt, Evidence::Source::reference},
                       {"Mark", "slow", std::nullopt, Evidence::Source::user}};
    const auto found = OverviewModel::Finding::make(moment, snapshot, report);
    EXPECT_EQ(found.evidence, (std::vector<std::array<std::string, 3>>{
                                  {"Signal", "\u221278 dBm (rule \u2265 \u221272 dBm)", "sensor"},
                                  {"Mist RSSI", "\u221280 dBm", "Mist"},
                                  {"Reference", "98%", "reference client"},
                                  {"Mark", "slow", "user"}}));
    // A hint with a moment but no window gets the one windowAround makes, here shifted to the
    // session's start.
    EXPECT_EQ(found.window, (TimeWindow{1000, 1060}));
    EXPECT_EQ(found.when, "00:16:50"); // 1010 s after 1970 in UTC
    EXPECT_EQ(found.moments, std::vector<double>{1010});
    EXPECT_EQ(found.against, "client side");
    // Making a finding leaves its zone open, because placing it may need the answers of the whole
    // report; assignZones fills it in later.
    EXPECT_EQ(found.zone, std::nullopt);
    EXPECT_FALSE(found.unconfirmed) << "recordings confirm the credentials rule";

    // A windowed hint shows its window as a clock span and marks no moments.
    auto windowed = hint("drops", Outcome::apSide);
    // The hint's own window is kept as it is, not stretched to 60 s, and its two times are
    // dropped. The clock span follows from it: 1100 s is 18 minutes 20 seconds and 1120 s is 18
    // minutes 40 seconds.
    windowed.window = TimeWindow{1100, 1120};
    windowed.times = {1105, 1110};
    const auto spanned = OverviewModel::Finding::make(windowed, snapshot, report);
    EXPECT_EQ(spanned.when, "00:18:20\u201300:18:40");
    EXPECT_TRUE(spanned.moments.empty());
    EXPECT_EQ(spanned.against, std::nullopt);

    // Times alone mark every time; without window or time the report's window stands, no clock.
    auto times = hint("undecided-rule", Outcome::undecided);
    times.times = {1005, 1007};
    const auto timed = OverviewModel::Finding::make(times, snapshot, report);
    // The report's window is borrowed from the whole judgement, not the finding's own time, which
    // is why no clock text goes with it.
    EXPECT_EQ(timed.window, report.window);
    EXPECT_EQ(timed.when, std::nullopt);
    EXPECT_EQ(timed.moments, (std::vector<double>{1005, 1007}));
    EXPECT_EQ(timed.against, std::nullopt) << "an undecided hint points nowhere else";
    EXPECT_TRUE(timed.unconfirmed);
}

// Once the session passes midnight a finding's moment carries its date, as its window would: a
// drop a day after the join never reads as minutes after it.
TEST(OverviewVerdict, AFindingsMomentPastMidnightCarriesItsDate) {
    constexpr double day = 86'400;
    struct Case {
        const char* name;
        double now;
        double moment;
        std::string when;
    };
    // What counts is whether the session crosses midnight, not on which day the moment lies. In
    // the last case the moment is on the first day and still carries its date, since a bare clock
    // time could mean either day.
    const std::vector<Case> cases{
        {"within the day", 1300, 1010, "00:16:50"},
        {"a day later", day + 1300, day + 1010, "1970-01-02 00:16:50"},
        {"on the first day of two", day + 1300, 1010, "1970-01-01 00:16:50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto snapshot = timeBase();
        snapshot.now = c.now;
        auto moment = hint("credentials", Outcome::clientSide);
        moment.time = c.moment;
        EXPECT_EQ(OverviewModel::Finding::make(moment, snapshot, HintReport{}).when, c.when);
    }
}

TEST(OverviewVerdict, FindingsArePlacedByOutcomeFixedRulesThenAnswers) {
    // The outcome places drops at the AP. The undecided client-dozes and the measurement limit
    // ap-uplink are in no answer, so their rule names place them. The stray rule has neither a
    // side, a fixed place nor an answer and stays without a zone.
    const std::vector<OverviewModel::Finding> findings{
        OverviewModel::Finding::make(hint("drops", Outcome::apSide), SessionSnapshot{}, HintReport{}),
        OverviewModel::Finding::make(hint("client-dozes", Outcome::undecided), SessionSnapshot{}, HintReport{}),
        OverviewModel::Finding::make(hint("ap-uplink", Outcome::measurementLimit), SessionSnapshot{}, HintReport{}),
        OverviewModel::Finding::make(hint("ping-pong", Outcome::undecided, true), SessionSnapshot{}, HintReport{}),
        OverviewModel::Finding::make(hint("slow-dhcp", Outcome::undecided), SessionSnapshot{}, HintReport{}),
        OverviewModel::Finding::make(hint("stray", Outcome::measurementLimit), SessionSnapshot{}, HintReport{}),
    };
    Answer connection{Question::connection, Grade::fair, {RuleName("slow-dhcp")}, {}, {}};
    // Rules count wherever an answer lists them: ping-pong stands in the last list here, and
    // slow-dhcp is in both answers, in different lists.
    Answer roaming{Question::roaming, Grade::good, {RuleName("drops")}, {}, {RuleName("ping-pong"), RuleName("slow-dhcp")}};
    std::vector<std::optional<PathZone>> zones;
    // The zones are compared by position, so the findings must also come back in the order they
    // went in.
    for (const auto& finding : OverviewModel::assignZones(findings, {roaming, connection})) zones.push_back(finding.zone);
    EXPECT_EQ(zones, (std::vector<std::optional<PathZone>>{PathZone::ap, PathZone::client, PathZone::upstream,
                                                           PathZone::ap, PathZone::ap, std::nullopt}));
}

TEST(OverviewVerdict, TheZonesAMeasurementLimitLeavesUnvouched) {
    const auto finding = [](std::string rule, Outcome outcome, bool note = false) {
        return OverviewModel::Finding::make(hint(std::move(rule), outcome, note), SessionSnapshot{}, HintReport{});
    };
    const auto usb = finding("usb-port", Outcome::measurementLimit);
    // A finding that is no measurement limit adds nothing, so only the USB port's zone is in
    // doubt.
    EXPECT_EQ(OverviewModel::zonesLimited({usb, finding("drops", Outcome::apSide)}), std::set<PathZone>{PathZone::air});
    // Lost frames in the capture put all four zones in doubt, and the USB port's single zone is
    // absorbed in that union.
    EXPECT_EQ(OverviewModel::zonesLimited({usb, finding("capture-drops", Outcome::measurementLimit)}),
              (std::set<PathZone>{PathZone::client, PathZone::air, PathZone::ap, PathZone::upstream}));
    // The same rule as a note limits nothing, so the note flag has to be checked before the rule.
    EXPECT_TRUE(OverviewModel::zonesLimited({finding("capture-drops", Outcome::measurementLimit, true)}).empty());
}

TEST(OverviewVerdict, FlagsAreNumberedOverAllFindingsAndRowedOverThoseWithMarks) {
    OverviewModel::Verdict verdict;
    verdict.outcome = Outcome::apSide;
    verdict.lead = "Most likely";
    OverviewModel::Finding stretched;
    stretched.outcome = Outcome::apSide;
    stretched.window = TimeWindow{1020, 1030};
    // The three stretches cover the cases apart: one before the session's start, one around the
    // finding's window of 1020 to 1030, and one whose end lies before its start.
    stretched.stretches = {{990, 1000}, {1015, 1035}, {1040, 1039}};
    OverviewModel::Finding unmarked;
    unmarked.outcome = Outcome::apSide;
    OverviewModel::Finding moments;
    moments.outcome = Outcome::clientSide;
    // The repeated moment is kept and gives two equal flags. Both are worst, while 1060 is not.
    moments.moments = {1050, 1060, 1050};
    OverviewModel::Finding windowOnly;
    windowOnly.outcome = Outcome::apSide;
    windowOnly.note = true;
    windowOnly.window = TimeWindow{1100, 1110};
    verdict.findings = {stretched, unmarked, moments, windowOnly};

    // The second argument is the session's start, subtracted from every time: 1015 to 1035 becomes
    // 15 to 35. Numbers count from 1 over all findings, rows from 0 over marked ones, so the
    // finding without marks uses up number 2 but no row, and number 3 lands on row 1.
    const auto flags = OverviewModel::makeFlags(verdict, 1000);
    using Flag = OverviewModel::Flag;
    EXPECT_EQ(flags, (std::vector<Flag>{
                         {1, {-10, 0}, true, false, 0, false}, // starts before the session
                         {1, {15, 35}, true, true, 0, false},  // holds the finding's window
                         {1, {40, 40}, true, false, 0, false}, // an end before its start is not drawn back
                         {3, {50, 50}, false, true, 1, true},
                         {3, {60, 60}, false, false, 1, true},
                         {3, {50, 50}, false, true, 1, true},
                         {4, {100, 110}, false, true, 2, false},
                     }));

    // Stretches none of which holds the window are all worst; so without a window.
    stretched.window = TimeWindow{1036, 1037};
    verdict.findings = {stretched};
    for (const auto& flag : OverviewModel::makeFlags(verdict, 1000)) EXPECT_TRUE(flag.worst);
}

TEST(OverviewVerdict, TheDerivedTextsOfAFinding) {
    OverviewModel::Finding finding;
    finding.shortText = "Wrong password";
    finding.text = "Wrong password.";
    // The long text is the short one plus a full stop, so showing it would say the same thing
    // twice. An empty text is treated alike.
    EXPECT_EQ(finding.extraText(), std::nullopt);
    finding.text = "";
    EXPECT_EQ(finding.extraText(), std::nullopt);
    finding.text = "The 4-way handshake stopped after M2.";
    EXPECT_EQ(finding.extraText(), finding.text);
    finding.stretches = {{1, 2}};
    finding.moments = {1, 2, 3};
    // One stretch and three moments count as 3, not as their sum of 4.
    EXPECT_EQ(finding.markCount(), 3u);

    OverviewModel::Verdict verdict;
    verdict.outcome = Outcome::clientSide;
    // The outcomes agree from here on, so each check below turns on one other condition: a lead
    // must exist, the finding must not point elsewhere, and it must not be a note.
    finding.outcome = Outcome::clientSide;
    EXPECT_FALSE(finding.supportsLead(verdict)) << "no lead";
    verdict.lead = "Most likely";
    EXPECT_TRUE(finding.supportsLead(verdict));
    finding.against = "AP side";
    EXPECT_FALSE(finding.supportsLead(verdict));
    // The other cause is cleared first, so that the note flag alone explains the last result.
    finding.against.reset();
    finding.note = true;
    EXPECT_FALSE(finding.supportsLead(verdict));
}

TEST(OverviewVerdict, LeadReasonAndNothingYetOfHandMadeReports) {
    const auto snapshot = timeBase();
    HintReport notes;
    notes.outcome = Outcome::undecided;
    notes.hints = {hint("client-dozes", Outcome::undecided, true)};
    notes.answers = {{Question::connection, Grade::good, {}, {}, {}}};
    // With nothing but notes this reason does not reach the user; the verdict gives its own
    // sentence instead.
    notes.reason = "Something the hints do not say";
    const auto finished = OverviewModel::Verdict::make(snapshot, notes, false);
    EXPECT_EQ(finished.headline, "No clear cause");
    EXPECT_EQ(finished.lead, std::nullopt);
    EXPECT_TRUE(finished.nothingYet);
    EXPECT_TRUE(finished.finished);
    EXPECT_EQ(finished.title(), "No finding");
    EXPECT_EQ(finished.reason, "No finding, only notes");
    EXPECT_FALSE(finished.untested);
    // The zone is set here although Finding::make leaves it open, so making a verdict includes
    // placing its findings.
    EXPECT_EQ(finished.findings.front().zone, PathZone::client);

    // A poor answer spoils the all-clear once the session is over, not while recording.
    auto poor = notes;
    poor.answers.front().grade = Grade::poor;
    EXPECT_FALSE(OverviewModel::Verdict::make(snapshot, poor, false).nothingYet);
    // The report is the same and only the recording flag differs. A poor answer may still improve
    // while frames come in, so it does not count yet.
    const auto recording = OverviewModel::Verdict::make(snapshot, poor, true);
    EXPECT_TRUE(recording.nothingYet);
    EXPECT_EQ(recording.title(), "No finding yet");
    // Without any answer nothing has been judged, so the title speaks of too little data instead
    // of a missing finding.
    poor.answers.clear();
    EXPECT_EQ(OverviewModel::Verdict::make(snapshot, poor, true).title(), "Too little data yet");

    HintReport limit;
    limit.outcome = Outcome::measurementLimit;
    limit.hints = {hint("usb-port", Outcome::measurementLimit)};
    // The reason repeats the hint's text word for word, which is what makes the verdict drop it
    // below.
    limit.reason = limit.hints.front().text;
    limit.window = TimeWindow{1240, 1300};
    const auto limited = OverviewModel::Verdict::make(snapshot, limit, true);
    EXPECT_EQ(limited.lead, std::nullopt);
    EXPECT_EQ(limited.headline, "Measurement not reliable");
    EXPECT_FALSE(limited.nothingYet);
    EXPECT_EQ(limited.title(), "Measurement not reliable");
    EXPECT_EQ(limited.reason, std::nullopt) << "the hint already says it";
    // The judged window is shown as a UTC clock span: 1240 s is 20 minutes 40 seconds, 1300 s is
    // 21 minutes 40 seconds.
    EXPECT_EQ(limited.window, "00:20:40\u201300:21:40");
    EXPECT_TRUE(limited.untested);
}

// ---- whole sessions ----

SessionMetadata storyMetadata() {
    return nlohmann::json::parse(R"({"started": 0, "clients": [{"role": "client", "address": "02:00:00:00:00:c1",
        "linkAddresses": []}], "clock": {"measurements": []}, "tunes": [], "captures": [], "configuration": {}})")
        .get<SessionMetadata>();
}

void healthy(SessionTraffic& s) {
    s.beacons(0, 1, -50, -65);
    s.join(1, storyAP1);
    s.traffic(2, 120);
}

// A capture radio on a USB 2 port while the client is on 5 GHz.
void usb2(SessionTraffic& s) {
    CaptureStart start;
    start.source = "mon0";
    start.usbSpeed = 480;
    // The capture's start is reported before the first frame, and the rest is the healthy story,
    // so any difference from the healthy verdict comes from the USB port.
    s.analyzer.addStatus(CaptureStatus{CaptureStatus::Started{start}}, Radio::capA);
    healthy(s);
}

OverviewModel::Verdict verdictOf(const std::function<void(SessionTraffic&)>& story, bool recording) {
    SessionTraffic s;
    story(s);
    // The builder wants to know whether the session is finished and the verdict whether it is
    // recording, hence the negation. Both must describe the same state, or hints and verdict would
    // be judged for different situations.
    const auto snapshot = SnapshotBuild::live(s.analyzer, storyMetadata(), HintConfiguration::defaults(),
                                              std::nullopt, WindowSelection::whole(), !recording);
    return OverviewModel::Verdict::make(snapshot, *snapshot.report, recording);
}

// The pointer leads into the verdict's own list, so the verdict must be kept in a variable for as
// long as the result is used. If a rule occurs twice the first finding is returned, and null if it
// is missing.
const OverviewModel::Finding* findingOf(const OverviewModel::Verdict& verdict, const RuleName& rule) {
    for (const auto& finding : verdict.findings)
        if (finding.rule == rule) return &finding;
    return nullptr;
}

TEST(OverviewVerdict, WholeSessionsAsTheUserReadsThem) {
    const auto password = verdictOf([](SessionTraffic& s) { s.joinAttempts(0, 2, false); }, false);
    EXPECT_EQ(password.lead, "Most likely");
    EXPECT_EQ(password.title(), "On the client side");
    const auto* login = findingOf(password, RuleNames::credentials);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->zone, PathZone::client);
    EXPECT_TRUE(login->supportsLead(password));
    EXPECT_FALSE(password.nothingYet);

    // This is the password story with 17 in place of 0, which moves the blame from the client to
    // the AP.
    const auto refused = verdictOf([](SessionTraffic& s) { s.joinAttempts(17, 2, false); }, false);
    EXPECT_EQ(refused.lead, "Most likely");
    EXPECT_EQ(refused.title(), "On the AP side");
    ASSERT_TRUE(findingOf(refused, RuleNames::associationRefused));
    EXPECT_EQ(findingOf(refused, RuleNames::associationRefused)->zone, PathZone::ap);

    const auto usb = verdictOf(usb2, false);
    EXPECT_EQ(usb.lead, std::nullopt);
    EXPECT_EQ(usb.title(), "Measurement not reliable");
    // Notes are left out, so the check holds even if the engine adds notes about the measurement.
    // The USB port must be the sole real limit, or more zones than the air could be in doubt
    // below.
    std::vector<RuleName> limits;
    for (const auto& finding : usb.findings)
        if (finding.outcome == Outcome::measurementLimit && !finding.note) limits.push_back(finding.rule);
    EXPECT_EQ(limits, std::vector<RuleName>{RuleNames::usbPort});
    EXPECT_EQ(OverviewModel::zonesLimited(usb.findings), std::set<PathZone>{PathZone::air});

    const auto done = verdictOf(healthy, false);
    // The headline stays neutral while the title gives the all-clear. With the recording flag set,
    // the same story reads "yet", because later frames may still change the result.
    EXPECT_EQ(done.headline, "No clear cause");
    EXPECT_EQ(done.lead, std::nullopt);
    EXPECT_TRUE(done.nothingYet);
    EXPECT_EQ(done.title(), "Nothing abnormal found");
    const auto live = verdictOf(healthy, true);
    EXPECT_TRUE(live.nothingYet);
    EXPECT_FALSE(live.finished);
    EXPECT_EQ(live.title(), "Nothing abnormal yet");
    // A healthy session must leave nothing to mark on the time axis. The start passed is 0, as in
    // the story's metadata.
    EXPECT_TRUE(OverviewModel::makeFlags(done, 0).empty());
}

} // namespace
} // namespace veltrane
