#include "recording/CaptureRecorder.hpp"

#include "capturefiles/MappedFile.hpp"
#include "capturefiles/PcapFile.hpp"
#include "host/FailureText.hpp"
#include "host/Log.hpp"
#include "recording/CaptureStatusLine.hpp"
#include "recording/RecordingError.hpp"
#include "recording/RecordingReservation.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace veltrane {

namespace {

// A recorder failure that is no std::exception, as its status and log line tell it.
constexpr std::string_view unknownFailure = "unknown error";

// The queue's label as the system knows it; a Linux thread name holds 15 bytes, so the thread
// carries its tail.
constexpr const char* syncThreadName = "recording-sync";

void appendWord(std::string& out, std::uint32_t value, bool bigEndian) {
    char bytes[4];
    for (int i = 0; i < 4; ++i) {
        const int shift = bigEndian ? 24 - 8 * i : 8 * i;
        bytes[i] = static_cast<char>((value >> shift) & 0xFF);
    }
    out.append(bytes, 4);
}

bool isBigEndianMagic(std::string_view header) {
    return header.starts_with("\xa1\xb2\xc3\xd4") || header.starts_with("\xa1\xb2\x3c\x4d");
}

std::uint64_t fileSize(int fd, const std::filesystem::path& path) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw FileWriteError(path, errno);
    return static_cast<std::uint64_t>(info.st_size);
}

// Up to `size` bytes from `from`, fewer only at the end of the file; -1 with errno on a failure.
ssize_t readAt(int fd, char* into, std::size_t size, std::uint64_t from) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, into + got, size - got, static_cast<off_t>(from + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Throws FileError.
std::string bytesAt(int fd, const std::filesystem::path& path, std::uint64_t from, std::size_t size) {
    std::string bytes(size, '\0');
    const ssize_t got = readAt(fd, bytes.data(), size, from);
    if (got < 0) throw FileError(path, errno);
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
}

// A writer killed mid-line leaves a tail without its line feed; the next line must not be glued
// to it. The file keeps everything up to its last line feed.
void cutToLastLine(int fd, const std::filesystem::path& path) {
    auto at = fileSize(fd, path);
    std::uint64_t keep = 0;
    char block[65536];
    while (at > 0) {
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(at, sizeof block));
        const auto from = at - size;
        const ssize_t got = readAt(fd, block, size, from);
        if (got < 0) throw FileWriteError(path, errno);
        const std::string_view view(block, static_cast<std::size_t>(got));
        if (const auto feed = view.rfind('\n'); feed != std::string_view::npos) {
            keep = from + feed + 1;
            break;
        }
        at = from;
    }
    if (keep != fileSize(fd, path) && ::ftruncate(fd, static_cast<off_t>(keep)) != 0) throw FileWriteError(path, errno);
}

bool onlyZerosFrom(int fd, const std::filesystem::path& path, std::uint64_t from) {
    char block[65536];
    for (;;) {
        const ssize_t got = readAt(fd, block, sizeof block, from);
        if (got < 0) throw FileError(path, errno);
        if (got == 0) return true;
        if (std::any_of(block, block + got, [](char c) { return c != 0; })) return false;
        from += static_cast<std::uint64_t>(got);
    }
}

