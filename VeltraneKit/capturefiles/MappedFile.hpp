#pragma once

// A whole file mapped read-only. Copies share one mapping, which is released with the last copy;
// views into `bytes()` stay valid while any copy lives.

#include "host/Error.hpp"

#include <filesystem>
#include <memory>
#include <string_view>

namespace veltrane {

// A file that could not be opened, sized or mapped: the system's error for that path, unchanged.
class FileError : public Error {
public:
    FileError(const std::filesystem::path& path, int code);
    int code() const noexcept { return code_; }

private:
    int code_;
};

class MappedFile {
public:
    MappedFile() = default;
    // Throws FileError. An empty file maps to an empty view.
    static MappedFile open(const std::filesystem::path& path);

    std::string_view bytes() const noexcept { return mapping_ ? mapping_->bytes : std::string_view{}; }

private:
    struct Mapping {
        std::string_view bytes{};
        ~Mapping();
    };
    std::shared_ptr<const Mapping> mapping_{};
};

} // namespace veltrane
