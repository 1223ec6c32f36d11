#include "recording/RecordingReservation.hpp"

#include "RecordingFolder.hpp"
#include "kit/HangGuard.hpp"
#include "host/ChildEnvironment.hpp"
#include "host/ProcessRunner.hpp"
#include "recording/RecordingError.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace veltrane {
namespace {

using Reservation = testing::RecordingFolderTest;

constexpr const char* lockedFolderVariable = "VELTRANE_RESERVATION_LOCKED_FOLDER";
constexpr const char* setprivPath = "/usr/bin/setpriv";

// Runs `path` with `arguments` and this environment plus `added`: its exit status and what it wrote.
std::pair<int, std::string> runChild(const std::string& path, const std::vector<std::string>& arguments,
                                     const EnvironmentMap& added = {}) {
    auto environment = childEnvironment();
    for (const auto& [name, value] : added) environment[name] = value;
    const auto output = std::make_shared<DataBuffer>();
    const ChunkHandler keep = [output](std::string_view chunk) { output->append(chunk); };
    const int status = run(path, arguments, std::nullopt, environment, keep, keep);
    return {status, output->bytes()};
}

const std::vector<std::string> asNobody = {"--reuid=nobody", "--regid=nogroup", "--clear-groups"};

// Whether setpriv is there and may give up root here (a container may forbid changing users).
bool canDropToNobody() {
    if (::access(setprivPath, X_OK) != 0) return false;
    auto arguments = asNobody;
    arguments.push_back("/bin/true");
    return runChild(setprivPath, arguments).first == 0;
}

// A folder its owner may not write into is a failure of its own, not a name to skip.
void expectStopsAt(const fs::path& parent) {
    EXPECT_THROW(RecordingReservation::nextFreeFolder(parent / "rec"), fs::filesystem_error);
}

// The check as an unprivileged child of the test below, run when the tests run as root.
TEST(ReservationChild, DISABLED_NextFreeFolderStopsAtOtherFailures) {
    const char* parent = std::getenv(lockedFolderVariable);
    ASSERT_NE(parent, nullptr);
    ASSERT_NE(::geteuid(), 0u) << "the child still runs as root";
    expectStopsAt(parent);
}

TEST_F(Reservation, NextFreeFolderStopsAtOtherFailures) {
    const auto parent = root_ / "locked";
    fs::create_directories(parent);
    fs::permissions(parent, fs::perms::owner_read | fs::perms::owner_exec);
    if (::geteuid() != 0) {
        expectStopsAt(parent);
        fs::permissions(parent, fs::perms::owner_all);
        return;
    }

    // Root writes into a read-only folder: the check runs in this binary again, as nobody, owner of
    // the locked folder. The binary goes by a descriptor, since its own folder may be closed to nobody.
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody || !canDropToNobody()) GTEST_SKIP() << "root cannot run a child as nobody (setpriv)";
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    ASSERT_EQ(::chown(parent.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    const int self = ::open("/proc/self/exe", O_RDONLY);
    ASSERT_GE(self, 0);
    auto arguments = asNobody;
    arguments.insert(arguments.end(), {"/proc/self/fd/" + std::to_string(self),
                                       "--gtest_filter=ReservationChild.DISABLED_NextFreeFolderStopsAtOtherFailures",
                                       "--gtest_also_run_disabled_tests"});
    const auto [status, output] = runChild(setprivPath, arguments, {{lockedFolderVariable, parent.string()}});
    ::close(self);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

TEST_F(Reservation, CreateFileIsExclusiveAcrossReservations) {
    const auto first = RecordingReservation::create(root_ / "rec");
    const auto file = first->directory() / "capA.pcap";
    auto handle = first->createFile(file);
    ASSERT_TRUE(handle);
    ASSERT_EQ(::write(handle.fd(), "abc", 3), 3);
    // The same reservation opens its own file again, at its start and not cut.
    auto again = first->createFile(file);
    ASSERT_EQ(::write(again.fd(), "X", 1), 1);
    EXPECT_EQ(contents(file), "Xbc");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    // A second reservation of the folder (its marker removed to get that far) owns none of it.
    fs::remove(root_ / "rec" / ".veltrane-session");
    fs::remove(file);
    const auto second = RecordingReservation::create(root_ / "rec");
    touch(file);
    try {
        second->createFile(file);
        ADD_FAILURE() << "opened";
    } catch (const RecordingError& error) {
        EXPECT_EQ(error.kind(), RecordingError::Kind::notOwned);
        EXPECT_EQ(std::string(error.what()),
                  file.string() + " was not made by this session: another recording is in its directory");
    }
}

TEST_F(Reservation, CreateFileRefusesNamesOutsideTheFolder) {
    const auto reservation = RecordingReservation::create(root_ / "rec");
    const auto folder = reservation->directory();
    fs::create_directories(folder / "sub");
    for (const auto& file : {root_ / "outside.pcap", folder / "sub" / "capA.pcap", folder / ".." / "capA.pcap",
                             folder / ".", folder / "..", folder / "", fs::path("capA.pcap"), fs::path("/etc/x")}) {
        SCOPED_TRACE(file.string());
        EXPECT_ANY_THROW(reservation->createFile(file));
    }
    EXPECT_FALSE(fs::exists(root_ / "outside.pcap"));
    EXPECT_FALSE(fs::exists(folder / "sub" / "capA.pcap"));
    EXPECT_EQ(reservation->created().size(), 1u);
}

TEST_F(Reservation, ReleaseGivesBackOnlyAFolderWithNothingButItsMarker) {
    const auto folder = root_ / "rec";
    auto reservation = RecordingReservation::create(folder);
    reservation->release();
    EXPECT_FALSE(fs::exists(folder)) << "the folder it made, empty, stayed";
    EXPECT_TRUE(reservation->created().empty());
    // One that was there before stays, empty.
    fs::create_directories(folder);
    reservation = RecordingReservation::create(folder);
    reservation->release();
    EXPECT_FALSE(fs::exists(folder / ".veltrane-session"));
    EXPECT_TRUE(fs::is_directory(folder));
    // Free again for the next session.
    reservation = RecordingReservation::create(folder);
    reservation->createFile(folder / "capA.pcap");
    reservation->release();
    EXPECT_TRUE(fs::exists(folder / ".veltrane-session"));
    EXPECT_TRUE(fs::exists(folder / "capA.pcap"));
}

TEST_F(Reservation, DiscardDeletesEverythingItCreatedAndNothingElse) {
    const auto folder = root_ / "rec";
    const auto reservation = RecordingReservation::create(folder);
    touch(folder / "judged.json", "{}");
    for (const auto* name : {"capA.pcap", "capB.pcap", "session.json"}) reservation->createFile(folder / name);
    reservation->discard();
    EXPECT_TRUE(reservation->created().empty());
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"judged.json"});
}

// A session that ended before its first frame leaves no folder where it made one: the dated
// folder of nextFreeFolder and a folder create() made go with what was created in them.
TEST_F(Reservation, DiscardRemovesTheFolderItMadeOnceEmpty) {
    for (const bool next : {true, false}) {
        SCOPED_TRACE(next ? "nextFreeFolder" : "create");
        const auto folder = root_ / (next ? "dated" : "made") / "rec";
        const auto reservation = next ? RecordingReservation::nextFreeFolder(folder) : RecordingReservation::create(folder);
        for (const auto* name : {"capA.pcap", "capB.pcap", "session.json"}) reservation->createFile(folder / name);
        reservation->discard();
        EXPECT_FALSE(fs::exists(folder));
        EXPECT_TRUE(fs::is_directory(folder.parent_path())) << "its parent went too";
    }
}

// A folder chosen in a file dialog can come with a trailing separator: it still names the folder,
// whose siblings lie beside it.
TEST_F(Reservation, AFolderWithTrailingSeparatorsIsReservedAsTheFolderItself) {
    for (const auto* suffix : {"/", "//", "/."}) {
        SCOPED_TRACE(suffix);
        fs::remove_all(root_ / "rec");
        fs::remove_all(root_ / "rec-2");
        const fs::path given = (root_ / "rec").string() + suffix;
        const auto reservation = RecordingReservation::create(given);
        EXPECT_EQ(reservation->directory(), root_ / "rec");
        EXPECT_TRUE(fs::is_regular_file(root_ / "rec" / ".veltrane-session"));
        EXPECT_NO_THROW(reservation->createFile(reservation->directory() / "capA.pcap"));

        const auto next = RecordingReservation::nextFreeFolder(given);
        EXPECT_EQ(next->directory(), root_ / "rec-2");
        EXPECT_FALSE(fs::exists(root_ / "rec" / "-2"));
    }
}

// Two sessions starting at once on one folder: one gets it, the other is told it is taken.
TEST_F(Reservation, OfTwoThreadsCreatingOneFolderExactlyOneReservesIt) {
    for (int round = 0; round < 100; ++round) {
        const auto folder = root_ / ("rec" + std::to_string(round));
        std::latch start(2);
        std::array<std::shared_ptr<RecordingReservation>, 2> reserved;
        std::array<std::optional<RecordingError>, 2> refused;
        std::array<std::thread, 2> threads;
        for (std::size_t i = 0; i < 2; ++i) {
            threads[i] = std::thread([&, i] {
                start.arrive_and_wait();
                try {
                    reserved[i] = RecordingReservation::create(folder);
                } catch (const RecordingError& error) {
                    refused[i] = error;
                }
            });
        }
        for (auto& thread : threads) thread.join();
        ASSERT_NE(bool(reserved[0]), bool(reserved[1])) << round;
        const std::size_t loser = reserved[0] ? 1 : 0;
        ASSERT_EQ(refused[loser], RecordingError::notEmpty(folder)) << round;
    }
}

// Another process's reservation holds its folder for as long as it lives, and not a moment after:
// the process ends its reservation (release after recording, discard, its last reference), ends on
// its own, or is killed with the reservation held. A marker nobody holds, a folder with no marker
// and a FIFO put in the marker's place hold nothing, and asking never waits.
TEST_F(Reservation, AFolderIsHeldWhileAnotherProcesssReservationLives) {
    enum class End { dropped, discarded, releasedAfterRecording, exited, killed };
    struct Case {
        const char* name;
        End end;
        bool heldAfterEnd; // the process still runs after it ended the reservation this way
    };
    const std::vector<Case> cases{
        {"the last reference dropped", End::dropped, false},
        {"discarded", End::discarded, false},
        {"released after it recorded: still held", End::releasedAfterRecording, true},
        {"the process exits", End::exited, false},
        {"the process is killed", End::killed, false},
    };
    const testkit::HangGuard guard("a reservation held by another process", std::chrono::seconds(60));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = root_ / c.name;
        int ready[2], step[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(step), 0);
        const pid_t holder = ::fork();
        ASSERT_GE(holder, 0);
        if (holder == 0) {
            char byte = 1;
            auto reservation = RecordingReservation::create(folder);
            if (c.end == End::releasedAfterRecording) reservation->createFile(folder / "capA.pcap");
            if (::write(ready[1], &byte, 1) != 1 || ::read(step[0], &byte, 1) != 1) std::_Exit(2);
            if (c.end == End::killed) ::pause();
            if (c.end == End::exited) std::_Exit(0);
            if (c.end == End::dropped) reservation.reset();
            if (c.end == End::discarded) reservation->discard();
            if (c.end == End::releasedAfterRecording) reservation->release();
            // Still running, its reservation ended.
            if (::write(ready[1], &byte, 1) != 1 || ::read(step[0], &byte, 1) != 1) std::_Exit(2);
            std::_Exit(0);
        }
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        EXPECT_TRUE(RecordingReservation::isHeld(folder));
        EXPECT_TRUE(fs::exists(folder / RecordingReservation::markerName));
        if (c.end == End::killed) {
            ::kill(holder, SIGKILL);
        } else {
            ASSERT_EQ(::write(step[1], &byte, 1), 1);
            if (c.end != End::exited) {
                ASSERT_EQ(::read(ready[0], &byte, 1), 1);
                EXPECT_EQ(RecordingReservation::isHeld(folder), c.heldAfterEnd);
                ASSERT_EQ(::write(step[1], &byte, 1), 1);
            }
        }
        int status = 0;
        ASSERT_EQ(::waitpid(holder, &status, 0), holder);
        // A marker left behind by the process that held it holds nothing now.
        EXPECT_FALSE(RecordingReservation::isHeld(folder));
        for (int fd : {ready[0], ready[1], step[0], step[1]}) ::close(fd);
    }

