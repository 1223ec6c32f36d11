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

// A runner and an idle plan, the runner recording into a fresh folder when asked.
struct Loop {
    TempFolder folder;
    Sensor sensor;
    std::optional<Session> session;
    LiveSession::Runner* runner = nullptr;
    std::optional<LivePlan> plan;
    LiveSession::Runner::LoopState state;

    explicit Loop(const std::string& name, bool recorded = false, std::optional<RoamTarget> roamTarget = {}) {
        auto options = optionsFor(name);
        options.roamTarget = std::move(roamTarget);
        if (recorded) options.record = RecordingReservation::create(folder.path / "session");
        session.emplace(sensor, std::move(options));
        runner = session->runner.get();
        runner->recording = recorded;
        plan = idlePlan(*runner);
    }
    bool handle(Message message) { return runner->handle(std::move(message), *plan, state); }
    std::optional<SessionMetadata> written() const {
        return SessionDirectory(folder.path / "session").readMetadata();
    }
};

} // namespace

TEST(MessageLoop, OnlyTheRunningCaptureEndsAndItsEndIsLogged) {
    Loop loop("ends");
    auto& runner = *loop.runner;
    runner.captures[Radio::capB].generation = 2;

    const auto mark = lastLogID();
    EXPECT_TRUE(loop.handle(Message::Ended{Radio::capB, 1, "old"}));
    EXPECT_TRUE(loop.handle(Message::Ended{Radio::capA, 2, std::nullopt}));
    EXPECT_TRUE(loop.handle(Message::Ended{Radio::capB, 2, "x"}));
    runner.captures[Radio::capA].generation = 3;
    EXPECT_TRUE(loop.handle(Message::Ended{Radio::capA, 3, std::nullopt}));
    EXPECT_EQ(logLinesSince(mark, "capture"),
              (std::vector<std::string>{"error capture capB, generation 2, ended: x",
                                        "error capture capA, generation 3, ended"}));
    // The plan decides what follows: the entries stay.
    EXPECT_EQ(runner.captures.size(), 2U);
}

TEST(MessageLoop, MarksAreLoggedStoredAndTheirTextsChanged) {
    Loop loop("marks", true);
    auto& runner = *loop.runner;

    const auto mark = lastLogID();
    loop.handle(Message::Mark{{12.5, "door"}});
    loop.handle(Message::Mark{{20.25, std::nullopt}});
    EXPECT_EQ(logLinesSince(mark, "plan"),
              (std::vector<std::string>{"notice mark 1 at 12.500: door", "notice mark 2 at 20.250"}));
    ASSERT_TRUE(loop.written());
    EXPECT_EQ(loop.written()->marks, runner.metadata.marks);

    loop.handle(Message::MarkText{1, "  hall\n"});
    loop.handle(Message::MarkText{0, " \t\n"});
    loop.handle(Message::MarkText{2, "beyond"});
    loop.handle(Message::MarkText{-1, "before"});
    const std::vector<SessionMetadata::Mark> expected{{12.5, std::nullopt}, {20.25, "hall"}};
    EXPECT_EQ(runner.metadata.marks, expected);
    EXPECT_EQ(loop.written()->marks, expected);
}

TEST(MessageLoop, AMarkTextLosesUnicodeWhiteSpaceAndLineBreaksAtBothEnds) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> kept;
    };
    const std::vector<Case> cases{
        {"a no-break space alone", "\u00a0", std::nullopt},
        {"a line separator after the text", " a\u2028", "a"},
        {"an ideographic space and a tab around two words", "\u3000\tfront door\u00a0\n", "front door"},
        {"white space inside stays", "a\u00a0b", "a\u00a0b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loop loop("texts", true);
        loop.handle(Message::Mark{{12.5, "door"}});
        loop.handle(Message::MarkText{0, c.text});
        ASSERT_TRUE(loop.runner->metadata.marks);
        EXPECT_EQ(loop.runner->metadata.marks->at(0).text, c.kept);
        ASSERT_TRUE(loop.written());
        EXPECT_EQ(loop.written()->marks, loop.runner->metadata.marks);
    }
}

TEST(MessageLoop, AMarkTextBeforeAnyMarkIsIgnored) {
    Loop loop("texts");
    loop.handle(Message::MarkText{0, "door"});
    EXPECT_FALSE(loop.runner->metadata.marks);
}

TEST(MessageLoop, RetargetTakesTheChosenTargetOverTheOptions) {
    RoamTarget given;
    given.channel.primaryMHz = 5180;
    given.name = "given";
    Loop loop("targets", false, given);
    // In discovery, the plan keeps the target it is told.
    auto& plan = *loop.plan;
    plan = LivePlan(loop.runner->session.options, {Radio::capA, Radio::capB}, {}, {});

    loop.handle(Message::Retarget{});
    EXPECT_EQ(plan.target, given);
    RoamTarget chosen;
    chosen.channel.primaryMHz = 5500;
    chosen.name = "chosen";
    loop.runner->session.control->retarget(chosen);
    loop.handle(Message::Retarget{});
    EXPECT_EQ(plan.target, chosen);
    // Choosing automatic is a choice too.
    loop.runner->session.control->retarget(std::nullopt);
    loop.handle(Message::Retarget{});
    EXPECT_EQ(plan.target, std::nullopt);
}

TEST(MessageLoop, ClockMeasurementsAreKeptInTimeOrderAndReported) {
    Loop loop("clock");
    ClockOffset late;
    late.measuredAt = 200;
    late.offset = 2;
    ClockOffset early;
    early.measuredAt = 100;
    early.offset = 1;
    loop.handle(Message::Clock{late});
    loop.handle(Message::Clock{early});
    const auto& measurements = loop.runner->metadata.clock.measurements;
    ASSERT_EQ(measurements.size(), 2U);
    EXPECT_EQ(measurements[0].measuredAt, 100);
    const auto updates = loop.session->taken();
    ASSERT_EQ(updates.size(), 2U);
    EXPECT_EQ(std::get<LiveUpdate::Clock>(updates[1].value).offset, early);
}

TEST(MessageLoop, AStopLeavesNoFrameOrMarkBehind) {
    Loop loop("stop", true);
    auto& runner = *loop.runner;
    auto& plan = *loop.plan;
    recordAFrame(runner);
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
    ASSERT_TRUE(loop.written());
    EXPECT_EQ(loop.written()->marks, runner.metadata.marks);
}

TEST(MessageLoop, AStopFlagEndsTheLoopAtTheNextMessageWhichStillCounts) {
    Loop loop("flag");
    auto& runner = *loop.runner;
    ASSERT_FALSE(runner.session.control->install(runner.post));
    runner.post.send(frameAt(Radio::capA, 100, 1));
    runner.session.control->stop(); // posts stop after the frame
    runner.post.send(frameAt(Radio::capB, 98, 1));
    runner.post.send(Message::Retarget{});
    runner.loop(*loop.plan);
    EXPECT_EQ(runner.analyzer.frames[Radio::capA].frames, 1);
    EXPECT_EQ(runner.analyzer.frames[Radio::capB].frames, 1);
    EXPECT_TRUE(runner.messages.takeQueued().empty());
}
