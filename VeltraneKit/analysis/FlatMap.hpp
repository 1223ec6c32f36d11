#pragma once

// Small ordered maps and sets kept as one sorted vector. A block-ack flow holds a few hundred
// sequence numbers at most and touches them one by one for every frame; a node-based map pays an
// allocation per entry there, and a snapshot's first change clones it node by node. Here lookups
// are a binary search, inserts move a short run of plain values, and a copy is one allocation.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

namespace veltrane {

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

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear() { entries_.clear(); }

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    iterator lower_bound(const K& key) {
        return std::lower_bound(entries_.begin(), entries_.end(), key,
                                [](const value_type& entry, const K& k) { return entry.first < k; });
    }
    const_iterator lower_bound(const K& key) const {
        return std::lower_bound(entries_.begin(), entries_.end(), key,
                                [](const value_type& entry, const K& k) { return entry.first < k; });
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
        auto at = lower_bound(key);
        if (at == end() || at->first != key) at = entries_.insert(at, value_type{key, V{}});
        return at->second;
    }

    iterator erase(const_iterator position) { return entries_.erase(position); }
    std::size_t erase(const K& key) {
        const auto found = find(key);
        if (found == end()) return 0;
        entries_.erase(found);
        return 1;
    }

    template <class Predicate>
    friend std::size_t erase_if(FlatMap& map, Predicate predicate) {
        return std::erase_if(map.entries_, predicate);
    }

    friend bool operator==(const FlatMap&, const FlatMap&) = default;

private:
    std::vector<value_type> entries_;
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

    std::size_t size() const { return keys_.size(); }
    bool empty() const { return keys_.empty(); }
    void clear() { keys_.clear(); }
    const_iterator begin() const { return keys_.begin(); }
    const_iterator end() const { return keys_.end(); }

    const_iterator find(const K& key) const {
        const auto at = std::lower_bound(keys_.begin(), keys_.end(), key);
        return at != keys_.end() && *at == key ? at : keys_.end();
    }
    bool contains(const K& key) const { return find(key) != end(); }

    // Whether the key was new.
    bool insert(const K& key) {
        const auto at = std::lower_bound(keys_.begin(), keys_.end(), key);
        if (at != keys_.end() && *at == key) return false;
        keys_.insert(at, key);
        return true;
    }
    std::size_t erase(const K& key) {
        const auto found = find(key);
        if (found == end()) return 0;
        keys_.erase(found);
        return 1;
    }

    template <class Predicate>
    friend std::size_t erase_if(FlatSet& set, Predicate predicate) {
        return std::erase_if(set.keys_, predicate);
    }

    friend bool operator==(const FlatSet&, const FlatSet&) = default;

private:
    std::vector<K> keys_;
};

} // namespace veltrane
