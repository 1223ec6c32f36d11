/*
 * Identifies a build by two texts that may each be absent, and carries the pair into JSON and
 * back. Absence stays nullopt throughout: a field that to_json leaves out is read back by
 * from_json as absent.
 */
#include "host/AppBuild.hpp"

#include "BuildStamp.hpp"
#include "host/Error.hpp"

#include <nlohmann/json.hpp>

#include <string_view>

namespace veltrane {

AppBuild AppBuild::current(std::optional<std::string> version) {
    const std::string_view revision = BuildStamp::revision;
    AppBuild build{std::move(version), std::nullopt};
    // An empty stamp must become an absent commit: kept as "", it would make two unstamped builds
    // equal in sameBuild() before their versions were compared.
    if (!revision.empty()) build.commit = std::string(revision);
    return build;
}

bool AppBuild::sameBuild(const AppBuild& other) const {
    // Commits on both sides decide alone: version "1.2" at commits a and b gives false.
    if (commit && other.commit) return *commit == *other.commit;
    if (version && other.version) return *version == *other.version;
    return false;
}

std::string AppBuild::description() const {
    if (version && commit) return *version + ", commit " + *commit;
    if (version) return *version;
    if (commit) return "commit " + *commit;
    return "unknown";
}

void to_json(nlohmann::json& j, const AppBuild& build) {
    j = nlohmann::json::object();
    if (build.version) j["version"] = *build.version;
    if (build.commit) j["commit"] = *build.commit;
}

static std::optional<std::string> optionalText(const nlohmann::json& j, const char* key) {
    const auto found = j.find(key);
    if (found == j.end() || found->is_null()) return std::nullopt;
    if (!found->is_string())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch,
                                std::string("The build's \"") + key + "\" is not a string.");
    return found->get<std::string>();
}

void from_json(const nlohmann::json& j, AppBuild& build) {
    // find() on a non-object gives end(), so without this check an array would read as a build
    // with both fields absent.
    if (!j.is_object())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "The build is not a JSON object.");
    build.version = optionalText(j, "version");
    build.commit = optionalText(j, "commit");
}

} // namespace veltrane
