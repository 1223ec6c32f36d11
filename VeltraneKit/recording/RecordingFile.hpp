#pragma once

// The files a capture recorder writes, and how often it makes them durable.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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
    // its own: fsync already asks the drive to empty its cache).
    virtual void sync(bool full) = 0;
    virtual void close() = 0;
};

class PosixRecordingFile final : public RecordingFile {
public:
    PosixRecordingFile(FileHandle handle, std::filesystem::path path)
        : handle_(std::move(handle)), path_(std::move(path)) {}
    void write(std::span<const std::string_view> parts) override;
    using RecordingFile::write;
    void truncate(std::uint64_t offset) override;
    void sync(bool full) override;
    void close() override;
    int fd() const noexcept { return handle_.fd(); }

private:
    FileHandle handle_;
    std::filesystem::path path_;
};

} // namespace veltrane
