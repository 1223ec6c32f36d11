#pragma once

#include <atomic>
#include <memory>
#include <utility>

namespace veltrane {

// A copy-on-write box: copying an Indirect shares the value, and the first change through a copy
// that is not the sole holder clones it first, so a change through one copy is never seen through
// another. Large analysis state lives in these, so that a snapshot followed by one frame copies
// only what that frame touches.
//
// T may be incomplete where an Indirect<T> member is declared.
template <typename T>
class Indirect {
public:
    Indirect() : box_(std::make_shared<T>()) {}
    Indirect(T value) : box_(std::make_shared<T>(std::move(value))) {} // NOLINT: a value converts

    // Read access in place, without copying.
    const T& operator*() const { return *box_; }
    const T* operator->() const { return box_.get(); }
    const T& value() const { return *box_; }

    // In-place change: clones the value first when another copy shares it.
    T& mutate() {
        if (box_.use_count() != 1)
            box_ = std::make_shared<T>(std::as_const(*box_));
        else
            soleHolder();
        return *box_;
    }

    // Whole-value assignment: reuses the box when this is its only holder.
    Indirect& operator=(T value) {
        if (box_.use_count() == 1) {
            soleHolder();
            *box_ = std::move(value);
        } else {
            box_ = std::make_shared<T>(std::move(value));
        }
        return *this;
    }

    // Whether two Indirects share one box (for tests of the sharing itself).
    bool sharesBoxWith(const Indirect& other) const { return box_ == other.box_; }

private:
    // use_count() is a relaxed read: a copy that another thread read and then dropped released the
    // count, and this fence makes those reads happen before the write about to go in place.
    static void soleHolder() { std::atomic_thread_fence(std::memory_order_acquire); }

    std::shared_ptr<T> box_;
};

} // namespace veltrane
