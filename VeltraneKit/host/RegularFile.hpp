#pragma once

// The one way to open a file for reading whose place someone else decided: a file of a recording
// folder (shared, downloaded, fetched from a sensor or written by another build), and the user's
// own settings files. Whatever stands in such a file's place is read only when it is a regular
// file of a size that fits its kind:
//
// - no link is followed: a link can point anywhere, at a device as much as at a file;
// - only a regular file: a FIFO blocks its reader for ever (the open waits for a writer, the read
//   for data), a device such as /dev/zero or /dev/urandom never ends, a folder holds no bytes;
// - never waiting: the file is looked at before it is opened, and opened without blocking, so that
//   a FIFO put in its place between the look and the open still holds nobody up;
// - no larger than the largest file of its kind (FileKind): a reader that takes a file whole takes
//   at most that much into memory, and one that grows while it is read is cut off there too.
//
// Each refusal is a FileError that names the file once, "<path> could not be read: it is a FIFO,
// not a file", with the errno that fits it (ELOOP, EISDIR, EINVAL, EFBIG) as its code. Nothing at
// the path is not a refusal: the readers give none then. A reader that words its own sentence
// around the path takes FileError::reason().
//
// Threads: any; nothing is shared.

#include "host/FileError.hpp"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace veltrane {

// A kind of file and the largest one of it a reader takes. The size is in what() of the refusal.
struct FileKind {
    std::string_view name; // "a status file", for "it is larger than 256 MiB, the most for a status file"
    std::uintmax_t largest = 0;

    // A capture radio's status lines: about one a second, so a month of them stays far below.
    static const FileKind statusFile;
    // session.json, judged.json, mist.json: no session writes one anywhere near this.
    static const FileKind sessionRecord;
    // survey.jsonl: a line per channel and scan, denser than the status lines.
    static const FileKind surveyFile;
    // The user's thresholds.json: about a hundred numbers.
    static const FileKind thresholdsFile;
    // The user's settings file: a dozen short texts.
    static const FileKind settingsFile;
    // A pcap file: mapped, never read into memory as a whole, so any size it can have.
    static const FileKind captureFile;
};

inline constexpr FileKind FileKind::statusFile{"a status file", std::uintmax_t{256} << 20};
inline constexpr FileKind FileKind::sessionRecord{"a session record", std::uintmax_t{256} << 20};
inline constexpr FileKind FileKind::surveyFile{"a survey file", std::uintmax_t{1} << 30};
inline constexpr FileKind FileKind::thresholdsFile{"a thresholds file", std::uintmax_t{1} << 20};
inline constexpr FileKind FileKind::settingsFile{"a settings file", std::uintmax_t{1} << 20};
inline constexpr FileKind FileKind::captureFile{"a capture file", std::numeric_limits<std::uintmax_t>::max()};

// An open regular file, its descriptor closed with it.
class RegularFile {
public:
    // Opens `path` by the rule above. None when nothing is at the path (nor at the folder it names
    // on the way). Throws FileError.
    static std::optional<RegularFile> open(const std::filesystem::path& path, const FileKind& kind);
    // As open, for a file the user picked by its name (in a file dialog, say): a link there is the
    // user's own way to the file and is followed; the rest of the rule holds.
    static std::optional<RegularFile> openPicked(const std::filesystem::path& path, const FileKind& kind);
    // The whole file, opened as open() does; none when nothing is at the path. Throws FileError.
    static std::optional<std::string> read(const std::filesystem::path& path, const FileKind& kind);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    int fd() const noexcept { return fd_; }
    // The size when it was opened.
    std::uintmax_t size() const noexcept { return size_; }
    const std::filesystem::path& path() const noexcept { return path_; }
    const FileKind& kind() const noexcept { return *kind_; }
    // Every byte from the current position to the end; more than the kind's largest (a file that
    // grew since it was opened) is a FileError. Throws FileError.
    std::string readAll();
    // Hands the descriptor to the caller, who closes it; the file holds none afterwards.
    int release() noexcept;
    // The FileError for a file of this kind that holds more than it may.
    static FileError tooLarge(const std::filesystem::path& path, const FileKind& kind);

private:
    RegularFile(int fd, std::uintmax_t size, std::filesystem::path path, const FileKind& kind)
        : fd_(fd), size_(size), path_(std::move(path)), kind_(&kind) {}
    static std::optional<RegularFile> opened(const std::filesystem::path& path, const FileKind& kind, bool followLink);
    int fd_ = -1;
    std::uintmax_t size_ = 0;
    std::filesystem::path path_;
    const FileKind* kind_;
};

} // namespace veltrane
