// The snapshot's Mac times, the sentence on a stored verdict, the report's context, and the
// application's version.

#include "snapshot/AppVersion.hpp"
#include "snapshot/Format.hpp"
#include "snapshot/SessionSnapshot.hpp"

#include "mist/MistJSON.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace veltrane {
namespace {

// Metadata that carries nothing but a clock model, which is all the time conversions need.
SessionMetadata withClock(std::vector<ClockOffset> measurements) {
    SessionMetadata metadata;
    metadata.clock = ClockModel(std::move(measurements));
    return metadata;
}

// Without metadata a time passes through unchanged. With a measured offset of 2.5 the offset is
// subtracted: 1234.5 becomes 1232.0.
TEST(SnapshotTimes, MacTimeFollowsTheClockModel) {
    SessionSnapshot snapshot;
    EXPECT_EQ(snapshot.macTime(1234.5), 1234.5);
    snapshot.metadata = withClock({{2.5, 0.01, 1000}});
    EXPECT_EQ(snapshot.macTime(1234.5), 1232.0);
}

TEST(SnapshotTimes, ClockSpanWritesBothEndsOnTheMacsClock) {
    SessionSnapshot snapshot;
    const auto zone = Format::currentZone();
    // The zone is read once, so the expected texts in this test are all formatted in the same one.
    const auto clock = [&](double time) { return Format::clockTime(zone, time); };
    // Both ends in one second: the same clock time twice.
    EXPECT_EQ(snapshot.clockSpan({1000.1, 1000.9}), clock(1000.1) + "\u2013" + clock(1000.1));
    // Eight characters are a bare HH:MM:SS without a date. The fraction is cut off, not rounded,
    // which is why 1000.9 reads the same as 1000.1 above.
    EXPECT_EQ(clock(1000.1).size(), 8u);
    snapshot.metadata = withClock({{2.5, 0.01, 1000}});
    // Both ends are shifted by the 2.5 offset: 1002.6 becomes 1000.1 and 1010 becomes 1007.5.
    EXPECT_EQ(snapshot.clockSpan({1002.6, 1010}), clock(1000.1) + "\u2013" + clock(1007.5));
    // The two ends must read differently, or the check above could not tell a start from an end.
    EXPECT_NE(clock(1000.1), clock(1007.5));
}

// A session that passes midnight dates a window: the same clock times a day apart are two windows.
TEST(SnapshotTimes, ClockSpanOfASessionPastMidnightCarriesTheDate) {
    // The expected texts below are literal UTC times, so the test stops here if the environment
    // sets another zone or none.
    ASSERT_STREQ(std::getenv("TZ"), "UTC");
    constexpr double day = 86'400;
    struct Case {
        const char* name;
        double now;
        TimeWindow span;
        std::string text;
    };
    // Whether dates appear depends on the session, not on the span. In the second row the span
    // lies within one day, yet now is on the next day, so the date is written, once for both ends.
    // A span that itself crosses midnight dates each end. For example, day + 100 is 100 seconds
    // into January 2, or 00:01:40.
    const std::vector<Case> cases{
        {"within the day", 600, {100, 120}, "00:01:40\u201300:02:00"},
        {"a day later", day + 600, {day + 100, day + 120}, "1970-01-02 00:01:40\u201300:02:00"},
        {"across midnight", day + 600, {day - 10, day + 10}, "1970-01-01 23:59:50\u20131970-01-02 00:00:10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionSnapshot snapshot;
        // Time 0 is midnight UTC, so now alone decides whether the session has passed into a
        // second day.
        snapshot.start = 0;
        snapshot.now = c.now;
        EXPECT_EQ(snapshot.clockSpan(c.span), c.text);
    }
}

// A hint with only a rule name and the note flag, the two properties the stored verdict's sentence
// and comparison depend on.
Hint finding(std::string rule, bool note = false) {
    Hint hint;
    hint.rule = RuleName(std::move(rule));
    hint.note = note;
    return hint;
}

HintReport report(Outcome outcome, std::vector<Hint> hints) {
    HintReport r;
    r.outcome = outcome;
    r.hints = std::move(hints);
    return r;
}

// A finished recording judged over the whole session, with a stored verdict.
SessionSnapshot recording(const HintReport& stored, const HintReport& today, std::optional<AppBuild> app = std::nullopt) {
    SessionSnapshot snapshot;
    // A session still running tells no stored verdict, so the flag must be set for the sentence to
    // appear at all.
    snapshot.finished = true;
    snapshot.report = today;
    JudgedVerdict verdict;
    verdict.report = stored;
    // Without a build the sentence says that the build is not named, instead of leaving the part
    // out.
    verdict.app = std::move(app);
    snapshot.judged = verdict;
    return snapshot;
}

TEST(SnapshotTimes, TheStoredVerdictIsToldWhenTodaysDiffers) {
    // The findings are given out of alphabetical order and with a note among them. The sentence
    // sorts the names and leaves the note out, giving "drops, weak-coverage". An outcome without
    // findings is written without parentheses.
    const auto atTheTime = report(Outcome::apSide, {finding("weak-coverage"), finding("usb-port", true), finding("drops")});
    EXPECT_EQ(recording(atTheTime, report(Outcome::undecided, {})).judgedAtTheTime(),
              "At the time: AP side (drops, weak-coverage), by Veltrane of a build not named; today: undecided");
    EXPECT_EQ(recording(report(Outcome::undecided, {}), report(Outcome::clientSide, {finding("drops")}),
                        AppBuild{"1.4 (212)", "v1.4-3-gabc"})
                  .judgedAtTheTime(),
              "At the time: undecided, by Veltrane 1.4 (212), commit v1.4-3-gabc; today: client side (drops)");

    // Each case takes away one condition for the sentence: a difference, a finished session, a
    // verdict over the whole session, or a stored verdict. Any one missing must give no text.
    struct Case {
        std::string name;
        SessionSnapshot snapshot;
    };
    // The two verdicts still differ here and in the windowed case, so the missing text can only
    // come from the one field changed.
    auto running = recording(atTheTime, report(Outcome::undecided, {}));
    running.finished = false;
    auto windowed = recording(atTheTime, report(Outcome::undecided, {}));
    windowed.window = TimeWindow{10, 40};
    SessionSnapshot none;
    none.finished = true;
    none.report = report(Outcome::undecided, {});
    const std::vector<Case> cases{
        // The same outcome and findings, notes and order aside.
        {"equal", recording(atTheTime, report(Outcome::apSide, {finding("drops"), finding("weak-coverage")}))},
        {"not finished", running},
        {"judged over a window", windowed},
        {"no stored verdict", none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.snapshot.judgedAtTheTime(), std::nullopt);
    }
}

// Everything but source and title is fixed, so the event lines built from these entries can be
// checked against the same constants.
TimelineEntry entry(TimelineEntry::Source source, std::string title) {
    TimelineEntry e;
    e.time = 12.5;
    e.frame = 7;
    e.radio = Radio::capB;
    e.source = source;
    e.title = std::move(title);
    e.detail = "detail";
    return e;
}

StoryLine storyLine(double time, TimelineEntry::Severity severity, bool mist = false) {
    return {0, time, "line", std::string("note"), severity, mist, {}};
}

// A finished recording with its story, timeline and recorded APs, and a stored verdict that
// differs from today's.
SessionSnapshot reported() {
    using Severity = TimelineEntry::Severity;
    using Source = TimelineEntry::Source;
    // The stored and present outcomes differ on purpose: the report context has to carry the
    // sentence about the earlier verdict.
    auto snapshot = recording(report(Outcome::apSide, {finding("drops")}), report(Outcome::undecided, {}));
    SessionMetadata metadata;
    metadata.aps = std::vector<SessionMetadata::AP>{{MACAddress(0x020000000a01), "Hall", std::nullopt, std::nullopt}};
    snapshot.metadata = metadata;
    // The first phase holds one line for each severity used here, the last of them marked as
    // coming from Mist, so that the translation into the report's own severities is covered. The
    // second phase has no lines and must still appear in the report.
    StoryPhase phase{0, "Connected", 10, 20, {}, false, true};
    phase.lines = {storyLine(11, Severity::success), storyLine(12, Severity::normal), storyLine(13, Severity::notice),
                   storyLine(14, Severity::failure, true)};
    snapshot.story = std::vector{phase, StoryPhase{1, "Disconnected", 20, 30, {}, true, false}};
    // One entry per source, in the order in which the report's source names are checked. The
    // underscore in operator_ is there because operator is a C++ keyword.
    snapshot.timeline = std::vector{entry(Source::client, "a"), entry(Source::ap, "b"), entry(Source::sensor, "c"),
                                    entry(Source::mist, "d"), entry(Source::operator_, "e")};
    return snapshot;
}

TEST(SnapshotTimes, TheReportContextWithoutMist) {
    using Severity = SessionReport::StoryLine::Severity;
    const auto snapshot = reported();
    const AppBuild app{"1.4", "v1.4"};
    const auto context = snapshot.sessionReport(app);
    EXPECT_EQ(context.client, std::nullopt);
    EXPECT_EQ(context.user, std::nullopt);
    EXPECT_EQ(context.ap, std::nullopt);
    EXPECT_EQ(context.apMAC, std::nullopt);
    EXPECT_EQ(context.apSwitch, std::nullopt);
    EXPECT_EQ(context.site, std::nullopt);
    EXPECT_EQ(context.app, app);
    // The story is translated into the report's own types. The line at 11, a success in the
    // snapshot, arrives as normal, while notice, failure and the Mist mark are kept.
    EXPECT_EQ(context.story,
              (std::vector<SessionReport::StoryPhase>{
                  {"Connected",
                   10,
                   20,
                   {{11, "line", "note", Severity::normal, false},
                    {12, "line", "note", Severity::normal, false},
                    {13, "line", "note", Severity::notice, false},
                    {14, "line", "note", Severity::failure, true}}},
                  {"Disconnected", 20, 30, {}}}));
    std::vector<std::string> from;
    for (const auto& line : context.events) {
        from.push_back(line.from);
        // The expected line takes over the actual source name, so this compares the time, frame,
        // radio and detail. The names themselves are collected and checked in order below.
        EXPECT_EQ(line, (SessionReport::EventLine{12.5, 7, Radio::capB, line.from, line.title, "detail"}));
    }
    EXPECT_EQ(from, (std::vector<std::string>{"client", "AP", "sensor", "Mist", "operator"}));
    EXPECT_TRUE(context.recordingWarnings.empty());
    EXPECT_EQ(context.judgedOtherwise, snapshot.judgedAtTheTime());
    // The equality above would also hold if both were empty; this makes sure that there is a
    // sentence.
    EXPECT_TRUE(context.judgedOtherwise);
    EXPECT_TRUE(context.earlier.empty());
    // Two dereferences are needed, one for the box and one for the optional metadata within it.
    EXPECT_EQ(context.aps, *(*snapshot.metadata)->aps);
    EXPECT_EQ(context.earlierAP, std::nullopt);
}

TEST(SnapshotTimes, TheReportContextFromMist) {
    auto snapshot = reported();
    MistClientSummary client;
    client.hostname = "laptop-7";
    client.username = "ana";
    MistState mist(MistSite{"site-1", "Head office"}, client);
    // The AP is decoded from JSON as the Mist API delivers it, with the MAC address as bare hex
    // digits and the switch nested under the LLDP data.
    mist.ap = MistDeviceStats(*MistJSON::decode(
        R"({"name": "AP-Hall", "mac": "5c5b35000001", "lldp_stat": {"system_name": "sw1", "port_id": "ge-0/0/7"}})"));
    mist.aps = {MistDeviceStats(*MistJSON::decode(R"({"name": "AP-Stairs", "mac": "5c5b35000002"})"))};
    snapshot.mist = mist;
    const auto context = snapshot.sessionReport(AppBuild{});
    EXPECT_EQ(context.client, "laptop-7");
    EXPECT_EQ(context.user, "ana");
    EXPECT_EQ(context.ap, "AP-Hall");
    EXPECT_EQ(context.apMAC, MACAddress(0x5c5b35000001));
    // The switch text joins the LLDP system name and port with a comma.
    EXPECT_EQ(context.apSwitch, "sw1, ge-0/0/7");
    EXPECT_EQ(context.site, "Head office");
    // Without a recorded site list the site's devices follow the recorded APs.
    ASSERT_EQ(context.aps.size(), 2u);
    // Index 0 is the AP recorded in the metadata, since recorded APs come before those from Mist.
    EXPECT_EQ(context.aps[1].name, "AP-Stairs");

    // An AP without LLDP data names no switch.
    mist.ap = MistDeviceStats(*MistJSON::decode(R"({"name": "AP-Hall"})"));
    // The snapshot still holds the earlier state, so the changed one has to be assigned again
    // before the next report is built.
    snapshot.mist = mist;
    EXPECT_EQ(snapshot.sessionReport(AppBuild{}).apSwitch, std::nullopt);
}

// The build number goes in parentheses after the short version and is optional. The short version
// is not: a build number alone gives no text, just as an empty or missing dictionary does.
TEST(AppVersion, VersionText) {
    using Information = AppVersion::Information;
    EXPECT_EQ(AppVersion::versionText(Information{{"CFBundleShortVersionString", "1.4"}, {"CFBundleVersion", "212"}}),
              "1.4 (212)");
    EXPECT_EQ(AppVersion::versionText(Information{{"CFBundleShortVersionString", "1.4"}}), "1.4");
    EXPECT_EQ(AppVersion::versionText(Information{{"CFBundleVersion", "212"}}), std::nullopt);
    EXPECT_EQ(AppVersion::versionText(Information{}), std::nullopt);
    EXPECT_EQ(AppVersion::versionText(std::nullopt), std::nullopt);
}

TEST(AppVersion, ThisBuildIsNamedByItsProjectVersion) {
    const auto information = AppVersion::information();
    // The test stops here if the key is missing, because at() on the next line would throw.
    ASSERT_TRUE(information.contains("CFBundleShortVersionString"));
    EXPECT_FALSE(information.at("CFBundleShortVersionString").empty());
    EXPECT_EQ(AppVersion::bundleVersion(), AppVersion::versionText(information));
    const auto build = AppVersion::current();
    EXPECT_EQ(build.version, AppVersion::bundleVersion());
    // The commit does not depend on the version: asking for the current build without a version
    // must name the same one.
    EXPECT_EQ(build.commit, AppBuild::current(std::nullopt).commit);
}

} // namespace
} // namespace veltrane
