#pragma once

// A sensor link whose commands do what each test tells them: answer, fail, wait for a gate the test
// opens, or hang until their stop is requested. It keeps the shell line of every command started and
// ended, and counts the commands that saw their stop.

#include "sensor/SensorLink.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace veltrane::testing {

// A latch a command waits on; opened once.
class Gate {
public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // True once open; false when `stop` came first.
    bool wait(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        return changed_.wait(lock, stop, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool open_ = false;
};

class TestLink final : public SensorLink {
public:
    struct Journal {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> events; // "start <line>", "end <line>"
        std::atomic<int> stopped{0};     // commands that ended by their stop request
        std::vector<std::string> sessions; // forSession's names
        int claims = 0;                    // claim streams handed out

        void note(std::string event) {
            {
                std::lock_guard lock(mutex);
                events.push_back(std::move(event));
            }
            changed.notify_all();
        }
        std::vector<std::string> copy() {
            std::lock_guard lock(mutex);
            return events;
        }
        // Each wait below gives up after `limit` of real time, failing the test: a command that is
        // never started must not hold it.
        bool awaitEvents(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(10)) {
            std::unique_lock lock(mutex);
            const bool came = changed.wait_for(lock, limit, [&] { return events.size() >= count; });
            if (!came) ADD_FAILURE() << "fewer than " << count << " command events within " << limit.count() << " s";
            return came;
        }
        // Until `count` claims were asked for, so that a test acts while the claim is awaited.
        bool awaitClaims(int count, std::chrono::seconds limit = std::chrono::seconds(10)) {
            std::unique_lock lock(mutex);
            const bool came = changed.wait_for(lock, limit, [&] { return claims >= count; });
            if (!came) ADD_FAILURE() << "fewer than " << count << " claims within " << limit.count() << " s";
            return came;
        }
    };

    // What a command does; it may block on `stop`.
    using Behaviour = std::function<std::string(const SensorCommand&, std::stop_token)>;

    explicit TestLink(Behaviour behaviour, std::shared_ptr<Journal> journal = std::make_shared<Journal>())
        : behaviour_(std::move(behaviour)), journal_(std::move(journal)) {}

    const std::shared_ptr<Journal>& journal() const { return journal_; }

    // A behaviour that waits until `stop` and then fails as the ssh link does.
    static std::string hang(const SensorCommand&, std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        never.wait(lock, stop, [] { return false; });
        throw CancellationError();
    }

    using SensorLink::run;
    std::string run(const SensorCommand& command, std::stop_token stop) const override {
        const auto line = shellLine(command, session_);
        journal_->note("start " + line);
        try {
            auto output = behaviour_(command, stop);
            journal_->note("end " + line);
            return output;
        } catch (...) {
            if (stop.stop_requested()) ++journal_->stopped;
            journal_->note("end " + line);
            throw;
        }
    }
    std::string run(const SensorCommand& command, std::string, std::stop_token stop) const override {
        return run(command, stop);
    }
    CaptureStream capture(Radio, const std::string&) const override { return captured; }
    Channel<std::string> lines(const SensorCommand&) const override { return lineStream; }
    std::optional<Channel<std::string>> claim(const SensorClaim&) const override {
        {
            std::lock_guard lock(journal_->mutex);
            ++journal_->claims;
        }
        journal_->changed.notify_all();
        return claimStream;
    }
    std::shared_ptr<const SensorLink> forSession(const std::string& session) const override {
        {
            std::lock_guard lock(journal_->mutex);
            journal_->sessions.push_back(session);
        }
        auto copy = std::make_shared<TestLink>(behaviour_, journal_);
        copy->session_ = session;
        copy->captured = captured;
        copy->lineStream = lineStream;
        copy->claimStream = claimStream;
        return copy;
    }
    SensorDownload fetch(const SensorCommand& command, const std::filesystem::path&, std::stop_token stop,
                         std::uint64_t) const override {
        return {static_cast<std::int64_t>(run(command, stop).size()), {}};
    }

    // Handed out by the streaming operations as they are.
    CaptureStream captured;
    Channel<std::string> lineStream;
    Channel<std::string> claimStream;

private:
    Behaviour behaviour_;
    std::shared_ptr<Journal> journal_;
    std::optional<std::string> session_;
};

} // namespace veltrane::testing
