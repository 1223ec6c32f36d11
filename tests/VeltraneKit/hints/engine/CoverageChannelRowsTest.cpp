/*
 * Judges a window with HintEngine::judge and then looks up one rule's check in the report, so each
 * row is tested while the whole table runs beside it. The first three tests start from hand-made
 * facts: window() gives a healthy window and each case bends a few fields of it. The other tests
 * feed beacons, data and Block Acks to a SessionFeed, take the facts from its analyzer with
 * HintFacts::forWindow and judge those. All frames must be in the feed before forWindow is called,
 * because the facts describe what the analyzer has seen by then.
 */
#include "hints/engine/HintEngine.hpp"
#include "../facts/MistViewEdit.hpp"

#include "../facts/SessionFeed.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

// The coverage, band and channel rows judged over the whole table: the finding of each, its words
// and the report's outcome, from facts made as the builders leave them and from frames through the
// session analyzer.

using namespace veltrane;
using namespace veltrane::testing;

namespace {

// Returns a reference into the report, so the report has to be a named variable that outlives the
// use of the check and of the finding taken from it. A rule without a check is recorded as a
// failure and the static empty check is returned, which keeps the reference valid and lets the
// test go on.
const Check& checkOf(const HintReport& report, const RuleName& rule) {
    static const Check none;
    for (const auto& check : report.checks)
        if (check.rule == rule) return check;
    ADD_FAILURE() << "no check of " << rule.rawValue;
    return none;
}

// The base of the hand-made rows: good signals on both sides, 1% loss each way and a channel load
// of 10%, so that a finding comes from the fields a row changes. A value changed here changes the
// starting point of each row.
HintFacts window() {
    HintFacts facts;
    facts.serving = "02:00:00:00:00:01";
    facts.loginCaptured = true;
    facts.clientAddressHeard = true;
    facts.usbSpeedKnown = true;
    // No drops, because a drop figure at its limit makes a finding of its own with the outcome
    // measurementLimit, which could take the report's outcome from the row under test.
    facts.dropFraction = 0;
    facts.dropBurst = 0;
    // An AP known not to belong to the site can have its AP-side outcome turned into undecided,
    // and the weak coverage and channel switch rows expect apSide.
    facts.siteAP = true;
    facts.apSignal = -55;
    facts.clientSignal = -50;
    facts.apBeacons = 100;
    facts.beaconGap = 0.2;
    facts.akm = 2;
    facts.window = TimeWindow{0, 60};
    facts.downlinkSuccess = 0.99;
    facts.uplinkSuccess = 0.99;
    facts.qbssUtilization = 0.1;
    return facts;
}

// One hand-made case: the facts, the rule that should find something in them and the exact words
// expected.
struct Row {
    std::string name;
    HintFacts facts;
    RuleName rule;
    Outcome outcome;
    std::string title;
    std::string shortText;
    // Kept apart from the row's own outcome, because the report takes its outcome from the leading
    // finding, which another rule could supply.
    Outcome reportOutcome;
};

// Builds each case from a fresh window(), except the second 2.4 GHz case, which goes on from the
// first. push_back stores a copy of the facts, so later changes to the same variable leave the
// stored row alone.
std::vector<Row> rows() {
    std::vector<Row> list;
    auto sticky = window();
    sticky.apSignal = -75;
    // The 13 is how many dB stronger the neighbor is than the serving AP, and it appears as such
    // in the short text.
    sticky.neighbor = HintFacts::Neighbor{"02:00:00:00:00:02", 13};
    list.push_back({"sticky client", sticky, RuleNames::stickyClient, Outcome::clientSide, "Stays on a weak AP",
                    "An AP of the network is 13 dB stronger here", Outcome::clientSide});

    auto band = window();
    band.servingBands = {Band::ghz24};
    band.clientBands = {Band::ghz24, Band::ghz5};
    band.trafficBands = {Band::ghz24};
    // The −55 is the signal of the 5 GHz AP, and the short text quotes it.
    band.otherBands = {{"02:00:00:00:00:05", Band::ghz5, -55}};
    list.push_back({"on 2.4 GHz", band, RuleNames::bandChoice, Outcome::undecided, "On 2.4 GHz",
                    "On 2.4 GHz while 5 GHz is \u221255 dBm here", Outcome::undecided});
    // The same facts with losses: 5% of the uplink is not delivered and 20% is sent again, with
    // 95% of the frames captured. The losses turn the undecided finding into a client-side one
    // with another title.
    band.uplinkSuccess = 0.95;
    band.uplinkRetryFraction = 0.2;
    band.uplinkCaptureShare = 0.95;
    list.push_back({"stays on 2.4 GHz", band, RuleNames::bandChoice, Outcome::clientSide, "Stays on 2.4 GHz",
                    "On 2.4 GHz while 5 GHz is \u221255 dBm here, with losses", Outcome::clientSide});

    // No neighbor is set, so the finding can say that no AP is clearly stronger; with a strong
    // neighbor the facts would resemble those of the sticky client.
    auto weak = window();
    weak.apSignal = -78;
    weak.downlinkSuccess = 0.85;
    list.push_back({"weak coverage", weak, RuleNames::weakCoverage, Outcome::apSide, "Weak coverage",
                    "The AP is \u221278 dBm here, none clearly stronger", Outcome::apSide});

    auto busy = window();
    busy.apSignal = -60;
    // The base window reports a load of 10%. It is cleared so that the finding has to rest on the
    // four other APs and the retries, not on a load figure from the AP.
    busy.qbssUtilization.reset();
    busy.coChannelSignals = {-70, -70, -70, -70};
    busy.downlinkSuccess = busy.uplinkSuccess = 0.97;
    busy.downlinkRetryFraction = busy.uplinkRetryFraction = 0.2;
    busy.downlinkCaptureShare = busy.uplinkCaptureShare = 0.95;
    list.push_back({"busy channel", busy, RuleNames::congestion, Outcome::rfEnvironment, "Busy channel",
                    "4 other APs on the channel", Outcome::rfEnvironment});

    // Nothing but the protection text is changed, so the report's undecided outcome comes from a
    // note alone.
    auto protectedBSS = window();
    protectedBSS.protection = "non-ERP present";
    list.push_back({"protection", protectedBSS, RuleNames::protection, Outcome::undecided, "Protection on",
                    "Protection on in the AP\u2019s beacons", Outcome::undecided});

    auto moved = window();
    // The first value is the time of the switch, the next the old channel 36, and 52 is the new
    // one. The last is the announced mode, 0 here and 1 in the radar row.
    moved.channelSwitch = HintFacts::ChannelSwitch{20, 36, false, 52, false, 0};
    list.push_back({"switch 36 to 52", moved, RuleNames::channelSwitch, Outcome::apSide, "The AP changed channel",
                    "The AP moved to channel 52", Outcome::apSide});
    auto radar = window();
    radar.channelSwitch = HintFacts::ChannelSwitch{20, 52, true, 100, true, 1};
    list.push_back({"radar on 52", radar, RuleNames::channelSwitch, Outcome::rfEnvironment,
                    "The AP left the channel after radar", "The AP moved to channel 100 after radar",
                    Outcome::rfEnvironment});
    return list;
}

} // namespace

