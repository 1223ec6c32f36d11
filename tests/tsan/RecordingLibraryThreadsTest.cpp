// The recording library's two locks under ThreadSanitizer: two threads scan one folder while a
// third forgets its recordings; every scan must give what a scan alone gives.

#include "library/RecordingLibrary.hpp"
#include "recording/RecordingReservation.hpp"
#include "recording/SessionDirectory.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace veltrane {
namespace {

TEST(RecordingLibraryThreads, ScansAndForgetsAgreeWithAScanAlone) {
    char pattern[] = "/tmp/veltrane-library-tsan-XXXXXX";
    // mkdtemp writes the final name over the X's, so pattern must be a writable array and root is
    // taken from it only afterwards.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path root = pattern;
    for (int i = 0; i < 12; ++i) {
        auto reservation = RecordingReservation::create(root / ("r" + std::to_string(i)));
        SessionMetadata metadata;
        // Start times run from 1000 to 1011 and labels differ too, so no two recordings carry the
        // same metadata.
        metadata.started = 1000 + i;
        metadata.label = "label " + std::to_string(i);
        SessionDirectory(reservation->directory()).writeMetadata(metadata);
    }
    // A separate instance gives the reference result, so its decodes do not count towards the
    // bounds checked on the shared library.
    RecordingLibrary alone;
    const auto expected = alone.load(root);
    ASSERT_EQ(expected.size(), 12u);

    RecordingLibrary library;
    // Both scanners may increment this at once, hence the atomic.
    std::atomic<int> wrong = 0;
    auto scanner = [&] {
        for (int round = 0; round < 15; ++round)
            if (library.load(root) != expected) ++wrong;
    };
    std::thread first(scanner), second(scanner);
    std::thread forgetter([&] {
        // 300 rounds over 12 names forget each recording 25 times.
        for (int round = 0; round < 300; ++round) library.forget(root / ("r" + std::to_string(round % 12)));
    });
    // The threads use these locals by reference, and the folder must outlast their scans, so all
    // are joined before the checks and the removal.
    first.join();
    second.join();
    forgetter.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_GE(library.decodes(), 12);
    // Two scanners of 15 rounds make 30 scans, each allowed at most one decode per recording: 360
    // in all.
    EXPECT_LE(library.decodes(), 12 * 30);
    std::filesystem::remove_all(root);
}

} // namespace
} // namespace veltrane
