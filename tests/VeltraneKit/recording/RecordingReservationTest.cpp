#include "recording/RecordingReservation.hpp"

#include "RecordingFolder.hpp"
#include "recording/RecordingError.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <latch>
#include <optional>
#include <thread>

namespace fs = std::filesystem;

namespace veltrane {
namespace {

using Reservation = testing::RecordingFolderTest;

TEST_F(Reservation, CreateRefusesFoldersThatHoldARecordingOrAMarker) {
    struct Case {
        const char* present; // nullptr: an empty folder
        bool refused;
    };
    const Case cases[] = {
        {nullptr, false},        {"capA.pcap", true},    {"capA.status", true}, {"capB.pcap", true},
        {"capB.status", true},   {"session.json", true}, {"mist.json", true},   {".veltrane-session", true},
        {"judged.json", false},  {"survey.jsonl", false}, {"record.log", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto folder = root_ / ("case" + std::to_string(n++));
        fs::create_directories(folder);
        if (c.present) touch(folder / c.present);
        SCOPED_TRACE(c.present ? c.present : "empty");
        if (c.refused) {
            try {
                RecordingReservation::create(folder);
                ADD_FAILURE() << "reserved";
            } catch (const RecordingError& error) {
                EXPECT_EQ(error, RecordingError::notEmpty(folder));
            }
        } else {
            const auto reservation = RecordingReservation::create(folder);
            EXPECT_TRUE(fs::exists(folder / ".veltrane-session"));
            EXPECT_EQ(reservation->created(), std::set<std::string>{(folder / ".veltrane-session").string()});
        }
    }
}

TEST_F(Reservation, CreateMakesTheFolderWithItsParents) {
    const auto folder = root_ / "a" / "b" / "rec";
    const auto reservation = RecordingReservation::create(folder);
    EXPECT_EQ(reservation->directory(), folder);
    EXPECT_TRUE(fs::is_regular_file(folder / ".veltrane-session"));
    EXPECT_EQ(fs::file_size(folder / ".veltrane-session"), 0u);
}

TEST_F(Reservation, NextFreeFolderSkipsOnlyNamesThatExist) {
    const auto rec = root_ / "rec";
    fs::create_directories(rec);
    fs::create_directories(root_ / "rec-2");
    EXPECT_EQ(RecordingReservation::nextFreeFolder(rec)->directory(), root_ / "rec-3");
    EXPECT_FALSE(fs::exists(root_ / "rec-1"));

    for (int n = 4; n <= 999; ++n) fs::create_directories(root_ / ("rec-" + std::to_string(n)));
    try {
        RecordingReservation::nextFreeFolder(rec);
        ADD_FAILURE() << "reserved";
    } catch (const RecordingError& error) {
        EXPECT_EQ(error, RecordingError::noFreeName(rec));
        EXPECT_EQ(std::string(error.what()), "no free name for a recording next to " + rec.string());
    }
}

TEST_F(Reservation, NextFreeFolderStopsAtOtherFailures) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
    const auto parent = root_ / "locked";
    fs::create_directories(parent);
    fs::permissions(parent, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(RecordingReservation::nextFreeFolder(parent / "rec"), fs::filesystem_error);
    fs::permissions(parent, fs::perms::owner_all);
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
    EXPECT_FALSE(fs::exists(folder / ".veltrane-session"));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(reservation->created().empty());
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
