#pragma once

// The recording store's failures, each a finished sentence.

#include "capturefiles/AtomicFile.hpp" // FileWriteError: a file that could not be created, opened or cut
#include "host/Error.hpp"

#include <exception>
#include <filesystem>
#include <string>

namespace veltrane {

class RecordingError : public Error {
public:
    enum class Kind { notOwned, notEmpty, noFreeName, writeFailed, syncFailed };

    // "<path> was not made by this session: another recording is in its directory"
    static RecordingError notOwned(const std::filesystem::path& file);
    // "<path> already holds a recording, or another session records into it"
    static RecordingError notEmpty(const std::filesystem::path& folder);
    // "no free name for a recording next to <path>"
    static RecordingError noFreeName(const std::filesystem::path& asked);
    // "<name> could not be written: <reason>"
    static RecordingError writeFailed(std::string name, std::string reason);
    // The same with `error`'s reason alone (reasonOf), so that the file is named once; for an
    // error that says the file is in place but not yet safe on the disk (FolderSyncError),
    // syncFailed.
    static RecordingError writeFailed(std::string name, const std::exception& error);
    // "<name> could not be synced to disk: <reason>": written, and perhaps lost with the power or
    // with what the disk could not take.
    static RecordingError syncFailed(std::string name, std::string reason);
    // Why `error` happened, without the file it names: a file error's system reason without its
    // path, a write failure's own reason, any other error's whole sentence.
    static std::string reasonOf(const std::exception& error);

    Kind kind() const noexcept { return kind_; }
    // The path of the first three cases, the file's name of writeFailed and syncFailed.
    const std::string& subject() const noexcept { return subject_; }
    const std::string& reason() const noexcept { return reason_; }

    friend bool operator==(const RecordingError& a, const RecordingError& b) {
        return a.kind_ == b.kind_ && a.subject_ == b.subject_ && a.reason_ == b.reason_;
    }

private:
    RecordingError(Kind kind, std::string subject, std::string reason, std::string sentence);
    Kind kind_;
    std::string subject_;
    std::string reason_;
};

} // namespace veltrane
