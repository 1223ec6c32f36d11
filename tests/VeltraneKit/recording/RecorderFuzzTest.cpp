// Random and damaged input at every door of the recorder: a result or an error, never a crash, a
// hang or a buffer that grows past one capture's worth.

#include "recording/CaptureRecorder.hpp"

#include "RecorderStreams.hpp"
#include "RecordingFolder.hpp"
#include "capturefiles/PcapFile.hpp"
#include "recording/RecordingReservation.hpp"

#include <gtest/gtest.h>

#include <random>

namespace fs = std::filesystem;

namespace veltrane {
namespace {

std::string damaged(std::string bytes, std::mt19937& random) {
    const int damage = 1 + static_cast<int>(random() % 5);
    for (int i = 0; i < damage && !bytes.empty(); ++i) {
        const auto at = random() % bytes.size();
        switch (random() % 3) {
        case 0: bytes[at] = static_cast<char>(random()); break;
        case 1: bytes.resize(at); break;
        default: bytes.insert(at, std::string(1 + random() % 40, static_cast<char>(random())));
        }
    }
    return bytes;
}

TEST(PcapStreamCutterFuzz, RandomStreamsKeepOnlyAnUnfinishedRecord) {
    std::mt19937 random(7);
    const auto clean = testing::sensorWriter(30, 2).bytes();
    for (int round = 0; round < 300; ++round) {
        std::string stream;
        if (round % 3 == 0) {
            stream.resize(random() % 20'000);
            for (auto& byte : stream) byte = static_cast<char>(random());
        } else {
            stream = damaged(clean, random);
        }
        PcapStreamCutter cutter;
        std::string out;
        bool ended = false;
        for (const auto& chunk : testing::randomlyChunked(stream, static_cast<std::uint32_t>(round), 500)) {
            const auto parts = cutter.take(chunk);
            if (parts.header) out += *parts.header;
            out += std::string(parts.records[0]) + std::string(parts.records[1]);
            ASSERT_LE(cutter.pendingSize(), PcapFile::recordHeaderSize + PcapFile::largestCapture);
            if (parts.refused) {
                ended = true;
                break;
            }
        }
        // What was handed back is the start of the stream.
        ASSERT_EQ(stream.compare(0, out.size(), out), 0) << round;
        if (!ended) ASSERT_EQ(out.size() + cutter.pendingSize(), stream.size()) << round;
    }
}

using RecorderFuzz = testing::RecordingFolderTest;

TEST_F(RecorderFuzz, DamagedStreamsAndFilesGiveARecorderOrAnError) {
    std::mt19937 random(11);
    const auto clean = testing::sensorWriter(25, 4).bytes();
    for (int round = 0; round < 60; ++round) {
        const auto folder = root_ / ("r" + std::to_string(round));
        // A damaged stream through record(): the file is the start of the stream, as long as the
        // recorder says.
        {
            const auto reservation = RecordingReservation::create(folder);
            auto recorder = CaptureRecorder::init(reservation, Radio::capA, RecordingSync::none);
            const auto stream = damaged(clean, random);
            const auto passed = testing::pass(*recorder, testing::randomlyChunked(stream, round, 900));
            ASSERT_EQ(stream.compare(0, passed.bytes.size(), passed.bytes), 0);
            const auto file = contents(folder / "capA.pcap");
            ASSERT_EQ(file.size(), recorder->end());
            ASSERT_EQ(stream.compare(0, file.size(), file), 0);
        }
        // Damaged files at appendingTo and damaged fetched files.
        const auto bytes = damaged(clean, random);
        testing::RecordingFolderTest::touch(folder / "capB.pcap", bytes);
        testing::RecordingFolderTest::touch(folder / "capB.status", damaged("start iface=capB run=1\nend run=1\n", random));
        try {
            auto recorder = CaptureRecorder::appendingTo(folder, Radio::capB);
            const auto status = contents(folder / "capB.status");
            ASSERT_TRUE(status.empty() || status.back() == '\n');
            ASSERT_EQ(static_cast<std::uint64_t>(PcapFile::extent(folder / "capB.pcap").end), recorder->end());
            testing::RecordingFolderTest::touch(folder / "fetched.pcap", damaged(clean, random));
            try {
                recorder->appendFetched(folder / "fetched.pcap", recorder->recordsSince(0));
            } catch (const PcapError&) {
            }
        } catch (const PcapError&) {
        } catch (const RecordingError& error) {
            // A record the reader refuses with more behind it: the file is left whole.
            ASSERT_EQ(contents(folder / "capB.pcap"), bytes);
            ASSERT_EQ(error.kind(), RecordingError::Kind::writeFailed);
        }
    }
}

} // namespace
} // namespace veltrane
