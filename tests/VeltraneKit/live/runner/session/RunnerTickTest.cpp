/*
 * Steps a session's runner through single ticks on a hand-moved clock and checks what each one
 * publishes, logs and records. `Ticking` owns the fake sensor, the session, the plan and the loop
 * state, all of which carry over from one tick to the next. A test seeds that state or the
 * analyzer first, moves the clock, ticks, then reads the updates, the log and the runner's
 * metadata. Work a tick starts on another thread has to be drained from the reaper before its
 * result can be checked.
 */
#include "SessionFixture.hpp"

#include "../../../analysis/FrameBuilder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

const MACAddress servingAP = mac("02:00:00:00:00:0a");
const MACAddress clientAddress = mac("aa:bb:cc:00:00:01");

// A runner whose plan follows the client on `servingAP` from the clock's start, with this
// computer's sleeps as the test gives them.
struct Ticking {
    // Declared before `session`, which is built on it, so that the session is destroyed first.
    Sensor sensor;
    std::optional<Session> session;
    LiveSession::Runner* runner = nullptr;
    std::optional<LivePlan> plan;
    // Lives across ticks as it would in the run's loop: the frame counters, the number of events
    // already told and the time of the last clock check. Tests write to it to set up a tick's
    // starting point.
    LiveSession::Runner::LoopState state;
    // Seconds of sleep the next reading reports. Set it again before each tick that is to see a
    // sleep.
    double slept = 0;
    double started = 0;

    // With `focused` the plan skips discovery and starts on `servingAP` at the clock's present
    // time. Without it the plan stays in discovery, whose start is set to that same time.
    explicit Ticking(bool focused = true, LiveOptions options = optionsFor("tick")) {
        session.emplace(sensor, std::move(options));
        runner = session->runner.get();
        // Reading hands the sleep over and leaves 0, so one sleep is not reported twice. The
        // callback holds `this`, so a `Ticking` must stay at the address it was built at.
        runner->session.slept = [this] { return std::exchange(slept, 0.0); };
        plan.emplace(runner->session.options, std::vector<Radio>{Radio::capA, Radio::capB},
                     std::vector<SweepChannel>{}, std::set<int>{});
        started = sensor.clock.now();
        if (focused) {
            plan->discovery.reset();
            plan->focus = LivePlan::Focus{};
            plan->focus->serving = servingAP;
            plan->focus->started = started;
        } else if (plan->discovery) {
            plan->discovery->started = started;
        }
    }
    // Runs before the members are destroyed, so a clock check still under way does not outlive the
    // sensor and session it uses.
    ~Ticking() { Reaper::shared().drain(); }

    // Moves the clock on by `seconds` and ticks.
    void tick(double seconds = 1) {
        // The clock moves first, so the tick sees the later time: the first `tick()` happens at
        // `started + 1`.
        sensor.clock.advance(seconds);
        runner->tick(*plan, state);
    }
    std::vector<LiveUpdate> updates() { return session->taken(); }
};

} // namespace

// The limit is inclusive: 1.9 s leaves no trace, 2.0 s does. The warning cuts 125.4 s to 125 s,
// while the record keeps the exact stretch.
TEST(RunnerTick, ASleepOfTwoSecondsOrMoreIsRecordedWarnedAndWholeSecondsTold) {
    struct Case {
        double slept;
        std::optional<std::string> warning;
    };
    for (const Case& c : std::vector<Case>{
             {1.9, std::nullopt},
             {2.0, "The Mac slept for 2 s. Windows that span the sleep do not judge loss"},
             {125.4, "The Mac slept for 125 s. Windows that span the sleep do not judge loss"},
         }) {
        // A fresh runner for each case, so the counts below belong to one sleep.
        Ticking ticking;
        ticking.slept = c.slept;
        ticking.tick();
        const auto updates = ticking.updates();
        const auto warnings = updatesOf<LiveUpdate::Warning>(updates);
        // The rest of the tick follows a sleep as it does without one.
        EXPECT_EQ(updatesOf<LiveUpdate::Second>(updates).size(), 1U) << c.slept;
        if (!c.warning) {
            EXPECT_TRUE(warnings.empty()) << c.slept;
            EXPECT_FALSE(ticking.runner->metadata.sleeps) << c.slept;
            continue;
        }
        ASSERT_EQ(warnings.size(), 1U) << c.slept;
        EXPECT_EQ(warnings[0].text, *c.warning);
        const double now = ticking.sensor.clock.now();
        ASSERT_TRUE(ticking.runner->metadata.sleeps);
        // The sleep is taken to have ended at the tick: for 125.4 s the stretch runs from `now -
        // 125.4` to `now`.
        EXPECT_EQ(*ticking.runner->metadata.sleeps,
                  (std::vector<SessionMetadata::Sleep>{{now - c.slept, now}}));
        ASSERT_EQ(ticking.runner->analyzer.sleeps.size(), 1U);
    }
}

