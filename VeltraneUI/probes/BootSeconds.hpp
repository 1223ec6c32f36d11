#pragma once

#include "host/Clock.hpp"

#include <chrono>

namespace veltrane {

// Seconds on BootClock: for ages and rates, which a step of the wall clock must not judge over.
inline double bootSeconds() {
    return std::chrono::duration<double>(BootClock::now().time_since_epoch()).count();
}

} // namespace veltrane
