#include "host/Reaper.hpp"

#include <system_error>
#include <utility>

namespace veltrane {

Reaper::~Reaper() { drain(); }

Reaper& Reaper::shared() {
    static Reaper* reaper = new Reaper();
    return *reaper;
}

void Reaper::adopt(std::jthread task) {
    if (!task.joinable()) return;
    task.request_stop();
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(mutex_);
        ticket = nextTicket_++;
        pending_.insert(ticket);
    }
    // The joiner is detached: it touches the reaper only in noteJoined, and a reaper being
    // destroyed waits in drain for exactly that.
    auto joiner = [this, ticket, adopted = std::move(task)]() mutable {
        // Empty only when a failed start already joined it, destroying its copy.
        if (adopted.joinable()) adopted.join();
        noteJoined(ticket);
    };
    try {
        std::thread(std::move(joiner)).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the caller waits for this one rather than lose it.
        joiner();
    }
}

void Reaper::noteJoined(std::uint64_t ticket) {
    // Notified under the lock, so that a drain returning lets the reaper go only after this ends
    // its use of the members.
    std::lock_guard lock(mutex_);
    pending_.erase(ticket);
    ++joined_;
    changed_.notify_all();
}

void Reaper::drain() {
    std::unique_lock lock(mutex_);
    const auto target = nextTicket_;
    changed_.wait(lock, [&] { return pending_.empty() || *pending_.begin() >= target; });
}

std::size_t Reaper::joined() {
    std::lock_guard lock(mutex_);
    return joined_;
}

} // namespace veltrane
