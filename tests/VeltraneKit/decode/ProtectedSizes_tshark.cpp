// Encrypted frames known by their size alone, built with the test kit and decoded by the pinned
// tshark: a capture that holds each frame's FCS and one that does not must give the same events.

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "VeltraneKit/decode/DecodedFrames.hpp"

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
constexpr double t0 = 1700000000.0;

// An 8-byte CCMP header, `plain` bytes of ciphertext and the 8-byte MIC of CCMP-128.
tk::Bytes ccmpBody(std::size_t plain) {
    tk::Bytes body = tk::hex("0100 0020 0000 0000");
    body += tk::Bytes(plain + 8, '\x5a');
    return body;
}

tk::Frame protectedAction(const tk::MgmtAddresses& to, std::size_t plain) {
    return tk::management(13, to, ccmpBody(plain)).protect();
}

tk::Bytes buildCapture(tk::Fcs fcs) {
    tk::PcapngWriter pcapng;
    pcapng.addInterface(tk::LinkType::radiotap);
    std::uint16_t sequence = 0;
    const auto add = [&](double at, tk::Frame frame) {
        frame.seq(++sequence);
        auto radiotap = tk::Radiotap().channel(5180).antennaSignal(-50).rate(12);
        if (fcs != tk::Fcs::none) radiotap.flags(tk::radiotap_flags::fcs);
        pcapng.add(0, t0 + at, tk::packet(radiotap, frame, fcs));
    };
    add(0.000, tk::beacon(ap, {tk::ssid("sizes"), tk::supportedRates({0x8c, 0x12, 0x98, 0x24}), tk::dsParameter(36),
                               tk::rsn({})}));
    // The AP drops the client; the client asks whether it was the AP (SA Query, 4 bytes) and the
    // AP answers.
    add(1.000, tk::deauthentication({client, ap, ap}, 7));
    add(1.010, protectedAction({ap, client, ap}, 4));
    add(1.012, protectedAction({client, ap, ap}, 4));
    // A block-ack agreement: request and response, 9 bytes each.
    add(2.000, protectedAction({client, ap, ap}, 9));
    add(2.002, protectedAction({ap, client, ap}, 9));
    // An EAPOL-Logoff of the client: LLC/SNAP and the 4-byte EAPOL header, 12 bytes.
    add(3.000, tk::qosData(tk::Direction::toAP, client, ap, {.tid = 0, .ackPolicy = 0}, ccmpBody(12)).protect());
    return pcapng.bytes();
}

TEST(ProtectedSizes, EncryptedFramesClassifyTheSameWithOrWithoutTheirFCS) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    for (const auto fcs : {tk::Fcs::none, tk::Fcs::good}) {
        SCOPED_TRACE(fcs == tk::Fcs::none ? "without FCS" : "with FCS");
        const auto frames = testing::decodedFrames(*tshark, buildCapture(fcs));
        ASSERT_EQ(frames.size(), 7u);
        EXPECT_EQ(frames[6].fcsIncluded, fcs != tk::Fcs::none);
        testing::LinkFeed feed({client});
        for (const auto& frame : frames) feed.add(frame);
        EXPECT_EQ(feed.lines(), (std::vector<std::string>{
                                    "deauthentication reason=7",
                                    "sa-query-request encrypted",
                                    "sa-query-response encrypted",
                                    "block-ack-setup encrypted",
                                    "block-ack-setup encrypted",
                                    "eapol-logoff encrypted",
                                }));
    }
}

} // namespace
} // namespace veltrane
