#include "hints/facts/History.hpp"

#include "SessionFeed.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

// The lab network on a 20 MHz channel of the 5 GHz band.
Elements onChannel(std::int64_t channel) {
    Elements e;
    e.ssid = SSID{{'l', 'a', 'b'}};
    e.dsChannel = channel;
    e.rsn = RSN{4, {4}, {2, 4}, std::nullopt, false, false, 0};
    return e;
}

void beaconOn(SessionFeed& s, double t, MACAddress ap, std::int64_t channel, std::int64_t signal,
              std::optional<ChannelSwitch> announced = std::nullopt) {
    auto e = onChannel(channel);
    e.channelSwitch = announced;
    s.add(FrameBuilder::beacon(ap, e).time(t).signal(signal).frequency(5000 + 5 * channel));
}

HintFacts served(const SessionFeed& s, std::optional<TimeWindow> window = std::nullopt,
                 const HintConfiguration& configuration = HintConfiguration::defaults()) {
    HintFacts facts;
    facts.collectServing(s.context(window, std::nullopt, configuration));
    return facts;
}

} // namespace

TEST(Serving, AnAPNeitherTableKnows) {
    SessionFeed s;
    s.associationRequest(1.0, storyAP1);
    s.data(2.0, storyAP1, storyClient, storyAP1);
    const auto facts = served(s, TimeWindow{0.0, 5.0});
    EXPECT_EQ(facts.serving, storyAP1.description());
    EXPECT_FALSE(facts.apSignal);
    EXPECT_FALSE(facts.apBeacons);
    EXPECT_FALSE(facts.clientSignal);
    EXPECT_FALSE(facts.qbssUtilization);
    EXPECT_FALSE(facts.protection);
    EXPECT_TRUE(facts.coChannelSignals.empty());
    EXPECT_FALSE(served(SessionFeed{}).serving);
}

TEST(Serving, TheAPsSignalNeedsTheMinimumOfBeacons) {
    SessionFeed s;
    for (int i = 0; i < 4; ++i) s.beacon(1.0 + i * 0.1, storyAP1, -50 - i);
    s.associationRequest(2.0, storyAP1);
    s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1).time(2.5).signal(-61));
    s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1).time(2.6).signal(-63));
    auto configuration = HintConfiguration::defaults();
    configuration.minimumBeacons = 5;
    const auto few = served(s, TimeWindow{0.0, 3.0}, configuration);
    EXPECT_EQ(few.apBeacons, 4);
    EXPECT_FALSE(few.apSignal);
    // The association request is the client's frame too.
    EXPECT_DOUBLE_EQ(*few.clientSignal, (-55.0 - 61.0 - 63.0) / 3);
    configuration.minimumBeacons = 4;
    EXPECT_EQ(served(s, TimeWindow{0.0, 3.0}, configuration).apSignal, -51.5);
    // A later window without the client's frames reads its running signal before the window.
    EXPECT_DOUBLE_EQ(*served(s, TimeWindow{10.0, 12.0}, configuration).clientSignal, (-55.0 - 61.0 - 63.0) / 3);
}

TEST(Serving, TheStrongestRivalOfTheNetworkOnTheSameBand) {
    SessionFeed s;
    s.beacons(0.0, 3.0, -60, -52);
    for (double t = 0.0; t < 3.0; t += 0.5) s.beacon24(t, feedAP24, -30);
    s.associationRequest(1.0, storyAP1);
    const auto facts = served(s, TimeWindow{0.0, 3.0});
    ASSERT_TRUE(facts.neighbor);
    EXPECT_EQ(facts.neighbor->bssid, storyAP2.description());
    EXPECT_DOUBLE_EQ(facts.neighbor->difference, 8.0);

    // Alone on its band, the AP has no rival, however strong the 2.4 GHz one is.
    SessionFeed alone;
    for (double t = 0.0; t < 3.0; t += 0.5) {
        alone.beacon(t, storyAP1, -60);
        alone.beacon24(t, feedAP24, -30);
    }
    alone.associationRequest(1.0, storyAP1);
    EXPECT_FALSE(served(alone, TimeWindow{0.0, 3.0}).neighbor);
}

TEST(Serving, OneCoChannelValuePerRadioOfAnotherAP) {
    SessionFeed s;
    const MACAddress radio1 = mac("02:00:00:00:0d:10");
    const MACAddress radio2 = mac("06:00:00:00:0d:10");
    const MACAddress radio3 = mac("0a:00:00:00:0d:10");
    const MACAddress elsewhere = mac("02:00:00:00:0e:20");
    for (double t = 0.0; t < 3.0; t += 0.5) {
        s.beacon(t, storyAP1, -50);
        s.beacon(t, radio1, -70);
        s.beacon(t, radio2, -64);
        s.beacon(t, radio3, -75);
        s.beacon(t, elsewhere, -80);
    }
    s.associationRequest(1.0, storyAP1);
    auto values = served(s, TimeWindow{0.0, 3.0}).coChannelSignals;
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<double>{-80.0, -64.0}));
}

