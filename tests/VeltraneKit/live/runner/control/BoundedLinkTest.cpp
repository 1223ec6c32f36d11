/*
 * Checks which of four things ends a command run through a BoundedLink: the base link's answer or
 * failure, the bound in seconds, the stop of a shared RunControl, or the caller's own stop token.
 * Each test wraps a TestLink, whose journal records a start and an end per command and counts
 * those stopped. The command runs on another thread, so a test waits for the journal before it
 * stops a command in flight or looks at how one ended.
 */
#include "live/runner/BoundedLink.hpp"

#include "TestLink.hpp"
#include "host/Log.hpp"
#include "live/runner/LiveSessionStopped.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace veltrane {
namespace {

using testing::Gate;
using testing::TestLink;

// Gives every command the same bound. The default control is made anew at each call, so a stop in
// one test can't reach another test's link.
std::shared_ptr<BoundedLink> bounded(std::shared_ptr<const SensorLink> base, double seconds,
                                     std::shared_ptr<RunControl> control = std::make_shared<RunControl>()) {
    return std::make_shared<BoundedLink>(std::move(base), [seconds](const SensorCommand&) { return seconds; },
                                         std::move(control));
}

// The log is shared by the whole process, so a test takes the last entry's id first and then looks
// only at what came after it; 0 stands for an empty log.
std::uint64_t logMark() {
    const auto entries = LogStore::shared().entriesSince(0);
    return entries.empty() ? 0 : entries.back().id;
}

std::vector<LogEntry> sensorLinesSince(std::uint64_t mark) {
    std::vector<LogEntry> found;
    for (auto& entry : LogStore::shared().entriesSince(mark))
        if (entry.category == "sensor") found.push_back(std::move(entry));
    return found;
}

// Whether `condition` turns true soon; for what another thread finishes.
bool soon(const std::function<bool()>& condition) {
    // At least 10 s in all, 2000 waits of 5 ms, though it returns at the first check that holds.
    for (int i = 0; i < 2000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// Gives a copy of the failure so that a test can compare its fields. A failure of another type
// passes through and fails the test.
template <class Failure>
Failure failureOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const Failure& failure) {
        return failure;
    }
    // Thrown outside the try, so it can't be caught as the expected failure even when Failure is a
    // base of runtime_error.
    throw std::runtime_error("no failure of the expected type");
}

TEST(BoundedLinkTest, ACommandThatHangsGivesNoAnswerAndIsStopped) {
    const SensorCommand tune = SensorCommand::Tune{Radio::capA, 2437, 20, std::nullopt};
    // Both bounds read as "0 s" in the texts below, which show whole seconds. A bound of zero
    // still starts the command, then gives up on it.
    for (const double seconds : {0.2, 0.0}) {
        SCOPED_TRACE(seconds);
        const auto base = std::make_shared<TestLink>(TestLink::hang);
        // The session's link carries the claim's name; the log and the error name the bare line.
        const auto link = bounded(base->forSession("20260101-090000-00aa"), seconds);
        const auto mark = logMark();
        const auto error = failureOf<SensorError>([&] { link->run(tune); });
        EXPECT_EQ(error, SensorError::noAnswer("sudo veltrane-radio tune capA 2437 20", seconds));
        EXPECT_STREQ(error.what(), "'sudo veltrane-radio tune capA 2437 20' gave no answer within 0 s");
        // Exactly one line: giving up is logged once, and the stop of the abandoned command adds
        // no second one.
        const auto lines = sensorLinesSince(mark);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].message, "'sudo veltrane-radio tune capA 2437 20': no answer within 0 s, given up");
        EXPECT_EQ(lines[0].level, LogLevel::error);
        // The command the bound gave up on is told to end, and ends.
        EXPECT_TRUE(soon([&] { return base->journal()->stopped == 1; }));
    }
}

