/*
 * Builds each failure's sentence together with the parts it was made from, so callers can compare
 * or reuse the subject and reason without parsing text. Errors caught from lower layers pass
 * through reasonOf, which reduces them to the bare cause before a new sentence is put around it.
 */
#include "recording/RecordingError.hpp"

#include "capturefiles/MappedFile.hpp"

#include <fmt/format.h>

#include <cstring>
#include <system_error>

namespace veltrane {

RecordingError::RecordingError(Kind kind, std::string subject, std::string reason, std::string sentence)
    : Error(std::move(sentence)), kind_(kind), subject_(std::move(subject)), reason_(std::move(reason)) {}

RecordingError RecordingError::notOwned(const std::filesystem::path& file) {
    auto path = file.string();
    // The sentence copies the path before the return statement moves it away; the other factories
    // keep the same order.
    auto sentence = path + " was not made by this session: another recording is in its directory";
    return {Kind::notOwned, std::move(path), {}, std::move(sentence)};
}

RecordingError RecordingError::notEmpty(const std::filesystem::path& folder) {
    auto path = folder.string();
    auto sentence = path + " already holds a recording, or another session records into it";
    return {Kind::notEmpty, std::move(path), {}, std::move(sentence)};
}

RecordingError RecordingError::noFreeName(const std::filesystem::path& asked) {
    auto path = asked.string();
    auto sentence = "no free name for a recording next to " + path;
    return {Kind::noFreeName, std::move(path), {}, std::move(sentence)};
}

RecordingError RecordingError::writeFailed(std::string name, std::string reason) {
    auto sentence = name + " could not be written: " + reason;
    return {Kind::writeFailed, std::move(name), std::move(reason), std::move(sentence)};
}

// reasonOf returns a string, so the last call picks the string overload and does not recurse.
RecordingError RecordingError::writeFailed(std::string name, const std::exception& error) {
    if (dynamic_cast<const FolderSyncError*>(&error)) return syncFailed(std::move(name), reasonOf(error));
    return writeFailed(std::move(name), reasonOf(error));
}

RecordingError RecordingError::syncFailed(std::string name, std::string reason) {
    auto sentence = name + " could not be synced to disk: " + reason;
    return {Kind::syncFailed, std::move(name), std::move(reason), std::move(sentence)};
}

// Tests the specific types first and falls back to what(). A writeFailed reading "a could not be
// written: disk full" yields "disk full", so wrapping it again does not nest the sentences.
std::string RecordingError::reasonOf(const std::exception& error) {
    if (const auto* write = dynamic_cast<const FileWriteError*>(&error)) return write->reason();
    if (const auto* read = dynamic_cast<const FileError*>(&error)) return read->reason();
    // Only these two kinds carry a reason; the others leave it empty, and returning that would
    // lose the explanation.
    if (const auto* recording = dynamic_cast<const RecordingError*>(&error);
        recording && (recording->kind() == Kind::writeFailed || recording->kind() == Kind::syncFailed))
        return recording->reason();
    // A std::filesystem error names its paths after the system's message.
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) return system->code().message();
    return error.what();
}

} // namespace veltrane
