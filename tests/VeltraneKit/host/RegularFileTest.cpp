#include "host/RegularFile.hpp"
#include "host/IsolatedText.hpp"

#include "kit/BoundedChild.hpp"
#include "kit/OutsideFiles.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <stdlib.h>
#include <sys/stat.h>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
namespace tk = veltrane::testkit;

constexpr FileKind tenBytes{"a test file", 10};

class RegularFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/veltrane-regular-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }
    void write(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

    fs::path folder_;
};

TEST_F(RegularFileTest, ARegularFileUpToItsKindsLargestReadsWhole) {
    write(folder_ / "ten", "0123456789");
    EXPECT_EQ(RegularFile::read(folder_ / "ten", tenBytes), "0123456789");
    write(folder_ / "empty", "");
    EXPECT_EQ(RegularFile::read(folder_ / "empty", tenBytes), "");
    // Nothing there, also no folder on the way: none. A file on the way is an error.
    EXPECT_EQ(RegularFile::read(folder_ / "missing", tenBytes), std::nullopt);
    EXPECT_EQ(RegularFile::read(folder_ / "no folder" / "missing", tenBytes), std::nullopt);
    try {
        (void)RegularFile::read(folder_ / "ten" / "below", tenBytes);
        ADD_FAILURE() << "read below a file";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), ENOTDIR);
    }
    write(folder_ / "eleven", "0123456789a");
    try {
        (void)RegularFile::read(folder_ / "eleven", tenBytes);
        ADD_FAILURE() << "read eleven bytes";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), EFBIG);
        EXPECT_EQ(std::string(error.what()), isolated((folder_ / "eleven").string()) + " could not be read: it is larger than 10 bytes, the most for a test file");
    }
}

// The size looked at when it opened is no promise: a file that grows past the largest while it is
// read is refused there, not read on.
TEST_F(RegularFileTest, AFileThatGrowsPastItsKindWhileReadIsRefused) {
    write(folder_ / "growing", "01234");
    auto file = RegularFile::open(folder_ / "growing", tenBytes);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), 5u);
    std::ofstream(folder_ / "growing", std::ios::binary | std::ios::app) << std::string(100, 'x');
    try {
        (void)file->readAll();
        ADD_FAILURE() << "read on past the largest";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), EFBIG);
    }
}

// Each refusal in a child of its own, under a cap on its memory and a time limit: a rule that took
// whatever it is given would read /dev/zero there until it ran out of memory, or wait on the FIFO
// until it was killed.
TEST_F(RegularFileTest, AnythingButARegularFileIsRefusedWithoutWaiting) {
    struct Place {
        const char* name;
        fs::path path;
        tk::OutsideFile kind;
    };
    std::vector<Place> places;
    for (const auto& outside : tk::outsideFiles()) places.push_back({outside.name, folder_ / "place", outside});
    places.push_back({"/dev/zero named directly", "/dev/zero", {"a device", EINVAL, "it is a device", {}}});
    places.push_back({"a folder", folder_ / "place", {"a folder", EISDIR, "it is a folder", [](const fs::path& p, std::uintmax_t) {
                          fs::create_directory(p);
                          return std::string();
                      }}});
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        std::error_code gone;
        fs::remove_all(folder_ / "place", gone);
        if (place.kind.make) {
            if (const auto why = place.kind.make(place.path, tenBytes.largest); !why.empty()) {
                std::cout << "[ skipped  ] " << place.name << ": " << why << "\n";
                continue;
            }
        }
        const auto told = tk::inBoundedChild([&] { return tk::fileErrorOf([&] { (void)RegularFile::read(place.path, tenBytes); }); });
        tk::expectRefused(told, place.kind, place.path);
    }
}

// A file the user picked by its name may be a link to it; the rest of the rule still holds for
// where the link leads.
TEST_F(RegularFileTest, APickedFileFollowsItsLinkToARegularFileOnly) {
    write(folder_ / "target", "picked");
    fs::create_symlink(folder_ / "target", folder_ / "link");
    EXPECT_EQ(RegularFile::openPicked(folder_ / "link", tenBytes)->readAll(), "picked");
    EXPECT_THROW((void)RegularFile::open(folder_ / "link", tenBytes), FileError) << "a folder's file never follows one";
    fs::create_symlink("/dev/zero", folder_ / "zero");
    const auto told = tk::inBoundedChild(
        [&] { return tk::fileErrorOf([&] { (void)RegularFile::openPicked(folder_ / "zero", tenBytes)->readAll(); }); });
    tk::expectRefused(told, {"a device", EINVAL, "it is a device", {}}, folder_ / "zero");
}

} // namespace
} // namespace veltrane
