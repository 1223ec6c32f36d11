/*
 * Each test here plays frames made with FrameBuilder through SessionStory into a SessionAnalyzer,
 * then reads the state the analyzer built from them. A frame is first counted for the radio that
 * heard it. If it gets past that gate, it can update the BSS table, the serving AP, the client's
 * bands and the anomalies. Times are seconds on one story clock, and several tests depend on
 * beacons coming first, because channels and signals are learned from them. The last tests cover
 * the text form, the JSON form and copies of the analyzer.
 */
#include "session/SessionAnalyzer.hpp"

#include "SessionStory.hpp"
#include "analysis/AnomalyText.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

// A third party, neither the client nor an AP. It shows which state is kept for other stations and
// which for the client alone.
const MACAddress stranger = mac("02:00:00:00:00:99");

// Gives the texts in the order the anomalies were recorded. Time and radio are left out, so a test
// that cares about them checks them separately.
std::vector<std::string> anomalyTexts(const SessionAnalyzer& analyzer) {
    std::vector<std::string> texts;
    for (const auto& anomaly : analyzer.anomalies) texts.push_back(description(anomaly.kind));
    return texts;
}

} // namespace

// The radio's frame count rises in each case, while the client summary, the radio's frequency and
// the client bands change only if reaches is true. A frame without a transmitter still counts for
// its receiver, but one whose transmitter equals its receiver does not.
TEST(SessionAnalyzer, FramesThatReachNothingAreCountedOnlyPerRadio) {
    struct Case {
        std::string name;
        FrameBuilder frame;
        bool reaches;
    };
    const std::vector<Case> cases{
        {"bad FCS", FrameBuilder::data(storyAP1, storyClient, storyAP1).badFCS(), false},
        {"self-addressed data", FrameBuilder::data(storyClient, storyClient, storyAP1), false},
        {"data with a receiver only", FrameBuilder(FrameType::qosData).ra(storyClient).bssid(storyAP1), true},
        {"good data", FrameBuilder::data(storyAP1, storyClient, storyAP1), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionStory s;
        auto frame = c.frame;
        s.add(frame.time(1.0), Radio::capB);
        const auto* summary = s.analyzer.frames.find(Radio::capB);
        // The next line dereferences the pointer, so the test must stop here if the radio has no
        // summary.
        ASSERT_NE(summary, nullptr);
        EXPECT_EQ(summary->frames, 1);
        // A radio that heard nothing has no entry at all, rather than one with a zero count.
        EXPECT_EQ(s.analyzer.frames.find(Radio::capA), nullptr);
        EXPECT_EQ(s.analyzer.client->summary().frames, c.reaches ? 1 : 0);
        EXPECT_EQ(s.analyzer.table.radioFrequency.empty(), !c.reaches);
        EXPECT_EQ(s.analyzer.clientBands.contains(Radio::capB), c.reaches);
    }
    // A beacon would normally create a table entry. With a bad FCS its address cannot be relied
    // on, so only the badFCS count rises. Without a radio argument, add counts the frame for capA.
    SessionStory bad;
    bad.add(FrameBuilder::beacon(storyAP1, networkElements()).badFCS().time(1.0));
    EXPECT_EQ(bad.analyzer.frames.find(Radio::capA)->badFCS, 1);
    EXPECT_TRUE(bad.analyzer.table.entries.empty());
}

// The block ack at 1.0 comes before any beacon of AP1 and is not remembered for later. The beacon
// at 1.5 makes AP1 a known BSS, so the same frame at 2.0 counts, and the recorded time is 2.0, not
// 1.0.
TEST(SessionAnalyzer, ABlockAckServesItsReceiverOnlyOnceItsSenderIsAKnownBSS) {
    SessionStory s;
    const auto blockAck = [&](double t) {
        s.add(FrameBuilder(FrameType::blockAck).ra(stranger).ta(storyAP1).time(t));
    };
    blockAck(1.0);
    EXPECT_FALSE(s.analyzer.servedStation(stranger));
    s.beacon(1.5, storyAP1, -50);
    blockAck(2.0);
    const auto served = s.analyzer.servedStation(stranger);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->bssid, storyAP1);
    EXPECT_EQ(served->time, 2.0);
    // An RTS from the station to the AP is no word on who serves the station.
    s.add(FrameBuilder(FrameType::rts).ra(storyAP1).ta(stranger).time(3.0));
    EXPECT_EQ(s.analyzer.servedStation(stranger)->time, 2.0);
    // The RTS names AP1 as receiver, but its sender is a station and no known BSS, so AP1 does not
    // become a served station.
    EXPECT_FALSE(s.analyzer.servedStation(storyAP1));
}

