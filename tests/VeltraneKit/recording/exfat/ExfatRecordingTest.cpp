// A recording on an exFAT file system, as on a USB drive formatted elsewhere: no hard links, no
// rename flags, no folder syncs. Run by exfat-image.sh, which mounts a fresh image and names its
// folder in VELTRANE_EXFAT_DIR.

#include "../RecorderStreams.hpp"
#include "../SessionFolderFiles.hpp"
#include "capturefiles/PcapFile.hpp"
#include "recording/CaptureRecorder.hpp"
#include "recording/RecordingReservation.hpp"
#include "recording/SessionDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace veltrane {
namespace {

// Gives each test a folder of its own on the mounted drive, named after the test. It is cleared
// before a test and not after, so a second run on the same image starts empty.
class Exfat : public ::testing::Test {
protected:
    void SetUp() override {
        const char* mounted = std::getenv("VELTRANE_EXFAT_DIR");
        // The skip returns from SetUp and keeps the test's body from running, so nothing below
        // works on an empty path.
        if (!mounted) GTEST_SKIP() << "no exFAT image is mounted: run through exfat-image.sh";
        folder_ = fs::path(mounted) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder_);
    }
    // Bytes as they are on disk; a file that cannot be opened gives an empty string.
    static std::string contents(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path folder_;
};

TEST_F(Exfat, TheVerdictOfTheTimeIsKeptAndNeverReplaced) {
    const auto reservation = RecordingReservation::create(folder_);
    const SessionDirectory d(reservation->directory());
    d.writeJudged(testing::sampleVerdict(5));
    const auto first = contents(d.judgedURL());
    d.writeJudged(testing::sampleVerdict(6));
    // The bytes show that the second write left the file alone, and the read below that it holds
    // the first verdict, 5 and not 6.
    EXPECT_EQ(contents(d.judgedURL()), first);
    EXPECT_EQ(d.readJudged(), testing::sampleVerdict(5));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(d.url)) names.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".veltrane-session", "judged.json"})) << "no temporary file stays";
}

TEST_F(Exfat, TheRecordAndTheMistSeriesAreReplacedWhole) {
    const auto reservation = RecordingReservation::create(folder_);
    const SessionDirectory d(reservation->directory());
    d.writeMetadata(testing::smallRecord(2, "Hall"));
    d.writeMetadata(testing::smallRecord(4));
    d.setLabel("Desk");
    const auto record = d.readMetadata();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->label, "Desk");
    // smallRecord(4) holds five tunes. Finding them with the new label shows that setLabel changed
    // the second record and kept the rest of it.
    EXPECT_EQ(record->tunes.size(), 5u);
    d.writeMist(testing::seriesOfPolls(3));
    d.writeMist(testing::seriesOfPolls(4));
    EXPECT_EQ(d.readMist(), testing::seriesOfPolls(4));
}

TEST_F(Exfat, ARecordingIsWrittenSyncedAndContinuedAfterAReattach) {
    const auto reservation = RecordingReservation::create(folder_);
    // Bytes of 20 packets, handed over below in chunks of 333 without regard to where a packet
    // ends.
    const auto first = testing::sensorWriter(20, 3).bytes();
    {
        auto recorder = CaptureRecorder::init(reservation, Radio::capA, RecordingSync::full);
        const auto passed = testing::pass(*recorder, testing::chunked(first, 333), {CaptureStatus::parse("end recv=20")}, 1);
        EXPECT_FALSE(passed.error) << passed.error.value_or("");
        recorder->syncNow();
        EXPECT_FALSE(recorder->syncCounts().failed);
    }
    // The first recorder is gone by the end of the block above, so this one opens files that
    // already hold 20 packets and has to count them.
    auto again = CaptureRecorder::init(reservation, Radio::capA, RecordingSync::fsync);
    EXPECT_EQ(again->written(), 20);
    testing::pass(*again, testing::chunked(testing::sensorWriter(5, 4).bytes(), 100));
    // 20 packets from before and 5 from now, in one file that still reads as a whole.
    EXPECT_EQ(PcapFile::read(folder_ / "capA.pcap").records.size(), 25u);
    // The second pass hands in no status line, so the first one stays alone, stored with its run
    // number added.
    EXPECT_EQ(contents(folder_ / "capA.status"), "end recv=20 run=1\n");
}

} // namespace
} // namespace veltrane
