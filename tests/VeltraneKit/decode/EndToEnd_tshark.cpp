// From capture bytes to connection events: a pcapng built with the test kit, decoded by the pinned
// tshark through the real pipeline, fed to the BSS table, the client's link analyzer and its roam
// tracker as the session analyzer feeds them. The client joins one AP with FT-PSK, exchanges block
// acknowledged data both ways, roams by fast transition to a second AP of the same network and
// channel, resumes its traffic there and is deauthenticated.

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "VeltraneKit/decode/DecodedFrames.hpp"
#include "decode/TsharkLocation.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"

#include "../events/LinkFeed.hpp"

#include "kit/TestKit.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>

namespace veltrane {
namespace {

namespace tk = veltrane::testkit;
using namespace std::chrono_literals;

using veltrane::testing::pinnedTshark;

const MACAddress ap1 = tk::mac("02:aa:bb:00:00:01");
const MACAddress ap2 = tk::mac("02:aa:bb:00:00:02");
const MACAddress client = tk::mac("02:cc:dd:ee:00:01");
constexpr double t0 = 1700000000.0;
constexpr std::uint16_t mobilityDomainID = 0x4d2e;

// What both APs announce, and the capabilities the client answers with.
tk::Elements capabilities() {
    return {tk::htCapabilities({}), tk::vhtCapabilities({}), tk::heCapabilities({})};
}

tk::Elements beaconElements() {
    tk::Elements e{tk::ssid("veltrane-e2e"), tk::supportedRates({0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c}),
                   tk::dsParameter(36),
                   tk::rsn({.akms = {tk::suite::akmPsk, tk::suite::akmFtPsk}}),
                   tk::mobilityDomain(mobilityDomainID),
                   tk::htCapabilities({}),
                   tk::htOperation({.primaryChannel = 36, .secondaryChannelOffset = 1, .anyChannelWidth = true}),
                   tk::vhtCapabilities({}),
                   tk::vhtOperation({.channelWidth = 1, .centerSegment0 = 42}),
                   tk::heCapabilities({}),
                   tk::heOperation({})};
    return e;
}

tk::Rsn ftPsk(bool withPMKR1Name) {
    tk::Rsn rsn{.akms = {tk::suite::akmFtPsk}};
    if (withPMKR1Name) rsn.pmkids = {tk::Bytes(16, '\x3c')};
    return rsn;
}

tk::Elements ftElements(bool withPMKR1Name) {
    return {tk::rsn(ftPsk(withPMKR1Name)), tk::mobilityDomain(mobilityDomainID),
            tk::fastTransition({.r1khID = tk::Bytes(6, '\x01'), .r0khID = tk::Bytes("r0kh")})};
}

tk::Elements requestElements(const tk::Rsn& rsn, bool withFTE) {
    tk::Elements e{tk::ssid("veltrane-e2e"), tk::supportedRates({0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c}),
                   tk::rsn(rsn), tk::mobilityDomain(mobilityDomainID)};
    if (withFTE) e.push_back(tk::fastTransition({.r1khID = tk::Bytes(6, '\x01'), .r0khID = tk::Bytes("r0kh")}));
    for (auto& c : capabilities()) e.push_back(c);
    return e;
}

// ADDBA request and response bodies (after category and action): immediate block ack for `tid`
// with a 64-MPDU buffer.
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

// The capture and, per transmitter, its next management sequence number.
class Script {
public:
    Script() { pcapng_.addInterface(tk::LinkType::radiotap); }

    void management(double at, MACAddress from, tk::Frame frame, std::int8_t signal = -50) {
        frame.seq(next(from));
        add(at, frame, signal, false);
    }
    void qos(double at, tk::Direction direction, MACAddress bssid, std::uint16_t sequence, bool retry = false) {
        auto frame = tk::qosData(direction, client, bssid, {.tid = 0, .ackPolicy = 0}, ipPayload()).seq(sequence).retry(retry);
        add(at, frame, direction == tk::Direction::fromAP ? -50 : -55, true);
    }
    void eapol(double at, tk::Direction direction, MACAddress bssid, int message, std::uint64_t replay,
               std::uint16_t sequence) {
        auto frame = tk::eapolFrame(direction, client, bssid, tk::eapolKey(tk::fourWayMessage(message, replay))).seq(sequence);
        add(at, frame, -50, false);
    }
    void control(double at, const tk::Frame& frame) { add(at, frame, -50, false); }

    tk::Bytes bytes() const { return pcapng_.bytes(); }

private:
    std::uint16_t next(MACAddress from) { return sequences_.try_emplace(from, from == client ? 1 : 100 + (from == ap2 ? 100 : 0)).first->second++; }

