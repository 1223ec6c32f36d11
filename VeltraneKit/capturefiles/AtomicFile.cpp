#include "capturefiles/AtomicFile.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrane {

FileWriteError::FileWriteError(const std::filesystem::path& path, int code)
    : Error(fmt::format("{} could not be written: {}", path.string(), std::strerror(code))), code_(code),
      reason_(std::strerror(code)) {}

FileWriteError::FileWriteError(std::string sentence, int code, std::string reason)
    : Error(std::move(sentence)), code_(code), reason_(std::move(reason)) {}

FolderSyncError::FolderSyncError(const std::filesystem::path& placed, int code)
    : FileWriteError(fmt::format("{} could not be synced to disk: {}", placed.string(), std::strerror(code)), code,
                     std::strerror(code)) {}

static constexpr std::string_view temporaryMark = ".tmp-";
static constexpr std::size_t suffixLength = 16;

static std::string randomSuffix() {
    // std::random_device reads the kernel's generator here: nothing to predict the name from.
    std::random_device device;
    std::uniform_int_distribution<unsigned> digit(0, 15);
    std::string suffix;
    for (std::size_t i = 0; i < suffixLength; ++i) suffix += "0123456789abcdef"[digit(device)];
    return suffix;
}

static std::filesystem::path folderOf(const std::filesystem::path& target) {
    return target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
}

// The name of one of `target`'s temporaries: the target's name, ".tmp-" and the random suffix.
static bool isTemporaryOf(std::string_view name, std::string_view target) {
    if (name.size() != target.size() + temporaryMark.size() + suffixLength) return false;
    if (!name.starts_with(target) || name.substr(target.size(), temporaryMark.size()) != temporaryMark) return false;
    return name.substr(target.size() + temporaryMark.size()).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// What earlier writes of the same target left behind when they were cut short (a crash, a power
// loss). A writer holds a lock on its temporary while it writes, so a temporary whose lock can be
// taken has no writer any more; one that is still being written stays.
static void removeStaleTemporaries(const std::filesystem::path& target) {
    const auto name = target.filename().string();
    std::error_code error;
    for (std::filesystem::directory_iterator it(folderOf(target), error), end; !error && it != end; it.increment(error)) {
        if (!isTemporaryOf(it->path().filename().string(), name)) continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat status {};
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(it->path().c_str());
        ::close(fd);
    }
}

static int createTemporary(const std::filesystem::path& target, std::filesystem::path& temporary) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporary = target;
        temporary += std::string(temporaryMark) + randomSuffix();
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            if (errno != EEXIST) return fd;
            continue;
        }
        // Held until the descriptor closes: the sign that this temporary is not stale. A file
        // system without locks only loses that sign. Another writer of the target may have taken
        // it for stale between its making and this lock, and removes it: it is given up for another.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK) return fd;
        } else {
            struct stat status {};
            if (::fstat(fd, &status) != 0 || status.st_nlink > 0) return fd;
        }
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

// The folder's entries on disk, so that a rename reported done survives a power loss. Some file
// systems cannot sync a folder; the rename itself has happened there.
void syncFolderOf(const std::filesystem::path& target) {
    const auto folder = folderOf(target);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw FolderSyncError(target, errno);
    const int failed = ::fsync(fd) != 0 ? errno : 0;
    ::close(fd);
    if (failed != 0 && failed != EINVAL && failed != EROFS) throw FolderSyncError(target, failed);
}

StagedFile::StagedFile(const std::filesystem::path& target, std::string_view bytes) : target_(target) {
    removeStaleTemporaries(target);
    fd_ = createTemporary(target, temporary_);
    if (fd_ < 0) throw FileWriteError(target, errno);
    const auto fail = [&](int code) {
        ::close(fd_);
        ::unlink(temporary_.c_str());
        fd_ = -1;
        throw FileWriteError(target_, code);
    };
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        done += static_cast<std::size_t>(written);
    }
    if (::fsync(fd_) != 0) fail(errno);
}

StagedFile::~StagedFile() {
    settle();
    if (fd_ < 0) return;
    ::unlink(temporary_.c_str());
    ::close(fd_);
}

