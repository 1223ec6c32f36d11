#pragma once

// Writing a whole file so that readers see either the old file or the complete new one, also after
// a power loss: the bytes go to a temporary file beside the target (created exclusively under an
// unpredictable name, mode 0644, locked while it is written), which is synced and renamed over the
// target, and then the folder is synced; on any failure the temporary is removed. Temporaries of
// the same target that a crash left behind (no writer holds their lock) are removed first. Files
// that belong together are staged first and then placed together, or not at all.

#include "host/Error.hpp"

#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// A failed write: what was being done, to which path, and the system's reason.
class FileWriteError : public Error {
public:
    FileWriteError(const std::filesystem::path& path, int code);
    int code() const noexcept { return code_; }
    // The system's reason alone, without the path.
    const std::string& reason() const noexcept { return reason_; }

protected:
    FileWriteError(std::string sentence, int code, std::string reason);

private:
    int code_;
    std::string reason_;
};

// A file renamed into its place whose folder could not be synced: readers see the new file, but a
// power loss may still take the rename back. "<path> could not be synced to disk: <reason>", the
// path being the file's.
class FolderSyncError : public FileWriteError {
public:
    FolderSyncError(const std::filesystem::path& placed, int code);
};

// Throws FileWriteError; the target is left as it was, but for a FolderSyncError, which comes
// with the new file in place.
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// Bytes handed to the sink as they are made, so that a large file is never held whole.
using FileBytes = std::function<void(const std::function<void(std::string_view)>&)>;

class StagedFile;

// The writes of files into folders that no sweep of ours reaches (one the user chose), which a
// process ending in the middle of them would leave a temporary in for good: each write through the
// gate names its temporary to it for as long as the temporary exists. Closing the gate removes every
// temporary still named and refuses every placing from then on, so that whatever a writer's thread
// is doing as the process ends, its target holds the earlier file or the whole new one, and no
// temporary stays beside it.
class TemporaryGate {
public:
    // Nothing is placed from now on. When this returns, every temporary of a write through the gate
    // is gone; it waits for a temporary being made or renamed at that moment, never for a write.
    void close();
    // Writes again, for a program that goes on after a quit's end (its tests).
    void reopen();

    // The process's.
    static TemporaryGate& shared();

private:
    friend void writeFileAtomically(const std::filesystem::path&, const FileBytes&, TemporaryGate&);
    friend class StagedFile;
    friend void placeTogether(const std::vector<StagedFile*>& files);
    std::mutex mutex_;
    bool closed_ = false;
    std::set<std::filesystem::path> temporaries_;
};

// writeFileAtomically through `gate`, of the bytes that `produce` hands its sink as they come.
// Throws what writeFileAtomically throws, what `produce` throws, and CancellationError when the
// gate was closed before the file was in place (the target then as it was, no temporary beside it).
void writeFileAtomically(const std::filesystem::path& target, const FileBytes& produce, TemporaryGate& gate);
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes, TemporaryGate& gate);

// The first half of such a write, for files that must take their places together: the bytes
// written to the temporary and synced, the target not yet touched. place() renames the temporary
// over the target; a staged file that goes unplaced is removed. Placing syncs no folder: the
// caller syncs it once every file of the folder is in its place (syncFolderOf). Staged through a
// gate, the temporary is the gate's while it exists, and nothing is placed once the gate is closed.
class StagedFile {
public:
    using Sink = std::function<void(std::string_view)>;