TEST(SessionAnalyzer, ClientBandsArePerRadioAndNeedABand) {
    SessionStory s;
    // The receiver comes first and the transmitter second. This frame is the client's uplink and
    // the next one its downlink, and both directions add a band.
    s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1).frequency(5180).time(1.0), Radio::capB);
    s.add(FrameBuilder::data(storyClient, storyAP1, storyAP1).frequency(2412).time(1.1), Radio::capB);
    // The 5955 MHz frame belongs to another station, so no third band may show up in the client's
    // set for capB.
    s.add(FrameBuilder::data(storyAP1, stranger, storyAP1).frequency(5955).time(1.2), Radio::capB);
    // 900 MHz maps to no band. The frame is the client's own, yet capA must get no entry, not even
    // an empty set.
    s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1).frequency(900).time(1.3), Radio::capA);
    const auto* capB = s.analyzer.clientBands.find(Radio::capB);
    ASSERT_NE(capB, nullptr);
    EXPECT_EQ(*capB, (std::set<Band>{Band::ghz24, Band::ghz5}));
    EXPECT_FALSE(s.analyzer.clientBands.contains(Radio::capA));
}

// With no client but a reference station, the client-only parts stay empty. The four frames all
// count for capA, but only the block ack and the data frame involve mac2, so the reference counts
// 2.
TEST(SessionAnalyzer, WithoutClientAddressesTheTableServedAndReferenceStillFill) {
    const MACAddress mac2 = mac("02:00:00:00:00:d2");
    SessionStory s(std::nullopt, std::set<MACAddress>{mac2});
    s.beacon(0.0, storyAP1, -50);
    s.add(FrameBuilder(FrameType::blockAck).ra(mac2).ta(storyAP1).time(0.5));
    s.add(FrameBuilder::data(storyAP1, mac2, storyAP1).time(1.0));
    s.reassociate(2.0, storyAP1, storyAP2);
    EXPECT_FALSE(s.analyzer.client);
    EXPECT_EQ(s.analyzer.frames.find(Radio::capA)->frames, 4);
    EXPECT_TRUE(s.analyzer.table.entries.contains(storyAP1));
    EXPECT_TRUE(s.analyzer.servedStation(mac2));
    EXPECT_EQ(s.analyzer.reference->summary().frames, 2);
    EXPECT_FALSE(s.analyzer.clientBands.contains(Radio::capA));
    EXPECT_TRUE(s.analyzer.anomalies.empty());
    EXPECT_TRUE(s.analyzer.clientRoams.allRoams().empty());
    EXPECT_TRUE(s.analyzer.groupTraffic.seconds.empty());
}