// Runs each row through the default configuration and compares rule, outcome and words exactly, so
// a changed wording in a rule has to be changed in rows() too.
TEST(CoverageChannelRowsTest, TheFindingAndTheVerdict) {
    const HintConfiguration configuration;
    for (const auto& row : rows()) {
        const auto report = HintEngine::judge(row.facts, configuration);
        const auto* hint = checkOf(report, row.rule).finding();
        // An assertion and not an expectation, because the lines below dereference the finding;
        // the first row without one ends the test.
        ASSERT_NE(hint, nullptr) << row.name;
        EXPECT_EQ(hint->rule, row.rule) << row.name;
        EXPECT_EQ(hint->outcome, row.outcome) << row.name;
        EXPECT_EQ(hint->title, row.title) << row.name;
        EXPECT_EQ(hint->shortText, row.shortText) << row.name;
        EXPECT_EQ(report.outcome, row.reportOutcome) << row.name;
    }
}

// The notes never grade their question; the graded rows that pass do.
TEST(CoverageChannelRowsTest, NotesLeaveTheirQuestionsAlone) {
    const HintConfiguration configuration;
    auto facts = window();
    facts.protection = "non-ERP present";
    const auto report = HintEngine::judge(facts, configuration);
    EXPECT_TRUE(checkOf(report, RuleNames::protection).finding()->note);
    EXPECT_TRUE(std::holds_alternative<Check::Passed>(checkOf(report, RuleNames::congestion).result));
    // The load of 0.1 is under the limit, so the passed congestion check grades the channel good.
    // An ordinary finding would make its question poor; the protection note does not.
    EXPECT_EQ(report.answer(Question::channel)->grade, Grade::good);
}