    void add(double at, const tk::Frame& frame, std::int8_t signal, bool vht) {
        auto radiotap = tk::Radiotap().flags(tk::radiotap_flags::fcs).channel(5180).antennaSignal(signal);
        if (vht)
            radiotap.vht(tk::RadiotapVHT::singleUser(7, 2, 4));
        else
            radiotap.rate(12);
        pcapng_.add(0, t0 + at, tk::packet(radiotap, frame, tk::Fcs::good));
    }

    tk::PcapngWriter pcapng_;
    std::map<MACAddress, std::uint16_t> sequences_;
};

tk::Bytes buildCapture() {
    using tk::Direction;
    Script s;
    s.management(0.000, ap1, tk::beacon(ap1, beaconElements()));
    s.management(0.010, ap2, tk::beacon(ap2, beaconElements()), -60);

    // Join AP1: open authentication, association with FT-PSK, the 4-way handshake.
    s.management(0.100, client, tk::authentication({ap1, client, ap1}, {.algorithm = 0, .sequence = 1}));
    s.management(0.102, ap1, tk::authentication({client, ap1, ap1}, {.algorithm = 0, .sequence = 2}));
    s.management(0.104, client, tk::associationRequest(ap1, client, {}, requestElements(ftPsk(false), false)));
    s.management(0.106, ap1, tk::associationResponse(client, ap1, {.aid = 1}, {tk::rsn(ftPsk(false)), tk::mobilityDomain(mobilityDomainID)}));
    s.eapol(0.110, Direction::fromAP, ap1, 1, 1, 0);
    s.eapol(0.112, Direction::toAP, ap1, 2, 1, 0);
    s.eapol(0.114, Direction::fromAP, ap1, 3, 2, 1);
    s.eapol(0.116, Direction::toAP, ap1, 4, 2, 1);

    // Block-ack agreements for TID 0, one each way.
    s.management(0.200, ap1, tk::action({client, ap1, ap1}, tk::action_category::blockAck, 0, addbaRequest(1, 0)));
    s.management(0.202, client, tk::action({ap1, client, ap1}, tk::action_category::blockAck, 1, addbaResponse(1, 0)));
    s.management(0.204, client, tk::action({ap1, client, ap1}, tk::action_category::blockAck, 0, addbaRequest(2, 0)));
    s.management(0.206, ap1, tk::action({client, ap1, ap1}, tk::action_category::blockAck, 1, addbaResponse(2, 0)));

    // Downlink: MPDUs 0-7, the client's block ack misses 5; 5 again with the retry bit and 8-11,
    // all acknowledged.
    for (std::uint16_t q = 0; q < 8; ++q) s.qos(0.3000 + 0.0001 * q, Direction::fromAP, ap1, q);
    s.control(0.3010, tk::blockAck(ap1, client, 0, 0, bitmap(0xDF)));
    s.qos(0.3100, Direction::fromAP, ap1, 5, true);
    for (std::uint16_t q = 8; q < 12; ++q) s.qos(0.3100 + 0.0001 * (q - 7), Direction::fromAP, ap1, q);
    s.control(0.3110, tk::blockAck(ap1, client, 0, 5, bitmap(0x7F)));

    // Uplink: MPDUs 20-23 in one A-MPDU, the AP acknowledges 20 and 21 only.
    for (std::uint16_t q = 20; q < 24; ++q) s.qos(0.4000 + 0.0001 * (q - 20), Direction::toAP, ap1, q);
    s.control(0.4010, tk::blockAck(client, ap1, 0, 20, bitmap(0x03)));

    // Fast transition to AP2 over the air, then a new agreement and downlink data there.
    s.management(0.500, client, tk::authentication({ap2, client, ap2}, {.algorithm = 2, .sequence = 1}, ftElements(false)));
    s.management(0.503, ap2, tk::authentication({client, ap2, ap2}, {.algorithm = 2, .sequence = 2}, ftElements(true)));
    s.management(0.510, client, tk::associationRequest(ap2, client, {.currentAP = ap1}, requestElements(ftPsk(true), true)));
    s.management(0.514, ap2, tk::associationResponse(client, ap2, {.aid = 2, .reassociation = true}, ftElements(true)));
    s.management(0.600, ap2, tk::action({client, ap2, ap2}, tk::action_category::blockAck, 0, addbaRequest(3, 0)));
    s.management(0.602, client, tk::action({ap2, client, ap2}, tk::action_category::blockAck, 1, addbaResponse(3, 0)));
    for (std::uint16_t q = 0; q < 4; ++q) s.qos(0.7000 + 0.0001 * q, Direction::fromAP, ap2, q);
    s.control(0.7010, tk::blockAck(ap2, client, 0, 0, bitmap(0x0F)));

    s.management(1.500, ap2, tk::deauthentication({client, ap2, ap2}, 2), -60);
    return s.bytes();
}


TEST(EndToEnd, FastTransitionRoamFromDecodedFramesToEventsRoamAndBlockAcks) {
    const auto tshark = pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    const auto frames = testing::decodedFrames(*tshark, buildCapture());
    ASSERT_EQ(frames.size(), 46u);

    testing::LinkFeed feed({client});
    for (const auto& frame : frames) EXPECT_TRUE(feed.add(frame)) << "frame " << frame.number;

    // The table: both BSSs, as their beacons announce them.
    ASSERT_EQ(feed.table.entries.size(), 2u);
    const auto channel = ChannelInfo::make(Band::ghz5, 36, 80, 5210);
    for (const auto bssid : {ap1, ap2}) {
        SCOPED_TRACE(bssid.description());
        const auto entry = feed.table.entry(bssid);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->bssid, bssid);
        ASSERT_TRUE(entry->ssid);
        EXPECT_EQ(entry->ssid->string(), "veltrane-e2e");
        EXPECT_EQ(entry->channel, channel);
        EXPECT_EQ(entry->channel->primaryMHz, 5180);
        ASSERT_TRUE(entry->mobilityDomain);
        EXPECT_EQ(entry->mobilityDomain->id, mobilityDomainID);
    }

