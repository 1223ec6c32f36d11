// The export's two files on a disk that fails the call a test names: a rename of one file, the
// taking back of the other, the folder's sync. The folder ends with the new pair or the earlier
// one, byte for byte, and the error says which; also after a writer killed between its two
// placings. Its rename and fsync are the test's own (tests/shim), so it is a program of its own.

#include "capturefiles/export/ExportFolder.hpp"
#include "host/IsolatedText.hpp"

#include "kit/HangGuard.hpp"
#include "shim/FailingCalls.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using testkit::failing::Call;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.insert(entry.path().filename().string());
    return found;
}

class ExportPlacing : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/veltrane-export-placing-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        folder = root / "out";
    }
    void TearDown() override { fs::remove_all(root); }

    // The earlier export, in place.
    void exportEarlier() {
        SessionExport::write({"earlier report", "earlier capture", {}}, folder);
        ASSERT_EQ(contents(folder / "capture.pcapng"), "earlier capture");
    }
    // The new export's failure, or none.
    std::optional<SessionExport::WriteError> exportNew() {
        try {
            SessionExport::write(next, folder);
        } catch (const SessionExport::WriteError& error) {
            return error;
        }
        return std::nullopt;
    }

    // A writer of the new export in a child process, stopped (SIGSTOP) just before its report
    // takes its place: its new capture is in place, its record of the placing held. The child
    // exits 1 when its write failed once let go; -1 when it did not stop there.
    pid_t writerStoppedBeforeTheReportsPlacing() {
        const pid_t writer = ::fork();
        if (writer == 0) {
            testkit::failing::fail(Call::rename, "/report.md", testkit::failing::stopHere, 0, 1);
            try {
                SessionExport::write(next, folder);
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        int status = 0;
        if (writer < 0 || ::waitpid(writer, &status, WUNTRACED) != writer || !WIFSTOPPED(status)) return -1;
        return writer;
    }

    testkit::failing::Rules rules;
    fs::path root, folder;
    const SessionExport::Files next{"new report", "new capture", {}};
};

// report.md cannot take its place once the new capture.pcapng has taken its own: the capture is
// taken back, and the folder holds the earlier pair as it was, without a temporary.
TEST_F(ExportPlacing, AReportThatCannotTakeItsPlaceLeavesTheEarlierPair) {
    exportEarlier();
    for (const int code : {ENOSPC, EIO}) {
        SCOPED_TRACE(code);
        testkit::failing::fail(Call::rename, "/report.md", code, 0, 1);
        const auto failure = exportNew();
        ASSERT_TRUE(failure);
        EXPECT_FALSE(failure->folderChanged());
        EXPECT_EQ(failure->what(), isolated((folder / "report.md").string()) + " could not be written: " + std::strerror(code) +
                                       "; nothing was saved: the folder holds what it held before");
        EXPECT_EQ(contents(folder / "capture.pcapng"), "earlier capture");
        EXPECT_EQ(contents(folder / "report.md"), "earlier report");
        EXPECT_EQ(names(folder), (std::set<std::string>{"capture.pcapng", "report.md"}));
        testkit::failing::clear();
    }
    // And the next export goes through.
    EXPECT_FALSE(exportNew());
    EXPECT_EQ(contents(folder / "capture.pcapng"), "new capture");
    EXPECT_EQ(contents(folder / "report.md"), "new report");
}

// Into a folder the export made, a failure leaves nothing: no file, and no folder.
TEST_F(ExportPlacing, AFailedExportIntoAFreshFolderLeavesNothing) {
    const auto fresh = root / "a" / "b" / "out";
    testkit::failing::fail(Call::rename, "/report.md", ENOSPC);
    try {
        SessionExport::write(next, fresh);
        ADD_FAILURE() << "the export did not fail";
    } catch (const SessionExport::WriteError& error) {
        EXPECT_FALSE(error.folderChanged());
        EXPECT_EQ(error.what(), isolated((fresh / "report.md").string()) + " could not be written: No space left on device; "
                                                                 "nothing was saved");
    }
    EXPECT_EQ(names(root), std::set<std::string>{});
}

// The new capture.pcapng cannot be taken back either: the error says that the folder changed.
TEST_F(ExportPlacing, ACaptureThatCannotBeTakenBackIsSaid) {
    exportEarlier();
    testkit::failing::fail(Call::rename, "/report.md", EIO);
    testkit::failing::fail(Call::rename, "/capture.pcapng", EIO, 1);
    const auto failure = exportNew();
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->folderChanged());
    EXPECT_EQ(failure->what(), isolated((folder / "report.md").string()) +
                                   " could not be written: Input/output error; the folder changed: the new "
                                   "capture.pcapng could not be taken back");
    EXPECT_EQ(contents(folder / "capture.pcapng"), "new capture");
    EXPECT_EQ(contents(folder / "report.md"), "earlier report");
}

