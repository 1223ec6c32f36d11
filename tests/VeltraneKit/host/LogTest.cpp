/*
 * Follows a log message from a category's logger into a store, which numbers it, keeps the newest
 * entries in memory and appends a timed record to a file. The tests of the file give a store of
 * their own a temporary path before its first append, and start a second store on the same path to
 * act as a later run. The test that goes through the shared store reads only entries after the
 * last id it found, because other tests may have logged before it.
 */
#include "host/Log.hpp"

#include "kit/FileSizeLimit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace veltrane;
namespace fs = std::filesystem;

static fs::path makeTempFolder() {
    std::string pattern = (fs::temp_directory_path() / "veltrane-log-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer, and pattern
    // holds the real path afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Every test of this program that logs writes the file into a temporary folder, never the home.
class LogFileInTempFolder : public ::testing::Environment {
public:
    void SetUp() override {
        folder_ = makeTempFolder();
        // The state folder does not exist yet; the store makes missing folders itself.
        LogStore::shared().setFilePath(folder_ / "state" / "veltrane.log");
    }
    void TearDown() override {
        LogStore::shared().setFilePath(folder_ / "state" / "veltrane.log"); // closes the open file
        fs::remove_all(folder_);
    }

private:
    fs::path folder_;
};
// Registered while statics are initialised, before the tests run. GoogleTest takes ownership and
// deletes the object, hence the bare new; the variable exists only to make the call happen.
[[maybe_unused]] static auto* const logFileEnvironment =
    ::testing::AddGlobalTestEnvironment(new LogFileInTempFolder);

// The string constructor repeats a single byte; this also repeats characters of several bytes.
static std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

static std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Log, OneLine) {
    const std::string ellipsis = "\u2026";
    const std::string eAcute = "e\u0301"; // one character of two code points
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // The limit is 500 characters as a reader counts them, not bytes or code points. Separators
    // count too: 250 + 3 + 247 = 500, so the last three b's go, and the ellipsis comes on top of
    // the 500. In the last case each broken sequence becomes one U+FFFD; its literal is split
    // because the b would otherwise be read as part of the hex escape.
    const std::vector<Case> cases = {
        {"blank line dropped, indentation trimmed", "first line\n\n    third line", "first line | third line"},
        {"empty", "", ""},
        {"only blanks and breaks", "  \n \r\n\t \n", ""},
        {"lone carriage return", "a\rb", "a | b"},
        {"carriage return and line feed", "a\r\nb\r\n", "a | b"},
        {"vertical tab and form feed", "a\vb\fc", "a | b | c"},
        {"Unicode breaks", "a\u0085b\u2028c\u2029d", "a | b | c | d"},
        {"Unicode spaces trimmed", "\u00a0\u2003 x y\u3000\t", "x y"},
        {"inner blanks kept", "a  \t b", "a  \t b"},
        {"500 characters", std::string(500, 'x'), std::string(500, 'x')},
        {"501 characters", std::string(501, 'x'), std::string(500, 'x') + ellipsis},
        {"two-byte characters", repeat("\u00fc", 501), repeat("\u00fc", 500) + ellipsis},
        {"combined characters count once", repeat(eAcute, 500), repeat(eAcute, 500)},
        {"combined characters cut whole", repeat(eAcute, 501), repeat(eAcute, 500) + ellipsis},
        {"separators count", std::string(250, 'a') + "\n" + std::string(250, 'b'),
         std::string(250, 'a') + " | " + std::string(247, 'b') + ellipsis},
        {"invalid UTF-8 repaired", "a\xff" "b\xe2\x82", "a\uFFFDb\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Log::oneLine(c.text), c.expected);
    }
}

TEST(Log, LoggersHaveTheirCategoryAndAreMadeOnce) {
    const std::vector<std::pair<const Logger& (*)(), std::string>> loggers = {
        {Log::sensor, "sensor"}, {Log::capture, "capture"}, {Log::decode, "decode"}, {Log::plan, "plan"},
        {Log::mist, "mist"},     {Log::store, "store"},     {Log::update, "update"},
        {Log::keychain, "keychain"},
    };
    for (const auto& [logger, category] : loggers) {
        SCOPED_TRACE(category);
        EXPECT_EQ(logger().subsystem(), "nl.veltrane");
        EXPECT_EQ(logger().category(), category);
        // Two calls must give the same address: a logger is not built anew for each use.
        EXPECT_EQ(&logger(), &logger());
    }
}

TEST(Log, WritesReachTheStoreWithLevelAndIds) {
    const auto before = LogStore::shared().entriesSince();
    // Ids start at 1, so 0 stands for "before the first entry" when the store is still empty.
    const std::uint64_t last = before.empty() ? 0 : before.back().id;

    Log::sensor().noticePublic("status:\nready");
    Log::decode().errorPublic("tshark ended with status 2");
    // The text is a format string whose braces take the arguments in order.
    Log::plan().notice("offset {} ms after {} tries", -3, 4);

    const auto entries = LogStore::shared().entriesSince(last);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].id, last + 1);
    EXPECT_EQ(entries[1].id, last + 2);
    EXPECT_EQ(entries[2].id, last + 3);
    for (const auto& e : entries) EXPECT_EQ(e.subsystem, "nl.veltrane");
    EXPECT_EQ(entries[0].category, "sensor");
    EXPECT_EQ(entries[0].level, LogLevel::notice);
    // The line break is kept: the store holds the message as written, not passed through
    // oneLine().
    EXPECT_EQ(entries[0].message, "status:\nready");
    EXPECT_EQ(entries[1].category, "decode");
    EXPECT_EQ(entries[1].level, LogLevel::error);
    EXPECT_EQ(entries[2].message, "offset -3 ms after 4 tries");

    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(entries[0].date, now, 60);
    // Not strictly less, since two quick entries can carry the same time.
    EXPECT_LE(entries[0].date, entries[2].date);

    // The given id is itself excluded: after last + 3 nothing is left, after last + 2 just the
    // third entry.
    EXPECT_TRUE(LogStore::shared().entriesSince(last + 3).empty());
    EXPECT_EQ(LogStore::shared().entriesSince(last + 2).front().message, "offset -3 ms after 4 tries");
}

