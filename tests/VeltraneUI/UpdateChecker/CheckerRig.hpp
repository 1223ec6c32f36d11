#pragma once

// What the update checker's tests hand it: a feed of scripted answers that counts its fetches and
// can hold one, a notifier that records, a manual clock, and the log lines written on "update".
// Days pass in virtual time: a test waits until the checker's next wait has begun, then advances.

#include "UpdateChecker.hpp"

#include "host/Clock.hpp"
#include "host/Error.hpp"
#include "host/Log.hpp"
#include "host/Reaper.hpp"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace veltrane {

// Failures name the state, not its bytes.
inline void PrintTo(const UpdateChecker::State& state, std::ostream* out) {
    if (const auto* up = std::get_if<UpdateChecker::UpToDate>(&state))
        *out << "upToDate(" << up->running << ")";
    else if (const auto* available = std::get_if<UpdateChecker::Available>(&state))
        *out << "available(" << available->release.version << ", " << available->release.notes << ", "
             << available->release.download << ")";
    else
        *out << "unknown";
}

} // namespace veltrane

namespace veltrane::updatetest {

// Answers each fetch with the next scripted answer, the last one again once the script is used up.
class ScriptedFeed final : public ReleaseFeed {
public:
    using Answer = std::variant<LatestRelease, ReleaseFeedError>;

    void script(std::vector<Answer> answers) {
        std::lock_guard lock(mutex_);
        answers_.assign(answers.begin(), answers.end());
    }
    // Fetches from now on wait until release() or their stop.
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    int stopped() const {
        std::lock_guard lock(mutex_);
        return stopped_;
    }

    LatestRelease latest(std::stop_token stop) const override {
        std::unique_lock lock(mutex_);
        ++calls_;
        if (!changed_.wait(lock, stop, [&] { return !held_; })) {
            ++stopped_;
            throw CancellationError();
        }
        if (answers_.empty()) throw std::logic_error("nothing scripted");
        const Answer answer = answers_.front();
        if (answers_.size() > 1) answers_.pop_front();
        if (const auto* failure = std::get_if<ReleaseFeedError>(&answer)) throw *failure;
        return std::get<LatestRelease>(answer);
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    mutable std::deque<Answer> answers_;
    bool held_ = false;
    mutable int calls_ = 0;
    mutable int stopped_ = 0;
};

// Each release it was handed, with the announced version the settings held at that moment.
class RecordingNotifier final : public UpdateNotifier {
public:
    explicit RecordingNotifier(const AppSettings& settings) : settings_(settings) {}
    void notify(const LatestRelease& release) noexcept override {
        notified.push_back(release);
        announcedWhenNotified.push_back(settings_.notifiedRelease().toStdString());
    }
    std::vector<LatestRelease> notified;
    std::vector<std::string> announcedWhenNotified;

private:
    const AppSettings& settings_;
};

// The messages logged on "update" since the mark was made.
class UpdateLog {
public:
    UpdateLog() {
        const auto entries = LogStore::shared().entriesSince(0);
        mark_ = entries.empty() ? 0 : entries.back().id;
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> found;
        for (const auto& entry : LogStore::shared().entriesSince(mark_))
            if (entry.category == "update") found.push_back((entry.level == LogLevel::error ? "error: " : "") + entry.message);
        return found;
    }

private:
    std::uint64_t mark_ = 0;
};

inline LatestRelease release(std::string version, std::string notes = "Faster decoding") {
    return {std::move(version), std::move(notes), "https://example.org/download/veltrane"};
}

struct CheckerRig {
    std::shared_ptr<MemorySettingsBackend> backend = std::make_shared<MemorySettingsBackend>();
    AppSettings settings{backend, ArgumentDomain::parse({})};
    std::shared_ptr<const ReleaseFeed> feedUsed;
    std::shared_ptr<ScriptedFeed> feed = std::make_shared<ScriptedFeed>();
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>(settings);
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'800'000'000);
    bool busy = false;
    UpdateLog log;
    std::unique_ptr<UpdateChecker> checker;

    explicit CheckerRig(std::optional<std::string> running = "1.4", std::shared_ptr<const ReleaseFeed> otherFeed = {},
                        std::shared_ptr<UpdateNotifier> otherNotifier = {}) {
        feedUsed = otherFeed ? otherFeed : feed;
        checker = std::make_unique<UpdateChecker>(
            settings,
            UpdateChecker::Parts{feedUsed, std::move(running),
                                 otherNotifier ? otherNotifier : std::shared_ptr<UpdateNotifier>(notifier), clock,
                                 [this] { return busy; }});
    }
    ~CheckerRig() {
        checker.reset();
        Reaper::shared().drain();
    }

    // Runs the main thread until exactly `count` threads wait on the clock, the earliest of them
    // for `seconds` from now. A thread just woken still counts until it has left its wait, but
    // its deadline has passed, so it cannot pass for the new one.
    [[nodiscard]] bool waiting(std::size_t count, double seconds) const {
        return QTest::qWaitFor(
            [&] { return clock->sleepers() == count && clock->earliestDeadline() == clock->now() + seconds; }, 10000);
    }
    [[nodiscard]] bool fetched(int calls) const {
        return QTest::qWaitFor([&] { return feed->calls() == calls; }, 10000);
    }
};

} // namespace veltrane::updatetest
