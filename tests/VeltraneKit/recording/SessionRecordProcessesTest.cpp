// Two processes over one recording folder: a recorder, forked, rewrites session.json with a growing
// record and then its final one (its end and every tune), while this process gives the recording
// a new label in a loop, as a second app process's start window does, or the replay's outcome,
// read, changed and written as a window that judged the recording does. Every trial must end with
// the recorder's final record whole and the last label or outcome this process wrote.

#include "SessionFolderFiles.hpp"
#include "kit/HangGuard.hpp"
#include "recording/SessionDirectory.hpp"
#include "recording/SessionRecordLock.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace veltrane {
namespace {

constexpr int trials = 100;
constexpr int records = 60; // before the final one
constexpr double endedAt = 900;

// On tmpfs where there is one: a sync there costs nothing, so a trial takes milliseconds, and the
// locks and renames under test are the same.
fs::path scratchFolder() {
    std::string pattern = fs::is_directory("/dev/shm") ? "/dev/shm/veltrane-processes-XXXXXX" : "/tmp/veltrane-processes-XXXXXX";
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

// The recorder's side, in the forked child: no gtest here, only an exit code.
[[noreturn]] void record(const SessionDirectory& directory) {
    try {
        for (int k = 1; k <= records; ++k) directory.writeMetadata(testing::smallRecord(k));
        auto final = testing::smallRecord(records);
        final.ended = endedAt;
        directory.writeMetadata(final);
    } catch (const std::exception&) {
        std::_Exit(2);
    }
    std::_Exit(0);
}

// What a trial kept of the recorder's final record.
struct Losses {
    int failed = 0, endLost = 0, tunesLost = 0, lastLost = 0;
};

// Runs the trials: in a fresh folder of `root` each, a recorder forked beside this process's
// `write(directory, trial, n)` for n = 0, 1, … until the recorder has ended, then `after`, which
// says whether the folder still holds the last thing this process wrote. Counts what was lost.
void runTrials(const fs::path& root, const std::function<void(const SessionDirectory&, int, int)>& write,
               const std::function<bool(const SessionDirectory&, int, const SessionMetadata&)>& after, Losses& losses) {
    for (int trial = 0; trial < trials; ++trial) {
        const SessionDirectory directory(root / ("trial-" + std::to_string(trial)));
        fs::create_directory(directory.url);
        directory.writeMetadata(testing::smallRecord(0));
        const pid_t recorder = ::fork();
        ASSERT_GE(recorder, 0);
        if (recorder == 0) record(directory);

        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        for (int n = 0; ::waitpid(recorder, &status, WNOHANG) == 0; ++n) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(recorder, SIGKILL);
                ::waitpid(recorder, &status, 0);
                FAIL() << "trial " << trial << ": the recorder did not end within 20 s";
            }
            write(directory, trial, n);
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++losses.failed;
        auto stored = directory.readMetadata();
        ASSERT_TRUE(stored) << "trial " << trial;
        if (!after(directory, trial, *stored)) ++losses.lastLost;
        stored = directory.readMetadata();
        ASSERT_TRUE(stored) << "trial " << trial;
        if (stored->ended != endedAt) ++losses.endLost;
        if (stored->tunes.size() != records + 1u) ++losses.tunesLost;
    }
}

void expectNothingLost(const Losses& losses, const char* last) {
    EXPECT_EQ(losses.failed, 0) << "trials whose recorder failed a write";
    EXPECT_EQ(losses.endLost, 0) << "trials whose final record lost its end";
    EXPECT_EQ(losses.tunesLost, 0) << "trials whose record lost tunes";
    EXPECT_EQ(losses.lastLost, 0) << "trials that lost the last " << last << " written";
}

TEST(SessionRecordProcesses, ARecordersFinalRecordAndTheLastLabelBothStay) {
    const testkit::HangGuard guard("the two-process table", 240s);
    const auto root = scratchFolder();
    ASSERT_FALSE(root.empty());
    Losses losses;
    std::string last;
    runTrials(
        root,
        [&](const SessionDirectory& directory, int trial, int n) {
            last = "label " + std::to_string(trial) + "." + std::to_string(n);
            try {
                directory.setLabel(last);
            } catch (const std::exception& error) {
                ADD_FAILURE() << "trial " << trial << ": " << error.what();
            }
        },
        [&](const SessionDirectory&, int, const SessionMetadata& stored) {
            const bool kept = last.empty() || stored.label == last;
            last.clear();
            return kept;
        },
        losses);
    expectNothingLost(losses, "label");
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

// The outcome's write, a read, a change and a write of the record, beside a recorder that finishes:
// the read and the write are one step under the folder's lock, so the recorder's end and tunes
// are never written over by a record read before them.
TEST(SessionRecordProcesses, AnOutcomeWrittenBesideAFinishingRecorderLosesNothing) {
    const testkit::HangGuard guard("the two-process outcome table", 240s);
    const auto root = scratchFolder();
    ASSERT_FALSE(root.empty());
    const auto writeOutcome = [](const SessionDirectory& directory, int trial, const std::string& ssid) {
        SessionMetadata::Kept kept;
        kept.outcome = Outcome::clientSide;
        kept.ssid = ssid;
        try {
            directory.updateMetadata([&](SessionMetadata& metadata) {
                auto merged = metadata.applyingKept(kept);
                if (merged == metadata) return false;
                metadata = std::move(merged);
                return true;
            });
        } catch (const std::exception& error) {
            ADD_FAILURE() << "trial " << trial << ": " << error.what();
        }
    };
    Losses losses;
    runTrials(
        root,
        [&](const SessionDirectory& directory, int trial, int n) {
            writeOutcome(directory, trial, "ssid " + std::to_string(trial) + "." + std::to_string(n));
        },
        // And once the recorder has ended: the outcome goes in beside its final record.
        [&](const SessionDirectory& directory, int trial, const SessionMetadata&) {
            const std::string last = "ssid " + std::to_string(trial) + ".last";
            writeOutcome(directory, trial, last);
            const auto stored = directory.readMetadata();
            return stored && stored->ssid == last;
        },
        losses);
    expectNothingLost(losses, "outcome");
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

// The lock is one that every process sees: while a child holds the folder's lock, the folder cannot
// be locked here either, and once the child lets go, it can.
TEST(SessionRecordProcesses, AFoldersLockHoldsAcrossProcesses) {
    const testkit::HangGuard guard("a lock held by another process", 60s);
    const auto root = scratchFolder();
    ASSERT_FALSE(root.empty());
    const auto lockable = [&] {
        const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0) ::close(fd);
        return free;
    };
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        {
            const SessionRecordLock held(root / ".");
            char byte = 1;
            if (::write(ready[1], &byte, 1) != 1) std::_Exit(2);
            if (::read(release[0], &byte, 1) != 1) std::_Exit(2);
        }
        std::_Exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_FALSE(lockable()) << "another process's write lock is not seen here";
    ASSERT_EQ(::write(release[1], &byte, 1), 1);
    int status = 0;
    ::waitpid(holder, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(lockable());
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

} // namespace
} // namespace veltrane
