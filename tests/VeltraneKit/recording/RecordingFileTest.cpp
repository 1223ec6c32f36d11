/*
 * Checks the sync policy texts, then drives real files through write, truncate, sync and close and
 * compares what is on disk with the expected string. The test opens each descriptor and hands it
 * over in a FileHandle, so the open flags decide where writing begins. Whether a sync reached the
 * medium is not checked.
 */
#include "recording/RecordingFile.hpp"

#include "RecordingFolder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

namespace veltrane {
namespace {

TEST(RecordingSyncText, EachPolicyByItsTextAndNoOther) {
    EXPECT_EQ(allRecordingSyncs(), (std::vector<RecordingSync>{RecordingSync::none, RecordingSync::fsync, RecordingSync::full}));
    for (const auto sync : allRecordingSyncs()) EXPECT_EQ(recordingSyncFromRaw(rawValue(sync)), sync);
    // The match is exact: case and a trailing space count, so "FULL" and "fsync " give nothing.
    for (const auto* text : {"", "FULL", "sync", "fsync "}) EXPECT_EQ(recordingSyncFromRaw(text), std::nullopt) << text;
}

using PosixRecordingFileTest = testing::RecordingFolderTest;

TEST_F(PosixRecordingFileTest, WritesPartsCutsBackAndSyncs) {
    const auto path = root_ / "capA.pcap";
    PosixRecordingFile file(FileHandle(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)), path);
    const std::string big(3 << 20, 'b');
    const std::string_view parts[] = {"head", "", big, "tail"};
    file.write(parts);
    // Keeps "head" and ten b's, 14 bytes. The X must then land at offset 14; a position left past
    // the 3 MiB would leave a gap of zeros.
    file.truncate(4 + 10);
    file.write("X");
    file.sync(false);
    file.sync(true);
    EXPECT_EQ(contents(path), "head" + std::string(10, 'b') + "X");
    file.close();
    EXPECT_THROW(file.write("after"), std::system_error);
}

// Past the writeback step the file starts writing out behind the writer: what it holds stays what
// was written and cut back, and closing (or dropping an open file) ends that work first.
TEST_F(PosixRecordingFileTest, WritebackBehindTheWriterLeavesTheContents) {
    const auto step = PosixRecordingFile::writebackStep;
    const auto path = root_ / "capA.pcap";
    std::string expected;
    {
        PosixRecordingFile file(FileHandle(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)), path);
        for (const char fill : {'a', 'b', 'c'}) {
            const std::string piece(step + 17, fill);
            file.write(piece);
            expected += piece;
            file.sync(false);
        }
        // The cut falls inside the first piece of step + 17 bytes, so only a's stay; the d's then
        // bring the file to 2 * step + 5.
        expected.resize(step + 5);
        file.truncate(expected.size());
        const std::string tail(step, 'd');
        file.write(tail);
        expected += tail;
        file.close();
        EXPECT_EQ(contents(path), expected);
    }
    {
        PosixRecordingFile file(FileHandle(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)), path);
        file.write(std::string(step, 'e'));
    }
    expected += std::string(step, 'e');
    EXPECT_EQ(contents(path), expected);
}

} // namespace
} // namespace veltrane