    EXPECT_EQ(feed.lines(), (std::vector<std::string>{
                                "authentication algorithm=0 seq=1 status=0",
                                "authentication algorithm=0 seq=2 status=0",
                                "association-request akm=4",
                                "association-response status=0 aid=1",
                                "eapol-key message=m1 replay=1",
                                "eapol-key message=m2 replay=1",
                                "eapol-key message=m3 replay=2",
                                "eapol-key message=m4 replay=2",
                                "action category=3 action=0",
                                "action category=3 action=1",
                                "action category=3 action=0",
                                "action category=3 action=1",
                                "authentication algorithm=2 seq=1 status=0",
                                "authentication algorithm=2 seq=2 status=0",
                                "reassociation-request akm=4 pmkid=yes",
                                "reassociation-response status=0 aid=2",
                                "action category=3 action=0",
                                "action category=3 action=1",
                                "deauthentication reason=2",
                            }));

    // One roam: the first join came from nowhere. The client last sent to AP1 at 0.4003 (its
    // uplink A-MPDU, after enough data to count as active), began at 0.500, and the FT
    // reassociation completed at the response, 0.514: 114 ms in all, 100 ms (99.7) off the air.
    // Waits: the AP's authentication answer 3 ms and its response 4 ms; the client's request 7 ms.
    const auto roams = feed.roams.allRoams();
    ASSERT_EQ(roams.size(), 1u);
    const Roam& roam = roams[0];
    EXPECT_EQ(roam.method(), Roam::Method::ft);
    EXPECT_EQ(roam.outcome, Roam::Outcome::completed());
    EXPECT_EQ(roam.authAlgorithm, 2);
    EXPECT_TRUE(roam.reassociation);
    EXPECT_EQ(roam.akm, 4);
    EXPECT_TRUE(roam.pmkid);
    EXPECT_EQ(roam.radio, Radio::capA);
    EXPECT_EQ(roam.clientSignal, -50);
    ASSERT_TRUE(roam.resumed);
    EXPECT_NEAR(*roam.resumed - t0, 0.700, 1e-6);
    EXPECT_EQ(roam.description(), "roam from=02:aa:bb:00:00:01 to=02:aa:bb:00:00:02 method=ft outcome=completed "
                                  "ms=114 off_air_ms=100 wait_ms=7/7/0");

    // Downlink, AP1: 7 of 0-7 delivered and 5 failed, its retransmission seen, then 8-11
    // delivered (5, 6 and 7 were settled before). AP2: 0-3 delivered. Every delivered MPDU was
    // captured. Uplink: 20 and 21 delivered, 22 and 23 sent in the same A-MPDU and lost at its tail.
    const auto& whole = feed.analyzer.blockAcks().counts(std::nullopt);
    BlockAckCounts downlink;
    downlink.blockAcks = 3;
    downlink.delivered = 15;
    downlink.failed = 1;
    downlink.confirmedByRetry = 1;
    downlink.captured = 15;
    BlockAckCounts uplink;
    uplink.blockAcks = 1;
    uplink.delivered = 2;
    uplink.captured = 2;
    uplink.tailLost = 2;
    EXPECT_EQ(whole, (std::map<Direction, BlockAckCounts>{{Direction::downlink, downlink}, {Direction::uplink, uplink}}));

    // The deauthentication is measured against AP2's own frames: the beacon and its three
    // management frames before it (the last to the client), and the beacon's signal.
    const auto& last = feed.analyzer.events().back();
    ASSERT_TRUE(last.sender);
    EXPECT_EQ(last.sender->sequence, 204);
    EXPECT_EQ(last.sender->runStep, 1);
    EXPECT_EQ(last.sender->clientStep, 1);
    EXPECT_EQ(last.sender->beacons, 1);
    EXPECT_EQ(last.sender->signalOffset, 0.0);
    EXPECT_FALSE(feed.analyzer.connection().associated);
}

} // namespace
} // namespace veltrane
