/*
 * Runs posted closures one after another on a single worker thread. post appends to the queue
 * under the mutex and wakes the worker, which takes closures from the front.
 */
#include "host/SerialExecutor.hpp"

#include <cassert>
#include <pthread.h>

namespace veltrane {

SerialExecutor::SerialExecutor(std::string label)
    : label_(std::move(label)), worker_([this](std::stop_token stop) { work(stop); }) {}

SerialExecutor::~SerialExecutor() {
    assert(!isCurrent() && "an executor cannot be destroyed by its own closures");
    worker_.request_stop();
    worker_.join();
}

void SerialExecutor::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    changed_.notify_one();
}

bool SerialExecutor::isCurrent() const { return worker_.get_id() == std::this_thread::get_id(); }

void SerialExecutor::work(std::stop_token stop) {
    if (!label_.empty()) pthread_setname_np(pthread_self(), label_.substr(0, 15).c_str());
    std::unique_lock lock(mutex_);
    for (;;) {
        // Wakes for a closure or a stop request; an empty queue afterwards therefore means stop.
        changed_.wait(lock, stop, [&] { return !queue_.empty(); });
        // After a stop request the queue is still run to its end.
        if (queue_.empty()) return;
        auto next = std::move(queue_.front());
        queue_.pop_front();
        // Unlocked while the closure runs, so that it can itself call post without deadlock.
        lock.unlock();
        next();
        next = nullptr; // the closure's captures die outside the lock
        lock.lock();
    }
}

} // namespace veltrane
