#include "SessionFixture.hpp"
#include "host/IsolatedText.hpp"

#include "kit/Processes.hpp"
#include "recording/SessionDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

// The kinds of the updates, in order: "finished", "other".
std::vector<std::string> kinds(const std::vector<LiveUpdate>& updates) {
    std::vector<std::string> names;
    for (const auto& update : updates)
        names.push_back(std::holds_alternative<LiveUpdate::Finished>(update.value) ? "finished" : "other");
    return names;
}

std::string failedEndOf(LiveSession::Runner& runner, std::exception_ptr error) {
    try {
        runner.failedEnd(std::move(error));
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

} // namespace

TEST(RunEnds, AFailureIsRecordedAndReportsFinishedOnlyAfterCaptures) {
    const LiveError dropped(LiveError::ConnectionDropped{Radio::capB});
    for (const bool captured : {true, false}) {
        SCOPED_TRACE(captured ? "after two captures" : "before any capture");
        TempFolder folder;
        Sensor sensor;
        auto options = optionsFor("fails");
        options.record = RecordingReservation::create(folder.path / "session");
        Session session(sensor, std::move(options));
        auto& runner = *session.runner;
        runner.recording = true;
        recordAFrame(runner);
        if (captured) {
            runner.metadata.captures.resize(2);
            runner.captures[Radio::capA] = {std::jthread([](std::stop_token) {}), 2, 1};
        }
        sensor.clock.set(1'700'000'050);

        const auto mark = lastLogID();
        EXPECT_EQ(failedEndOf(runner, std::make_exception_ptr(dropped)), dropped.what());
        EXPECT_EQ(runner.metadata.failure, std::string(dropped.what()));
        EXPECT_EQ(logLinesSince(mark, "plan"),
                  (std::vector<std::string>{std::string("error the session failed: ") + dropped.what()}));
        EXPECT_TRUE(runner.captures.empty());
        const auto written = SessionDirectory(folder.path / "session").readMetadata();
        ASSERT_TRUE(written);
        EXPECT_EQ(written->failure, std::string(dropped.what()));
        EXPECT_EQ(written->ended, 1'700'000'050);
        if (captured) {
            EXPECT_EQ(written->captures[1].ended, 1'700'000'050);
            EXPECT_EQ(kinds(session.taken()), (std::vector<std::string>{"finished"}));
        } else {
            EXPECT_TRUE(session.taken().empty());
        }
    }
}

// However the session ends, one that recorded no frame leaves nothing: its capture and status
// files, session.json, survey.jsonl and the marker go, and the folder it made with them, so that no
// listed recording holds nothing and no empty folder stays. `finished` still comes where the end
// reports it.
TEST(RunEnds, ASessionThatEndedBeforeItRecordedAFrameKeepsNothing) {
    struct Case {
        const char* name;
        bool framed;
        bool failed;
    };
    const std::vector<Case> cases{{"stopped without a frame", false, false},
                                  {"failed without a frame", false, true},
                                  {"stopped after a frame", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        Sensor sensor;
        auto options = optionsFor("empty");
        options.record = RecordingReservation::create(folder.path / "session");
        Session session(sensor, std::move(options));
        auto& runner = *session.runner;
        for (const Radio radio : {Radio::capA, Radio::capB})
            runner.recorders[radio] = CaptureRecorder::init(runner.session.options.record, radio, RecordingSync::none);
        runner.recording = true;
        if (c.framed) recordAFrame(runner);
        runner.metadata.captures.resize(1);
        runner.persist();
        SurveyScan scan;
        scan.frequency = 5180;
        runner.analyzer.addSurveyScan(scan);
        runner.writeSurvey(0, true);
        ASSERT_TRUE(std::filesystem::exists(folder.path / "session" / "survey.jsonl"));

        if (c.failed) {
            const LiveError dropped(LiveError::ConnectionDropped{Radio::capA});
            EXPECT_EQ(failedEndOf(runner, std::make_exception_ptr(dropped)), dropped.what());
        } else {
            runner.end();
        }
        const auto left = [&] {
            std::vector<std::string> names;
            if (!std::filesystem::exists(folder.path / "session")) return names;
            for (const auto& entry : std::filesystem::directory_iterator(folder.path / "session"))
                names.push_back(entry.path().filename().string());
            std::sort(names.begin(), names.end());
            return names;
        }();
        if (c.framed) {
            EXPECT_EQ(left, (std::vector<std::string>{".veltrane-session", "capA.pcap", "capA.status", "capB.pcap",
                                                      "capB.status", "session.json", "survey.jsonl"}));
            EXPECT_TRUE(runner.recording);
        } else {
            EXPECT_EQ(left, std::vector<std::string>{});
            EXPECT_FALSE(std::filesystem::exists(folder.path / "session")) << "the folder made for the session stayed";
            EXPECT_FALSE(runner.recording);
        }
        EXPECT_EQ(kinds(session.taken()), (std::vector<std::string>{"finished"}));
    }
}

TEST(RunEnds, ACancelledRunRecordsNoFailureAndReportsNothing) {
    Sensor sensor;
    Session session(sensor, optionsFor("cancel"));
    auto& runner = *session.runner;
    runner.metadata.captures.resize(1);
    std::stop_source cancel;
    cancel.request_stop();
    runner.cancelled = cancel.get_token();
    const auto mark = lastLogID();
    EXPECT_EQ(failedEndOf(runner, std::make_exception_ptr(LiveError(LiveError::ConnectionDropped{Radio::capA}))),
              "The sensor connection dropped (capA)");
    EXPECT_EQ(failedEndOf(runner, std::make_exception_ptr(CancellationError())), "The operation was cancelled.");
    EXPECT_FALSE(runner.metadata.failure);
    EXPECT_TRUE(logLinesSince(mark, "plan").empty());
    EXPECT_TRUE(session.taken().empty());
}

TEST(RunEnds, AFailedStartThatNeverRecordedGivesItsFolderBack) {
    TempFolder folder;
    Sensor sensor;
    auto options = optionsFor("start");
    auto reservation = RecordingReservation::create(folder.path / "session");
    reservation->writeMarker();
    options.record = reservation;
    sensor.answers[statusLine()] = [](std::stop_token) -> std::string {
        throw SensorError::commandFailed("status", 1, "no radios");
    };
    Session session(sensor, std::move(options), false);
    EXPECT_THROW(session.runner->run(), LiveError);
    EXPECT_FALSE(std::filesystem::exists(folder.path / "session" / RecordingReservation::markerName));
    EXPECT_TRUE(session.taken().empty());
}

namespace {

// A folder the session cannot write into, as a read-only one: its write bits gone, and a program
// run by root (who writes anywhere) runs as an ordinary user meanwhile, who may pass through the
// folders from `top` down to it.
class ReadOnlyFolder {
public:
    ReadOnlyFolder(const std::filesystem::path& folder, const std::filesystem::path& top) : folder_(folder) {
        EXPECT_EQ(::chmod(folder.c_str(), 0555), 0);
        if (::geteuid() != 0) return;
        for (auto above = folder.parent_path(); above.string().starts_with(top.string()); above = above.parent_path()) {
            struct stat status {};
            if (::stat(above.c_str(), &status) == 0 && (status.st_mode & 0005) != 0005) {
                EXPECT_EQ(::chmod(above.c_str(), status.st_mode | 0005), 0);
            }
        }
        dropped_ = ::seteuid(65534) == 0; // nobody
        EXPECT_TRUE(dropped_);
    }
    ~ReadOnlyFolder() {
        if (dropped_) {
            EXPECT_EQ(::seteuid(0), 0);
        }
        ::chmod(folder_.c_str(), 0755);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

private:
    std::filesystem::path folder_;
    bool dropped_ = false;
};

} // namespace

// The reserved folder made read-only before Start: the start fails with the disk's words for the
// first file it makes, and no file is made, not even in part.
TEST(RunEnds, AFolderMadeReadOnlyBeforeStartEndsTheStartWithTheDisksWords) {
    TempFolder folder;
    Sensor sensor;
    auto options = optionsFor("read-only");
    auto reservation = RecordingReservation::create(folder.path / "session");
    reservation->writeMarker();
    options.record = reservation;
    Session session(sensor, std::move(options), false);
    std::string failure;
    {
        const ReadOnlyFolder readOnly(folder.path / "session", folder.path);
        failure = failureOf([&] { session.runner->run(); });
    }
    EXPECT_EQ(failure, isolated((folder.path / "session" / "capA.pcap").string()) + " could not be written: Permission denied");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path / "session"))
        left.push_back(entry.path().filename().string());
    // The marker cannot go from a read-only folder either.
    EXPECT_EQ(left, std::vector<std::string>{RecordingReservation::markerName});
    // The start's error is the one report: no recording failure besides it, no finished session.
    const auto updates = session.taken();
    EXPECT_TRUE(updatesOf<LiveUpdate::RecordingFailed>(updates).empty());
    EXPECT_TRUE(updatesOf<LiveUpdate::Finished>(updates).empty());
}

namespace {

LiveSession liveSession(Sensor& sensor, LiveOptions options) {
    auto clock = std::shared_ptr<const MacClock>(&sensor.clock, [](const MacClock*) {});
    return LiveSession(sensor.link, std::make_shared<TsharkDecoder>("/nonexistent/tshark", false), std::move(options),
                       clock);
}

// Every update until the stream ends, and its error's sentence ("" when it ended normally).
std::pair<std::vector<LiveUpdate>, std::string> readAll(Channel<LiveUpdate> stream) {
    std::vector<LiveUpdate> updates;
    try {
        while (auto update = stream.receive()) updates.push_back(std::move(*update));
    } catch (const std::exception& error) {
        return {std::move(updates), error.what()};
    }
    return {std::move(updates), ""};
}

} // namespace

// Stopped before its start claimed the sensor, a session claims nothing: there is nothing to give
// back either.
TEST(RunEnds, AStopBeforeTheStreamIsReadEndsStoppedWithFinishedAndNoClaim) {
    Sensor sensor;
    sensor.link->claimStream.send("claim held=1 session=s-stop host=mac since=1.0");
    const SensorCommand release = SensorCommand::Release{"s-stop"};
    sensor.answers[shellLine(release)] = [](std::stop_token) { return std::string(); };
    const LiveSession session = liveSession(sensor, optionsFor("s-stop"));
    session.stop();
    auto [updates, error] = readAll(session.updates());
    Reaper::shared().drain();
    EXPECT_EQ(error, "");
    EXPECT_EQ(kinds(updates), (std::vector<std::string>{"finished"}));
    const auto& finished = std::get<LiveUpdate::Finished>(updates.back().value);
    EXPECT_TRUE(finished.metadata.ended);
    EXPECT_FALSE(finished.metadata.failure);
    {
        std::lock_guard lock(sensor.link->journal()->mutex);
        EXPECT_EQ(sensor.link->journal()->claims, 0);
    }
    EXPECT_EQ(sensor.started(), std::vector<std::string>{}) << "a start stopped before its claim asked the sensor";
}

TEST(RunEnds, AFailedStartEndsTheStreamWithItsErrorAlone) {
    Sensor sensor;
    sensor.link->claimStream.send("claim held=1 session=other host=mac-2");
    auto [updates, error] = readAll(liveSession(sensor, optionsFor("s-held")).updates());
    Reaper::shared().drain();
    EXPECT_EQ(error, LiveError(LiveError::Held{*SensorHolder::parse("claim held=1 session=other host=mac-2")}).what());
    EXPECT_TRUE(updates.empty());
}

TEST(RunEnds, AClaimThatNeverAnswersEndsAtTheStopOrWhenTheConsumerLetsGo) {
    const testkit::HangGuard guard("a run whose claim never answers");
    for (const bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "stopped" : "let go");
        Sensor sensor; // its claim command prints nothing
        const SensorCommand release = SensorCommand::Release{"s-mute"};
        sensor.answers[shellLine(release)] = [](std::stop_token) { return std::string(); };
        const LiveSession session = liveSession(sensor, optionsFor("s-mute"));
        std::optional<Channel<LiveUpdate>> stream = session.updates();
        ASSERT_TRUE(sensor.link->journal()->awaitClaims(1));
        const auto asked = std::chrono::steady_clock::now();
        if (stopped) {
            session.stop();
        } else {
            stream.reset();
        }
        // The claim that may still come is given back within a second of real time, the session's
        // clock standing still.
        EXPECT_TRUE(sensor.startsBy(shellLine(release, "s-mute"), asked + std::chrono::seconds(1)));
        ASSERT_TRUE(sensor.startsSoon(shellLine(release, "s-mute")));
        if (stopped) {
            auto [updates, error] = readAll(*stream);
            EXPECT_EQ(error, "");
            EXPECT_EQ(kinds(updates), (std::vector<std::string>{"finished"}));
        }
        // The run has ended: nothing of it is left to join.
        Reaper::shared().drain();
    }
}

// A session whose owner has not read the decoder's version reads it at its start, for no longer
// than the session's stop or its consumer: a tshark that never answers --version holds neither.
TEST(RunEnds, ATsharkThatHangsOnItsVersionHoldsTheStartNeitherPastTheStopNorTheLetGo) {
    const testkit::HangGuard guard("a start whose tshark hangs on --version");
    ASSERT_TRUE(testkit::childProcesses().empty()) << "a child from an earlier test";
    TempFolder bin;
    const auto tshark = bin.path / "tshark";
    std::ofstream(tshark) << "#!/bin/sh\nexec sleep 600\n";
    std::filesystem::permissions(tshark, std::filesystem::perms::owner_all);
    Sensor sensor;
    for (const bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "stopped" : "let go");
        auto clock = std::shared_ptr<const MacClock>(&sensor.clock, [](const MacClock*) {});
        const LiveSession session(sensor.link, std::make_shared<TsharkDecoder>(tshark.string(), false),
                                  optionsFor("s-version"), clock);
        std::optional<Channel<LiveUpdate>> stream = session.updates();
        ASSERT_TRUE(testkit::holdsWithin(std::chrono::seconds(10), [] { return !testkit::childProcesses().empty(); }))
            << "tshark was never asked for its version";
        const auto asked = std::chrono::steady_clock::now();
        if (stopped) {
            session.stop();
        } else {
            stream.reset();
        }
        EXPECT_TRUE(testkit::holdsWithin(std::chrono::seconds(1), [] { return testkit::childProcesses().empty(); }))
            << "tshark still runs a second after the " << (stopped ? "stop" : "let go");
        if (stopped) {
            // Stopped before the claim: the run ends at once, without the sensor's software.
            auto ended = std::async(std::launch::async, [&] { return readAll(*stream); });
            EXPECT_EQ(ended.wait_for(std::chrono::seconds(1) - (std::chrono::steady_clock::now() - asked)),
                      std::future_status::ready);
            const auto [updates, error] = ended.get();
            EXPECT_EQ(error, "");
            EXPECT_EQ(kinds(updates), (std::vector<std::string>{"finished"}));
            EXPECT_FALSE(std::get<LiveUpdate::Finished>(updates.back().value).metadata.tshark);
            std::lock_guard lock(sensor.link->journal()->mutex);
            EXPECT_EQ(sensor.link->journal()->claims, 0) << "a start stopped before its claim claimed the sensor";
        }
        // The run's thread, then what it left to the reaper at its end (the claim's release, which
        // answers from the sensor).
        Reaper::shared().drain();
        Reaper::shared().drain();
    }
}
