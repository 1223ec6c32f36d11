// The import's run without tshark: every phase stops when asked and leaves nothing behind, the copy
// of the client's frames lies in the reserved folder only while it is needed, the space it takes is
// checked before it is written, and a capture changed since it was read is refused.

#include "capturefiles/CaptureFile.hpp"
#include "capturefiles/CaptureInventory.hpp"
#include "capturefiles/import/CaptureImportRun.hpp"
#include "decode/pipeline/FrameDecoder.hpp"
#include "host/ChildEnvironment.hpp"
#include "host/Error.hpp"
#include "host/ProcessRunner.hpp"
#include "recording/RecordingReservation.hpp"

#include "kit/Capture.hpp"
#include "kit/Data.hpp"
#include "kit/Elements.hpp"
#include "kit/Listing.hpp"
#include "kit/Management.hpp"
#include "kit/NoFrames.hpp"
#include "kit/Packet.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sys/mount.h>
#include <unistd.h>

namespace veltrane {
namespace {

using namespace testkit;
namespace fs = std::filesystem;

const MACAddress ap = testkit::mac("02:00:00:00:00:aa");
const MACAddress sta = testkit::mac("02:00:00:00:00:01");

// Points TMPDIR into a folder of the test's own, so that a file the import might leave in the
// temporary directory can be seen, and puts the old value back afterwards.
class ImportStop : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/veltrane-import-stop-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        // Copied into a string because setenv may invalidate the pointer getenv gave. An empty
        // optional records that the variable was unset, so that it is unset again and not left
        // empty.
        if (const char* old = std::getenv("TMPDIR")) oldTemporary = old;
        fs::create_directory(folder / "tmp");
        ::setenv("TMPDIR", (folder / "tmp").c_str(), 1);
    }
    void TearDown() override {
        // Restored before the folder goes, so the variable does not name a removed directory.
        if (oldTemporary) ::setenv("TMPDIR", oldTemporary->c_str(), 1);
        else ::unsetenv("TMPDIR");
        fs::remove_all(folder);
    }

    // Beacons of one AP and the client's data, `frames` of them: with 150,000 more than two of a
    // walk's looks apart.
    fs::path capture(int frames = 150'000) {
        const Bytes radiotap = Radiotap().flags(0).channel(5180).antennaSignal(-50).bytes();
        const Bytes beaconBytes = radiotap + beacon(ap, {ssid("lab")}).bytes();
        const Bytes dataBytes = radiotap + data(Direction::toAP, sta, ap, llcSnap(0x0800, Bytes(8, 'd'))).bytes();
        PcapWriter pcap;
        // A tenth are beacons: 150,000 frames give 15,000 of them and 135,000 of the client's
        // data. They lie a millisecond apart, from 100 s to just under 250 s.
        for (int i = 0; i < frames; ++i) pcap.add(100 + i * 0.001, i % 10 == 0 ? beaconBytes : dataBytes);
        pcap.writeFile(folder / "c.pcap");
        return folder / "c.pcap";
    }

    fs::path folder;
    std::optional<std::string> oldTemporary;
    // Stands in for tshark, so the decoding phase runs without starting a process.
    NoFrames decoder;
};

