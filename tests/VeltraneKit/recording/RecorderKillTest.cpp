// A recorder killed at any moment leaves files that the next recorder continues: this test binary,
// run again as a child, records a long stream with status lines until it is SIGKILLed at a seeded
// moment; the parent then checks and continues what it left.

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"

#include "RecorderStreams.hpp"
#include "RecordingFolder.hpp"
#include "capturefiles/PcapFile.hpp"
#include "recording/CaptureRecorder.hpp"
#include "recording/RecordingReservation.hpp"

#include "kit/Processes.hpp"
#include "kit/TestKit.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <random>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
namespace tk = veltrane::testkit;
using namespace std::chrono_literals;

namespace veltrane {
namespace {

// Carries the folder from the parent to the child, which is started with nothing but a test name
// and this variable.
constexpr const char* childFolderVariable = "VELTRANE_RECORDER_KILL_FOLDER";

// Frames the decoder reads: beacons and data of one client.
std::vector<tk::Bytes> packets() {
    const auto ap = tk::mac("02:aa:bb:00:00:01");
    const auto sta = tk::mac("02:cc:dd:ee:00:01");
    std::vector<tk::Bytes> all;
    // Every fourth frame is a beacon. The data frames grow by 23 bytes a step, from 53 to 1479
    // bytes of payload, so record ends fall at uneven offsets in the file.
    for (int i = 0; i < 64; ++i) {
        const auto frame = i % 4 == 0 ? tk::beacon(ap, {tk::ssid("kill")}).seq(static_cast<std::uint16_t>(i))
                                      : tk::qosData(tk::Direction::toAP, sta, ap, {.tid = 0}, tk::Bytes(30 + 23 * i, 'k'))
                                            .seq(static_cast<std::uint16_t>(i));
        all.push_back(tk::packet(tk::Radiotap().channel(2412).antennaSignal(-50), frame));
    }
    return all;
}

// One record of the sensor's stream: nanosecond little-endian.
std::string record(std::int64_t index, const tk::Bytes& packet) {
    // Spaces the records one millisecond apart: index 1500 gives second 1'760'000'001 and
    // 500'000'000 ns. The captured and original lengths are equal, as no frame is cut.
    tk::ByteWriter writer;
    writer.u32le(static_cast<std::uint32_t>(1'760'000'000 + index / 1000))
        .u32le(static_cast<std::uint32_t>(index % 1000) * 1'000'000)
        .u32le(static_cast<std::uint32_t>(packet.size()))
        .u32le(static_cast<std::uint32_t>(packet.size()));
    return writer.take() + packet;
}

// Must stay little-endian with nanosecond times, because record() writes its fields that way by
// hand.
std::string sensorHeader() { return tk::PcapWriter({tk::LinkType::radiotap, tk::ByteOrder::little, true, 262'144}).header(); }

// The child: records until it is killed.
TEST(RecorderKillChild, DISABLED_RecordsUntilKilled) {
    // Disabled, so an ordinary run passes over it; the parent names it explicitly and sets the
    // variable.
    const char* folder = std::getenv(childFolderVariable);
    ASSERT_NE(folder, nullptr);
    const auto reservation = RecordingReservation::create(folder);
    auto recorder = CaptureRecorder::init(reservation, Radio::capA, RecordingSync::fsync);
    CaptureStream input;
    const auto output = recorder->record(input, 1);
    // The two threads take what the recorder passes on while the loop below feeds it. They are not
    // joined, since the loop has no end and SIGKILL stops the whole process.
    std::thread drain([output] {
        while (output.pcap.receive()) {
        }
    });
    std::thread statuses([output] {
        while (output.status.receive()) {
        }
    });
    const auto all = packets();
    std::mt19937 random(static_cast<std::uint32_t>(::getpid()));
    std::string pending = sensorHeader();
    for (std::int64_t i = 0;; ++i) {
        pending += record(i, all[static_cast<std::size_t>(i) % all.size()]);
        if (pending.size() > 4000) {
            // The cut is below the pending size, so at least one byte waits for the next chunk,
            // and chunks end in the middle of records.
            const auto cut = random() % pending.size();
            input.pcap.send(pending.substr(0, cut));
            pending.erase(0, cut);
        }
        if (i % 50 == 0) input.status.send(CaptureStatus::parse("stats ts=" + std::to_string(i) + ".000 recv=" + std::to_string(i)));
    }
}

using RecorderKill = testing::RecordingFolderTest;

TEST_F(RecorderKill, AKilledRecordingIsContinuedWhole) {
    const auto tshark = testing::pinnedTshark();
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        const auto folder = root_ / ("kill" + std::to_string(seed));
        const auto pcap = folder / "capA.pcap";
        const pid_t child = testkit::spawnChildTest("RecorderKillChild.DISABLED_RecordsUntilKilled", childFolderVariable,
                                                    folder.string());

        // The seeded moment: once the file has grown past a seeded size.
        std::mt19937 random(seed);
        // Between 20'000 and 419'999 bytes, fixed by the seed; where exactly the kill lands beyond
        // that is up to timing.
        const std::uintmax_t size = 20'000 + random() % 400'000;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        std::error_code ignored;
        while (!(fs::exists(pcap, ignored) && fs::file_size(pcap, ignored) >= size) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ::kill(child, SIGKILL);
        int exit = 0;
        ::waitpid(child, &exit, 0);
        // The child is reaped first, so nothing writes to the files any more. An exit without a
        // signal means it failed before the kill, and the files would prove nothing.
        ASSERT_TRUE(WIFSIGNALED(exit)) << "the child ended by itself";

        // Measured before a new recorder opens the folder: the end of the last whole record is
        // where it has to continue, whatever torn bytes follow.
        const auto left = PcapFile::extent(pcap);
        EXPECT_GT(left.records, 0);
        auto recorder = CaptureRecorder::appendingTo(folder, Radio::capA);
        EXPECT_EQ(recorder->written(), left.records);
        EXPECT_EQ(recorder->end(), static_cast<std::uint64_t>(left.end));
        // The new stream brings its own header, as each sensor stream does. The recording must
        // grow by the one record only, so the second header may not reach the file.
        const auto appended = sensorHeader() + record(999'999, packets()[1]);
        const auto passed = testing::pass(*recorder, {appended});
        EXPECT_FALSE(passed.error);
        recorder->appendStatuses({CaptureStatus::parse("end recv=1")}, 2);
        // The recorder is destroyed before its files are read back.
        recorder.reset();

        const auto after = PcapFile::read(pcap);
        EXPECT_EQ(static_cast<std::int64_t>(after.records.size()), left.records + 1);
        EXPECT_FALSE(after.cut);
        EXPECT_EQ(after.records.back().data, packets()[1]);
        const auto status = contents(folder / "capA.status");
        // The kill may come before any status line was stored, so the end line may stand alone.
        // Otherwise it must follow a newline and not be glued to a torn line.
        ASSERT_TRUE(status.ends_with("\nend recv=1 run=2\n") || status == "end recv=1 run=2\n");
        std::istringstream lines(status);
        for (std::string line; std::getline(lines, line);)
            EXPECT_TRUE(line.starts_with("stats ts=") || line == "end recv=1 run=2") << line;

        // Without the pinned tshark this part is skipped, and the checks with the project's own
        // reader stand alone.
        if (tshark) {
            const TsharkDecoder decoder(*tshark, false);
            Channel<std::string> bytes;
            bytes.send(contents(pcap));
            // Marks the end of the input, so the decoder can finish and close its frames.
            bytes.finish();
            const auto frames = decoder.decodeFrames(bytes, nullptr);
            auto count = std::async(std::launch::async, [frames] {
                std::int64_t n = 0;
                while (frames.receive()) ++n;
                return n;
            });
            ASSERT_EQ(count.wait_for(60s), std::future_status::ready);
            // An independent reader must find each record as a frame: those left by the killed
            // child and the one appended.
            EXPECT_EQ(count.get(), left.records + 1);
        }
    }
}

} // namespace
} // namespace veltrane
