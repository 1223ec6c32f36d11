#include "recording/SessionDirectory.hpp"

#include "capturefiles/MappedFile.hpp"
#include "hints/base/JSONPath.hpp"
#include "host/BoundedJSON.hpp"
#include "host/JSONEncodingError.hpp"
#include "host/RegularFile.hpp"
#include "mist/LocalizedText.hpp"
#include "recording/JSONTopLevel.hpp"
#include "recording/RecordingError.hpp"
#include "recording/RecordingFile.hpp"
#include "recording/SessionRecordLock.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace veltrane {

using nlohmann::json;
namespace fs = std::filesystem;
namespace jp = jsonpath;

namespace {

// A JSON file of the folder; none when it does not exist. A FIFO in its place would hang the reader
// (and a writer of session.json with it, which holds its folder's lock), a link to a device
// would fill memory: it is read by the rule for files of a folder we are given.
std::optional<std::string> readJSONFile(const fs::path& path) { return RegularFile::read(path, FileKind::sessionRecord); }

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

// Which file a path names: whether there is one and, if so, its inode. Every writer of a session
// record replaces the file, so another writer's record is another inode; its times and size tell
// an inode number the file system gave out again.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0; ///< nanoseconds
    std::int64_t changed = 0;  ///< nanoseconds
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

FileIdentity identityOf(const fs::path& path) {
    struct stat attributes {};
    if (::lstat(path.c_str(), &attributes) != 0) return {};
    const auto nanoseconds = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
    return {true, attributes.st_dev, attributes.st_ino, attributes.st_size, nanoseconds(attributes.st_mtim),
            nanoseconds(attributes.st_ctim)};
}

// A reader sees the old file or the new one, whole, also after a crash. With `expected`, the file
// is replaced only while it is still the one the caller read: false, and nothing written, when
// another writer replaced it since.
bool replaceAtomically(const fs::path& target, std::string_view bytes, const FileIdentity* expected = nullptr) {
    // The temporaries of the files the folder's sessions write: "<name>.tmp-<random>", locked while
    // written, so that the next write of the file, or the start's sweep, removes what a crash left.
    StagedFile staged(target, bytes);
    // As late as can be: only a writer that holds no folder lock comes between the two.
    if (expected && identityOf(target) != *expected) return false;
    staged.place();
    // Its failure says that the new file is in place.
    syncFolderOf(target);
    return true;
}

template <typename T>
T decodedRecord(const json& j, std::string_view name) {
    try {
        return j.get<T>();
    } catch (const json::exception& error) {
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, error.what());
    } catch (const std::bad_alloc&) {
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, tooLargeToRead(name));
    } catch (const std::length_error&) {
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, tooLargeToRead(name));
    }
}

} // namespace

fs::path SessionDirectory::pcapURL(Radio radio) const { return url / (std::string(rawValue(radio)) + ".pcap"); }

fs::path SessionDirectory::statusURL(Radio radio) const { return url / (std::string(rawValue(radio)) + ".status"); }

std::array<fs::path, 5> SessionDirectory::recordingFiles() const {
    return {pcapURL(Radio::capA), statusURL(Radio::capA), pcapURL(Radio::capB), statusURL(Radio::capB), metadataURL()};
}

json SessionDirectory::parseStored(std::string_view data, std::string_view name) {
    if (nestedTooDeep(data, nestingLimit))
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted,
                                fmt::format("{} nests deeper than {} levels", name, nestingLimit));
    try {
        return parseBounded(data, name, valueBudget);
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
    const auto file = RegularFile::open(path, FileKind::captureFile);
    if (!file) return std::nullopt;
    if (file->size() == 0) return PcapContents{127, {}, std::nullopt};
    return PcapFile::read(path);
}

