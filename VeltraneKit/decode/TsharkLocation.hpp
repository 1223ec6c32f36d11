#pragma once

// Which tshark the decoder runs, and with which environment. The lookup is a pure function of the
// environment, the program's own place and the caches folder (findTshark); locateTshark feeds it the
// real values. Nothing ever fills the cache folder: tools/tshark-bundle does, outside the app.
//
// Threads: all of it may run on any thread; the environment is built once, thread-safely, and is
// immutable afterwards.

#include "host/ChildEnvironment.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

// The one Wireshark build whose tshark is looked for in the cache folder.
inline constexpr std::string_view pinnedWiresharkVersion = "4.6.9";

// <cacheFolder>/<version>/pinned.app/Contents/MacOS/tshark.
std::string pinnedTsharkPath(std::string_view version, const std::filesystem::path& cacheFolder);

// The application's own tshark: for a program installed in <prefix>/bin,
// <prefix>/libexec/veltrane/tshark; for one anywhere else (a build or unpacked folder), "tshark"
// beside it.
std::filesystem::path privateTsharkPath(const std::filesystem::path& executable);

// In order: VELTRANE_TSHARK when set (and nothing else, executable or not); else the application's
// own tshark (privateTsharkPath of `executable`); else the pinned build in the cache folder
// (VELTRANE_WIRESHARK_CACHE, else <cachesFolder>/veltrane-wireshark). The first executable file
// wins; none when no candidate is one.
std::optional<std::string> findTshark(const EnvironmentMap& environment,
                                      const std::optional<std::filesystem::path>& executable,
                                      const std::filesystem::path& cachesFolder,
                                      const std::optional<std::string_view>& pinnedVersion);

// findTshark over this process's environment, its executable (/proc/self/exe), the user's caches
// folder ($XDG_CACHE_HOME, else ~/.cache) and the pinned version. Looks again on every call.
std::optional<std::string> locateTshark();

// locateTshark's path, or DecodeError::tsharkNotFound.
std::string requireTshark();

// The whole environment of every tshark child: this process's environment as first seen, without
// any WIRESHARK_* variable or Mist token, with HOME and WIRESHARK_CONFIG_DIR set to /var/empty (so
// that no user profile or preference changes what tshark prints).
const EnvironmentMap& tsharkEnvironment();

// The parts of the above as functions of their inputs, for callers that hold them.
EnvironmentMap tsharkEnvironmentFrom(const EnvironmentMap& inherited);
EnvironmentMap currentEnvironment();
// $XDG_CACHE_HOME when absolute, else <home>/.cache; none without a home folder.
std::optional<std::filesystem::path> userCachesFolder(const EnvironmentMap& environment);

} // namespace veltrane
