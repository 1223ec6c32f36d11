#include "recording/SessionDirectory.hpp"

#include "capturefiles/MappedFile.hpp"
#include "host/JSONEncodingError.hpp"
#include "recording/RecordingError.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace veltrane {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The whole file; none when it does not exist.
std::optional<std::string> readWhole(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw FileError(path, errno);
    }
    std::string bytes;
    char buffer[65'536];
    for (;;) {
        const auto n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            ::close(fd);
            throw FileError(path, code);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// Returns errno of the first failure, 0 when all was written.
int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw FileWriteError(folder, errno);
    const int failed = ::fsync(fd) != 0 ? errno : 0;
    ::close(fd);
    // Some file systems cannot sync a folder; the rename itself has happened.
    if (failed != 0 && failed != EINVAL && failed != EROFS) throw FileWriteError(folder, failed);
}

// A hidden file beside `target` holding `bytes`, synced and closed; its path.
fs::path writeTemporary(const fs::path& target, std::string_view bytes) {
    std::string name = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) throw FileWriteError(target, errno);
    int failed = ::fchmod(fd, 0644) != 0 ? errno : 0;
    if (!failed) failed = writeAll(fd, bytes);
    if (!failed && ::fsync(fd) != 0) failed = errno;
    if (::close(fd) != 0 && !failed) failed = errno;
    if (failed) {
        ::unlink(name.c_str());
        throw FileWriteError(target, failed);
    }
    return name;
}

// A reader sees the old file or the new one, whole, also after a crash.
void replaceAtomically(const fs::path& target, std::string_view bytes) {
    const auto temporary = writeTemporary(target, bytes);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        throw FileWriteError(target, code);
    }
    syncFolder(target.parent_path());
}

// Deeper nesting than `limit` in bytes that may be JSON. Only what parses matters, and in JSON
// that parses every bracket outside a text is matched, so counting them is exact there.
bool nestedTooDeep(std::string_view bytes, int limit) {
    int depth = 0;
    bool inText = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (inText) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inText = false;
        } else if (c == '"') {
            inText = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

template <typename T>
T decodedRecord(const json& j) {
    try {
        return j.get<T>();
    } catch (const json::exception& error) {
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, error.what());
    }
}

std::string trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

} // namespace

fs::path SessionDirectory::pcapURL(Radio radio) const { return url / (std::string(rawValue(radio)) + ".pcap"); }

fs::path SessionDirectory::statusURL(Radio radio) const { return url / (std::string(rawValue(radio)) + ".status"); }

std::array<fs::path, 5> SessionDirectory::recordingFiles() const {
    return {pcapURL(Radio::capA), statusURL(Radio::capA), pcapURL(Radio::capB), statusURL(Radio::capB), metadataURL()};
}

std::mutex& SessionDirectory::recordLock() {
    static std::mutex lock;
    return lock;
}

json SessionDirectory::parseStored(std::string_view data, std::string_view name) {
    if (nestedTooDeep(data, nestingLimit))
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted,
                                fmt::format("{} nests deeper than {} levels", name, nestingLimit));
    try {
        return json::parse(data);
    } catch (const json::exception& error) {
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted,
                                fmt::format("{} is not valid JSON: {}", name, error.what()));
    }
}

std::string SessionDirectory::dumpStored(const json& value) {
    return value.dump(2, ' ', false, json::error_handler_t::replace);
}

std::optional<PcapContents> SessionDirectory::readPcap(Radio radio) const {
    const auto path = pcapURL(radio);
    struct stat attributes {};
    if (::stat(path.c_str(), &attributes) != 0) return std::nullopt;
    if (attributes.st_size == 0) return PcapContents{127, {}, std::nullopt};
    return PcapFile::read(path);
}

namespace {

// The old file as JSON, none when it cannot be read or parsed.
std::optional<json> storedJSON(const fs::path& path) {
    try {
        if (const auto bytes = readWhole(path)) return SessionDirectory::parseStored(*bytes, SessionDirectory::metadataName);
    } catch (const std::exception&) {
        // nothing of it can be used
    }
    return std::nullopt;
}

// The record's encoding with the old file's top-level keys that this build does not know.
void store(const fs::path& path, const SessionMetadata& metadata, std::optional<json> old) {
    auto encoded = json(metadata);
    if (old && old->is_object()) {
        const auto& known = SessionMetadata::keys();
        for (auto& [key, value] : old->items())
            if (std::find(known.begin(), known.end(), key) == known.end()) encoded[key] = std::move(value);
    }
    replaceAtomically(path, SessionDirectory::dumpStored(encoded));
}

} // namespace

