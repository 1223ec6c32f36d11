#include "capturefiles/AtomicFile.hpp"

#include "host/IsolatedText.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrane {

FileWriteError::FileWriteError(const std::filesystem::path& path, int code)
    : Error(fmt::format("{} could not be written: {}", isolated(path.string()), std::strerror(code))), code_(code),
      reason_(std::strerror(code)) {}

FileWriteError::FileWriteError(std::string sentence, int code, std::string reason)
    : Error(std::move(sentence)), code_(code), reason_(std::move(reason)) {}

FolderSyncError::FolderSyncError(const std::filesystem::path& placed, int code)
    : FileWriteError(fmt::format("{} could not be synced to disk: {}", isolated(placed.string()), std::strerror(code)), code,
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
void removeStaleTemporaries(const std::filesystem::path& target) {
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

// Every byte of `bytes` to `fd`; throws FileWriteError naming `target`.
static void writeAllTo(int fd, std::string_view bytes, const std::filesystem::path& target) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            throw FileWriteError(target, errno);
        }
        done += static_cast<std::size_t>(written);
    }
}

StagedFile::StagedFile(const std::filesystem::path& target, std::string_view bytes)
    : StagedFile(target, [bytes](const Sink& sink) { sink(bytes); }) {}

StagedFile::StagedFile(const std::filesystem::path& target, const std::function<void(const Sink&)>& produce)
    : target_(target) {
    stage(produce);
}

StagedFile::StagedFile(const std::filesystem::path& target, std::string_view bytes, TemporaryGate& gate)
    : StagedFile(target, [bytes](const Sink& sink) { sink(bytes); }, gate) {}

StagedFile::StagedFile(const std::filesystem::path& target, const std::function<void(const Sink&)>& produce,
                       TemporaryGate& gate)
    : target_(target), gate_(&gate) {
    stage(produce);
}

std::unique_lock<std::mutex> StagedFile::lockGate() const {
    return gate_ ? std::unique_lock<std::mutex>(gate_->mutex_) : std::unique_lock<std::mutex>();
}

void StagedFile::forget() noexcept {
    if (gate_) gate_->temporaries_.erase(temporary_);
}

void StagedFile::stage(const std::function<void(const Sink&)>& produce) {
    removeStaleTemporaries(target_);
    {
        // Made and named under the gate's lock: no temporary exists that a close does not see.
        const auto held = lockGate();
        if (gate_ && gate_->closed_) throw CancellationError();
        fd_ = createTemporary(target_, temporary_);
        if (fd_ < 0) throw FileWriteError(target_, errno);
        if (gate_) gate_->temporaries_.insert(temporary_);
    }
    try {
        produce([&](std::string_view bytes) { writeAllTo(fd_, bytes, target_); });
        if (::fsync(fd_) != 0) throw FileWriteError(target_, errno);
    } catch (...) {
        {
            const auto held = lockGate();
            // Unless a close of the gate took it already.
            if (!gate_ || gate_->temporaries_.erase(temporary_) > 0) ::unlink(temporary_.c_str());
        }
        ::close(fd_);
        fd_ = -1;
        throw;
    }
}

StagedFile::~StagedFile() {
    settle();
    if (fd_ < 0) return;
    {
        const auto held = lockGate();
        if (!gate_ || gate_->temporaries_.erase(temporary_) > 0) ::unlink(temporary_.c_str());
    }
    ::close(fd_);
}

void StagedFile::place() {
    const auto held = lockGate();
    if (gate_ && gate_->closed_) {
        // The close removed the temporary already.
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        throw CancellationError();
    }
    renameIntoPlace();
}

void StagedFile::renameIntoPlace() {
    if (fd_ < 0) throw FileWriteError(target_, EBADF);
    // Renamed while its lock is held, so that no other writer's clean-up takes it for stale.
    const int failed = ::rename(temporary_.c_str(), target_.c_str()) != 0 ? errno : 0;
    if (failed) ::unlink(temporary_.c_str());
    forget();
    ::close(fd_); // the bytes were synced before the rename: closing loses none of them
    fd_ = -1;
    if (failed) throw FileWriteError(target_, failed);
}

