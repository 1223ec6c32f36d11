#pragma once

// Joins cancelled tasks whose end the caller must not wait for: the caller hands the task over and
// goes on; the reaper requests its stop and joins it on a thread of its own, one thread a task, so
// that a task slow to end (a child ignoring SIGTERM) holds up no other task's join.
//
// A task is often handed over by itself, at its own end. When no thread can be made for its join
// (the process is out of threads or address space), the task stays with the reaper, logged, and
// the next joiner that starts or the next drain joins it: it is never joined, nor destroyed, on
// the thread that handed it over, which may be the task's own.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace veltrane {

class Reaper {
public:
    // Runs a joiner on a thread of its own and lets it go; throws (std::system_error) when no
    // thread can be made.
    using Start = std::function<void(std::function<void()> joiner)>;

    Reaper();
    // Joiners started through `start`, which a test makes fail.
    explicit Reaper(Start start);
    // Joins every task handed over: tasks must end once stopped.
    ~Reaper();
    Reaper(const Reaper&) = delete;
    Reaper& operator=(const Reaper&) = delete;

    // The process's reaper. It is never destroyed, so that a task still running at exit cannot hold
    // the exit up.
    static Reaper& shared();

    // Requests the task's stop and joins it later, off the calling thread; never waits for it.
    void adopt(std::jthread task);

    // Waits until every task handed over so far has been joined, and with it every task that one
    // of them handed over in turn (a race's competitors, handed over as their caller ends); joins
    // itself those no joiner could be started for. Not to be called from a task handed over.
    void drain();

    // How many tasks handed over have been joined so far.
    std::size_t joined();

private:
    using Held = std::vector<std::pair<std::uint64_t, std::jthread>>;

    // A joiner's work: the task of `ticket`, then those left without a joiner.
    void joinHeld(std::uint64_t ticket);
    // Under the lock: moves the tasks no joiner could be started for into `tasks`.
    void takeUnstarted(Held& tasks);
    // Joins each task and notes it joined.
    void joinAll(Held& tasks);
    void noteJoined(std::uint64_t ticket, std::thread::id thread);

    const Start start_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Each task's ticket, in the order handed over. A drain waits on the tickets, not on a count:
    // a quick task handed over after it must not stand in for a slow one handed over before.
    std::uint64_t nextTicket_ = 0;
    // Each ticket not yet joined, with the ticket it descends from: its own, or the root of the
    // task that handed it over while that task was still the reaper's.
    std::map<std::uint64_t, std::uint64_t> pending_;
    // The threads of the tasks not yet joined, so that a hand-over from one of them is known as its.
    std::map<std::thread::id, std::uint64_t> threads_;
    // The tasks not yet taken by a joiner, by ticket; `unstarted_` those whose joiner did not start.
    std::map<std::uint64_t, std::jthread> held_;
    std::set<std::uint64_t> unstarted_;
    bool starved_ = false; // the last start failed: logged once until one succeeds
    std::size_t joined_ = 0;
};

} // namespace veltrane