void SessionDirectory::writeMetadata(const SessionMetadata& metadata) const {
    std::lock_guard held(recordLock());
    auto record = metadata;
    auto old = storedJSON(metadataURL());
    if (old) {
        try {
            record.label = decodedRecord<SessionMetadata>(*old).label;
        } catch (const std::exception&) {
            // not a record this build reads: it keeps no label, its unknown keys are still carried
        }
    }
    store(metadataURL(), record, std::move(old));
}

void SessionDirectory::storeMetadata(const SessionMetadata& metadata) const {
    store(metadataURL(), metadata, storedJSON(metadataURL()));
}

std::optional<SessionMetadata> SessionDirectory::readMetadata() const {
    const auto bytes = readWhole(metadataURL());
    if (!bytes) return std::nullopt;
    return decodedRecord<SessionMetadata>(parseStored(*bytes, metadataName));
}

void SessionDirectory::setLabel(const std::optional<std::string>& label) const {
    std::lock_guard held(recordLock());
    const auto bytes = readWhole(metadataURL());
    if (!bytes) throw FileError(metadataURL(), ENOENT);
    auto record = decodedRecord<SessionMetadata>(parseStored(*bytes, metadataName));
    auto text = label ? trimmed(*label) : std::string();
    record.label = text.empty() ? std::nullopt : std::optional(std::move(text));
    storeMetadata(record);
}

void SessionDirectory::writeJudged(const JudgedVerdict& verdict) const {
    const auto target = judgedURL();
    struct stat attributes {};
    if (::lstat(target.c_str(), &attributes) == 0) return;
    const auto bytes = dumpStored(json(verdict));
    // A file written in place and cut by a kill would be kept for ever, unreadable: link a whole
    // one into place instead, which still never replaces a verdict that is there.
    const auto temporary = writeTemporary(target, bytes);
    const int failed = ::link(temporary.c_str(), target.c_str()) != 0 ? errno : 0;
    ::unlink(temporary.c_str());
    if (failed) throw FileWriteError(target, failed);
    syncFolder(url);
}

std::optional<JudgedVerdict> SessionDirectory::readJudged() const {
    const auto bytes = readWhole(judgedURL());
    if (!bytes) return std::nullopt;
    return decodedRecord<JudgedVerdict>(parseStored(*bytes, judgedName));
}

void SessionDirectory::appendSurvey(std::span<const SurveyScan> scans) const {
    if (scans.empty()) return;
    std::string buffer;
    for (const auto& scan : scans) {
        if (!std::isfinite(scan.time))
            throw JSONEncodingError("time: a number that is not finite cannot be written");
        buffer += json(scan).dump(-1, ' ', false, json::error_handler_t::replace);
        buffer += '\n';
    }
    const auto path = surveyURL();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw FileWriteError(path, errno);
    struct stat attributes {};
    int failed = ::fstat(fd, &attributes) != 0 ? errno : 0;
    if (!failed && !S_ISREG(attributes.st_mode)) failed = EINVAL;
    if (!failed && attributes.st_size > 0) {
        char last = '\n';
        if (::pread(fd, &last, 1, attributes.st_size - 1) != 1) failed = errno ? errno : EIO;
        else if (last != '\n') buffer.insert(buffer.begin(), '\n');
    }
    if (!failed) failed = writeAll(fd, buffer);
    ::close(fd);
    if (failed) throw FileWriteError(path, failed);
}

std::optional<std::vector<SurveyScan>> SessionDirectory::readSurvey() const {
    const auto bytes = readWhole(surveyURL());
    if (!bytes) return std::nullopt;
    return readSurvey(*bytes);
}

std::vector<SurveyScan> SessionDirectory::readSurvey(std::string_view data) {
    std::vector<SurveyScan> scans;
    std::size_t at = 0;
    while (at < data.size()) {
        auto end = data.find('\n', at);
        if (end == std::string_view::npos) end = data.size();
        if (end > at) {
            try {
                scans.push_back(decodedRecord<SurveyScan>(parseStored(data.substr(at, end - at), surveyName)));
            } catch (const std::exception&) {
                // a line cut by a crash or written by another build: the rest still reads
            }
        }
        at = end + 1;
    }
    return scans;
}

} // namespace veltrane