// The file system cannot do this kind of call at all (no rename flags on many FUSE and network file
// systems, no hard links on exFAT and FAT), as opposed to a failure of this call.
static bool unsupported(int code) { return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP || code == EPERM; }

// A placing of files that belong together is recorded in their folder while it runs, so that one
// cut short (a crash, a kill, a power loss) can be undone whole by the next: the record
// ".placing-<token>" names each target and whether it had an earlier file, and each earlier file
// waits under "<target>.earlier-<token>", a name no clean-up of temporaries takes. The record is
// made before the first earlier file is set aside, and goes before the last of them does: an earlier
// file without its record belongs to a placing that finished. The placing holds a lock on its record
// while it runs.
static constexpr std::string_view placingMark = ".placing-";

// The record of the placing that `token` names, in `folder`.
static std::filesystem::path placingRecord(const std::filesystem::path& folder, std::string_view token) {
    auto record = folder / placingMark;
    record += token;
    return record;
}static constexpr std::string_view earlierMark = ".earlier-";

static std::filesystem::path asideOf(const std::filesystem::path& target, const std::string& token) {
    auto aside = target;
    aside += std::string(earlierMark) + token;
    return aside;
}

static bool isToken(std::string_view text) {
    return text.size() == suffixLength && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

static bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat first {}, second {};
    return ::lstat(a.c_str(), &first) == 0 && ::lstat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

void StagedFile::placeKeepingEarlier(const std::string& token) {
    if (fd_ < 0) throw FileWriteError(target_, EBADF);
    const auto drop = [&](int code) {
        ::unlink(temporary_.c_str());
        forget();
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
        renameIntoPlace();
        return;
    } else {
        // A second name first, so that the target is never missing; moved aside where the file
        // system has no hard links. Either way a crash from here on leaves the earlier file under a
        // name the next placing's recovery finds.
        aside_ = asideOf(target_, token);
        bool moved = false;
        int failed = ::link(target_.c_str(), aside_.c_str()) != 0 ? errno : 0;
        if (failed && unsupported(failed)) {
            failed = ::rename(target_.c_str(), aside_.c_str()) != 0 ? errno : 0;
            moved = !failed;
        }
        if (!failed && ::rename(temporary_.c_str(), target_.c_str()) != 0) {
            failed = errno;
            if (moved) ::rename(aside_.c_str(), target_.c_str());
            else ::unlink(aside_.c_str());
        }
        if (failed) {
            aside_.clear();
            drop(failed);
        }
    }
    forget();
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
}

void StagedFile::settle() noexcept {
    if (!aside_.empty()) ::unlink(aside_.c_str());
    aside_.clear();
}

void StagedFile::keepAside() noexcept { aside_.clear(); }

PartlyPlaced::PartlyPlaced(const FileWriteError& failure, std::vector<std::filesystem::path> stranded)
    : FileWriteError(failure.what(), failure.code(), failure.reason()), stranded_(std::move(stranded)) {}

namespace {

// The record of a placing under way, locked while it lasts; removed by commit(), or left for the
// next placing's recovery when the placing could not be undone whole.
class PlacingRecord {
public:
    PlacingRecord(const std::filesystem::path& folder, const std::vector<StagedFile*>& files) {
        std::string lines;
        for (const auto* file : files) {
            struct stat status {};
            const bool earlier = ::lstat(file->target().c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
            lines += (earlier ? "earlier\t" : "none\t") + file->target().filename().string() + "\n";
        }
        for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
            token_ = randomSuffix();
            path_ = placingRecord(folder, token_);
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        if (fd_ < 0) throw FileWriteError(path_, errno);
        (void)::flock(fd_, LOCK_EX | LOCK_NB);
        const auto fail = [&](int code) {
            ::unlink(path_.c_str());
            ::close(fd_);
            fd_ = -1;
            throw FileWriteError(path_, code);
        };
        for (std::size_t done = 0; done < lines.size();) {
            const ssize_t written = ::write(fd_, lines.data() + done, lines.size() - done);
            if (written < 0) {
                if (errno == EINTR) continue;
                fail(errno);
            }
            done += static_cast<std::size_t>(written);
        }
        if (::fsync(fd_) != 0) fail(errno);
        // On disk before the first rename it covers; a folder that cannot be synced only loses the
        // record's help after a power loss, as it loses the renames' own.
        try {
            syncFolderOf(path_);
        } catch (const FolderSyncError&) {
        }
    }
    ~PlacingRecord() {
        if (fd_ >= 0) ::close(fd_);
    }
    PlacingRecord(const PlacingRecord&) = delete;
    PlacingRecord& operator=(const PlacingRecord&) = delete;

    const std::string& token() const { return token_; }
    // The placing is done, or undone whole: nothing is left to recover.
    void commit() noexcept {
        ::unlink(path_.c_str());
        ::close(fd_);
        fd_ = -1;
    }

private:
    std::filesystem::path path_;
    std::string token_;
    int fd_ = -1;
};

} // namespace

std::vector<RecoveredPlacing> recoverPlacings(const std::filesystem::path& folder, const std::vector<std::string>& names) {
    const auto ours = [&](const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    std::vector<RecoveredPlacing> recovered;
    std::vector<std::string> records, asides;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        if (name.starts_with(placingMark) && isToken(std::string_view(name).substr(placingMark.size())))
            records.push_back(name);
        else if (const auto at = name.rfind(earlierMark); at != std::string::npos && ours(name.substr(0, at)) &&
                                                           isToken(std::string_view(name).substr(at + earlierMark.size())))
            asides.push_back(name);
    }
    std::vector<std::string> live;
    for (const auto& record : records) {
        const auto path = folder / record;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat status {};
        // A placing that still runs (another process's) holds its record's lock.
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > 4096 ||
            ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            live.push_back(record.substr(placingMark.size()));
            continue;
        }
        std::string text(static_cast<std::size_t>(status.st_size), '\0');
        const ssize_t read = ::read(fd, text.data(), text.size());
        text.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
        const std::string token = record.substr(placingMark.size());
        RecoveredPlacing done;
        bool whole = true;
        // Only the names this placing is about to replace are touched: the record lies in a folder
        // of the user's, and its text decides nothing else.
        for (std::size_t begin = 0; begin < text.size();) {
            auto stop = text.find('\n', begin);
            if (stop == std::string::npos) stop = text.size();
            const std::string line = text.substr(begin, stop - begin);
            begin = stop + 1;
            const auto tab = line.find('\t');
            if (tab == std::string::npos) continue;
            const std::string kind = line.substr(0, tab), name = line.substr(tab + 1);
            if (!ours(name)) continue;
            const auto target = folder / name;
            const auto aside = asideOf(target, token);
            struct stat seen {};
            if (kind == "earlier") {
                if (::lstat(aside.c_str(), &seen) != 0) continue; // never set aside: the target holds it
                if (sameFile(aside, target)) {
                    ::unlink(aside.c_str()); // linked, not yet replaced
                    continue;
                }
                if (::rename(aside.c_str(), target.c_str()) == 0) done.putBack.push_back(target);
                else whole = false, done.kept.push_back(aside);
            } else if (kind == "none") {
                // The new file of a target that had none: it goes, so that its partner's earlier
                // file is not left beside it.
                if (::lstat(target.c_str(), &seen) == 0 && S_ISREG(seen.st_mode)) {
                    if (::unlink(target.c_str()) == 0) done.removed.push_back(target);
                    else whole = false;
                }
            }
        }
        if (whole) ::unlink(path.c_str());
        ::close(fd);
        if (!done.putBack.empty() || !done.removed.empty() || !done.kept.empty()) recovered.push_back(std::move(done));
        // Its earlier files are dealt with: gone back, or kept with the record.
        std::erase_if(asides, [&](const std::string& name) { return name.ends_with(token); });
    }
    // Earlier files without their record: their placing finished before it could remove them.
    for (const auto& name : asides) {
        const auto token = name.substr(name.size() - suffixLength);
        if (std::find(live.begin(), live.end(), token) != live.end()) continue;
        if (std::filesystem::exists(placingRecord(folder, token), error)) continue;
        ::unlink((folder / name).c_str());
    }
    return recovered;
}

void placeTogether(const std::vector<StagedFile*>& files) {
    if (files.empty()) return;
    const auto folder = folderOf(files.front()->target());
    for (const auto* file : files)
        if (folderOf(file->target()) != folder) throw std::invalid_argument("files placed together share one folder");
    auto* const gate = files.front()->gate_;
    for (const auto* file : files)
        if (file->gate_ != gate) throw std::invalid_argument("files placed together pass one gate");
    // Held for the whole placing, its undoing included: a close finds the folder with one pair whole.
    std::unique_lock<std::mutex> held;
    if (gate) {
        held = std::unique_lock<std::mutex>(gate->mutex_);
        if (gate->closed_) {
            // The close removed the temporaries already.
            for (auto* file : files) {
                if (file->fd_ >= 0) ::close(file->fd_);
                file->fd_ = -1;
            }
            throw CancellationError();
        }
    }
    PlacingRecord record(folder, files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        try {
            files[i]->placeKeepingEarlier(record.token());
        } catch (const FileWriteError& failure) {
            std::vector<std::filesystem::path> stranded;
            for (std::size_t j = i; j-- > 0;) {
                try {
                    files[j]->putBack();
                } catch (const FileWriteError&) {
                    stranded.push_back(files[j]->target());
                }
            }
            if (stranded.empty()) {
                record.commit();
                throw;
            }
            // The earlier files that could not go back wait with their record for the next placing.
            for (auto* file : files) file->keepAside();
            throw PartlyPlaced(failure, std::move(stranded));
        }
    }
    record.commit();
    for (auto* file : files) file->settle();
}

void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
    StagedFile staged(target, bytes);
    staged.place();
    syncFolderOf(target);
}

