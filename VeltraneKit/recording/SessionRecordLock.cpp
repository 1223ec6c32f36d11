#include "recording/SessionRecordLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

namespace veltrane {

// A folder's lock lives while someone holds it or waits for it.
struct SessionRecordLock::Entry {
    std::mutex lock;
    int users = 0; // guarded by the registry's mutex
};

struct SessionRecordLock::Registry {
    std::mutex mutex; // held only to find, count and drop an entry
    std::map<std::string, std::unique_ptr<Entry>, std::less<>> folders;
};

SessionRecordLock::Registry& SessionRecordLock::registry() {
    // Never destroyed: a write on a thread of its own may still run while the program exits.
    static auto* const shared = new Registry;
    return *shared;
}

std::string SessionRecordLock::key(const std::filesystem::path& folder) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(folder, error);
    if (error) absolute = folder;
    auto normal = absolute.lexically_normal();
    // "a/b/" and "a/b" are one folder.
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal.string();
}

SessionRecordLock::SessionRecordLock(const std::filesystem::path& folder) : key_(key(folder)) {
    auto& shared = registry();
    {
        std::lock_guard held(shared.mutex);
        auto& entry = shared.folders[key_];
        if (!entry) entry = std::make_unique<Entry>();
        ++entry->users;
        entry_ = entry.get();
    }
    entry_->lock.lock();
    // Not inherited by a child the process starts: a tshark or ssh that outlived this write would
    // hold the folder for every other process.
    folder_ = ::open(key_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) return; // the write that follows fails on its own
    while (::flock(folder_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        ::close(folder_);
        folder_ = -1;
        break;
    }
}

SessionRecordLock::~SessionRecordLock() {
    // Closing lets the flock go.
    if (folder_ >= 0) ::close(folder_);
    entry_->lock.unlock();
    auto& shared = registry();
    std::lock_guard held(shared.mutex);
    if (--entry_->users == 0) shared.folders.erase(key_);
}

} // namespace veltrane
