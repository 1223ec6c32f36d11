#include "decode/pipeline/StreamTee.hpp"

#include "decode/pipeline/TiedTask.hpp"

#include <exception>
#include <memory>
#include <optional>

namespace veltrane {

void Countdown::tick() {
    std::int64_t taken = 0;
    {
        std::lock_guard lock(mutex_);
        taken = remaining_--;
    }
    if (taken == 1 && action_) action_();
}

// Not inlined: g++ 12 warns falsely of a use after free in inlined stop_token copies.
[[gnu::noinline]] static void pump(Channel<std::string> input, Channel<std::string>::Sender first,
                                   Channel<std::string>::Sender second, std::stop_token stop) {
    std::exception_ptr failure;
    try {
        // A stopped wait ends like the input's end: both branches have gone by then anyway.
        while (auto chunk = input.receive(stop)) {
            first.send(*chunk);
            second.send(std::move(*chunk));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        first.finish(failure);
        second.finish(failure);
        return;
    }
    first.finish();
    second.finish();
}

TeeBranches teeStream(Channel<std::string> input) {
    TeeBranches branches;
    auto task = std::make_shared<pipeline::TaskHandle>(
        [input = std::move(input), first = branches.first.sender(), second = branches.second.sender()](
            std::stop_token stop) mutable { pump(std::move(input), first, second, stop); });
    auto countdown = std::make_shared<Countdown>(2, [task] { task->release(); });
    branches.first.onTermination([countdown] { countdown->tick(); });
    branches.second.onTermination([countdown] { countdown->tick(); });
    return branches;
}

} // namespace veltrane
