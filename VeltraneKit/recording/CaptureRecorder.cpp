#include "recording/CaptureRecorder.hpp"

#include "capturefiles/MappedFile.hpp"
#include "capturefiles/PcapFile.hpp"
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

// The queue's label as the system knows it; a Linux thread name holds 15 bytes, so the thread
// carries its tail.
constexpr const char* syncThreadName = "recording-sync";

std::uint32_t readWord(std::string_view bytes, std::size_t at, bool bigEndian) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    if (bigEndian)
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}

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

std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

std::uint64_t fileSize(int fd, const std::filesystem::path& path) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw FileWriteError(path, errno);
    return static_cast<std::uint64_t>(info.st_size);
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
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::pread(fd, block + got, size - got, static_cast<off_t>(from + got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw FileWriteError(path, errno);
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        const std::string_view view(block, got);
        if (const auto feed = view.rfind('\n'); feed != std::string_view::npos) {
            keep = from + feed + 1;
            break;
        }
        at = from;
    }
    if (keep != fileSize(fd, path) && ::ftruncate(fd, static_cast<off_t>(keep)) != 0) throw FileWriteError(path, errno);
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
    if (::lseek(status.fd(), 0, SEEK_END) < 0) throw FileWriteError(statusPath, errno);
    files.pcapName = pcapPath.filename().string();
    files.url = pcapPath;
    files.statusName = statusPath.filename().string();
    files.written = extent.records;
    files.end = static_cast<std::uint64_t>(end);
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
            if (!readRecord(slots_[into])) {
                done_ = true;
                return held_ ? release() : nullptr;
            }
            const int previous = heldSlot_;
            const bool hadOne = held_;
            heldSlot_ = into;
            held_ = true;
            if (hadOne) return &slots_[previous];
        }
        return nullptr;
    }

private:
    static constexpr std::size_t capacity = (4u << 20) + PcapFile::recordHeaderSize + PcapFile::largestCapture;

    const PcapRecord* release() {
        held_ = false;
        return &slots_[heldSlot_];
    }

    // Makes `count` bytes from at_ available when the file has them.
    bool fill(std::size_t count) {
        if (size_ - at_ >= count) return true;
        if (capacity - at_ < count) {
            std::memmove(buffer_.get(), buffer_.get() + at_, size_ - at_);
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
        const bool big = format_.byteOrder == PcapFile::ByteOrder::big;
        const std::string_view view(buffer_.get() + at_, PcapFile::recordHeaderSize);
        const std::uint32_t fractionLimit =
            format_.resolution == PcapFile::Resolution::nanoseconds ? 1'000'000'000u : 1'000'000u;
        seconds_ = readWord(view, 0, big);
        fraction_ = readWord(view, 4, big);
        captured_ = readWord(view, 8, big);
        original_ = readWord(view, 12, big);
        if (captured_ == 0 || captured_ > PcapFile::largestCapture || original_ < captured_ ||
            fraction_ >= fractionLimit) {
            dropHeld_ = true;
            return false;
        }
        return true;
    }

    bool readRecord(PcapRecord& record) {
        if (!fill(PcapFile::recordHeaderSize + captured_)) return false;
        const std::int64_t multiplier = format_.resolution == PcapFile::Resolution::nanoseconds ? 1 : 1'000;
        record.nanoseconds = static_cast<std::int64_t>(seconds_) * 1'000'000'000 +
                             static_cast<std::int64_t>(fraction_) * multiplier;
        record.originalLength = original_;
        record.data.assign(buffer_.get() + at_ + PcapFile::recordHeaderSize, captured_);
        at_ += PcapFile::recordHeaderSize + captured_;
        return true;
    }

    std::filesystem::path path_;
    FileHandle handle_;
    std::unique_ptr<char[]> buffer_;
    std::size_t size_ = 0; // bytes in the buffer
    std::size_t at_ = 0;   // the next unread one
    bool eof_ = false;
    bool done_ = false;
    bool dropHeld_ = false;
    std::string header_;
    PcapFile::HeaderFormat format_{};
    std::array<PcapRecord, 2> slots_{};
    int heldSlot_ = 0;
    bool held_ = false;
    std::uint32_t seconds_ = 0, fraction_ = 0, captured_ = 0, original_ = 0;
};

} // namespace