// Every number these rows compare, made NaN or infinite: nothing throws, no text shows it raw, and
// a NaN finds nothing.
TEST(CoverageChannelRowsTest, NumbersThatAreNotFinite) {
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()}) {
        auto facts = window();
        facts.apSignal = bad;
        facts.clientSignal = bad;
        facts.neighbor = HintFacts::Neighbor{"n", bad};
        facts.servingBands = {Band::ghz24};
        facts.clientBands = {Band::ghz24, Band::ghz5};
        facts.trafficBands = {Band::ghz24};
        facts.otherBands = {{"o", Band::ghz5, bad}};
        facts.coChannelSignals = {bad, bad, bad};
        facts.qbssUtilization = bad;
        facts.clientAirtimeShare = bad;
        facts.downlinkRetryFraction = facts.uplinkRetryFraction = bad;
        facts.downlinkCaptureShare = facts.uplinkCaptureShare = bad;
        facts.downlinkSuccess = facts.uplinkSuccess = bad;
        // The Mist part of the facts is changed through a helper, unlike the plain fields around
        // it.
        veltrane::testing::editMist(facts).clientRSSI = bad;
        HintFacts::BandStay stay;
        stay.start = bad;
        stay.seconds = bad;
        facts.setBandStay(stay);
        facts.channelSwitch = HintFacts::ChannelSwitch{bad, 52, true, 100, false, 0};
        MistAPEvent event;
        event.kind = MistAPEvent::Kind::rrm;
        event.time = bad;
        event.preChannel = 52;
        event.channel = 100;
        facts.apEvents = {event};
        HintConfiguration configuration;
        // The limits are made bad along with the facts, so an infinite value also meets an
        // infinite limit, where "less than" is false and "at least" is true. The configuration is
        // created anew in each round, so no bad limit carries over.
        for (double* limit : {&configuration.stickyServingMax, &configuration.stickyMargin, &configuration.coverageWeak,
                              &configuration.goodSignal, &configuration.qbssHigh, &configuration.apEventNear,
                              &configuration.shortBandStay})
            *limit = bad;
        // Declared outside the macro so that the checks below can read it; a throw ends the test
        // before they look at an empty report.
        HintReport report;
        ASSERT_NO_THROW(report = HintEngine::judge(facts, configuration)) << bad;
        nlohmann::json j;
        EXPECT_NO_THROW(to_json(j, report)) << bad;
        for (const auto& check : report.checks)
            if (const auto* hint = check.finding()) {
                std::vector<std::string> texts{hint->text, hint->shortText};
                for (const auto& item : hint->evidence) {
                    texts.push_back(item.value);
                    // Evidence without a threshold adds an empty string, in which neither word can
                    // be found.
                    texts.push_back(item.threshold.value_or(""));
                }
                // This is a plain substring search, so an ordinary word that contains one of them,
                // such as "information", would fail here as well.
                for (const auto& text : texts)
                    for (const char* word : {"nan", "inf"})
                        EXPECT_EQ(text.find(word), std::string::npos) << check.rule.rawValue << ": " << text;
            }
        // An infinity still compares; a NaN meets no limit.
        if (!std::isnan(bad)) continue;
        // Comparisons with NaN are false, so these rules stay silent as long as they ask whether a
        // limit is met. A rule rewritten as "not below the limit" would turn true for NaN and fail
        // here.
        for (const auto& rule : {RuleNames::stickyClient, RuleNames::weakCoverage, RuleNames::asymmetricLink,
                                 RuleNames::congestion, RuleNames::bandChoice})
            EXPECT_EQ(checkOf(report, rule).finding(), nullptr) << rule.rawValue << " " << bad;
    }
}

