// A recorded capture read through the replay link into the real decoder gives the frames of the
// same file decoded directly: the link's chunking and its stop at the last whole record change
// nothing the decoder sees.

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "sensor/ReplaySensorLink.hpp"

#include "kit/TestKit.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

#include <stdlib.h>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
namespace tk = veltrane::testkit;
using namespace std::chrono_literals;

const MACAddress ap = tk::mac("02:aa:bb:00:00:01");
const MACAddress client = tk::mac("02:cc:dd:ee:00:01");
constexpr double t0 = 1700000000.0;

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

// Beacons, a join with the 4-way handshake, and QoS data both ways under block acks, as the
// sensor would have recorded them: classic pcap with radiotap.
tk::Bytes recordedCapture() {
    using tk::Direction;
    tk::PcapWriter pcap;
    std::uint16_t apSequence = 100, clientSequence = 1;
    const auto add = [&](double at, const tk::Frame& frame) {
        pcap.add(t0 + at, tk::packet(tk::Radiotap().flags(tk::radiotap_flags::fcs).channel(5180).antennaSignal(-50).rate(12),
                                     frame, tk::Fcs::good));
    };
    const tk::Rsn psk{.akms = {tk::suite::akmPsk}};
    const tk::Elements beacon{tk::ssid("veltrane-replay"), tk::supportedRates({0x8c, 0x12, 0x98, 0x24}),
                              tk::dsParameter(36), tk::rsn(psk), tk::htCapabilities({})};
    for (int i = 0; i < 3; ++i) add(0.1024 * i, tk::beacon(ap, beacon).seq(apSequence++));
    add(0.400, tk::authentication({ap, client, ap}, {.algorithm = 0, .sequence = 1}).seq(clientSequence++));
    add(0.402, tk::authentication({client, ap, ap}, {.algorithm = 0, .sequence = 2}).seq(apSequence++));
    add(0.404, tk::associationRequest(ap, client, {}, {tk::ssid("veltrane-replay"), tk::rsn(psk)}).seq(clientSequence++));
    add(0.406, tk::associationResponse(client, ap, {.aid = 1}, {tk::rsn(psk)}).seq(apSequence++));
    for (int message = 1; message <= 4; ++message) {
        const auto direction = message % 2 == 1 ? Direction::fromAP : Direction::toAP;
        add(0.410 + 0.002 * message,
            tk::eapolFrame(direction, client, ap, tk::eapolKey(tk::fourWayMessage(message, message < 3 ? 1 : 2)))
                .seq(static_cast<std::uint16_t>(message / 3)));
    }
    add(0.500, tk::action({client, ap, ap}, tk::action_category::blockAck, 0, addbaRequest(1, 0)).seq(apSequence++));
    add(0.502, tk::action({ap, client, ap}, tk::action_category::blockAck, 1, addbaResponse(1, 0)).seq(clientSequence++));
    const auto payload = tk::llcSnap(0x0800, tk::hex("4500001c000000004011 0000 c0a80001 c0a80002 0035 0035 0008 0000"));
    for (std::uint16_t q = 0; q < 8; ++q)
        add(0.600 + 0.0001 * q, tk::qosData(Direction::fromAP, client, ap, {.tid = 0, .ackPolicy = 0}, payload).seq(q));
    add(0.601, tk::blockAck(ap, client, 0, 0, bitmap(0xDF)));
    for (std::uint16_t q = 20; q < 24; ++q)
        add(0.700 + 0.0001 * q, tk::qosData(Direction::toAP, client, ap, {.tid = 0, .ackPolicy = 0}, payload).seq(q));
    add(0.701, tk::blockAck(client, ap, 0, 20, bitmap(0x0F)));
    return pcap.bytes();
}

std::vector<Frame> decodeAll(const TsharkDecoder& decoder, Channel<std::string> pcap) {
    auto stream = decoder.decodeFrames(std::move(pcap), nullptr);
    auto all = std::async(std::launch::async, [stream] {
        std::vector<Frame> frames;
        while (auto frame = stream.receive()) frames.push_back(std::move(*frame));
        return frames;
    });
    if (all.wait_for(60s) != std::future_status::ready) {
        stream.cancel();
        all.wait();
        ADD_FAILURE() << "the decoder did not end";
        return {};
    }
    return all.get();
}

TEST(ReplaySensorLinkEndToEnd, CaptureThroughTheLinkDecodesLikeTheFile) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    char pattern[] = "/tmp/veltrane-replay-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    const auto bytes = recordedCapture();
    // A recording whose last record was cut by a power loss: the link leaves the piece out.
    tk::writeFile(folder / "capA.pcap", bytes + bytes.substr(24, 20));
    tk::writeFile(folder / "capA.status", "start iface=capA insns=97 kernel_filter=yes usb=5000\n");

    const TsharkDecoder decoder(*tshark, true);
    Channel<std::string> direct;
    direct.send(bytes);
    direct.finish();
    const auto expected = decodeAll(decoder, direct);
    ASSERT_EQ(expected.size(), 27u);

    // Small chunks, so that records straddle them.
    const auto link = std::make_shared<ReplaySensorLink>(std::map<Radio, fs::path>{{Radio::capA, folder / "capA.pcap"}},
                                                         std::map<Radio, fs::path>{{Radio::capA, folder / "capA.status"}},
                                                         ReplaySensorLink::Responses{}, 97);
    auto capture = link->capture(Radio::capA, "");
    const auto replayed = decodeAll(decoder, capture.pcap);
    EXPECT_TRUE(replayed == expected) << "the replayed capture decodes differently";
    EXPECT_EQ(capture.status.receive(), CaptureStatus::parse("start iface=capA insns=97 kernel_filter=yes usb=5000"));
    fs::remove_all(folder);
}

} // namespace
} // namespace veltrane