TEST(BoundedLinkTest, AnAnswerWithinTheBoundOrTheBasesFailureIsTheResult) {
    // The 30 s bound is far beyond what the handler needs, so only the base can decide the result.
    const auto answering = bounded(std::make_shared<TestLink>([](const SensorCommand&, std::stop_token) {
                                       return std::string("1760000000.5\n");
                                   }),
                                   30);
    EXPECT_EQ(answering->run(SensorCommand::Clock{}), "1760000000.5\n");
    EXPECT_EQ(answering->run(SensorCommand::Clock{}, std::string("input")), "1760000000.5\n");

    // The base's own error must come out unchanged, with its exit status 3 and its text, not
    // turned into a missing answer.
    const auto failing = bounded(std::make_shared<TestLink>([](const SensorCommand& command, std::stop_token) -> std::string {
                                     throw SensorError::commandFailed(shellLine(command), 3, "held");
                                 }),
                                 30);
    EXPECT_EQ(failureOf<SensorError>([&] { failing->run(SensorCommand::Holder{}); }),
              SensorError::commandFailed("veltrane-radio holder", 3, "held"));
}

TEST(BoundedLinkTest, ALateAnswerIsDropped) {
    // The handler uses both by reference and is still running after run has given up, so the test
    // must not return before the handler is done with them.
    Gate gate;
    std::promise<void> answered;
    const auto base = std::make_shared<TestLink>([&](const SensorCommand&, std::stop_token) {
        // Answers once let, whatever its stop says: a command slow to notice.
        gate.wait({});
        answered.set_value();
        return std::string("late");
    });
    const auto link = bounded(base, 0.2);
    // The gate is still shut here, so the bound of 0.2 s is what ends the run.
    EXPECT_EQ(failureOf<SensorError>([&] { link->run(SensorCommand::Clock{}); }).kind(), SensorError::Kind::noAnswer);
    gate.open();
    answered.get_future().wait();
    EXPECT_TRUE(soon([&] { return base->journal()->copy().size() == 2; })); // started and ended, unread
}

TEST(BoundedLinkTest, TheStopEndsWaitingCommandsButNotTheRelease) {
    auto control = std::make_shared<RunControl>();
    Gate releaseAnswers;
    // The release waits at its gate and every other command hangs until stopped, so the two can be
    // ended separately.
    const auto base = std::make_shared<TestLink>([&](const SensorCommand& command, std::stop_token stop) -> std::string {
        if (std::holds_alternative<SensorCommand::Release>(command.value)) {
            releaseAnswers.wait(stop);
            return "release ok\n";
        }
        return TestLink::hang(command, stop);
    });
    // A bound of 60 s keeps the timeout out of the way: what ends these commands is the stop or
    // the gate.
    const auto link = bounded(base, 60, control);

    auto waiting = std::async(std::launch::async, [&] { link->run(SensorCommand::RadioStatus{}); });
    auto release = std::async(std::launch::async, [&] { return link->run(SensorCommand::Release{"s"}); });
    // Two starts, the status and the release. Without this wait the stop could come before the
    // status runs, and the test would show only a refused start.
    base->journal()->awaitEvents(2);
    EXPECT_EQ(control->stopWaiters(), 1u); // the release has none
    control->stop();
    EXPECT_THROW(waiting.get(), LiveSession::Stopped);
    // A command asked for after the stop is not even started.
    EXPECT_THROW(link->run(SensorCommand::Clock{}), LiveSession::Stopped);
    base->journal()->awaitEvents(3); // the status's end, once it noticed its stop
    // This is the start entry the clock command would have left in the journal.
    for (const auto& event : base->journal()->copy()) EXPECT_NE(event, "start date +%s.%N");

    // Opened only after the stop, so the answer below proves that the release was still being
    // waited for.
    releaseAnswers.open();
    EXPECT_EQ(release.get(), "release ok\n");

    // A release that does not answer ends by its bound alone, stop or not.
    const auto hanging = bounded(std::make_shared<TestLink>(TestLink::hang), 0.2, control);
    EXPECT_EQ(failureOf<SensorError>([&] { hanging->run(SensorCommand::Release{"s"}); }).kind(),
              SensorError::Kind::noAnswer);
}

