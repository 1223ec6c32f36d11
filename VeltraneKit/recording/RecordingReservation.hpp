#pragma once

// One session's claim of its recording folder: the folder, its marker ".veltrane-session", and
// every file the session creates there, each created exclusively, so that two sessions (in one
// process or two) never write into the same files.
//
// Shared (std::shared_ptr) by the live run, the runner and the recorders. Dropping the last
// reference removes nothing on disk; only release() and discard() do.
//
// While it lives, the reservation holds its marker locked (an exclusive flock, which no child
// process inherits): another app process sees that a session holds the folder (isHeld) and keeps
// its hands off it. The kernel lets the lock go with the process, so the marker of a session that
// ended or of a process that was killed holds nothing. The lock goes with release() when that
// gives the folder back, with discard(), and with the last reference. What a run cut short (a crash,
// a kill) left behind is told from a folder still being written the same way: sweep() takes only
// folders whose marker nobody holds.

#include "recording/RecordingFile.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

class RecordingReservation {
public:
    static constexpr const char* markerName = ".veltrane-session";
    // A job that writes a whole recording at once (an import) marks the folder unfinished until its
    // last file is written: cut short, the folder holds no recording, whatever files it has.
    static constexpr const char* unfinishedName = ".veltrane-unfinished";
    // Files a job keeps in the folder only while it runs (an import's copy of the client's frames).
    static constexpr std::string_view scratchPrefix = ".veltrane-scratch-";

    // Reserves exactly `folder`, made with its parents when missing. Throws RecordingError
    // (notEmpty) for a folder with a recording file, "mist.json" or a marker, or the file system's
    // error.
    static std::shared_ptr<RecordingReservation> create(const std::filesystem::path& folder);
    // Reserves the first of `folder`, folder-2, ..., folder-999 that does not exist yet; only a
    // name that exists moves on. Throws RecordingError (noFreeName) or the file system's error.
    static std::shared_ptr<RecordingReservation> nextFreeFolder(const std::filesystem::path& folder);

    const std::filesystem::path& directory() const noexcept { return directory_; }

    // A writable handle on `file`, which must be a plain name directly inside the folder (a path
    // elsewhere, "", "." or ".." is refused with EINVAL, so that discard() never reaches outside
    // it). A file this reservation created is opened again at its start, not truncated; any other
    // is created with O_EXCL, mode 0644. Throws RecordingError (notOwned) when it exists already,
    // FileWriteError otherwise.
    FileHandle createFile(const std::filesystem::path& file);
    // Creates the marker and holds it locked; nothing more when this reservation holds it already.
    void writeMarker();
    // Deletes the marker when it is all this reservation created, and lets go of its lock; the folder
    // goes too when this reservation made it and it is empty then. Never fails.
    void release() noexcept;
    // Deletes every file this reservation created and lets go of the marker's lock; the folder goes
    // too when this reservation made it and it is empty then. Never fails.
    void discard() noexcept;
    // The folder, when this reservation made it and it is empty now (a file written beside the
    // reservation's own, gone after them, kept it). Never fails.
    void removeMadeFolder() noexcept;
    // Deletes `file`, one this reservation created, and forgets it. Never fails.
    void remove(const std::filesystem::path& file) noexcept;

    // What runs cut short (a crash, a kill, a power loss) left in the folders directly inside
    // `recordings`: a folder holding nothing but its marker, and an unfinished folder's marker and
    // job files (the recording's files, their temporaries and the scratch files); the folder goes
    // when that empties it. In every other folder too, the temporaries of its JSON files that a
    // write cut short left (none of them locked by a writer). A folder whose marker is held, in this
    // process or another, is left alone, and so is everything else. Blocks on the disk: never on the main thread. Returns the
    // folders it emptied or took.
    static std::vector<std::filesystem::path> sweep(const std::filesystem::path& recordings);

    // Whether a reservation, of any process (this one's too), holds `folder` now: its marker is
    // locked. No marker, or one that nobody holds, is not held. Blocking only as far as opening the
    // marker is; never waits for the lock itself.
    static bool isHeld(const std::filesystem::path& folder);

    // The full paths created so far.
    std::set<std::string> created() const;

private:
    RecordingReservation(std::filesystem::path directory, bool made) : directory_(std::move(directory)), made_(made) {}
    FileHandle createLocked(const std::filesystem::path& file);

    const std::filesystem::path directory_;
    const bool made_; ///< the folder did not exist before this reservation
    mutable std::mutex mutex_;
    std::set<std::string> created_;
    FileHandle marker_; ///< the marker, locked while this reservation holds the folder
};

} // namespace veltrane
