#include "host/Reaper.hpp"

#include "host/FailureText.hpp"
#include "host/Log.hpp"

#include <exception>
#include <utility>
#include <vector>

namespace veltrane {

namespace {

void startDetached(std::function<void()> joiner) { std::thread(std::move(joiner)).detach(); }

} // namespace

Reaper::Reaper() : Reaper(startDetached) {}

Reaper::Reaper(Start start) : start_(std::move(start)) {}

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
        // Handed over by a task of the reaper's own: a drain waiting for that task waits for this one.
        std::uint64_t root = ticket;
        if (const auto from = threads_.find(std::this_thread::get_id()); from != threads_.end())
            root = pending_.at(from->second);
        pending_.emplace(ticket, root);
        threads_.insert_or_assign(task.get_id(), ticket);
        // Held here, not in the joiner: a joiner that cannot start is destroyed on this thread,
        // and with it anything it held. The task's own thread would join itself.
        held_.emplace(ticket, std::move(task));
    }
    // The joiner is detached: it touches the reaper only under its lock, and a reaper being
    // destroyed waits in drain for it to be done.
    std::string failure;
    try {
        start_([this, ticket] { joinHeld(ticket); });
        std::lock_guard lock(mutex_);
        starved_ = false;
        return;
    } catch (...) {
        failure = describe(std::current_exception(), "unknown error");
    }
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        unstarted_.insert(ticket);
        first = !std::exchange(starved_, true);
    }
    if (first)
        Log::plan().errorPublic("no thread could be started to join a finished task (" + failure +
                                "): it is joined by the next one that starts");
}

void Reaper::joinHeld(std::uint64_t ticket) {
    Held tasks;
    {
        std::lock_guard lock(mutex_);
        if (const auto own = held_.find(ticket); own != held_.end()) {
            tasks.emplace_back(ticket, std::move(own->second));
            held_.erase(own);
        }
        takeUnstarted(tasks);
    }
    joinAll(tasks);
}

void Reaper::takeUnstarted(Held& tasks) {
    for (const auto left : unstarted_) {
        const auto task = held_.find(left);
        if (task == held_.end()) continue;
        tasks.emplace_back(left, std::move(task->second));
        held_.erase(task);
    }
    unstarted_.clear();
}

void Reaper::joinAll(Held& tasks) {
    for (auto& [ticket, task] : tasks) {
        const auto thread = task.get_id();
        if (task.joinable()) task.join();
        noteJoined(ticket, thread);
    }
}

void Reaper::noteJoined(std::uint64_t ticket, std::thread::id thread) {
    // Notified under the lock, so that a drain returning lets the reaper go only after this ends
    // its use of the members.
    std::lock_guard lock(mutex_);
    pending_.erase(ticket);
    if (const auto found = threads_.find(thread); found != threads_.end() && found->second == ticket)
        threads_.erase(found);
    ++joined_;
    changed_.notify_all();
}

void Reaper::drain() {
    Held left;
    std::uint64_t target = 0;
    {
        std::lock_guard lock(mutex_);
        target = nextTicket_;
        takeUnstarted(left);
    }
    joinAll(left);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
        for (const auto& [ticket, root] : pending_)
            if (root < target) return false;
        return true;
    });
}

std::size_t Reaper::joined() {
    std::lock_guard lock(mutex_);
    return joined_;
}

} // namespace veltrane
