#include "SessionFixture.hpp"

#include "recording/SessionDirectory.hpp"

#include <gtest/gtest.h>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

// A plan that asks for nothing: neither finding the client nor following it.
LivePlan idlePlan(const LiveSession::Runner& runner) {
    LivePlan plan(runner.session.options, {Radio::capA, Radio::capB}, {}, {});
    plan.discovery.reset();
    return plan;
}

Message frameAt(Radio radio, double time, std::int64_t decoded, std::int64_t generation = 1) {
    Frame frame;
    frame.number = decoded;
    frame.time = time;
    return Message::Frame{radio, frame, decoded, generation};
}

// A runner recording into a fresh folder.
struct Recorded {
    TempFolder folder;
    Sensor sensor;
    std::optional<Session> session;
    LiveSession::Runner* runner = nullptr;

    Recorded() {
        auto options = optionsFor("loop");
        options.record = RecordingReservation::create(folder.path / "session");
        session.emplace(sensor, std::move(options));
        runner = session->runner.get();
        runner->recording = true;
    }
    std::optional<SessionMetadata> written() const {
        return SessionDirectory(folder.path / "session").readMetadata();
    }
};

} // namespace

TEST(MessageLoop, OnlyTheRunningCaptureEndsAndItsEndIsLogged) {
    Sensor sensor;
    Session session(sensor, optionsFor("ends"));
    auto& runner = *session.runner;
    auto plan = idlePlan(runner);
    LiveSession::Runner::LoopState state;
    runner.captures[Radio::capB].generation = 2;

    const auto mark = lastLogID();
    EXPECT_TRUE(runner.handle(Message::Ended{Radio::capB, 1, "old"}, plan, state));
    EXPECT_TRUE(runner.handle(Message::Ended{Radio::capA, 2, std::nullopt}, plan, state));
    EXPECT_TRUE(runner.handle(Message::Ended{Radio::capB, 2, "x"}, plan, state));
    runner.captures[Radio::capA].generation = 3;
    EXPECT_TRUE(runner.handle(Message::Ended{Radio::capA, 3, std::nullopt}, plan, state));
    EXPECT_EQ(logLinesSince(mark, "capture"),
              (std::vector<std::string>{"error capture capB, generation 2, ended: x",
                                        "error capture capA, generation 3, ended"}));
    // The plan decides what follows: the entries stay.
    EXPECT_EQ(runner.captures.size(), 2U);
}

TEST(MessageLoop, MarksAreLoggedStoredAndTheirTextsChanged) {
    Recorded recorded;
    auto& runner = *recorded.runner;
    auto plan = idlePlan(runner);
    LiveSession::Runner::LoopState state;

    const auto mark = lastLogID();
    runner.handle(Message::Mark{{12.5, "door"}}, plan, state);
    runner.handle(Message::Mark{{20.25, std::nullopt}}, plan, state);
    EXPECT_EQ(logLinesSince(mark, "plan"),
              (std::vector<std::string>{"notice mark 1 at 12.500: door", "notice mark 2 at 20.250"}));
    ASSERT_TRUE(recorded.written());
    EXPECT_EQ(recorded.written()->marks, runner.metadata.marks);

    runner.handle(Message::MarkText{1, "  hall\n"}, plan, state);
    runner.handle(Message::MarkText{0, " \t\n"}, plan, state);
    runner.handle(Message::MarkText{2, "beyond"}, plan, state);
    runner.handle(Message::MarkText{-1, "before"}, plan, state);
    const std::vector<SessionMetadata::Mark> expected{{12.5, std::nullopt}, {20.25, "hall"}};
    EXPECT_EQ(runner.metadata.marks, expected);
    EXPECT_EQ(recorded.written()->marks, expected);
}

TEST(MessageLoop, AMarkTextBeforeAnyMarkIsIgnored) {
    Sensor sensor;
    Session session(sensor, optionsFor("texts"));
    auto& runner = *session.runner;
    auto plan = idlePlan(runner);
    LiveSession::Runner::LoopState state;
    runner.handle(Message::MarkText{0, "door"}, plan, state);
    EXPECT_FALSE(runner.metadata.marks);
}

