// A capture recorded on its way to the decoder: the pinned tshark, given the recorder's output
// stream in random chunks, decodes the frames it decodes from the file directly, and the file holds
// exactly the stream's whole records.

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "VeltraneKit/decode/DecodedFrames.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"

#include "RecorderStreams.hpp"
#include "RecordingFolder.hpp"
#include "capturefiles/PcapFile.hpp"
#include "recording/CaptureRecorder.hpp"
#include "recording/RecordingReservation.hpp"

#include "kit/TestKit.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace veltrane {
namespace {

namespace tk = veltrane::testkit;
using namespace std::chrono_literals;

// Builds frames that differ from one another, so that a lost, doubled or swapped one shows in the
// comparison. Every third is a beacon and the rest are data frames whose direction follows the
// parity of i: 1 goes to the access point, 2 comes from it, 3 is a beacon. For 600 frames the
// payloads run from 40 to 639 bytes.
tk::Bytes capture(int frames) {
    const auto ap = tk::mac("02:aa:bb:00:00:01");
    const auto sta = tk::mac("02:cc:dd:ee:00:01");
    tk::PcapWriter writer({tk::LinkType::radiotap, tk::ByteOrder::little, true, 262'144});
    for (int i = 0; i < frames; ++i) {
        const auto radiotap = tk::Radiotap().channel(5180).antennaSignal(static_cast<std::int8_t>(-40 - i % 30));
        const auto frame = i % 3 == 0 ? tk::beacon(ap, {tk::ssid("veltrane-rec")}).seq(static_cast<std::uint16_t>(i))
                                      : tk::qosData(i % 2 ? tk::Direction::toAP : tk::Direction::fromAP, sta, ap,
                                                    {.tid = 0}, tk::Bytes(40 + i % 700, 'p'))
                                            .seq(static_cast<std::uint16_t>(i));
        writer.add(1'760'000'000.0 + i * 0.001, tk::packet(radiotap, frame));
    }
    return writer.bytes();
}


using RecordedDecoding = testing::RecordingFolderTest;

TEST_F(RecordedDecoding, TheDecoderSeesWhatTheFileHolds) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    const auto bytes = capture(600);
    const TsharkDecoder decoder(*tshark, true);

    Channel<std::string> direct;
    // The whole capture is queued and the channel finished before decoding, so the decoder meets
    // the end of its input.
    direct.send(bytes);
    direct.finish();
    const auto expected = testing::allFrames(decoder.decodeFrames(direct, nullptr));
    // Without this check, two decodings that both gave nothing would compare as equal.
    ASSERT_EQ(expected.size(), 600u);

    const auto reservation = RecordingReservation::create(root_ / "rec");
    auto recorder = CaptureRecorder::init(reservation, Radio::capA, RecordingSync::fsync);
    CaptureStream input;
    for (const auto& chunk : testing::randomlyChunked(bytes, 17, 3000)) input.pcap.send(chunk);
    input.pcap.finish();
    // Both channels are finished, the unused status one too, so that nothing in the recording
    // waits for more input.
    input.status.finish();
    const auto recorded = recorder->record(input, 1);
    // Taking all frames drains the recorder's output to its end, so the file and the count are
    // compared after the last record has passed.
    const auto frames = testing::allFrames(decoder.decodeFrames(recorded.pcap, nullptr));
    EXPECT_TRUE(frames == expected);
    EXPECT_TRUE(testing::sameBytes(contents(root_ / "rec" / "capA.pcap"), bytes));
    EXPECT_EQ(recorded.numbers->count(), 600);
}

} // namespace
} // namespace veltrane
