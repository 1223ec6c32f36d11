#pragma once

// A live run over scripted sessions: each attempt's session reports what the test sends it, and
// whatever the run posts to the session is read back from the session's own control. The sensor
// link answers the USB reset and the channel list as the test says; sleep holds and the reference
// flow are counted; the run's clock is a manual one.

#include "live/plan/run/LiveRun.hpp"

#include "host/Error.hpp"
#include "host/Log.hpp"
#include "live/runner/LiveSession.hpp"
#include "live/runner/LiveSessionMessage.hpp"
#include "live/runner/RunControl.hpp"
#include "mist/MistClient.hpp"
#include "sensor/SensorLink.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace veltrane::testing {

// One attempt's session as the run built it, the stream the test feeds it and what the run posted.
struct ScriptedSession {
    ScriptedSession(std::shared_ptr<LiveSession> session, Channel<LiveUpdate>::Sender updates)
        : session(std::move(session)), updates(std::move(updates)) {}
    std::shared_ptr<LiveSession> session;
    Channel<LiveUpdate>::Sender updates;
    Channel<LiveSession::Message> posted;
    std::atomic<bool> givenUp{false}; ///< the run stopped reading

    // The messages posted so far, without waiting.
    std::vector<LiveSession::Message> takePosted() { return posted.takeQueued(); }
};

class ScriptedSessions final : public LiveRun::Sessions {
public:
    Channel<LiveUpdate> updates(const std::shared_ptr<LiveSession>& session) const override {
        Channel<LiveUpdate> updates;
        auto scripted = std::make_shared<ScriptedSession>(session, updates.sender());
        session->control->install(scripted->posted.sender());
        updates.onTermination([weak = std::weak_ptr<ScriptedSession>(scripted)] {
            if (auto s = weak.lock()) s->givenUp = true;
        });
        {
            std::lock_guard lock(mutex_);
            sessions_.push_back(scripted);
        }
        changed_.notify_all();
        return updates;
    }

    // The session of attempt `n` (from 1), once the run reads its stream.
    std::shared_ptr<ScriptedSession> waitFor(std::size_t n) const {
        std::unique_lock lock(mutex_);
        const bool came = changed_.wait_for(lock, std::chrono::seconds(30), [&] { return sessions_.size() >= n; });
        EXPECT_TRUE(came) << "no session " << n;
        return came ? sessions_[n - 1] : nullptr;
    }

    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return sessions_.size();
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable std::vector<std::shared_ptr<ScriptedSession>> sessions_;
};

// Answers the USB reset with `resetFailure` (none: success) and the channel list as given; while
// held, both wait for the test to let them go (or for their stop).
class ScriptedLink final : public SensorLink {
public:
    std::optional<std::string> resetFailure;
    std::optional<std::string> channelsFailure;
    mutable std::atomic<int> resets{0};

    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void letGo() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    // Blocks until a command waits to be let go.
    void awaitHeld() const {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ > 0; });
    }

    using SensorLink::run;
    std::string run(const SensorCommand& command, std::stop_token stop) const override {
        {
            std::unique_lock lock(mutex_);
            ++waiting_;
            changed_.notify_all();
            changed_.wait(lock, stop, [&] { return !held_; });
            --waiting_;
        }
        if (stop.stop_requested()) throw CancellationError();
        if (std::holds_alternative<SensorCommand::UsbReset>(command.value)) {
            ++resets;
            if (resetFailure) throw SensorError::commandFailed("usb-reset", 1, *resetFailure);
            return "";
        }
        if (channelsFailure) throw SensorError::commandFailed("channels", 1, *channelsFailure);
        return "1\n6\n11\n";
    }
    CaptureStream capture(Radio, const std::string&) const override { return {}; }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    bool held_ = false;
    mutable int waiting_ = 0;
};

// A Mist client whose every call waits until it is cancelled: the run's Mist part stays polling
// until it is cut off or the run ends.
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

class CountingIdleSleep final : public IdleSleep {
public:
    class Hold final : public Token {
    public:
        explicit Hold(std::atomic<int>& held) : held_(held) { ++held_; }
        ~Hold() override { --held_; }

    private:
        std::atomic<int>& held_;
    };
    std::unique_ptr<Token> hold(const std::string& reason) const override {
        reasons.push_back(reason);
        return std::make_unique<Hold>(held);
    }
    mutable std::atomic<int> held{0};
    mutable std::vector<std::string> reasons; // only read once the run is idle
};

class CountingFlow final : public ReferenceFlowing {
public:
    void start(const ReferenceFlow&) override { ++starts; }
    void stop() override { ++stops; }
    bool failing() const override { return fails; }
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<bool> fails{false};
};

// A folder of its own under the system's temporary folder, removed at the end.
struct ScratchFolder {
    std::filesystem::path path;
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "veltrane-run-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

inline const MACAddress clientAddress{0x0200000000c1};

// The "plan" lines written since the fixture began.
class PlanLines {
public:
    PlanLines() {
        const auto all = LogStore::shared().entriesSince(0);
        last_ = all.empty() ? 0 : all.back().id;
    }
    std::vector<std::string> read() const {
        std::vector<std::string> lines;
        for (const auto& entry : LogStore::shared().entriesSince(last_))
            if (entry.category == "plan") lines.push_back(entry.message);
        return lines;
    }
    bool has(const std::string& line) const {
        const auto lines = read();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

private:
    std::uint64_t last_ = 0;
};

struct RunFixture : ::testing::Test {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000);
    std::shared_ptr<ScriptedSessions> sessions = std::make_shared<ScriptedSessions>();
    std::shared_ptr<ScriptedLink> link = std::make_shared<ScriptedLink>();
    std::shared_ptr<CountingIdleSleep> idle = std::make_shared<CountingIdleSleep>();
    std::shared_ptr<CountingFlow> flow = std::make_shared<CountingFlow>();
    PlanLines plan;

    // A start whose options fix a channel, so that no channel list is read.
    SessionStart start(std::optional<std::filesystem::path> record = std::nullopt) const {
        LiveOptions options(clientAddress, *clock);
        options.channel = SweepChannel{5180, std::nullopt, std::nullopt};
        SessionStart s(options, link, "lab-pi", true, std::nullopt);
        s.record = std::move(record);
        return s;
    }

    LiveRun::Services services(LiveRun::Judge judge = {}) const {
        LiveRun::Services s;
        s.tsharkPath = "/nonexistent/tshark";
        s.clock = clock;
        s.sessions = sessions;
        s.idleSleep = idle;
        s.judge = std::move(judge);
        return s;
    }
};

// Every change published so far, once the commands sent before have been carried out.
inline std::vector<LiveRun::Change> drain(LiveRun& run) {
    run.settled().get();
    run.state().get();
    return run.changes().takeQueued();
}

// The next change, waiting for it; none when the stream ended.
inline std::optional<LiveRun::Change> next(const LiveRun& run) { return run.changes().receive(); }

} // namespace veltrane::testing
