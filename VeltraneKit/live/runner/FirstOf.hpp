#pragma once

// A step that must not wait for the sensor forever races the sensor operation against a timer:
// each competitor runs on a thread of its own and may offer one value; the first offered is the
// result. The threads are then stopped and handed to the process's Reaper, so that a competitor
// slow to notice its stop holds up neither the caller nor the others.

#include "host/Reaper.hpp"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

namespace veltrane {

// The first value any competitor returns; none when `stop` is requested first, or when every
// competitor ended without a value.
template <class T>
std::optional<T> firstOf(std::vector<std::function<std::optional<T>(std::stop_token)>> competitors,
                         std::stop_token stop = {}) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable_any changed;
        std::optional<T> value;
        std::size_t ended = 0;
    };
    auto shared = std::make_shared<Shared>();
    const auto count = competitors.size();
    std::vector<std::jthread> threads;
    threads.reserve(count);
    for (auto& competitor : competitors) {
        threads.emplace_back([shared, competitor = std::move(competitor)](std::stop_token own) {
            auto offered = competitor(own);
            {
                std::lock_guard lock(shared->mutex);
                ++shared->ended;
                if (offered && !shared->value) shared->value = std::move(offered);
            }
            shared->changed.notify_all();
        });
    }
    std::optional<T> result;
    {
        std::unique_lock lock(shared->mutex);
        shared->changed.wait(lock, stop, [&] { return shared->value.has_value() || shared->ended == count; });
        result = shared->value;
    }
    for (auto& thread : threads) Reaper::shared().adopt(std::move(thread));
    return result;
}

} // namespace veltrane
