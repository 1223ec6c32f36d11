/*
 * Finds the tshark program to run and prepares the environment it runs in. locateTshark gathers
 * the process environment, the path of the running executable and the caches folder, and hands
 * them to findTshark, which takes all its inputs as arguments and looks only at the file system
 * besides. requireTshark turns an empty result into a DecodeError. The environment for the child
 * is built separately and kept for the life of the process.
 */
#include "decode/TsharkLocation.hpp"

#include "decode/DecodeError.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace veltrane {

static bool isExecutableFile(const std::string& path) {
    if (path.empty()) return false;
    struct stat info {};
    // Directories usually carry execute permission too, so access alone would accept one; stat
    // follows symbolic links, so a link to a program passes.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return ::access(path.c_str(), X_OK) == 0;
}

std::string pinnedTsharkPath(std::string_view version, const std::filesystem::path& cacheFolder) {
    return (cacheFolder / (std::string(version) + "/pinned.app/Contents/MacOS/tshark")).string();
}

// /usr/bin/veltrane leads to /usr/libexec/veltrane/tshark, while /opt/app/veltrane leads to
// /opt/app/tshark.
std::filesystem::path privateTsharkPath(const std::filesystem::path& executable) {
    const auto folder = executable.parent_path();
    // An installed program shares its bin folder with the system's programs: the system's own
    // tshark there is not the one shipped with the application.
    if (folder.filename() == "bin") return folder.parent_path() / "libexec" / "veltrane" / "tshark";
    return folder / "tshark";
}

std::optional<std::string> findTshark(const EnvironmentMap& environment,
                                      const std::optional<std::filesystem::path>& executable,
                                      const std::filesystem::path& cachesFolder,
                                      const std::optional<std::string_view>& pinnedVersion) {
    // An explicit setting is final: when it names nothing executable the search ends without a
    // result and does not fall back to another tshark.
    if (const auto it = environment.find("VELTRANE_TSHARK"); it != environment.end()) {
        if (isExecutableFile(it->second)) return it->second;
        return std::nullopt;
    }

    std::optional<std::string> beside;
    if (executable) beside = privateTsharkPath(*executable).string();

    std::filesystem::path cacheFolder = cachesFolder / "veltrane-wireshark";
    if (const auto it = environment.find("VELTRANE_WIRESHARK_CACHE"); it != environment.end()) {
        std::error_code ignored;
        cacheFolder = std::filesystem::absolute(it->second, ignored);
        // On failure absolute returns an empty path, so the value is put back as it was given.
        if (ignored) cacheFolder = it->second;
    }
    std::optional<std::string> pinned;
    if (pinnedVersion) pinned = pinnedTsharkPath(*pinnedVersion, cacheFolder);

    // Order is preference: the tshark that belongs to the executable wins over the one in the
    // cache.
    for (const auto& candidate : {beside, pinned})
        if (candidate && isExecutableFile(*candidate)) return candidate;
    return std::nullopt;
}

EnvironmentMap currentEnvironment() {
    EnvironmentMap result;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        // Entries without a name are skipped; only the first equals sign splits, so "A=b=c" gives
        // A the value "b=c".
        if (equals == std::string_view::npos || equals == 0) continue;
        // The first definition of a name is the one getenv() sees.
        result.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return result;
}

std::optional<std::filesystem::path> userCachesFolder(const EnvironmentMap& environment) {
    if (const auto it = environment.find("XDG_CACHE_HOME"); it != environment.end() && !it->second.empty()) {
        const std::filesystem::path folder(it->second);
        // The base-directory rules ignore a relative value.
        if (folder.is_absolute()) return folder;
    }
    if (const auto it = environment.find("HOME"); it != environment.end() && !it->second.empty())
        return std::filesystem::path(it->second) / ".cache";
    // The password entry lives in storage that a later lookup may overwrite, so its folder is
    // copied into a path at once.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return std::filesystem::path(entry->pw_dir) / ".cache";
    return std::nullopt;
}

static std::optional<std::filesystem::path> ownExecutable() {
    std::error_code error;
    // The link names the real file, so a start through a symbolic link still searches beside the
    // program itself. Without it only the candidate beside the executable is lost.
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return path;
}

std::optional<std::string> locateTshark() {
    const auto environment = currentEnvironment();
    // Without a home folder there is no caches folder; a relative one finds nothing by accident.
    const auto caches = userCachesFolder(environment).value_or("/nonexistent");
    return findTshark(environment, ownExecutable(), caches, pinnedWiresharkVersion);
}

std::string requireTshark() {
    if (auto path = locateTshark()) return *path;
    throw DecodeError::tsharkNotFound();
}

EnvironmentMap tsharkEnvironmentFrom(const EnvironmentMap& inherited) {
    EnvironmentMap result;
    for (const auto& [name, value] : withoutSecrets(inherited))
        if (!name.starts_with("WIRESHARK_")) result.emplace(name, value);
    // Set after the copy and by assignment, so an inherited HOME is replaced; the user's own
    // Wireshark preferences then do not affect the decoded output.
    result["HOME"] = "/var/empty";
    result["WIRESHARK_CONFIG_DIR"] = "/var/empty";
    return result;
}

const EnvironmentMap& tsharkEnvironment() {
    // Never destroyed: a decode the Reaper still winds down at exit starts tshark with it after
    // the exit handlers have run.
    static const auto* environment = new EnvironmentMap(tsharkEnvironmentFrom(currentEnvironment()));
    // Built on the first call, so later changes to the process environment do not reach tshark.
    return *environment;
}

} // namespace veltrane