// What a pcap file opened again keeps: all of it but a torn tail, which is the start of a record
// that a killed writer left unfinished, or zeros behind the last record (what some file systems
// show of a write that a crash cut short). A header the reader refuses, with more than zeros
// behind it, is no tail: the reader's scan ends there and gives up the record before it too, so a
// cut at its end would destroy every whole record from there on. Such a file is refused, whole.
// Throws FileError, PcapError, RecordingError (writeFailed).
PcapExtent keptExtent(const std::filesystem::path& path, const PcapExtent& extent) {
    if (!extent.cut) return extent;
    const auto name = path.filename().string();
    FileHandle file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file) throw FileError(path, errno);
    struct stat info {};
    if (::fstat(file.fd(), &info) != 0) throw FileError(path, errno);
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const auto format = PcapFile::headerFormat(bytesAt(file.fd(), path, 0, PcapFile::headerSize), name);
    PcapExtent kept{extent.records, extent.end, std::nullopt};
    const auto keep = [&] {
        if (static_cast<std::uint64_t>(kept.end) < size)
            kept.cut = PcapCut{name, kept.records, static_cast<std::int64_t>(size) - kept.end};
        return kept;
    };
    // The scan stopped at most one whole record before the point where it gave up.
    for (auto at = static_cast<std::uint64_t>(kept.end); at < size;) {
        char bytes[PcapFile::recordHeaderSize];
        const ssize_t read = readAt(file.fd(), bytes, sizeof bytes, at);
        if (read < 0) throw FileError(path, errno);
        if (static_cast<std::size_t>(read) < sizeof bytes) return keep();
        const auto record = PcapFile::recordHeader(std::string_view(bytes, sizeof bytes), format.byteOrder);
        if (const auto refusal = PcapFile::refusal(record, format.resolution)) {
            if (onlyZerosFrom(file.fd(), path, at)) return keep();
            throw RecordingError::writeFailed(
                name, fmt::format("record {}, {}, cannot be read back; the file is left as it is", kept.records + 1,
                                  PcapFile::refusalText(*refusal, record, format.resolution)));
        }
        if (size - at - PcapFile::recordHeaderSize < record.stored) return keep();
        at += PcapFile::recordHeaderSize + record.stored;
        kept.end = static_cast<std::int64_t>(at);
        ++kept.records;
    }
    return keep();
}

// Opens both files' contents for appending: the pcap file cut back to its last whole record, the
// status file to its last line.
CaptureRecorder::Files openFiles(FileHandle pcap, const std::filesystem::path& pcapPath, const PcapExtent& extent,
                                 FileHandle status, const std::filesystem::path& statusPath) {
    CaptureRecorder::Files files;
    if (extent.cut && ::ftruncate(pcap.fd(), static_cast<off_t>(extent.end)) != 0)
        throw FileWriteError(pcapPath, errno);
    const auto end = ::lseek(pcap.fd(), 0, SEEK_END);
    if (end < 0) throw FileWriteError(pcapPath, errno);
    if (fileSize(status.fd(), statusPath) > 0) cutToLastLine(status.fd(), statusPath);
    const auto statusEnd = ::lseek(status.fd(), 0, SEEK_END);
    if (statusEnd < 0) throw FileWriteError(statusPath, errno);
    files.pcapName = pcapPath.filename().string();
    files.url = pcapPath;
    files.statusName = statusPath.filename().string();
    files.written = extent.records;
    files.end = static_cast<std::uint64_t>(end);
    files.statusEnd = static_cast<std::uint64_t>(statusEnd);
    files.pcap = std::make_unique<PosixRecordingFile>(std::move(pcap), pcapPath);
    files.status = std::make_unique<PosixRecordingFile>(std::move(status), statusPath);
    return files;
}

std::string pcapFileName(Radio radio) { return std::string(rawValue(radio)) + ".pcap"; }
std::string statusFileName(Radio radio) { return std::string(rawValue(radio)) + ".status"; }

// Reads a classic pcap file record by record, with the whole-record rules of PcapFile::scan: a
// record counts once the header after it is plausible or the file ends; an implausible header
// drops the record before it as well. Memory stays at one read block whatever the file's size.
class PcapRecordReader {
public:
    explicit PcapRecordReader(const std::filesystem::path& path)
        : path_(path), buffer_(new char[capacity]) {
        handle_ = FileHandle(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!handle_) throw FileError(path, errno);
        fill(PcapFile::headerSize);
        header_.assign(buffer_.get(), std::min(size_, PcapFile::headerSize));
        format_ = PcapFile::headerFormat(header_, path.filename().string());
        at_ = header_.size();
        handedEnd_ = at_;
    }

