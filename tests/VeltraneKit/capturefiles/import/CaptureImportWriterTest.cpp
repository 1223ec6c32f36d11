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
    CaptureImport::PcapWriter open() {
        return CaptureImport::PcapWriter(FileHandle(::open((folder / "capA.pcap").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)),
                                         "capA.pcap");
    }
    std::uintmax_t size() const { return fs::file_size(folder / "capA.pcap"); }
    fs::path folder;
};

TEST_F(ImportWriter, WritesNanosecondRecordsThroughItsBuffer) {
    auto writer = open();
    EXPECT_EQ(size(), 24u) << "the header at once";
    writer.write(1'700'000'000'123'456'789, 5'000'000'000, "abc");
    for (int k = 0; k < 999; ++k) writer.write(1'700'000'001'000'000'000 + k, 10, "0123456789");
    EXPECT_EQ(size(), 24u) << "small records wait for the final flush";
    writer.flush();
    EXPECT_EQ(writer.records(), 1000);
    const auto contents = PcapFile::read(folder / "capA.pcap");
    EXPECT_EQ(contents.linkType, 127);
    ASSERT_EQ(contents.records.size(), 1000u);
    EXPECT_EQ(contents.records[0].nanoseconds, 1'700'000'000'123'456'789);
    EXPECT_EQ(contents.records[0].originalLength, 4'294'967'295) << "clamped to 32 bits";
    EXPECT_EQ(contents.records[0].data, "abc");

    writer.write(1, 1, std::string(1'048'576, 'x'));
    EXPECT_GT(size(), 1'048'576u) << "a full buffer goes out at once";
}

TEST_F(ImportWriter, RefusesTimesAPcapFileCannotHold) {
    auto writer = open();
    for (const std::int64_t nanoseconds : {std::int64_t{-1}, std::int64_t{4'294'967'296} * 1'000'000'000,
                                           std::numeric_limits<std::int64_t>::max()}) {
        SCOPED_TRACE(nanoseconds);
        try {
            writer.write(nanoseconds, 10, "x");
            ADD_FAILURE() << "written";
        } catch (const RecordingError& error) {
            EXPECT_EQ(error.kind(), RecordingError::Kind::writeFailed);
            EXPECT_EQ(error.subject(), "capA.pcap");
        }
    }
    writer.write(std::int64_t{4'294'967'295} * 1'000'000'000 + 999'999'999, 1, "x");
    writer.flush();
    EXPECT_EQ(PcapFile::read(folder / "capA.pcap").records.size(), 1u) << "the last second a file holds";
}

TEST_F(ImportWriter, AFullDiskIsTheFileSystemsError) {
    FileHandle full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    if (!full) GTEST_SKIP() << "no /dev/full";
    try {
        CaptureImport::PcapWriter writer(std::move(full), "capA.pcap");
        ADD_FAILURE() << "the header was written";
    } catch (const FileWriteError& error) {
        EXPECT_EQ(error.code(), ENOSPC);
    }
}

} // namespace
} // namespace veltrane