namespace {

// What this process last wrote to a session.json, so that a rewrite over its own file need not
// parse and decode it again: the same bytes hold the same label and keys. Only the last file is
// kept, so that a process writing many folders does not keep them all.
struct Written {
    std::string path;
    std::string bytes;
    std::optional<std::string> label;
    json carried; ///< the unknown top-level keys it holds
};

// The file holds exactly `bytes`. Compared piece by piece: reading the whole file into a new text
// and hashing it took a good part of a rewrite.
bool holdsExactly(const fs::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat attributes {};
    bool same = ::fstat(fd, &attributes) == 0 && S_ISREG(attributes.st_mode) &&
                static_cast<std::uintmax_t>(attributes.st_size) == bytes.size();
    std::vector<char> piece(same ? std::min<std::size_t>(bytes.size() + 1, 1 << 20) : 0);
    std::size_t at = 0;
    while (same) {
        const auto n = ::read(fd, piece.data(), piece.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            same = n == 0 && at == bytes.size();
            break;
        }
        const auto got = static_cast<std::size_t>(n);
        same = got <= bytes.size() - at && std::memcmp(piece.data(), bytes.data() + at, got) == 0;
        at += got;
    }
    ::close(fd);
    return same;
}

// The old file, none when it cannot be read.
std::optional<std::string> storedBytes(const fs::path& path) {
    try {
        return readJSONFile(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// What a rewrite keeps of the old file: its label when it decodes as a record, and its unknown
// top-level keys when it is JSON at all (an object's; nothing of an invalid file). The file is
// checked whole but only its other keys' values are built: the elements of the long lenient
// lists can never reject the record, so for those only whether each is a list matters, and
// building them took nearly all of a rewrite over a file another writer changed.
struct OldFile {
    bool decodes = false;
    std::optional<std::string> label;
    json carried = json::object();
};

OldFile oldFile(const std::optional<std::string>& bytes) {
    if (!bytes) return {};
    const auto top = JSONTopLevel::scan(*bytes, SessionDirectory::nestingLimit);
    if (!top || !top->isObject) return {};
    const auto& known = SessionMetadata::keys();
    OldFile old;
    json record = json::object();
    // The values built, counted over every member: the file's budget is the whole file's.
    std::size_t left = SessionDirectory::valueBudget;
    const auto built = [&](std::string_view value) {
        std::size_t counted = 0;
        auto parsed = parseBounded(value, SessionDirectory::metadataName, left, std::numeric_limits<int>::max(), &counted);
        left -= counted;
        return parsed;
    };
    try {
        // A key given twice keeps its last value, as in the library's parse.
        for (const auto& member : top->members) {
            if (std::find(known.begin(), known.end(), member.key) == known.end()) {
                old.carried[member.key] = built(member.value);
            } else if ((member.key == "tunes" || member.key == "captures") && member.value.front() == '[') {
                record[member.key] = json::array();
            } else {
                record[member.key] = built(member.value);
            }
        }
    } catch (const std::exception&) {
        // not JSON, or more than a record may build: nothing of it is kept
        return {};
    }
    try {
        old.label = decodedRecord<SessionMetadata>(record, SessionDirectory::metadataName).label;
        old.decodes = true;
    } catch (const std::exception&) {
        // not a record this build reads: it keeps no label, its unknown keys are still carried
    }
    return old;
}

// The two long lists of a record are written by hand, in the form the JSON library gives them:
// building them as JSON trees first took most of a rewrite's time.
// The library's own shortest form, "1.0" for a whole number, so the lists read as it writes them.
template <typename Path>
std::string numberText(double x, Path path) {
    if (!std::isfinite(x)) throw JSONEncodingError(fmt::format("{}: a number that is not finite cannot be written", path()));
    std::array<char, 64> buffer{};
    char* begin = buffer.data();
    char* end = nlohmann::detail::to_chars(begin, begin + buffer.size(), x);
    return std::string(begin, end);
}

std::string textJSON(const std::string& text) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        return c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
    });
    if (plain) {
        std::string quoted;
        quoted.reserve(text.size() + 2);
        return quoted.append(1, '"').append(text).append(1, '"');
    }
    return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

class ListWriter {
public:
    // Writing on after `elements` elements already in `out`.
    ListWriter(std::string& out, std::size_t elements) : out_(out), elements_(elements) {}
    void beginElement() {
        out_ += elements_++ == 0 ? std::string_view("[\n    {") : std::string_view(",\n    {");
        fields_ = 0;
    }
    void field(std::string_view key, std::string_view value) {
        out_ += fields_++ == 0 ? std::string_view("\n      \"") : std::string_view(",\n      \"");
        out_ += key;
        out_ += "\": ";
        out_ += value;
    }
    void quoted(std::string_view key, std::string_view plain) {
        field(key, "\"");
        out_ += plain;
        out_ += '"';
    }
    void endElement() { out_ += fields_ == 0 ? "}" : "\n    }"; }

private:
    std::string& out_;
    std::size_t elements_;
    std::size_t fields_ = 0;
};

void writeTune(ListWriter& list, const SessionMetadata::Tune& t, std::size_t k) {
    list.beginElement();
    if (t.center1MHz) list.field("center1MHz", std::to_string(*t.center1MHz));
    list.field("primaryMHz", std::to_string(t.primaryMHz));
    list.quoted("radio", rawValue(t.radio));
    if (t.reason) list.field("reason", textJSON(t.reason->text));
    list.field("time", numberText(t.time, [k] { return fmt::format("tunes[{}].time", k); }));
    list.field("widthMHz", std::to_string(t.widthMHz));
    list.endElement();
}

void writeCapture(ListWriter& list, const SessionMetadata::Capture& c, std::size_t k) {
    list.beginElement();
    if (c.ended) list.field("ended", numberText(*c.ended, [k] { return fmt::format("captures[{}].ended", k); }));
    list.field("filter", textJSON(c.filter));
    list.quoted("kind", rawValue(c.kind));
    list.quoted("radio", rawValue(c.radio));
    list.field("started", numberText(c.started, [k] { return fmt::format("captures[{}].started", k); }));
    if (c.target) list.quoted("target", c.target->description());
    list.endElement();
}

// Equal values that also encode alike: 0.0 and -0.0 compare equal but are written apart.
bool sameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }
bool sameBits(const std::optional<double>& a, const std::optional<double>& b) {
    return a.has_value() == b.has_value() && (!a || sameBits(*a, *b));
}
bool encodesAlike(const SessionMetadata::Tune& a, const SessionMetadata::Tune& b) {
    return a == b && sameBits(a.time, b.time);
}
bool encodesAlike(const SessionMetadata::Capture& a, const SessionMetadata::Capture& b) {
    return a == b && sameBits(a.started, b.started) && sameBits(a.ended, b.ended);
}

// A long list as the last write encoded it, element by element. A session's rewrites mostly add
// to the end of its lists, so the unchanged head is copied rather than encoded again: encoding
// their numbers was the larger part of a rewrite.
template <typename T>
struct EncodedList {
    std::vector<T> elements;
    std::vector<std::size_t> ends; ///< where each element's bytes end in `text`
    std::string text;              ///< the list without its closing bracket