TEST(Log, WritesFromTwoThreadsEachAppearOnce) {
    const auto folder = makeTempFolder();
    // A store of its own, so that the ids start at 1 and no other test's entries are counted.
    LogStore store;
    store.setFilePath(folder / "veltrane.log");
    constexpr int perThread = 300;
    const auto writer = [&](std::string name) {
        for (int i = 0; i < perThread; ++i) store.append("nl.veltrane", "capture", LogLevel::notice, name + std::to_string(i));
    };
    std::thread a(writer, "a"), b(writer, "b");
    a.join();
    b.join();

    const auto entries = store.entriesSince();
    std::map<std::string, int> seen;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Position and id agree for both writers together, so numbering an entry and storing it
        // have to be one step; otherwise the threads could swap places between the two.
        EXPECT_EQ(entries[i].id, i + 1);
        ++seen[entries[i].message];
    }
    for (const char* name : {"a", "b"}) {
        for (int i = 0; i < perThread; ++i) {
            const auto message = name + std::to_string(i);
            SCOPED_TRACE(message);
            EXPECT_EQ(seen[message], 1);
        }
    }
    EXPECT_EQ(entries.size(), 2u * perThread);
    // Read while the store is still alive, so the records must have reached the file without
    // waiting for the store to close it.
    const auto text = readFile(folder / "veltrane.log");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 * perThread) << "every entry is one whole line of the file";
    fs::remove_all(folder);
}