    const std::string& header() const noexcept { return header_; }

    // The next whole record, valid until the following call; none at the end.
    const PcapRecord* next() {
        while (!done_) {
            if (!readHeader()) {
                done_ = true;
                return held_ && !dropHeld_ ? release() : nullptr;
            }
            const int into = held_ ? 1 - heldSlot_ : heldSlot_;
            if (!readRecord(slots_[into], ends_[static_cast<std::size_t>(into)])) {
                done_ = true;
                return held_ ? release() : nullptr;
            }
            const int previous = heldSlot_;
            const bool hadOne = held_;
            heldSlot_ = into;
            held_ = true;
            if (hadOne) return hand(previous);
        }
        return nullptr;
    }

    // Once next() gave none: the bytes behind the last record handed out, which the rules left
    // out (a cut tail, or a header they refuse and all behind it).
    std::uint64_t leftOut() const {
        struct stat info {};
        if (::fstat(handle_.fd(), &info) != 0 || static_cast<std::uint64_t>(info.st_size) < handedEnd_) return 0;
        return static_cast<std::uint64_t>(info.st_size) - handedEnd_;
    }

private:
    static constexpr std::size_t capacity = (4u << 20) + PcapFile::recordHeaderSize + PcapFile::largestCapture;

    const PcapRecord* hand(int slot) {
        handedEnd_ = ends_[static_cast<std::size_t>(slot)];
        return &slots_[slot];
    }
    const PcapRecord* release() {
        held_ = false;
        return hand(heldSlot_);
    }

    // Makes `count` bytes from at_ available when the file has them.
    bool fill(std::size_t count) {
        if (size_ - at_ >= count) return true;
        if (capacity - at_ < count) {
            std::memmove(buffer_.get(), buffer_.get() + at_, size_ - at_);
            base_ += at_;
            size_ -= at_;
            at_ = 0;
        }
        while (size_ - at_ < count && !eof_) {
            ssize_t n;
            do n = ::read(handle_.fd(), buffer_.get() + size_, capacity - size_);
            while (n < 0 && errno == EINTR);
            if (n < 0) throw FileError(path_, errno);
            if (n == 0) eof_ = true;
            size_ += static_cast<std::size_t>(n);
        }
        return size_ - at_ >= count;
    }

    // False at the end of the file or at an implausible header (then the held record is dropped).
    bool readHeader() {
        if (!fill(PcapFile::recordHeaderSize)) return false;
        record_ = PcapFile::recordHeader(std::string_view(buffer_.get() + at_, PcapFile::recordHeaderSize),
                                         format_.byteOrder);
        if (PcapFile::refusal(record_, format_.resolution)) {
            dropHeld_ = true;
            return false;
        }
        return true;
    }

    bool readRecord(PcapRecord& record, std::uint64_t& end) {
        if (!fill(PcapFile::recordHeaderSize + record_.stored)) return false;
        const std::int64_t multiplier = format_.resolution == PcapFile::Resolution::nanoseconds ? 1 : 1'000;
        record.nanoseconds = static_cast<std::int64_t>(record_.seconds) * 1'000'000'000 +
                             static_cast<std::int64_t>(record_.fraction) * multiplier;
        record.originalLength = record_.original;
        record.data.assign(buffer_.get() + at_ + PcapFile::recordHeaderSize, record_.stored);
        at_ += PcapFile::recordHeaderSize + record_.stored;
        end = base_ + at_;
        return true;
    }

    std::filesystem::path path_;
    FileHandle handle_;
    std::unique_ptr<char[]> buffer_;
    std::uint64_t base_ = 0; // the file offset of the buffer's first byte
    std::size_t size_ = 0;   // bytes in the buffer
    std::size_t at_ = 0;     // the next unread one
    bool eof_ = false;
    bool done_ = false;
    bool dropHeld_ = false;
    std::string header_;
    PcapFile::HeaderFormat format_{};
    PcapFile::RecordHeader record_{}; // the header read last
    std::array<PcapRecord, 2> slots_{};
    std::array<std::uint64_t, 2> ends_{}; // where each slot's record ends in the file
    std::uint64_t handedEnd_ = 0;
    int heldSlot_ = 0;
    bool held_ = false;
};

} // namespace

