#pragma once

// Wall-clock time and waiting, behind an interface so that tests and replay hand in their own clock.
// Times are seconds since 1970-01-01 00:00:00 UTC as double.
//
// Threads: every clock may be used from any thread; a sleep blocks only its own thread and ends
// early, with CancellationError, when its stop token is requested.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <ctime>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>

namespace veltrane {

class MacClock {
public:
    virtual ~MacClock() = default;

    // Seconds since 1970.
    virtual double now() const = 0;
    // Returns when `time` has come; throws CancellationError as soon as `stop` is requested
    // (at once when it already is).
    virtual void sleepUntil(double time, std::stop_token stop = {}) const = 0;

    // sleepUntil of now() plus `seconds`, both from this clock.
    void sleep(double seconds, std::stop_token stop = {}) const { sleepUntil(now() + seconds, stop); }
};

// CLOCK_BOOTTIME as a std::chrono clock: monotonic, and counting while the computer is suspended.
struct BootClock {
    using rep = std::chrono::nanoseconds::rep;
    using period = std::chrono::nanoseconds::period;
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<BootClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept {
        timespec ts{};
        ::clock_gettime(CLOCK_BOOTTIME, &ts);
        return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
    }
};

// The application's clock: the system's wall clock for now(), sleeps measured on BootClock. The
// delay of a sleep is fixed when it starts: later changes of the wall clock do not move its end.
class SystemClock final : public MacClock {
public:
    double now() const override;
    void sleepUntil(double time, std::stop_token stop = {}) const override;
};

// Seconds since the computer started, counting suspend (BootClock): for timing that a step of
// the wall clock must not stretch or shorten, never for dates.
class BootTimeClock final : public MacClock {
public:
    double now() const override;
    void sleepUntil(double time, std::stop_token stop = {}) const override;
};

// A clock for tests: time stands still until set or advanced, and a sleeper wakes once the time
// reaches its deadline.
class ManualClock final : public MacClock {
public:
    explicit ManualClock(double start = 0) : now_(start) {}

    double now() const override;
    void sleepUntil(double time, std::stop_token stop = {}) const override;

    void set(double time);
    void advance(double seconds);

    // Threads inside sleepUntil right now.
    std::size_t sleepers() const;
    // The earliest time one of them waits for; none without sleepers.
    std::optional<double> earliestDeadline() const;
    // Blocks until at least `count` threads sleep on this clock, so that a test advances the time
    // only once its sleepers are waiting.
    void waitForSleepers(std::size_t count) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    double now_;
    mutable std::size_t sleepers_ = 0;
    mutable std::multiset<double> deadlines_;
};

} // namespace veltrane