// A record that a full disk cut short stays cut, but the records after it each start a line of
// their own, as do those of a later run after a run killed in the middle of one.
TEST(Log, ARecordCutShortIsFollowedByANewLine) {
    const auto folder = makeTempFolder();
    const auto path = folder / "veltrane.log";
    const auto lines = [&] {
        std::vector<std::string> found;
        std::istringstream text(readFile(path));
        // getline also returns a last piece without a line break, so a cut record at the end
        // counts as a line.
        for (std::string line; std::getline(text, line);) found.push_back(line);
        return found;
    };
    // "YYYY-MM-DDTHH:MM:SS.mmmZ " then the category: how every whole record starts.
    const auto isRecord = [](const std::string& line, const std::string& rest) {
        // The time fills positions 0 to 23, with T at 10 and Z at 23, so the rest starts at 24
        // with the space before the category.
        return line.size() > 24 && line[10] == 'T' && line[23] == 'Z' && line.substr(24) == rest;
    };
    {
        LogStore store;
        store.setFilePath(path);
        store.append("nl.veltrane", "plan", LogLevel::notice, "first");
        {
            // Allows 30 bytes more than the file holds now. The inner scope lifts the limit again
            // before the next append.
            const testkit::FileSizeLimit full(fs::file_size(path) + 30);
            store.append("nl.veltrane", "plan", LogLevel::notice, std::string(200, 'x'));
        }
        store.append("nl.veltrane", "plan", LogLevel::notice, "after the full disk");
    }
    auto found = lines();
    ASSERT_EQ(found.size(), 3u) << readFile(path);
    EXPECT_TRUE(isRecord(found[0], " plan: first")) << found[0];
    // Those 30 bytes are the 24 of the time and the 6 of " plan:", so none of the x's got in.
    EXPECT_EQ(found[1].size(), 30u) << "the part that fitted stays";
    EXPECT_TRUE(isRecord(found[2], " plan: after the full disk")) << found[2];

    // Imitates the killed run: the text ends without a line break.
    std::ofstream(path, std::ios::app) << "2025-01-01T00:00:00.000Z plan: killed in the mid";
    {
        LogStore store; // a later run
        store.setFilePath(path);
        // This store did not write the broken line, so it has to learn from the file itself that
        // the last line is still open.
        store.append("nl.veltrane", "store", LogLevel::notice, "next run");
    }
    found = lines();
    // The three lines from before, the killed run's piece and the new record.
    ASSERT_EQ(found.size(), 5u) << readFile(path);
    EXPECT_TRUE(isRecord(found[4], " store: next run")) << found[4];
    fs::remove_all(folder);
}

TEST(Log, TheStoreKeepsTheNewestEntriesWithTheirIds) {
    const auto folder = makeTempFolder();
    // Keeps five entries, so after eight appends the ids 4 to 8 remain. Ids are not handed out
    // again when entries go.
    LogStore store(5, LogStore::defaultRotateAt);
    store.setFilePath(folder / "veltrane.log");
    for (int i = 1; i <= 8; ++i) store.append("nl.veltrane", "plan", LogLevel::notice, "entry " + std::to_string(i));
    const auto ids = [](const std::vector<LogEntry>& entries) {
        std::vector<std::uint64_t> out;
        for (const auto& e : entries) out.push_back(e.id);
        return out;
    };
    EXPECT_EQ(ids(store.entriesSince(0)), (std::vector<std::uint64_t>{4, 5, 6, 7, 8})) << "ids 1 to 3 went";
    // Id 3 would be next but is gone. That is no error: the answer starts at the oldest entry
    // kept, and the jump in ids shows the gap.
    EXPECT_EQ(ids(store.entriesSince(2)), (std::vector<std::uint64_t>{4, 5, 6, 7, 8}));
    EXPECT_EQ(ids(store.entriesSince(6)), (std::vector<std::uint64_t>{7, 8}));
    EXPECT_TRUE(store.entriesSince(8).empty());
    EXPECT_EQ(store.entriesSince(0).front().message, "entry 4");
    fs::remove_all(folder);
}

