#pragma once

// Finds the module's resource bundle: the folder of files that ship beside the program rather than
// inside it (the reference of the tshark check is one). Where it lies depends on how the program
// was built and installed; the lookup tries the places in a fixed order and never stops the
// program: no bundle is an ordinary answer, which the caller reports.
//
// Places, for the program at <dir>/<name>:
//   1. <dir>/../share/veltrane/VeltraneKit_VeltraneKit.bundle: the install tree's resources folder;
//   2. <dir>/VeltraneKit_VeltraneKit.bundle: beside a bare executable;
//   3. the resources folder of the sources the program was built from, which the build names:
//      a program (or test) run from its build folder, wherever that lies, uses the sources'.
// The code is linked into the program, so the bundle of the code and the main bundle are one and
// the same here. The first place that is a folder is the bundle, whatever it holds.

#include <filesystem>
#include <optional>
#include <string_view>

namespace veltrane {

inline constexpr std::string_view moduleBundleName = "VeltraneKit_VeltraneKit.bundle";

struct ResourceBundle {
    std::filesystem::path folder;

    // The resource of that name (a file or a folder) when the bundle holds it.
    std::optional<std::filesystem::path> resource(std::string_view name) const;

    friend bool operator==(const ResourceBundle&, const ResourceBundle&) = default;
};

// The bundle for a program at `executable` built from sources whose resources are at
// `buildResources`; none when no place holds one.
std::optional<ResourceBundle> moduleResourceBundle(const std::filesystem::path& executable,
                                                   const std::optional<std::filesystem::path>& buildResources);

// The resources folder of the sources this program was built from, as the build named it.
std::optional<std::filesystem::path> buildResourcesFolder();

// The bundle for this program (/proc/self/exe, buildResourcesFolder()); looked up again on every call.
std::optional<ResourceBundle> moduleResourceBundle();

} // namespace veltrane