// Frames on the air: a serving AP at −75 dBm, one of its network at −62 dBm, the client near the
// sensor and no roam.
TEST(CoverageChannelRowsTest, StickyClientFromTheAir) {
    SessionFeed s;
    // The serving AP is heard at −75 dBm and its neighbor at −62 dBm, which is the 13 dB the short
    // text states.
    s.beacons(0.0, 10.0, -75, -62);
    s.join(1.0, storyAP1);
    // Sixteen uplink frames at −50 dBm supply the client's own signal, so that the sensor can be
    // taken to hear about what the client hears.
    for (double t = 2.0; t < 10.0; t += 0.5)
        s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1).time(t).signal(-50));
    const auto configuration = HintConfiguration::defaults();
    const auto facts = HintFacts::forWindow(s.analyzer, TimeWindow{0.0, 10.0}, std::nullopt, configuration, {});
    const auto report = HintEngine::judge(facts, configuration);
    const auto* hint = checkOf(report, RuleNames::stickyClient).finding();
    // When the finding is missing, the message gives the reason the rule was untested, or "passed"
    // if it ran and found nothing.
    ASSERT_NE(hint, nullptr) << checkOf(report, RuleNames::stickyClient).untestedReason().value_or("passed");
    EXPECT_EQ(hint->outcome, Outcome::clientSide);
    EXPECT_EQ(hint->title, "Stays on a weak AP");
    EXPECT_EQ(hint->shortText, "An AP of the network is 13 dB stronger here");
    EXPECT_EQ(report.outcome, Outcome::clientSide);
}

