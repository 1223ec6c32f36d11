/*
 * Keeps one Mist token per role in a keychain, through a replaceable set of keychain calls. A
 * store works either with the login keychain alone or with the data-protection keychain, falling
 * back to the login one when the entitlement is missing. In the second mode, reading a token found
 * only in the login keychain also moves it, so a read can write. Reads, writes and deletes build
 * on the same query, which is what makes them meet on the same item. Calls are logged with their
 * status, without the token.
 */
#include "mist/KeychainMistTokenStore.hpp"

#include "host/Log.hpp"
#include "host/ProcessRunner.hpp"
#include "mist/MistError.hpp"
#include "mist/SecretServiceKeychain.hpp"

namespace veltrane {

static constexpr std::string_view loginKeychain = "login";
static constexpr std::string_view dataProtectionKeychain = "data protection";

// Calls passed in replace the Secret Service ones for every operation of this store.
KeychainMistTokenStore::KeychainMistTokenStore(std::string service, bool dataProtection,
                                               std::optional<KeychainCalls> calls)
    : service_(std::move(service)), dataProtection_(dataProtection),
      calls_(calls ? std::move(*calls) : secretServiceKeychainCalls()) {}

const KeychainMistTokenStore& KeychainMistTokenStore::standard() {
    // Built on first use and then shared; the language makes that first construction run once even
    // with several threads. It uses the login keychain alone.
    static const KeychainMistTokenStore store("nl.veltrane.mist", false);
    return store;
}

// Class, service and account together identify an item. For the login keychain the data-protection
// key is left out rather than set to false.
KeychainQuery KeychainMistTokenStore::query(std::string_view service, std::string_view account, bool dataProtection) {
    KeychainQuery result{
        {std::string(KeychainKey::itemClass), std::string(keychainGenericPassword)},
        {std::string(KeychainKey::service), std::string(service)},
        {std::string(KeychainKey::account), std::string(account)},
    };
    if (dataProtection) result.emplace(std::string(KeychainKey::dataProtection), true);
    return result;
}

// The role's raw value is the account, so changing it would leave tokens already stored out of
// reach.
KeychainQuery KeychainMistTokenStore::queryFor(MistRole role, bool dataProtection) const {
    return query(service_, rawValue(role), dataProtection);
}

// One line per call, the token never among its parts.
static void logCall(MistRole role, std::string_view operation, std::string_view keychain, const KeychainAnswer& answer) {
    Log::keychain().notice("{} {} ({}): {} {}", rawValue(role), operation, keychain, answer.status,
                           answer.message.value_or(""));
}

static MistError keychainError(const KeychainAnswer& answer) { return MistError::keychain(answer.status, answer.message); }

// Gives nothing only when the item is not found; other failures throw, so a keychain that refuses
// is not mistaken for an empty one.
std::optional<std::string> KeychainMistTokenStore::readItem(const KeychainQuery& query, MistRole role,
                                                            std::string_view keychain) const {
    // Extends a copy, because the caller may use the plain query again to write or delete the
    // item.
    auto extended = query;
    extended[std::string(KeychainKey::returnData)] = true;
    extended[std::string(KeychainKey::matchLimit)] = std::string(keychainMatchOne);
    const auto answer = calls_.copy(extended);
    logCall(role, "read", keychain, answer);
    if (answer.status == keychainItemNotFound) return std::nullopt;
    if (answer.status != keychainSuccess) throw keychainError(answer);
    const auto* data = answer.result ? std::get_if<KeychainData>(&*answer.result) : nullptr;
    // A success that carries no data is still an error, thrown with the success status since the
    // keychain gave no other.
    if (!data) throw MistError::keychain(keychainSuccess);
    return repairedUTF8(data->bytes);
}

// Updates first and adds only when there was nothing to update, so saving again replaces the
// token. An update changes the value alone; accessibility and label are set when the item is
// added.
void KeychainMistTokenStore::writeItem(const std::string& token, const KeychainQuery& query, MistRole role,
                                       std::string_view keychain) const {
    auto answer = calls_.update(query, {{std::string(KeychainKey::value), KeychainData{token}}});
    logCall(role, "update", keychain, answer);
    if (answer.status == keychainItemNotFound) {
        auto attributes = query;
        attributes[std::string(KeychainKey::value)] = KeychainData{token};
        attributes[std::string(KeychainKey::accessible)] = std::string(keychainWhenUnlocked);
        attributes[std::string(KeychainKey::label)] = "Veltrane Mist API token (" + std::string(rawValue(role)) + ")";
        answer = calls_.add(attributes);
        logCall(role, "add", keychain, answer);
    }
    // Judges the last call made: the add if there was one, otherwise the update.
    if (answer.status != keychainSuccess) throw keychainError(answer);
}

std::optional<MistToken> KeychainMistTokenStore::read(MistRole role) const {
    const auto login = queryFor(role, false);
    if (!dataProtection_) {
        auto text = readItem(login, role, loginKeychain);
        if (!text) return std::nullopt;
        return MistToken{std::move(*text)};
    }

    const auto protectedQuery = queryFor(role, true);
    try {
        if (auto text = readItem(protectedQuery, role, dataProtectionKeychain)) return MistToken{std::move(*text)};
    } catch (const MistError& error) {
        // Only the missing entitlement leads to the login keychain; other keychain errors pass
        // through.
        if (error.kind() != MistError::Kind::keychain || error.status() != keychainMissingEntitlement) throw;
        // This build may not use the data-protection keychain: the login item is the token, left where it is.
        auto text = readItem(login, role, loginKeychain);
        if (!text) return std::nullopt;
        return MistToken{std::move(*text)};
    }

    // Reached only when the data-protection keychain answered that it has no such item.
    auto text = readItem(login, role, loginKeychain);
    if (!text) return std::nullopt;

    // Move the login item to the data-protection keychain.
    const auto deleted = calls_.delete_(login);
    logCall(role, "delete", loginKeychain, deleted);
    // An item that is already gone is fine, as its text is in hand; any other failure stops the
    // move before anything is written.
    if (deleted.status != keychainSuccess && deleted.status != keychainItemNotFound) throw keychainError(deleted);
    try {
        writeItem(*text, protectedQuery, role, dataProtectionKeychain);
    } catch (const MistError&) {
        // The login item is gone by now: put it back rather than lose the token.
        try {
            writeItem(*text, login, role, loginKeychain);
        } catch (const MistError&) {
        }
        // Rethrows the error of the failed move; one from putting the item back is swallowed above
        // so that it cannot replace it.
        throw;
    }
    Log::keychain().notice("{}: moved from the login keychain to the data protection keychain", rawValue(role));
    return MistToken{std::move(*text)};
}

void KeychainMistTokenStore::save(const std::string& token, MistRole role) const {
    const auto login = queryFor(role, false);
    if (!dataProtection_) {
        writeItem(token, login, role, loginKeychain);
        return;
    }
    // The result is logged but not checked: read() asks the data-protection keychain first, so a
    // login item left behind does not hide the token saved there.
    const auto deleted = calls_.delete_(login);
    logCall(role, "delete", loginKeychain, deleted);
    try {
        writeItem(token, queryFor(role, true), role, dataProtectionKeychain);
    } catch (const MistError& error) {
        if (error.kind() != MistError::Kind::keychain || error.status() != keychainMissingEntitlement) throw;
        // Without the entitlement the token goes to the login keychain, where read() looks after
        // the same error.
        writeItem(token, login, role, loginKeychain);
    }
}

// Asks for attributes only, so the token itself is not fetched and nothing is moved. It does not
// throw on a failed status: a refusing keychain counts as having no token, and the next one is
// tried.
bool KeychainMistTokenStore::hasToken(MistRole role) const {
    std::vector<std::pair<std::string_view, KeychainQuery>> keychains;
    if (dataProtection_) keychains.emplace_back(dataProtectionKeychain, queryFor(role, true));
    keychains.emplace_back(loginKeychain, queryFor(role, false));
    for (auto& [name, query] : keychains) {
        query[std::string(KeychainKey::returnAttributes)] = true;
        query[std::string(KeychainKey::matchLimit)] = std::string(keychainMatchOne);
        const auto answer = calls_.copy(query);
        logCall(role, "attributes", name, answer);
        if (answer.status == keychainSuccess) return true;
    }
    return false;
}

} // namespace veltrane
