// A recorded capture read through the replay link into the real decoder gives the frames of the
// same file decoded directly: the link's chunking and its stop at the last whole record change
// nothing the decoder sees.

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "VeltraneKit/decode/DecodedFrames.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "sensor/ReplaySensorLink.hpp"

#include "VeltraneKit/sensor/RecordedJoin.hpp"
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


TEST(ReplaySensorLinkEndToEnd, CaptureThroughTheLinkDecodesLikeTheFile) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    char pattern[] = "/tmp/veltrane-replay-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    const auto bytes = testing::recordedJoin();
    // A recording whose last record was cut by a power loss: the link leaves the piece out.
    tk::writeFile(folder / "capA.pcap", bytes + bytes.substr(24, 20));
    tk::writeFile(folder / "capA.status", "start iface=capA insns=97 kernel_filter=yes usb=5000\n");

    const TsharkDecoder decoder(*tshark, true);
    Channel<std::string> direct;
    direct.send(bytes);
    direct.finish();
    const auto expected = testing::decodedFrames(decoder, direct);
    ASSERT_EQ(expected.size(), 27u);

    // Small chunks, so that records straddle them.
    const auto link = std::make_shared<ReplaySensorLink>(std::map<Radio, fs::path>{{Radio::capA, folder / "capA.pcap"}},
                                                         std::map<Radio, fs::path>{{Radio::capA, folder / "capA.status"}},
                                                         ReplaySensorLink::Responses{}, 97);
    auto capture = link->capture(Radio::capA, "");
    const auto replayed = testing::decodedFrames(decoder, capture.pcap);
    EXPECT_TRUE(replayed == expected) << "the replayed capture decodes differently";
    EXPECT_EQ(capture.status.receive(), CaptureStatus::parse("start iface=capA insns=97 kernel_filter=yes usb=5000"));
    fs::remove_all(folder);
}

} // namespace
} // namespace veltrane
