/*
 * Checks how a library scans a folder of recordings, and above all what it keeps between scans.
 * The tests write real session folders under a temporary root, call `load`, and compare the list;
 * `decodes` counts the session files read so far, which tells a cached entry from one decoded
 * again. Further tests change, move or forget recordings between loads, run scans and forgets from
 * several threads, and hold one folder's scanning lock while another folder is scanned.
 */
#include "LibraryFixtures.hpp"

#include "library/RecordingLibrary.hpp"
#include "mist/MistSeries.hpp"
#include "recording/RecordingReservation.hpp"
#include "recording/SessionDirectory.hpp"
#include "kit/BoundedChild.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using testing::session;

// GoogleTest makes a new fixture object for each test, so every test has its own root and a
// library with an empty cache. The exact decode counts below depend on that.
class RecordingLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // `mkdtemp` writes the final name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/veltrane-library-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        // The overload with an error code does not throw for file system errors, so a failed
        // cleanup does not fail the test.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // A recording folder as a live session leaves it.
    fs::path record(const std::string& name, std::optional<double> started, std::optional<std::string> label = {}) {
        auto reservation = RecordingReservation::create(root_ / name);
        reservation->writeMarker();
        SessionDirectory directory(reservation->directory());
        // Without a start time the folder gets its marker but no metadata file, and the label
        // argument is ignored.
        if (started) {
            auto metadata = session(*started);
            directory.writeMetadata(metadata);
            if (label) directory.setLabel(label);
        }
        reservation->release();
        return reservation->directory();
    }

    static std::vector<std::string> names(const std::vector<RecentRecording>& list) {
        std::vector<std::string> out;
        for (const auto& recording : list) out.push_back(recording->name);
        return out;
    }

    fs::path root_;
    RecordingLibrary library_;
};

TEST_F(RecordingLibraryTest, ListsOnlySessionFoldersNewestFirst) {
    EXPECT_TRUE(library_.load(root_).empty());
    record("b", 2000);
    record("a", 2000);
    record("c", 3000);
    // This folder has no metadata file, which is what keeps it out of the list; `broken` below has
    // one that cannot be parsed and is listed.
    record("marker only", std::nullopt);
    auto hidden = record(".hidden", 4000);
    std::ofstream(root_ / "plain.json") << "{}";
    // Followed, this link would list the recording `c` a second time.
    fs::create_directory_symlink(root_ / "c", root_ / "link to c");
    auto broken = root_ / "broken";
    fs::create_directory(broken);
    std::ofstream(broken / SessionDirectory::metadataName) << "{not json";

    auto list = library_.load(root_);
    // Newest first; `b` and `a` start at the same time, so the name decides, in descending order.
    // `broken` has no start time and comes last.
    EXPECT_EQ(names(list), (std::vector<std::string>{"c", "b", "a", "broken"}));
    // The three sound recordings and the broken one: a decode that fails is counted too.
    EXPECT_EQ(library_.decodes(), 4);
    EXPECT_EQ(list[3], RecentRecording::make(broken, std::nullopt));
    EXPECT_EQ(list[0], RecentRecording::make(root_ / "c", session(3000)));

    // Nothing changed: nothing decoded, the same list, the broken file too.
    EXPECT_EQ(library_.load(root_), list);
    EXPECT_EQ(library_.decodes(), 4);
}

// The start list reads every recording's session.json: one of 250 MiB, under the byte cap, that is
// a single array of 131 million numbers must be listed as unreadable, not end the program. In a
// child whose address space may grow 1 GiB past this process's (the whole array as a tree is
// gigabytes), killed after 30 s.
TEST_F(RecordingLibraryTest, ASessionJSONOfOneHugeArrayIsListedAsUnreadable) {
    record("sound", 2000);
    const auto huge = root_ / "huge";
    fs::create_directory(huge);
    {
        std::string piece = "[";
        // 2^19 times the two bytes "0," makes 1 MiB. The 250 copies written below hold 250 ×
        // 524,288 = 131,072,000 numbers.
        for (int k = 0; k < (1 << 19); ++k) piece += "0,";
        // Removes the opening bracket that `piece` began with, since the copies are written one
        // after another into a single array.
        piece.erase(0, 1);
        std::ofstream out(huge / SessionDirectory::metadataName, std::ios::binary);
        out << '[';
        for (int k = 0; k < 250; ++k) out << piece; // 1 MiB each
        out << "0]";
        ASSERT_TRUE(out.good());
    }
    // The file must stay under the size limit; above it, the limit and not the parser would be
    // what is tested.
    ASSERT_LT(fs::file_size(huge / SessionDirectory::metadataName), FileKind::sessionRecord.largest);
    // The scan and the comparison run in the child, which hands back one string. The parent can
    // then report a crash, a timeout or exhausted memory as an ordinary test failure.
    const auto told = testkit::inBoundedChild(
        [&] {
            RecordingLibrary library;
            const auto list = library.load(root_);
            // A recording counts as unreadable when it equals one made from its path alone,
            // without metadata.
            std::string said;
            for (const auto& recording : list)
                said += recording->name + (recording == RecentRecording::make(recording->url, std::nullopt) ? " unreadable;" : " read;");
            return said;
        },
        std::chrono::seconds(30), std::uintmax_t{1} << 30);
    ASSERT_TRUE(told.returned) << told.text();
    EXPECT_EQ(told.said, "sound read;huge unreadable;");
}

