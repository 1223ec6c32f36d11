#pragma once

// A sensor that takes the claim command and never prints a line of it (a sensor waiting for its
// lock, or wedged while its sshd still answers); every other command answers at once with nothing.
// A live session over it waits for its claim until it is stopped or let go.

#include "sensor/SensorLink.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace veltrane::testkit {

class MuteClaimLink final : public SensorLink {
public:
    using SensorLink::run;
    std::string run(const SensorCommand&, std::stop_token) const override { return ""; }
    CaptureStream capture(Radio, const std::string&) const override { return {}; }
    std::optional<Channel<std::string>> claim(const SensorClaim&) const override {
        {
            std::lock_guard lock(mutex_);
            ++claims_;
        }
        changed_.notify_all();
        return lines_;
    }

    // Whether the claim was asked for within `limit` of real time.
    bool claimed(std::chrono::seconds limit) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return claims_ > 0; });
    }

private:
    Channel<std::string> lines_; // never fed, never finished
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable int claims_ = 0;
};

} // namespace veltrane::testkit
