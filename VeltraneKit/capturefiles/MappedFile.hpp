#pragma once

// A whole file mapped read-only. Copies share one mapping, which is released with the last copy;
// views into `bytes()` stay valid while any copy lives.
//
// A file that another process shortens while it is mapped would end this process with SIGBUS at
// the first read past its new end. A process-wide handler, installed with the first mapping, takes
// such a fault inside one of these mappings, lays zero pages over the rest of that mapping, marks
// it changed and lets the read go on; any other SIGBUS goes to the handler that was there before.
// Readers therefore never crash, but they must look at `changed()` (or call `check()`) before
// they trust what they read, and end in FileError when the file changed under them.

#include "host/FileError.hpp"
#include "host/RegularFile.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

class MappedFile {
public:
    MappedFile() = default;
    // Throws FileError, also when nothing is at the path (ENOENT). An empty file maps to an empty
    // view. Opened by the rule of host/RegularFile.hpp: no link followed, a regular file only, no
    // wait on a FIFO.
    static MappedFile open(const std::filesystem::path& path);
    // As open, for a file the user picked by its name: a link there is followed.
    static MappedFile openPicked(const std::filesystem::path& path);

    // Which file it is and how it was when it was mapped: rewritten in place it keeps its device
    // and inode but changes its size or modification time; replaced, its path names another inode.
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t size = 0;
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanoseconds = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    // The identity of what stands at `path` now, a link followed; none when nothing can be looked at.
    static std::optional<Identity> identityAt(const std::filesystem::path& path);

    std::string_view bytes() const noexcept { return mapping_ ? mapping_->bytes : std::string_view{}; }
    // As it was when opened.
    Identity identity() const noexcept { return mapping_ ? mapping_->identity : Identity{}; }
    // As the open file is now; none when the file was read into memory (which cannot change) or
    // cannot be looked at.
    std::optional<Identity> identityNow() const;
    // The file was shortened while mapped: from the first page past its new end the bytes read as
    // zeros. Asking reads the mapping's last byte, so that a cut anywhere before the last page is
    // told at once; cheap enough to ask once a record.
    bool changed() const noexcept;
    // Throws FileError::changed once `changed()`, or once the file is shorter than its mapping
    // (a cut within the last page, whose bytes past the end read as zeros without a fault).
    void check() const;

private:
    static constexpr std::size_t noGuard = static_cast<std::size_t>(-1);
    struct Mapping {
        std::filesystem::path path{};
        std::string_view bytes{};
        std::size_t guard = noGuard; // its guard slot; noGuard when the bytes are a copy
        int fd = -1;                 // kept open with the mapping, to tell the file's size later
        std::string copy{};          // the bytes when no guard slot was free
        Identity identity{};
        ~Mapping();
    };
    static MappedFile fromMapping(std::shared_ptr<const Mapping> mapping);
    static MappedFile map(const std::filesystem::path& path, std::optional<RegularFile> file);
    std::shared_ptr<const Mapping> mapping_{};
};

} // namespace veltrane