    fs::create_directory(root_ / "stale");
    touch(root_ / "stale" / RecordingReservation::markerName);
    EXPECT_FALSE(RecordingReservation::isHeld(root_ / "stale")) << "a marker nobody holds";
    EXPECT_FALSE(RecordingReservation::isHeld(root_ / "none")) << "no marker";
    fs::create_directory(root_ / "fifo");
    ASSERT_EQ(::mkfifo((root_ / "fifo" / RecordingReservation::markerName).c_str(), 0644), 0);
    EXPECT_FALSE(RecordingReservation::isHeld(root_ / "fifo")) << "a FIFO in the marker's place";
    // This process's own reservation holds its folder too, and a second marker write keeps it held.
    auto own = RecordingReservation::create(root_ / "own");
    own->writeMarker();
    EXPECT_TRUE(RecordingReservation::isHeld(root_ / "own"));
    own->release();
    EXPECT_FALSE(RecordingReservation::isHeld(root_ / "own"));
}

TEST(RecordingErrorText, EachCaseSaysWhatWentWrong) {
    EXPECT_EQ(std::string(RecordingError::notEmpty("/r/x").what()),
              "/r/x already holds a recording, or another session records into it");
    EXPECT_EQ(std::string(RecordingError::writeFailed("capA.pcap", "No space left on device").what()),
              "capA.pcap could not be written: No space left on device");
    EXPECT_NE(RecordingError::writeFailed("capA.pcap", "a"), RecordingError::writeFailed("capB.pcap", "a"));
    EXPECT_NE(RecordingError::notOwned("/r/x"), RecordingError::notEmpty("/r/x"));
}

} // namespace
} // namespace veltrane