// With the first line logged at 1 s, the ticks fall at 2 s (quiet), 10 s (9 s later, quiet) and 11
// s (10 s later, logged). The line shows tenths, so 1.43 reads 1.4; the record drops the fraction,
// so 3.2 is kept as 3.
TEST(RunnerTick, ALaggingDecoderIsLoggedAtMostEveryTenSecondsAndItsLagRecordedInWholeSeconds) {
    Ticking ticking;
    // A reference into the loop state. Each tick empties this map, so a lag that is to last must
    // be set again before the next one.
    auto& lags = ticking.state.frames.secondLag;
    const auto mark = lastLogID();
    lags[Radio::capA] = 3.2;
    ticking.tick();
    lags[Radio::capA] = 3.2;
    ticking.tick();
    EXPECT_EQ(logLinesSince(mark, "capture"), (std::vector<std::string>{"notice the decode is behind: capA 3.2 s"}));
    // 9 s after the line: still quiet; 10 s after it: the next.
    lags[Radio::capA] = 1.4;
    lags[Radio::capB] = 2.45;
    ticking.tick(8);
    EXPECT_EQ(logLinesSince(mark, "capture").size(), 1U);
    lags[Radio::capA] = 1.43;
    lags[Radio::capB] = 2.0;
    ticking.tick();
    EXPECT_EQ(logLinesSince(mark, "capture"),
              (std::vector<std::string>{"notice the decode is behind: capA 3.2 s",
                                        "notice the decode is behind: capA 1.4 s, capB 2.0 s"}));
    ASSERT_TRUE(ticking.runner->metadata.decodeLags);
    EXPECT_EQ(*ticking.runner->metadata.decodeLags,
              (std::vector<SessionMetadata::DecodeLag>{{Radio::capA, 3}, {Radio::capB, 2}}));
    // The counters start again with every second.
    EXPECT_TRUE(lags.empty());
}

// Recording and logging have different limits: 0.99 s does neither, 1.0 s is recorded as 1 without
// a log line, and 1.05 s does both. A later, smaller lag does not lower the record: after 2.7 has
// given 2, 1.5 leaves it at 2.
TEST(RunnerTick, TheDecodeLagRecordKeepsEachRadiosLargestWholeSeconds) {
    struct Case {
        std::vector<double> lags; // capA's, one per tick, 20 s apart
        bool logged;
        std::optional<double> recorded;
    };
    for (const Case& c : std::vector<Case>{
             {{0.99}, false, std::nullopt},
             {{1.0}, false, 1},
             {{1.05}, true, 1},
             {{1.0, 2.7}, true, 2},
             {{1.0, 2.7, 1.5}, true, 2},
         }) {
        Ticking ticking;
        const auto mark = lastLogID();
        for (const double lag : c.lags) {
            ticking.state.frames.secondLag[Radio::capA] = lag;
            // Twenty seconds is past the ten-second gap between log lines, so an earlier line
            // cannot hide a later one.
            ticking.tick(20);
        }
        EXPECT_EQ(!logLinesSince(mark, "capture").empty(), c.logged) << c.lags.back();
        const auto& recorded = ticking.runner->metadata.decodeLags;
        if (!c.recorded) {
            EXPECT_FALSE(recorded) << c.lags.back();
            continue;
        }
        ASSERT_TRUE(recorded);
        EXPECT_EQ(*recorded, (std::vector<SessionMetadata::DecodeLag>{{Radio::capA, *c.recorded}})) << c.lags.back();
    }
}

