#include "host/ChildEnvironment.hpp"

#include <algorithm>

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
        if (equals == std::string_view::npos || equals == 0) continue;
        // The first definition of a name is the one getenv() sees.
        result.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return withoutSecrets(result);
}

} // namespace veltrane
