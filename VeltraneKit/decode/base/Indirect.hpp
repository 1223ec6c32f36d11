#pragma once

#include <atomic>
#include <concepts>
#include <utility>

namespace veltrane {

// A copy-on-write box: copying an Indirect shares the value, and the first change through a copy
// that is not the sole holder clones it first, so a change through one copy is never seen through
// another. Large analysis state lives in these, so that a snapshot followed by one frame copies
// only what that frame touches.
//
// Snapshots are read and dropped on other threads while the owner goes on changing its own copy
// in place. The holder count is read with acquire, so that whatever a dropped copy read happens
// before the owner's in-place write (a shared_ptr's use_count() is a relaxed read).
//
// T may be incomplete where an Indirect<T> member is declared.
template <typename T>
class Indirect {
public:
    Indirect() : Indirect(Box::make()) {}
    Indirect(T value) : Indirect(Box::make(std::move(value))) {} // NOLINT: a value converts

    Indirect(const Indirect& other) noexcept : counted_(other.counted_), value_(other.value_) {
        if (counted_) counted_->holders.fetch_add(1, std::memory_order_relaxed);
    }
    Indirect(Indirect&& other) noexcept
        : counted_(std::exchange(other.counted_, nullptr)), value_(std::exchange(other.value_, nullptr)) {}
    Indirect& operator=(const Indirect& other) noexcept {
        Indirect copy(other);
        swap(copy);
        return *this;
    }
    Indirect& operator=(Indirect&& other) noexcept {
        Indirect taken(std::move(other));
        swap(taken);
        return *this;
    }
    ~Indirect() { release(); }

    // Read access in place, without copying.
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }
    const T& value() const { return *value_; }

    // In-place change: clones the value first when another copy shares it.
    T& mutate() {
        if (!soleHolder()) *this = Indirect(Box::make(std::as_const(*value_)));
        return *value_;
    }

    // Whole-value assignment: reuses the box when this is its only holder.
    Indirect& operator=(T value) {
        if (soleHolder())
            *value_ = std::move(value);
        else
            *this = Indirect(Box::make(std::move(value)));
        return *this;
    }

    // Whether two Indirects share one box (for tests of the sharing itself).
    bool sharesBoxWith(const Indirect& other) const { return counted_ == other.counted_; }

    // Two copies of one box are equal at the cost of a pointer; other boxes compare their values.
    friend bool operator==(const Indirect& a, const Indirect& b)
        requires std::equality_comparable<T>
    {
        return a.counted_ == b.counted_ || *a.value_ == *b.value_;
    }

private:
    // The count, apart from the value, so that copies and destruction need no complete T.
    struct Counted {
        std::atomic<long> holders{1};
        void (*destroy)(Counted*) noexcept = nullptr;
    };
    struct Box final : Counted {
        template <typename... Arguments>
        explicit Box(Arguments&&... arguments) : value(std::forward<Arguments>(arguments)...) {
            this->destroy = [](Counted* counted) noexcept { delete static_cast<Box*>(counted); };
        }
        T value;

        template <typename... Arguments>
        static Box* make(Arguments&&... arguments) {
            return new Box(std::forward<Arguments>(arguments)...);
        }
    };

    explicit Indirect(Box* box) noexcept : counted_(box), value_(&box->value) {}

    bool soleHolder() const { return counted_->holders.load(std::memory_order_acquire) == 1; }

    void release() noexcept {
        if (counted_ && counted_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) counted_->destroy(counted_);
    }
    void swap(Indirect& other) noexcept {
        std::swap(counted_, other.counted_);
        std::swap(value_, other.value_);
    }

    Counted* counted_;
    T* value_;
};

} // namespace veltrane