TEST_F(RecordingLibraryTest, NamesAreComparedComposed) {
    // "é" written composed and decomposed is one name; "f" is greater than both.
    record("caf\u00e9", 1000);
    record("cafe\u0301x", 1000);
    record("cafg", 1000);
    // All three start at the same time, so names decide, in descending order. Composed, é is
    // U+00E9 and sorts above g, U+0067. Compared as written, the decomposed name would have a
    // plain e, U+0065, in that place and would come last.
    EXPECT_EQ(names(library_.load(root_)), (std::vector<std::string>{"cafe\u0301x", "caf\u00e9", "cafg"}));
}

TEST_F(RecordingLibraryTest, MissingFolderGivesNothingAndDropsItsCache) {
    auto folder = root_ / "library";
    fs::create_directory(folder);
    auto reservation = RecordingReservation::create(folder / "one");
    SessionDirectory(reservation->directory()).writeMetadata(session(1000));
    EXPECT_EQ(library_.load(folder).size(), 1u);
    // Renaming takes the folder from its path without touching the recording in it, so when it
    // returns, its session file is unchanged and only a dropped cache can explain a second decode.
    fs::rename(folder, root_ / "away");
    EXPECT_TRUE(library_.load(folder).empty());
    fs::rename(root_ / "away", folder);
    EXPECT_EQ(library_.load(folder).size(), 1u);
    EXPECT_EQ(library_.decodes(), 2) << "the cache went with the failed listing";
    EXPECT_TRUE(library_.load(root_ / "nothing here").empty());
    // A path that names a plain file gives an empty list, just as a missing folder does.
    std::ofstream(root_ / "file") << "x";
    EXPECT_TRUE(library_.load(root_ / "file").empty());
}

TEST_F(RecordingLibraryTest, DecodesAgainOnlyWhatChanged) {
    auto a = record("a", 1000, "first");
    record("b", 2000);
    library_.load(root_);
    SessionDirectory(a).setLabel("second");
    auto list = library_.load(root_);
    // Two decodes for the first load and one for the relabelled `a`; `b` comes from the cache.
    EXPECT_EQ(library_.decodes(), 3);
    // `a` started earlier than `b`, so it is second in the list.
    EXPECT_EQ(list[1]->label, "second");
}

TEST_F(RecordingLibraryTest, ARewriteOfEqualSizeAndTimeIsSeen) {
    auto a = record("a", 1000, "aaaa");
    auto file = a / SessionDirectory::metadataName;
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    EXPECT_EQ(library_.load(root_)[0]->label, "aaaa");

    SessionDirectory(a).setLabel("bbbb");
    // Both labels have four letters, so the size stays the same, and this puts the old access and
    // modification times back. `utimensat` cannot restore the status change time: the call itself
    // sets that to the present.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // These checks make sure the setup worked: if size or time differed, the load below would
    // prove nothing about a rewrite that leaves both equal.
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    EXPECT_EQ(library_.load(root_)[0]->label, "bbbb");
    EXPECT_EQ(library_.decodes(), 2);
}

TEST_F(RecordingLibraryTest, MistComesAndGoesWithoutADecode) {
    auto a = record("a", 1000);
    EXPECT_EQ(library_.load(root_)[0]->sources, std::vector<std::string>{"capA"});
    SessionDirectory(a).writeMist(MistSeries{});
    EXPECT_EQ(library_.load(root_)[0]->sources, (std::vector<std::string>{"capA", "Mist"}));
    // A second load of an unchanged folder must not add "Mist" again to the recording kept in the
    // cache.
    EXPECT_EQ(library_.load(root_)[0]->sources, (std::vector<std::string>{"capA", "Mist"}));
    fs::remove(a / SessionDirectory::mistName);
    EXPECT_EQ(library_.load(root_)[0]->sources, std::vector<std::string>{"capA"});
    // One decode over five loads: whether the Mist file exists is looked up on each scan, apart
    // from the cached session data.
    EXPECT_EQ(library_.decodes(), 1);
}

