#pragma once

// A gate that workers wait at until the test opens it (or their stop is asked), with the number of
// those waiting now: a test holds a job that would block, sees that it waits, and lets it go.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace veltrane::uitest {

// A gate a worker waits at until the test opens it (or its stop is asked).
class Gate {
public:
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // False when stopped first.
    bool pass(std::stop_token stop = {}) {
        std::unique_lock lock(mutex_);
        ++waiting_;
        const bool passed = changed_.wait(lock, stop, [&] { return open_; });
        --waiting_;
        return passed;
    }
    int waiting() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    bool open_ = true;
    int waiting_ = 0;
};

// Opens `gate` after a while unless it goes first: should a held call run on the thread that was to
// open the gate, the test then fails instead of hanging.
class OpensLater {
public:
    explicit OpensLater(std::shared_ptr<Gate> gate, std::chrono::seconds after = std::chrono::seconds(5))
        : thread_([gate = std::move(gate), after](std::stop_token stop) {
              std::mutex mutex;
              std::condition_variable_any never;
              std::unique_lock lock(mutex);
              never.wait_for(lock, stop, after, [] { return false; });
              gate->open();
          }) {}

private:
    std::jthread thread_;
};

} // namespace veltrane::uitest
