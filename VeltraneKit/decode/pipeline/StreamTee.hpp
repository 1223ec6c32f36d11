#pragma once

// One byte stream copied into two, for the two tshark children that decode the same capture.
//
// Threads: one pump task reads the input and sends every chunk to both branches; branches buffer
// without limit, so a slow reader of one branch never slows the other. The pump stops once both
// branches have ended (their termination callbacks count down on whatever thread ends them).

#include "host/Channel.hpp"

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

struct TeeBranches {
    Channel<std::string> first;
    Channel<std::string> second;
};

// Both branches carry every chunk of `input` in order, then its end or its failure (first branch
// first). A branch whose consumer has gone drops its chunks while the other goes on; when both have
// ended the pump is cancelled, which releases the input.
TeeBranches teeStream(Channel<std::string> input);

} // namespace veltrane