    template <typename Encode>
    void update(const std::vector<T>& list, Encode encode) {
        std::size_t kept = 0;
        const auto common = std::min(list.size(), elements.size());
        while (kept < common && encodesAlike(list[kept], elements[kept])) ++kept;
        try {
            elements.resize(kept);
            ends.resize(kept);
            text.resize(kept == 0 ? 0 : ends.back());
            ListWriter writer(text, kept);
            for (std::size_t k = kept; k < list.size(); ++k) {
                encode(writer, list[k], k);
                elements.push_back(list[k]);
                ends.push_back(text.size());
            }
        } catch (...) {
            *this = {};
            throw;
        }
    }
    void appendTo(std::string& out) const {
        out += text;
        out += elements.empty() ? "[]" : "\n  ]";
    }
};

struct EncodedLists {
    EncodedList<SessionMetadata::Capture> captures;
    EncodedList<SessionMetadata::Tune> tunes;
};

// What a write of session.json keeps for the next one: the file it wrote and its encoded lists.
// One for the process, lent to one writer at a time, so that writers of different folders, which
// hold different locks, never share it; a writer that finds it lent writes without it, and the
// cache of the writer that ends last is kept.
struct RecordCache {
    std::optional<Written> written;
    EncodedLists lists;
};

class LentCache {
public:
    LentCache() {
        std::lock_guard held(mutex());
        if (idle()) {
            cache = std::move(*idle());
            idle().reset();
        }
    }
    ~LentCache() {
        std::lock_guard held(mutex());
        idle() = std::move(cache);
    }
    LentCache(const LentCache&) = delete;
    LentCache& operator=(const LentCache&) = delete;

