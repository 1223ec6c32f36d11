/*
 * Translates Keychain-style queries into blocking libsecret calls and their outcomes into
 * KeychainAnswer values. The four operations first build a table of service and account from the
 * query and fail when either is missing. Results from libsecret go into owning holders, so early
 * returns release them too. The operations share only constants: the schema and the answer for an
 * incomplete query.
 */
#include "mist/SecretServiceKeychain.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>

namespace veltrane {

namespace {

// Items are told apart by service and account alone, whichever program made them.
const SecretSchema& schema() {
    static const SecretSchema value = [] {
        // Zeroed first, so the attribute after "account" has no name, which is how libsecret finds
        // the end of the list.
        SecretSchema made{};
        made.name = "nl.veltrane.mist";
        made.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        made.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return value;
}

// Owns the error a GLib call reports through `&holder.error`. The pointer must be null when passed
// in, as GLib does not expect to overwrite an earlier error.
struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) g_error_free(error);
    }
};

// Frees the list nodes and drops one reference on each item. GLib's empty list is a null pointer,
// so an empty `Items` means nothing was found.
struct ItemsDeleter {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using Items = std::unique_ptr<GList, ItemsDeleter>;

struct TableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

struct ValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

KeychainAnswer failure(std::string message) { return {secretServiceFailure, std::move(message), std::nullopt}; }

KeychainAnswer failure(const ErrorHolder& holder) {
    // A D-Bus error arrives as "GDBus.Error:<name>: <message>"; the user reads only the message.
    if (holder.error) g_dbus_error_strip_remote_error(holder.error);
    // The fixed text covers a failure that came without an error or message.
    return failure(holder.error && holder.error->message ? holder.error->message : "the Secret Service failed");
}

// Null when the key is missing or holds another kind of value. The result points into the query
// and must not outlive it.
const std::string* text(const KeychainQuery& query, std::string_view key) {
    const auto found = query.find(std::string(key));
    if (found == query.end()) return nullptr;
    return std::get_if<std::string>(&found->second);
}

bool flag(const KeychainQuery& query, std::string_view key) {
    const auto found = query.find(std::string(key));
    if (found == query.end()) return false;
    const auto* value = std::get_if<bool>(&found->second);
    return value && *value;
}

// The search attributes of the query's item; the table points into the query's strings.
std::unique_ptr<GHashTable, TableDeleter> attributes(const KeychainQuery& query) {
    const auto* service = text(query, KeychainKey::service);
    const auto* account = text(query, KeychainKey::account);
    if (!service || !account) return nullptr;
    // Created without free functions: the table owns neither keys nor values, and the query must
    // outlive it.
    std::unique_ptr<GHashTable, TableDeleter> table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service->c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account->c_str()));
    return table;
}

const KeychainAnswer noItemNamed = {secretServiceFailure, "the query names no service and account", std::nullopt};

std::unique_ptr<SecretValue, ValueDeleter> secretOf(const KeychainData& data) {
    // libsecret copies the bytes. The explicit length lets a secret contain zero bytes.
    return std::unique_ptr<SecretValue, ValueDeleter>(
        secret_value_new(data.bytes.data(), static_cast<gssize>(data.bytes.size()), "text/plain"));
}

