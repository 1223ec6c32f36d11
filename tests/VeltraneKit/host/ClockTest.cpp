/*
 * Tests a real clock and one moved by hand, which both count seconds in a double, sleep until a
 * deadline and end a cancelled sleep with CancellationError. The real clock is timed with a steady
 * clock and generous upper bounds, to allow for a busy machine. With the manual clock the tests
 * wait until the sleeper is registered before they move the time, so they need no real delays.
 */
#include "host/Clock.hpp"

#include "host/Error.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <exception>
#include <thread>

using namespace veltrane;
using Steady = std::chrono::steady_clock;

// Measured on the steady clock, so that setting the system time cannot distort a duration.
static double secondsSince(Steady::time_point start) {
    return std::chrono::duration<double>(Steady::now() - start).count();
}

TEST(SystemClock, NowIsSecondsSince1970) {
    const SystemClock clock;
    const double before = static_cast<double>(std::time(nullptr));
    const double now = clock.now();
    // time() drops the fraction, so at 100.9 before is 100 and now is already 0.9 ahead; the
    // bounds leave room for that.
    EXPECT_GE(now, before - 1);
    EXPECT_LE(now, before + 2);
}

TEST(SystemClock, SleepsUntilTheTimeOrNotAtAll) {
    const SystemClock clock;
    auto start = Steady::now();
    clock.sleepUntil(clock.now() - 10);
    EXPECT_LT(secondsSince(start), 0.2) << "a time in the past";

    start = Steady::now();
    clock.sleepUntil(clock.now() + 0.3);
    // The lower bound has no slack: waking early would break the promise of the deadline, waking
    // late is only slow.
    EXPECT_GE(secondsSince(start), 0.3);
    EXPECT_LT(secondsSince(start), 5.0);

    start = Steady::now();
    clock.sleep(0.2);
    EXPECT_GE(secondsSince(start), 0.2);
    EXPECT_LT(secondsSince(start), 5.0);
}

TEST(SystemClock, CancellingStopsTheSleepAtOnce) {
    const SystemClock clock;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> started{false};
    std::jthread sleeper([&](std::stop_token stop) {
        started = true;
        try {
            clock.sleep(60, stop);
        } catch (const CancellationError&) {
            cancelled = true;
        }
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let it enter the wait
    // Timed from the stop request, so a sleep that ran its full 60 seconds would fail the check.
    const auto start = Steady::now();
    sleeper.request_stop();
    sleeper.join();
    EXPECT_TRUE(cancelled);
    EXPECT_LT(secondsSince(start), 2.0);

    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(clock.sleepUntil(clock.now() - 1, stopped.get_token()), CancellationError)
        << "an already cancelled task does not sleep, even for nothing";
}

TEST(ManualClock, SleepersWakeWhenTheTimeReachesTheirDeadline) {
    ManualClock clock(100);
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        clock.sleep(5); // until 105, from the clock's own now
        woke = true;
    });
    // Without this wait the advance could come before the sleeper reads the time. Its deadline
    // would then be 104.5 + 5 = 109.5, and set(105) would leave it asleep.
    clock.waitForSleepers(1);
    clock.advance(4.5);
    clock.waitForSleepers(1);
    EXPECT_FALSE(woke);
    EXPECT_EQ(clock.now(), 104.5);
    // Reaching the deadline exactly is enough to wake the sleeper.
    clock.set(105);
    sleeper.join();
    EXPECT_TRUE(woke);
    EXPECT_EQ(clock.sleepers(), 0u);

    clock.sleepUntil(50); // past: returns at once
}

TEST(ManualClock, CancellingFailsTheSleep) {
    ManualClock clock;
    // Carries the exception out of the thread, where letting it escape would terminate the
    // program. It is read only after the join.
    std::exception_ptr failure;
    std::jthread sleeper([&](std::stop_token stop) {
        try {
            clock.sleepUntil(10, stop);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    clock.waitForSleepers(1);
    sleeper.request_stop();
    sleeper.join();
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), CancellationError);
}
