#pragma once

// The user's Mist API token, the roles a token can have, and where tokens come from.
//
// Threads: every type here is a plain value; a store may be read from any thread.

#include <nlohmann/json_fwd.hpp>

#include <fmt/format.h>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

enum class MistRole { observer, helpdesk };

inline constexpr std::array<MistRole, 2> allMistRoles{MistRole::observer, MistRole::helpdesk};

// "observer", "helpdesk": the Keychain account, and the word of log lines and error texts.
std::string_view rawValue(MistRole role);
std::optional<MistRole> mistRoleFromRaw(std::string_view text);

void to_json(nlohmann::json& j, MistRole role);
void from_json(const nlohmann::json& j, MistRole& role);

// The token exactly as stored. Every printed form is "<token>", so that the secret never reaches a
// log line, a test failure or a formatted text by accident; only the HTTP client's Authorization
// header and the call budget's digest read `value`.
struct MistToken {
    std::string value;

    std::string description() const { return "<token>"; }

    friend bool operator==(const MistToken&, const MistToken&) = default;
    friend std::ostream& operator<<(std::ostream& out, const MistToken&) { return out << "<token>"; }
    // GoogleTest prints values through this before anything else.
    friend void PrintTo(const MistToken&, std::ostream* out) { *out << "<token>"; }
};

class MistTokenStore {
public:
    virtual ~MistTokenStore() = default;
    // The role's token, or none when this store has none. May throw MistError (a secret store that
    // cannot be read throws its keychain case).
    virtual std::optional<MistToken> read(MistRole role) const = 0;
};

// Tokens from a copy of a process environment; never throws.
class EnvironmentMistTokenStore final : public MistTokenStore {
public:
    explicit EnvironmentMistTokenStore(std::map<std::string, std::string> environment)
        : environment_(std::move(environment)) {}

    // Over this process's environment as it is now.
    static EnvironmentMistTokenStore current();

    // observer: "VELTRANE_MIST_TOKEN", helpdesk: "VELTRANE_MIST_HELPDESK_TOKEN".
    static const std::map<MistRole, std::string>& variables();

    const std::map<std::string, std::string>& environment() const { return environment_; }

    // The role's variable when present and not empty, unchanged (not trimmed).
    std::optional<MistToken> read(MistRole role) const override;

private:
    std::map<std::string, std::string> environment_;
};

// Stores asked in turn: the first that throws ends the chain with its error, the first with a token
// ends it with that token; none when every store has none (and for an empty chain).
class MistTokenChain final : public MistTokenStore {
public:
    explicit MistTokenChain(std::vector<std::shared_ptr<const MistTokenStore>> stores) : stores_(std::move(stores)) {}

    // The environment as it is now, then the standard Keychain store. Made afresh for each use, so a
    // variable set meanwhile wins over the Keychain.
    static MistTokenChain standard();

    const std::vector<std::shared_ptr<const MistTokenStore>>& stores() const { return stores_; }

    std::optional<MistToken> read(MistRole role) const override;

private:
    std::vector<std::shared_ptr<const MistTokenStore>> stores_;
};

} // namespace veltrane

template <>
struct fmt::formatter<veltrane::MistToken> : fmt::formatter<std::string_view> {
    template <class Context>
    auto format(const veltrane::MistToken&, Context& context) const {
        return fmt::formatter<std::string_view>::format("<token>", context);
    }
};