    RecordCache cache;

private:
    // Held only to lend or take back: never across an encoding or a file-system call.
    static std::mutex& mutex() {
        static auto* const lock = new std::mutex;
        return *lock;
    }
    static std::optional<RecordCache>& idle() {
        static auto* const kept = new std::optional<RecordCache>(RecordCache{});
        return *kept;
    }
};

// Brings the encoded lists up to `metadata`'s. Throws JSONEncodingError.
void encodeLists(EncodedLists& lists, const SessionMetadata& metadata) {
    lists.captures.update(metadata.captures, writeCapture);
    lists.tunes.update(metadata.tunes, writeTune);
}

// The encoding with the two lists, as encodeLists left them, placed after their keys. Only a
// top-level key starts a line with two spaces: a line feed inside a text is escaped.
std::string spliced(const EncodedLists& lists, const std::string& text) {
    const auto place = [&](std::string_view key) {
        const std::string line = "\n  \"" + std::string(key) + "\": []";
        const auto at = text.find(line);
        if (at == std::string::npos) throw JSONEncodingError(fmt::format("{}: the list could not be placed", key));
        return at + line.size() - 2;
    };
    // "captures" sorts before "tunes".
    const auto first = place("captures");
    const auto second = place("tunes");
    std::string out;
    out.reserve(text.size() + lists.captures.text.size() + lists.tunes.text.size());
    out.append(text, 0, first);
    lists.captures.appendTo(out);
    out.append(text, first + 2, second - first - 2);
    lists.tunes.appendTo(out);
    out.append(text, second + 2);
    return out;
}

// The record's encoding with `carried`, the old file's keys that this build does not know, in place
// of the file `read`, the one they were read from; false when that is no longer the file there.
// The lists are encoded here unless the caller did so already.
bool store(RecordCache& cache, const fs::path& path, const SessionMetadata& metadata,
           const std::optional<std::string>& label, json carried, const FileIdentity& read, bool listsEncoded = false) {
    if (!listsEncoded) encodeLists(cache.lists, metadata);
    auto encoded = encodedWithoutLongLists(metadata, true);
    if (label) encoded["label"] = *label;
    else encoded.erase("label");
    for (auto& [key, value] : carried.items()) encoded[key] = value;
    auto text = spliced(cache.lists, SessionDirectory::dumpStored(encoded));
    if (!replaceAtomically(path, text, &read)) return false;
    cache.written = Written{path.string(), std::move(text), label, std::move(carried)};
    return true;
}

// How often a write reads the record again when a writer outside the folder lock replaced it
// between the read and the write; past that the write fails rather than take the other's record away.
constexpr int readsOfARecord = 8;

// One read of the old record and the write over it: false when the file was replaced meanwhile.
bool writeOver(RecordCache& cache, const fs::path& path, const SessionMetadata& metadata) {
    const auto read = identityOf(path);
    const auto& known = cache.written;
    if (known && known->path == path.string() && holdsExactly(path, known->bytes))
        return store(cache, path, metadata, known->label, known->carried, read);
    // Reading and checking the old file takes about as long as encoding the long lists, which do
    // not depend on it: the two run side by side.
    std::future<OldFile> reading;
    try {
        reading = std::async(std::launch::async, [&path] { return oldFile(storedBytes(path)); });
    } catch (const std::system_error&) {
        auto old = oldFile(storedBytes(path));
        return store(cache, path, metadata, old.decodes ? old.label : metadata.label, std::move(old.carried), read);
    }
    encodeLists(cache.lists, metadata);
    auto old = reading.get();
    return store(cache, path, metadata, old.decodes ? old.label : metadata.label, std::move(old.carried), read, true);
}

// `write` (one read and the write over it) until it finds the file as it read it.
template <typename Write>
void untilUnchanged(const fs::path& path, Write write) {
    for (int reads = 1; !write(); ++reads)
        if (reads == readsOfARecord) throw FileWriteError(path, EBUSY);
}

} // namespace

void SessionDirectory::writeMetadata(const SessionMetadata& metadata) const {
    const SessionRecordLock held(url);
    LentCache lent;
    const auto path = metadataURL();
    untilUnchanged(path, [&] { return writeOver(lent.cache, path, metadata); });
}

bool SessionDirectory::updateMetadata(const std::function<bool(SessionMetadata&)>& change) const {
    const SessionRecordLock held(url);
    LentCache lent;
    const auto path = metadataURL();
    bool written = false;
    untilUnchanged(path, [&] {
        written = false;
        const auto read = identityOf(path);
        const auto bytes = readJSONFile(path);
        if (!bytes) return true;
        auto record = decodedRecord<SessionMetadata>(parseStored(*bytes, metadataName), metadataName);
        if (!change(record)) return true;
        written = store(lent.cache, path, record, record.label, oldFile(bytes).carried, read);
        return written;
    });
    return written;
}

