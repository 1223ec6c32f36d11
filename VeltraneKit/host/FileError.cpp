/*
 * Forms the sentence and keeps the parts of a file failure in one constructor, which both other
 * ways in go through.
 */
#include "host/FileError.hpp"

#include "host/IsolatedText.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace veltrane {

FileError::FileError(const std::filesystem::path& path, int code) : FileError(path, code, std::strerror(code)) {}

FileError::FileError(const std::filesystem::path& path, int code, std::string_view reason)
    : Error(fmt::format("{} could not be read: {}", isolated(path.string()), reason)), code_(code), reason_(reason) {}

FileError FileError::changed(const std::filesystem::path& path) {
    // No errno is at hand for this case, so code() reports EIO.
    return FileError(path, EIO, "the file changed while it was read");
}

} // namespace veltrane
