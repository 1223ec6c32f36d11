#pragma once

// The files a capture recorder writes, and how often it makes them durable.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace veltrane {

// Stored by its text: "none", "fsync", "full".
enum class RecordingSync { none, fsync, full };
std::string rawValue(RecordingSync sync);
std::optional<RecordingSync> recordingSyncFromRaw(std::string_view text);
const std::vector<RecordingSync>& allRecordingSyncs();

// An open descriptor, closed when the handle goes away.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    int fd() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    // Throws std::system_error; the handle is empty afterwards either way.
    void close();

private:
    int fd_ = -1;
};

// What the recorder writes through. Failures are std::system_error (or another std::exception)
// whose what() is the reason shown after "could not be written: ".
class RecordingFile {
public:
    virtual ~RecordingFile() = default;
    // Appends the parts, in order, at the current position.
    virtual void write(std::span<const std::string_view> parts) = 0;
    void write(std::string_view bytes) { write(std::span<const std::string_view>(&bytes, 1)); }
    // Sets the length to `offset` and moves the position there.
    virtual void truncate(std::uint64_t offset) = 0;
    // An ordinary fsync; with `full`, also the folder's entry (Linux has no drive-cache flush of
    // its own: fsync already asks the drive to empty its cache). A file no longer in any folder
    // fails (ENOENT): what it holds is gone with its last descriptor.
    virtual void sync(bool full) = 0;
    virtual void close() = 0;
};

// Every `writebackStep` bytes appended, a thread of the file's own asks the kernel to start
// writing out what is dirty (no wait, no promise of durability): a sync then waits only for what
// came since, rather than for a second's worth of a fast stream at once, and the writer, which
// would otherwise do the file system's writeback work itself, goes on meanwhile. The thread starts
// with the first step, so a small file never has one.
class PosixRecordingFile final : public RecordingFile {
public:
    static constexpr std::uint64_t writebackStep = 8u << 20;

    PosixRecordingFile(FileHandle handle, std::filesystem::path path)
        : handle_(std::move(handle)), path_(std::move(path)) {}
    ~PosixRecordingFile() override;
    void write(std::span<const std::string_view> parts) override;
    using RecordingFile::write;
    void truncate(std::uint64_t offset) override;
    void sync(bool full) override;
    void close() override;
    int fd() const noexcept { return handle_.fd(); }

private:
    void requestWriteback(std::uint64_t appended);
    void writebackLoop(std::stop_token stop);
    void stopWriteback() noexcept;

    FileHandle handle_;
    std::filesystem::path path_;
    std::uint64_t unstarted_ = 0; // appended since the last request; the writer's own
    std::mutex writebackMutex_;
    std::condition_variable_any writebackWanted_;
    bool wanted_ = false; // guarded by writebackMutex_
    std::jthread writeback_; // last: stopped before the descriptor closes
};

} // namespace veltrane
