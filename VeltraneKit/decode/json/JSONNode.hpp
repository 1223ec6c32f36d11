#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace veltrane {

// Records every field lookup made while it is bound on the calling thread, with what each lookup
// returned, so that the reference check can tell which fields a decode read.
class ReadLog {
public:
    void append(const std::string& field, std::vector<std::string> values);
    std::map<std::string, std::vector<std::vector<std::string>>> values() const;

    // The log bound to the calling thread, or null.
    static std::shared_ptr<ReadLog> current();

    // Binds a log to the calling thread for the lifetime of the binding. Lookups made on other
    // threads are not recorded: whoever binds a log reads the packet on the same thread.
    class Binding {
    public:
        explicit Binding(std::shared_ptr<ReadLog> log);
        ~Binding();
        Binding(const Binding&) = delete;
        Binding& operator=(const Binding&) = delete;

    private:
        std::shared_ptr<ReadLog> previous_;
    };

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<std::vector<std::string>>> values_;
};

// One sub-tree of a packet of tshark's JSON output, answering lookups by tshark field name from
// anywhere below it, except inside the element sub-trees ("wlan.tag", "wlan.ext_tag"), which are
// handed out one node per element. The lookup index is built on the first lookup and shared by
// copies of the node.
class JSONNode {
public:
    // A node over a whole parsed packet (or any value), with a fresh index.
    explicit JSONNode(nlohmann::json value);

    // The value this node stands for.
    const nlohmann::json& value() const { return *value_; }

    std::vector<std::string> strings(const std::string& field) const;
    std::optional<std::int64_t> integer(const std::string& field) const; // first value only
    std::vector<std::int64_t> ints(const std::string& field) const;      // every value that parses
    std::optional<std::string> bytes(const std::string& field) const;    // first value only

    std::vector<JSONNode> children(const std::string& key) const;
    std::vector<JSONNode> elementNodes() const;
    std::vector<JSONNode> nodesContaining(const std::string& key) const;
    void forEachLeaf(const std::function<void(const std::string& key, const std::string& text)>& visitor) const;

    // Decimal with an optional sign, or hexadecimal after "0x"; absent outside the signed 64-bit range.
    static std::optional<std::int64_t> parseInteger(std::string_view text);
    // Hexadecimal pairs with any ":" removed; empty text gives an empty byte string.
    static std::optional<std::string> parseBytes(std::string_view text);

    static bool isElementKey(std::string_view key) { return key == "wlan.tag" || key == "wlan.ext_tag"; }

private:
    struct Index {
        std::mutex mutex;
        std::optional<std::unordered_map<std::string, std::vector<std::string>>> fields;
    };

    JSONNode(std::shared_ptr<const nlohmann::json> root, const nlohmann::json* value);

    std::shared_ptr<const nlohmann::json> root_; // keeps the tree alive for sub-tree nodes
    const nlohmann::json* value_;
    std::shared_ptr<Index> index_;
};

} // namespace veltrane
