#include "host/Tasks.hpp"

#include <condition_variable>
#include <mutex>

namespace veltrane {

bool sleepUntil(std::chrono::steady_clock::time_point deadline, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    // Nothing else notifies: only the deadline or the stop request end the wait.
    woken.wait_until(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested();
}

bool sleepFor(std::chrono::steady_clock::duration duration, std::stop_token stop) {
    return sleepUntil(std::chrono::steady_clock::now() + duration, std::move(stop));
}

} // namespace veltrane
