#include "recording/RecordingFile.hpp"

#include "RecordingFolder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

namespace veltrane {
namespace {

TEST(RecordingSyncText, EachPolicyByItsTextAndNoOther) {
    EXPECT_EQ(allRecordingSyncs(), (std::vector<RecordingSync>{RecordingSync::none, RecordingSync::fsync, RecordingSync::full}));
    for (const auto sync : allRecordingSyncs()) EXPECT_EQ(recordingSyncFromRaw(rawValue(sync)), sync);
    for (const auto* text : {"", "FULL", "sync", "fsync "}) EXPECT_EQ(recordingSyncFromRaw(text), std::nullopt) << text;
}

using PosixRecordingFileTest = testing::RecordingFolderTest;

TEST_F(PosixRecordingFileTest, WritesPartsCutsBackAndSyncs) {
    const auto path = root_ / "capA.pcap";
    PosixRecordingFile file(FileHandle(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)), path);
    const std::string big(3 << 20, 'b');
    const std::string_view parts[] = {"head", "", big, "tail"};
    file.write(parts);
    file.truncate(4 + 10);
    file.write("X");
    file.sync(false);
    file.sync(true);
    EXPECT_EQ(contents(path), "head" + std::string(10, 'b') + "X");
    file.close();
    EXPECT_THROW(file.write("after"), std::system_error);
}

} // namespace
} // namespace veltrane