// Runs the whole import once for each phase and asks for the stop at that phase's first report. It
// must then throw, report nothing more and leave its folder empty.
TEST_F(ImportStop, EveryPhaseStopsWhenAskedAndLeavesNothing) {
    const auto file = CaptureFile::init(capture());
    const auto inventory = CaptureInventory::init(file);
    const ImportPhase phases[] = {ImportPhase::outliers, ImportPhase::space,     ImportPhase::context, ImportPhase::decoding,
                                  ImportPhase::networks, ImportPhase::recording, ImportPhase::digest};
    int n = 0;
    for (const auto phase : phases) {
        SCOPED_TRACE(static_cast<int>(phase));
        // A folder of its own for each phase, so leftovers of one run cannot be taken for those of
        // another.
        const auto rec = folder / ("rec-" + std::to_string(n++));
        const auto reservation = RecordingReservation::create(rec);
        std::stop_source stop;
        std::mutex mutex;
        int reportsAfter = 0;
        std::set<ImportPhase> after;
        const ImportProgress progress = [&](ImportPhase now, std::int64_t, std::int64_t) {
            // Guards the counter and the set, so reports may come from a thread other than the
            // test's.
            std::lock_guard lock(mutex);
            // A report after the request means work went on. It is counted here and not checked on
            // the spot, so that the failure message can name the phase reached.
            if (stop.stop_requested()) {
                ++reportsAfter;
                after.insert(now);
                return;
            }
            if (now == phase) stop.request_stop();
        };
        EXPECT_THROW(CaptureImport::run(file, inventory, sta, reservation, std::nullopt, AppBuild{}, decoder,
                                        stop.get_token(), progress),
                     CancellationError);
        // Tells a real stop apart from a cancellation that came before the phase in question.
        EXPECT_TRUE(stop.stop_requested()) << "the phase was never reached";
        // A walk looks at the stop before each word it gives: none comes after the one that asked.
        EXPECT_EQ(reportsAfter, 0) << "went on into phase " << (after.empty() ? -1 : static_cast<int>(*after.begin()));
        // Two views of the same rule: the reservation lists no created file, and the folder itself
        // has no entry, not even the marker.
        EXPECT_TRUE(reservation->created().empty());
        EXPECT_TRUE(testkit::namesIn(rec).empty()) << "left: " << ::testing::PrintToString(testkit::namesIn(rec));
    }
    EXPECT_TRUE(testkit::namesIn(folder / "tmp").empty()) << "nothing in the temporary folder";
}

