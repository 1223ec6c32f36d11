#include "host/Reaper.hpp"

namespace veltrane {

Reaper::Reaper() : worker_([this](std::stop_token stop) { reap(stop); }) {}

Reaper::~Reaper() {
    drain();
    worker_.request_stop();
    worker_.join();
}

Reaper& Reaper::shared() {
    static Reaper* reaper = new Reaper();
    return *reaper;
}

void Reaper::adopt(std::jthread task) {
    if (!task.joinable()) return;
    task.request_stop();
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        ++adopted_;
    }
    changed_.notify_all();
}

void Reaper::drain() {
    std::unique_lock lock(mutex_);
    const auto target = adopted_;
    changed_.wait(lock, [&] { return joined_ >= target; });
}

void Reaper::reap(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, stop, [&] { return !tasks_.empty(); });
        if (tasks_.empty()) return; // stopped with nothing left
        std::jthread task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task.join();
        lock.lock();
        ++joined_;
        changed_.notify_all();
    }
}

} // namespace veltrane
