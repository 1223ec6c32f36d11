#pragma once

// One byte stream copied into two, for the two tshark children that decode the same capture.
//
// Threads: one pump task reads the input and sends every chunk to both branches. A branch holds at
// most `teeBranchChunks` chunks: the pump waits for room in the slower one, so neither reader runs
// further ahead of the other than that, and an input that comes faster than both are read waits in
// the input (a recorded file, then, in the file; a live capture, within the live runner's bound
// in front of the decoder) instead of piling up twice in the branches. The pump stops once both
// branches have ended (their termination callbacks count down on whatever thread ends them).

#include "host/Channel.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace veltrane {

// Runs its action once, on the tick that takes the count from 1 to 0; the action runs outside the lock.
class Countdown {
public:
    Countdown(std::int64_t remaining, std::function<void()> action)
        : remaining_(remaining), action_(std::move(action)) {}

    void tick();

private:
    std::mutex mutex_;
    std::int64_t remaining_;
    std::function<void()> action_;
};

inline constexpr std::size_t teeBranchChunks = 16;

struct TeeBranches {
    Channel<std::string> first{teeBranchChunks};
    Channel<std::string> second{teeBranchChunks};
};

// Both branches carry every chunk of `input` in order, then its end or its failure (first branch
// first). A branch whose consumer has gone drops its chunks while the other goes on; when both have
// ended the pump is cancelled, which releases the input.
TeeBranches teeStream(Channel<std::string> input);

} // namespace veltrane
