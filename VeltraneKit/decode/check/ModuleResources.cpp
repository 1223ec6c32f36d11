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

std::optional<ResourceBundle> moduleResourceBundle(const fs::path& executable) {
    const fs::path dir = executable.parent_path();
    if (dir.empty()) return std::nullopt;
    const std::vector<fs::path> installed{dir.parent_path() / "share" / "veltrane" / moduleBundleName,
                                          dir / moduleBundleName};
    for (const auto& candidate : installed)
        if (isFolder(candidate)) return ResourceBundle{candidate.lexically_normal()};
    for (fs::path ancestor = dir;; ancestor = ancestor.parent_path()) {
        const auto resources = ancestor / "VeltraneKit" / "Resources";
        if (isFolder(resources)) return ResourceBundle{resources.lexically_normal()};
        if (ancestor == ancestor.parent_path()) break;
    }
    return std::nullopt;
}

std::optional<ResourceBundle> moduleResourceBundle() {
    std::error_code error;
    const auto executable = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return moduleResourceBundle(executable);
}

} // namespace veltrane
