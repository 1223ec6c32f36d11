/*
 * Builds a list of candidate folders around the program's own path and takes the first that is a
 * directory. The no-argument overload feeds the other one with the running executable and the
 * folder compiled in by the build. Filesystem errors are collected in error codes, so a place that
 * can't be examined counts as absent.
 */
#include "decode/check/ModuleResources.hpp"

#include <system_error>
#include <vector>

namespace veltrane {

namespace fs = std::filesystem;

static bool isFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

std::optional<fs::path> ResourceBundle::resource(std::string_view name) const {
    auto path = folder / name;
    std::error_code error;
    if (!fs::exists(path, error)) return std::nullopt;
    return path;
}

std::optional<ResourceBundle> moduleResourceBundle(const fs::path& executable,
                                                   const std::optional<fs::path>& buildResources) {
    const fs::path dir = executable.parent_path();
    std::vector<fs::path> places;
    if (!dir.empty()) {
        // For /opt/v/bin/prog this gives /opt/v/share/veltrane/ plus the bundle name.
        places.push_back(dir.parent_path() / "share" / "veltrane" / moduleBundleName);
        places.push_back(dir / moduleBundleName);
    }
    if (buildResources) places.push_back(*buildResources);
    for (const auto& candidate : places)
        if (isFolder(candidate)) return ResourceBundle{candidate.lexically_normal()};
    return std::nullopt;
}

std::optional<fs::path> buildResourcesFolder() {
#ifdef VELTRANE_BUILD_RESOURCES
    return fs::path(VELTRANE_BUILD_RESOURCES);
#else
    return std::nullopt;
#endif
}

std::optional<ResourceBundle> moduleResourceBundle() {
    std::error_code error;
    // Reading the link yields the executable's real path, independent of the working directory.
    const auto executable = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return moduleResourceBundle(executable, buildResourcesFolder());
}

} // namespace veltrane
