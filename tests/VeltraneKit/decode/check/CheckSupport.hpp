#pragma once

// What the tests of the tshark check share: where the pinned tshark and the committed reference
// lie, and small shell scripts that stand in for tshark.

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "decode/TsharkLocation.hpp"
#include "decode/check/ReferenceCheck.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

namespace veltrane::checktest {

using veltrane::testing::pinnedTshark;

// The module's reference folder in the source tree.
inline std::filesystem::path referenceFolder() {
    return std::filesystem::path(VELTRANE_SOURCE_DIR) / "VeltraneKit" / "Resources" / "Reference";
}

// A fresh, empty folder under the build tree's temporary space, removed by the caller's fixture.
inline std::filesystem::path freshFolder(const std::string& name) {
    auto folder = std::filesystem::temp_directory_path() / ("veltrane-check-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// Writes an executable POSIX shell script.
inline std::string writeScript(const std::filesystem::path& path, const std::string& body) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "#!/bin/sh\n" << body;
    }
    std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
    return path.string();
}

} // namespace veltrane::checktest

namespace veltrane::DecodeCheck {
inline void PrintTo(const Difference& difference, std::ostream* out) { *out << difference.description(); }
} // namespace veltrane::DecodeCheck

#define REQUIRE_PINNED_TSHARK(path)                                                                         \
    const auto path##Found = ::veltrane::checktest::pinnedTshark();                                          \
    if (!path##Found) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle"; \
    const std::string path = *path##Found
