#pragma once

// The process's index of the recordings in a recordings folder. A scan lists the folder and gives
// one summary per session folder, newest first; a summary is decoded again only when the stamp of
// its session.json has changed, so a refresh costs one stat, one existence test and a look at the
// marker's lock per unchanged recording. Whether a recording has Mist data, and whether a session
// of some app process holds it, are looked up afresh on every scan and never kept.
//
// Two kinds of lock: `state` guards the cache and is held only while a map is copied or stored,
// never across a file-system call or a decode; a folder's scanning lock is held by whoever scans
// that folder, for the whole scan, so that scans of one folder run one at a time and each finds the
// cache the last one left, while a folder on a hung disk holds up no scan of another. When both are
// held the scanning lock is the outer one. forget takes only `state`.

#include "library/RecentRecording.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {

class RecordingLibrary {
public:
    // What the file system says of one session.json. Every write of it replaces the file, so its
    // inode tells a rewrite of equal size within the file system's time step from the old file.
    struct Stamp {
        std::optional<std::int64_t> modified; ///< nanoseconds since 1970
        std::optional<std::int64_t> size;
        std::optional<std::uint64_t> inode;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };

    // The one library of the process, made on first use.
    static RecordingLibrary& shared();

    RecordingLibrary() = default;
    RecordingLibrary(const RecordingLibrary&) = delete;
    RecordingLibrary& operator=(const RecordingLibrary&) = delete;

    // The folder's recordings, newest first; a folder that cannot be listed gives none and loses
    // its cache. Blocking; the caller holds scanning(folder) around it (load does both).
    std::vector<RecentRecording> scan(const std::filesystem::path& folder);
    // scan under the folder's scanning lock.
    std::vector<RecentRecording> load(const std::filesystem::path& folder);
    // Puts `recording` into `sorted`, a scan's list, at its place in the scan's order.
    static void insertNewestFirst(std::vector<RecentRecording>& sorted, RecentRecording recording);
    // Drops one recording's cached summary, so that the next scan reads it anew. Cheap.
    void forget(const std::filesystem::path& recording);

    // The folder's scanning lock; it lives as long as the library.
    std::mutex& scanning(const std::filesystem::path& folder);
    // How many session.json files scans have decoded since the library was made.
    std::int64_t decodes() const;

private:
    struct Entry {
        Stamp stamp;
        RecentRecording recording;
    };
    using FolderMap = std::map<std::string, Entry>;

    mutable std::mutex state_;
    std::map<std::string, FolderMap> folders_;
    std::int64_t decodes_ = 0;
    std::map<std::string, std::unique_ptr<std::mutex>> scanning_; // guarded by state_
};

// The shared library's load, as the start window's loader and the export call it off the main thread.
std::vector<RecentRecording> scanRecordingFolder(const std::filesystem::path& folder);

} // namespace veltrane
