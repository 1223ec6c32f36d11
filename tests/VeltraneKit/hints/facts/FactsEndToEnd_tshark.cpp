// A recorded session folder replayed and judged: the two radios' captures of the session
// analyzer's end-to-end story (the client joins AP1, roams to AP2 which the sensor hears 10 dB
// weaker, AP2 deauthenticates it), decoded by the pinned tshark through the replay link, then one
// History and the facts of the whole session and of a window around the roam.

#include "VeltraneKit/decode/PinnedTshark.hpp"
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

const MACAddress ap1 = tk::mac("02:aa:bb:00:00:01");
const MACAddress ap2 = tk::mac("02:aa:bb:00:00:02");
const MACAddress ap3 = tk::mac("02:aa:bb:00:00:03");
const MACAddress client = tk::mac("02:cc:dd:ee:00:01");
constexpr double t0 = 1700000000.0;
constexpr double offset = 0.25; // sensor clock minus the Mac's

tk::Elements beaconElements(std::uint8_t channel, bool announcing = false) {
    tk::Elements e{tk::ssid("veltrane-session"), tk::supportedRates({0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c}),
                   tk::dsParameter(channel), tk::rsn({.akms = {tk::suite::akmPsk}})};
    // Channel switch announcement: mode 1 (stop sending), channel 44, in 5 beacon intervals.
    if (announcing) e.push_back(tk::Element{37, tk::Bytes{'\x01', '\x2c', '\x05'}});
    return e;
}

tk::Elements requestElements() {
    return {tk::ssid("veltrane-session"), tk::supportedRates({0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c}),
            tk::rsn({.akms = {tk::suite::akmPsk}})};
}

tk::Bytes addbaRequest(std::uint8_t token, std::uint8_t tid) {
    return tk::ByteWriter().u8(token).u16le(static_cast<std::uint16_t>(0x0002 | (tid << 2) | (64 << 6))).u16le(0).u16le(0).take();
}
tk::Bytes addbaResponse(std::uint8_t token, std::uint8_t tid) {
    return tk::ByteWriter().u8(token).u16le(0).u16le(static_cast<std::uint16_t>(0x0002 | (tid << 2) | (64 << 6))).u16le(0).take();
}

tk::Bytes bitmap(std::uint8_t first) {
    tk::Bytes b(8, '\0');
    b[0] = static_cast<char>(first);
    return b;
}

tk::Bytes ipPayload() { return tk::llcSnap(0x0800, tk::hex("4500001c000000004011 0000 c0a80001 c0a80002 0035 0035 0008 0000")); }

// One radio's capture and, per transmitter, its next management sequence number.
class Script {
public:
    explicit Script(std::uint16_t frequency) : frequency_(frequency) {}

    void management(double at, MACAddress from, tk::Frame frame, std::int8_t signal = -50) {
        frame.seq(next(from));
        add(at, frame, signal);
    }
    void beacon(double at, MACAddress bssid, std::int8_t signal, bool announcing = false) {
        management(at, bssid, tk::beacon(bssid, beaconElements(frequency_ == 5180 ? 36 : 1, announcing)), signal);
    }
    void qos(double at, tk::Direction direction, MACAddress bssid, std::uint16_t sequence, tk::Fcs fcs = tk::Fcs::good) {
        auto frame = tk::qosData(direction, client, bssid, {.tid = 0, .ackPolicy = 0}, ipPayload()).seq(sequence);
        add(at, frame, direction == tk::Direction::fromAP ? -50 : -55, fcs);
    }
    void fourWay(double at, MACAddress bssid, std::uint64_t replay) {
        for (int message = 1; message <= 4; ++message) {
            const auto direction = message % 2 == 1 ? tk::Direction::fromAP : tk::Direction::toAP;
            const std::uint64_t counter = replay + (message >= 3 ? 1 : 0);
            auto frame = tk::eapolFrame(direction, client, bssid, tk::eapolKey(tk::fourWayMessage(message, counter)))
                             .seq(static_cast<std::uint16_t>(message >= 3 ? 1 : 0));
            add(at + 0.002 * (message - 1), frame, -50);
        }
    }
    void control(double at, const tk::Frame& frame) { add(at, frame, -50); }