// The latest interval is still open until another block ack follows it. So the first second has
// none to tell, the second tells the interval begun at 100.2, and the fourth the one begun at
// 101.2, while the one from 102.2 stays untold.
TEST(RunnerTick, ASecondCarriesTheLastCompleteBlockAckIntervalAndOnlyNewEvents) {
    Ticking ticking;
    auto& runner = *ticking.runner;
    // An eight-byte bitmap with bits in its first byte alone: 0x01 sets one bit, 0x07 three and
    // 0x0f four, which gives the intervals different counts.
    const auto bits = [](std::uint8_t first) { return std::vector<std::uint8_t>{first, 0, 0, 0, 0, 0, 0, 0}; };
    const auto clientBA = [&](double time, std::int64_t start, std::uint8_t first) {
        return Frame(FrameBuilder(FrameType::blockAck).time(time).ra(servingAP).ta(clientAddress)
                         .compressedBlockAck(0, start, bits(first)));
    };
    const auto deauth = [&](double time) {
        return Frame(FrameBuilder::management(FrameType::deauthentication, clientAddress, servingAP, servingAP)
                         .time(time).reasonCode(3));
    };

    runner.analyzer.add(clientBA(100.2, 10, 0x01), Radio::capA);
    ticking.tick();
    runner.analyzer.add(deauth(100.5), Radio::capA);
    runner.analyzer.add(clientBA(101.2, 20, 0x07), Radio::capA);
    ticking.tick();
    ticking.tick();
    runner.analyzer.add(clientBA(102.2, 30, 0x0f), Radio::capA);
    runner.analyzer.add(deauth(102.5), Radio::capA);
    ticking.tick();

    const auto& events = runner.analyzer.client->events();
    ASSERT_GE(events.size(), 2U);
    const auto intervals = runner.analyzer.client->blockAcks().intervals();
    ASSERT_EQ(intervals.size(), 3U);

    const auto seconds = updatesOf<LiveUpdate::Second>(ticking.updates());
    ASSERT_EQ(seconds.size(), 4U);
    EXPECT_TRUE(seconds[0].second.blockAcks.empty());
    EXPECT_EQ(seconds[1].second.blockAcks, intervals[0].counts);
    EXPECT_EQ(seconds[3].second.blockAcks, intervals[1].counts);
    // Without this difference the check above would also pass if the open interval had been told.
    EXPECT_NE(intervals[1].counts, intervals[2].counts);
    // Every event once, in order, in the second that first saw it.
    std::vector<Event> told;
    for (const auto& second : seconds) told.insert(told.end(), second.second.events.begin(), second.second.events.end());
    // Joining all seconds and comparing with the analyzer's list catches an event that is lost,
    // repeated or out of order.
    EXPECT_EQ(told, std::vector<Event>(events.begin(), events.end()));
    EXPECT_TRUE(seconds[2].second.events.empty());
    EXPECT_FALSE(seconds[3].second.events.empty());
}

// The count of events seen can exceed the new link's list, here 50 against fewer. It must not
// serve as a starting position then; the tick tells nothing and sets the count to the list's size,
// so that later events are told from there.
TEST(RunnerTick, ANewClientLinkWithFewerEventsTellsNoneUntilItHasMore) {
    Ticking ticking;
    ticking.state.eventsSeen = 50;
    ticking.tick();
    const auto seconds = updatesOf<LiveUpdate::Second>(ticking.updates());
    ASSERT_EQ(seconds.size(), 1U);
    EXPECT_TRUE(seconds[0].second.events.empty());
    EXPECT_EQ(ticking.state.eventsSeen, ticking.runner->analyzer.client->events().size());
}

// A sleep is handled with or without a focus, hence the one warning. The per-second work waits:
// the 7 frames stay counted, and the 4 s lag is not recorded although it is well over the limit.
TEST(RunnerTick, WithoutAFocusATickOnlyPublishesAndKeepsTheCountersForTheNext) {
    Ticking ticking(false);
    ticking.state.frames.secondFrames[Radio::capA] = 7;
    ticking.state.frames.secondLag[Radio::capA] = 4;
    ticking.slept = 3;
    ticking.tick(5);
    const auto updates = ticking.updates();
    EXPECT_EQ(updatesOf<LiveUpdate::Snapshot>(updates).size(), 1U);
    EXPECT_TRUE(updatesOf<LiveUpdate::Second>(updates).empty());
    EXPECT_TRUE(updatesOf<LiveUpdate::Detachable>(updates).empty());
    EXPECT_EQ(updatesOf<LiveUpdate::Warning>(updates).size(), 1U);
    EXPECT_EQ(ticking.state.frames.secondFrames.at(Radio::capA), 7);
    EXPECT_FALSE(ticking.runner->metadata.decodeLags);
    EXPECT_TRUE(ticking.runner->recentPositions.empty());
    EXPECT_FALSE(ticking.state.lastClockCheck);
}

