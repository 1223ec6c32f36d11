#pragma once

// Small ordered maps and sets kept as one sorted vector. A block-ack flow holds a few hundred
// sequence numbers at most and touches them one by one for every frame; a node-based map pays an
// allocation per entry there, and a snapshot's first change clones it node by node. Here lookups
// are a binary search, inserts move a short run of plain values, and a copy is one allocation.
//
// The vector itself is allocated on the first insert and let go by clear(): an empty map or set is
// one pointer. Flows are keyed by any address a frame names, and most of their maps stay empty.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace veltrane {

namespace flat {
// A vector made on first use. Reading an empty one allocates nothing: its iterators are those of a
// shared empty vector, never written through.
template <class T>
class LazyVector {
public:
    LazyVector() = default;
    LazyVector(const LazyVector& other)
        : items_(other.items_ && !other.items_->empty() ? std::make_unique<std::vector<T>>(*other.items_) : nullptr) {}
    LazyVector(LazyVector&&) noexcept = default;
    LazyVector& operator=(const LazyVector& other) {
        if (this != &other) *this = LazyVector(other);
        return *this;
    }
    LazyVector& operator=(LazyVector&&) noexcept = default;

    const std::vector<T>& read() const { return items_ ? *items_ : none(); }
    std::vector<T>& write() {
        if (!items_) items_ = std::make_unique<std::vector<T>>();
        return *items_;
    }
    // Non-const iterators of the values, for in-place changes of what exists.
    typename std::vector<T>::iterator begin() { return items_ ? items_->begin() : mutableNone().begin(); }
    typename std::vector<T>::iterator end() { return items_ ? items_->end() : mutableNone().end(); }
    void clear() { items_.reset(); }

    friend bool operator==(const LazyVector& a, const LazyVector& b) { return a.read() == b.read(); }

private:
    static const std::vector<T>& none() { return mutableNone(); }
    static std::vector<T>& mutableNone() {
        static std::vector<T> empty;
        return empty;
    }

    std::unique_ptr<std::vector<T>> items_;
};
} // namespace flat

template <class K, class V>
class FlatMap {
public:
    using key_type = K;
    using mapped_type = V;
    using value_type = std::pair<K, V>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    FlatMap() = default;
    FlatMap(std::initializer_list<value_type> entries) {
        for (const auto& [key, value] : entries) (*this)[key] = value;
    }

    std::size_t size() const { return entries_.read().size(); }
    bool empty() const { return entries_.read().empty(); }
    void clear() { entries_.clear(); }
    void reserve(std::size_t count) { entries_.write().reserve(count); }

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.read().begin(); }
    const_iterator end() const { return entries_.read().end(); }

    iterator lower_bound(const K& key) {
        return std::lower_bound(begin(), end(), key, [](const value_type& entry, const K& k) { return entry.first < k; });
    }
    const_iterator lower_bound(const K& key) const {
        return std::lower_bound(begin(), end(), key, [](const value_type& entry, const K& k) { return entry.first < k; });
    }
    iterator find(const K& key) {
        const auto at = lower_bound(key);
        return at != end() && at->first == key ? at : end();
    }
    const_iterator find(const K& key) const {
        const auto at = lower_bound(key);
        return at != end() && at->first == key ? at : end();
    }
    bool contains(const K& key) const { return find(key) != end(); }
    const V& at(const K& key) const {
        const auto found = find(key);
        if (found == end()) throw std::out_of_range("FlatMap::at: key not present");
        return found->second;
    }

    V& operator[](const K& key) {
        auto& entries = entries_.write();
        // A map filled in key order grows at the end, without a search.
        if (entries.empty() || entries.back().first < key) return entries.emplace_back(key, V{}).second;
        auto at = std::lower_bound(entries.begin(), entries.end(), key,
                                   [](const value_type& entry, const K& k) { return entry.first < k; });
        if (at == entries.end() || at->first != key) at = entries.insert(at, value_type{key, V{}});
        return at->second;
    }

    iterator erase(const_iterator position) { return entries_.write().erase(position); }
    std::size_t erase(const K& key) {
        const auto found = find(key);
        if (found == end()) return 0;
        entries_.write().erase(found);
        return 1;
    }

    template <class Predicate>
    friend std::size_t erase_if(FlatMap& map, Predicate predicate) {
        if (map.empty()) return 0;
        return std::erase_if(map.entries_.write(), predicate);
    }

    friend bool operator==(const FlatMap&, const FlatMap&) = default;

private:
    flat::LazyVector<value_type> entries_;
};

template <class K>
class FlatSet {
public:
    using key_type = K;
    using value_type = K;
    using const_iterator = typename std::vector<K>::const_iterator;
    using iterator = const_iterator;

    FlatSet() = default;
    FlatSet(std::initializer_list<K> keys) {
        for (const auto& key : keys) insert(key);
    }

    std::size_t size() const { return keys_.read().size(); }
    bool empty() const { return keys_.read().empty(); }
    void clear() { keys_.clear(); }
    const_iterator begin() const { return keys_.read().begin(); }
    const_iterator end() const { return keys_.read().end(); }

    const_iterator find(const K& key) const {
        const auto at = std::lower_bound(begin(), end(), key);
        return at != end() && *at == key ? at : end();
    }
    bool contains(const K& key) const { return find(key) != end(); }

    // Whether the key was new.
    bool insert(const K& key) {
        auto& keys = keys_.write();
        const auto at = std::lower_bound(keys.begin(), keys.end(), key);
        if (at != keys.end() && *at == key) return false;
        keys.insert(at, key);
        return true;
    }
    std::size_t erase(const K& key) {
        const auto found = find(key);
        if (found == end()) return 0;
        keys_.write().erase(found);
        return 1;
    }

    template <class Predicate>
    friend std::size_t erase_if(FlatSet& set, Predicate predicate) {
        if (set.empty()) return 0;
        return std::erase_if(set.keys_.write(), predicate);
    }

    friend bool operator==(const FlatSet&, const FlatSet&) = default;

private:
    flat::LazyVector<K> keys_;
};

} // namespace veltrane
