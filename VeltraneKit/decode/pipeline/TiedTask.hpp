#pragma once

// A task whose life is tied to a stream it produces: it starts at once, and when the stream ends
// (finished by the task itself, or its consumer stopped or dropped it) the task is asked to stop and
// handed to the reaper, which joins it off the thread that ended the stream.

#include "host/Channel.hpp"
#include "host/Reaper.hpp"

#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

namespace veltrane::pipeline {

// Holds a task until the one moment it is handed to the reaper.
class TaskHandle {
public:
    template <class Body>
    explicit TaskHandle(Body body) : thread_(std::move(body)) {}

    // Requests the task's stop and lets the reaper join it; later calls do nothing.
    void release() {
        std::jthread task;
        {
            std::lock_guard lock(mutex_);
            task = std::move(thread_);
        }
        Reaper::shared().adopt(std::move(task));
    }

private:
    std::mutex mutex_;
    std::jthread thread_;
};

// Starts `body(stop_token)` and releases it when `channel` terminates.
template <class T, class Body>
void startTiedTask(const Channel<T>& channel, Body body) {
    auto task = std::make_shared<TaskHandle>(std::move(body));
    channel.onTermination([task] { task->release(); });
}

} // namespace veltrane::pipeline
