// A capture's walks stop when asked and tell how far they are; a FIFO is refused without a wait; a
// file changed after it was read is told apart from the one that was.

#include "capturefiles/CaptureFile.hpp"
#include "host/IsolatedText.hpp"
#include "capturefiles/CaptureInventory.hpp"
#include "host/Error.hpp"
#include "host/FileError.hpp"

#include "kit/Capture.hpp"
#include "kit/Data.hpp"
#include "kit/Elements.hpp"
#include "kit/Management.hpp"
#include "kit/Packet.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrane {
namespace {

using namespace testkit;
namespace fs = std::filesystem;

const MACAddress ap = testkit::mac("02:00:00:00:00:aa");
const MACAddress sta = testkit::mac("02:00:00:00:00:01");

// Gives each test its own folder and, through large(), captures long enough for a walk to be
// interrupted before its end.
class ReadStop : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("veltrane-read-stop-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // More packets and bytes than two of a walk's looks apart: 150,000 frames, about 10 MB.
    fs::path large(bool pcapng) {
        const auto path = folder / (pcapng ? "large.pcapng" : "large.pcap");
        const Bytes radiotap = Radiotap().flags(0).channel(5180).antennaSignal(-50).bytes();
        const Bytes beaconBytes = radiotap + beacon(ap, {ssid("lab")}).bytes();
        const Bytes dataBytes = radiotap + data(Direction::toAP, sta, ap, llcSnap(0x0800, Bytes(8, 'd'))).bytes();
        // Both writers exist on either path, but only the one asked for is filled and written.
        PcapngWriter ng(ByteOrder::little, Bytes("kit"));
        ng.addInterface(PcapngInterface{LinkType::radiotap, Bytes("mon0")});
        PcapWriter pcap;
        for (int i = 0; i < 150'000; ++i) {
            // One millisecond apart, so the times rise evenly from 100 to just under 250 s.
            const double t = 100 + i * 0.001;
            // Every tenth frame is a beacon: 15,000 beacons among 135,000 data frames.
            const Bytes& bytes = i % 10 == 0 ? beaconBytes : dataBytes;
            if (pcapng) ng.add(0, t, bytes);
            else pcap.add(t, bytes);
        }
        if (pcapng) testkit::writeFile(path, ng.bytes());
        else pcap.writeFile(path);
        return path;
    }

    fs::path folder;
};

// What a walk told before it stopped.
struct Told {
    // Pairs of the amount done and the total, as the progress callback received them.
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
};

// Runs each walk under a control that asks for a stop at the first progress report, then checks
// that the walk ended by throwing and did not report again.
TEST_F(ReadStop, EveryWalkStopsSoonAfterItIsAsked) {
    const auto pcap = large(false);
    const auto pcapng = large(true);
    // Opened without a control, so that in the cases below only the walk under test can report or
    // be stopped.
    const auto pcapFile = CaptureFile::init(pcap);
    const auto pcapngFile = CaptureFile::init(pcapng);
    struct Case {
        const char* name;
        // The phase whose reports count for this case.
        ImportPhase phase;
        std::function<void(const WalkControl&)> walk;
    };
    const Case cases[] = {
        {"opening a pcapng", ImportPhase::opening, [&](const WalkControl& c) { (void)CaptureFile::init(pcapng, c); }},
        {"the time outliers", ImportPhase::outliers, [&](const WalkControl& c) { (void)pcapFile.timeOutliers(c); }},
        {"a pcap's packets", ImportPhase::inventory,
         [&](const WalkControl& c) { (void)pcapFile.forEachPacket([](const CaptureFile::Packet&) {}, c); }},
        {"a pcapng's packets", ImportPhase::inventory,
         [&](const WalkControl& c) { (void)pcapngFile.forEachPacket([](const CaptureFile::Packet&) {}, c); }},
        {"the inventory's own walk", ImportPhase::inventory,
         [&](const WalkControl& c) { (void)CaptureInventory::init(pcapngFile, c); }},
        {"the digest", ImportPhase::digest, [&](const WalkControl& c) { (void)pcapFile.sha256(c); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::stop_source stop;
        Told told;
        const WalkControl control(stop.get_token(), [&](ImportPhase phase, std::int64_t done, std::int64_t total) {
            // A walk may pass through other phases on its way; their reports must neither trigger
            // the stop nor be counted.
            if (phase != c.phase) return;
            told.reports.emplace_back(done, total);
            // The stop is requested from inside the walk, so the moment does not depend on thread
            // timing.
            stop.request_stop();
        }, c.phase);
        EXPECT_THROW(c.walk(control), CancellationError);
        // The single report is the one that asked for the stop. A second would mean that the walk
        // reached its next look before it noticed.
        ASSERT_EQ(told.reports.size(), 1u) << "the walk went on after it was asked to stop";
        // Done must still be below the total, which shows that the stop came in the middle. This
        // is why the captures have to be large.
        EXPECT_LT(told.reports[0].first, told.reports[0].second) << "it told of the end only";
    }
}

TEST_F(ReadStop, AWalkTellsHowFarItIsUpToTheWholeFile) {
    const auto file = CaptureFile::init(large(false));
    std::vector<std::int64_t> done;
    std::int64_t total = 0;
    // An empty stop token can never request a stop, so this walk runs to its end.
    const WalkControl control({}, [&](ImportPhase phase, std::int64_t d, std::int64_t t) {
        EXPECT_EQ(phase, ImportPhase::recording);
        done.push_back(d);
        total = t;
    }, ImportPhase::recording);
    (void)file.forEachPacket([](const CaptureFile::Packet&) {}, control);
    // Progress over the packets is measured in bytes of the file, not in packets.
    EXPECT_EQ(total, static_cast<std::int64_t>(file.data().size()));
    ASSERT_GE(done.size(), 3u);
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    // The last report has to reach the total, or a progress display would stay short of complete.
    EXPECT_EQ(done.back(), total);
    // Told every so often, never once a packet.
    EXPECT_LE(done.size(), 150'000u / WalkControl::checkPackets + total / WalkControl::checkBytes + 2);
}

TEST_F(ReadStop, AFifoIsRefusedWithoutAWait) {
    const auto fifo = folder / "live.pcap";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, so the attempt runs on
    // its own thread and the test can limit its wait. The future of std::async joins that thread
    // when destroyed, so an open that never returned would hang the test as well.
    auto opened = std::async(std::launch::async, [&] {
        try {
            (void)CaptureFile::init(fifo);
            return std::string("opened");
        } catch (const FileError& error) {
            // Success and refusal both come back as a string, so a single comparison after the
            // wait covers both.
            return std::string(error.what());
        }
    });
    if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Give the blocked open its writer, so that the test ends at all.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        FAIL() << "opening a FIFO waits for a writer";
        ::close(fd);
    }
    EXPECT_EQ(opened.get(), isolated(fifo.string()) + " could not be read: it is a FIFO, not a file");
}

TEST_F(ReadStop, AFileChangedSinceItWasReadIsNotTheOneRead) {
    // Built once and kept, since the cases restore the file from these bytes and two of the
    // changes need them too.
    const Bytes bytes = [] {
        PcapWriter pcap;
        for (int i = 0; i < 20; ++i)
            pcap.add(100 + i, Radiotap().flags(0).channel(5180).bytes() + beacon(ap, {ssid("lab")}).bytes());
        return pcap.bytes();
    }();
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
        bool changed;
    };
    // Each change hits a different trace of the file: its content at equal length, its length, its
    // identity, its existence. The first case guards against a check that reports a change where
    // there is none.
    const Case cases[] = {
        {"left alone", [](const fs::path&) {}, false},
        {"rewritten in place at its length",
         [&](const fs::path& path) {
             // Opening for both reading and writing does not truncate, so overwriting the last
             // four bytes keeps the length.
             std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
             out.seekp(static_cast<std::streamoff>(bytes.size() - 4));
             out.write("zzzz", 4);
         },
         true},
        {"grown", [](const fs::path& path) { std::ofstream(path, std::ios::app | std::ios::binary) << "more"; }, true},
        {"replaced by another",
         [&](const fs::path& path) {
             // The replacement holds the same bytes, so comparing length or content would not
             // reveal it. It is written beside the original and renamed over it.
             testkit::writeFile(path.string() + ".new", bytes);
             fs::rename(path.string() + ".new", path);
         },
         true},
        {"removed", [](const fs::path& path) { fs::remove(path); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder / "c.pcap";
        // Every case starts from a fresh file. The order matters: date it, open it, change it, and
        // only then check.
        testkit::writeFile(path, bytes);
        // Dated in the past, so that a change now cannot share its modification time.
        const struct timespec past[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
        const auto file = CaptureFile::init(path);
        c.change(path);
        if (!c.changed) {
            EXPECT_NO_THROW(file.checkUnchanged());
            continue;
        }
        try {
            file.checkUnchanged();
            // Unlike FAIL(), this records the failure and lets the remaining cases run.
            ADD_FAILURE() << "taken for the file that was read";
        } catch (const ImportError& error) {
            EXPECT_EQ(error.kind(), ImportError::Kind::changed);
            // The message names the file without its folder.
            EXPECT_EQ(error.what(), isolated("c.pcap") + " has changed since it was read: open it again to import what it holds now");
        }
    }
}

} // namespace
} // namespace veltrane