TEST(MessageLoop, RetargetTakesTheChosenTargetOverTheOptions) {
    Sensor sensor;
    auto options = optionsFor("targets");
    RoamTarget given;
    given.channel.primaryMHz = 5180;
    given.name = "given";
    options.roamTarget = given;
    Session session(sensor, options);
    auto& runner = *session.runner;
    LivePlan plan(runner.session.options, {Radio::capA, Radio::capB}, {}, {});
    plan.target.reset();
    LiveSession::Runner::LoopState state;

    runner.handle(Message::Retarget{}, plan, state);
    EXPECT_EQ(plan.target, given);

    RoamTarget chosen;
    chosen.channel.primaryMHz = 5500;
    chosen.name = "chosen";
    runner.session.control->retarget(chosen);
    runner.handle(Message::Retarget{}, plan, state);
    EXPECT_EQ(plan.target, chosen);
    // Choosing automatic is a choice too.
    runner.session.control->retarget(std::nullopt);
    runner.handle(Message::Retarget{}, plan, state);
    EXPECT_EQ(plan.target, std::nullopt);
}

TEST(MessageLoop, ClockMeasurementsAreKeptInTimeOrderAndReported) {
    Sensor sensor;
    Session session(sensor, optionsFor("clock"));
    auto& runner = *session.runner;
    auto plan = idlePlan(runner);
    LiveSession::Runner::LoopState state;
    ClockOffset late;
    late.measuredAt = 200;
    late.offset = 2;
    ClockOffset early;
    early.measuredAt = 100;
    early.offset = 1;
    runner.handle(Message::Clock{late}, plan, state);
    runner.handle(Message::Clock{early}, plan, state);
    ASSERT_EQ(runner.metadata.clock.measurements.size(), 2U);
    EXPECT_EQ(runner.metadata.clock.measurements[0].measuredAt, 100);
    const auto updates = session.taken();
    ASSERT_EQ(updates.size(), 2U);
    EXPECT_EQ(std::get<LiveUpdate::Clock>(updates[1].value).offset, early);
}

TEST(MessageLoop, AStopLeavesNoFrameOrMarkBehind) {
    Recorded recorded;
    auto& runner = *recorded.runner;
    auto plan = idlePlan(runner);
    plan.focus.emplace();
    plan.focus->serving = *MACAddress::parse("02:00:00:00:00:0a");
    plan.focus->known = {runner.session.options.client}; // nothing new to capture for
    runner.captures[Radio::capA].generation = 1;
    runner.captures[Radio::capB].generation = 1;

    // capB is silent, so the order holds capA's frames when the stop comes; more frames and a
    // mark were sent before the loop could take the stop.
    runner.post.send(frameAt(Radio::capA, 100, 1));
    runner.post.send(frameAt(Radio::capA, 101, 2));
    runner.post.send(Message::Stop{});
    runner.post.send(frameAt(Radio::capB, 99, 1));
    runner.post.send(Message::Status{Radio::capB, CaptureStatus{CaptureStatus::Stats{}}, 1});
    runner.post.send(Message::Mark{{12.5, "door"}});
    runner.post.send(frameAt(Radio::capA, 102, 3));
    runner.loop(plan);

    EXPECT_EQ(runner.analyzer.frames[Radio::capA].frames, 3);
    EXPECT_EQ(runner.analyzer.frames[Radio::capB].frames, 1);
    ASSERT_TRUE(runner.metadata.marks);
    EXPECT_EQ(runner.metadata.marks->size(), 1U);
    runner.finish();
    ASSERT_TRUE(recorded.written());
    EXPECT_EQ(recorded.written()->marks, runner.metadata.marks);
}

TEST(MessageLoop, AStopFlagEndsTheLoopAtTheNextMessageWhichStillCounts) {
    Sensor sensor;
    Session session(sensor, optionsFor("flag"));
    auto& runner = *session.runner;
    auto plan = idlePlan(runner);
    ASSERT_FALSE(runner.session.control->install(runner.post));
    runner.post.send(frameAt(Radio::capA, 100, 1));
    runner.session.control->stop(); // posts stop after the frame
    runner.post.send(frameAt(Radio::capB, 98, 1));
    runner.post.send(Message::Retarget{});
    runner.loop(plan);
    EXPECT_EQ(runner.analyzer.frames[Radio::capA].frames, 1);
    EXPECT_EQ(runner.analyzer.frames[Radio::capB].frames, 1);
    EXPECT_TRUE(runner.messages.takeQueued().empty());
}
