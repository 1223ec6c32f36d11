#pragma once

// Writing a whole file so that readers see either the old file or the complete new one, also after
// a power loss: the bytes go to a temporary file beside the target (created exclusively under an
// unpredictable name, mode 0644, locked while it is written), which is synced and renamed over the
// target, and then the folder is synced; on any failure the temporary is removed. Temporaries of
// the same target that a crash left behind (no writer holds their lock) are removed first.

#include "host/Error.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace veltrane {

// A failed write: what was being done, to which path, and the system's reason.
class FileWriteError : public Error {
public:
    FileWriteError(const std::filesystem::path& path, int code);
    int code() const noexcept { return code_; }
    // The system's reason alone, without the path.
    const std::string& reason() const noexcept { return reason_; }

private:
    int code_;
    std::string reason_;
};

// Throws FileWriteError; the target is left as it was.
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

} // namespace veltrane
