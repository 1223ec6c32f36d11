#pragma once

// How long this computer slept since the meter was last asked: the continuous clock (CLOCK_BOOTTIME)
// runs on through suspend and the suspending one (CLOCK_MONOTONIC) does not, so the growth of their
// difference is the sleep.
//
// Threads: slept() may be called from any thread; its mutex makes each stretch of time counted by
// exactly one reading.

#include <functional>
#include <mutex>
#include <utility>

namespace veltrane {

class SleepMeter {
public:
    // Both clocks read at one moment, in seconds: the continuous first, the suspending second.
    using Clocks = std::function<std::pair<double, double>()>;

    // The system's two clocks.
    static std::pair<double, double> systemClocks();

    SleepMeter() : SleepMeter(systemClocks) {}
    explicit SleepMeter(Clocks clocks);

    // Seconds slept since the previous call, or since the meter was made.
    double slept();

private:
    Clocks clocks_;
    std::mutex mutex_;
    std::pair<double, double> last_;
};

} // namespace veltrane
