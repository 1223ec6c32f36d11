#pragma once

// The application's own count of one token's Mist calls in a sliding hour, so that it slows down
// before the service refuses it and stops before it would.
//
// Threads: spend, used and slowdown may be called from any thread. The budget's lock guards the call
// times only for one drop-count-append step, never across the clock read; the registry of shared
// budgets has a lock of its own, and no operation holds both.

#include "host/Clock.hpp"
#include "mist/MistTokenStore.hpp"

#include <deque>
#include <memory>
#include <mutex>

namespace veltrane {

class MistRateBudget {
public:
    static constexpr double window = 3600;

    // Requires 0 < softLimit < hardLimit <= 5000 (else std::invalid_argument).
    MistRateBudget(int softLimit, int hardLimit, std::shared_ptr<const MacClock> clock);

    // The one budget of this process for the token's text (2500 and 4000 calls, the system clock).
    // The registry keeps only the SHA-256 of the text, never the token.
    static std::shared_ptr<MistRateBudget> shared(const MistToken& token);

    int softLimit() const { return softLimit_; }
    int hardLimit() const { return hardLimit_; }

    // Records one call now, or throws MistError::budgetExhausted with the wait until the oldest
    // call leaves the window (nothing recorded then).
    void spend();
    // Calls in the window now.
    int used() const;
    // 1 up to the soft limit, then rising linearly to 4 at the hard limit.
    double slowdown() const;

private:
    // Drops the calls made at or before now − window. Under the lock.
    void prune(double now) const;

    int softLimit_;
    int hardLimit_;
    std::shared_ptr<const MacClock> clock_;
    mutable std::mutex mutex_;
    mutable std::deque<double> calls_; // oldest first
};

} // namespace veltrane
