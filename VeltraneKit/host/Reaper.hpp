#pragma once

// Joins cancelled tasks whose end the caller must not wait for: the caller hands the task over and
// goes on; the reaper requests its stop and joins it on a thread of its own, one thread a task, so
// that a task slow to end (a child ignoring SIGTERM) holds up no other task's join.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>

namespace veltrane {

class Reaper {
public:
    Reaper() = default;
    // Joins every task handed over: tasks must end once stopped.
    ~Reaper();
    Reaper(const Reaper&) = delete;
    Reaper& operator=(const Reaper&) = delete;

    // The process's reaper. It is never destroyed, so that a task still running at exit cannot hold
    // the exit up.
    static Reaper& shared();

    // Requests the task's stop and joins it later, off the calling thread.
    void adopt(std::jthread task);

    // Waits until every task handed over so far has been joined.
    void drain();

    // How many tasks handed over have been joined so far.
    std::size_t joined();

private:
    void noteJoined(std::uint64_t ticket);

    std::mutex mutex_;
    std::condition_variable changed_;
    // Each task's ticket, in the order handed over. A drain waits on the tickets, not on a count:
    // a quick task handed over after it must not stand in for a slow one handed over before.
    std::uint64_t nextTicket_ = 0;
    std::set<std::uint64_t> pending_;
    std::size_t joined_ = 0;
};

} // namespace veltrane
