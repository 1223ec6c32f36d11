// judged.json on a file system without hard links (exFAT, FAT, some network shares), where link(2)
// fails with "Operation not permitted" every time, and without rename flags (many FUSE file
// systems). This program's own link and renameat2 stand in for the C library's, so it is built
// apart from the other recording tests.

#include "recording/SessionDirectory.hpp"

#include "../RecordingFolder.hpp"
#include "../SessionFolderFiles.hpp"
#include "capturefiles/AtomicFile.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>

namespace {

std::atomic<int> linkFailure{EPERM};
std::atomic<int> renameFailure{0};
// Runs inside renameat2 before it answers: another writer placing its verdict meanwhile.
std::function<void(const char*)> beforeRename;

} // namespace

extern "C" int link(const char*, const char*) noexcept {
    errno = linkFailure;
    return -1;
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) noexcept {
    if (beforeRename) beforeRename(to);
    if (renameFailure) {
        errno = renameFailure;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
}

namespace fs = std::filesystem;

namespace veltrane {
namespace {

class JudgedWithoutLinks : public testing::RecordingFolderTest {
protected:
    void TearDown() override {
        linkFailure = EPERM;
        renameFailure = 0;
        beforeRename = nullptr;
        RecordingFolderTest::TearDown();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(root_)) found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }
};

// Without links the verdict goes in by a rename that refuses to replace, and without that by an
// exclusive create: either way it is written once, and a second verdict never replaces it.
TEST_F(JudgedWithoutLinks, TheFirstVerdictIsWrittenAndNeverReplaced) {
    struct Case {
        const char* name;
        int link, rename;
    };
    for (const auto c : {Case{"rename", EPERM, 0}, Case{"rename, links unsupported", EOPNOTSUPP, 0},
                         Case{"exclusive create", EPERM, EINVAL}, Case{"exclusive create, no renameat2", EPERM, ENOSYS}}) {
        SCOPED_TRACE(c.name);
        linkFailure = c.link;
        renameFailure = c.rename;
        const SessionDirectory d(root_ / c.name);
        fs::create_directory(d.url);
        d.writeJudged(testing::sampleVerdict(5));
        const auto first = contents(d.judgedURL());
        EXPECT_EQ(d.readJudged(), testing::sampleVerdict(5));
        d.writeJudged(testing::sampleVerdict(6));
        EXPECT_EQ(contents(d.judgedURL()), first);
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(d.url)) left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"judged.json"}) << "no temporary file stays";
    }
}

// A verdict another writer placed between the look and the write is kept, and the write fails.
TEST_F(JudgedWithoutLinks, AVerdictThatAppearsMeanwhileIsKept) {
    for (const int rename : {0, EINVAL}) {
        SCOPED_TRACE(rename);
        renameFailure = rename;
        fs::remove_all(root_ / "rec");
        const SessionDirectory d(root_ / "rec");
        fs::create_directory(d.url);
        beforeRename = [](const char* to) { testing::RecordingFolderTest::touch(to, "the other verdict"); };
        try {
            d.writeJudged(testing::sampleVerdict(5));
            ADD_FAILURE() << "written";
        } catch (const FileWriteError& error) {
            EXPECT_EQ(error.code(), EEXIST);
        }
        EXPECT_EQ(contents(d.judgedURL()), "the other verdict");
    }
}

// A failure of the disk itself is no missing feature: it is reported, and nothing is left behind.
TEST_F(JudgedWithoutLinks, AFailureOtherThanAMissingFeatureIsThrown) {
    for (const auto& [link, rename] : {std::pair{ENOSPC, 0}, std::pair{EPERM, EIO}}) {
        linkFailure = link;
        renameFailure = rename;
        const SessionDirectory d(root_);
        try {
            d.writeJudged(testing::sampleVerdict(5));
            ADD_FAILURE() << "written";
        } catch (const FileWriteError& error) {
            EXPECT_EQ(error.code(), link == ENOSPC ? ENOSPC : EIO);
        }
        EXPECT_TRUE(names().empty());
    }
}

} // namespace
} // namespace veltrane