TEST(BoundedLinkTest, TheCallersStopIsACancellation) {
    const auto base = std::make_shared<TestLink>(TestLink::hang);
    const auto link = bounded(base, 60);
    std::stop_source caller;
    auto run = std::async(std::launch::async, [&] { link->run(SensorCommand::Clock{}, caller.get_token()); });
    // The command must have started, or the stop would not reach one in flight.
    base->journal()->awaitEvents(1);
    caller.request_stop();
    // The caller's token gives CancellationError, while the control's stop gives
    // LiveSession::Stopped, so callers can tell the two apart.
    EXPECT_THROW(run.get(), CancellationError);
    EXPECT_TRUE(soon([&] { return base->journal()->stopped == 1; }));
    // The run registered with the control too, and must unregister when something else ends it.
    EXPECT_EQ(link->control->stopWaiters(), 0u);
}

TEST(BoundedLinkTest, StreamsAndDownloadsPassThroughBoundAndStop) {
    auto control = std::make_shared<RunControl>();
    const auto base = std::make_shared<TestLink>([](const SensorCommand&, std::stop_token) { return std::string("12345"); });
    base->lineStream.send("hop role=capB freq=2412");
    base->claimStream.send("claim ok session=s");
    // A bound of zero and a control already stopped would each end an ordinary run at once;
    // neither may touch the streams, the capture or the fetch.
    const auto link = bounded(base, 0, control);
    control->stop();

    EXPECT_EQ(link->lines(SensorCommand::Sweep{Radio::capB, 150, {}, std::nullopt}).receive(), "hop role=capB freq=2412");
    auto claim = link->claim(SensorClaim{"s", "mac", false});
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->receive(), "claim ok session=s");
    base->captured.status.send(CaptureStatus::parse("start iface=capA"));
    EXPECT_EQ(link->capture(Radio::capA, "").status.receive(), CaptureStatus::parse("start iface=capA"));
    // Five is the length of the handler's answer, "12345".
    EXPECT_EQ(link->fetch(SensorCommand::RecordFetch{"s", "capA.pcap"}, "unused").bytes, 5);
}

TEST(BoundedLinkTest, ASessionsLinkIsBoundedAlike) {
    auto control = std::make_shared<RunControl>();
    const auto base = std::make_shared<TestLink>(TestLink::hang);
    const auto link = bounded(base, 0, control)->forSession("20260101-090000-00bb");
    // The session's link comes back as a plain link, so the cast both proves that it is still
    // bounded and gives access to its control.
    const auto* again = dynamic_cast<const BoundedLink*>(link.get());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->control, control);
    EXPECT_EQ(base->journal()->sessions, std::vector<std::string>{"20260101-090000-00bb"});

    EXPECT_EQ(failureOf<SensorError>([&] { link->run(SensorCommand::UsbReset{}); }).kind(),
              SensorError::Kind::noAnswer);
    // With a zero bound the run may give up before the base has noted the start, so wait for it.
    base->journal()->awaitEvents(1);
    EXPECT_EQ(base->journal()->copy().front(), "start sudo veltrane-radio -s '20260101-090000-00bb' usb-reset");
    control->stop();
    // The control was stopped after the session's link was made, so the link must share it, not
    // hold a copy of its state.
    EXPECT_THROW(link->run(SensorCommand::UsbReset{}), LiveSession::Stopped);
}

// Each run registers a waiter for the stop; one left behind per answered command would pile up to
// 10000 over a long session.
TEST(BoundedLinkTest, ManyCommandsLeaveNoStopWaiterBehind) {
    const auto link = bounded(std::make_shared<TestLink>([](const SensorCommand&, std::stop_token) {
                                  return std::string("ok");
                              }),
                              30);
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(link->run(SensorCommand::Clock{}), "ok");
    EXPECT_EQ(link->control->stopWaiters(), 0u);
}

} // namespace
} // namespace veltrane