TEST(Serving, TheLastChannelSwitchOfTheWindow) {
    struct Case {
        std::string name;
        std::int64_t channel;
        std::int64_t mode;
        bool fromDFS, radar;
    };
    const std::vector<Case> cases{
        {"from 5260 MHz, mode 1", 52, 1, true, true},
        {"from 5260 MHz, mode 0", 52, 0, true, false},
        {"from 5745 MHz, mode 1", 149, 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFeed s;
        beaconOn(s, 0.5, storyAP1, c.channel, -50);
        s.associationRequest(1.0, storyAP1, {}, 5000 + 5 * c.channel);
        beaconOn(s, 4.0, storyAP1, c.channel, -50, ChannelSwitch{c.mode, 100, std::nullopt, 5});
        // Exactly at the window's start counts.
        const auto facts = served(s, TimeWindow{4.0, 6.0});
        ASSERT_TRUE(facts.channelSwitch);
        EXPECT_EQ(facts.channelSwitch->time, 4.0);
        EXPECT_EQ(facts.channelSwitch->from, c.channel);
        EXPECT_EQ(facts.channelSwitch->to, 100);
        EXPECT_EQ(facts.channelSwitch->fromDFS, c.fromDFS);
        EXPECT_EQ(facts.channelSwitch->radar, c.radar);
        EXPECT_FALSE(served(s, TimeWindow{4.1, 6.0}).channelSwitch);
    }
}

TEST(Serving, TheLongestBeaconSilence) {
    // Beacons to 2 and from 5 to 10 (a 3 s gap ends at 5); the radio hears the client until 14
    // while the AP's beacons stay away from 10 on. `switchAt` adds a switch announcement.
    const auto story = [](std::optional<double> switchAt) {
        SessionFeed s;
        s.associationRequest(0.05, storyAP1);
        for (int i = 0; i <= 100; ++i) {
            const double t = i * 0.1;
            if (t > 2.05 && t < 4.95) {
                // The radio keeps hearing the client: the beacons' absence is a gap, not deafness.
                if (i % 5 == 0) s.data(t, storyAP1, storyClient, storyAP1);
                continue;
            }
            auto e = networkElements();
            if (switchAt && std::abs(t - *switchAt) < 0.01) e.channelSwitch = ChannelSwitch{0, 100, std::nullopt, 5};
            s.add(FrameBuilder::beacon(storyAP1, e).time(t).signal(-50));
        }
        for (double t = 10.5; t <= 14.0; t += 0.5) s.data(t, storyAP1, storyClient, storyAP1);
        return s;
    };
    const auto s = story(std::nullopt);
    // Up to the radio's last frame the silence still runs: 10 to 13.5 beats the 3 s gap.
    const auto facts = served(s, TimeWindow{0.0, 13.5});
    ASSERT_TRUE(facts.beaconGap);
    EXPECT_NEAR(*facts.beaconGap, 3.5, 0.05);
    EXPECT_NEAR(*facts.beaconGapStart, 10.0, 0.05);
    // A window ending after the radio's last frame knows only the recorded gap.
    EXPECT_NEAR(*served(s, TimeWindow{0.0, 20.0}).beaconGap, 3.0, 0.05);
    const auto whole = served(s);
    EXPECT_NEAR(*whole.beaconGap, 4.0, 0.05);

    // A gap that began before the window counts from its true start, cut at the window's end.
    const auto cut = served(s, TimeWindow{3.0, 4.0});
    ASSERT_TRUE(cut.beaconGap);
    EXPECT_NEAR(*cut.beaconGap, 2.0, 0.05);
    EXPECT_NEAR(*cut.beaconGapStart, 2.0, 0.05);

    // A channel switch in the window rules the running silence out; the recorded gap stays.
    const auto switched = served(story(9.0), TimeWindow{4.0, 13.5});
    ASSERT_TRUE(switched.channelSwitch);
    ASSERT_TRUE(switched.beaconGap);
    EXPECT_NEAR(*switched.beaconGap, 3.0, 0.05);
}

TEST(Serving, TheClientsShareOfTheAir) {
    SessionFeed s;
    s.beacon(0.5, storyAP1, -50);
    s.associationRequest(1.0, storyAP1);
    for (int i = 0; i < 20; ++i)
        s.add(FrameBuilder::data(storyClient, storyAP1, storyAP1).length(1500).dataRate(6.0).time(2.0 + i * 0.01));
    const auto context = s.context(TimeWindow{2.0, 3.0});
    std::int64_t airtime = 0;
    for (const auto& [frequency, interval] : context.total) airtime += interval.directions.at(Direction::downlink).dataAirtime;
    ASSERT_GT(airtime, 0);

    HintFacts facts;
    facts.downlinkCaptureShare = 0.5;
    facts.downlinkCarried = HintFacts::Carried{};
    facts.collectAirtime(context, std::nullopt);
    const double expected = double(airtime) / 1e6 / 0.5 / 1.0;
    ASSERT_LT(expected, 1.0);
    EXPECT_DOUBLE_EQ(*facts.clientAirtimeShare, expected);
    EXPECT_DOUBLE_EQ(*facts.downlinkCarried->airtime, expected);
    EXPECT_FALSE(facts.uplinkCarried);

    // A tiny window makes a share above 1, reported as 1; a window of no length writes nothing.
    HintFacts crowded;
    crowded.downlinkCarried = HintFacts::Carried{};
    crowded.collectAirtime(s.context(TimeWindow{2.0, 2.0 + airtime / 1e6 / 4}), std::nullopt);
    EXPECT_EQ(crowded.clientAirtimeShare, 1.0);
    EXPECT_EQ(crowded.downlinkCarried->airtime, 1.0);
    HintFacts none;
    none.collectAirtime(s.context(TimeWindow{2.0, 2.0}), std::nullopt);
    EXPECT_FALSE(none.clientAirtimeShare);
    // Another frequency holds none of it.
    HintFacts other;
    other.collectAirtime(context, 2412);
    EXPECT_FALSE(other.clientAirtimeShare);
}
