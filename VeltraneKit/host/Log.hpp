#pragma once

// The application's running account: one subsystem, eight categories, one line of text a write.
//
// Every entry goes to two places: the in-process store of this run (LogStore::shared(), read back by
// the diagnostics report) and an append-only file, mode 0600, under $XDG_STATE_HOME/veltrane/
// (default ~/.local/state/veltrane/). The file is opened on the first write; when it cannot be
// opened or written, the entry is still kept in the store: a write never fails.
//
// A live session logs every sensor command for hours, so both are bounded: the store keeps the
// newest entries of the run (ids stay dense, so the first id kept says how many went), and the
// file, once past its size, becomes "veltrane.log.1" (replacing an older one) and starts anew.
//
// Threads: loggers and the store may be used from any thread. The store's lock is held only to
// append or copy entries, never while writing the file. The file's own lock is held across each
// write, so that a record after one that a full disk cut short starts on a line of its own.

#include <fmt/format.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane {

enum class LogLevel {
    notice, // the unified log's "default" level: the ordinary account
    error,  // failures
};

struct LogEntry {
    std::uint64_t id = 0; // 1 for the first entry of the run, then increasing by one
    double date = 0;      // seconds since 1970
    std::string subsystem;
    std::string category;
    LogLevel level = LogLevel::notice;
    std::string message;

    friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

// The entries of this run, in the order they were written.
class LogStore {
public:
    // The one store of the process, created on first use.
    static LogStore& shared();

    // About 5 MB of entries, and a file of days of ordinary use.
    static constexpr std::size_t defaultKeep = 20000;
    static constexpr std::uint64_t defaultRotateAt = 16ull << 20;

    LogStore();
    LogStore(std::size_t keep, std::uint64_t rotateAt);
    ~LogStore();
    LogStore(const LogStore&) = delete;
    LogStore& operator=(const LogStore&) = delete;

    // Keeps the entry (stamped with the next id and the current time) and appends it to the file.
    void append(std::string_view subsystem, std::string_view category, LogLevel level, std::string message);

    // The entries kept whose id is above `lastSeen`, oldest first; 0 gives every entry kept. The
    // oldest entries of a long run are gone: ids 1 to the first id kept less one.
    std::vector<LogEntry> entriesSince(std::uint64_t lastSeen = 0) const;

    // Where the file goes from the next write on: the given path, or with none the default place
    // ($XDG_STATE_HOME/veltrane/veltrane.log, else ~/.local/state/veltrane/veltrane.log). Tests
    // point it at a folder of their own.
    void setFilePath(std::optional<std::filesystem::path> path);

    // The default place of the file as the environment gives it now; none without a home folder.
    static std::optional<std::filesystem::path> defaultFilePath();

private:
    struct File;
    static std::shared_ptr<File> openFile(const std::optional<std::filesystem::path>& path);
    std::shared_ptr<File> file();

    // The file's size, and its rotation once past rotateAt_. Caller holds mutex_.
    std::shared_ptr<File> fileFor(std::size_t recordSize);

    const std::size_t keep_;
    const std::uint64_t rotateAt_;
    mutable std::mutex mutex_;
    std::deque<LogEntry> entries_;
    std::uint64_t lastID_ = 0;
    std::optional<std::filesystem::path> filePath_;
    std::shared_ptr<File> file_; // opened (or failed) for filePath_; null until the first write
};

// The logger of one category of the subsystem "nl.veltrane".
class Logger {
public:
    Logger(std::string subsystem, std::string category);

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    // The message at the default level, as written.
    void noticePublic(std::string message) const;
    // The message at the error level, as written.
    void errorPublic(std::string message) const;

    // Lines with several values: every argument is written as it is, like the messages above.
    template <class... Args>
    void notice(fmt::format_string<Args...> format, Args&&... args) const {
        noticePublic(fmt::format(format, std::forward<Args>(args)...));
    }
    template <class... Args>
    void error(fmt::format_string<Args...> format, Args&&... args) const {
        errorPublic(fmt::format(format, std::forward<Args>(args)...));
    }

private:
    std::string subsystem_;
    std::string category_;
};

namespace Log {

inline constexpr std::string_view subsystem = "nl.veltrane";

// One logger per category, each created once on first use.
const Logger& sensor();
const Logger& capture();
const Logger& decode();
const Logger& plan();
const Logger& mist();
const Logger& store();
const Logger& update();
// One line per call of the secret store; never a token.
const Logger& keychain();

// Condenses multi-line text into one line: the non-blank lines, trimmed, joined with " | ", cut to
// 500 characters followed by "…" when longer. Invalid UTF-8 becomes U+FFFD.
std::string oneLine(std::string_view text);

} // namespace Log

} // namespace veltrane
