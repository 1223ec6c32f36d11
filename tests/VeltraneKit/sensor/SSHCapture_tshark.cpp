// Frames captured live over the test sshd decode, with the pinned tshark, as the frames written
// to the TUN interface do when read from a file.

#include "sensor/SSHSensorLink.hpp"

#include "CapFrames.hpp"
#include "CapRun.hpp"
#include "TunRadiotap.hpp"
#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "VeltraneKit/decode/DecodedFrames.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "support/SensorSshd.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace veltrane {
namespace {

using namespace std::chrono_literals;
using sshtest::SensorSshd;

TEST(SSHCaptureDecoded, FramesCapturedOverSshDecodeAsWritten) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    if (const auto reason = SensorSshd::unavailable()) GTEST_SKIP() << *reason;
    if (const auto reason = captest::isolateNetwork()) GTEST_SKIP() << *reason;
    ASSERT_TRUE(captest::loopbackUp());
    captest::TunRadiotap tun("capA");
    SensorSshd sshd;
    const auto stream = sshd.link()->capture(Radio::capA, "");
    const auto started = stream.status.receive();
    ASSERT_TRUE(started && std::holds_alternative<CaptureStatus::Started>(started->value));

    auto cases = captest::keptCases();
    cases.resize(2); // a beacon and an ack, both kept whole
    for (const auto& c : cases) tun.send(c.packet);
    std::string bytes;
    std::optional<captest::Pcap> pcap;
    while (!pcap || pcap->records.size() < cases.size()) {
        const auto chunk = stream.pcap.receive();
        ASSERT_TRUE(chunk) << "the capture ended early";
        bytes += *chunk;
        pcap = captest::parsePcap(bytes);
    }
    stream.pcap.cancel();

    const TsharkDecoder decoder(*tshark, true);
    const auto captured = testing::decodedFrames(decoder, bytes);
    auto written = testing::decodedFrames(decoder, captest::keptCapture(cases));
    ASSERT_EQ(captured.size(), cases.size());
    ASSERT_EQ(written.size(), cases.size());
    // Only the kernel's time stamps differ from the file's.
    for (std::size_t i = 0; i < written.size(); ++i) written[i].time = captured[i].time;
    EXPECT_TRUE(captured == written) << "the captured frames decode differently";
}

} // namespace
} // namespace veltrane
