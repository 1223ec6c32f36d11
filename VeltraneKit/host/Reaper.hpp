#pragma once

// Joins cancelled tasks whose end the caller must not wait for: the caller hands the task over and
// goes on; the reaper requests its stop and joins it on a thread of its own.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace veltrane {

class Reaper {
public:
    Reaper();
    // Joins every task handed over, then its own thread: tasks must end once stopped.
    ~Reaper();
    Reaper(const Reaper&) = delete;
    Reaper& operator=(const Reaper&) = delete;

    // The process's reaper. It is never destroyed, so that a task still running at exit cannot hold
    // the exit up.
    static Reaper& shared();

    // Requests the task's stop and joins it later, off the calling thread. Tasks are joined in the
    // order they were handed over.
    void adopt(std::jthread task);

    // Waits until every task handed over so far has been joined.
    void drain();

private:
    void reap(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<std::jthread> tasks_;
    std::size_t adopted_ = 0;
    std::size_t joined_ = 0;
    std::jthread worker_; // last: starts after the members it uses exist
};

} // namespace veltrane
