#include "recording/RecordingReservation.hpp"

#include "recording/RecordingError.hpp"

#include "capturefiles/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <system_error>

namespace veltrane {

namespace {

// The files whose presence makes a folder a recording, and the Mist file.
constexpr std::array recordingNames{"capA.pcap", "capA.status", "capB.pcap", "capB.status", "session.json",
                                    "mist.json"};

bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// "rec/", "rec//" and "rec/." all name the folder rec; as given, their last component would be
// empty (or "."), and the folder's files and siblings would be looked for in the wrong place.
std::filesystem::path folderPath(std::filesystem::path folder) {
    while ((!folder.has_filename() || folder.filename() == ".") && folder.has_relative_path())
        folder = folder.parent_path();
    return folder;
}

} // namespace

std::shared_ptr<RecordingReservation> RecordingReservation::create(const std::filesystem::path& given) {
    const auto folder = folderPath(given);
    const bool made = std::filesystem::create_directories(folder);
    std::shared_ptr<RecordingReservation> reservation(new RecordingReservation(folder, made));
    for (const auto* name : recordingNames) {
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::symlink_status(folder / name, error)))
            throw RecordingError::notEmpty(folder);
    }
    try {
        reservation->writeMarker();
    } catch (const RecordingError& error) {
        if (error.kind() == RecordingError::Kind::notOwned) throw RecordingError::notEmpty(folder);
        throw;
    }
    return reservation;
}

std::shared_ptr<RecordingReservation> RecordingReservation::nextFreeFolder(const std::filesystem::path& given) {
    const auto folder = folderPath(given);
    const auto parent = folder.parent_path();
    const auto name = folder.filename().string();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    for (int n = 1; n <= 999; ++n) {
        const auto candidate = n == 1 ? folder : parent / (name + "-" + std::to_string(n));
        if (::mkdir(candidate.c_str(), 0755) != 0) {
            if (errno == EEXIST) continue;
            throw std::filesystem::filesystem_error("could not make the folder", candidate,
                                                    std::error_code(errno, std::generic_category()));
        }
        std::shared_ptr<RecordingReservation> reservation(new RecordingReservation(candidate, true));
        reservation->writeMarker();
        return reservation;
    }
    throw RecordingError::noFreeName(folder);
}

FileHandle RecordingReservation::createFile(const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    return createLocked(file);
}

