/*
 * Checks how free space is worded, when it leads to a warning, and which folder it is measured on.
 * The first two are plain tables of input and text; the last uses a real folder and compares the
 * result with statvfs.
 */
#include "recording/RecordingSpace.hpp"

#include "RecordingFolder.hpp"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <cstdlib>
#include <limits>

namespace fs = std::filesystem;
using namespace veltrane;

// Digits are cut, not rounded: 1'250'000 reads 1.2 MB and 999'999'999 stays 999.9 MB. The table
// shows no decimals for kB, one for MB and up to two from GB, with trailing zeros dropped.
TEST(RecordingSpace, BytesTextNeverReadsMoreThanTheCount) {
    const std::vector<std::pair<std::int64_t, std::string>> cases{
        {0, "Zero bytes"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1 kB"},
        {999'999, "999 kB"},
        {1'000'000, "1 MB"},
        {1'250'000, "1.2 MB"},
        {999'999'999, "999.9 MB"},
        {11'999'999'999, "11.99 GB"},
        {12'000'000'000, "12 GB"},
        {12'340'000'000, "12.34 GB"},
        {12'300'000'000, "12.3 GB"},
        {4'000'000'000'000, "4 TB"},
        {std::numeric_limits<std::int64_t>::max(), "9.22 EB"},
        {-1500, "-1 kB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(RecordingSpace::bytesText(bytes), text) << bytes;
}

// The limit itself is enough: 12'000'000'000 gives no warning, one byte less does. An unknown
// amount gives none either, and a negative one reads as zero.
TEST(RecordingSpace, WarnsBelowOneHourUnderLoad) {
    const std::string hour = " free for the recording. An hour under load takes 12 GB";
    const std::vector<std::pair<std::optional<std::int64_t>, std::optional<std::string>>> cases{
        {std::nullopt, std::nullopt},
        {12'000'000'000, std::nullopt},
        {50'000'000'000, std::nullopt},
        {11'999'999'999, "11.99 GB" + hour},
        {0, "Zero bytes" + hour},
        {-5, "Zero bytes" + hour},
    };
    for (const auto& [free, text] : cases) EXPECT_EQ(RecordingSpace::warning(free), text) << free.value_or(-1);
}

using RecordingSpaceFolder = veltrane::testing::RecordingFolderTest;

TEST_F(RecordingSpaceFolder, AFolderNotMadeYetIsMeasuredOnItsNearestAncestor) {
    const auto cwd = fs::current_path();
    // Neither "not" nor the names below it exist, so the ".." has to be resolved from the path's
    // text.
    const std::vector<std::pair<fs::path, fs::path>> cases{
        {root_, root_},
        {root_ / "not" / "made" / "yet", root_},
        {root_ / "not" / ".." / "also-not" / "." / "x", root_},
        {root_ / "not/", root_},
        {"/veltrane-no-such-folder/deeper", "/"},
        {"relative-not-made-yet", cwd},
    };
    for (const auto& [asked, measured] : cases) EXPECT_EQ(RecordingSpace::measuredFolder(asked), measured) << asked;
    EXPECT_FALSE(fs::exists(root_ / "not"));

    // The volume's free space, as its owner sees it (another writer may change it meanwhile).
    struct statvfs volume {};
    ASSERT_EQ(::statvfs(root_.c_str(), &volume), 0);
    // f_bavail counts blocks of f_frsize bytes and leaves out those reserved for root.
    const auto expected = static_cast<double>(volume.f_bavail) * static_cast<double>(volume.f_frsize);
    const auto free = RecordingSpace::freeBytes(root_ / "not" / "made");
    ASSERT_TRUE(free);
    // With 100 GB free the two readings may differ by 1.1 GB.
    EXPECT_NEAR(static_cast<double>(*free), expected, 0.01 * expected + 1e8);
    EXPECT_TRUE(RecordingSpace::freeBytes("/veltrane-no-such-folder/deeper"));
}
