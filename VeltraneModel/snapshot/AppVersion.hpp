#pragma once

// The application's own version as recorded into sessions and reports and shown in the settings
// window. The build gives an information dictionary like a bundle's: "CFBundleShortVersionString"
// is the project's version, "CFBundleVersion" the build number when the build was given one
// (VELTRANE_BUILD_NUMBER).

#include "host/AppBuild.hpp"

#include <map>
#include <optional>
#include <string>

namespace veltrane::AppVersion {

using Information = std::map<std::string, std::string>;

// This build's dictionary.
Information information();
// "1.4 (212)" from the short version and the build number, the short version alone without a
// build number; none without a dictionary or a short version.
std::optional<std::string> versionText(const std::optional<Information>& information);
// versionText of this build's dictionary.
std::optional<std::string> bundleVersion();
// This build: its version text and the revision stamped in at build time.
AppBuild current();

} // namespace veltrane::AppVersion
