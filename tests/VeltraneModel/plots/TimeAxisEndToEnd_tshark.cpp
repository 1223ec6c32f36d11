// The time axis of a live snapshot, end to end: a capture written with the test kit (a join, 40 s
// of block acknowledged data both ways with a stretch of failed MPDUs and one of retries, a roam to
// the network's second AP, beacons with a BSS Load element and a radio of another network on the
// client's channel), decoded by the pinned tshark into the session analyzer and built into a live
// snapshot.

#include "plots/TimeAxisModel.hpp"
#include "snapshot/build/SnapshotBuild.hpp"

#include "VeltraneKit/decode/DecodedFrames.hpp"
#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "VeltraneKit/session/SessionEndToEndCaptures.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace veltrane {
namespace {

namespace tk = veltrane::testkit;
using sessionendtoend::client;
using sessionendtoend::ipPayload;
using sessionendtoend::requestElements;
using sessionendtoend::t0;

const MACAddress home1 = tk::mac("02:aa:bb:00:00:01");
const MACAddress home2 = tk::mac("02:aa:bb:00:10:02");
const MACAddress neighbour = tk::mac("02:dd:ee:00:20:07");

tk::Elements beaconOf(std::string_view ssid, bool load) {
    tk::Elements e{tk::ssid(ssid), tk::supportedRates({0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c}),
                   tk::dsParameter(36), tk::rsn({.akms = {tk::suite::akmPsk}})};
    if (load) e.push_back(tk::bssLoad(3, 51)); // 51 / 255 = 0.2 of the channel
    return e;
}

// Four MPDUs one way and the block ack that answers them; `bitmap` is the block ack's first byte.
void burst(sessionendtoend::Script& s, double at, MACAddress ap, bool downlink, std::uint16_t& sequence,
           std::uint8_t bitmap, bool resend) {
    const auto direction = downlink ? tk::Direction::fromAP : tk::Direction::toAP;
    const std::uint16_t start = sequence;
    const auto mpdu = [&](std::uint16_t number) {
        return tk::qosData(direction, client, ap, {.tid = 0, .ackPolicy = 0}, ipPayload()).seq(number);
    };
    for (int i = 0; i < 4; ++i) s.control(at + 0.001 * i, mpdu(sequence++));
    if (resend) s.control(at + 0.0035, mpdu(static_cast<std::uint16_t>(start + 1)).retry());
    const MACAddress ra = downlink ? ap : client;
    const MACAddress ta = downlink ? client : ap;
    s.control(at + 0.005, tk::blockAck(ra, ta, 0, start, sessionendtoend::bitmap(bitmap)));
}

std::string capture() {
    sessionendtoend::Script s(5180);
    for (int i = 0; i < 90; ++i) {
        s.management(0.5 * i, home1, tk::beacon(home1, beaconOf("veltrane-session", true)), -50);
        s.management(0.5 * i + 0.01, home2, tk::beacon(home2, beaconOf("veltrane-session", false)), -60);
        s.management(0.5 * i + 0.02, neighbour, tk::beacon(neighbour, beaconOf("next-door", false)), -70);
    }
    s.management(0.100, client, tk::authentication({home1, client, home1}, {.algorithm = 0, .sequence = 1}));
    s.management(0.102, home1, tk::authentication({client, home1, home1}, {.algorithm = 0, .sequence = 2}));
    s.management(0.104, client, tk::associationRequest(home1, client, {}, requestElements()));
    s.management(0.106, home1,
                 tk::associationResponse(client, home1, {.aid = 1}, {tk::rsn({.akms = {tk::suite::akmPsk}})}));
    s.fourWay(0.110, home1, 1);
    std::uint16_t down = 0;
    std::uint16_t up = 1000;
    for (int k = 1; k < 41; ++k) {
        if (k == 30) {
            s.management(30.0, client, tk::associationRequest(home2, client, {.currentAP = home1}, requestElements()));
            s.management(30.002, home2,
                         tk::associationResponse(client, home2, {.aid = 2, .reassociation = true},
                                                 {tk::rsn({.akms = {tk::suite::akmPsk}})}));
            s.fourWay(30.010, home2, 1);
        }
        const MACAddress ap = k < 30 ? home1 : home2;
        // From 10 to 15 s the client acknowledges two of every four; from 20 to 25 s the AP sends
        // one of every four again, and all arrive.
        const bool failing = k >= 10 && k < 15;
        const bool resending = k >= 20 && k < 25;
        burst(s, k + 0.1, ap, true, down, failing ? 0x09 : 0x0F, resending);
        burst(s, k + 0.3, ap, false, up, 0x0F, false);
    }
    return s.bytes();
}

TEST(TimeAxisEndToEnd, ALiveSnapshotCarriesItsTimeAxis) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    SessionAnalyzer analyzer(std::set<MACAddress>{client}, std::nullopt);
    for (const auto& frame : testing::decodedFrames(*tshark, capture())) analyzer.add(frame, Radio::capA);
    const auto metadata = nlohmann::json::parse(R"({"started": 1700000000, "clients": [{"role": "client",
        "address": "02:cc:dd:ee:00:01", "linkAddresses": []}], "clock": {"measurements": []}, "tunes": [],
        "captures": [], "configuration": {}})")
                              .get<SessionMetadata>();
    const auto snapshot = SnapshotBuild::live(analyzer, metadata, HintConfiguration{}, std::nullopt,
                                              WindowSelection::whole(), true);
    ASSERT_TRUE(snapshot.timeAxis);
    const TimeAxisModel& axis = *snapshot.timeAxis;
    EXPECT_EQ(snapshot.start, t0);
    EXPECT_NEAR(axis.domain.upper, 44.52, 1e-6); // the last beacon

    // The failed stretch is the step 10...15 at half its MPDUs; the retried one shows the share
    // sent again.
    std::map<double, double> downlink;
    for (const auto& point : axis.loss)
        if (point.direction == Direction::downlink && point.value) downlink[point.time] = *point.value;
    EXPECT_DOUBLE_EQ(downlink.at(12.5), 0.5);
    EXPECT_DOUBLE_EQ(downlink.at(22.5), 0.2);
    EXPECT_DOUBLE_EQ(downlink.at(7.5), 0);
    EXPECT_EQ(axis.sentAgain.at(Direction::downlink), std::set<double>{22.5});
    EXPECT_FALSE(axis.sentAgain.contains(Direction::uplink));
    EXPECT_EQ(axis.lossTop, 0.5);

    ASSERT_EQ(axis.roams.size(), 1u);
    EXPECT_NEAR(axis.roams[0].time, 30, 0.01);
    EXPECT_EQ(axis.roams[0].kind, TimeAxisModel::RoamMark::Kind::completed);

    // AP1's load until the roam, as a share.
    ASSERT_FALSE(axis.load.empty());
    for (const auto& point : axis.load) EXPECT_DOUBLE_EQ(point.value, 51.0 / 255);
    EXPECT_LE(axis.load.back().time, 30);
    EXPECT_EQ(axis.loadTop, 0.2);

    ASSERT_EQ(axis.coChannel.size(), 1u);
    EXPECT_EQ(axis.coChannel[0].name, "02:dd:ee:00:20:07");
    EXPECT_EQ(axis.coChannel[0].signal, -70);

    EXPECT_FALSE(axis.traffic.empty());
    EXPECT_FALSE(axis.logins.empty());
    const auto readout = axis.readout(12, 0.3);
    EXPECT_DOUBLE_EQ(readout.loss.at(Direction::downlink), 0.5);
    EXPECT_TRUE(readout.sentAgain.empty());
    EXPECT_EQ(readout.load, 51.0 / 255);
    EXPECT_EQ(readout.heard, 1);
    EXPECT_TRUE(axis.readout(22, 0.3).sentAgain.contains(Direction::downlink));
}

} // namespace
} // namespace veltrane