TEST(RunnerTick, TheSecondCountsFramesDropsAndLateFrames) {
    Ticking ticking;
    auto& runner = *ticking.runner;
    ticking.state.frames.secondFrames = {{Radio::capA, 12}, {Radio::capB, 3}};
    ticking.state.frames.secondLag = {{Radio::capB, 0.25}};
    ticking.state.frames.order.late[Radio::capB] = 2;
    CaptureStats stats;
    stats.dropped = 5;
    runner.analyzer.addStatus(CaptureStatus{CaptureStatus::Stats{stats}}, Radio::capA, 1);
    runner.analyzer.addStatus(CaptureStatus{CaptureStatus::Stats{CaptureStats{}}}, Radio::capB, 1);
    ticking.tick();
    ticking.tick();
    const auto seconds = updatesOf<LiveUpdate::Second>(ticking.updates());
    ASSERT_EQ(seconds.size(), 2U);
    const auto& first = seconds[0].second;
    EXPECT_EQ(first.time, ticking.started + 1);
    EXPECT_EQ(first.frames, (std::map<Radio, std::int64_t>{{Radio::capA, 12}, {Radio::capB, 3}}));
    EXPECT_EQ(first.lag, (std::map<Radio, double>{{Radio::capB, 0.25}}));
    // `capB` reported its statistics too, but with no drops it gets no entry instead of a zero.
    EXPECT_EQ(first.dropped, (std::map<Radio, std::int64_t>{{Radio::capA, 5}}));
    EXPECT_EQ(first.late, (std::map<Radio, std::int64_t>{{Radio::capB, 2}}));
    // The late count is the loop's, never reset; the second's counters are.
    EXPECT_TRUE(seconds[1].second.frames.empty());
    EXPECT_EQ(seconds[1].second.late, first.late);
}

// Twelve ticks leave ten positions, so the list is bounded.
TEST(RunnerTick, RecentPositionsKeepTheLastTenAndStandStillWhileAway) {
    Ticking ticking;
    auto& runner = *ticking.runner;
    for (int i = 0; i < 12; ++i) ticking.tick();
    EXPECT_EQ(runner.recentPositions.size(), 10U);

    runner.metadata.detachments.emplace();
    runner.metadata.detachments->push_back(SessionMetadata::Detachment::beginning(ticking.sensor.clock.now(), 500));
    runner.away.emplace();
    // A full list would stay at ten even if positions were still being added. Cut to five, it
    // would show seven after the two ticks below if being away did not stop it.
    runner.recentPositions.erase(runner.recentPositions.begin(), runner.recentPositions.begin() + 5);
    ticking.tick();
    ticking.tick();
    EXPECT_EQ(runner.recentPositions.size(), 5U);
}

TEST(RunnerTick, TheStretchAwayGrowsOnTheSensorsClock) {
    Ticking ticking;
    auto& runner = *ticking.runner;
    // The sensor's clock runs 2 s ahead of this computer's, so a local time `now` is `now + 2` on
    // the sensor.
    runner.metadata.clock.add(ClockOffset{2.0, 0.001, ticking.started});
    const double now = ticking.sensor.clock.now();
    runner.metadata.detachments.emplace();
    runner.metadata.detachments->push_back(SessionMetadata::Detachment::beginning(now, now + 2));
    runner.away.emplace();
    ticking.tick(3);
    ticking.tick(4);
    ASSERT_FALSE(runner.analyzer.away.empty());
    EXPECT_EQ(runner.analyzer.away.back().start, now + 2);
    // Two ticks add 3 s and 4 s, and the offset 2 s, so the end is `now + 9`. The start has not
    // moved: the stretch is extended from tick to tick.
    EXPECT_DOUBLE_EQ(runner.analyzer.away.back().end, now + 7 + 2);
    // Once its end is known the stretch ends there.
    (*runner.metadata.detachments)[0].piEnd = now + 5;
    // This tick is at `now + 8`, or `now + 10` on the sensor, yet the end goes back to the known
    // `now + 5`.
    ticking.tick();
    EXPECT_EQ(runner.analyzer.away.back().end, now + 5);
}

