// A recorded session played as if live by the simulated link, at speed 100 on the system clock,
// into the real decoder and link analysis gives what the same file gives decoded directly: the
// pacing, its chunks and the nanosecond header change nothing the analysis sees.

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "VeltraneKit/events/LinkFeed.hpp"
#include "VeltraneKit/sensor/RecordedJoin.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "sensor/SimulatedSensorLink.hpp"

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

// The first `count` frames of the stream, then the stream ended; fewer when it ends or stalls first.
std::vector<Frame> decodeFirst(const TsharkDecoder& decoder, Channel<std::string> pcap, std::size_t count) {
    auto stream = decoder.decodeFrames(pcap, nullptr);
    auto all = std::async(std::launch::async, [stream, count] {
        std::vector<Frame> frames;
        while (frames.size() < count) {
            auto frame = stream.receive();
            if (!frame) break;
            frames.push_back(std::move(*frame));
        }
        return frames;
    });
    if (all.wait_for(60s) != std::future_status::ready) ADD_FAILURE() << "the frames did not all arrive";
    stream.cancel();
    pcap.cancel();
    return all.get();
}

std::vector<Frame> decodeAll(const TsharkDecoder& decoder, const std::string& bytes) {
    Channel<std::string> direct;
    direct.send(bytes);
    direct.finish();
    return decodeFirst(decoder, direct, std::numeric_limits<std::size_t>::max());
}

std::map<Direction, BlockAckCounts> blockAcks(const std::vector<Frame>& frames) {
    testing::LinkFeed feed({testing::joinClient});
    for (const auto& frame : frames) feed.add(frame);
    return feed.analyzer.blockAcks().counts(std::nullopt);
}

TEST(SimulatedSensorLinkEndToEnd, PlayedCaptureDecodesLikeTheFile) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    char pattern[] = "/tmp/veltrane-simulated-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    const auto bytes = testing::recordedJoin();
    tk::writeFile(folder / "capA.pcap", bytes);
    tk::writeFile(folder / "capA.status", "start iface=capA insns=97 kernel_filter=yes usb=5000\n"
                                          "stats ts=1700000000.650 recv=30 drop=0 ifdrop=0 written=30 utrunc=0 bad=0\n");

    const TsharkDecoder decoder(*tshark, true);
    const auto expected = decodeAll(decoder, bytes);
    ASSERT_EQ(expected.size(), 27u);
    const auto expectedAcks = blockAcks(expected);
    ASSERT_FALSE(expectedAcks.empty());

    const auto link = std::make_shared<SimulatedSensorLink>(folder, true, std::make_shared<SystemClock>(), 100);
    const auto capture = link->capture(Radio::capA, "type data");
    const auto played = decodeFirst(decoder, capture.pcap, expected.size());
    EXPECT_TRUE(played == expected) << "the played capture decodes differently";
    EXPECT_EQ(blockAcks(played), expectedAcks);

    EXPECT_EQ(capture.status.receive(), CaptureStatus::parse("start iface=capA insns=0 kernel_filter=yes"));
    const auto recorded = capture.status.receive();
    ASSERT_TRUE(recorded && std::holds_alternative<CaptureStatus::Stats>(recorded->value));
    EXPECT_EQ(std::get<CaptureStatus::Stats>(recorded->value).stats.written, 22); // the frames up to 0.65 s
    fs::remove_all(folder);
}

} // namespace
} // namespace veltrane