// MARK: - PcapStreamCutter

std::uint32_t PcapStreamCutter::storedLength(std::string_view recordHeader) const {
    return readWord(recordHeader, 8, bigEndian_);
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
        parts.header = *header_;
    }
    if (!pending_.empty()) {
        if (!moveIntoPending(PcapFile::recordHeaderSize)) return parts;
        const auto length = storedLength(pending_);
        if (length > PcapFile::largestCapture) {
            parts.oversized = length;
            return parts;
        }
        if (!moveIntoPending(PcapFile::recordHeaderSize + length)) return parts;
        completed_.swap(pending_);
        pending_.clear();
        parts.records[0] = completed_;
        parts.count = 1;
    }
    const std::size_t start = at;
    while (chunk.size() - at >= PcapFile::recordHeaderSize) {
        const auto length = storedLength(chunk.substr(at, PcapFile::recordHeaderSize));
        if (length > PcapFile::largestCapture) {
            parts.oversized = length;
            break;
        }
        if (chunk.size() - at - PcapFile::recordHeaderSize < length) break;
        at += PcapFile::recordHeaderSize + length;
        ++parts.count;
    }
    parts.records[1] = chunk.substr(start, at - start);
    if (!parts.oversized) pending_.assign(chunk.substr(at));
    return parts;
}

// MARK: - CaptureRecorder

std::shared_ptr<CaptureRecorder> CaptureRecorder::init(const std::shared_ptr<RecordingReservation>& reservation,
                                                       Radio radio, RecordingSync sync,
                                                       std::shared_ptr<const MacClock> clock) {
    const auto pcapPath = reservation->directory() / pcapFileName(radio);
    auto pcap = reservation->createFile(pcapPath);
    // A pcap file that is none fails before the status file is made.
    const auto extent = PcapFile::extent(pcapPath);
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
    const auto extent = PcapFile::extent(pcapPath);
    return make(openFiles(std::move(pcap), pcapPath, extent, std::move(status), statusPath), RecordingSync::fsync,
                std::move(clock));
}

std::shared_ptr<CaptureRecorder> CaptureRecorder::make(Files files, RecordingSync sync,
                                                       std::shared_ptr<const MacClock> clock) {
    if (!clock) clock = std::make_shared<SystemClock>();
    return std::shared_ptr<CaptureRecorder>(new CaptureRecorder(std::move(files), sync, std::move(clock)));
}