    // The records in time order, as the radio heard them.
    tk::Bytes bytes() {
        std::stable_sort(records_.begin(), records_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [at, packet] : records_) pcap_.add(t0 + at, packet);
        records_.clear();
        return pcap_.bytes();
    }

private:
    std::uint16_t next(MACAddress from) { return sequences_.try_emplace(from, from == client ? 1 : 100).first->second++; }

    void add(double at, const tk::Frame& frame, std::int8_t signal, tk::Fcs fcs = tk::Fcs::good) {
        auto radiotap = tk::Radiotap().flags(tk::radiotap_flags::fcs).channel(frequency_).antennaSignal(signal).rate(12);
        records_.emplace_back(at, tk::packet(radiotap, frame, fcs));
    }

    std::uint16_t frequency_;
    tk::PcapWriter pcap_;
    std::map<MACAddress, std::uint16_t> sequences_;
    std::vector<std::pair<double, tk::Bytes>> records_;
};

tk::Bytes captureA() {
    using tk::Direction;
    Script s(5180);
    for (int i = 0; i < 8; ++i) {
        s.beacon(0.5 * i, ap1, -50);
        s.beacon(0.5 * i + 0.01, ap2, -60);
    }
    s.management(0.100, client, tk::authentication({ap1, client, ap1}, {.algorithm = 0, .sequence = 1}));
    s.management(0.102, ap1, tk::authentication({client, ap1, ap1}, {.algorithm = 0, .sequence = 2}));
    s.management(0.104, client, tk::associationRequest(ap1, client, {}, requestElements()));
    s.management(0.106, ap1, tk::associationResponse(client, ap1, {.aid = 1}, {tk::rsn({.akms = {tk::suite::akmPsk}})}));
    s.fourWay(0.110, ap1, 1);
    s.management(0.200, ap1, tk::action({client, ap1, ap1}, tk::action_category::blockAck, 0, addbaRequest(1, 0)));
    s.management(0.202, client, tk::action({ap1, client, ap1}, tk::action_category::blockAck, 1, addbaResponse(1, 0)));
    for (std::uint16_t q = 0; q < 4; ++q) s.qos(0.3000 + 0.0001 * q, Direction::fromAP, ap1, q);
    s.control(0.3010, tk::blockAck(ap1, client, 0, 0, bitmap(0x0F)));
    // The client keeps talking to AP1 until just before it leaves.
    for (std::uint16_t q = 0; q < 6; ++q) s.qos(1.0 + 0.5 * q, Direction::toAP, ap1, static_cast<std::uint16_t>(20 + q));

    s.management(3.700, client, tk::associationRequest(ap2, client, {.currentAP = ap1}, requestElements()));
    s.management(3.702, ap2, tk::associationResponse(client, ap2, {.aid = 2, .reassociation = true}, {tk::rsn({.akms = {tk::suite::akmPsk}})}));
    s.fourWay(3.710, ap2, 1);
    // Uplink to AP2, which acknowledges it: AP2 now serves the client.
    for (std::uint16_t q = 30; q < 34; ++q) s.qos(3.8000 + 0.0001 * (q - 30), Direction::toAP, ap2, q);
    s.control(3.8010, tk::blockAck(client, ap2, 0, 30, bitmap(0x0F)));

    s.beacon(4.0, ap2, -60, true);
    s.beacon(4.1, ap2, -60, true);
    s.qos(4.2, Direction::fromAP, ap2, 9, tk::Fcs::bad);
    s.management(4.5, ap2, tk::deauthentication({client, ap2, ap2}, 2), -60);
    return s.bytes();
}

tk::Bytes captureB() {
    Script s(2412);
    for (int i = 0; i < 4; ++i) s.beacon(0.05 + i, ap3, -45);
    s.management(2.5, client, tk::probeRequest(client, {tk::ssid(""), tk::supportedRates({0x82, 0x84, 0x8b, 0x96})}));
    return s.bytes();
}

std::string at(double seconds) { return fmt::format("{:.6f}", t0 + seconds); }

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
