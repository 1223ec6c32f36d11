#pragma once

// What a folder holds, by name: what a test compares when it asks what a run left behind.

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace veltrane::testkit {

// The names of what `folder` holds, sorted; those read until an error when it cannot be read whole.
inline std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        found.push_back(it->path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace veltrane::testkit
