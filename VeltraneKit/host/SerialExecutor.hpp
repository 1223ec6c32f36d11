#pragma once

// The executor of an actor: one queue, one worker thread, closures run one at a time in the order
// they were posted. An actor never blocks on its own executor (a closure that waits for a later
// closure of the same executor waits forever).

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace veltrane {

class SerialExecutor {
public:
    // `label` names the worker thread (the system shows the first 15 bytes).
    explicit SerialExecutor(std::string label = {});
    // Runs the closures already posted, then joins the worker. Must not run on the worker itself.
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // Queues `work` after everything posted before it. Closures must not throw.
    void post(std::function<void()> work);

    // True on the executor's own worker thread.
    bool isCurrent() const;

    const std::string& label() const { return label_; }

private:
    void work(std::stop_token stop);

    std::string label_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<std::function<void()>> queue_;
    std::jthread worker_; // last: starts after the members it uses exist
};

} // namespace veltrane