// Beacons that announce a switch: from 36 with mode 0, and from DFS channel 52 with mode 1.
TEST(CoverageChannelRowsTest, ChannelSwitchFromTheAir) {
    struct Case {
        std::int64_t channel;
        std::int64_t mode;
        std::int64_t to;
        Outcome outcome;
        std::string title;
        std::string text;
    };
    const std::vector<Case> cases{
        {36, 0, 52, Outcome::apSide, "The AP changed channel",
         "The AP moved from channel 36 to channel 52, by RRM or a change in the configuration."},
        {52, 1, 100, Outcome::rfEnvironment, "The AP left the channel after radar",
         "The AP moved from channel 52 to channel 100 after radar (DFS)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        SessionFeed s;
        auto elements = networkElements();
        // The HT and VHT Operation elements carry channel numbers of their own. They are removed
        // so that dsChannel is what the beacons say about the channel, for 36 as well as for 52.
        elements.dsChannel = c.channel;
        elements.htOperation.reset();
        elements.vhtOperation.reset();
        // The center frequency in the 5 GHz band: channel 36 gives 5180 MHz and channel 52 gives
        // 5260 MHz.
        const std::int64_t frequency = 5000 + 5 * c.channel;
        for (double t = 0.0; t < 4.0; t += 0.5)
            s.add(FrameBuilder::beacon(storyAP1, elements).time(t).signal(-50).frequency(frequency));
        // The association makes this AP the client's serving AP, whose switch the rule is asked
        // about.
        s.associationRequest(1.0, storyAP1, {}, frequency);
        // Set after the loop, so the eight beacons from 0 to 3.5 s announce nothing and the one at
        // 4 s is the first to do so. No frame on the new channel follows: the announcement alone
        // has to make the finding.
        elements.channelSwitch = ChannelSwitch{c.mode, c.to, std::nullopt, 5};
        s.add(FrameBuilder::beacon(storyAP1, elements).time(4.0).signal(-50).frequency(frequency));
        const auto configuration = HintConfiguration::defaults();
        const auto facts = HintFacts::forWindow(s.analyzer, TimeWindow{0.0, 6.0}, std::nullopt, configuration, {});
        const auto report = HintEngine::judge(facts, configuration);
        const auto* hint = checkOf(report, RuleNames::channelSwitch).finding();
        ASSERT_NE(hint, nullptr) << checkOf(report, RuleNames::channelSwitch).untestedReason().value_or("passed");
        EXPECT_EQ(hint->outcome, c.outcome);
        EXPECT_EQ(hint->title, c.title);
        EXPECT_EQ(hint->text, c.text);
        // The finding carries the time of the announcing beacon, not the end of the window at 6 s.
        EXPECT_EQ(hint->time, 4.0);
        EXPECT_EQ(report.outcome, c.outcome);
    }
}

// Frames on the air: the AP alone at −78 dBm, the client near the sensor, and the client's Block
// Acks answering 17 of every 20 of the AP's MPDUs.
TEST(CoverageChannelRowsTest, WeakCoverageFromTheAir) {
    SessionFeed s;
    for (double t = 0.0; t < 10.0; t += 0.5) s.beacon(t, storyAP1, -78);
    s.join(0.1, storyAP1);
    // Runs on across the bursts, from 100 to 599, so no MPDU shares a number with one of an
    // earlier burst and the 12-bit sequence number does not wrap.
    std::int64_t sequence = 100;
    for (int burst = 0; burst < 25; ++burst) {
        const double t = 1.0 + 0.3 * burst;
        // Kept before the loop advances the sequence, because the Block Ack's bitmap counts from
        // the first MPDU of its burst. The burst ends at t + 0.0019, before the Block Ack at t +
        // 0.003.
        const std::int64_t start = sequence;
        for (int i = 0; i < 20; ++i)
            s.add(FrameBuilder::data(storyClient, storyAP1, storyAP1).tid(0).sequence(sequence++).signal(-78).time(t + 0.0001 * i));
        // Bits 8 to 10 clear below the highest set bit 19: 17 of the 20 MPDUs acknowledged.
        s.add(FrameBuilder(FrameType::blockAck)
                  .ta(storyClient)
                  .ra(storyAP1)
                  .compressedBlockAck(0, start, std::vector<std::uint8_t>{0xff, 0xf8, 0x0f})
                  .signal(-50)
                  .time(t + 0.003));
        // An uplink frame per burst at −50 dBm shows the client near the sensor, so that the AP's
        // −78 dBm can stand for what the client hears.
        s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1).tid(0).signal(-50).time(t + 0.01));
    }
    const auto configuration = HintConfiguration::defaults();
    const auto facts = HintFacts::forWindow(s.analyzer, TimeWindow{0.0, 10.0}, std::nullopt, configuration, {});
    ASSERT_TRUE(facts.downlinkSuccess);
    // 25 bursts of 20 make 500 MPDUs, of which 25 times 17, or 425, are acknowledged: 0.85.
    EXPECT_NEAR(*facts.downlinkSuccess, 0.85, 0.01);
    const auto report = HintEngine::judge(facts, configuration);
    const auto* hint = checkOf(report, RuleNames::weakCoverage).finding();
    ASSERT_NE(hint, nullptr) << checkOf(report, RuleNames::weakCoverage).untestedReason().value_or("passed");
    EXPECT_EQ(hint->outcome, Outcome::apSide);
    EXPECT_EQ(hint->title, "Weak coverage");
    EXPECT_EQ(hint->shortText, "The AP is \u221278 dBm here, none clearly stronger");
    EXPECT_EQ(report.outcome, Outcome::apSide);
}

