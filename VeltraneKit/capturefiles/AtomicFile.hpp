#pragma once

// Writing a whole file so that readers see either the old file or the complete new one, also after
// a power loss: the bytes go to a temporary file beside the target (created exclusively under an
// unpredictable name, mode 0644, locked while it is written), which is synced and renamed over the
// target, and then the folder is synced; on any failure the temporary is removed. Temporaries of
// the same target that a crash left behind (no writer holds their lock) are removed first. Files
// that belong together are staged first and then placed together, or not at all.

#include "host/Error.hpp"

#include <filesystem>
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

// The first half of such a write, for files that must take their places together: the bytes
// written to the temporary and synced, the target not yet touched. place() renames the temporary
// over the target; a staged file that goes unplaced is removed. Placing syncs no folder: the
// caller syncs it once every file of the folder is in its place (syncFolderOf).
class StagedFile {
public:
    // Throws FileWriteError.
    StagedFile(const std::filesystem::path& target, std::string_view bytes);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Throws FileWriteError; the target then stays as it was, and the temporary is removed.
    void place();
    const std::filesystem::path& target() const { return target_; }

private:
    friend void placeTogether(const std::vector<StagedFile*>& files);
    // place(), with the earlier file kept aside (swapped with the temporary where the file system
    // can, else linked or moved aside) until settle() lets it go or putBack() returns it.
    void placeKeepingEarlier();
    // The earlier file at the target again, or no file where there was none. Throws FileWriteError.
    void putBack();
    void settle() noexcept;
    void closeEarlier() noexcept;

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1; // open, and locked, until placed or dropped
    bool placed_ = false;
    std::filesystem::path aside_; // where the earlier file waits; empty without one
    int asideLock_ = -1;          // its lock, held while it waits
};

// The staged files put in their places, in order, each replacing its target, so that the folder
// holds all of the new files or none: when one cannot take its place, those placed before it get
// their earlier files back (or go where there was none) and its error is thrown. Throws
// FileWriteError; PartlyPlaced when a new file could not be taken back. No folder is synced.
void placeTogether(const std::vector<StagedFile*>& files);

// A placing that failed and could not be undone whole: the error of the file that failed, and the
// targets that still hold their new file.
class PartlyPlaced : public FileWriteError {
public:
    PartlyPlaced(const FileWriteError& failure, std::vector<std::filesystem::path> stranded);
    const std::vector<std::filesystem::path>& stranded() const noexcept { return stranded_; }

private:
    std::vector<std::filesystem::path> stranded_;
};

// Syncs the folder that holds `target`, so that a rename reported done survives a power loss.
// Throws FolderSyncError: the rename has happened either way.
void syncFolderOf(const std::filesystem::path& target);

} // namespace veltrane
