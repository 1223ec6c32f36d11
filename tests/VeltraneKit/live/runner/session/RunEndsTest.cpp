#include "SessionFixture.hpp"

#include "recording/SessionDirectory.hpp"

#include <gtest/gtest.h>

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
