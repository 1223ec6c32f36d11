// session.json, mist.json and judged.json on a disk that fails the rename of the new file, or the
// folder's sync after it: the old file stays byte for byte with no temporary beside it, or the new
// one is in place and the error says it was not synced, rather than that it was not written. Its
// rename and fsync are the test's own (tests/shim), so it is a program of its own.

#include "recording/RecordingError.hpp"
#include "host/IsolatedText.hpp"
#include "recording/SessionDirectory.hpp"

#include "../RecordingFolder.hpp"
#include "../SessionFolderFiles.hpp"
#include "shim/FailingCalls.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace veltrane {
namespace {

using testkit::failing::Call;

class RecordWriteFailures : public testing::RecordingFolderTest {
protected:
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(root_)) found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }
    testkit::failing::Rules rules;
};

// The rename that would put the new file in place fails: the old one stays as it was.
TEST_F(RecordWriteFailures, ARenameThatFailsKeepsTheOldFileAndNoTemporary) {
    const SessionDirectory d(root_);
    d.writeMetadata(testing::smallRecord(2, "Hall"));
    d.writeMist(testing::seriesOfPolls(2));
    const auto record = contents(d.metadataURL());
    const auto mist = contents(d.mistURL());
    struct Case {
        const char* name;
        std::function<void()> write;
        fs::path file;
        std::string before;
    };
    const std::vector<Case> cases{
        {"session.json", [&] { d.writeMetadata(testing::smallRecord(5)); }, d.metadataURL(), record},
        {"mist.json", [&] { d.writeMist(testing::seriesOfPolls(4)); }, d.mistURL(), mist},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::failing::fail(Call::rename, std::string("/") + c.name, EIO);
        try {
            c.write();
            ADD_FAILURE() << "the write did not fail";
        } catch (const FileWriteError& error) {
            EXPECT_EQ(dynamic_cast<const FolderSyncError*>(&error), nullptr);
            EXPECT_EQ(error.what(), isolated(c.file.string()) + " could not be written: Input/output error");
            EXPECT_EQ(RecordingError::writeFailed(c.name, error).what(),
                      std::string(c.name) + " could not be written: Input/output error");
        }
        testkit::failing::clear();
        EXPECT_EQ(contents(c.file), c.before);
        EXPECT_EQ(names(), (std::vector<std::string>{"mist.json", "session.json"}));
    }
}

// The folder's sync after the rename fails: the new file is in place, and the error (as the
// session reports it) says that it could not be synced, not that it was not written.
TEST_F(RecordWriteFailures, AFolderSyncThatFailsAfterTheRenameSaysTheFileIsNotSynced) {
    const SessionDirectory d(root_ / "rec");
    fs::create_directory(d.url);
    d.writeMetadata(testing::smallRecord(2));
    struct Case {
        const char* name;
        std::function<void()> write;
        std::function<bool()> holdsTheNew;
    };
    const std::vector<Case> cases{
        {"session.json", [&] { d.writeMetadata(testing::smallRecord(5)); },
         [&] { return d.readMetadata() && d.readMetadata()->tunes == testing::smallRecord(5).tunes; }},
        {"mist.json", [&] { d.writeMist(testing::seriesOfPolls(3)); },
         [&] { return d.readMist() == testing::seriesOfPolls(3); }},
        {"judged.json", [&] { d.writeJudged(testing::sampleVerdict(5)); },
         [&] { return d.readJudged() == testing::sampleVerdict(5); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::failing::fail(Call::fsync, "/rec", EIO);
        try {
            c.write();
            ADD_FAILURE() << "the write did not fail";
        } catch (const FileWriteError& error) {
            EXPECT_NE(dynamic_cast<const FolderSyncError*>(&error), nullptr);
            EXPECT_EQ(error.what(), isolated((d.url / c.name).string()) + " could not be synced to disk: Input/output error");
            EXPECT_EQ(RecordingError::writeFailed(c.name, error).what(),
                      std::string(c.name) + " could not be synced to disk: Input/output error");
        }
        EXPECT_EQ(testkit::failing::failures(Call::fsync), 1);
        testkit::failing::clear();
        EXPECT_TRUE(c.holdsTheNew());
    }
}

} // namespace
} // namespace veltrane