void TemporaryGate::close() {
    std::lock_guard held(mutex_);
    closed_ = true;
    // A writer still writing into one keeps its descriptor; its bytes go with the process.
    for (const auto& temporary : temporaries_) ::unlink(temporary.c_str());
    temporaries_.clear();
}

void TemporaryGate::reopen() {
    std::lock_guard held(mutex_);
    closed_ = false;
}

TemporaryGate& TemporaryGate::shared() {
    // Never destroyed: a writer on a thread of its own may still ask it while the program exits.
    static auto* const gate = new TemporaryGate;
    return *gate;
}

void writeFileAtomically(const std::filesystem::path& target, const FileBytes& produce, TemporaryGate& gate) {
    removeStaleTemporaries(target);
    std::filesystem::path temporary;
    int fd = -1;
    {
        // Made and named under the gate's lock: no temporary exists that a close does not see.
        std::lock_guard held(gate.mutex_);
        if (gate.closed_) throw CancellationError();
        fd = createTemporary(target, temporary);
        if (fd < 0) throw FileWriteError(target, errno);
        gate.temporaries_.insert(temporary);
    }
    // The temporary goes unless a close took it already.
    const auto drop = [&] {
        std::lock_guard held(gate.mutex_);
        if (gate.temporaries_.erase(temporary) > 0) ::unlink(temporary.c_str());
    };
    try {
        produce([&](std::string_view bytes) { writeAllTo(fd, bytes, target); });
        if (::fsync(fd) != 0) throw FileWriteError(target, errno);
    } catch (...) {
        drop();
        ::close(fd);
        throw;
    }
    int failed = 0;
    bool closed = false;
    {
        std::lock_guard held(gate.mutex_);
        closed = gate.closed_;
        if (!closed) {
            // Renamed while its lock is held, so that no other writer's clean-up takes it for stale.
            failed = ::rename(temporary.c_str(), target.c_str()) != 0 ? errno : 0;
            if (failed) ::unlink(temporary.c_str());
            gate.temporaries_.erase(temporary);
        }
    }
    ::close(fd);
    if (closed) throw CancellationError();
    if (failed) throw FileWriteError(target, failed);
    syncFolderOf(target);
}

void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes, TemporaryGate& gate) {
    writeFileAtomically(target, [bytes](const std::function<void(std::string_view)>& sink) { sink(bytes); }, gate);
}

} // namespace veltrane
