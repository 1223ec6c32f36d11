// A recorded session folder replayed and judged: the two radios' captures of the session
// analyzer's end-to-end story (the client joins AP1, roams to AP2 which the sensor hears 10 dB
// weaker, AP2 deauthenticates it), decoded by the pinned tshark through the replay link, then one
// History and the facts of the whole session and of a window around the roam.

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "VeltraneKit/session/replay/RecordedSession.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "hints/facts/History.hpp"
#include "sensor/ReplaySensorLink.hpp"
#include "session/replay/ReplayPlayer.hpp"

#include "kit/TestKit.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include <stdlib.h>

namespace veltrane {
namespace {

namespace tk = veltrane::testkit;
namespace fs = std::filesystem;

// The story of the replay's end-to-end test, judged here.
using recordedsession::ap1;
using recordedsession::ap2;
using recordedsession::ap3;
using recordedsession::at;
using recordedsession::captureA;
using recordedsession::captureB;
using recordedsession::client;
using recordedsession::offset;
using recordedsession::t0;

std::string sessionJSON() {
    return fmt::format(R"({{
  "started": {start}, "ended": {ended},
  "clients": [{{"role":"client","address":"02:cc:dd:ee:00:01","linkAddresses":[]}}],
  "clock": {{"measurements":[{{"offset":{offset},"uncertainty":0.01,"measuredAt":{start}}}]}},
  "configuration": {{}}
}})",
                       fmt::arg("start", at(0)), fmt::arg("ended", at(10)), fmt::arg("offset", offset));
}

class FactsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/veltrane-facts-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST_F(FactsEndToEnd, AReplayedSessionAndAWindowAroundItsRoam) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    tk::writeFile(folder / "capA.pcap", captureA());
    tk::writeFile(folder / "capB.pcap", captureB());
    tk::writeFile(folder / "session.json", sessionJSON());

    const ReplaySensorLink link(folder);
    const TsharkDecoder decoder(*tshark, true);
    const auto recording = ReplayRecording::load(link, decoder);
    ReplayPlayer player(recording, std::set<MACAddress>{client}, std::nullopt);
    player.finish();
    const SessionAnalyzer& session = player.analyzer();

    // A handful of beacons and block-acknowledged MPDUs: low minimums let the capture's own values show.
    HintConfiguration configuration = HintConfiguration::defaults();
    configuration.minimumBlockAcks = 1;
    configuration.minimumMPDUs = 1;
    configuration.minimumBeacons = 1;
    const ClockModel clock({ClockOffset{offset, 0.01, t0}});
    const auto history = std::make_shared<const HintFacts::History>(HintFacts::History::collect(session));
    const auto judge = [&](std::optional<TimeWindow> window) {
        auto facts = HintFacts::collect(session, window, std::nullopt, configuration, clock, history);
        facts.finish(session, *history, configuration, clock);
        return facts;
    };

    const auto whole = judge(std::nullopt);
    EXPECT_EQ(whole.serving, ap2.description());
    ASSERT_TRUE(whole.apSignal);
    EXPECT_DOUBLE_EQ(*whole.apSignal, -60.0);
    EXPECT_EQ(whole.apBeacons, 10);
    EXPECT_EQ(whole.downlinkSuccess, 1.0);
    EXPECT_EQ(whole.keyHandshakes, 2);
    EXPECT_TRUE(whole.sessionTraffic);
    ASSERT_EQ(whole.roams.size(), 1u);
    const auto& roam = whole.roams[0];
    EXPECT_EQ(roam.from, ap1.description());
    EXPECT_EQ(roam.to, ap2.description());
    EXPECT_NEAR(roam.time - t0, 3.7, 1e-6);
    EXPECT_EQ(roam.method, Roam::Method::other);
    EXPECT_EQ(roam.outcome, "completed");
    ASSERT_TRUE(roam.signalChange);
    EXPECT_DOUBLE_EQ(*roam.signalChange, -10.0);
    EXPECT_EQ(roam.signalChangeText(), "10 dB weaker");
    EXPECT_TRUE(roam.sameBand);
    EXPECT_FALSE(roam.steered);
    EXPECT_EQ(whole.roamCountText(), "1 roam");
    ASSERT_EQ(whole.disconnects.size(), 1u);
    EXPECT_EQ(whole.disconnects[0].reason, 2);
    EXPECT_FALSE(whole.disconnects[0].fromClient);
    EXPECT_TRUE(whole.disconnects[0].endsConnection);
    // No join followed, and the capture ended within the rejoin window.
    EXPECT_FALSE(whole.disconnects[0].rejoinAfter);
    EXPECT_TRUE(whole.disconnects[0].awaitingRejoin);

    const auto around = judge(TimeWindow{t0 + 3.5, t0 + 4.6});
    EXPECT_EQ(around.serving, ap2.description());
    EXPECT_EQ(around.keyHandshakes, 1);
    ASSERT_EQ(around.roams.size(), 1u);
    EXPECT_EQ(around.roams[0], roam);
    EXPECT_EQ(around.roamCountText(), "1 roam");
    EXPECT_TRUE(around.roamed);
    EXPECT_EQ(around.disconnects.size(), 1u);

    const auto before = judge(TimeWindow{t0, t0 + 3.0});
    EXPECT_EQ(before.serving, ap1.description());
    EXPECT_EQ(before.keyHandshakes, 1);
    EXPECT_TRUE(before.roams.empty());
    EXPECT_TRUE(before.disconnects.empty());
}

} // namespace
} // namespace veltrane
