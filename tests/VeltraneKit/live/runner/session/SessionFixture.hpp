#pragma once

// A scripted sensor and a runner over it, on a manual clock, for the session's start and end.

#include "../control/TestLink.hpp"

#include "decode/pipeline/TsharkDecoder.hpp"
#include "host/Clock.hpp"
#include "host/Log.hpp"
#include "host/Reaper.hpp"
#include "live/runner/LiveSessionRunner.hpp"
#include "live/runner/LiveSessionStopped.hpp"
#include "live/runner/RunControl.hpp"
#include "live/runner/values/LiveError.hpp"
#include "recording/RecordingReservation.hpp"
#include "sensor/SensorCommand.hpp"
#include "sensorpackage/SensorSources.hpp"

#include "kit/Capture.hpp"
#include "kit/HangGuard.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>


namespace veltrane::testing {

using Message = LiveSession::Message;

// A temporary folder, gone with the test.
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "veltrane-start-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
};

inline std::string statusText(int interface, const std::string& version) {
    return fmt::format("sensor version={} interface={} kernel=6.6 firmware=1\n"
                       "radio role=capA mac=00:0a:52:00:00:01 present=1 phy=phy0 usb=2-1 speed=5000 controller=x.0 "
                       "iface=capA type=monitor addr=00:0a:52:00:00:01 freq=5180 width=20 center1=5180\n"
                       "radio role=capB mac=00:0a:52:00:00:02 present=1 phy=phy1 usb=3-1 speed=5000 controller=x.1 "
                       "iface=capB type=monitor addr=00:0a:52:00:00:02 freq=2412 width=20 center1=2412\n",
                       version, interface);
}

inline std::string currentStatus() {
    const auto& carried = SensorSources::carried();
    return statusText(carried.interface, carried.version.value_or("1.0"));
}

inline std::string statusLine() { return shellLine(SensorCommand::RadioStatus{}); }
inline std::string channels(const char* band) { return shellLine(SensorCommand::Channels{band}); }

// A replayed or simulated sensor: the same commands, no claims.
class Unclaimed final : public SensorLink {
public:
    explicit Unclaimed(std::shared_ptr<const SensorLink> base) : base_(std::move(base)) {}
    using SensorLink::run;
    std::string run(const SensorCommand& command, std::stop_token stop) const override { return base_->run(command, stop); }
    CaptureStream capture(Radio radio, const std::string& filter) const override { return base_->capture(radio, filter); }
    std::optional<Channel<std::string>> claim(const SensorClaim&) const override { return std::nullopt; }
    std::shared_ptr<const SensorLink> forSession(const std::string& session) const override {
        return std::make_shared<Unclaimed>(base_->forSession(session));
    }

private:
    std::shared_ptr<const SensorLink> base_;
};

// A sensor answering by shell line; lines it was not told of fail as an unknown command would.
struct Sensor {
    ManualClock clock{1'700'000'000};
    std::map<std::string, std::function<std::string(std::stop_token)>> answers;
    std::shared_ptr<TestLink> link;

    Sensor() {
        answers[statusLine()] = [](std::stop_token) { return currentStatus(); };
        answers["date +%s.%N"] = [this](std::stop_token) { return fmt::format("{:.9f}\n", clock.now() + 2); };
        for (const char* band : {"2.4", "5", "6-psc", "6"})
            answers[channels(band)] = [](std::stop_token) { return std::string(); };
        link = std::make_shared<TestLink>([this](const SensorCommand& command, std::stop_token stop) {
            const auto line = shellLine(command);
            const auto answer = answers.find(line);
            if (answer == answers.end()) throw SensorError::commandFailed(line, 127, "unknown");
            return answer->second(stop);
        });
    }
    // Whether `line` is started by `deadline` of real time.
    bool startsBy(const std::string& line, std::chrono::steady_clock::time_point deadline) const {
        auto& journal = *link->journal();
        std::unique_lock lock(journal.mutex);
        return journal.changed.wait_until(lock, deadline, [&] {
            return std::find(journal.events.begin(), journal.events.end(), "start " + line) != journal.events.end();
        });
    }
    // Whether `line` is started, waited for at most half a minute of real time: a guard, so that
    // a run that never gets there fails its test instead of holding it.
    bool startsSoon(const std::string& line) const {
        return startsBy(line, std::chrono::steady_clock::now() + std::chrono::seconds(30));
    }
    std::vector<std::string> started() const {
        std::vector<std::string> lines;
        for (const auto& event : link->journal()->copy())
            if (event.starts_with("start ")) lines.push_back(event.substr(6));
        return lines;
    }
};

struct Session {
    Channel<LiveUpdate> updates;
    std::unique_ptr<LiveSession::Runner> runner;

