#pragma once

// The application's running account: one subsystem, eight categories, one line of text a write.
//
// Every entry goes to two places: the in-process store of this run (LogStore::shared(), read back by
// the diagnostics report) and an append-only file, mode 0600, under $XDG_STATE_HOME/veltrane/
// (default ~/.local/state/veltrane/). The file is opened on the first write; when it cannot be
// opened or written, the entry is still kept in the store: a write never fails.
//
// Threads: loggers and the store may be used from any thread. The store's lock is held only to
// append or copy entries, never while writing the file.

#include <fmt/format.h>

#include <cstdint>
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

    LogStore();
    ~LogStore();
    LogStore(const LogStore&) = delete;
    LogStore& operator=(const LogStore&) = delete;

    // Keeps the entry (stamped with the next id and the current time) and appends it to the file.
    void append(std::string_view subsystem, std::string_view category, LogLevel level, std::string message);

    // The entries whose id is above `lastSeen`, oldest first; 0 gives every entry of the run.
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

    mutable std::mutex mutex_;
    std::vector<LogEntry> entries_;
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