// Four ticks give two updates: the first tick tells the first reason, the third tells the changed
// one, and the second and fourth repeat nothing.
TEST(RunnerTick, DetachableIsToldAtTheFirstFocusedTickAndThenOnChange) {
    Ticking ticking;
    auto& runner = *ticking.runner;
    auto& plan = *ticking.plan;
    ticking.tick();
    ticking.tick();
    plan.transmitted = true;
    ticking.tick();
    ticking.tick();
    const auto told = updatesOf<LiveUpdate::Detachable>(ticking.updates());
    EXPECT_EQ(told, (std::vector<LiveUpdate::Detachable>{{"the client’s link MACs are not known yet"},
                                                          {"the radios do not capture the focus"}}));
    // Two levels of optional keep "nothing told yet" apart from "told, with no reason against
    // detaching".
    EXPECT_EQ(runner.detachRefused, std::optional<std::optional<std::string>>("the radios do not capture the focus"));
}

// With an interval of 30 s, the tick at 29 s is too early and the one at 30.5 s measures. The next
// is then due at 60.5 s, counted from the actual measurement and not from the planned 30 s, so
// 59.5 s is too early again.
TEST(RunnerTick, TheClockIsMeasuredAClockIntervalAfterTheFocusStartedAndAfterEachMeasurement) {
    auto options = optionsFor("tick");
    options.clockInterval = 30;
    Ticking ticking(true, options);
    auto& runner = *ticking.runner;
    const auto measured = [&] {
        // Each measurement runs on a task of its own and comes back as a message.
        Reaper::shared().drain();
        std::vector<double> times;
        // Takes the queue's messages out, so each call of `measured` counts the measurements since
        // the previous call.
        for (auto& message : runner.messages.takeQueued())
            if (const auto* clock = std::get_if<Message::Clock>(&message.value)) times.push_back(clock->offset.measuredAt);
        return times;
    };
    ticking.tick(29);
    EXPECT_TRUE(measured().empty());
    ticking.tick(1.5);
    const auto first = measured();
    ASSERT_EQ(first.size(), 1U);
    EXPECT_EQ(ticking.state.lastClockCheck, ticking.started + 30.5);
    EXPECT_NEAR(first[0], ticking.started + 30.5, 0.01);
    ticking.tick(29);
    EXPECT_TRUE(measured().empty());
    // While the sensor is away no measurement starts, and the schedule waits.
    runner.metadata.detachments.emplace();
    runner.metadata.detachments->push_back(SessionMetadata::Detachment::beginning(ticking.sensor.clock.now(), 0));
    runner.away.emplace();
    // At 64.5 s a measurement is overdue, but the sensor is away. The first tick after its return,
    // at 65.5 s, makes it.
    ticking.tick(5);
    EXPECT_TRUE(measured().empty());
    runner.away.reset();
    ticking.tick();
    EXPECT_EQ(measured().size(), 1U);
}

TEST(RunnerTick, AClockCheckUnderWayAtTheEndSendsNothingAfterTheRelease) {
    auto options = optionsFor("tick");
    options.clockInterval = 30;
    Ticking ticking(true, options);
    auto& runner = *ticking.runner;
    auto& sensor = ticking.sensor;
    // The check's first round waits for the sensor until the session has ended.
    Gate asked;
    // Both gates are destroyed before `ticking`, too early for the drain in its destructor to
    // protect an answer still waiting on them. The test therefore drains by itself before it ends.
    Gate answer;
    sensor.answers[shellLine(SensorCommand::Clock{})] = [&](std::stop_token stop) {
        asked.open();
        // A stop ends the wait with false, and the command then fails as cancelled instead of
        // giving a time.
        if (!answer.wait(stop)) throw CancellationError();
        return fmt::format("{:.9f}\n", sensor.clock.now() + 2);
    };
    const SensorCommand release = SensorCommand::Release{"tick"};
    sensor.answers[shellLine(release)] = [](std::stop_token) { return std::string(); };
    runner.holding.emplace();
    ticking.tick(30);
    // Makes sure the check is really under way before the session ends; otherwise the test could
    // pass without one.
    asked.wait({});

    // The loop returned: the end as the run takes it.
    runner.finish();
    runner.cancelProducers();
    runner.release();
    // Opened after the release, so a check that had missed its cancellation would go on to its
    // next round now and show up behind the release.
    answer.open();
    Reaper::shared().drain();

    const auto started = sensor.started();
    const auto released = std::find(started.begin(), started.end(), shellLine(release, "tick"));
    // If the release were missing, the count below would run over an empty range and pass with 0.
    ASSERT_NE(released, started.end());
    EXPECT_EQ(std::count(released, started.end(), shellLine(SensorCommand::Clock{}, "tick")), 0);
}
