#pragma once

// The session-record lock of one recording folder: every write of the folder's session.json in the
// process holds it, from reading the old file to the end of the write, so that the label rule and
// the keys a newer build wrote always see what the previous writer of that folder left. Each folder
// has a lock of its own: a write waits only for writes of its own folder, never for another
// folder's slow disk.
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
};

} // namespace veltrane