void StagedFile::place() {
    if (fd_ < 0) throw FileWriteError(target_, EBADF);
    // Renamed while its lock is held, so that no other writer's clean-up takes it for stale.
    const int failed = ::rename(temporary_.c_str(), target_.c_str()) != 0 ? errno : 0;
    if (failed) ::unlink(temporary_.c_str());
    ::close(fd_); // the bytes were synced before the rename: closing loses none of them
    fd_ = -1;
    if (failed) throw FileWriteError(target_, failed);
}

// The file system cannot do this kind of call at all (no rename flags on many FUSE and network file
// systems, no hard links on exFAT and FAT), as opposed to a failure of this call.
static bool unsupported(int code) { return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP || code == EPERM; }

void StagedFile::placeKeepingEarlier() {
    if (fd_ < 0) throw FileWriteError(target_, EBADF);
    const auto drop = [&](int code) {
        closeEarlier();
        ::unlink(temporary_.c_str());
        ::close(fd_);
        fd_ = -1;
        throw FileWriteError(target_, code);
    };
    struct stat status {};
    if (::lstat(target_.c_str(), &status) != 0) {
        if (errno != ENOENT) drop(errno);
        // Refusing to replace: a file that came meanwhile is no file of this export's to remove.
        int failed = ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0 ? errno : 0;
        if (failed && unsupported(failed)) failed = ::rename(temporary_.c_str(), target_.c_str()) != 0 ? errno : 0;
        if (failed) drop(failed);
    } else if (S_ISDIR(status.st_mode)) {
        // No file replaces a folder: the rename fails with the system's reason.
        place();
        return;
    } else {
        // Locked while it waits, so that no other writer's clean-up takes it for a stale temporary.
        asideLock_ = ::open(target_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (asideLock_ >= 0) (void)::flock(asideLock_, LOCK_EX | LOCK_NB);
        int failed = ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0 ? errno : 0;
        if (!failed) {
            aside_ = temporary_;
        } else if (unsupported(failed)) {
            // Not under a temporary's name: a crash between the two renames below must leave the
            // earlier file for the user to find, not for a clean-up to remove.
            aside_ = target_;
            aside_ += ".earlier-" + randomSuffix();
            bool moved = false;
            failed = ::link(target_.c_str(), aside_.c_str()) != 0 ? errno : 0;
            if (failed && unsupported(failed)) {
                failed = ::rename(target_.c_str(), aside_.c_str()) != 0 ? errno : 0;
                moved = !failed;
            }
            if (!failed && ::rename(temporary_.c_str(), target_.c_str()) != 0) {
                failed = errno;
                if (moved) ::rename(aside_.c_str(), target_.c_str());
                else ::unlink(aside_.c_str());
            }
            if (failed) aside_.clear();
        }
        if (failed) drop(failed);
    }
    ::close(fd_); // synced before the rename: closing loses none of its bytes
    fd_ = -1;
    placed_ = true;
}

void StagedFile::putBack() {
    if (!placed_) return;
    if (aside_.empty()) {
        if (::unlink(target_.c_str()) != 0 && errno != ENOENT) throw FileWriteError(target_, errno);
    } else {
        if (::rename(aside_.c_str(), target_.c_str()) != 0) throw FileWriteError(target_, errno);
        aside_.clear();
    }
    placed_ = false;
    closeEarlier();
}

void StagedFile::settle() noexcept {
    if (!aside_.empty()) ::unlink(aside_.c_str());
    aside_.clear();
    closeEarlier();
}

void StagedFile::closeEarlier() noexcept {
    if (asideLock_ >= 0) ::close(asideLock_);
    asideLock_ = -1;
}

PartlyPlaced::PartlyPlaced(const FileWriteError& failure, std::vector<std::filesystem::path> stranded)
    : FileWriteError(failure.what(), failure.code(), failure.reason()), stranded_(std::move(stranded)) {}

void placeTogether(const std::vector<StagedFile*>& files) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        try {
            files[i]->placeKeepingEarlier();
        } catch (const FileWriteError& failure) {
            std::vector<std::filesystem::path> stranded;
            for (std::size_t j = i; j-- > 0;) {
                try {
                    files[j]->putBack();
                } catch (const FileWriteError&) {
                    stranded.push_back(files[j]->target());
                }
            }
            if (stranded.empty()) throw;
            throw PartlyPlaced(failure, std::move(stranded));
        }
    }
    for (auto* file : files) file->settle();
}

void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
    StagedFile staged(target, bytes);
    staged.place();
    syncFolderOf(target);
}

} // namespace veltrane