// Both files in place, but the folder's sync fails: the error says that they are in place.
TEST_F(ExportPlacing, AFolderThatCannotBeSyncedAfterThePlacingSaysBothAreInPlace) {
    exportEarlier();
    testkit::failing::fail(Call::fsync, "/out", EIO);
    const auto failure = exportNew();
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->folderChanged());
    EXPECT_EQ(failure->what(), isolated(folder.string()) + " could not be synced to disk: Input/output error; both new files "
                                                 "are in place, but a power loss may still take them back");
    EXPECT_EQ(contents(folder / "capture.pcapng"), "new capture");
    EXPECT_EQ(contents(folder / "report.md"), "new report");
    EXPECT_EQ(names(folder), (std::set<std::string>{"capture.pcapng", "report.md"}));
}

// A rename the file system refuses as such (many FUSE and network ones refuse rename flags) leaves
// the earlier pair as well.
TEST_F(ExportPlacing, ARefusedRenameLeavesTheEarlierPairToo) {
    exportEarlier();
    // Every exchange is refused as such a file system refuses it; a plain rename still works.
    testkit::failing::fail(Call::rename, "/capture.pcapng", EINVAL, 0, 1);
    testkit::failing::fail(Call::rename, "/report.md", ENOSPC, 0, 1);
    const auto failure = exportNew();
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->folderChanged()) << failure->what();
    EXPECT_EQ(contents(folder / "capture.pcapng"), "earlier capture");
    EXPECT_EQ(contents(folder / "report.md"), "earlier report");
    EXPECT_EQ(names(folder), (std::set<std::string>{"capture.pcapng", "report.md"}));
}

// An export killed between its two placings (a crash, a kill -9) leaves its new capture beside the
// earlier report, and the earlier capture set aside: the next export puts the earlier pair back
// before it places its own, so that when its report then fails the folder holds the earlier pair,
// whole, and the earlier capture is nowhere deleted; one that goes through leaves the new pair
// alone. Into a folder that held no export, the lone new capture goes instead.
TEST_F(ExportPlacing, AKillBetweenThePlacingsLeavesAWholePairForTheNextExport) {
    using namespace std::chrono_literals;
    const testkit::HangGuard guard("an export killed between its placings", 60s);
    for (const bool earlier : {true, false}) {
        SCOPED_TRACE(earlier ? "over an earlier pair" : "into an empty folder");
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (earlier) exportEarlier();
        const std::set<std::string> before =
            earlier ? std::set<std::string>{"capture.pcapng", "report.md"} : std::set<std::string>{};

        const pid_t writer = writerStoppedBeforeTheReportsPlacing();
        ASSERT_GT(writer, 0) << "the export ended before its report's placing";
        int status = 0;
        EXPECT_EQ(contents(folder / "capture.pcapng"), "new capture") << "the capture was not placed first";
        ::kill(writer, SIGKILL);
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);

        testkit::failing::fail(Call::rename, "/report.md", EIO, 0, 1);
        const auto failure = exportNew();
        testkit::failing::clear();
        ASSERT_TRUE(failure);
        EXPECT_FALSE(failure->folderChanged()) << failure->what();
        EXPECT_EQ(names(folder), before);
        if (earlier) {
            EXPECT_EQ(contents(folder / "capture.pcapng"), "earlier capture");
            EXPECT_EQ(contents(folder / "report.md"), "earlier report");
        }

        EXPECT_FALSE(exportNew());
        EXPECT_EQ(contents(folder / "capture.pcapng"), "new capture");
        EXPECT_EQ(contents(folder / "report.md"), "new report");
        EXPECT_EQ(names(folder), (std::set<std::string>{"capture.pcapng", "report.md"}));
    }
}

// A placing that a writer still runs (its record locked) is no leftover: another writer's
// recovery leaves its earlier file and its new one alone.
TEST_F(ExportPlacing, ARecoveryLeavesAPlacingThatStillRunsAlone) {
    using namespace std::chrono_literals;
    const testkit::HangGuard guard("an export stopped between its placings", 60s);
    exportEarlier();
    const pid_t writer = writerStoppedBeforeTheReportsPlacing();
    ASSERT_GT(writer, 0) << "the export ended before its report's placing";
    int status = 0;
    EXPECT_TRUE(recoverPlacings(folder, {"capture.pcapng", "report.md"}).empty());
    EXPECT_EQ(contents(folder / "capture.pcapng"), "new capture");
    ::kill(writer, SIGCONT);
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(contents(folder / "capture.pcapng"), "new capture");
    EXPECT_EQ(contents(folder / "report.md"), "new report");
    EXPECT_EQ(names(folder), (std::set<std::string>{"capture.pcapng", "report.md"}));
}

} // namespace
} // namespace veltrane