void SessionDirectory::storeMetadata(const SessionMetadata& metadata) const {
    LentCache lent;
    const auto path = metadataURL();
    untilUnchanged(path, [&] {
        const auto read = identityOf(path);
        return store(lent.cache, path, metadata, metadata.label, oldFile(storedBytes(path)).carried, read);
    });
}

std::optional<SessionMetadata> SessionDirectory::readMetadata() const {
    const auto bytes = readJSONFile(metadataURL());
    if (!bytes) return std::nullopt;
    return decodedRecord<SessionMetadata>(parseStored(*bytes, metadataName), metadataName);
}

void SessionDirectory::setLabel(const std::optional<std::string>& label) const {
    const SessionRecordLock held(url);
    const auto path = metadataURL();
    auto text = label ? trimmedWhiteSpace(*label) : std::string();
    const auto given = text.empty() ? std::nullopt : std::optional(std::move(text));
    LentCache lent;
    untilUnchanged(path, [&] {
        const auto read = identityOf(path);
        const auto bytes = readJSONFile(path);
        if (!bytes) throw FileError(path, ENOENT);
        auto record = decodedRecord<SessionMetadata>(parseStored(*bytes, metadataName), metadataName);
        record.label = given;
        return store(lent.cache, path, record, given, oldFile(bytes).carried, read);
    });
}

namespace {

// The file system cannot do this kind of call at all (exFAT, FAT and some network shares have no
// hard links; FUSE file systems often know no rename flags), as opposed to a failure of this call.
bool unsupported(int code) { return code == EPERM || code == EOPNOTSUPP || code == ENOSYS || code == EINVAL; }

// `bytes` as the new file `target`, refused (EEXIST) when there is one; the last resort where
// nothing can move a whole file into place without replacing one: a kill in the middle leaves
// it cut. Returns errno, 0 when written.
int createExclusively(const fs::path& target, std::string_view bytes) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    int failed = writeAll(fd, bytes);
    if (!failed && ::fsync(fd) != 0) failed = errno;
    if (::close(fd) != 0 && !failed) failed = errno;
    // What a full disk left of it would stay for ever, unreadable, and keep every later verdict out.
    if (failed) ::unlink(target.c_str());
    return failed;
}

} // namespace

void SessionDirectory::writeJudged(const JudgedVerdict& verdict) const {
    const auto target = judgedURL();
    struct stat attributes {};
    if (::lstat(target.c_str(), &attributes) == 0) return;
    const auto bytes = dumpStored(json(verdict));
    // A file written in place and cut by a kill would be kept for ever, unreadable: a whole one is
    // linked into place instead, or else renamed into place by a rename that refuses to replace,
    // and only where the file system can do neither is it created in place; none of the three
    // ever replaces a verdict that is there.
    // Removed as this goes, unless renamed into place.
    const StagedFile staged(target, bytes);
    const auto& temporary = staged.temporary();
    int failed = ::link(temporary.c_str(), target.c_str()) != 0 ? errno : 0;
    if (failed && unsupported(failed)) {
        failed = ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0 ? errno : 0;
        if (failed && unsupported(failed)) failed = createExclusively(target, bytes);
    }
    if (failed) throw FileWriteError(target, failed);
    syncFolderOf(target);
}

std::optional<JudgedVerdict> SessionDirectory::readJudged() const {
    const auto bytes = readJSONFile(judgedURL());
    if (!bytes) return std::nullopt;
    return decodedRecord<JudgedVerdict>(parseStored(*bytes, judgedName), judgedName);
}

void SessionDirectory::writeMist(const MistSeries& series) const { replaceAtomically(mistURL(), series.encoded()); }

std::optional<MistSeries> SessionDirectory::readMist() const {
    const auto bytes = readJSONFile(mistURL());
    if (!bytes) return std::nullopt;
    return MistSeries::decoded(*bytes);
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
    if (!failed) {
        failed = writeAll(fd, buffer);
        // What a full disk took of the batch goes again: the retry writes every scan of it, and
        // a line left cut would stay for good.
        if (failed) (void)::ftruncate(fd, attributes.st_size);
    }
    ::close(fd);
    if (failed) throw FileWriteError(path, failed);
}

