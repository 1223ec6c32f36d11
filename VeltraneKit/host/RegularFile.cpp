#include "host/RegularFile.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace veltrane {

namespace fs = std::filesystem;

static std::string fileSizeText(std::uintmax_t bytes) {
    if (bytes >= (std::uintmax_t{1} << 30) && bytes % (std::uintmax_t{1} << 30) == 0)
        return fmt::format("{} GiB", bytes >> 30);
    if (bytes >= (std::uintmax_t{1} << 20) && bytes % (std::uintmax_t{1} << 20) == 0)
        return fmt::format("{} MiB", bytes >> 20);
    return fmt::format("{} bytes", bytes);
}

FileError RegularFile::tooLarge(const fs::path& path, const FileKind& kind) {
    return FileError(path, EFBIG, fmt::format("it is larger than {}, the most for {}", fileSizeText(kind.largest), kind.name));
}

// The refusal of what stands at `path` when it is no regular file; none for a regular file.
static std::optional<FileError> notRegular(const fs::path& path, mode_t mode) {
    if (S_ISREG(mode)) return std::nullopt;
    if (S_ISLNK(mode)) return FileError(path, ELOOP, "it is a symbolic link, which is not followed");
    if (S_ISDIR(mode)) return FileError(path, EISDIR, "it is a folder, not a file");
    if (S_ISFIFO(mode)) return FileError(path, EINVAL, "it is a FIFO, not a file");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return FileError(path, EINVAL, "it is a device, not a file");
    if (S_ISSOCK(mode)) return FileError(path, EINVAL, "it is a socket, not a file");
    return FileError(path, EINVAL, "it is not a file");
}

std::optional<RegularFile> RegularFile::opened(const fs::path& path, const FileKind& kind, bool followLink) {
    // A look first, so that a device is refused without being opened at all.
    struct stat attributes {};
    if ((followLink ? ::stat(path.c_str(), &attributes) : ::lstat(path.c_str(), &attributes)) != 0) {
        if (errno == ENOENT) return std::nullopt;
        throw FileError(path, errno);
    }
    if (auto refusal = notRegular(path, attributes.st_mode)) throw *refusal;
    if (static_cast<std::uintmax_t>(attributes.st_size) > kind.largest) throw tooLarge(path, kind);
    // What the look saw may have been replaced since: the open neither follows a link nor waits,
    // and what it opened is looked at again.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        if (errno == ELOOP && !followLink) throw *notRegular(path, S_IFLNK);
        throw FileError(path, errno);
    }
    RegularFile file(fd, 0, path, kind);
    if (::fstat(fd, &attributes) != 0) throw FileError(path, errno);
    if (auto refusal = notRegular(path, attributes.st_mode)) throw *refusal;
    file.size_ = static_cast<std::uintmax_t>(attributes.st_size);
    if (file.size_ > kind.largest) throw tooLarge(path, kind);
    // Reads of a regular file never wait; the flag only guarded the open.
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

std::optional<RegularFile> RegularFile::open(const fs::path& path, const FileKind& kind) {
    return opened(path, kind, false);
}

std::optional<RegularFile> RegularFile::openPicked(const fs::path& path, const FileKind& kind) {
    return opened(path, kind, true);
}

std::optional<std::string> RegularFile::read(const fs::path& path, const FileKind& kind) {
    auto file = open(path, kind);
    if (!file) return std::nullopt;
    return file->readAll();
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), path_(std::move(other.path_)), kind_(other.kind_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this == &other) return *this;
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    path_ = std::move(other.path_);
    kind_ = other.kind_;
    return *this;
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::close(fd_); // a file only read: an error while closing changes nothing
}

int RegularFile::release() noexcept { return std::exchange(fd_, -1); }

std::string RegularFile::readAll() {
    // Read straight into the text, sized by the file; a file that grows meanwhile reads on, up to
    // its kind's largest.
    const std::uintmax_t limit = kind_->largest;
    std::string bytes;
    const std::size_t expected =
        size_ > 0 ? static_cast<std::size_t>(std::min<std::uintmax_t>(size_, limit)) + 1 : std::size_t{65'536};
    std::size_t used = 0;
    for (;;) {
        if (bytes.size() == used) {
            if (used > limit) throw tooLarge(path_, *kind_);
            // One byte past the largest is enough to tell a file that is too large.
            const std::uintmax_t grown = std::max<std::uintmax_t>(expected, std::uintmax_t{bytes.size()} * 2);
            bytes.resize(static_cast<std::size_t>(limit < grown ? limit + 1 : grown));
        }
        const auto n = ::read(fd_, bytes.data() + used, bytes.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError(path_, errno);
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    if (used > limit) throw tooLarge(path_, *kind_);
    bytes.resize(used);
    return bytes;
}

} // namespace veltrane
