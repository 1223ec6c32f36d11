#pragma once

// Mist tokens kept in the secret store: one generic-password item per role (account = the role's
// text) under one service, read, saved and probed through four calls that a test can replace.
//
// Threads: the store is a plain value and keeps no lock; the calls may be made from any thread and
// block their caller until the secret store answers.

#include "mist/MistTokenStore.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace veltrane {

// The bytes of an item's value.
struct KeychainData {
    std::string bytes;
    friend bool operator==(const KeychainData&, const KeychainData&) = default;
};

// A value of a query or of the attributes to set: a flag, a text or an item's data.
using KeychainValue = std::variant<bool, std::string, KeychainData>;
// Keys are the names below.
using KeychainQuery = std::map<std::string, KeychainValue>;

namespace KeychainKey {
inline constexpr std::string_view itemClass = "class";             // text: genericPassword
inline constexpr std::string_view service = "service";             // text
inline constexpr std::string_view account = "account";             // text
inline constexpr std::string_view dataProtection = "dataProtection"; // true; absent for the login keychain
inline constexpr std::string_view value = "value";                 // KeychainData
inline constexpr std::string_view accessible = "accessible";       // text: whenUnlocked
inline constexpr std::string_view label = "label";                 // text
inline constexpr std::string_view returnData = "returnData";       // true
inline constexpr std::string_view returnAttributes = "returnAttributes"; // true
inline constexpr std::string_view matchLimit = "matchLimit";       // text: one
} // namespace KeychainKey

inline constexpr std::string_view keychainGenericPassword = "genericPassword";
inline constexpr std::string_view keychainWhenUnlocked = "whenUnlocked";
inline constexpr std::string_view keychainMatchOne = "one";

// Statuses the store tells apart; any other is a failure.
inline constexpr std::int32_t keychainSuccess = 0;
inline constexpr std::int32_t keychainItemNotFound = -25300;
inline constexpr std::int32_t keychainMissingEntitlement = -34018;

// What one call answered. `message` is the secret store's own wording of a failure, when it gave one
// (it goes into the log line and the error text); `result` is what copy found.
struct KeychainAnswer {
    std::int32_t status = keychainSuccess;
    std::optional<std::string> message;
    std::optional<KeychainValue> result;
};

// The four calls of the secret store. Each may be called from any thread.
struct KeychainCalls {
    std::function<KeychainAnswer(const KeychainQuery& query)> copy;
    std::function<KeychainAnswer(const KeychainQuery& query, const KeychainQuery& attributes)> update;
    std::function<KeychainAnswer(const KeychainQuery& attributes)> add;
    std::function<KeychainAnswer(const KeychainQuery& query)> delete_;
};

class KeychainMistTokenStore final : public MistTokenStore {
public:
    // With the system's secret store unless other calls are given.
    KeychainMistTokenStore(std::string service, bool dataProtection, std::optional<KeychainCalls> calls = std::nullopt);

    // Service "nl.veltrane.mist" over the Secret Service. There is one keyring here, so the
    // data-protection keychain is not used and nothing is ever moved.
    static const KeychainMistTokenStore& standard();

    // {class, service, account}, plus {dataProtection: true} when asked for.
    static KeychainQuery query(std::string_view service, std::string_view account, bool dataProtection);

    const std::string& service() const { return service_; }
    bool dataProtection() const { return dataProtection_; }

    // The role's token; a token found only in the login keychain is moved to the data-protection
    // one. Throws MistError::keychain for a failure of the secret store.
    std::optional<MistToken> read(MistRole role) const override;
    // Stores the token as the role's item, replacing the old value. Throws MistError::keychain.
    void save(const std::string& token, MistRole role) const;
    // Whether an item of the role can be read; false on every failure.
    bool hasToken(MistRole role) const;

private:
    std::optional<std::string> readItem(const KeychainQuery& query, MistRole role, std::string_view keychain) const;
    void writeItem(const std::string& token, const KeychainQuery& query, MistRole role, std::string_view keychain) const;
    KeychainQuery queryFor(MistRole role, bool dataProtection) const;

    std::string service_;
    bool dataProtection_;
    KeychainCalls calls_;
};

} // namespace veltrane