// MARK: - PcapStreamCutter

std::optional<std::uint32_t> PcapStreamCutter::storedLength(std::string_view recordHeader, Parts& parts) const {
    const auto header =
        PcapFile::recordHeader(recordHeader, bigEndian_ ? PcapFile::ByteOrder::big : PcapFile::ByteOrder::little);
    const auto resolution = nanoseconds_ ? PcapFile::Resolution::nanoseconds : PcapFile::Resolution::microseconds;
    if (const auto refusal = PcapFile::refusal(header, resolution)) {
        parts.refused = PcapFile::refusalText(*refusal, header, resolution);
        return std::nullopt;
    }
    return header.stored;
}

PcapStreamCutter::Parts PcapStreamCutter::take(std::string_view chunk) {
    Parts parts;
    completed_.clear();
    std::size_t at = 0;
    const auto moveIntoPending = [&](std::size_t target) {
        if (pending_.size() >= target) return true;
        const auto n = std::min(target - pending_.size(), chunk.size() - at);
        pending_.append(chunk.substr(at, n));
        at += n;
        return pending_.size() >= target;
    };
    if (!header_) {
        if (!moveIntoPending(PcapFile::headerSize)) return parts;
        header_ = std::exchange(pending_, {});
        bigEndian_ = isBigEndianMagic(*header_);
        // Any other magic is no pcap file the reader knows; its records are held to the stricter limit.
        nanoseconds_ = header_->starts_with("\xa1\xb2\x3c\x4d") || header_->starts_with("\x4d\x3c\xb2\xa1");
        parts.header = *header_;
    }
    if (!pending_.empty()) {
        if (!moveIntoPending(PcapFile::recordHeaderSize)) return parts;
        const auto length = storedLength(pending_, parts);
        if (!length) return parts;
        if (!moveIntoPending(PcapFile::recordHeaderSize + *length)) return parts;
        completed_.swap(pending_);
        pending_.clear();
        parts.records[0] = completed_;
        parts.count = 1;
    }
    const std::size_t start = at;
    while (chunk.size() - at >= PcapFile::recordHeaderSize) {
        const auto length = storedLength(chunk.substr(at, PcapFile::recordHeaderSize), parts);
        if (!length) break;
        if (chunk.size() - at - PcapFile::recordHeaderSize < *length) break;
        at += PcapFile::recordHeaderSize + *length;
        ++parts.count;
    }
    parts.records[1] = chunk.substr(start, at - start);
    if (!parts.refused) pending_.assign(chunk.substr(at));
    return parts;
}

// MARK: - CaptureRecorder

std::shared_ptr<CaptureRecorder> CaptureRecorder::init(const std::shared_ptr<RecordingReservation>& reservation,
                                                       Radio radio, RecordingSync sync,
                                                       std::shared_ptr<const MacClock> clock) {
    const auto pcapPath = reservation->directory() / pcapFileName(radio);
    auto pcap = reservation->createFile(pcapPath);
    // A pcap file that is none, or that could not be appended to, fails before the status file is made.
    const auto extent = keptExtent(pcapPath, PcapFile::extent(pcapPath));
    const auto statusPath = reservation->directory() / statusFileName(radio);
    auto status = reservation->createFile(statusPath);
    return make(openFiles(std::move(pcap), pcapPath, extent, std::move(status), statusPath), sync,
                std::move(clock));
}

