#include "host/Log.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrane {

// ---- the file ----

struct LogStore::File {
    int fd = -1;
    std::uint64_t size = 0; // as this process has grown it
    std::filesystem::path path;
    std::mutex writing;
    // The file ends inside a record (a full disk cut a write short, or a run was killed in one):
    // the next record starts on a line of its own, not glued to the torn one. Under `writing`.
    bool torn = false;
    ~File() {
        if (fd >= 0) ::close(fd);
    }
    void write(const std::string& record);
};

// Creates every missing folder of `dir` private to the user; existing ones are left as they are.
static bool makeFolders(const std::filesystem::path& dir) {
    std::filesystem::path partial;
    for (const auto& part : dir) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

std::shared_ptr<LogStore::File> LogStore::openFile(const std::optional<std::filesystem::path>& path) {
    auto file = std::make_shared<File>();
    if (!path || !makeFolders(path->parent_path())) return file;
    // Readable too: a record that an earlier run left cut is found by its last byte.
    file->fd = ::open(path->c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    // A file left by an older run with a wider mode is narrowed: the log holds addresses and commands.
    if (file->fd < 0) return file;
    (void)::fchmod(file->fd, 0600);
    struct stat status {};
    if (::fstat(file->fd, &status) == 0) file->size = static_cast<std::uint64_t>(status.st_size);
    char last = '\n';
    if (file->size > 0 && ::pread(file->fd, &last, 1, static_cast<off_t>(file->size - 1)) == 1) file->torn = last != '\n';
    file->path = *path;
    return file;
}

// How much of `text` was written; a full disk or a closed file loses the file's copy only.
static std::size_t writeAll(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const auto n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void LogStore::File::write(const std::string& record) {
    std::lock_guard held(writing);
    std::string closed;
    std::string_view text = record;
    if (torn) {
        closed = '\n' + record;
        text = closed;
    }
    if (const auto done = writeAll(fd, text); done > 0) torn = text[done - 1] != '\n';
}

// One entry of the file: its UTC time, category, " failure" for errors, ": " and the message, whose
// later lines are indented by four spaces so that every entry starts at the beginning of a line.
static std::string fileRecord(const LogEntry& entry) {
    const double whole = std::floor(entry.date);
    const auto seconds = static_cast<std::time_t>(whole);
    auto millis = static_cast<int>(std::floor((entry.date - whole) * 1000));
    if (millis > 999) millis = 999;
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z {}{}: ", utc.tm_year + 1900,
                                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis,
                                  entry.category, entry.level == LogLevel::error ? " failure" : "");
    for (const char c : entry.message) {
        out += c;
        if (c == '\n') out += "    ";
    }
    out += '\n';
    return out;
}

// ---- the store ----

LogStore& LogStore::shared() {
    // Never destroyed: a task handed to the Reaper may still log while the program exits, after
    // the destructors of statics have run.
    static LogStore* const store = new LogStore();
    return *store;
}

LogStore::LogStore() : LogStore(defaultKeep, defaultRotateAt) {}
LogStore::LogStore(std::size_t keep, std::uint64_t rotateAt) : keep_(keep < 1 ? 1 : keep), rotateAt_(rotateAt) {}
LogStore::~LogStore() = default;

std::optional<std::filesystem::path> LogStore::defaultFilePath() {
    std::filesystem::path state;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/') {
        state = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        state = std::filesystem::path(home) / ".local" / "state";
    } else {
        return std::nullopt;
    }
    return state / "veltrane" / "veltrane.log";
}

void LogStore::setFilePath(std::optional<std::filesystem::path> path) {
    std::lock_guard lock(mutex_);
    filePath_ = std::move(path);
    file_.reset();
}

std::shared_ptr<LogStore::File> LogStore::file() {
    // Caller holds mutex_. Opening happens once per path; a failed open is remembered as such.
    if (!file_) file_ = openFile(filePath_ ? filePath_ : defaultFilePath());
    return file_;
}

std::shared_ptr<LogStore::File> LogStore::fileFor(std::size_t recordSize) {
    auto current = file();
    if (current->fd < 0) return current;
    if (current->size > 0 && current->size + recordSize > rotateAt_) {
        // Writers still holding the old file finish into the rotated one, which is harmless.
        auto rotated = current->path;
        rotated += ".1";
        if (::rename(current->path.c_str(), rotated.c_str()) == 0) {
            file_ = openFile(current->path);
            current = file_;
        }
    }
    current->size += recordSize;
    return current;
}

void LogStore::append(std::string_view subsystem, std::string_view category, LogLevel level, std::string message) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    LogEntry entry{0, std::chrono::duration<double>(now).count(), std::string(subsystem), std::string(category),
                   level, std::move(message)};
    const std::string record = fileRecord(entry);
    std::shared_ptr<File> target;
    {
        std::lock_guard lock(mutex_);
        entry.id = ++lastID_;
        entries_.push_back(std::move(entry));
        while (entries_.size() > keep_) entries_.pop_front();
        target = fileFor(record.size());
    }
    if (target->fd >= 0) target->write(record);
}

