#pragma once

// What the builds of one session hand on to one another: held by one build at a time, which takes
// it at its start and puts it back at its end. Another build at once finds none and starts afresh,
// so that no two builds change one state.
//
// T may be incomplete where a HandOff<T> is declared.

#include <memory>
#include <mutex>
#include <utility>

namespace veltrane {

template <typename T>
class HandOff {
public:
    std::shared_ptr<T> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(held_, nullptr);
    }
    void put(std::shared_ptr<T> held) {
        std::lock_guard lock(mutex_);
        held_ = std::move(held);
    }

private:
    std::mutex mutex_;
    std::shared_ptr<T> held_;
};

} // namespace veltrane