TEST_F(RecordingLibraryTest, ForgetDropsOneRecording) {
    auto a = record("a", 1000);
    record("b", 2000);
    // Forgetting before the first load, when nothing is cached yet, must do no harm.
    library_.forget(root_ / "elsewhere" / "a");
    library_.load(root_);
    // Same last component, different folder: the entry must be found by its whole path, or `a`
    // would be decoded again and the count below would be 3.
    library_.forget(root_ / "elsewhere" / "a");
    library_.forget(root_ / "c");
    EXPECT_EQ(library_.load(root_).size(), 2u);
    EXPECT_EQ(library_.decodes(), 2);
    // Written as the menu names it, relative and with a trailing slash.
    auto cwd = fs::current_path();
    // The relative path is resolved against the working directory, which belongs to the whole
    // process, so the old one is restored right after the call.
    fs::current_path(root_);
    library_.forget("./a/");
    fs::current_path(cwd);
    library_.load(root_);
    // Two decodes from before, plus one for `a`, the entry that was forgotten.
    EXPECT_EQ(library_.decodes(), 3);
}

TEST_F(RecordingLibraryTest, ConcurrentScansAndForgetsAgreeWithSequentialScans) {
    for (int i = 0; i < 20; ++i) record("r" + std::to_string(i), 1000 + i, "label " + std::to_string(i));
    RecordingLibrary reference;
    const auto expected = reference.load(root_);
    ASSERT_EQ(expected.size(), 20u);

    // Both scanners write this flag, so it is atomic; it is judged after the joins, on the test's
    // own thread.
    std::atomic<bool> wrong = false;
    auto scanner = [&] {
        for (int round = 0; round < 30; ++round)
            if (library_.load(root_) != expected) wrong = true;
    };
    std::thread first(scanner), second(scanner);
    std::thread forgetter([&] {
        for (int round = 0; round < 200; ++round) library_.forget(root_ / ("r" + std::to_string(round % 20)));
    });
    first.join();
    second.join();
    forgetter.join();
    EXPECT_FALSE(wrong);
    const auto decodes = library_.decodes();
    EXPECT_GE(decodes, 20);
    // The upper bound is two scanners × 30 rounds × 20 recordings = 1200, the count if each scan
    // had to decode the whole folder.
    EXPECT_LE(decodes, 20 * 60);
    // This load decodes again whatever the forgetter dropped last. After it the cache is full, so
    // the next load must leave the count as it is.
    EXPECT_EQ(library_.load(root_), expected);
    const auto settled = library_.decodes();
    EXPECT_EQ(library_.load(root_), expected);
    EXPECT_EQ(library_.decodes(), settled);
}

// A folder on a mount that never answers holds its own scanning lock for ever; a scan of another
// folder waits for nothing of it, while another scan of the same folder waits its turn.
TEST_F(RecordingLibraryTest, AHungFolderHoldsUpNoScanOfAnother) {
    const auto good = root_ / "good";
    const auto hung = root_ / "hung";
    fs::create_directories(good);
    fs::create_directories(hung);
    record("good/2023-11-15 Lab", 1'700'100'000);

    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool answer = false;
    std::thread hungScan([&] {
        // What a scan stuck in the folder's listing holds.
        std::lock_guard scanning(library_.scanning(hung));
        // The scanning lock above stays held for the whole wait; `wait` gives up only `mutex`, so
        // that the test can set `answer`.
        std::unique_lock lock(mutex);
        holding = true;
        changed.notify_all();
        changed.wait(lock, [&] { return answer; });
    });
    {
        // Wait until the lock is really held, or the scans below could run before it and prove
        // nothing.
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return holding; });
    }
    auto other = std::async(std::launch::async, [&] { return library_.load(good); });
    // The results are kept and checked after the join. Leaving the test earlier would destroy a
    // joinable thread, which ends the program, and the future of `same` would block in its
    // destructor until the lock is released.
    const bool ended = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    auto same = std::async(std::launch::async, [&] { return library_.load(hung); });
    // Still waiting after 200 ms is the expected result here: this scan needs the lock that
    // `hungScan` holds.
    const bool sameWaited = same.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout;
    {
        std::lock_guard lock(mutex);
        answer = true;
    }
    changed.notify_all();
    hungScan.join();
    ASSERT_TRUE(ended) << "the good folder's scan waited for the hung one";
    EXPECT_EQ(names(other.get()), std::vector<std::string>{"2023-11-15 Lab"});
    EXPECT_TRUE(sameWaited) << "two scans of one folder run one at a time";
    EXPECT_TRUE(same.get().empty());
}

} // namespace
} // namespace veltrane