namespace {

// Each line of `file` that is not empty and no longer than `longest`, without its line feed, read
// a piece at a time: only the line under way is kept, and no more of it than a line can hold.
// Past `most` bytes (a file that grew since it was opened) the file is too large. Throws FileError
// (after the lines read before the failure).
void eachLineOf(const RegularFile& file, std::size_t longest, std::uintmax_t most,
                const std::function<void(std::string_view)>& take) {
    std::string chunk(std::size_t{64} << 10, '\0');
    std::string line;
    bool overlong = false;
    std::uintmax_t read = 0;
    for (;;) {
        const auto n = ::read(file.fd(), chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError(file.path(), errno);
        }
        if (n == 0) break;
        read += static_cast<std::uintmax_t>(n);
        if (read > most) throw RegularFile::tooLarge(file.path(), file.kind());
        std::string_view piece(chunk.data(), static_cast<std::size_t>(n));
        while (!piece.empty()) {
            const auto end = piece.find('\n');
            const auto part = piece.substr(0, end);
            if (!overlong && line.size() + part.size() > longest) {
                overlong = true;
                line.clear();
            }
            if (!overlong) line += part;
            if (end == std::string_view::npos) break;
            if (!overlong && !line.empty()) take(line);
            line.clear();
            overlong = false;
            piece.remove_prefix(end + 1);
        }
    }
    if (!overlong && !line.empty()) take(line);
}

// The scans of a survey's lines as they come, against the file's one budget: a 1 GiB file of
// short lines is as many values as one long line.
class SurveyLines {
public:
    // One line that is not empty.
    void take(std::string_view line) {
        if (left_ == 0) throw refused();
        std::optional<json> parsed;
        std::size_t counted = 0;
        try {
            // A line nested too deep is skipped as a damaged one; past the budget the file is
            // refused.
            if (!nestedTooDeep(line, SessionDirectory::nestingLimit))
                parsed = parseBounded(line, SessionDirectory::surveyName, left_, SessionDirectory::nestingLimit, &counted);
        } catch (const json::exception&) {
            // a line cut by a crash: the rest still reads
        }
        if (!parsed) return;
        left_ -= counted;
        try {
            scans_.push_back(parsed->get<SurveyScan>());
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::length_error&) {
            throw;
        } catch (const std::exception&) {
            // a line written by another build
        }
    }

    std::vector<SurveyScan> scans() && { return std::move(scans_); }

    static JSONDecodingError refused() {
        return JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, tooLargeToRead(SessionDirectory::surveyName));
    }

private:
    std::size_t left_ = SessionDirectory::valueBudget;
    std::vector<SurveyScan> scans_;
};

} // namespace

void SessionDirectory::eachStatusLine(Radio radio, const std::function<void(std::string_view)>& take) const {
    const auto file = RegularFile::open(statusURL(radio), FileKind::statusFile);
    if (!file) return;
    eachLineOf(*file, longestStatusLine, std::numeric_limits<std::uintmax_t>::max(), take);
}

std::optional<std::vector<SurveyScan>> SessionDirectory::readSurvey() const { return readSurveyFile(surveyURL()); }

std::optional<std::vector<SurveyScan>> SessionDirectory::readSurveyFile(const fs::path& path) {
    const auto file = RegularFile::open(path, FileKind::surveyFile);
    if (!file) return std::nullopt;
    try {
        SurveyLines lines;
        eachLineOf(*file, longestSurveyLine, FileKind::surveyFile.largest, [&](std::string_view line) { lines.take(line); });
        return std::move(lines).scans();
    } catch (const std::bad_alloc&) {
        throw SurveyLines::refused();
    } catch (const std::length_error&) {
        throw SurveyLines::refused();
    }
}

std::vector<SurveyScan> SessionDirectory::readSurvey(std::string_view data) {
    try {
        SurveyLines lines;
        std::size_t at = 0;
        while (at < data.size()) {
            auto end = data.find('\n', at);
            if (end == std::string_view::npos) end = data.size();
            if (end > at && end - at <= longestSurveyLine) lines.take(data.substr(at, end - at));
            at = end + 1;
        }
        return std::move(lines).scans();
    } catch (const std::bad_alloc&) {
        throw SurveyLines::refused();
    } catch (const std::length_error&) {
        throw SurveyLines::refused();
    }
}

} // namespace veltrane