// Looks into the folder twice, at the first report of the decoding phase and after the run has
// ended.
TEST_F(ImportStop, TheCopyLiesInTheReservedFolderOnlyWhileItIsDecoded) {
    const auto file = CaptureFile::init(capture(2'000));
    const auto inventory = CaptureInventory::init(file);
    const auto rec = folder / "rec";
    const auto reservation = RecordingReservation::create(rec);
    std::vector<std::string> whileDecoding;
    std::set<ImportPhase> told;
    const ImportProgress progress = [&](ImportPhase phase, std::int64_t, std::int64_t) {
        told.insert(phase);
        // The names are taken once, at the first report, when the copy must already be complete
        // and no output file may exist yet.
        if (phase == ImportPhase::decoding && whileDecoding.empty()) whileDecoding = testkit::namesIn(rec);
    };
    const auto metadata =
        CaptureImport::run(file, inventory, sta, reservation, std::nullopt, AppBuild{}, decoder, {}, progress);
    const std::string copy = std::string(RecordingReservation::scratchPrefix) + "context.pcap";
    EXPECT_EQ(whileDecoding, (std::vector<std::string>{copy, RecordingReservation::markerName,
                                                       RecordingReservation::unfinishedName}));
    // After success the scratch copy and the unfinished mark are gone. The marker stays beside the
    // recording and its metadata.
    EXPECT_EQ(testkit::namesIn(rec), (std::vector<std::string>{RecordingReservation::markerName, "capA.pcap", "session.json"}));
    EXPECT_TRUE(testkit::namesIn(folder / "tmp").empty());
    EXPECT_EQ(told, (std::set<ImportPhase>{ImportPhase::outliers, ImportPhase::space, ImportPhase::context,
                                           ImportPhase::decoding, ImportPhase::networks, ImportPhase::recording,
                                           ImportPhase::digest}));
    ASSERT_TRUE(metadata.source);
    // The capture has just beacons and the client's own data, and the filter keeps both, so no
    // frame is lost.
    EXPECT_EQ(metadata.source->kept, 2'000);
}

TEST_F(ImportStop, ACaptureChangedSinceItWasReadIsRefused) {
    const auto path = capture(2'000);
    // Sets access and modification time far back. The rewrite below then gives a clearly different
    // modification time, even on a file system with coarse timestamps.
    const struct timespec past[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
    const auto file = CaptureFile::init(path);
    const auto inventory = CaptureInventory::init(file);
    // Replaced in place by a capture of the same length whose last frame is another's.
    {
        // Opened for reading and writing so that the file is not truncated: same file, same
        // length, one byte changed. The inner scope closes the stream, which puts the byte on disk
        // before the import starts.
        std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(-1, std::ios::end);
        out.put('x');
    }
    const auto reservation = RecordingReservation::create(folder / "rec");
    try {
        CaptureImport::run(file, inventory, sta, reservation, std::nullopt, AppBuild{}, decoder);
        // Reaching this line means the import took the file although the inventory was made from
        // other contents.
        ADD_FAILURE() << "imported bytes the station list never saw";
    } catch (const ImportError& error) {
        EXPECT_EQ(error.kind(), ImportError::Kind::changed);
    }
    EXPECT_TRUE(reservation->created().empty());
}

// Carries the parent test's folder to the child process, which opens c.pcap in it.
constexpr const char* smallDiskVariable = "VELTRANE_IMPORT_SMALL_DISK";

// In a mount namespace of its own (the test below), with a disk of 256 KiB under the folder.
TEST(ImportSpaceChild, DISABLED_TheCopyThatDoesNotFitIsNeverWritten) {
    // Set by the parent test. Run by hand without it, the test ends at the assertion below, before
    // anything is mounted.
    const char* given = std::getenv(smallDiskVariable);
    ASSERT_NE(given, nullptr);
    const fs::path folder = given;
    fs::create_directories(folder / "small");
    // The client's 135,000 data frames take at least 56 bytes each as pcap records: 16 of record
    // header, 24 of MAC header, 8 of LLC and 8 of payload. That is over 7 MB against 256 KiB. The
    // mount needs the privileges the parent gets from unshare.
    ASSERT_EQ(::mount("tmpfs", (folder / "small").c_str(), "tmpfs", 0, "size=256k"), 0) << std::strerror(errno);
    const auto file = CaptureFile::init(folder / "c.pcap");
    const auto inventory = CaptureInventory::init(file);
    // The reservation lies on the small disk while the capture stays outside it, so the shortage
    // hits just the import's own files.
    const auto rec = folder / "small" / "rec";
    const auto reservation = RecordingReservation::create(rec);
    std::set<ImportPhase> told;
    const ImportProgress progress = [&](ImportPhase phase, std::int64_t, std::int64_t) { told.insert(phase); };
    const NoFrames decoder;
    try {
        CaptureImport::run(file, inventory, sta, reservation, std::nullopt, AppBuild{}, decoder, {}, progress);
        ADD_FAILURE() << "imported onto a full disk";
    } catch (const ImportError& error) {
        EXPECT_EQ(error.kind(), ImportError::Kind::noSpace);
        EXPECT_NE(std::string(error.what()).find("The client\u2019s frames of c.pcap take "), std::string::npos)
            << error.what();
    }
    // The refusal must come in an earlier phase. An import that began the copy and then ran out of
    // room would have reported the context phase.
    EXPECT_FALSE(told.contains(ImportPhase::context)) << "the copy was begun";
    EXPECT_TRUE(testkit::namesIn(rec).empty());
    ::umount((folder / "small").c_str());
}

// Mounting a disk needs a mount namespace and root inside it, so this test starts its own binary
// again under unshare and lets the disabled test above do the checking.
TEST_F(ImportStop, TheSpaceTheCopyTakesIsCheckedBeforeItIsWritten) {
    // Probed by running /bin/true first: the tool may be present while the kernel or a container
    // forbids new namespaces, and then the test is skipped, not failed.
    const auto unshare = std::string("/usr/bin/unshare");
    const auto environment = childEnvironment();
    const auto quiet = [](std::string_view) {};
    if (::access(unshare.c_str(), X_OK) != 0 ||
        run(unshare, {"-r", "-m", "/bin/true"}, std::nullopt, environment, quiet, quiet) != 0)
        GTEST_SKIP() << "no mount namespace of its own can be made here (unshare -r -m)";
    // Written before the child starts, which expects the file in the folder it is given.
    capture();
    auto added = environment;
    added[smallDiskVariable] = folder.string();
    std::string output;
    const ChunkHandler keep = [&](std::string_view chunk) { output.append(chunk); };
    // The link is resolved here, in the parent. Passed on as /proc/self/exe it would name unshare
    // itself by the time it is run.
    const int status = run(unshare,
                           {"-r", "-m", fs::read_symlink("/proc/self/exe").string(),
                            "--gtest_filter=ImportSpaceChild.DISABLED_TheCopyThatDoesNotFitIsNeverWritten",
                            "--gtest_also_run_disabled_tests"},
                           std::nullopt, added, keep, keep);
    EXPECT_EQ(status, 0) << output;
    // A filter that matches no test can also exit with 0, so the output must show that one test
    // ran and passed. Renaming the child test without changing the filter fails here.
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

} // namespace
} // namespace veltrane
