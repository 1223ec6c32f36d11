// 4-way handshakes built with the test kit and decoded by the pinned tshark, read as the link
// reads them: message 2 and message 4 by the replay counter they echo, whatever their Secure bit.

#include "VeltraneKit/decode/DecodedFrames.hpp"
#include "VeltraneKit/decode/PinnedTshark.hpp"

#include "../events/LinkFeed.hpp"

#include "kit/TestKit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane {
namespace {

namespace tk = veltrane::testkit;

const MACAddress ap = tk::mac("02:aa:bb:00:00:01");
const MACAddress client = tk::mac("02:cc:dd:ee:00:01");
// Base time in seconds, to which each frame's offset is added.
constexpr double t0 = 1700000000.0;

struct Message {
    tk::Direction direction;
    std::uint8_t descriptor; // 254 WPA, 2 RSN
    // Raw key information bits, written to the frame unchanged; the MIC bit also decides whether a
    // MIC is filled in.
    std::uint16_t keyInfo;
    std::uint64_t replay;
    // A length in bytes, not the data itself; the content is filler.
    std::size_t keyData;
};

// Turns the messages into one capture in list order, 3 ms apart, starting at t0 + 0.003. Both
// directions draw on one sequence counter, which starts at 1. The interface has to be added first,
// since the packets refer to it by index 0.
tk::Bytes capture(const std::vector<Message>& messages) {
    tk::PcapngWriter pcapng;
    pcapng.addInterface(tk::LinkType::radiotap);
    std::uint16_t sequence = 0;
    double at = 0;
    for (const auto& m : messages) {
        tk::EapolKey key;
        key.descriptorType = m.descriptor;
        key.keyInfo = m.keyInfo;
        key.replayCounter = m.replay;
        if (m.keyInfo & tk::key_info::mic) key.mic = tk::Bytes(16, '\x7e');
        key.keyData = tk::Bytes(m.keyData, '\x30');
        auto frame = tk::eapolFrame(m.direction, client, ap, tk::eapolKey(key, m.descriptor == 254 ? 1 : 2)).seq(++sequence);
        const auto radiotap = tk::Radiotap().channel(5180).antennaSignal(-50).rate(12);
        pcapng.add(0, t0 + (at += 0.003), tk::packet(radiotap, frame));
    }
    return pcapng.bytes();
}

TEST(KeyMessages, Message2And4AreToldByTheirReplayCounter) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    using tk::Direction;
    struct Case {
        std::string name;
        std::vector<Message> messages;
        std::vector<std::string> lines;
    };
    // Every case expects these same lines: messages 1 and 2 carry counter 1, messages 3 and 4
    // counter 2, and only the descriptor, key information and key data length vary.
    const std::vector<std::string> handshake{"eapol-key message=m1 replay=1", "eapol-key message=m2 replay=1",
                                             "eapol-key message=m3 replay=2", "eapol-key message=m4 replay=2"};
    // Messages 2 and 4 share the key information 0x0109 in the first case. In the second, only
    // message 4 has the Secure bit (0x030a against 0x010a), and in the third only message 2 has
    // it. A reader going by that bit would therefore get at least one case wrong.
    const std::vector<Case> cases = {
        {"WPA (TKIP): message 4 with Secure clear and no key data",
         {{Direction::fromAP, 254, 0x0089, 1, 0},
          {Direction::toAP, 254, 0x0109, 1, 24},
          {Direction::fromAP, 254, 0x01c9, 2, 0},
          {Direction::toAP, 254, 0x0109, 2, 0}},
         handshake},
        {"WPA2, message 4 with Secure set",
         {{Direction::fromAP, 2, 0x008a, 1, 0},
          {Direction::toAP, 2, 0x010a, 1, 22},
          {Direction::fromAP, 2, 0x13ca, 2, 56},
          {Direction::toAP, 2, 0x030a, 2, 0}},
         handshake},
        {"WPA2 rekey: message 2 with Secure set and 22 bytes of key data",
         {{Direction::fromAP, 2, 0x028a, 1, 0},
          {Direction::toAP, 2, 0x030a, 1, 22},
          {Direction::fromAP, 2, 0x13ca, 2, 56},
          {Direction::toAP, 2, 0x010a, 2, 0}},
         handshake},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frames = testing::decodedFrames(*tshark, capture(c.messages));
        // One frame per message, so a frame lost in decoding is reported here and not as a
        // puzzling difference in the lines.
        ASSERT_EQ(frames.size(), c.messages.size());
        // A new feed per case, because the replay counters start again at 1 and must not be
        // matched with those of the previous handshake.
        testing::LinkFeed feed({client});
        for (const auto& frame : frames) feed.add(frame);
        EXPECT_EQ(feed.lines(), c.lines);
    }
}

} // namespace
} // namespace veltrane
