#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace veltrane {

// The build of the application that made something: the version the user sees and the describe
// text of the source revision ("v0.5-32-g4473fa9").
struct AppBuild {
    std::optional<std::string> version;
    std::optional<std::string> commit;

    // This application's build: the given version and the revision stamped in at build time
    // (absent when the build could not tell it).
    static AppBuild current(std::optional<std::string> version);

    // With both commits known, equal commits; else with both versions known, equal versions; else
    // false.
    bool sameBuild(const AppBuild& other) const;

    // "<version>, commit <commit>", either part alone when the other is absent; "unknown" without both.
    std::string description() const;

    friend bool operator==(const AppBuild&, const AppBuild&) = default;
};

// JSON: an object with the string keys "version" and "commit", absent fields left out. Reading, a
// missing key or null gives an absent field, another type a JSONDecodingError; other keys are ignored.
void to_json(nlohmann::json& j, const AppBuild& build);
void from_json(const nlohmann::json& j, AppBuild& build);

} // namespace veltrane
