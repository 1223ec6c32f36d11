#pragma once

// Real-time bounds for a test whose code under test could wait for ever (a claim that never
// answers, a FIFO opened for reading, a download that never ends): a regression must fail the
// test in seconds, not hold it until ctest's limit. The manual clocks of the tests stand still
// unless a test moves them, so these bounds are on the steady clock.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

namespace veltrane::testkit {

// Ends the test program with a failure when the scope it guards is still running `limit` after it
// began. A wait that never ends cannot be failed from outside (its thread, or an std::async's
// future, would hold the test at its end too), so the guard takes the whole program down, naming
// the test and what hung.
class HangGuard {
public:
    explicit HangGuard(std::string what, std::chrono::seconds limit = std::chrono::seconds(20))
        : watchdog_([what = std::move(what), limit](std::stop_token stop) {
              std::mutex mutex;
              std::condition_variable_any never;
              std::unique_lock lock(mutex);
              if (never.wait_for(lock, stop, limit, [] { return false; }) || stop.stop_requested()) return;
              const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
              std::fprintf(stderr, "%s.%s: %s did not end within %lld s of real time: it hangs\n",
                           test ? test->test_suite_name() : "?", test ? test->name() : "?", what.c_str(),
                           static_cast<long long>(limit.count()));
              std::fflush(stderr);
              std::_Exit(EXIT_FAILURE);
          }) {}
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    std::jthread watchdog_;
};

// Whether `condition` holds within `limit` of real time; it is polled every few milliseconds.
inline bool holdsWithin(std::chrono::milliseconds limit, const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Seconds of real time since `start`.
inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace veltrane::testkit
