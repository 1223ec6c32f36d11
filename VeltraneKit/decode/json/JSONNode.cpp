#include "decode/json/JSONNode.hpp"

#include <charconv>
#include <limits>

namespace veltrane {

using nlohmann::json;

// ---- ReadLog ----

static thread_local std::shared_ptr<ReadLog> boundLog;

void ReadLog::append(const std::string& field, std::vector<std::string> values) {
    std::lock_guard lock(mutex_);
    values_[field].push_back(std::move(values));
}

std::map<std::string, std::vector<std::vector<std::string>>> ReadLog::values() const {
    std::lock_guard lock(mutex_);
    return values_;
}

std::shared_ptr<ReadLog> ReadLog::current() { return boundLog; }

ReadLog::Binding::Binding(std::shared_ptr<ReadLog> log) : previous_(std::move(boundLog)) { boundLog = std::move(log); }

ReadLog::Binding::~Binding() { boundLog = std::move(previous_); }

// ---- JSONNode ----

JSONNode::JSONNode(json value)
    : root_(std::make_shared<const json>(std::move(value))), value_(root_.get()), index_(std::make_shared<Index>()) {}

JSONNode::JSONNode(std::shared_ptr<const json> root, const json* value)
    : root_(std::move(root)), value_(value), index_(std::make_shared<Index>()) {}

// nlohmann's objects are ordered by key, so iterating one visits its keys in ascending order.
static void walkLeaves(const json& value, const std::string* key,
                       const std::function<void(const std::string&, const std::string&)>& visitor) {
    switch (value.type()) {
    case json::value_t::string:
        if (key) visitor(*key, value.get_ref<const std::string&>());
        return;
    case json::value_t::array:
        for (const auto& element : value) walkLeaves(element, key, visitor);
        return;
    case json::value_t::object:
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (JSONNode::isElementKey(it.key())) continue;
            walkLeaves(it.value(), &it.key(), visitor);
        }
        return;
    default:
        return;
    }
}

void JSONNode::forEachLeaf(const std::function<void(const std::string&, const std::string&)>& visitor) const {
    walkLeaves(*value_, nullptr, visitor);
}

std::vector<std::string> JSONNode::strings(const std::string& field) const {
    std::vector<std::string> found;
    {
        std::lock_guard lock(index_->mutex);
        if (!index_->fields) {
            std::unordered_map<std::string, std::vector<std::string>> fields;
            forEachLeaf([&](const std::string& key, const std::string& text) { fields[key].push_back(text); });
            index_->fields = std::move(fields);
        }
        if (const auto it = index_->fields->find(field); it != index_->fields->end()) found = it->second;
    }
    if (const auto log = ReadLog::current()) log->append(field, found);
    return found;
}

std::optional<std::int64_t> JSONNode::integer(const std::string& field) const {
    const auto values = strings(field);
    if (values.empty()) return std::nullopt;
    return parseInteger(values.front());
}

std::vector<std::int64_t> JSONNode::ints(const std::string& field) const {
    std::vector<std::int64_t> out;
    for (const auto& text : strings(field))
        if (const auto v = parseInteger(text)) out.push_back(*v);
    return out;
}

std::optional<std::string> JSONNode::bytes(const std::string& field) const {
    const auto values = strings(field);
    if (values.empty()) return std::nullopt;
    return parseBytes(values.front());
}

std::vector<JSONNode> JSONNode::children(const std::string& key) const {
    std::vector<JSONNode> out;
    if (!value_->is_object()) return out;
    const auto it = value_->find(key);
    if (it == value_->end()) return out;
    if (it->is_array()) {
        for (const auto& element : *it) out.push_back(JSONNode(root_, &element));
    } else {
        out.push_back(JSONNode(root_, &*it));
    }
    return out;
}

static void collectElements(const json& value, std::vector<const json*>& out) {
    if (value.is_array()) {
        for (const auto& element : value) collectElements(element, out);
        return;
    }
    if (!value.is_object()) return;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!JSONNode::isElementKey(it.key())) {
            collectElements(it.value(), out);
            continue;
        }
        if (it->is_array()) {
            for (const auto& element : *it) out.push_back(&element);
        } else {
            out.push_back(&*it);
        }
    }
}

std::vector<JSONNode> JSONNode::elementNodes() const {
    std::vector<const json*> found;
    collectElements(*value_, found);
    std::vector<JSONNode> out;
    out.reserve(found.size());
    for (const auto* v : found) out.push_back(JSONNode(root_, v));
    return out;
}

static void collectContaining(const json& value, const std::string& key, std::vector<const json*>& out) {
    if (value.is_array()) {
        for (const auto& element : value) collectContaining(element, key, out);
        return;
    }
    if (!value.is_object()) return;
    if (value.contains(key)) {
        out.push_back(&value);
        return;
    }
    for (auto it = value.begin(); it != value.end(); ++it)
        if (!JSONNode::isElementKey(it.key())) collectContaining(it.value(), key, out);
}

std::vector<JSONNode> JSONNode::nodesContaining(const std::string& key) const {
    std::vector<const json*> found;
    collectContaining(*value_, key, found);
    std::vector<JSONNode> out;
    out.reserve(found.size());
    for (const auto* v : found) out.push_back(JSONNode(root_, v));
    return out;
}

std::optional<std::int64_t> JSONNode::parseInteger(std::string_view text) {
    int base = 10;
    if (text.starts_with("0x")) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // from_chars accepts neither a sign nor a prefix here, so what is left must be digits alone.
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr auto maxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (magnitude > maxPositive + 1) return std::nullopt;
        return magnitude == maxPositive + 1 ? std::numeric_limits<std::int64_t>::min()
                                            : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > maxPositive) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> JSONNode::parseBytes(std::string_view text) {
    std::string digits;
    digits.reserve(text.size());
    for (const char c : text)
        if (c != ':') digits.push_back(c);
    if (digits.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int high = hexDigit(digits[i]);
        const int low = hexDigit(digits[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high << 4 | low));
    }
    return out;
}

} // namespace veltrane
