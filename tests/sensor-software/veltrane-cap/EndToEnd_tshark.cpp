// A join with its 4-way handshake and block-acknowledged QoS data, cut by veltrane-cap and decoded
// by the pinned tshark: the same frames with the same original lengths, the same link events and
// the same block-ack counts as the uncut capture.

#include "CapRun.hpp"

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "VeltraneKit/decode/DecodedFrames.hpp"
#include "VeltraneKit/events/LinkFeed.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "kit/TestKit.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>

namespace veltrane {
namespace {

namespace tk = veltrane::testkit;
using namespace std::chrono_literals;
using namespace veltrane::captest;

// Builds a synthetic capture in memory, runs it through the capture program with -r, decodes input
// and output with the same tshark and compares the two. The helpers below assemble the block-ack
// bodies and the frame sequence between one AP and one client. The comparison goes frame by frame
// first, then through two link feeds that must report equal lines and equal block-ack counts.
const MACAddress ap = tk::mac("02:aa:bb:00:00:01");
const MACAddress client = tk::mac("02:cc:dd:ee:00:01");
constexpr double t0 = 1700000000.0;

tk::Bytes addba(bool response, std::uint8_t token) {
    // Bit 1 selects immediate block ack, bits 2 to 5 hold TID 0 and bits 6 to 15 the buffer size,
    // so 64 frames give 0x1002.
    const auto parameters = static_cast<std::uint16_t>(0x0002 | (64 << 6));
    // The field order differs: a response has a status before the parameters and the timeout, a
    // request ends with the starting sequence control.
    return response ? tk::ByteWriter().u8(token).u16le(0).u16le(parameters).u16le(0).take()
                    : tk::ByteWriter().u8(token).u16le(parameters).u16le(0).u16le(0).take();
}

tk::Bytes bitmap(std::uint8_t first) {
    tk::Bytes b(8, '\0');
    b[0] = static_cast<char>(first);
    return b;
}

tk::Bytes capture() {
    // The snap length is far above the largest frame here, so the input itself is uncut.
    tk::PcapWriter pcap(tk::PcapWriter::Options{.snaplen = 262144});
    std::uint16_t apSeq = 100, clientSeq = 1;
    const auto add = [&](double at, tk::Frame frame) {
        pcap.add(t0 + at, tk::packet(tk::Radiotap().flags(tk::radiotap_flags::fcs).channel(5180).antennaSignal(-50),
                                     frame, tk::Fcs::good));
    };
    const auto mgmt = [&](double at, MACAddress from, tk::Frame frame) {
        // AP and client number their management frames separately, from 100 and from 1, as two
        // real transmitters would.
        frame.seq(from == ap ? apSeq++ : clientSeq++);
        add(at, frame);
    };
    const tk::Elements elements{tk::ssid("veltrane-cut"), tk::supportedRates({0x8c, 0x12, 0x98, 0x24}),
                                tk::dsParameter(36), tk::rsn({})};
    mgmt(0.000, ap, tk::beacon(ap, elements));
    mgmt(0.102, ap, tk::beacon(ap, elements));
    mgmt(0.110, client, tk::authentication({ap, client, ap}, {.algorithm = 0, .sequence = 1}));
    mgmt(0.112, ap, tk::authentication({client, ap, ap}, {.algorithm = 0, .sequence = 2}));
    mgmt(0.114, client, tk::associationRequest(ap, client, {}, elements));
    mgmt(0.116, ap, tk::associationResponse(client, ap, {.aid = 1}, {tk::rsn({})}));
    // Odd messages come from the AP. The replay counter is 1 for messages 1 and 2 and 2 for
    // messages 3 and 4; m / 3 gives each direction the sequence numbers 0 and 1.
    for (int m = 1; m <= 4; ++m) {
        const auto direction = m % 2 ? tk::Direction::fromAP : tk::Direction::toAP;
        add(0.120 + 0.002 * m, tk::eapolFrame(direction, client, ap, tk::eapolKey(tk::fourWayMessage(m, m < 3 ? 1 : 2)))
                                   .seq(std::uint16_t(m / 3)));
    }
    mgmt(0.200, ap, tk::action({client, ap, ap}, tk::action_category::blockAck, 0, addba(false, 1)));
    mgmt(0.202, client, tk::action({ap, client, ap}, tk::action_category::blockAck, 1, addba(true, 1)));
    const auto payload = tk::llcSnap(0x0800, tk::Bytes(1200, 'd'));
    for (std::uint16_t q = 0; q < 8; ++q)
        add(0.300 + 0.0001 * q, tk::qosData(tk::Direction::fromAP, client, ap, {.tid = 0}, payload).seq(q));
    // 0xDF has bit 5 clear: of sequence numbers 0 to 7, number 5 is reported missing. It is then
    // sent again as a retry and acknowledged by a bitmap that starts at 5.
    add(0.3010, tk::blockAck(ap, client, 0, 0, bitmap(0xDF)));
    add(0.3100, tk::qosData(tk::Direction::fromAP, client, ap, {.tid = 0}, payload).seq(5).retry());
    add(0.3110, tk::blockAck(ap, client, 0, 5, bitmap(0x01)));
    add(0.4000, tk::nullData(tk::Direction::toAP, client, ap).powerManagement());
    add(0.4001, tk::ack(client));
    return pcap.bytes();
}


TEST(VeltraneCapEndToEnd, CutFramesDecodeAsTheWholeOnes) {
    const auto tshark = veltrane::testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    const TempDir dir;
    const auto whole = capture();
    tk::writeFile(dir / "whole.pcap", whole);
    const auto result = run({"-r", (dir / "whole.pcap").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    // Nine data frames of 1200 payload bytes make up most of the input, so cutting them must more
    // than halve the size.
    ASSERT_LT(result.out.size(), whole.size() / 2) << "the payloads are gone";

    const auto uncut = testing::decodedFrames(*tshark, whole);
    const auto cut = testing::decodedFrames(*tshark, result.out);
    // Six management frames for the join, 4 EAPOL, 2 ADDBA, 8 data, a block ack, the retry, its
    // block ack, a null frame and an ack make 25.
    ASSERT_EQ(uncut.size(), 25u);
    // Has to stop the test on a mismatch, because the loop indexes both lists with one counter.
    ASSERT_EQ(cut.size(), uncut.size());
    for (std::size_t i = 0; i < cut.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cut[i].length, uncut[i].length);
        EXPECT_LE(cut[i].capturedLength, uncut[i].capturedLength);
        EXPECT_EQ(cut[i].typeSubtype, uncut[i].typeSubtype);
        EXPECT_EQ(cut[i].ta, uncut[i].ta);
        EXPECT_EQ(cut[i].ra, uncut[i].ra);
        EXPECT_EQ(cut[i].badFCS, uncut[i].badFCS);
        // A double near 1.7e9 has steps of about 2.4e-7 s, so the times cannot be compared much
        // more tightly.
        EXPECT_NEAR(cut[i].time, uncut[i].time, 1e-6);
    }

    testing::LinkFeed wholeFeed({client}), cutFeed({client});
    for (const auto& frame : uncut) wholeFeed.add(frame);
    for (const auto& frame : cut) cutFeed.add(frame);
    const auto lines = wholeFeed.lines();
    EXPECT_EQ(cutFeed.lines(), lines);
    // Equal lists could both lack the handshake; these two lines prove that its first and last
    // messages were really recognised.
    for (const char* message : {"eapol-key message=m1 replay=1", "eapol-key message=m4 replay=2"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), message), lines.end()) << message;

    const auto& counts = wholeFeed.analyzer.blockAcks().counts(std::nullopt);
    ASSERT_TRUE(counts.count(Direction::downlink));
    EXPECT_EQ(counts.at(Direction::downlink).blockAcks, 2);
    EXPECT_EQ(cutFeed.analyzer.blockAcks().counts(std::nullopt), counts);
}

} // namespace
} // namespace veltrane