std::shared_ptr<CaptureRecorder> CaptureRecorder::appendingTo(const std::filesystem::path& folder, Radio radio,
                                                              std::shared_ptr<const MacClock> clock) {
    const auto pcapPath = folder / pcapFileName(radio);
    const auto statusPath = folder / statusFileName(radio);
    FileHandle status(::open(statusPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!status) throw FileWriteError(statusPath, errno);
    FileHandle pcap(::open(pcapPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!pcap) throw FileWriteError(pcapPath, errno);
    const auto extent = keptExtent(pcapPath, PcapFile::extent(pcapPath));
    return make(openFiles(std::move(pcap), pcapPath, extent, std::move(status), statusPath), RecordingSync::fsync,
                std::move(clock));
}

std::shared_ptr<CaptureRecorder> CaptureRecorder::make(Files files, RecordingSync sync,
                                                       std::shared_ptr<const MacClock> clock) {
    // The wall clock may be set back or forth at any time; a step back would hold off the next sync
    // by its size.
    if (!clock) clock = std::make_shared<BootTimeClock>();
    return std::shared_ptr<CaptureRecorder>(new CaptureRecorder(std::move(files), sync, std::move(clock)));
}

CaptureRecorder::CaptureRecorder(Files files, RecordingSync sync, std::shared_ptr<const MacClock> clock)
    : pcap_(std::move(files.pcap)), pcapName_(std::move(files.pcapName)), url_(std::move(files.url)),
      status_(std::move(files.status)), statusName_(std::move(files.statusName)), sync_(sync),
      clock_(std::move(clock)) {
    state_.written = files.written;
    state_.end = files.end;
    state_.statusEnd = files.statusEnd;
    state_.wroteHeader = files.end != 0;
    if (sync_ != RecordingSync::none)
        syncThread_ = std::jthread([this](std::stop_token stop) { syncLoop(stop); });
}

CaptureRecorder::~CaptureRecorder() {
    std::vector<std::jthread> tasks;
    {
        std::lock_guard lock(tasksMutex_);
        tasks.swap(tasks_);
    }
    for (auto& task : tasks) task.request_stop();
    tasks.clear(); // joins
    if (syncThread_.joinable()) {
        syncThread_.request_stop();
        syncThread_.join();
    }
    logSyncSummary();
}

void CaptureRecorder::syncLoop(std::stop_token stop) {
    ::pthread_setname_np(::pthread_self(), syncThreadName);
    // The utility class of the system: behind interactive work.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
    double base = clock_->now();
    while (!stop.stop_requested()) {
        try {
            clock_->sleepUntil(nextSync(base, clock_->now()), stop);
        } catch (const CancellationError&) {
            return;
        }
        if (stop.stop_requested()) return;
        const double tick = clock_->now();
        syncNow();
        base = tick;
    }
}

std::optional<std::string> CaptureRecorder::syncLast() {
    if (syncThread_.joinable()) {
        syncThread_.request_stop();
        syncThread_.join();
    }
    return syncNow(true);
}

double CaptureRecorder::nextSync(double base, double now) {
    double next = base + 1;
    if (next <= now) next += std::floor(now - next) + 1;
    // Rounding of the step above must not leave a tick in the past.
    while (next <= now) next += 1;
    // A clock that went back since `base` must not hold the next tick off by as much.
    return std::min(next, now + 1);
}

std::optional<std::string> CaptureRecorder::syncNow(bool evenClean) {
    if (sync_ == RecordingSync::none) return std::nullopt;
    {
        std::lock_guard lock(mutex_);
        // Cleared either way: a write after this point marks the files again.
        if (!std::exchange(state_.dirty, false) && !evenClean) return std::nullopt;
    }
    const double start = clock_->now();
    std::optional<std::string> failed;
    try {
        status_->sync(false);
        pcap_->sync(sync_ == RecordingSync::full);
    } catch (...) {
        failed = describe(std::current_exception(), unknownFailure);
    }
    const double took = std::max(0.0, clock_->now() - start);
    bool logFailure = false;
    {
        std::lock_guard lock(mutex_);
        if (failed) {
            logFailure = !std::exchange(state_.counts.failed, true);
            ++state_.syncFailures.count;
            state_.syncFailures.last = *failed;
            // What the failed sync held may not be on the disk: the next tick syncs again,
            // written to since or not.
            state_.dirty = true;
        }
        ++state_.counts.syncs;
        state_.counts.total += took;
        state_.counts.longest = std::max(state_.counts.longest, took);
    }
    if (logFailure) Log::capture().error("{}: the sync failed: {}", pcapName_, *failed);
    return failed;
}

void CaptureRecorder::logSyncSummary() noexcept {
    try {
        syncNow();
        const auto counts = syncCounts();
        const auto failures = syncFailures();
        if (counts.syncs >= 1)
            Log::capture().notice("{}: {} syncs ({}){}, longest {:.2f} s, in all {:.2f} s", pcapName_, counts.syncs,
                                  rawValue(sync_),
                                  failures.count > 0 ? fmt::format(", {} of them failed", failures.count) : "",
                                  counts.longest, counts.total);
    } catch (...) {
    }
    try {
        pcap_->close();
    } catch (...) {
    }
    try {
        status_->close();
    } catch (...) {
    }
}

bool CaptureRecorder::write(std::optional<std::string_view> header, std::span<const std::string_view> records,
                            std::int64_t count, RecordNumbers& numbers, std::optional<std::int64_t> run) {
    std::lock_guard lock(mutex_);
    if (run && state_.endedRuns && *run <= *state_.endedRuns) return false;
    if (state_.broken) throw RecordingError::writeFailed(pcapName_, *state_.broken);
    try {
        if (header && !state_.wroteHeader) {
            state_.dirty = true;
            pcap_->write(*header);
            state_.wroteHeader = true;
            state_.end += header->size();
        }
        std::uint64_t length = 0;
        for (const auto part : records) length += part.size();
        if (length > 0) {
            state_.dirty = true;
            pcap_->write(records);
            state_.end += length;
        }
    } catch (...) {
        auto reason = describe(std::current_exception(), unknownFailure);
        try {
            pcap_->truncate(state_.end);
        } catch (...) {
            state_.broken = reason + "; the part of a record it wrote could not be cut off";
        }
        throw RecordingError::writeFailed(pcapName_, std::move(reason));
    }
    if (count != 0) {
        numbers.add(state_.written + 1, state_.written + 1 + count);
        state_.written += count;
    }
    return true;
}

void CaptureRecorder::flushPending(std::int64_t& count, std::string_view header, std::string& records,
                                   std::int64_t& total) {
    if (count <= 0) return;
    RecordNumbers unused;
    const std::string_view block(records);
    write(header, std::span<const std::string_view>(&block, 1), count, unused);
    total += count;
    records.clear();
    count = 0;
}

void CaptureRecorder::writeStatus(const CaptureStatus& status, std::optional<std::int64_t> run) noexcept {
    try {
        const auto line = statusFileLine(status, run);
        std::lock_guard lock(mutex_);
        try {
            if (state_.statusTorn) cutStatusBack();
            status_->write(line);
            state_.statusEnd += line.size();
            state_.dirty = true;
        } catch (...) {
            if (!state_.failure) state_.failure = describe(std::current_exception(), unknownFailure);
            // What a full disk took of the line would swallow the next one: the file goes back to
            // its last whole line, now or before the next write.
            try {
                cutStatusBack();
            } catch (...) {
            }
        }
    } catch (...) {
        // Out of memory for one line: the line is lost like a failed write.
    }
}

void CaptureRecorder::cutStatusBack() {
    state_.statusTorn = true;
    status_->truncate(state_.statusEnd);
    state_.statusTorn = false;
    state_.dirty = true;
}

void CaptureRecorder::appendStatuses(const std::vector<CaptureStatus>& statuses, std::int64_t run) noexcept {
    for (const auto& status : statuses) writeStatus(status, run);
}

CaptureStream CaptureRecorder::record(CaptureStream input, std::optional<std::int64_t> run) {
    CaptureStream output;
    output.numbers = std::make_shared<RecordNumbers>();
    std::jthread pcap([this, in = input.pcap, out = output.pcap.sender(), numbers = output.numbers, run](
                          std::stop_token stop) { pcapTask(stop, in, out, numbers, run); });
    std::jthread status([this, in = input.status, out = output.status.sender(), run](std::stop_token stop) {
        statusTask(stop, in, out, run);
    });
    // A reader that goes away stops the task that feeds it.
    output.pcap.onTermination([source = pcap.get_stop_source()]() mutable { source.request_stop(); });
    output.status.onTermination([source = status.get_stop_source()]() mutable { source.request_stop(); });
    std::lock_guard lock(tasksMutex_);
    // Tasks that have ended are joined here, so that a long session keeps only the running ones.
    std::erase_if(tasks_, [](const std::jthread& task) { return task.get_stop_token().stop_requested(); });
    tasks_.push_back(std::move(pcap));
    tasks_.push_back(std::move(status));
    return output;
}

void CaptureRecorder::endRuns(std::int64_t run) {
    std::lock_guard lock(mutex_);
    state_.endedRuns = std::max(run, state_.endedRuns.value_or(run));
}

void CaptureRecorder::pcapTask(std::stop_token stop, Channel<std::string> input,
                               Channel<std::string>::Sender output, std::shared_ptr<RecordNumbers> numbers,
                               std::optional<std::int64_t> run) {
    PcapStreamCutter cutter;
    std::exception_ptr failure;
    bool ended = false;
    try {
        // Chunks are taken as many at a time as have queued up, so that a fast stream costs one
        // wake-up a batch rather than one a chunk; each chunk is still written before it goes on.
        for (auto chunks = input.receiveAll(stop); !chunks.empty(); chunks = input.receiveAll(stop)) {
            std::size_t written = 0;
            for (; written < chunks.size(); ++written) {
                const auto parts = cutter.take(chunks[written]);
                try {
                    if (!write(parts.header, parts.records, parts.count, *numbers, run)) {
                        ended = true;
                        break;
                    }
                } catch (...) {
                    failure = std::current_exception();
                    break;
                }
                if (parts.refused) {
                    failure = std::make_exception_ptr(RecordingError::writeFailed(
                        pcapName_, fmt::format("a record {} cannot be read back", *parts.refused)));
                    break;
                }
            }
            chunks.resize(written);
            if (!output.sendAll(std::move(chunks)) || failure || ended) break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    input.cancel();
    output.finish(failure);
}

void CaptureRecorder::statusTask(std::stop_token stop, Channel<CaptureStatus> input,
                                 Channel<CaptureStatus>::Sender output, std::optional<std::int64_t> run) {
    // A reader that holds back (a live session behind on its messages) holds this task back too,
    // after statusAhead lines: the rest wait in `input`, whose own bound ends a sensor that floods
    // them. Each line taken is written before it is passed on.
    constexpr std::size_t statusAhead = 1'000;
    while (output.awaitBelow(statusAhead, stop)) {
        auto status = input.receive(stop);
        if (!status) break;
        writeStatus(*status, run);
        if (!output.send(std::move(*status))) break;
    }
    input.cancel();
    output.finish();
}

KnownFrames CaptureRecorder::recordsSince(std::uint64_t offset) const {
    if (!url_) return {};
    const auto end = this->end();
    if (offset >= end) return {};
    FileHandle file(::open(url_->c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) throw FileError(*url_, errno);
    auto data = bytesAt(file.fd(), *url_, 0, PcapFile::headerSize);
    if (data.size() < PcapFile::headerSize) return {};
    const auto from = std::max<std::uint64_t>(offset, PcapFile::headerSize);
    if (from < end) data += bytesAt(file.fd(), *url_, from, static_cast<std::size_t>(end - from));
    const auto contents = PcapFile::parse(data, pcapName_);
    KnownFrames frames;
    std::size_t bytes = 0;
    for (const auto& record : contents.records) bytes += record.data.size();
    frames.reserve(contents.records.size(), bytes);
    for (const auto& record : contents.records) frames.insert(record.data);
    return frames;
}

CaptureRecorder::Fetched CaptureRecorder::appendFetched(const std::filesystem::path& file,
                                                        const KnownFrames& known,
                                                        const Observer& observer) {
    PcapRecordReader reader(file);
    const std::string fetchedHeader = reader.header();
    std::string deciding = fetchedHeader;
    if (url_) {
        FileHandle own(::open(url_->c_str(), O_RDONLY | O_CLOEXEC));
        if (!own) throw FileError(*url_, errno);
        auto first = bytesAt(own.fd(), *url_, 0, PcapFile::headerSize);
        if (first.size() == PcapFile::headerSize) deciding = std::move(first);
    }
    const auto format = PcapFile::headerFormat(deciding, pcapName_);
    const bool big = format.byteOrder == PcapFile::ByteOrder::big;
    const bool nano = format.resolution == PcapFile::Resolution::nanoseconds;
    constexpr auto most = std::numeric_limits<std::uint32_t>::max();

    Fetched result;
    std::int64_t pending = 0, leftOut = 0, read = 0;
    std::string records;
    records.reserve(fetchBatch + PcapFile::recordHeaderSize + PcapFile::largestCapture);
    while (auto record = reader.next()) {
        ++read;
        if (observer) observer(record->nanoseconds, record->originalLength, record->data);
        const auto seconds = record->nanoseconds / 1'000'000'000;
        if (record->nanoseconds < 0 || seconds > most || record->originalLength < 0 ||
            record->originalLength > most || record->data.size() > most) {
            ++leftOut;
            continue;
        }
        if (known.contains(record->data)) {
            ++result.repeated;
            continue;
        }
        const auto remainder = static_cast<std::uint32_t>(record->nanoseconds % 1'000'000'000);
        appendWord(records, static_cast<std::uint32_t>(seconds), big);
        appendWord(records, nano ? remainder : remainder / 1000, big);
        appendWord(records, static_cast<std::uint32_t>(record->data.size()), big);
        appendWord(records, static_cast<std::uint32_t>(record->originalLength), big);
        records += record->data;
        ++pending;
        if (records.size() >= fetchBatch) flushPending(pending, fetchedHeader, records, result.added);
    }
    flushPending(pending, fetchedHeader, records, result.added);
    if (const auto unread = reader.leftOut(); unread > 0)
        Log::capture().notice("{}: {} could not be read to its end: the {} bytes after its {} whole records were left out",
                              pcapName_, file.filename().string(), unread, read);
    if (leftOut > 0)
        Log::capture().notice("{}: {} records of {} left out: their time or length does not fit the file", pcapName_,
                              leftOut, file.filename().string());
    return result;
}

std::uint64_t CaptureRecorder::end() const {
    std::lock_guard lock(mutex_);
    return state_.end;
}

std::int64_t CaptureRecorder::written() const {
    std::lock_guard lock(mutex_);
    return state_.written;
}

bool CaptureRecorder::wroteHeader() const {
    std::lock_guard lock(mutex_);
    return state_.wroteHeader;
}

std::optional<std::string> CaptureRecorder::failure() const {
    std::lock_guard lock(mutex_);
    return state_.failure;
}

std::optional<std::string> CaptureRecorder::broken() const {
    std::lock_guard lock(mutex_);
    return state_.broken;
}

CaptureRecorder::SyncCounts CaptureRecorder::syncCounts() const {
    std::lock_guard lock(mutex_);
    return state_.counts;
}

CaptureRecorder::SyncFailures CaptureRecorder::syncFailures() const {
    std::lock_guard lock(mutex_);
    return state_.syncFailures;
}

} // namespace veltrane