    Session(Sensor& sensor, LiveOptions options, bool claims = true) {
        auto clock = std::shared_ptr<const MacClock>(&sensor.clock, [](const MacClock*) {});
        std::shared_ptr<const SensorLink> link = sensor.link;
        if (!claims) link = std::make_shared<Unclaimed>(link);
        LiveSession session(link, std::make_shared<TsharkDecoder>("/nonexistent/tshark", false),
                            std::move(options), clock);
        runner = std::make_unique<LiveSession::Runner>(std::move(session), updates.sender());
    }
    // Commands cut short are still running on the reaper's threads, and they answer from the
    // sensor, which the test destroys next.
    ~Session() {
        runner.reset();
        Reaper::shared().drain();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    std::vector<LiveUpdate> taken() {
        updates.finish();
        std::vector<LiveUpdate> all;
        while (auto update = updates.receive()) all.push_back(std::move(*update));
        return all;
    }
};

// One frame in capA's file of the runner's recording (its recorder made when missing): a session
// that recorded a frame keeps its folder at its end.
inline void recordAFrame(LiveSession::Runner& runner) {
    auto& recorder = runner.recorders[Radio::capA];
    if (!recorder) recorder = CaptureRecorder::init(runner.session.options.record, Radio::capA, RecordingSync::none);
    const auto bytes = testkit::PcapWriter().add(1766860000, std::string(20, 'x')).bytes();
    const std::string_view header = std::string_view(bytes).substr(0, 24);
    const std::string_view record = std::string_view(bytes).substr(24);
    RecordNumbers numbers;
    recorder->write(header, std::span<const std::string_view>(&record, 1), 1, numbers);
}

inline LiveOptions optionsFor(const std::string& sessionName) {
    LiveOptions options(*MACAddress::parse("aa:bb:cc:00:00:01"));
    options.claim.session = sessionName;
    return options;
}

// The log's newest entry, to read what came after it.
inline std::uint64_t lastLogID() {
    const auto entries = LogStore::shared().entriesSince(0);
    return entries.empty() ? 0 : entries.back().id;
}

// The lines of `category` logged since `mark`, each as "<level> <message>" with the level "error"
// or "notice".
inline std::vector<std::string> logLinesSince(std::uint64_t mark, const std::string& category) {
    std::vector<std::string> lines;
    for (const auto& entry : LogStore::shared().entriesSince(mark))
        if (entry.category == category)
            lines.push_back((entry.level == LogLevel::error ? "error " : "notice ") + entry.message);
    return lines;
}

// The updates of one case, in the order reported.
template <class Case>
std::vector<Case> updatesOf(const std::vector<LiveUpdate>& updates) {
    std::vector<Case> found;
    for (const auto& update : updates)
        if (const auto* value = std::get_if<Case>(&update.value)) found.push_back(*value);
    return found;
}

// What `work` failed with, or "no failure".
inline std::string failureOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no failure";
}

inline std::string failureOf(Session& session) {
    return failureOf([&] { session.runner->start(); });
}

// Runs `work` (which takes the claim of a sensor that never answers it) until it waits for the
// claim's first line, then ends the wait with the session's stop, or else with the run's
// cancellation; then gives the claim back as the session's end does, which must reach the sensor
// within a second of real time, the session's clock standing still. What `work` failed with.
inline std::string failureAtAMuteClaim(Sensor& sensor, LiveSession::Runner& runner, bool stopped,
                                       const std::function<void()>& work) {
    const testkit::HangGuard guard("the wait for a claim that never answers");
    std::stop_source cancel;
    runner.cancelled = cancel.get_token();
    auto running = std::async(std::launch::async, [&] { return failureOf(work); });
    sensor.link->journal()->awaitClaims(1);
    const auto asked = std::chrono::steady_clock::now();
    if (stopped) {
        runner.session.control->stop();
    } else {
        cancel.request_stop();
    }
    auto failure = running.get();
    // The claim may still come: its reader stays for the release.
    EXPECT_TRUE(runner.holding);
    runner.release();
    const auto release = shellLine(SensorCommand::Release{runner.session.options.claim.session},
                                   runner.session.options.claim.session);
    EXPECT_TRUE(sensor.startsBy(release, asked + std::chrono::seconds(1)))
        << "not given back within a second of the " << (stopped ? "stop" : "cancellation");
    Reaper::shared().drain();
    return failure;
}

} // namespace veltrane::testing
