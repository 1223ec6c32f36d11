#pragma once

#include "host/Error.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace veltrane {

// A file that could not be opened, sized, mapped or read: the system's error for that path,
// unchanged, or the reader's own reason. what() names the file once: "<path> could not be read:
// <reason>"; a caller that words its own sentence around the path takes reason() alone.
class FileError : public Error {
public:
    FileError(const std::filesystem::path& path, int code);
    FileError(const std::filesystem::path& path, int code, std::string_view reason);
    // "<path> could not be read: the file changed while it was read"
    static FileError changed(const std::filesystem::path& path);
    int code() const noexcept { return code_; }
    // The reason alone, without the path.
    const std::string& reason() const noexcept { return reason_; }

private:
    int code_;
    std::string reason_;
};

} // namespace veltrane
