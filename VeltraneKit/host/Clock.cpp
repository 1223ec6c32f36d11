#include "host/Clock.hpp"

#include "host/Error.hpp"

#include <algorithm>

namespace veltrane {

double SystemClock::now() const {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Waits `delay` seconds as BootClock counts them; throws CancellationError once `stop` is requested.
static void sleepOnBootClock(double delay, std::stop_token stop) {
    if (stop.stop_requested()) throw CancellationError();
    if (!(delay > 0)) return; // also a NaN time: nothing to wait for
    // Beyond a century (an infinite time included) the wait is as good as endless; the cap keeps
    // the deadline inside the clock's range.
    constexpr double longest = 100.0 * 365 * 86400;
    const auto deadline = BootClock::now() + std::chrono::duration_cast<BootClock::duration>(
                                                 std::chrono::duration<double>(std::min(delay, longest)));

    // The wait itself runs on the monotonic clock, which stands still during suspend; waking at
    // least this often and re-reading the boot-time clock makes time spent suspended count, with an
    // overshoot of at most one slice after resume.
    constexpr auto slice = std::chrono::milliseconds(250);
    std::mutex mutex;
    std::condition_variable_any wake; // only the stop token's callback notifies it
    std::unique_lock lock(mutex);
    for (;;) {
        const auto current = BootClock::now();
        if (current >= deadline) return;
        (void)wake.wait_until(lock, stop, std::min(deadline, current + slice), [] { return false; });
        if (stop.stop_requested()) throw CancellationError();
    }
}

void SystemClock::sleepUntil(double time, std::stop_token stop) const {
    if (stop.stop_requested()) throw CancellationError();
    sleepOnBootClock(std::max(time - now(), 0.0), stop);
}

double BootTimeClock::now() const {
    return std::chrono::duration<double>(BootClock::now().time_since_epoch()).count();
}

void BootTimeClock::sleepUntil(double time, std::stop_token stop) const {
    if (stop.stop_requested()) throw CancellationError();
    sleepOnBootClock(std::max(time - now(), 0.0), stop);
}

double ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualClock::sleepUntil(double time, std::stop_token stop) const {
    if (stop.stop_requested()) throw CancellationError();
    std::unique_lock lock(mutex_);
    ++sleepers_;
    const auto deadline = deadlines_.insert(time);
    changed_.notify_all();
    const bool reached = changed_.wait(lock, stop, [&] { return now_ >= time; });
    --sleepers_;
    deadlines_.erase(deadline);
    // A deadline reached together with the stop request counts as reached.
    if (!reached) throw CancellationError();
}

void ManualClock::set(double time) {
    {
        std::lock_guard lock(mutex_);
        now_ = time;
    }
    changed_.notify_all();
}

void ManualClock::advance(double seconds) {
    {
        std::lock_guard lock(mutex_);
        now_ += seconds;
    }
    changed_.notify_all();
}

std::size_t ManualClock::sleepers() const {
    std::lock_guard lock(mutex_);
    return sleepers_;
}

std::optional<double> ManualClock::earliestDeadline() const {
    std::lock_guard lock(mutex_);
    if (deadlines_.empty()) return std::nullopt;
    return *deadlines_.begin();
}

void ManualClock::waitForSleepers(std::size_t count) const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return sleepers_ >= count; });
}

} // namespace veltrane
