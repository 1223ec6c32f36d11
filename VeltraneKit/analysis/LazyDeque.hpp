#pragma once

// A deque that allocates nothing until its first element. A standard deque allocates its map and a
// first block on construction (over half a kilobyte); block-ack flows are keyed by any address a
// frame names, and most never hold a pending ack.

#include <deque>
#include <memory>
#include <stdexcept>
#include <utility>

namespace veltrane {

template <typename T>
class LazyDeque {
public:
    using iterator = typename std::deque<T>::iterator;
    using const_iterator = typename std::deque<T>::const_iterator;

    LazyDeque() = default;
    LazyDeque(const LazyDeque& other) : items_(other.items_ ? std::make_unique<std::deque<T>>(*other.items_) : nullptr) {}
    LazyDeque(LazyDeque&&) noexcept = default;
    LazyDeque& operator=(const LazyDeque& other) {
        if (this != &other) items_ = other.items_ ? std::make_unique<std::deque<T>>(*other.items_) : nullptr;
        return *this;
    }
    LazyDeque& operator=(LazyDeque&&) noexcept = default;

    bool empty() const { return !items_ || items_->empty(); }
    std::size_t size() const { return items_ ? items_->size() : 0; }
    void clear() { items_.reset(); }

    // Walking an empty one allocates nothing: its iterators are those of a shared empty deque.
    iterator begin() { return items_ ? items_->begin() : none().begin(); }
    iterator end() { return items_ ? items_->end() : none().end(); }
    const_iterator begin() const { return items_ ? items_->cbegin() : none().cbegin(); }
    const_iterator end() const { return items_ ? items_->cend() : none().cend(); }

    const T& at(std::size_t i) const {
        if (!items_) throw std::out_of_range("LazyDeque::at: empty");
        return items_->at(i);
    }
    T& front() { return items_->front(); }
    const T& front() const { return items_->front(); }
    T& back() { return items_->back(); }
    const T& back() const { return items_->back(); }

    void push_back(T value) { items().push_back(std::move(value)); }
    void pop_front() {
        items_->pop_front();
        if (items_->empty()) items_.reset();
    }

    friend bool operator==(const LazyDeque& a, const LazyDeque& b) {
        if (a.empty() || b.empty()) return a.empty() && b.empty();
        return *a.items_ == *b.items_;
    }

private:
    std::deque<T>& items() {
        if (!items_) items_ = std::make_unique<std::deque<T>>();
        return *items_;
    }
    // Never changed: an empty range is never written through.
    static std::deque<T>& none() {
        static std::deque<T> empty;
        return empty;
    }

    std::unique_ptr<std::deque<T>> items_;
};

} // namespace veltrane
