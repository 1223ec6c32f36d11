/*
 * Builds the short texts shown for coverage, roaming and channel from hand-set facts and compares
 * them word for word. A ReadoutSpan holds the facts, the inputs and the graded answers; each test
 * fills these in and then asks maker() for one readout. Most tests are tables of cases with a
 * fresh span per case, so nothing carries over between them. Grade, value, note and the untested
 * mark are set apart from each other, since a readout can show a value without a grade or a grade
 * without a value.
 */
#include "hints/engine/Readout.hpp"

#include "host/Notation.hpp"

#include "ReadoutFixture.hpp"
#include "SessionStories.hpp"
#include "../rules/LossFacts.hpp"
#include "../rules/RuleResults.hpp"

#include <gtest/gtest.h>

// The coverage, roaming and channel readouts, and the bands shown under the channels.

using namespace veltrane;
using namespace veltrane::testing;

namespace {

const ChannelInfo ch6 = ChannelInfo::make(Band::ghz24, 6, 20);
const ChannelInfo ch36 = ChannelInfo::make(Band::ghz5, 36, 80);
const ChannelInfo ch149 = ChannelInfo::make(Band::ghz5, 149, 80);
const ChannelInfo ch37 = ChannelInfo::make(Band::ghz6, 37, 160);

// Leaves time and duration at their defaults, as the tests use these roams only to count the
// session's roams by outcome.
Roam sessionRoam(Roam::Outcome outcome) {
    Roam roam;
    roam.from = storyAP1;
    roam.to = storyAP2;
    roam.outcome = outcome;
    return roam;
}

} // namespace

