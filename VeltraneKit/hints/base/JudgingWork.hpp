#pragma once

// The work the fact builders and the judges did on this thread: events, positions and groups looked
// at, and the probes of their searches. The cost tests read it to show that a window costs what it
// holds, not what the session or a flood before it held; nothing in the product reads it.

#include <cstdint>

namespace veltrane::JudgingWork {

inline thread_local std::int64_t steps = 0;
inline void count(std::int64_t n = 1) { steps += n; }

// The ordering of a map or set that groups items, counting its comparisons as work.
struct CountedLess {
    template <typename T>
    bool operator()(const T& a, const T& b) const {
        count();
        return a < b;
    }
};

} // namespace veltrane::JudgingWork