    // Throws FileWriteError.
    StagedFile(const std::filesystem::path& target, std::string_view bytes);
    // The bytes that `produce` hands to its sink, written as they come, so that a large file is
    // never held whole. Throws FileWriteError and what `produce` throws; no temporary stays.
    StagedFile(const std::filesystem::path& target, const std::function<void(const Sink&)>& produce);
    // The same through `gate`; both also throw CancellationError when the gate is closed, and then
    // leave no temporary.
    StagedFile(const std::filesystem::path& target, std::string_view bytes, TemporaryGate& gate);
    StagedFile(const std::filesystem::path& target, const std::function<void(const Sink&)>& produce, TemporaryGate& gate);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Throws FileWriteError; the target then stays as it was, and the temporary is removed.
    // CancellationError when the gate was closed: the target as it was, the temporary gone.
    void place();
    const std::filesystem::path& target() const { return target_; }
    // Where the bytes wait, locked, until placed: for a caller that puts them in place another way
    // (a link that refuses to replace). Removed with this object unless moved away.
    const std::filesystem::path& temporary() const { return temporary_; }

private:
    friend void placeTogether(const std::vector<StagedFile*>& files);
    void stage(const std::function<void(const Sink&)>& produce);
    // The gate's lock, or none without a gate.
    std::unique_lock<std::mutex> lockGate() const;
    // The temporary renamed over the target, with the gate's lock held by the caller.
    void renameIntoPlace();
    // The temporary is no longer the gate's to remove; the gate's lock held by the caller.
    void forget() noexcept;
    // place(), with the earlier file kept aside under "<target>.earlier-<token>" (a second name
    // where the file system has hard links, else moved) until settle() lets it go or putBack()
    // returns it.
    void placeKeepingEarlier(const std::string& token);
    // The earlier file at the target again, or no file where there was none. Throws FileWriteError.
    void putBack();
    void settle() noexcept;
    // The earlier file stays where it waits, for a later recovery.
    void keepAside() noexcept;

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1; // open, and locked, until placed or dropped
    bool placed_ = false;
    std::filesystem::path aside_; // where the earlier file waits; empty without one
    TemporaryGate* gate_ = nullptr;
};

// The staged files, all of one folder, put in their places, in order, each replacing its target, so
// that the folder holds all of the new files or none: when one cannot take its place, those placed
// before it get their earlier files back (or go where there was none) and its error is thrown.
// While it runs the folder holds a record of the placing (".placing-<token>") and each earlier
// file under "<target>.earlier-<token>", so that a placing cut short by a crash is undone by
// recoverPlacings. Throws FileWriteError; PartlyPlaced when a new file could not be taken back
// (its earlier file then waits with the record). No folder is synced. Files staged through a gate
// (all through the same one) are placed under its lock: CancellationError, with nothing placed,
// when it was closed, and a close waits for a placing under way.
void placeTogether(const std::vector<StagedFile*>& files);

// What recoverPlacings did about one placing that was cut short.
struct RecoveredPlacing {
    std::vector<std::filesystem::path> putBack; // targets that hold their earlier file again
    std::vector<std::filesystem::path> removed; // new files of targets that had none before
    std::vector<std::filesystem::path> kept;    // earlier files that could not go back, where they wait
};

// Undoes the placings into `folder` that a crash cut short, for the targets called `names` (the
// ones the caller is about to place; nothing else in the folder is touched): each earlier file set
// aside goes back to its target, and a new file whose target had none goes, so that the folder holds
// the earlier set whole again. Leftover earlier files of placings that finished go. A placing that
// still runs in another process is left alone. What was done, for the caller to say.
std::vector<RecoveredPlacing> recoverPlacings(const std::filesystem::path& folder, const std::vector<std::string>& names);

// A placing that failed and could not be undone whole: the error of the file that failed, and the
// targets that still hold their new file.
class PartlyPlaced : public FileWriteError {
public:
    PartlyPlaced(const FileWriteError& failure, std::vector<std::filesystem::path> stranded);
    const std::vector<std::filesystem::path>& stranded() const noexcept { return stranded_; }

private:
    std::vector<std::filesystem::path> stranded_;
};

// Removes what earlier writes of `target` left behind when they were cut short: its temporaries that
// no writer holds locked. A write of the target does it first; a sweep may do it without one.
void removeStaleTemporaries(const std::filesystem::path& target);

// Syncs the folder that holds `target`, so that a rename reported done survives a power loss.
// Throws FolderSyncError: the rename has happened either way.
void syncFolderOf(const std::filesystem::path& target);

} // namespace veltrane
