// A writer of a session folder killed at any moment leaves files that still read: this test
// binary, run again as a child, rewrites session.json with a growing record and mist.json with a
// growing series, appends to the survey and writes judged.json once, until the parent SIGKILLs it at a seeded moment.
// A writer of session.json killed in the middle of its write leaves a temporary that the next write
// of the record, or the start's sweep, removes.

#include "RecordingFolder.hpp"
#include "SessionFolderFiles.hpp"
#include "kit/Processes.hpp"
#include "recording/RecordingReservation.hpp"
#include "recording/SessionDirectory.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace veltrane {
namespace {

constexpr const char* childFolderVariable = "VELTRANE_SESSION_FOLDER_KILL";
constexpr std::int64_t judgedAt = 25;

TEST(SessionFolderKillChild, DISABLED_WritesUntilKilled) {
    const char* folder = std::getenv(childFolderVariable);
    ASSERT_NE(folder, nullptr);
    const SessionDirectory directory{fs::path(folder)};
    for (std::int64_t k = 0;; ++k) {
        directory.writeMetadata(testing::smallRecord(static_cast<int>(k)));
        directory.writeMist(testing::seriesOfPolls(k));
        const SurveyScan scan = testing::scanNumber(k);
        directory.appendSurvey(std::span(&scan, 1));
        if (k == judgedAt) directory.writeJudged(testing::sampleVerdict(static_cast<double>(k)));
    }
}

// Rewrites session.json with a record long enough that its write takes a while, until killed.
TEST(SessionFolderKillChild, DISABLED_WritesTheRecordUntilKilled) {
    const char* folder = std::getenv(childFolderVariable);
    ASSERT_NE(folder, nullptr);
    const SessionDirectory directory{fs::path(folder)};
    const auto record = testing::smallRecord(4000);
    for (;;) directory.writeMetadata(record);
}

using SessionFolderKill = testing::RecordingFolderTest;

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// 60 kills, each while a temporary of the record is there: the first 30 then one more write of the
// record, the last 30 the start's sweep of the recordings folder; after each the folder holds the
// record alone, and it reads.
TEST_F(SessionFolderKill, AKilledWriteOfTheRecordLeavesNoTemporaryAfterTheNextWriteOrStart) {
    const auto folder = root_ / "record";
    fs::create_directory(folder);
    const SessionDirectory directory(folder);
    const auto temporaryThere = [&] {
        for (const auto& name : namesIn(folder))
            if (name != "session.json") return true;
        return false;
    };
    int killedWithATemporary = 0;
    for (int kill = 1; kill <= 60; ++kill) {
        SCOPED_TRACE(kill);
        const pid_t child = testkit::spawnChildTest("SessionFolderKillChild.DISABLED_WritesTheRecordUntilKilled",
                                                    childFolderVariable, folder.string());
        // The moment: a temporary of the record is there, the write under way.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!temporaryThere() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        ::kill(child, SIGKILL);
        int exit = 0;
        ::waitpid(child, &exit, 0);
        ASSERT_TRUE(WIFSIGNALED(exit)) << "the child ended by itself";
        if (temporaryThere()) ++killedWithATemporary;

        if (kill == 30) {
            directory.writeMetadata(testing::smallRecord(1));
            EXPECT_EQ(namesIn(folder), std::set<std::string>{"session.json"}) << "the next write left a temporary";
            EXPECT_EQ(directory.readMetadata(), testing::smallRecord(1));
        }
    }
    RecordingReservation::sweep(root_);
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"session.json"}) << "the start's sweep left a temporary";
    const auto read = directory.readMetadata();
    EXPECT_TRUE(read == testing::smallRecord(4000) || read == testing::smallRecord(1)) << "the record reads as no write left it";
    EXPECT_GT(killedWithATemporary, 0) << "no kill fell into a write";
    std::printf("%d of 60 kills left a temporary behind them\n", killedWithATemporary);
}

TEST_F(SessionFolderKill, EveryFileReadsAsAStateTheWriterLeft) {
    for (std::uint32_t seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(seed);
        const auto folder = root_ / ("kill" + std::to_string(seed));
        fs::create_directory(folder);
        const SessionDirectory directory(folder);
        const pid_t child = testkit::spawnChildTest("SessionFolderKillChild.DISABLED_WritesUntilKilled", childFolderVariable,
                                                    folder.string());

        // The seeded moment: once the survey has grown past a seeded size, some before the
        // verdict is written and most after it.
        std::mt19937 random(seed);
        const std::uintmax_t size = 1 + random() % 6000;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        std::error_code ignored;
        while (!(fs::exists(directory.surveyURL(), ignored) && fs::file_size(directory.surveyURL(), ignored) >= size) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
        // Then a seeded while longer, so that the kill falls anywhere in the loop, not only just
        // after a scan was appended.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
        ::kill(child, SIGKILL);
        int exit = 0;
        ::waitpid(child, &exit, 0);
        ASSERT_TRUE(WIFSIGNALED(exit)) << "the child ended by itself";

        const auto metadata = directory.readMetadata();
        ASSERT_TRUE(metadata);
        ASSERT_FALSE(metadata->tunes.empty());
        EXPECT_EQ(*metadata, testing::smallRecord(static_cast<int>(metadata->tunes.size()) - 1));

        // Each series is written after its record and before its scan.
        const auto mist = directory.readMist();
        ASSERT_TRUE(mist);
        ASSERT_FALSE(mist->samples.empty());
        const auto polls = static_cast<std::int64_t>(mist->samples.size()) - 1;
        EXPECT_EQ(*mist, testing::seriesOfPolls(polls));
        EXPECT_LE(mist->samples.size(), metadata->tunes.size());
        EXPECT_GE(mist->samples.size() + 1, metadata->tunes.size());

        const auto judged = directory.readJudged();
        if (judged) EXPECT_EQ(*judged, testing::sampleVerdict(judgedAt));
        else EXPECT_LE(metadata->tunes.size(), static_cast<std::size_t>(judgedAt + 1));

        const auto survey = directory.readSurvey();
        ASSERT_TRUE(survey);
        for (std::size_t k = 0; k < survey->size(); ++k) ASSERT_EQ((*survey)[k], testing::scanNumber(static_cast<std::int64_t>(k)));
        // The record is written before each scan, so the survey lags it by at most one.
        EXPECT_LE(survey->size(), metadata->tunes.size());
        EXPECT_GE(survey->size() + 1, metadata->tunes.size());
        EXPECT_LE(survey->size(), mist->samples.size());

        const SurveyScan more = testing::scanNumber(999'999);
        directory.appendSurvey(std::span(&more, 1));
        auto expected = *survey;
        expected.push_back(more);
        EXPECT_EQ(directory.readSurvey(), expected);
        directory.writeMetadata(testing::smallRecord(2));
        EXPECT_EQ(directory.readMetadata(), testing::smallRecord(2));
        directory.writeMist(testing::seriesOfPolls(3));
        EXPECT_EQ(directory.readMist(), testing::seriesOfPolls(3));
    }
}

} // namespace
} // namespace veltrane
