/*
 * Builds the version text by way of a bundle-style dictionary: information() fills it,
 * versionText() words any such dictionary, and current() passes the result on to AppBuild.
 */
#include "snapshot/AppVersion.hpp"

#include "AppInformation.hpp"

#include <string_view>

namespace veltrane::AppVersion {

Information information() {
    Information info{{"CFBundleShortVersionString", AppInformation::shortVersion}};
    // An empty build number leaves the key out altogether, so that versionText gives "1.4" and not
    // "1.4 ()".
    if (const std::string_view number = AppInformation::buildNumber; !number.empty())
        info.emplace("CFBundleVersion", std::string(number));
    return info;
}

std::optional<std::string> versionText(const std::optional<Information>& information) {
    if (!information) return std::nullopt;
    const auto shortVersion = information->find("CFBundleShortVersionString");
    if (shortVersion == information->end()) return std::nullopt;
    const auto bundle = information->find("CFBundleVersion");
    if (bundle == information->end()) return shortVersion->second;
    return shortVersion->second + " (" + bundle->second + ")";
}

std::optional<std::string> bundleVersion() { return versionText(information()); }

AppBuild current() { return AppBuild::current(bundleVersion()); }

} // namespace veltrane::AppVersion
