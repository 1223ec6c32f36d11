#include "live/runner/SleepMeter.hpp"

#include <ctime>

namespace veltrane {

static double seconds(clockid_t clock) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::pair<double, double> SleepMeter::systemClocks() { return {seconds(CLOCK_BOOTTIME), seconds(CLOCK_MONOTONIC)}; }

SleepMeter::SleepMeter(Clocks clocks) : clocks_(std::move(clocks)), last_(clocks_()) {}

double SleepMeter::slept() {
    // The clocks are read under the lock: a reading taken before another's but stored after it
    // would count the stretch between them twice.
    std::lock_guard lock(mutex_);
    const auto now = clocks_();
    const double continuous = now.first - last_.first;
    const double suspending = now.second - last_.second;
    last_ = now;
    return continuous - suspending;
}

} // namespace veltrane
