#pragma once

// The session-record lock of one recording folder: every write of the folder's session.json holds
// it, from reading the old file to the end of the write, so that the label rule and the keys a newer
// build wrote always see what the previous writer of that folder left. Each folder has a lock of its
// own: a write waits only for writes of its own folder, never for another folder's slow disk.
//
// Two locks in one: within the process a mutex per folder, and across processes an advisory lock
// (flock) on the folder itself, taken once the mutex is held, so that a second app process, or a
// leftover fetch run from a shell, waits for this one's write rather than replacing its record with
// one read before it. The folder is locked rather than a file in it: session.json is replaced by
// every write (a lock on the old file would lock nothing), and the marker's lock says that a
// session holds the folder (RecordingReservation). Where the file system refuses a flock (some
// network shares) the mutex alone is held; the writer's check that it replaces the file it read
// still catches a write from outside.
//
// A folder is named by its path made absolute and lexically normal; the same folder reached through
// a link goes by another name here.
//
// Threads: any. The thread that takes the lock releases it.

#include <filesystem>
#include <string>

namespace veltrane {

class SessionRecordLock {
public:
    // Waits until nobody else in the process holds the folder's lock, then holds it.
    explicit SessionRecordLock(const std::filesystem::path& folder);
    ~SessionRecordLock();
    SessionRecordLock(const SessionRecordLock&) = delete;
    SessionRecordLock& operator=(const SessionRecordLock&) = delete;

    // The name the folder's lock goes by.
    static std::string key(const std::filesystem::path& folder);

private:
    struct Entry;
    struct Registry;
    static Registry& registry();
    std::string key_;
    Entry* entry_;
    int folder_ = -1; ///< the folder, flocked; -1 when it could not be
};

} // namespace veltrane
