#pragma once

// Where the tests that run the real decoder find the pinned tshark build.

#include "decode/TsharkLocation.hpp"

#include <optional>
#include <string>

namespace veltrane::testing {

// The pinned build where the decoder looks for it (VELTRANE_TSHARK left aside), or none.
inline std::optional<std::string> pinnedTshark() {
    auto environment = currentEnvironment();
    environment.erase("VELTRANE_TSHARK");
    const auto caches = userCachesFolder(environment);
    if (!caches) return std::nullopt;
    return findTshark(environment, std::nullopt, *caches, pinnedWiresharkVersion);
}

} // namespace veltrane::testing
