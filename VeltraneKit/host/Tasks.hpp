#pragma once

// Tasks are std::jthread with their std::stop_token; these are the waits that observe it.

#include <chrono>
#include <stop_token>

namespace veltrane {

// Sleeps for `duration` or until `stop` is requested. True when the whole duration passed.
bool sleepFor(std::chrono::steady_clock::duration duration, std::stop_token stop);

// Sleeps until `deadline` or until `stop` is requested. True when the deadline was reached.
bool sleepUntil(std::chrono::steady_clock::time_point deadline, std::stop_token stop);

} // namespace veltrane
