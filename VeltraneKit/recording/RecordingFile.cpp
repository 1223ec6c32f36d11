#include "recording/RecordingFile.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

namespace veltrane {

namespace {

[[noreturn]] void throwErrno() { throw std::system_error(errno, std::generic_category()); }

} // namespace

std::string rawValue(RecordingSync sync) {
    switch (sync) {
    case RecordingSync::none: return "none";
    case RecordingSync::fsync: return "fsync";
    case RecordingSync::full: return "full";
    }
    return "fsync";
}

std::optional<RecordingSync> recordingSyncFromRaw(std::string_view text) {
    for (const auto sync : allRecordingSyncs())
        if (rawValue(sync) == text) return sync;
    return std::nullopt;
}

const std::vector<RecordingSync>& allRecordingSyncs() {
    static const std::vector<RecordingSync> all{RecordingSync::none, RecordingSync::fsync, RecordingSync::full};
    return all;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

void FileHandle::close() {
    if (fd_ < 0) return;
    const int fd = std::exchange(fd_, -1);
    // Linux releases the descriptor even when close reports an error; it must not be retried.
    if (::close(fd) != 0 && errno != EINTR) throwErrno();
}

void PosixRecordingFile::write(std::span<const std::string_view> parts) {
    std::vector<iovec> vectors;
    vectors.reserve(parts.size());
    for (const auto part : parts)
        if (!part.empty()) vectors.push_back({const_cast<char*>(part.data()), part.size()});
    std::uint64_t appended = 0;
    for (const auto& vector : vectors) appended += vector.iov_len;
    std::size_t first = 0;
    while (first < vectors.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(vectors.size() - first, IOV_MAX));
        const ssize_t wrote = ::writev(handle_.fd(), vectors.data() + first, count);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            throwErrno();
        }
        // A short write goes on where it stopped.
        auto left = static_cast<std::size_t>(wrote);
        while (first < vectors.size() && left >= vectors[first].iov_len) left -= vectors[first++].iov_len;
        if (first < vectors.size()) {
            vectors[first].iov_base = static_cast<char*>(vectors[first].iov_base) + left;
            vectors[first].iov_len -= left;
        }
    }
    requestWriteback(appended);
}

void PosixRecordingFile::requestWriteback(std::uint64_t appended) {
    unstarted_ += appended;
    if (unstarted_ < writebackStep) return;
    unstarted_ = 0;
    if (!writeback_.joinable()) {
        // Without a thread the file only loses the head start.
        try {
            writeback_ = std::jthread([this](std::stop_token stop) { writebackLoop(stop); });
        } catch (const std::system_error&) {
            return;
        }
    }
    {
        std::lock_guard lock(writebackMutex_);
        wanted_ = true;
    }
    writebackWanted_.notify_one();
}

void PosixRecordingFile::writebackLoop(std::stop_token stop) {
    ::pthread_setname_np(::pthread_self(), "recording-wb");
    for (;;) {
        {
            std::unique_lock lock(writebackMutex_);
            if (!writebackWanted_.wait(lock, stop, [this] { return wanted_; })) return;
            wanted_ = false;
        }
        // Only pages not yet on their way are queued. A file system that cannot do this loses
        // nothing but the head start, so the result is not looked at.
        (void)::sync_file_range(handle_.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
    }
}

void PosixRecordingFile::stopWriteback() noexcept {
    if (!writeback_.joinable()) return;
    writeback_.request_stop();
    writeback_.join();
}

PosixRecordingFile::~PosixRecordingFile() { stopWriteback(); }

void PosixRecordingFile::truncate(std::uint64_t offset) {
    if (::ftruncate(handle_.fd(), static_cast<off_t>(offset)) != 0) throwErrno();
    if (::lseek(handle_.fd(), static_cast<off_t>(offset), SEEK_SET) < 0) throwErrno();
}

void PosixRecordingFile::sync(bool full) {
    if (::fsync(handle_.fd()) != 0) throwErrno();
    // A file whose folder was removed takes every write and every sync, and keeps nothing.
    struct stat status {};
    if (::fstat(handle_.fd(), &status) != 0) throwErrno();
    if (status.st_nlink == 0) throw std::system_error(ENOENT, std::generic_category());
    if (!full) return;
    // The file's entry in its folder, so that a new file survives a power loss too.
    FileHandle folder(::open(path_.parent_path().empty() ? "." : path_.parent_path().c_str(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) throwErrno();
    // Some file systems cannot sync a folder at all; the file itself is synced by then.
    if (::fsync(folder.fd()) != 0 && errno != EINVAL && errno != EROFS) throwErrno();
}

void PosixRecordingFile::close() {
    stopWriteback();
    handle_.close();
}

} // namespace veltrane