std::vector<LogEntry> LogStore::entriesSince(std::uint64_t lastSeen) const {
    std::lock_guard lock(mutex_);
    if (entries_.empty()) return {};
    // Ids are dense, so the first newer entry sits lastSeen - (first id - 1) places in.
    const std::uint64_t before = entries_.front().id - 1;
    const std::uint64_t skip = lastSeen > before ? lastSeen - before : 0;
    if (skip >= entries_.size()) return {};
    return {entries_.begin() + static_cast<std::ptrdiff_t>(skip), entries_.end()};
}

// ---- loggers ----

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

void Logger::noticePublic(std::string message) const {
    LogStore::shared().append(subsystem_, category_, LogLevel::notice, std::move(message));
}

void Logger::errorPublic(std::string message) const {
    LogStore::shared().append(subsystem_, category_, LogLevel::error, std::move(message));
}

namespace Log {

#define VELTRANE_LOGGER(name)                                                                                \
    const Logger& name() {                                                                                 \
        static const Logger logger(std::string(subsystem), #name);                                         \
        return logger;                                                                                     \
    }
VELTRANE_LOGGER(sensor)
VELTRANE_LOGGER(capture)
VELTRANE_LOGGER(decode)
VELTRANE_LOGGER(plan)
VELTRANE_LOGGER(mist)
VELTRANE_LOGGER(store)
VELTRANE_LOGGER(update)
VELTRANE_LOGGER(keychain)
#undef VELTRANE_LOGGER

// ---- oneLine ----

static constexpr char32_t replacement = 0xFFFD;

// Decodes UTF-8, each maximal invalid subpart becoming one U+FFFD.
static std::u32string decodeUTF8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 < 0x80) {
            out += b0;
            ++i;
            continue;
        }
        int length = 0;
        char32_t cp = 0;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2, cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3, cp = b0 & 0x0F;
            if (b0 == 0xE0) low = 0xA0;
            if (b0 == 0xED) high = 0x9F; // no surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4, cp = b0 & 0x07;
            if (b0 == 0xF0) low = 0x90;
            if (b0 == 0xF4) high = 0x8F;
        } else {
            out += replacement;
            ++i;
            continue;
        }
        int k = 1;
        for (; k < length && i + k < text.size(); ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) break;
            cp = (cp << 6) | (b & 0x3F);
        }
        out += k == length ? cp : replacement;
        i += static_cast<std::size_t>(k);
    }
    return out;
}

static void encodeUTF8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

static bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Tab and the space separators of Unicode.
static bool isBlank(char32_t c) {
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Code points that extend the character before them into one user-perceived character: the
// combining marks of the Latin, Greek and Cyrillic scripts and of symbols, variation selectors, the
// zero-width joiners, emoji skin tones and tag characters. A fair cut for log text without pulling
// in a full segmentation table.
static bool extendsCharacter(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) || (c >= 0x1AB0 && c <= 0x1AFF) ||
           (c >= 0x1DC0 && c <= 0x1DFF) || c == 0x200C || c == 0x200D || (c >= 0x20D0 && c <= 0x20FF) ||
           (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0x1F3FB && c <= 0x1F3FF) ||
           (c >= 0xE0020 && c <= 0xE007F) || (c >= 0xE0100 && c <= 0xE01EF);
}

static bool isRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

// The end (exclusive) of the first `limit` user-perceived characters of `text`, or none when the
// text has no more than `limit` of them.
static std::optional<std::size_t> endOfCharacters(const std::u32string& text, std::size_t limit) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (count == limit) return i;
        const char32_t first = text[i++];
        if (isRegionalIndicator(first) && i < text.size() && isRegionalIndicator(text[i])) ++i; // a flag
        while (i < text.size() && extendsCharacter(text[i])) {
            // A joiner also takes in the character it joins.
            if (text[i++] == 0x200D && i < text.size()) ++i;
        }
        ++count;
    }
    return std::nullopt;
}

std::string oneLine(std::string_view text) {
    const std::u32string decoded = decodeUTF8(text);
    std::u32string joined;
    std::size_t start = 0;
    const auto takePiece = [&](std::size_t end) {
        std::size_t a = start, b = end;
        while (a < b && isBlank(decoded[a])) ++a;
        while (b > a && isBlank(decoded[b - 1])) --b;
        if (a == b) return;
        if (!joined.empty()) joined += U" | ";
        joined.append(decoded, a, b - a);
    };
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        if (!isLineBreak(decoded[i])) continue;
        takePiece(i);
        // A carriage return followed by a line feed is one break.
        if (decoded[i] == 0x0D && i + 1 < decoded.size() && decoded[i + 1] == 0x0A) ++i;
        start = i + 1;
    }
    takePiece(decoded.size());

    const auto cut = endOfCharacters(joined, 500);
    if (cut) {
        joined.resize(*cut);
        joined += U'\u2026';
    }
    std::string out;
    out.reserve(joined.size());
    for (const char32_t c : joined) encodeUTF8(c, out);
    return out;
}

} // namespace Log

} // namespace veltrane
