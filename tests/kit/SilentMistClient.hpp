#pragma once

#include "host/Error.hpp"
#include "mist/MistClient.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

namespace veltrane::testkit {

// A Mist client whose every call waits until it is cancelled: a run's Mist part stays as its start
// made it, polling, until it is cut off or the run ends.
class SilentMistClient final : public MistClient {
public:
    const std::string& orgID() const override { return org_; }
    std::shared_ptr<MistRateBudget> budget() const override { return nullptr; }
    MistJSON get(const MistRequest&, std::stop_token stop) const override {
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        never.wait(lock, stop, [] { return false; });
        throw CancellationError();
    }

private:
    std::string org_ = "org";
};

} // namespace veltrane::testkit
