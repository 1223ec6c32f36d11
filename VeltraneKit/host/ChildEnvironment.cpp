/*
 * Copies the process's environment into a map without the secret names, and looks programs up
 * through PATH. childEnvironment() parses the entries and leaves the filtering to
 * withoutSecrets(). Both lookups read the live environment without a lock, so no other thread may
 * change it meanwhile.
 */
#include "host/ChildEnvironment.hpp"

#include <algorithm>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace veltrane {

EnvironmentMap withoutSecrets(const EnvironmentMap& inherited) {
    EnvironmentMap result;
    for (const auto& [name, value] : inherited)
        if (std::ranges::find(secretEnvironmentNames, std::string_view(name)) == std::end(secretEnvironmentNames))
            result.emplace(name, value);
    return result;
}

EnvironmentMap childEnvironment() {
    EnvironmentMap result;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        // An entry needs a name before its first '='; "A=b=c" gives A the value "b=c".
        if (equals == std::string_view::npos || equals == 0) continue;
        // The first definition of a name is the one getenv() sees.
        result.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return withoutSecrets(result);
}

std::optional<std::filesystem::path> programOnPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string_view rest(path);
    while (true) {
        const auto colon = rest.find(':');
        // At the last entry colon is npos, so substr takes all that is left; "/usr/bin::bin" tries
        // only /usr/bin.
        const std::filesystem::path folder(rest.substr(0, colon));
        if (folder.is_absolute()) {
            const auto candidate = folder / name;
            struct stat status {};
            // Folders can pass X_OK too, hence the S_ISREG test; stat follows links, so a link to
            // a program counts.
            if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

} // namespace veltrane
