/*
 * Finds the API token for a role by asking a chain of stores, the process environment first and
 * the Keychain second, and converts roles to and from their text. The environment is copied when
 * its store is made, so later reads do not see changes made to it since.
 */
#include "mist/MistTokenStore.hpp"

#include "host/Error.hpp"
#include "mist/KeychainMistTokenStore.hpp"

#include <nlohmann/json.hpp>

extern char** environ;

namespace veltrane {

std::string_view rawValue(MistRole role) {
    switch (role) {
    case MistRole::observer: return "observer";
    case MistRole::helpdesk: return "helpdesk";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn about a role added without a text.
    return "observer";
}

std::optional<MistRole> mistRoleFromRaw(std::string_view text) {
    for (const auto role : allMistRoles)
        if (rawValue(role) == text) return role;
    return std::nullopt;
}

void to_json(nlohmann::json& j, MistRole role) { j = std::string(rawValue(role)); }

void from_json(const nlohmann::json& j, MistRole& role) {
    // Both checks come before the assignment, so `role` keeps its old value when this throws.
    if (!j.is_string()) throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "expected a Mist role text");
    const auto& text = j.get_ref<const std::string&>();
    const auto parsed = mistRoleFromRaw(text);
    if (!parsed) throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, "not a Mist role: " + text);
    role = *parsed;
}

EnvironmentMistTokenStore EnvironmentMistTokenStore::current() {
    std::map<std::string, std::string> environment;
    // The list ends with a null pointer, and the list itself may be null.
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        // Only the first equals sign splits: "A=b=c" gives the name "A" and the value "b=c". An
        // entry without one is skipped, and of a repeated name the first entry stays, as emplace
        // does not overwrite.
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return EnvironmentMistTokenStore(std::move(environment));
}

const std::map<MistRole, std::string>& EnvironmentMistTokenStore::variables() {
    static const std::map<MistRole, std::string> names{
        {MistRole::observer, "VELTRANE_MIST_TOKEN"},
        {MistRole::helpdesk, "VELTRANE_MIST_HELPDESK_TOKEN"},
    };
    return names;
}

std::optional<MistToken> EnvironmentMistTokenStore::read(MistRole role) const {
    const auto name = variables().find(role);
    if (name == variables().end()) return std::nullopt;
    const auto value = environment_.find(name->second);
    // An empty variable counts as none, so a chain goes on to its next store.
    if (value == environment_.end() || value->second.empty()) return std::nullopt;
    return MistToken{value->second};
}

MistTokenChain MistTokenChain::standard() {
    return MistTokenChain({std::make_shared<EnvironmentMistTokenStore>(EnvironmentMistTokenStore::current()),
                           std::make_shared<KeychainMistTokenStore>(KeychainMistTokenStore::standard())});
}

std::optional<MistToken> MistTokenChain::read(MistRole role) const {
    // An exception from a store is not caught here, so the stores after it are not asked.
    for (const auto& store : stores_)
        if (auto token = store->read(role)) return token;
    return std::nullopt;
}

} // namespace veltrane