TEST(ReadoutCoverage, TheSignalOfTheAPAndWhereItComesFrom) {
    const struct {
        const char* name;
        std::optional<Grade> grade;
        bool awaiting;
        std::optional<std::string> serving;
        std::optional<double> signal;
        std::optional<double> rssi;
        std::optional<Grade> shownGrade;
        std::string value;
        std::string note;
        bool untested;
        std::vector<std::string> help;
    } cases[] = {
        {"graded, with Mist", Grade::fair, false, "02:00:00:00:0a:01", -70.4, -71, Grade::fair, "\u221270 dBm",
         "client \u221271 dBm at the AP", false, {}},
        {"graded, no Mist", Grade::good, false, "02:00:00:00:0a:01", -50, std::nullopt, Grade::good, "\u221250 dBm",
         "no Mist", false, {}},
        {"ungraded, the links' signal", std::nullopt, false, std::nullopt, -61, std::nullopt, Grade::good,
         "\u221261 dBm", "sensor", false, {}},
        {"ungraded, weak by the links", std::nullopt, false, std::nullopt, -80, std::nullopt, Grade::poor,
         "\u221280 dBm", "sensor", false, {}},
        {"ungraded with a serving AP", std::nullopt, false, "02:00:00:00:0a:01", -61, -70, std::nullopt, "\u2013",
         "client \u221270 dBm at the AP", true, {"Mist: client \u221270 dBm at the AP"}},
        {"ungraded, nothing heard", std::nullopt, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         "\u2013", "no Mist", true, {}},
        {"awaiting, no signal", std::nullopt, true, std::nullopt, std::nullopt, -66, std::nullopt, "\u2013",
         "after the reconnect", false, {"Mist: client \u221266 dBm at the AP"}},
        {"awaiting with a signal", Grade::poor, true, "02:00:00:00:0a:01", -68, -66, Grade::fair, "\u221268 dBm",
         "sensor", false, {}},
        {"not finite", Grade::good, false, "02:00:00:00:0a:01", notANumber, inf, Grade::good, "\u2013",
         "client \u2013 at the AP", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadoutSpan span;
        span.facts.serving = c.serving;
        span.inputs.apSignal = c.signal;
        span.inputs.mistClientRSSI = c.rssi;
        span.inputs.awaitingReconnect = c.awaiting;
        span.answer(Question::coverage, c.grade);
        const auto r = span.maker().coverageReadout();
        EXPECT_EQ(r.grade, c.shownGrade);
        EXPECT_EQ(r.value, c.value);
        EXPECT_EQ(r.note, c.note);
        EXPECT_EQ(r.untested, c.untested);
        EXPECT_EQ(r.help, c.help);
    }
}

TEST(ReadoutCoverage, TheLinksSignalReachesTheCoverageReadoutThroughTheDefaultInputs) {
    ReadoutSpan span;
    // The signal is not set by hand as in the table above: fromFacts has to take it from the
    // serving link.
    span.inputs = Readout::Inputs::fromFacts(span.facts, {servingLink("lab", ch36, -61)});
    // Coverage is the fourth readout of the full list, so this index depends on the order of the
    // readouts.
    const auto r = span.readouts()[3];
    EXPECT_EQ(r.grade, Grade::good);
    EXPECT_EQ(r.value, "\u221261 dBm");
    EXPECT_EQ(r.note, "sensor");
    EXPECT_FALSE(r.untested);
}

TEST(ReadoutCoverage, TheRoamsOfTheSpan) {
    // The refused roam is left out of the count but not out of the longest duration: with the
    // quick roam's 120 ms beside it, the text is "1 roam" and "up to 300 ms".
    auto refused = refusedRoam(20, "02:00:00:00:0b:02", 17);
    refused.duration = 0.3;
    auto quick = roam(10, "02:00:00:00:0a:01", "02:00:00:00:0b:02");
    quick.duration = 0.12;
    const SessionAnalyzer::UnseenRoam unseen{storyAP1, storyAP2, 30, 35};
    const std::vector<Roam> oneRoam{sessionRoam(Roam::Outcome::completed())};
    // Four roams of which three count: the failed one does, the refused one does not.
    const std::vector<Roam> threeRoams{sessionRoam(Roam::Outcome::completed()), sessionRoam(Roam::Outcome::failed()),
                                       sessionRoam(Roam::Outcome::refused(17)),
                                       sessionRoam(Roam::Outcome::completed())};
    const struct {
        const char* name;
        std::optional<Grade> grade;
        std::vector<HintFacts::RoamFact> roams;
        std::vector<SessionAnalyzer::UnseenRoam> unseen;
        std::optional<TimeWindow> window;
        std::vector<Roam> sessionRoams;
        std::optional<Roam> pending;
        std::string value;
        std::string note;
    } cases[] = {
        {"a refused roam does not count", Grade::good, {quick, refused}, {}, std::nullopt, {}, std::nullopt, "1 roam",
         "up to 300 ms"},
        {"an unseen roam counts, ungraded too", std::nullopt, {}, {unseen, unseen}, TimeWindow{0, 60}, {},
         std::nullopt, "2 roams", ""},
        {"the whole session without roams", Grade::good, {}, {}, std::nullopt, oneRoam, std::nullopt, "No roam", ""},
        {"a window beside the session's roam", Grade::good, {}, {}, TimeWindow{0, 60}, oneRoam, std::nullopt,
         "Not the session\u2019s roam", ""},
        {"the pending roam counts", Grade::good, {}, {}, TimeWindow{0, 60}, oneRoam,
         sessionRoam(Roam::Outcome::incomplete()), "None of the 2 roams", ""},
        {"three of four counted", Grade::good, {}, {}, TimeWindow{0, 60}, threeRoams, std::nullopt,
         "None of the 3 roams", ""},
        {"a window in a session without roams", Grade::good, {}, {}, TimeWindow{0, 60}, {}, std::nullopt, "No roam",
         ""},
        {"ungraded", std::nullopt, {quick}, {}, TimeWindow{0, 60}, oneRoam, std::nullopt, "\u2013", "up to 120 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionAnalyzer session(std::nullopt, std::nullopt);
        // The roams are put straight into the analyzer, so no frames are needed. The span only
        // points to the session, which has to live until the readout is made.
        session.clientRoams.roams = c.sessionRoams;
        session.clientRoams.pending = c.pending;
        ReadoutSpan span;
        span.session = &session;
        span.facts.roams = c.roams;
        span.facts.unseenRoams = c.unseen;
        span.facts.window = c.window;
        span.answer(Question::roaming, c.grade);
        const auto r = span.maker().roamingReadout();
        EXPECT_EQ(r.value, c.value);
        EXPECT_EQ(r.note, c.note);
        EXPECT_EQ(r.untested, !c.grade);
    }
}

TEST(ReadoutCoverage, ARoamDurationThatIsNotANumberReadsAsADash) {
    auto odd = roam(10, "02:00:00:00:0a:01", "02:00:00:00:0b:02");
    odd.duration = notANumber;
    auto quick = odd;
    quick.duration = 0.2;
    ReadoutSpan span;
    // The order matters: with 0.2 first, a maximum taken by plain comparison would pass over the
    // NaN and show 200 ms as if both durations were known.
    span.facts.roams = {quick, odd};
    span.answer(Question::roaming, Grade::good);
    EXPECT_EQ(span.maker().roamingReadout().note, "up to \u2013");
}

TEST(ReadoutCoverage, TheChannelNoteCountsWhatElseIsOnTheChannel) {
    const std::vector<double> threeStrong{-60, -82, -75, -82.5};
    const struct {
        const char* name;
        std::vector<double> coChannel;
        std::optional<double> qbss;
        std::optional<double> own;
        std::string note;
    } cases[] = {
        {"busy, mostly the client", threeStrong, 0.55, 0.1, "3 other APs, QBSS 55%, own 10%"},
        {"busy without the client too", threeStrong, 0.55, 0.02, "3 other APs, QBSS 55%"},
        {"not busy", threeStrong, 0.4, 0.1, "3 other APs, QBSS 40%"},
        {"own airtime above the load", {-70}, 0.6, 0.9, "1 other AP, QBSS 60%, own 90%"},
        {"no QBSS", {}, std::nullopt, 0.3, "0 other APs"},
        {"not finite", {notANumber}, notANumber, 0.1, "0 other APs, QBSS \u2013"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadoutSpan span;
        // The limit is fixed here so that the cases hold whatever the default is.
        span.c.qbssHigh = 0.5;
        span.facts.coChannelSignals = c.coChannel;
        span.facts.qbssUtilization = c.qbss;
        span.facts.clientAirtimeShare = c.own;
        // The link without a channel leaves no gap or dash in the value, which lists just 36 and
        // 149.
        span.inputs.links = {servingLink("lab", ch36), servingLink("lab", std::nullopt), servingLink("lab", ch149)};
        span.answer(Question::channel, Grade::fair);
        const auto r = span.maker().channelReadout();
        EXPECT_EQ(r.note, c.note);
        EXPECT_EQ(r.value, "36, 149");
        EXPECT_FALSE(r.detail);
    }
}

TEST(ReadoutCoverage, TheChannelValueAndMistsLoad) {
    ReadoutSpan span;
    span.answer(Question::channel, std::nullopt);
    span.facts.mistLoad = MistView::RadioLoad(62, MistRadioShares{10, 20, 5});
    auto r = span.maker().channelReadout();
    EXPECT_EQ(r.value, "\u2013");
    EXPECT_EQ(r.help, std::vector<std::string>{"Mist: " + span.facts.mistLoad->text()});
    // The channel answer is the only one in the report, so front() reaches it. A grade doesn't
    // supply a channel: with no links, the value remains a dash.
    span.report.answers.front().grade = Grade::good;
    EXPECT_EQ(span.maker().channelReadout().value, "\u2013");
}

// AP1 on 36 at 80 MHz; beside it one AP radio with two BSSs on 40 at 80 MHz heard at −70 dBm, and
// another radio on 44 at −90 dBm: one radio overlaps strongly, until the band's offset lifts the
// second one above the floor.
TEST(ReadoutCoverage, OverlappingRadiosAreCountedOncePerRadio) {
    SessionTraffic s;
    const auto overlapping = [](std::int64_t primary) {
        auto e = networkElements();
        e.ssid = SSID{{'n', 'e', 'x', 't'}};
        e.dsChannel = primary;
        e.htOperation = HTOperation{primary, primary == 40 ? 3 : 1, true};
        return e;
    };
    // Three neighbour addresses send beacons, but 01 and 02 of the first group share channel and
    // signal and have to be taken for one radio.
    for (double t = 0; t < 10; t += 0.5) {
        s.beacon(t, storyAP1, -50);
        s.add(FrameBuilder::beacon(mac("02:10:00:00:00:01"), overlapping(40)).time(t).signal(-70).frequency(5200));
        s.add(FrameBuilder::beacon(mac("02:10:00:00:00:02"), overlapping(40)).time(t).signal(-70).frequency(5200));
        s.add(FrameBuilder::beacon(mac("02:20:00:00:00:01"), overlapping(44)).time(t).signal(-90).frequency(5220));
    }
    ReadoutSpan span;
    span.session = &s.analyzer;
    span.facts.serving = "02:00:00:00:0a:01";
    span.answer(Question::channel, Grade::good);
    EXPECT_EQ(span.maker().channelReadout().note, "0 other APs, 1 overlapping");

    s.analyzer.configuration.rssiOffset["5"] = 10;
    EXPECT_EQ(span.maker().channelReadout().note, "0 other APs, 2 overlapping");

    // Neither text leads to an AP that was heard, so there is no channel to compare with, and the
    // overlap is left out of the note instead of being given as zero.
    for (const char* serving : {"not an address", "02:00:00:00:99:99"}) {
        span.facts.serving = serving;
        EXPECT_EQ(span.maker().channelReadout().note, "0 other APs") << serving;
    }
}

TEST(ReadoutCoverage, TheChannelDetailNamesTheBands) {
    // The width is shown only when a single channel is known, and links without a channel are
    // ignored, so one of those beside channel 36 still reads "5 GHz, 80 MHz". With more channels,
    // each band is named once in the order it first appears: 37, 6, 36 and 149 give "6, 2.4 and 5
    // GHz".
    const struct {
        std::vector<ServingLink> links;
        std::optional<std::string> detail;
    } cases[] = {
        {{}, std::nullopt},
        {{servingLink("lab", std::nullopt)}, std::nullopt},
        {{servingLink("lab", ch6)}, "2.4 GHz, 20 MHz"},
        {{servingLink("lab", std::nullopt), servingLink("lab", ch36)}, "5 GHz, 80 MHz"},
        {{servingLink("lab", ch36), servingLink("lab", ch37)}, "5 and 6 GHz"},
        {{servingLink("lab", ch36), servingLink("lab", ch149)}, "5 GHz"},
        {{servingLink("lab", ch37), servingLink("lab", ch6), servingLink("lab", ch36), servingLink("lab", ch149)},
         "6, 2.4 and 5 GHz"},
    };
    for (const auto& c : cases) EXPECT_EQ(Readout::channelDetail(c.links), c.detail) << c.detail.value_or("none");
}
