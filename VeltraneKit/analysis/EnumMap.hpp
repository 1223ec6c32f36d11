#pragma once

// A map keyed by a small enumeration (a capture radio, a direction, an access category): one slot
// per value in an inline array. Trackers look such keys up for every frame, where a tree of two
// nodes costs a walk and an allocation per key, and a snapshot's copy clones the nodes. The
// interface follows std::map as far as the trackers use it (find, operator[], at, contains,
// iteration in key order yielding key/value pairs), so readers keep their code.
//
// The enumeration's values must be 0 ... N-1.

#include <array>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace veltrane {

template <class K, class V, std::size_t N>
class EnumMap {
    template <bool Const>
    class Iterator {
        using Owner = std::conditional_t<Const, const EnumMap, EnumMap>;

    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::pair<K, V>;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const value_type*, value_type*>;
        using reference = std::conditional_t<Const, const value_type&, value_type&>;

        Iterator() = default;
        Iterator(Owner* owner, std::size_t index) : owner_(owner), index_(index) { settle(); }
        // A mutable iterator converts to a const one.
        template <bool OtherConst, class = std::enable_if_t<Const && !OtherConst>>
        Iterator(const Iterator<OtherConst>& other) : owner_(other.owner_), index_(other.index_) {}

        reference operator*() const { return owner_->slots_[index_]; }
        pointer operator->() const { return &owner_->slots_[index_]; }
        Iterator& operator++() {
            ++index_;
            settle();
            return *this;
        }
        Iterator operator++(int) {
            auto before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }

    private:
        friend class EnumMap;
        template <bool>
        friend class Iterator;
        void settle() {
            while (index_ < N && !owner_->present_[index_]) ++index_;
        }

        Owner* owner_ = nullptr;
        std::size_t index_ = N;
    };

public:
    using key_type = K;
    using mapped_type = V;
    using value_type = std::pair<K, V>;
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    EnumMap() {
        for (std::size_t i = 0; i < N; ++i) slots_[i].first = static_cast<K>(i);
    }
    // As std::map makes one from the pairs: a later pair of a key already given is ignored.
    EnumMap(std::initializer_list<value_type> pairs) : EnumMap() {
        for (const auto& [key, value] : pairs)
            if (!contains(key)) (*this)[key] = value;
    }

    bool empty() const { return size() == 0; }
    std::size_t size() const {
        std::size_t n = 0;
        for (const bool present : present_) n += present ? 1 : 0;
        return n;
    }

    iterator begin() { return {this, 0}; }
    iterator end() { return {this, N}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, N}; }

    iterator find(K key) { return contains(key) ? iterator(this, slot(key)) : end(); }
    const_iterator find(K key) const { return contains(key) ? const_iterator(this, slot(key)) : end(); }
    bool contains(K key) const { return slot(key) < N && present_[slot(key)]; }

    const V& at(K key) const {
        if (!contains(key)) throw std::out_of_range("EnumMap::at: key not present");
        return slots_[slot(key)].second;
    }
    V& at(K key) {
        if (!contains(key)) throw std::out_of_range("EnumMap::at: key not present");
        return slots_[slot(key)].second;
    }
    // The value of the key, made with its default when absent.
    V& operator[](K key) {
        const auto i = slot(key);
        if (i >= N) throw std::out_of_range("EnumMap: key outside the enumeration");
        present_[i] = true;
        return slots_[i].second;
    }

    // Equal keys present and equal values under them; what an absent slot holds does not count.
    friend bool operator==(const EnumMap& a, const EnumMap& b) {
        for (std::size_t i = 0; i < N; ++i) {
            if (a.present_[i] != b.present_[i]) return false;
            if (a.present_[i] && !(a.slots_[i].second == b.slots_[i].second)) return false;
        }
        return true;
    }

private:
    static std::size_t slot(K key) { return static_cast<std::size_t>(key); }

    std::array<value_type, N> slots_{};
    std::array<bool, N> present_{};
};

} // namespace veltrane
