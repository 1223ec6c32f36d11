#include "decode/DecodeError.hpp"

#include "host/Log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace veltrane;
namespace fs = std::filesystem;

// The tests of this program log into a temporary folder, never into the home.
class DecodeLogInTempFolder : public ::testing::Environment {
public:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "veltrane-decode-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        LogStore::shared().setFilePath(folder_ / "veltrane.log");
    }
    void TearDown() override {
        LogStore::shared().setFilePath(folder_ / "closed.log");
        fs::remove_all(folder_);
    }

private:
    fs::path folder_;
};
[[maybe_unused]] static auto* const decodeLogEnvironment =
    ::testing::AddGlobalTestEnvironment(new DecodeLogInTempFolder);

// The decode entries written since `since`.
static std::vector<LogEntry> decodeEntriesSince(std::uint64_t since) {
    std::vector<LogEntry> result;
    for (auto& entry : LogStore::shared().entriesSince(since))
        if (entry.category == Log::decode().category()) result.push_back(std::move(entry));
    return result;
}

static std::uint64_t lastLogID() {
    const auto entries = LogStore::shared().entriesSince(0);
    return entries.empty() ? 0 : entries.back().id;
}

TEST(DecodeError, Sentences) {
    const std::string line300 = std::string(100, 'a') + std::string(20, 'b') + std::string(180, 'c');
    const std::string rootWarning = "Running as user \"root\" and group \"root\". This could be dangerous.";
    struct Case {
        std::string name;
        DecodeError error;
        std::string sentence;
    };
    const std::vector<Case> cases{
        {"failed with a message", DecodeError::tsharkFailed(2, "tshark: The file \"-\" isn't a capture file"),
         "tshark failed with exit status 2: tshark: The file \"-\" isn't a capture file"},
        {"failed without a message", DecodeError::tsharkFailed(2, ""), "tshark failed with exit status 2: "},
        {"failed by a signal number", DecodeError::tsharkFailed(-1, "x"), "tshark failed with exit status -1: x"},
        {"run as root", DecodeError::tsharkFailed(2, rootWarning + "\ntshark: The file \"-\" isn't a capture file"),
         "tshark failed with exit status 2: tshark: The file \"-\" isn't a capture file"},
        {"the root warning last", DecodeError::tsharkFailed(1, "one\n" + rootWarning), "tshark failed with exit status 1: one"},
        {"the root warning alone, its line break kept out too", DecodeError::tsharkFailed(1, rootWarning + "\r\n"),
         "tshark failed with exit status 1: "},
        {"other lines about the user stay", DecodeError::tsharkFailed(1, "Running as user \"pi\" is fine"),
         "tshark failed with exit status 1: Running as user \"pi\" is fine"},
        {"long line", DecodeError::unreadableLine(line300),
         "tshark line does not match the field list: " + line300.substr(0, 120)},
        {"short line", DecodeError::unreadableLine("1\t2"), "tshark line does not match the field list: 1\t2"},
        {"not found", DecodeError::tsharkNotFound(),
         "The app's tshark is missing: install Veltrane again, or from the source run tools/tshark-bundle."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::string(c.error.what()), c.sentence);
    }
    // The line is kept whole; only the sentence is cut.
    EXPECT_EQ(DecodeError::unreadableLine(line300).text(), line300);
}

TEST(DecodeError, EqualityComparesCaseAndValues) {
    EXPECT_EQ(DecodeError::tsharkFailed(2, "x"), DecodeError::tsharkFailed(2, "x"));
    EXPECT_NE(DecodeError::tsharkFailed(2, "x"), DecodeError::tsharkFailed(1, "x"));
    EXPECT_NE(DecodeError::tsharkFailed(2, "x"), DecodeError::tsharkFailed(2, "y"));
    EXPECT_NE(DecodeError::unreadableLine(""), DecodeError::tsharkNotFound());
    EXPECT_NE(DecodeError::unreadableLine("x"), DecodeError::tsharkFailed(0, "x"));
}

TEST(DecodeError, PrefixCountsCharactersNotBytes) {
    EXPECT_EQ(prefixCharacters("h\u00e9llo", 2), "h\u00e9");
    EXPECT_EQ(prefixCharacters("\u2212\u2212\u2212", 2), "\u2212\u2212");
    EXPECT_EQ(prefixCharacters("abc", 3), "abc");
    EXPECT_EQ(prefixCharacters("abc", 10), "abc");
    EXPECT_EQ(prefixCharacters("abc", 0), "");
}

TEST(UnreadableLines, CountsEveryLineAndLogsAtPowersOfTen) {
    const auto before = lastLogID();
    UnreadableLines lines;
    const std::string long300 = std::string(200, 'x') + std::string(100, 'y');
    lines.note(long300);
    for (int i = 2; i <= 12; ++i) lines.note("bad " + std::to_string(i));
    EXPECT_EQ(lines.count(), 12);

    const auto entries = decodeEntriesSince(before);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].level, LogLevel::error);
    EXPECT_EQ(entries[0].message,
              "tshark: a line that does not parse, left out (1 so far): " + std::string(200, 'x'));
    EXPECT_EQ(entries[1].message, "tshark: a line that does not parse, left out (10 so far): bad 10");
}

TEST(UnreadableLines, CountsFromSeveralThreads) {
    UnreadableLines lines;
    std::vector<std::jthread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&lines] {
            for (int i = 0; i < 250; ++i) lines.note("x");
        });
    writers.clear();
    EXPECT_EQ(lines.count(), 1000);
}

TEST(FailureBox, TheFirstFailureWins) {
    FailureBox box;
    EXPECT_FALSE(box.first());
    box.record(std::make_exception_ptr(DecodeError::unreadableLine("second line")));
    box.record(std::make_exception_ptr(DecodeError::unreadableLine("fifth line")));
    try {
        std::rethrow_exception(box.first());
    } catch (const DecodeError& error) {
        EXPECT_EQ(error, DecodeError::unreadableLine("second line"));
    }
}

TEST(LogTsharkEnd, WritesOneLineWhenThereIsSomethingToSay) {
    struct Case {
        std::string name;
        std::int32_t status;
        std::string errorText;
        bool stopped;
        std::optional<LogLevel> level; // none: nothing is written
        std::string message;
    };
    const std::vector<Case> cases{
        {"clean end", 0, "", false, std::nullopt, ""},
        {"stopped, silent", 15, "", true, std::nullopt, ""},
        {"failed, silent", 2, "", false, LogLevel::error, "tshark (fields): exit 2"},
        {"clean end with a warning", 0, "tshark: a warning", false, LogLevel::notice,
         "tshark (fields): exit 0: tshark: a warning"},
        {"clean end as root", 0, "Running as user \"root\" and group \"root\". This could be dangerous.", false,
         std::nullopt, ""},
        {"failed as root", 2,
         "Running as user \"root\" and group \"root\". This could be dangerous.\ntshark: The file is damaged", false,
         LogLevel::error, "tshark (fields): exit 2: tshark: The file is damaged"},
        {"stopped with error text", 15, "tshark: interrupted", true, LogLevel::notice,
         "tshark (fields): stopped, exit 15: tshark: interrupted"},
        {"failed with three lines", 1, "one\n  two  \n\nthree", false, LogLevel::error,
         "tshark (fields): exit 1: one | two | three"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = lastLogID();
        logTsharkEnd("fields", c.status, c.errorText, c.stopped);
        const auto entries = decodeEntriesSince(before);
        if (!c.level) {
            EXPECT_TRUE(entries.empty());
            continue;
        }
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].level, *c.level);
        EXPECT_EQ(entries[0].message, c.message);
    }
}