FileHandle RecordingReservation::createLocked(const std::filesystem::path& file) {
    const auto name = file.filename().string();
    if (!isPlainName(name) || file.parent_path().lexically_normal() != directory_.lexically_normal() ||
        file.string().ends_with('/'))
        throw FileWriteError(file, EINVAL);
    const auto path = (directory_ / name).string();
    if (created_.contains(path)) {
        // A later recorder of the same radio continues the file; it needs to read its tail too.
        FileHandle handle(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        if (!handle) throw FileWriteError(path, errno);
        return handle;
    }
    FileHandle handle(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!handle) {
        if (errno == EEXIST) throw RecordingError::notOwned(file);
        throw FileWriteError(path, errno);
    }
    created_.insert(path);
    return handle;
}

void RecordingReservation::writeMarker() {
    std::lock_guard lock(mutex_);
    const auto path = directory_ / markerName;
    // Written and held already: a second lock of it would wait for this one.
    if (marker_ && created_.contains(path.string())) return;
    auto marker = createLocked(path);
    // Waits only for an isHeld() of another process, which holds its shared lock for a moment. A
    // file system without flock holds nothing: the folder then only looks free to other processes.
    while (::flock(marker.fd(), LOCK_EX) != 0 && errno == EINTR) {
    }
    marker_ = std::move(marker);
}

void RecordingReservation::release() noexcept {
    std::lock_guard lock(mutex_);
    const auto marker = (directory_ / markerName).string();
    if (created_.size() == 1 && *created_.begin() == marker) {
        ::unlink(marker.c_str());
        created_.clear();
        marker_ = FileHandle();
        removeMadeFolder();
    }
}

void RecordingReservation::discard() noexcept {
    std::lock_guard lock(mutex_);
    for (const auto& path : created_) ::unlink(path.c_str());
    created_.clear();
    marker_ = FileHandle();
    removeMadeFolder();
}

void RecordingReservation::removeMadeFolder() noexcept {
    // A folder that was there before stays, empty or not; one of ours that holds anything else too.
    if (made_) ::rmdir(directory_.c_str());
}

bool RecordingReservation::isHeld(const std::filesystem::path& folder) {
    // Never through a link, never waiting on a FIFO put in the marker's place.
    const int fd = ::open((folder / markerName).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int locked;
    while ((locked = ::flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
    }
    const bool held = locked != 0 && errno == EWOULDBLOCK;
    // Closing lets a shared lock taken here go.
    ::close(fd);
    return held;
}

void RecordingReservation::remove(const std::filesystem::path& file) noexcept {
    std::lock_guard lock(mutex_);
    const auto path = (directory_ / file.filename()).string();
    if (created_.erase(path) > 0) ::unlink(path.c_str());
}

// A file that a job writing a recording may have left: the recording's files, the temporaries of
// its atomic writes ("session.json.tmp-…") and its scratch files.
static bool isJobFile(const std::string& name) {
    if (name.starts_with(RecordingReservation::scratchPrefix) || name == RecordingReservation::unfinishedName)
        return true;
    return std::any_of(recordingNames.begin(), recordingNames.end(), [&](std::string_view file) {
        return name == file || (name.starts_with(file) && name.substr(file.size()).starts_with(".tmp-"));
    });
}

// The temporaries of the folder's JSON files that no writer holds ("session.json.tmp-…"), and those
// of the earlier form (".session.json.XXXXXX"), which no writer locked and no clean-up took.
static void removeStaleRecordTemporaries(const std::filesystem::path& folder) {
    static constexpr std::array records{"session.json", "mist.json", "judged.json"};
    for (const auto* name : records) removeStaleTemporaries(folder / name);
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        const bool earlierForm = std::any_of(records.begin(), records.end(), [&](std::string_view record) {
            const std::string head = "." + std::string(record) + ".";
            return name.size() == head.size() + 6 && name.starts_with(head) &&
                   std::all_of(name.begin() + static_cast<std::ptrdiff_t>(head.size()), name.end(),
                               [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
        });
        struct stat status {};
        if (earlierForm && ::lstat(it->path().c_str(), &status) == 0 && S_ISREG(status.st_mode)) ::unlink(it->path().c_str());
    }
}

static bool isRegular(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::vector<std::filesystem::path> RecordingReservation::sweep(const std::filesystem::path& recordings) {
    std::vector<std::filesystem::path> swept;
    std::error_code error;
    for (std::filesystem::directory_iterator it(recordings, error), end; !error && it != end; it.increment(error)) {
        std::error_code kind;
        if (!it->is_directory(kind) || it->is_symlink(kind)) continue;
        const auto folder = it->path();
        const auto marker = folder / markerName;
        FileHandle lock(::open(marker.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat status {};
        const bool marked = lock && ::fstat(lock.fd(), &status) == 0 && S_ISREG(status.st_mode);
        // Held by a live reservation, or a lock that cannot be told: the folder is not ours to take.
        if (marked && ::flock(lock.fd(), LOCK_EX | LOCK_NB) != 0) continue;
        // What writes of the record cut short left, in any folder: the next write of the file
        // removes its own, but a recording may never be written again.
        removeStaleRecordTemporaries(folder);
        if (!marked) continue;
        std::vector<std::string> names;
        bool unfinished = false;
        std::error_code listing;
        for (std::filesystem::directory_iterator entry(folder, listing); !listing && entry != end;
             entry.increment(listing)) {
            auto name = entry->path().filename().string();
            if (name == markerName) continue;
            if (name == unfinishedName) unfinished = true;
            names.push_back(std::move(name));
        }
        if (listing || (!names.empty() && !unfinished)) continue;
        for (const auto& name : names)
            if (isJobFile(name) && isRegular(folder / name)) ::unlink((folder / name).c_str());
        ::unlink(marker.c_str());
        ::rmdir(folder.c_str()); // only when it is empty now: nothing of anyone else's goes
        swept.push_back(folder);
    }
    return swept;
}

std::set<std::string> RecordingReservation::created() const {
    std::lock_guard lock(mutex_);
    return created_;
}

} // namespace veltrane
