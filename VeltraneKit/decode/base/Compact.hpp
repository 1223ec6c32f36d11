#pragma once

// Small stand-ins for std::optional and std::vector in records that are kept by the million (a
// replayed recording holds every Frame). They read like the standard types they replace, so that
// code written against those keeps compiling:
// - CompactInteger<S>: an optional 64-bit integer stored in the signed type S, its lowest value
//   meaning "none". For fields whose protocol width fits S; a value that does not fit reads as none,
//   as one beyond the 64-bit range already does.
// - CompactAddress: an optional MACAddress in 8 bytes (a 48-bit address leaves the top bits free).
// - CowBox<T>: a nullable, shared, copy-on-write box in one pointer: copies share the value, the
//   first change through a copy that is not the sole holder clones it first.
// - BoxedOptional<T>: an optional T kept in a CowBox, for large values that most records lack.
// - SharedList<T>: a list kept in a CowBox; most records have none, so it costs one pointer.

#include "decode/base/MACAddress.hpp"

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace veltrane {

template <std::signed_integral S>
class CompactInteger {
public:
    using value_type = std::int64_t;

    constexpr CompactInteger() = default;
    constexpr CompactInteger(std::nullopt_t) {} // NOLINT: converts like std::optional
    constexpr CompactInteger(std::int64_t value) : stored_(fits(value) ? static_cast<S>(value) : none) {} // NOLINT
    constexpr CompactInteger(const std::optional<std::int64_t>& value) // NOLINT
        : CompactInteger(value ? CompactInteger(*value) : CompactInteger()) {}

    constexpr bool has_value() const { return stored_ != none; }
    constexpr explicit operator bool() const { return has_value(); }
    constexpr std::int64_t operator*() const { return stored_; }
    constexpr std::int64_t value() const {
        if (!has_value()) throw std::bad_optional_access();
        return stored_;
    }
    constexpr std::int64_t value_or(std::int64_t fallback) const { return has_value() ? stored_ : fallback; }
    constexpr void reset() { stored_ = none; }
    constexpr std::int64_t emplace(std::int64_t value) {
        *this = CompactInteger(value);
        return stored_;
    }
    constexpr operator std::optional<std::int64_t>() const { // NOLINT: converts like a value
        return has_value() ? std::optional<std::int64_t>(stored_) : std::nullopt;
    }

    friend constexpr bool operator==(CompactInteger, CompactInteger) = default;
    friend constexpr bool operator==(CompactInteger a, std::nullopt_t) { return !a.has_value(); }
    friend constexpr bool operator==(CompactInteger a, std::int64_t b) { return a.has_value() && a.stored_ == b; }
    friend constexpr bool operator==(CompactInteger a, const std::optional<std::int64_t>& b) {
        return a == CompactInteger(b) && a.has_value() == b.has_value();
    }

private:
    static constexpr S none = std::numeric_limits<S>::min();
    static constexpr bool fits(std::int64_t value) {
        return value > static_cast<std::int64_t>(none) && value <= static_cast<std::int64_t>(std::numeric_limits<S>::max());
    }
    S stored_ = none;
};

class CompactAddress {
public:
    using value_type = MACAddress;

    constexpr CompactAddress() = default;
    constexpr CompactAddress(std::nullopt_t) {}                                // NOLINT
    constexpr CompactAddress(MACAddress address) : stored_(address.rawValue()) {} // NOLINT
    constexpr CompactAddress(const std::optional<MACAddress>& address) // NOLINT
        : stored_(address ? address->rawValue() : none) {}

    constexpr bool has_value() const { return stored_ != none; }
    constexpr explicit operator bool() const { return has_value(); }
    constexpr MACAddress operator*() const { return MACAddress(stored_); }

    // What `->` reaches: a copy of the address that lives for the full expression.
    struct Arrow {
        MACAddress address;
        constexpr const MACAddress* operator->() const { return &address; }
    };
    constexpr Arrow operator->() const { return Arrow{MACAddress(stored_)}; }

    constexpr MACAddress value() const {
        if (!has_value()) throw std::bad_optional_access();
        return MACAddress(stored_);
    }
    constexpr MACAddress value_or(MACAddress fallback) const { return has_value() ? MACAddress(stored_) : fallback; }
    constexpr void reset() { stored_ = none; }
    constexpr MACAddress emplace(MACAddress address) {
        stored_ = address.rawValue();
        return address;
    }
    constexpr operator std::optional<MACAddress>() const { // NOLINT
        return has_value() ? std::optional<MACAddress>(MACAddress(stored_)) : std::nullopt;
    }

    friend constexpr bool operator==(CompactAddress, CompactAddress) = default;
    friend constexpr bool operator==(CompactAddress a, std::nullopt_t) { return !a.has_value(); }
    friend constexpr bool operator==(CompactAddress a, MACAddress b) { return a.stored_ == b.rawValue(); }
    friend constexpr bool operator==(CompactAddress a, const std::optional<MACAddress>& b) {
        return a == CompactAddress(b);
    }

private:
    static constexpr std::uint64_t none = ~std::uint64_t{0}; // no 48-bit address has the top bits
    std::uint64_t stored_ = none;
};

template <class T>
class CowBox {
public:
    CowBox() = default;
    explicit CowBox(T value) : node_(new Node{{1}, std::move(value)}) {}
    CowBox(const CowBox& other) : node_(other.node_) {
        if (node_) node_->holders.fetch_add(1, std::memory_order_relaxed);
    }
    CowBox(CowBox&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
    CowBox& operator=(const CowBox& other) {
        CowBox(other).swap(*this);
        return *this;
    }
    CowBox& operator=(CowBox&& other) noexcept {
        CowBox(std::move(other)).swap(*this);
        return *this;
    }
    ~CowBox() { release(); }

    void swap(CowBox& other) noexcept { std::swap(node_, other.node_); }

    bool empty() const { return node_ == nullptr; }
    // The value, or none for an empty box.
    const T* get() const { return node_ ? &node_->value : nullptr; }
    void reset() { CowBox().swap(*this); }

    // In-place change: a default value in an empty box, a clone when another copy shares the box.
    T& mutate() {
        if (!node_)
            node_ = new Node{{1}, T{}};
        // Acquire: the other holders' reads of the value happen before this write.
        else if (node_->holders.load(std::memory_order_acquire) != 1)
            CowBox(node_->value).swap(*this);
        return node_->value;
    }

    void assign(T value) {
        if (node_ && node_->holders.load(std::memory_order_acquire) == 1)
            node_->value = std::move(value);
        else
            CowBox(std::move(value)).swap(*this);
    }

    // Heap bytes the box holds, shared out over its holders (for memory accounting).
    double sharedBytes() const {
        if (!node_) return 0;
        return static_cast<double>(sizeof(Node)) / static_cast<double>(node_->holders.load(std::memory_order_relaxed));
    }
    std::size_t holders() const { return node_ ? node_->holders.load(std::memory_order_relaxed) : 0; }

private:
    struct Node {
        std::atomic<std::size_t> holders;
        T value;
    };
    void release() {
        if (node_ && node_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete node_;
        node_ = nullptr;
    }
    Node* node_ = nullptr;
};

template <class T>
class BoxedOptional {
public:
    using value_type = T;

    BoxedOptional() = default;
    BoxedOptional(std::nullopt_t) {}                        // NOLINT
    BoxedOptional(T value) : box_(std::move(value)) {}      // NOLINT
    BoxedOptional(std::optional<T> value) {                 // NOLINT
        if (value) box_ = CowBox<T>(std::move(*value));
    }

    bool has_value() const { return !box_.empty(); }
    explicit operator bool() const { return has_value(); }
    const T& operator*() const { return *box_.get(); }
    const T* operator->() const { return box_.get(); }
    const T& value() const {
        if (!has_value()) throw std::bad_optional_access();
        return *box_.get();
    }
    template <class U>
    T value_or(U&& fallback) const {
        return has_value() ? *box_.get() : static_cast<T>(std::forward<U>(fallback));
    }
    void reset() { box_.reset(); }
    template <class... A>
    T& emplace(A&&... arguments) {
        box_ = CowBox<T>(T(std::forward<A>(arguments)...));
        return box_.mutate();
    }
    // In-place change of a present value (clones a shared one); a default value when absent.
    T& mutate() { return box_.mutate(); }

    BoxedOptional& operator=(std::nullopt_t) {
        reset();
        return *this;
    }
    BoxedOptional& operator=(T value) {
        box_.assign(std::move(value));
        return *this;
    }
    BoxedOptional& operator=(std::optional<T> value) {
        if (value)
            box_.assign(std::move(*value));
        else
            reset();
        return *this;
    }

    operator std::optional<T>() const { // NOLINT
        return has_value() ? std::optional<T>(*box_.get()) : std::nullopt;
    }

    const CowBox<T>& box() const { return box_; }

    friend bool operator==(const BoxedOptional& a, const BoxedOptional& b) {
        if (!a.has_value() || !b.has_value()) return a.has_value() == b.has_value();
        return a.box_.get() == b.box_.get() || *a == *b;
    }
    friend bool operator==(const BoxedOptional& a, std::nullopt_t) { return !a.has_value(); }
    friend bool operator==(const BoxedOptional& a, const T& b) { return a.has_value() && *a == b; }
    friend bool operator==(const BoxedOptional& a, const std::optional<T>& b) {
        if (!a.has_value() || !b) return a.has_value() == b.has_value();
        return *a == *b;
    }

private:
    CowBox<T> box_;
};

template <class T>
class SharedList {
public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;
    using iterator = const_iterator;
    using size_type = std::size_t;

    SharedList() = default;
    SharedList(std::vector<T> items) { assign(std::move(items)); } // NOLINT: converts like a vector
    SharedList(std::initializer_list<T> items) { assign(std::vector<T>(items)); }

    SharedList& operator=(std::vector<T> items) {
        assign(std::move(items));
        return *this;
    }
    SharedList& operator=(std::initializer_list<T> items) {
        assign(std::vector<T>(items));
        return *this;
    }

    const std::vector<T>& items() const { return box_.empty() ? emptyList() : *box_.get(); }
    operator const std::vector<T>&() const { return items(); } // NOLINT

    const_iterator begin() const { return items().begin(); }
    const_iterator end() const { return items().end(); }
    std::size_t size() const { return items().size(); }
    bool empty() const { return items().empty(); }
    const T& operator[](std::size_t at) const { return items()[at]; }
    const T& at(std::size_t index) const { return items().at(index); }
    const T& front() const { return items().front(); }
    const T& back() const { return items().back(); }

    void push_back(T item) { box_.mutate().push_back(std::move(item)); }
    template <class... A>
    T& emplace_back(A&&... arguments) {
        return box_.mutate().emplace_back(std::forward<A>(arguments)...);
    }
    void clear() { box_.reset(); }
    // In-place change of the whole list (clones a shared one).
    std::vector<T>& mutate() { return box_.mutate(); }

    const CowBox<std::vector<T>>& box() const { return box_; }

    friend bool operator==(const SharedList& a, const SharedList& b) { return a.items() == b.items(); }
    friend bool operator==(const SharedList& a, const std::vector<T>& b) { return a.items() == b; }

private:
    void assign(std::vector<T> items) {
        if (items.empty())
            box_.reset();
        else
            box_.assign(std::move(items));
    }
    static const std::vector<T>& emptyList() {
        static const std::vector<T> none;
        return none;
    }
    CowBox<std::vector<T>> box_;
};

} // namespace veltrane
