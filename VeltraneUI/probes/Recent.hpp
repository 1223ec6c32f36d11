#pragma once

// The last answer of a slow probe with the time it came, reused while young enough.
//
// Threads: any number of callers. The probe runs under the lock, so a second caller waits for the
// first one's answer instead of starting another probe.

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace veltrane {

template <class T>
class Recent {
public:
    // The kept value while it is less than `maxAge` seconds old at `now()`; otherwise `probe()`'s
    // answer, kept with the time it came (an empty answer is kept like any other).
    T value(double maxAge, const std::function<double()>& now, const std::function<T()>& probe) {
        std::lock_guard lock(mutex_);
        if (kept_ && now() - kept_->second < maxAge) return kept_->first;
        T answer = probe();
        kept_.emplace(answer, now());
        return answer;
    }

private:
    std::mutex mutex_;
    std::optional<std::pair<T, double>> kept_;
};

} // namespace veltrane
