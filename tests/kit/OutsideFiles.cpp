/*
 * Builds the table of files that a reader has to refuse, and checks what the reader said of them.
 * fileErrorOf turns a thrown FileError into plain text, so that the outcome can be compared as a
 * string: expectRefused puts together the expected start of that text from a table row, and
 * expectKeptOrTooLarge looks for it behind a line count.
 */
#include "OutsideFiles.hpp"
#include "host/IsolatedText.hpp"

#include "BoundedChild.hpp"
#include "host/FileError.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace veltrane::testkit {

namespace fs = std::filesystem;

std::vector<OutsideFile> outsideFiles(bool sized) {
    std::vector<OutsideFile> files{
        {"a FIFO", EINVAL, "it is a FIFO",
         [](const fs::path& p, std::uintmax_t) {
             return ::mkfifo(p.c_str(), 0644) == 0 ? std::string() : std::string("mkfifo: ") + std::strerror(errno);
         }},
        {"a link to /dev/zero", ELOOP, "it is a symbolic link",
         [](const fs::path& p, std::uintmax_t) {
             std::error_code error;
             fs::create_symlink("/dev/zero", p, error);
             return error ? error.message() : std::string();
         }},
        {"a device", EINVAL, "it is a device",
         [](const fs::path& p, std::uintmax_t) {
             // /dev/zero's own numbers.
             return ::mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0 ? std::string()
                                                                           : std::string("mknod: ") + std::strerror(errno);
         }},
    };
    if (sized)
        files.push_back({"an overlong file", EFBIG, "it is larger than", [](const fs::path& p, std::uintmax_t largest) {
                             std::error_code error;
                             // resize_file needs an existing file, so an empty one is made first.
                             // Growing it writes no data: with `largest` 1000 it becomes 1001
                             // bytes, the first size over the limit.
                             if (FILE* f = std::fopen(p.c_str(), "w")) std::fclose(f);
                             fs::resize_file(p, largest + 1, error);
                             return error ? error.message() : std::string();
                         }});
    return files;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search goes on behind each match, so overlapping ones are not counted: "aa" occurs once
    // in "aaa". `part` must not be empty, as its length is what moves the search forward.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

std::string fileErrorOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const FileError& error) {
        return std::to_string(error.code()) + " " + error.what();
    }
    return "no error";
}

void expectRefused(const BoundedOutcome& told, const OutsideFile& kind, const fs::path& file) {
    // A failed ASSERT_TRUE returns from this helper only; the calling test runs on.
    ASSERT_TRUE(told.returned) << told.text();
    const std::string start = std::to_string(kind.code) + " " + isolated(file.string()) + " could not be read: " + kind.reason;
    EXPECT_TRUE(told.said.starts_with(start)) << told.said << "\n  does not begin with\n" << start;
    // This counts the last part of the path in the whole text, so a folder or a reason that holds
    // the same name would count as well.
    EXPECT_EQ(occurrences(told.said, file.filename().string()), 1u) << told.said;
}

void expectKeptOrTooLarge(const BoundedOutcome& told, bool refused, std::size_t lines, const fs::path& file) {
    ASSERT_TRUE(told.returned) << told.text();
    if (refused) {
        // The number before the bar is the count of lines kept, so a refusal has to show 0 there.
        EXPECT_TRUE(told.said.starts_with("0 | ")) << told.said;
        EXPECT_NE(told.said.find(file.string()), std::string::npos) << told.said;
        EXPECT_NE(told.said.find("too large to read here"), std::string::npos) << told.said;
    } else {
        EXPECT_EQ(told.said, std::to_string(lines) + " | no error");
    }
}

} // namespace veltrane::testkit