CaptureRecorder::CaptureRecorder(Files files, RecordingSync sync, std::shared_ptr<const MacClock> clock)
    : pcap_(std::move(files.pcap)), pcapName_(std::move(files.pcapName)), url_(std::move(files.url)),
      status_(std::move(files.status)), statusName_(std::move(files.statusName)), sync_(sync),
      clock_(std::move(clock)) {
    state_.written = files.written;
    state_.end = files.end;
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

double CaptureRecorder::nextSync(double base, double now) {
    double next = base + 1;
    if (next <= now) next += std::floor(now - next) + 1;
    // Rounding of the step above must not leave a tick in the past.
    while (next <= now) next += 1;
    return next;
}

void CaptureRecorder::syncNow() {
    if (sync_ == RecordingSync::none) return;
    {
        std::lock_guard lock(mutex_);
        if (!std::exchange(state_.dirty, false)) return;
    }
    const double start = clock_->now();
    std::optional<std::string> failed;
    try {
        status_->sync(false);
        pcap_->sync(sync_ == RecordingSync::full);
    } catch (...) {
        failed = describe(std::current_exception());
    }
    const double took = std::max(0.0, clock_->now() - start);
    bool logFailure = false;
    {
        std::lock_guard lock(mutex_);
        if (failed) logFailure = !std::exchange(state_.counts.failed, true);
        ++state_.counts.syncs;
        state_.counts.total += took;
        state_.counts.longest = std::max(state_.counts.longest, took);
    }
    if (logFailure) Log::capture().error("{}: the sync failed: {}", pcapName_, *failed);
}

void CaptureRecorder::logSyncSummary() noexcept {
    try {
        syncNow();
        const auto counts = syncCounts();
        if (counts.syncs >= 1)
            Log::capture().notice("{}: {} syncs ({}), longest {:.2f} s, in all {:.2f} s", pcapName_, counts.syncs,
                                  rawValue(sync_), counts.longest, counts.total);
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

void CaptureRecorder::write(std::optional<std::string_view> header, std::span<const std::string_view> records,
                            std::int64_t count, RecordNumbers& numbers) {
    std::lock_guard lock(mutex_);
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
        auto reason = describe(std::current_exception());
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
            status_->write(line);
            state_.dirty = true;
        } catch (...) {
            if (!state_.failure) state_.failure = describe(std::current_exception());
        }
    } catch (...) {
        // Out of memory for one line: the line is lost like a failed write.
    }
}

void CaptureRecorder::appendStatuses(const std::vector<CaptureStatus>& statuses, std::int64_t run) noexcept {
    for (const auto& status : statuses) writeStatus(status, run);
}

CaptureStream CaptureRecorder::record(CaptureStream input, std::optional<std::int64_t> run) {
    CaptureStream output;
    output.numbers = std::make_shared<RecordNumbers>();
    std::jthread pcap([this, in = input.pcap, out = output.pcap.sender(), numbers = output.numbers](
                          std::stop_token stop) { pcapTask(stop, in, out, numbers); });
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

void CaptureRecorder::pcapTask(std::stop_token stop, Channel<std::string> input,
                               Channel<std::string>::Sender output, std::shared_ptr<RecordNumbers> numbers) {
    PcapStreamCutter cutter;
    std::exception_ptr failure;
    try {
        // Chunks are taken as many at a time as have queued up, so that a fast stream costs one
        // wake-up a batch rather than one a chunk; each chunk is still written before it goes on.
        for (auto chunks = input.receiveAll(stop); !chunks.empty(); chunks = input.receiveAll(stop)) {
            std::size_t written = 0;
            for (; written < chunks.size(); ++written) {
                const auto parts = cutter.take(chunks[written]);
                try {
                    write(parts.header, parts.records, parts.count, *numbers);
                } catch (...) {
                    failure = std::current_exception();
                    break;
                }
                if (parts.oversized) {
                    failure = std::make_exception_ptr(RecordingError::writeFailed(
                        pcapName_,
                        fmt::format("a record of {} bytes is longer than a capture can hold", *parts.oversized)));
                    break;
                }
            }
            chunks.resize(written);
            if (!output.sendAll(std::move(chunks)) || failure) break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    input.cancel();
    output.finish(failure);
}

void CaptureRecorder::statusTask(std::stop_token stop, Channel<CaptureStatus> input,
                                 Channel<CaptureStatus>::Sender output, std::optional<std::int64_t> run) {
    while (auto status = input.receive(stop)) {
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
    const auto readAt = [&](std::uint64_t from, std::size_t size) {
        std::string bytes(size, '\0');
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::pread(file.fd(), bytes.data() + got, size - got, static_cast<off_t>(from + got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw FileError(*url_, errno);
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        return bytes;
    };
    auto data = readAt(0, PcapFile::headerSize);
    if (data.size() < PcapFile::headerSize) return {};
    const auto from = std::max<std::uint64_t>(offset, PcapFile::headerSize);
    if (from < end) data += readAt(from, static_cast<std::size_t>(end - from));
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
        std::string first(PcapFile::headerSize, '\0');
        ssize_t n;
        do n = ::pread(own.fd(), first.data(), first.size(), 0);
        while (n < 0 && errno == EINTR);
        if (n < 0) throw FileError(*url_, errno);
        if (static_cast<std::size_t>(n) == PcapFile::headerSize) deciding = first;
    }
    const auto format = PcapFile::headerFormat(deciding, pcapName_);
    const bool big = format.byteOrder == PcapFile::ByteOrder::big;
    const bool nano = format.resolution == PcapFile::Resolution::nanoseconds;
    constexpr auto most = std::numeric_limits<std::uint32_t>::max();

    Fetched result;
    std::int64_t pending = 0, leftOut = 0;
    std::string records;
    records.reserve(fetchBatch + PcapFile::recordHeaderSize + PcapFile::largestCapture);
    while (auto record = reader.next()) {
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

} // namespace veltrane
