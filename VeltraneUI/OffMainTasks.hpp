#pragma once

// Work of a main-thread object that must not block the main thread: each job runs on a thread of
// its own and gives back a step, which runs on the main thread while the object still exists. The
// object keeps its tasks in a member of this type; when it goes, every thread still running is
// asked to stop and handed to the process's Reaper, so that nobody waits for a slow call.
//
// Threads: run(), running() and the destructor on the main thread only; the work on its own.

#include <QObject>
#include <QPointer>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <stop_token>
#include <thread>

namespace veltrane {

class OffMainTasks {
public:
    using Step = std::function<void()>;

    // The steps run only while `owner` exists.
    explicit OffMainTasks(QObject& owner) : owner_(&owner) {}
    ~OffMainTasks();
    OffMainTasks(const OffMainTasks&) = delete;
    OffMainTasks& operator=(const OffMainTasks&) = delete;

    // Runs `work` on a thread of its own and its step on the main thread. A CancellationError from
    // the work, or a stop asked before it ended, ends the task without a step.
    void run(std::function<Step(std::stop_token)> work);

    // Tasks whose step has not run yet.
    std::size_t running() const { return threads_.size(); }

private:
    void finished(std::uint64_t task);

    QPointer<QObject> owner_;
    std::uint64_t next_ = 0;
    std::map<std::uint64_t, std::jthread> threads_;
};

} // namespace veltrane