// Frames on the air: a client on 2.4 GHz whose association named 5 GHz channels, and a 5 GHz AP of
// its network at −55 dBm; with its 2.4 GHz frames sent again it stays there.
TEST(CoverageChannelRowsTest, BandChoiceFromTheAir) {
    const MACAddress ap5 = mac("02:00:00:00:1a:05");
    Elements five;
    // The name and security settings put this AP in the client's network; its channel 36 matches
    // the 5180 MHz its beacons are sent on.
    five.ssid = SSID{{'l', 'a', 'b'}};
    five.dsChannel = 36;
    five.rsn = RSN{4, {4}, {2, 4}, std::nullopt, false, false, 0};
    struct Case {
        bool resent;
        Outcome outcome;
        std::string title;
        std::string shortText;
    };
    const std::vector<Case> cases{
        {false, Outcome::undecided, "On 2.4 GHz", "On 2.4 GHz while 5 GHz is \u221255 dBm here"},
        {true, Outcome::clientSide, "Stays on 2.4 GHz", "On 2.4 GHz while 5 GHz is \u221255 dBm here, with losses"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        SessionFeed s;
        for (double t = 0.0; t < 10.0; t += 0.5) {
            s.beacon24(t, feedAP24, -50);
            s.add(FrameBuilder::beacon(ap5, five).time(t + 0.01).signal(-55).frequency(5180));
        }
        Elements request;
        // Four channels from 36 upwards. This is how the client shows that it can use 5 GHz, since
        // its traffic here stays on 2437 MHz.
        request.supportedChannels = {ChannelRange{36, 4}};
        s.associationRequest(0.2, feedAP24, request, 2437);
        // Bursts of four uplink MPDUs, each acknowledged by the AP; one in four sent again first.
        for (int burst = 0; burst < 25; ++burst) {
            const double t = 1.0 + 0.3 * burst;
            // The bursts start at 1, 5, 9 and so on, so sequence numbers do not repeat except in
            // the deliberate resend.
            const std::int64_t start = 4 * burst + 1;
            for (std::int64_t i = 0; i < 4; ++i) {
                auto frame = FrameBuilder::data(feedAP24, storyClient, feedAP24).tid(0).sequence(start + i).frequency(2437);
                s.add(frame.signal(-45).time(t + 0.0002 * static_cast<double>(i)));
                // The resend keeps the sequence number of the second MPDU and sets the retry bit.
                // At t + 0.001 it falls before the Block Ack at t + 0.002.
                if (c.resent && i == 1) s.add(frame.retry().signal(-45).time(t + 0.001));
            }
            // The bitmap acknowledges all four MPDUs in both cases, so the two cases differ in the
            // retries and not in what was delivered.
            s.add(FrameBuilder(FrameType::blockAck)
                      .ta(feedAP24)
                      .ra(storyClient)
                      .compressedBlockAck(0, start, std::vector<std::uint8_t>{0x0f})
                      .frequency(2437)
                      .signal(-50)
                      .time(t + 0.002));
        }
        const auto configuration = HintConfiguration::defaults();
        const auto facts = HintFacts::forWindow(s.analyzer, TimeWindow{0.0, 10.0}, std::nullopt, configuration, {});
        const auto report = HintEngine::judge(facts, configuration);
        const auto* hint = checkOf(report, RuleNames::bandChoice).finding();
        ASSERT_NE(hint, nullptr) << checkOf(report, RuleNames::bandChoice).untestedReason().value_or("passed");
        EXPECT_EQ(hint->outcome, c.outcome);
        EXPECT_EQ(hint->title, c.title);
        EXPECT_EQ(hint->shortText, c.shortText);
        // Each burst has four MPDUs and one resend, so one frame in five is a retry: 25 of 125, or
        // 20.0%. The evidence has to be absent when nothing was resent.
        const bool sentAgain = std::any_of(hint->evidence.begin(), hint->evidence.end(), [](const Evidence& e) {
            return e.metric == "the client\u2019s frames sent again" && e.value == "20.0%";
        });
        EXPECT_EQ(sentAgain, c.resent);
    }
}

// Beacons of a 2.4 GHz AP that announce ERP protection make the protection note.
TEST(CoverageChannelRowsTest, ProtectionFromTheAir) {
    SessionFeed s;
    auto elements = elements24();
    // The protection comes from the ERP element, which belongs to 2.4 GHz beacons; hence the AP
    // and frequency of that band.
    elements.updateDetails([](ElementDetails& details) { details.erp = ERPInformation{true, true, false}; });
    for (double t = 0.0; t < 4.0; t += 0.5)
        s.add(FrameBuilder::beacon(feedAP24, elements).time(t).signal(-50).frequency(2437));
    // Without an association the window would have no serving AP whose beacons could be judged.
    s.associationRequest(1.0, feedAP24, {}, 2437);
    const auto configuration = HintConfiguration::defaults();
    const auto facts = HintFacts::forWindow(s.analyzer, TimeWindow{0.0, 4.0}, std::nullopt, configuration, {});
    const auto report = HintEngine::judge(facts, configuration);
    const auto* hint = checkOf(report, RuleNames::protection).finding();
    ASSERT_NE(hint, nullptr) << checkOf(report, RuleNames::protection).untestedReason().value_or("passed");
    EXPECT_TRUE(hint->note);
    EXPECT_EQ(hint->outcome, Outcome::undecided);
    EXPECT_EQ(hint->text, "The AP\u2019s beacons say protection is on (ERP, for an 802.11b station). Each frame "
                          "exchange in the BSS then starts with a frame at a legacy rate, which costs every client "
                          "airtime.");
}
