/*
 * Hands out four callbacks that act on one shared object, so a test can run a store against it and
 * then look at the items and the call list. A call takes the lock, notes itself, gives the next
 * scripted answer if one is queued, and otherwise works on the map its query selects. Scripts must
 * therefore be queued before the call they are meant for.
 */
#pragma once

// A secret store in memory for the Keychain token store: the login and the data-protection keychain
// as two maps from account to item, statuses scripted per call, and every call recorded.

#include "mist/KeychainMistTokenStore.hpp"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {

// The callbacks hold a bare pointer to this object, so it must outlive every store built on them.
class SubstituteKeychain {
public:
    struct Item {
        std::string bytes;
        std::string label;
        std::string accessible;
        friend bool operator==(const Item&, const Item&) = default;
    };

    // The items of one keychain by account; only the service below is served.
    std::map<std::string, Item> login;
    std::map<std::string, Item> dataProtection;
    // A lookup for any other service finds nothing, even when the account exists.
    std::string service = "nl.veltrane.test";
    // A found item answers status 0 without its data.
    bool withoutData = false;

    // The next call of `operation` ("copy", "update", "add", "delete") on `keychain` ("login",
    // "data protection") answers `status` (with `message`) and changes nothing.
    void script(std::string operation, std::string keychain, std::int32_t status,
                std::optional<std::string> message = std::nullopt) {
        std::lock_guard lock(mutex_);
        // Answers queue up per operation and keychain: two scripts for "add" on "login" serve the
        // first two such adds, and the third reaches the map.
        scripted_[{std::move(operation), std::move(keychain)}].push_back({status, std::move(message), std::nullopt});
    }

    // "copy data protection", "update login", ... in call order.
    std::vector<std::string> calls() const {
        // Returns a copy made under the lock; scripted calls are in it too.
        std::lock_guard lock(mutex_);
        return calls_;
    }

    KeychainCalls keychainCalls() {
        return KeychainCalls{
            [this](const KeychainQuery& query) { return copy(query); },
            [this](const KeychainQuery& query, const KeychainQuery& changes) { return update(query, changes); },
            [this](const KeychainQuery& attributes) { return add(attributes); },
            [this](const KeychainQuery& query) { return remove(query); },
        };
    }

private:
    // A missing key and a value that is not a string both give an empty string, so lookups need no
    // error path.
    static std::string text(const KeychainQuery& query, std::string_view key) {
        const auto found = query.find(std::string(key));
        if (found == query.end()) return {};
        const auto* value = std::get_if<std::string>(&found->second);
        return value ? *value : std::string();
    }
    // The presence of the key alone decides, whatever value it holds.
    static std::string keychainOf(const KeychainQuery& query) {
        return query.contains(std::string(KeychainKey::dataProtection)) ? "data protection" : "login";
    }
    std::map<std::string, Item>& itemsOf(const KeychainQuery& query) {
        return keychainOf(query) == "login" ? login : dataProtection;
    }
    // Records the call; a scripted answer when there is one.
    std::optional<KeychainAnswer> begin(const std::string& operation, const KeychainQuery& query) {
        const auto keychain = keychainOf(query);
        calls_.push_back(operation + " " + keychain);
        // Expects the caller to hold the lock, which is not recursive. Indexing creates an empty
        // queue for a pair that was never scripted, which reads as no script.
        auto& queue = scripted_[{operation, keychain}];
        if (queue.empty()) return std::nullopt;
        auto answer = queue.front();
        queue.pop_front();
        return answer;
    }
    Item* find(const KeychainQuery& query) {
        if (text(query, KeychainKey::service) != service) return nullptr;
        if (text(query, KeychainKey::itemClass) != keychainGenericPassword) return nullptr;
        auto& items = itemsOf(query);
        const auto found = items.find(text(query, KeychainKey::account));
        // The pointer leads into the map, so it is good only under the caller's lock and until the
        // item is erased.
        return found == items.end() ? nullptr : &found->second;
    }

    KeychainAnswer copy(const KeychainQuery& query) {
        std::lock_guard lock(mutex_);
        if (auto answer = begin("copy", query)) return *answer;
        const auto* item = find(query);
        if (!item) return {keychainItemNotFound, std::nullopt, std::nullopt};
        // Comes after the lookup, so a missing item still answers not found.
        if (withoutData) return {};
        if (query.contains(std::string(KeychainKey::returnData))) return {0, std::nullopt, KeychainData{item->bytes}};
        return {0, std::nullopt, item->label};
    }
    KeychainAnswer update(const KeychainQuery& query, const KeychainQuery& changes) {
        std::lock_guard lock(mutex_);
        if (auto answer = begin("update", query)) return *answer;
        auto* item = find(query);
        if (!item) return {keychainItemNotFound, std::nullopt, std::nullopt};
        // Replaces the bytes only; label and accessibility stay as added. Changes without a value
        // throw, after the call has been recorded.
        item->bytes = std::get<KeychainData>(changes.at(std::string(KeychainKey::value))).bytes;
        return {};
    }
    KeychainAnswer add(const KeychainQuery& attributes) {
        std::lock_guard lock(mutex_);
        if (auto answer = begin("add", attributes)) return *answer;
        // An item that the lookup finds is left as it was.
        if (find(attributes)) return {-25299, "duplicate item", std::nullopt};
        itemsOf(attributes)[text(attributes, KeychainKey::account)] =
            Item{std::get<KeychainData>(attributes.at(std::string(KeychainKey::value))).bytes,
                 text(attributes, KeychainKey::label), text(attributes, KeychainKey::accessible)};
        return {};
    }
    KeychainAnswer remove(const KeychainQuery& query) {
        std::lock_guard lock(mutex_);
        if (auto answer = begin("delete", query)) return *answer;
        // The lookup also checks service and class, which the erase by account alone would not.
        if (!find(query)) return {keychainItemNotFound, std::nullopt, std::nullopt};
        itemsOf(query).erase(text(query, KeychainKey::account));
        return {};
    }

    // Mutable so that the const call list can lock it. The public maps are not locked when a test
    // touches them directly, so do that while no call is running.
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::map<std::pair<std::string, std::string>, std::deque<KeychainAnswer>> scripted_;
};

} // namespace veltrane