KeychainAnswer copy(const KeychainQuery& query) {
    const auto table = attributes(query);
    if (!table) return noItemNamed;
    const bool wantsData = flag(query, KeychainKey::returnData);
    ErrorHolder holder;
    // No unlocking for a look at the attributes: a locked item does not count as a readable token.
    const auto flags = wantsData ? SecretSearchFlags(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS) : SECRET_SEARCH_NONE;
    // Without SECRET_SEARCH_ALL the search gives at most one item.
    Items items(secret_service_search_sync(nullptr, &schema(), table.get(), flags, nullptr, &holder.error));
    // The error is checked before the list, since a failed search also returns null and would
    // otherwise pass for a missing item.
    if (holder.error) return failure(holder);
    if (!items) return {keychainItemNotFound, std::nullopt, std::nullopt};
    auto* item = static_cast<SecretItem*>(items->data);
    // A search that asks for unlocking can still return a locked item, for instance when the user
    // dismisses the prompt, so this check serves both kinds of look.
    if (secret_item_get_locked(item)) return failure("the keyring holding the item is locked");
    if (!wantsData) {
        std::unique_ptr<gchar, decltype(&g_free)> label(secret_item_get_label(item), g_free);
        return {keychainSuccess, std::nullopt, std::string(label ? label.get() : "")};
    }
    std::unique_ptr<SecretValue, ValueDeleter> secret(secret_item_get_secret(item));
    if (!secret) return {keychainSuccess, std::nullopt, std::nullopt};
    gsize length = 0;
    const gchar* bytes = secret_value_get(secret.get(), &length);
    // Copied out by length, because the secret's buffer is released on return.
    return {keychainSuccess, std::nullopt, KeychainData{std::string(bytes, length)}};
}

KeychainAnswer update(const KeychainQuery& query, const KeychainQuery& changes) {
    const auto table = attributes(query);
    if (!table) return noItemNamed;
    const auto found = changes.find(std::string(KeychainKey::value));
    const auto* data = found == changes.end() ? nullptr : std::get_if<KeychainData>(&found->second);
    if (!data) return failure("nothing to change");
    ErrorHolder holder;
    // Asks for all matches, unlike copy(), which takes one: an item left with the old value could
    // be the one a later copy() returns. The loop stops at the first failure, and items already
    // written keep the new value.
    Items items(secret_service_search_sync(nullptr, &schema(), table.get(),
                                           SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr,
                                           &holder.error));
    if (holder.error) return failure(holder);
    if (!items) return {keychainItemNotFound, std::nullopt, std::nullopt};
    const auto secret = secretOf(*data);
    // Only the value changes: the label stays what it was made with.
    for (GList* entry = items.get(); entry; entry = entry->next)
        if (!secret_item_set_secret_sync(static_cast<SecretItem*>(entry->data), secret.get(), nullptr, &holder.error))
            return failure(holder);
    return {};
}

KeychainAnswer add(const KeychainQuery& attributesToSet) {
    const auto table = attributes(attributesToSet);
    if (!table) return noItemNamed;
    const auto found = attributesToSet.find(std::string(KeychainKey::value));
    const auto* data = found == attributesToSet.end() ? nullptr : std::get_if<KeychainData>(&found->second);
    if (!data) return failure("no value to store");
    const auto* label = text(attributesToSet, KeychainKey::label);
    const auto* service = text(attributesToSet, KeychainKey::service);
    const auto secret = secretOf(*data);
    ErrorHolder holder;
    // Storing over an item with the same service and account replaces it, so adding twice reports
    // no duplicate. The service can stand in for a missing label because attributes() has already
    // proved it present.
    if (!secret_service_store_sync(nullptr, &schema(), table.get(), SECRET_COLLECTION_DEFAULT,
                                   label ? label->c_str() : service->c_str(), secret.get(), nullptr, &holder.error))
        return failure(holder);
    return {};
}

KeychainAnswer remove(const KeychainQuery& query) {
    const auto table = attributes(query);
    if (!table) return noItemNamed;
    ErrorHolder holder;
    const bool removed = secret_service_clear_sync(nullptr, &schema(), table.get(), nullptr, &holder.error);
    // `removed` is false both on an error and when nothing matched, so the error has to be checked
    // first.
    if (holder.error) return failure(holder);
    if (!removed) return {keychainItemNotFound, std::nullopt, std::nullopt};
    return {};
}

} // namespace

// The order matters: copy, add and remove have the same signature, so the compiler would not
// notice a swap.
KeychainCalls secretServiceKeychainCalls() { return KeychainCalls{copy, update, add, remove}; }

} // namespace veltrane
