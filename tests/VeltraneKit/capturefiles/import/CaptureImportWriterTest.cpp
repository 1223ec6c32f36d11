/*
 * Checks the buffered pcap writer the import stores its frames with, by comparing the file's size
 * on disk and its contents read back. The file header goes out on construction, while records
 * collect in a buffer until it is full or flush() is called. Values a pcap record cannot hold are
 * refused with an error before anything of the record is written, and the writer stays usable.
 * Errors of the file system come through as their own type with the system's code.
 */
#include "capturefiles/import/CaptureImportRun.hpp"

#include "capturefiles/PcapFile.hpp"
#include "recording/RecordingError.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace veltrane {
namespace {

namespace fs = std::filesystem;

class ImportWriter : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/veltrane-import-writer-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }
    // The handle moves into the recording file and that into the writer, which then owns it. The
    // name passed beside it is the subject its errors carry.
    CaptureImport::PcapWriter open() {
        const auto path = folder / "capA.pcap";
        FileHandle handle(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        return CaptureImport::PcapWriter(std::make_unique<PosixRecordingFile>(std::move(handle), path), "capA.pcap");
    }
    // Counts what has reached the file, so records still in the buffer do not show.
    std::uintmax_t size() const { return fs::file_size(folder / "capA.pcap"); }
    fs::path folder;
};

TEST_F(ImportWriter, WritesNanosecondRecordsThroughItsBuffer) {
    auto writer = open();
    EXPECT_EQ(size(), 24u) << "the header at once";
    writer.write(1'700'000'000'123'456'789, 5'000'000'000, "abc");
    // These 999 records take 16 + 10 bytes each and the first 16 + 3, together 25,993 bytes. That
    // is far below the 1 MiB at which the buffer goes out.
    for (int k = 0; k < 999; ++k) writer.write(1'700'000'001'000'000'000 + k, 10, "0123456789");
    EXPECT_EQ(size(), 24u) << "small records wait for the final flush";
    writer.flush();
    EXPECT_EQ(writer.records(), 1000);
    const auto contents = PcapFile::read(folder / "capA.pcap");
    EXPECT_EQ(contents.linkType, 127);
    ASSERT_EQ(contents.records.size(), 1000u);
    EXPECT_EQ(contents.records[0].nanoseconds, 1'700'000'000'123'456'789);
    // 5,000,000,000 was given, more than 32 bits can hold. The length is limited to the largest
    // value and the record still written, unlike the cases refused in the next test.
    EXPECT_EQ(contents.records[0].originalLength, 4'294'967'295) << "clamped to 32 bits";
    EXPECT_EQ(contents.records[0].data, "abc");

    // Four of the longest records fill the buffer past 1 MiB: it goes out at once.
    const auto written = size();
    const std::string longest(PcapFile::largestCapture, 'x');
    for (int k = 0; k < 3; ++k) writer.write(1, PcapFile::largestCapture, longest);
    EXPECT_EQ(size(), written);
    writer.write(1, PcapFile::largestCapture, longest);
    // The 16 bytes added to each record are its pcap header.
    EXPECT_EQ(size(), written + 4 * (16 + PcapFile::largestCapture)) << "a full buffer goes out at once";
}

// The same writer goes through the refusals and then writes two valid records. Finding exactly
// these two afterwards shows that the refused ones left no bytes behind.
TEST_F(ImportWriter, RefusesRecordsAPcapFileCannotHold) {
    auto writer = open();
    const std::string one = "x", tooLong(PcapFile::largestCapture + 1, 'x');
    struct Refused {
        std::int64_t nanoseconds;
        std::int64_t original;
        const std::string& bytes;
    };
    // In turn: a time before zero, the first second past 32 bits, the largest 64-bit time, a
    // record one byte too long, and an original length of 0 for a byte that was captured.
    for (const auto& [nanoseconds, original, bytes] :
         {Refused{-1, 1, one}, Refused{std::int64_t{4'294'967'296} * 1'000'000'000, 1, one},
          Refused{std::numeric_limits<std::int64_t>::max(), 1, one}, Refused{1, 400'000, tooLong},
          Refused{1, 0, one}}) {
        SCOPED_TRACE(nanoseconds);
        try {
            writer.write(nanoseconds, original, bytes);
            ADD_FAILURE() << "written";
        } catch (const RecordingError& error) {
            EXPECT_EQ(error.kind(), RecordingError::Kind::writeFailed);
            EXPECT_EQ(error.subject(), "capA.pcap");
        }
    }
    // The last nanosecond of the last second that fits into 32 bits, one short of the second
    // refused case.
    writer.write(std::int64_t{4'294'967'295} * 1'000'000'000 + 999'999'999, 1, "x");
    writer.write(1, 400'000, std::string(PcapFile::largestCapture, 'y'));
    writer.flush();
    const auto read = PcapFile::read(folder / "capA.pcap");
    EXPECT_EQ(read.records.size(), 2u) << "the last second a file holds, and the longest record";
    EXPECT_FALSE(read.cut);
}

TEST_F(ImportWriter, AFullDiskIsTheFileSystemsError) {
    // Opening /dev/full works, but writing to it fails with ENOSPC. As the header is written on
    // construction, the constructor is what throws.
    FileHandle full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    if (!full) GTEST_SKIP() << "no /dev/full";
    try {
        CaptureImport::PcapWriter writer(std::make_unique<PosixRecordingFile>(std::move(full), "/dev/full"), "capA.pcap");
        ADD_FAILURE() << "the header was written";
    } catch (const FileWriteError& error) {
        EXPECT_EQ(error.code(), ENOSPC);
    }
}

} // namespace
} // namespace veltrane