TEST(Log, TheFileIsRotatedOncePastItsSize) {
    const auto folder = makeTempFolder();
    const auto path = folder / "veltrane.log";
    const std::string message(100, 'x');
    {
        LogStore store(LogStore::defaultKeep, 1000);
        store.setFilePath(path);
        // A record takes 24 bytes for the time, 9 for " sensor: ", 100 for the message and 1 for
        // the line break: 134. Seven fit in 1000 bytes (938) and an eighth would make 1072, so 7
        // go to the older file and 5 stay in the current one. A second rotation would replace the
        // older file and lose records.
        for (int i = 0; i < 12; ++i) store.append("nl.veltrane", "sensor", LogLevel::notice, message);
    }
    const auto current = readFile(path);
    const auto older = readFile(folder / "veltrane.log.1");
    EXPECT_LE(current.size(), 1000u);
    // Holds only if the rotation comes before the record that would pass the limit, not after it.
    EXPECT_LE(older.size(), 1000u);
    EXPECT_EQ(std::count(current.begin(), current.end(), '\n') + std::count(older.begin(), older.end(), '\n'), 12)
        << "one rotation loses nothing";
    struct stat status {};
    ASSERT_EQ(::stat((folder / "veltrane.log").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((folder / "veltrane.log.1").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    {
        // A later run starts from the file's size on disk.
        LogStore store(LogStore::defaultKeep, current.size() + 10);
        // The current file has 670 bytes, so the limit is 680 and another 134 do not fit. A store
        // that counted from 0 would see no need to rotate.
        store.setFilePath(path);
        store.append("nl.veltrane", "sensor", LogLevel::notice, message);
    }
    // The former current file has taken the older one's place, so the seven oldest records are
    // gone.
    EXPECT_EQ(readFile(folder / "veltrane.log.1"), current);
    fs::remove_all(folder);
}

TEST(Log, FileIsPrivateAndAppendedTo) {
    const auto folder = makeTempFolder();
    // Neither folder below the temporary one exists yet, so the store has to create both.
    const auto path = folder / "state" / "veltrane" / "veltrane.log";
    {
        LogStore store;
        store.setFilePath(path);
        store.append("nl.veltrane", "store", LogLevel::notice, "opened\nsecond line");
    }
    {
        LogStore store; // a later run appends
        store.setFilePath(path);
        store.append("nl.veltrane", "mist", LogLevel::error, "GET /api failed");
    }
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Only the owner may read or write the file, and only the owner may enter its folder.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const std::string text = readFile(path);
    const auto firstEnd = text.find('\n');
    ASSERT_NE(firstEnd, std::string::npos);
    // "YYYY-MM-DDTHH:MM:SS.mmmZ " then the entry
    EXPECT_EQ(text.substr(24, firstEnd + 1 - 24), " store: opened\n");
    EXPECT_EQ(text[10], 'T');
    EXPECT_EQ(text[23], 'Z');
    const auto rest = text.substr(firstEnd + 1);
    // Further lines of a message are indented by four spaces, so they cannot pass for a new
    // record: 4 + 11 + the line break = 16 characters.
    EXPECT_EQ(rest.substr(0, 16), "    second line\n");
    // Skips those 16 characters and the 24 of the second record's time. An error is marked with
    // "failure" after the category; a notice has no mark.
    EXPECT_EQ(rest.substr(16 + 24), " mist failure: GET /api failed\n");
    fs::remove_all(folder);
}

TEST(Log, AFileThatCannotBeOpenedLeavesTheStoreWorking) {
    const auto folder = makeTempFolder();
    // The temporary stream closes at the end of the statement, so the file exists before the store
    // tries to use it as a folder.
    std::ofstream(folder / "plain-file") << "x";
    LogStore store;
    // Fails for every user, root included, which a folder without write permission would not.
    store.setFilePath(folder / "plain-file" / "veltrane.log"); // its folder is a file
    store.append("nl.veltrane", "update", LogLevel::error, "release check failed");
    store.append("nl.veltrane", "update", LogLevel::notice, "latest release v1.2");
    // Both entries are in memory although neither could be written, so a failed open costs only
    // the file.
    const auto entries = store.entriesSince();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].message, "latest release v1.2");
    fs::remove_all(folder);
}

TEST(Log, DefaultFilePlace) {
    // Copies the value, because the pointer from getenv may no longer hold after setenv changes
    // the variable.
    const auto saved = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto home = saved("HOME"), state = saved("XDG_STATE_HOME");
    struct Case {
        const char* name;
        const char* home;
        const char* state;
        std::optional<fs::path> expected;
    };
    // The state folder is used only when it is an absolute path; unset, empty and relative all
    // fall back to the home. With neither variable there is no path at all.
    const std::vector<Case> cases = {
        {"state folder", "/home/u", "/var/state", fs::path("/var/state/veltrane/veltrane.log")},
        {"no state folder", "/home/u", nullptr, fs::path("/home/u/.local/state/veltrane/veltrane.log")},
        {"empty state folder", "/home/u", "", fs::path("/home/u/.local/state/veltrane/veltrane.log")},
        {"relative state folder ignored", "/home/u", "rel", fs::path("/home/u/.local/state/veltrane/veltrane.log")},
        {"no home", nullptr, nullptr, std::nullopt},
    };
    // A null pointer unsets the variable, which keeps unset apart from set but empty.
    const auto put = [](const char* name, const char* value) {
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put("HOME", c.home);
        put("XDG_STATE_HOME", c.state);
        EXPECT_EQ(LogStore::defaultFilePath(), c.expected);
    }
    // Puts the environment back for the tests that follow in this process. A failed EXPECT above
    // does not return, so this is reached then too.
    put("HOME", home ? home->c_str() : nullptr);
    put("XDG_STATE_HOME", state ? state->c_str() : nullptr);
}
