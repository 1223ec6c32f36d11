#pragma once

// The environment of the programs we start. They inherit ours, except the Mist tokens: a token
// lives in this process only, and ssh or tshark (and whatever they start in turn) have no use for
// it, so it never reaches them, their logs or the sensor.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

// Variable name to value.
using EnvironmentMap = std::map<std::string, std::string>;

// The names dropped from every child's environment.
inline constexpr std::string_view secretEnvironmentNames[] = {"VELTRANE_MIST_TOKEN", "VELTRANE_MIST_HELPDESK_TOKEN"};

// `inherited` without the secret names.
EnvironmentMap withoutSecrets(const EnvironmentMap& inherited);

// This process's environment as it is now, without the secret names: the whole environment to
// hand a child.
EnvironmentMap childEnvironment();

// The first executable regular file called `name` in the folders of PATH, as an absolute path;
// relative entries (the current folder among them) are passed over.
std::optional<std::filesystem::path> programOnPath(std::string_view name);

} // namespace veltrane