// The AP's EAPOL key frame at 2.0 is the same in each case, and only the addresses of the
// disconnect at 2.5 differ. A noted request is looked up by the time of the disconnect, 2.5, not
// by its own time.
TEST(SessionAnalyzer, OnlyTheAPsUnicastDisconnectNotesItsGroupKeyRequests) {
    struct Case {
        std::string name;
        FrameBuilder disconnect;
        bool noted;
    };
    // All 48 bits set is the broadcast address, so this disconnect is not aimed at the client.
    const MACAddress everyone(0xFFFF'FFFF'FFFFull);
    const std::vector<Case> cases{
        {"AP to client", FrameBuilder::management(FrameType::deauthentication, storyClient, storyAP1, storyAP1), true},
        {"client to AP", FrameBuilder::management(FrameType::deauthentication, storyAP1, storyClient, storyAP1), false},
        {"AP to everyone", FrameBuilder::management(FrameType::deauthentication, everyone, storyAP1, storyAP1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionStory s;
        s.beacons(0.0, 1.0, -50, -60);
        s.join(0.1, storyAP1);
        s.add(FrameBuilder::data(storyClient, storyAP1, storyAP1).eapolKey(0x0382).tid(7).time(2.0));
        auto frame = c.disconnect;
        s.add(frame.reasonCode(3).time(2.5));
        EXPECT_EQ(s.analyzer.groupKeyRequests.beforeDisconnect().contains(2.5), c.noted);
    }
}

// AP1 is heard at -50. Against -60 the difference is 10 and gives an anomaly, against -55 it is 5
// and gives none, so the limit lies above 5 and no higher than 10.
TEST(SessionAnalyzer, AReassociationToAnAPHeardWeakerThanTheAssociatedOneIsAnAnomaly) {
    struct Case {
        std::int64_t signal2;
        std::vector<std::string> texts;
    };
    const std::vector<Case> cases{
        {-60, {"weaker-roam from=02:00:00:00:0a:01 to=02:00:00:00:0b:02 difference=10.0"}},
        {-55, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal2);
        SessionStory s;
        s.beacons(0.0, 10.0, -50, c.signal2);
        s.join(0.1, storyAP1);
        for (double t = 1.0; t <= 9.0; t += 1.0) s.data(t, storyAP1, storyClient, storyAP1);
        // Heard with AP1 a second ago, so the Current AP field is not what names the AP it leaves.
        s.reassociate(10.0, storyAP2, storyAP1);
        EXPECT_EQ(anomalyTexts(s.analyzer), c.texts);
        // front() on an empty vector is undefined behaviour, so the case without an anomaly ends
        // here.
        if (c.texts.empty()) continue;
        const auto& anomaly = s.analyzer.anomalies.front();
        EXPECT_EQ(anomaly.time, 10.0);
        EXPECT_EQ(anomaly.radio, Radio::capA);
    }
}

TEST(SessionAnalyzer, RequestsRepeatedBetweenTheSameTwoAPsAreOneRoamForTenSeconds) {
    SessionStory s;
    // Beacons run past the last request at 20.5, so both APs still have recent signals when it is
    // compared.
    s.beacons(0.0, 22.0, -50, -60);
    s.join(0.1, storyAP1);
    for (double t = 1.0; t <= 9.0; t += 1.0) s.data(t, storyAP1, storyClient, storyAP1);
    // Anyone can send requests with the client's address, a thousand a second.
    for (int i = 0; i < 1000; ++i) s.reassociate(10.0 + 0.001 * i, storyAP2, storyAP1);
    EXPECT_EQ(s.analyzer.anomalies.size(), 1u);
    // The stretch runs from the recorded anomaly, not from the last repeat. 20.5 is 10.5 s after
    // the anomaly at 10.0 but only about 9.5 s after the last repeat at 10.999. If repeats
    // extended the stretch, a steady flood would hide later roams.
    s.reassociate(20.5, storyAP2, storyAP1);
    ASSERT_EQ(s.analyzer.anomalies.size(), 2u);
    EXPECT_EQ(s.analyzer.anomalies[1].time, 20.5);
}

TEST(SessionAnalyzer, TheCurrentAPOfARequestNamesTheAPLeftUnlessItIsAllZeros) {
    struct Case {
        MACAddress currentAP;
        std::size_t anomalies;
    };
    for (const auto& c : {Case{storyAP1, 1}, Case{MACAddress(0), 0}}) {
        SCOPED_TRACE(c.currentAP.description());
        SessionStory s;
        s.beacons(0.0, 10.0, -50, -60);
        // There is no join here, so the Current AP field is the only source for the AP being left.
        // With all zeros there is nothing to compare AP2 with, and no anomaly results.
        s.reassociate(10.0, storyAP2, c.currentAP);
        EXPECT_EQ(s.analyzer.anomalies.size(), c.anomalies);
    }
    // Requests the client did not send, and other frames, run no check.
    SessionStory s;
    s.beacons(0.0, 10.0, -50, -60);
    // Both frames carry AP1 as Current AP and go to the weaker AP2, as in the case that gives an
    // anomaly. The first fails only on its sender, the second only on its type.
    s.add(FrameBuilder::management(FrameType::reassociationRequest, storyAP2, stranger, storyAP2).currentAP(storyAP1).time(10.0));
    s.add(FrameBuilder::management(FrameType::probeRequest, storyAP2, storyClient, storyAP2).currentAP(storyAP1).time(10.1));
    EXPECT_TRUE(s.analyzer.anomalies.empty());
}

TEST(SessionAnalyzer, AChannelSwitchAnnouncementIsOneAnomalyUntilABeaconComesWithoutIt) {
    SessionStory s;
    s.beacons(0.0, 1.0, -50, -60);
    s.join(0.1, storyAP1);
    Elements announcing = networkElements();
    announcing.channelSwitch = ChannelSwitch{1, 44, std::nullopt, 5};
    // Ten beacons from 2.0 to 2.9 repeat one announcement. Only the first makes an anomaly, and
    // its time is the one kept.
    for (int i = 0; i < 10; ++i) s.beacon(2.0 + 0.1 * i, storyAP1, -50, announcing);
    // The other AP's announcement is none of the client's business.
    s.beacon(3.05, storyAP2, -60, announcing);
    EXPECT_EQ(s.analyzer.anomalies.size(), 1u);
    EXPECT_TRUE(s.analyzer.switches.contains(storyAP1));
    s.beacon(3.1, storyAP1, -50);
    EXPECT_TRUE(s.analyzer.switches.empty());
    // The operating class is part of what tells two switches apart. Without this change the beacon
    // at 3.2 would repeat the switch recorded at 2.0 and, being within ten seconds of it, add
    // nothing.
    announcing.channelSwitch->operatingClass = 128;
    s.beacon(3.2, storyAP1, -50, announcing);
    EXPECT_EQ(anomalyTexts(s.analyzer),
              (std::vector<std::string>{"channel-switch bssid=02:00:00:00:0a:01 from=36 to=44 mode=1",
                                        "channel-switch bssid=02:00:00:00:0a:01 from=36 to=44 class=128 mode=1"}));
    EXPECT_EQ(s.analyzer.anomalies[0].time, 2.0);
}

TEST(SessionAnalyzer, AnAnnouncementHeardAgainSoonIsTheSameSwitch) {
    const auto announcing = [](std::int64_t channel, std::int64_t count = 3) {
        Elements e = networkElements();
        e.channelSwitch = ChannelSwitch{1, channel, std::nullopt, count};
        return e;
    };
    // What the AP sends after the move: both channel fields say 44 and the announcement is gone.
    const auto switched = [] {
        Elements e = networkElements();
        e.dsChannel = 44;
        e.htOperation = HTOperation{44, 3, true};
        return e;
    };
    const std::string to44 = "channel-switch bssid=02:00:00:00:0a:01 from=36 to=44 mode=1";
    const std::string to48 = "channel-switch bssid=02:00:00:00:0a:01 from=36 to=48 mode=1";
    struct Case {
        std::string name;
        std::function<void(SessionStory&)> air;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"a real switch counts down and moves",
         [&](SessionStory& s) {
             // The count falls from 5 to 1 and still gives one record, so the count must not be
             // part of a switch's identity.
             for (int i = 0; i < 5; ++i) s.beacon(2.0 + 0.1 * i, storyAP1, -50, announcing(44, 5 - i));
             for (int i = 5; i < 40; ++i) s.beacon(2.0 + 0.1 * i, storyAP1, -50, switched());
         },
         {to44}},
        // Ten thousand beacons over 100 s, every other one with the element: one record each 10 s.
        {"a flood alternating with and without the same announcement",
         [&](SessionStory& s) {
             // Records fall near 2, 12 and so on up to 92, which makes ten. An eleventh would be
             // due at 102 or later, after the last beacon at 101.99.
             for (int i = 0; i < 10'000; ++i)
                 s.beacon(2.0 + 0.01 * i, storyAP1, -50, i % 2 == 0 ? announcing(44) : networkElements());
         },
         std::vector<std::string>(10, to44)},
        {"another target channel is another switch, and the first one back is not",
         [&](SessionStory& s) {
             // The 44 at 2.4 is still known although 48 came in between. Remembering only the
             // latest target would record it a second time.
             s.beacon(2.0, storyAP1, -50, announcing(44));
             s.beacon(2.1, storyAP1, -50);
             s.beacon(2.2, storyAP1, -50, announcing(48));
             s.beacon(2.3, storyAP1, -50);
             s.beacon(2.4, storyAP1, -50, announcing(44));
         },
         {to44, to48}},
        {"the same announcement after the stretch",
         [&](SessionStory& s) {
             s.beacon(2.0, storyAP1, -50, announcing(44));
             s.beacon(2.1, storyAP1, -50);
             // 11.9 is 9.9 s after the record at 2.0 and counts as a repeat. 12.1 is 10.1 s after
             // it and is recorded, though the repeat was only 0.2 s earlier.
             s.beacon(11.9, storyAP1, -50, announcing(44));
             s.beacon(12.0, storyAP1, -50);
             s.beacon(12.1, storyAP1, -50, announcing(44));
         },
         {to44, to44}},
        // 400 beacons over 100 s, each announcing another channel: four in each 10 s.
        {"a flood announcing a new channel each beacon",
         [&](SessionStory& s) {
             // No target returns within ten seconds, since a channel repeats only after 200
             // beacons, or 50 s. Matching repeats therefore cannot hold this flood back, and a
             // limit on the number of records has to.
             for (int i = 0; i < 400; ++i) s.beacon(2.0 + 0.25 * i, storyAP1, -50, announcing(1 + i % 200));
         },
         [] {
             std::vector<std::string> texts;
             // Forty beacons at 0.25 s span 10 s. The first four of each such group are recorded:
             // channels 1 to 4, then 41 to 44, and so on, 40 texts in all.
             for (int i = 0; i < 400; i += 40)
                 for (int k = i; k < i + 4; ++k)
                     texts.push_back(fmt::format("channel-switch bssid=02:00:00:00:0a:01 from=36 to={} mode=1", 1 + k % 200));
             return texts;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionStory s;
        // These beacons teach the analyzer that AP1 is on channel 36, the from in the expected
        // texts, and the join makes AP1 the client's AP.
        s.beacons(0.0, 1.0, -50, -60);
        s.join(0.1, storyAP1);
        c.air(s);
        EXPECT_EQ(anomalyTexts(s.analyzer), c.expected);
    }
}

// Seconds and differences have one decimal, so 6.04 reads 6.0. Addresses come out in lower case,
// an unknown old channel as a question mark, and an absent operating class is left out.
TEST(SessionAnalyzer, AnomalyTexts) {
    const MACAddress a = mac("AA:BB:CC:00:00:01");
    const std::vector<std::pair<Anomaly::Kind, std::string>> cases{
        {Anomaly::ProbeStorm{12, 10}, "probe-storm count=12 window=10.0"},
        {Anomaly::ProbeStorm{3, 2.5}, "probe-storm count=3 window=2.5"},
        {Anomaly::ProbeStorm{3, 0.1}, "probe-storm count=3 window=0.1"},
        {Anomaly::WeakerRoam{a, storyAP2, 6.04}, "weaker-roam from=aa:bb:cc:00:00:01 to=02:00:00:00:0b:02 difference=6.0"},
        {Anomaly::ChannelSwitch{a, std::nullopt, 149, std::nullopt, 0},
         "channel-switch bssid=aa:bb:cc:00:00:01 from=? to=149 mode=0"},
    };
    for (const auto& [kind, text] : cases) EXPECT_EQ(description(kind), text);
}

TEST(SessionAnalyzer, SlowPortsAndUnseenRoamsEncodeWithTheirKeys) {
    const nlohmann::json port = SessionAnalyzer::SlowPort{Radio::capB, 480, Band::ghz5};
    EXPECT_EQ(port, nlohmann::json::parse(R"({"radio":"capB","speed":480,"band":"5"})"));
    // Reading the JSON back must give an equal value, so both directions have to change together.
    EXPECT_EQ(port.get<SessionAnalyzer::SlowPort>(), (SessionAnalyzer::SlowPort{Radio::capB, 480, Band::ghz5}));
    const SessionAnalyzer::UnseenRoam roam{storyAP1, storyAP2, 10.5, 12.0};
    const nlohmann::json json = roam;
    EXPECT_EQ(json.at("from"), storyAP1.description());
    EXPECT_EQ(json.at("found"), 12.0);
    EXPECT_EQ(json.get<SessionAnalyzer::UnseenRoam>(), roam);
}

// The same story is told to two sessions. The copy of the first, taken before that session goes
// on, must still equal the second, which stopped there. State shared between the copy and the
// original would break this.
TEST(SessionAnalyzer, ASnapshotStaysAsItWasWhileTheSessionGoesOn) {
    const auto story = [](SessionStory& s) {
        s.beacons(0.0, 3.0, -50, -60);
        s.join(0.1, storyAP1);
        for (double t = 1.0; t < 3.0; t += 0.25) {
            s.data(t, storyAP1, storyClient, storyAP1);
            s.add(FrameBuilder(FrameType::blockAck).ra(stranger).ta(storyAP1).time(t + 0.01));
            s.add(FrameBuilder::data(MACAddress(0x0100'5E00'0001ull), storyAP1, storyAP1).time(t + 0.02));
        }
        s.analyzer.addSurveyScan({5180, -95, 100, 20, 5, 1, 1, 2.0});
        CaptureStats stats;
        stats.time = 2.0;
        stats.received = 40;
        s.analyzer.addStatus({CaptureStatus::Stats{stats}}, Radio::capA, 1);
    };
    SessionStory live;
    story(live);
    const SessionAnalyzer snapshot = live.analyzer;
    SessionStory again;
    story(again);

    // The signals swap strength, so the live table must move away from the copied one.
    live.beacons(3.0, 4.0, -70, -40);
    live.data(3.5, storyAP1, storyClient, storyAP1);
    live.add(FrameBuilder(FrameType::blockAck).ra(stranger).ta(storyAP2).time(3.6));
    live.analyzer.addSurveyScan({5180, -90, 100, 50, 5, 1, 2, 3.0});
    live.analyzer.addSearch({3.0, 3.1, std::nullopt, std::nullopt, false});
    live.analyzer.addDeaf(Radio::capA, true, 3.2, 3.4);

    const SessionAnalyzer& a = snapshot;
    const SessionAnalyzer& b = again.analyzer;
    EXPECT_TRUE(a.table == b.table);
    EXPECT_TRUE(a.frames == b.frames);
    EXPECT_TRUE(a.served == b.served);
    EXPECT_TRUE(a.groupTraffic == b.groupTraffic);
    EXPECT_TRUE(a.others == b.others);
    // The survey is compared by its content, so two separate objects holding the same scans are
    // equal.
    EXPECT_TRUE(*a.survey == *b.survey);
    EXPECT_TRUE(a.captureGrowth == b.captureGrowth);
    EXPECT_TRUE(a.searches.empty() && a.deaf.empty());
    EXPECT_EQ(a.client->summary(), b.client->summary());
    EXPECT_FALSE(a.client->searchedUntil());
    // Shows that the later frames did change the live session. Without it the comparisons above
    // could pass with nothing having happened.
    EXPECT_FALSE(a.table == live.analyzer.table);
    EXPECT_EQ(live.analyzer.survey->scans.size(), 2u);
}
