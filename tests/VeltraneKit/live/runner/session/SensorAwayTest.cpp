#include "SessionFixture.hpp"

#include "../../../analysis/FrameBuilder.hpp"

#include "kit/Processes.hpp"
#include "live/runner/SensorWatches.hpp"
#include "recording/SessionDirectory.hpp"
#include "sensor/RecordListing.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

using Detachment = SessionMetadata::Detachment;
using Kind = SessionMetadata::Capture::Kind;

const std::string sessionName = "20261227-200000-0060";
const MACAddress servingAP = mac("02:00:00:00:00:0a");
const MACAddress neighbourAP = mac("02:00:00:00:00:1b");

std::vector<std::string> warningsOf(const std::vector<LiveUpdate>& updates) {
    std::vector<std::string> texts;
    for (const auto& warning : updatesOf<LiveUpdate::Warning>(updates)) texts.push_back(warning.text);
    return texts;
}

// The threads of this process.
std::size_t threads() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

std::string holderLine(const std::string& session, bool recorder = false) {
    return fmt::format("claim held=1 session={} host=mac-a since=1766860000{}", session, recorder ? " recorder=1" : "");
}

// A runner in focus on `servingAP`, recording, holding the claim of a sensor whose software has a
// recorder that arms, capA locked on the serving BSS and capB on a neighbour.
struct Stretch {
    TempFolder folder;
    Sensor sensor;
    std::optional<Session> session;
    LiveSession::Runner* runner = nullptr;
    std::optional<LivePlan> plan;
    LiveSession::Runner::LoopState state;
    std::vector<LiveUpdate> taken;

    Stretch() {
        auto options = optionsFor(sessionName);
        options.record = RecordingReservation::create(folder.path / "session");
        session.emplace(sensor, std::move(options));
        runner = session->runner.get();
        runner->recording = true;
        runner->holding.emplace();
        runner->metadata.sensorSoftware.emplace();
        runner->metadata.sensorSoftware->version = "2.0";
        runner->metadata.sensorSoftware->interface = 7;
        plan.emplace(runner->session.options, std::vector<Radio>{Radio::capA, Radio::capB},
                     std::vector<SweepChannel>{}, std::set<int>{});
        plan->discovery.reset();
        plan->focus = LivePlan::Focus{};
        plan->focus->serving = servingAP;
        plan->focus->started = sensor.clock.now();
        plan->transmitted = true;
        plan->captured[Radio::capA] = LivePlan::Captured{Kind::focus, "wlan addr1 aa:bb:cc:00:00:01", std::nullopt};
        plan->captured[Radio::capB] = LivePlan::Captured{Kind::focus, "wlan addr2 aa:bb:cc:00:00:01", std::nullopt};
        plan->proposal.capA = LockProposal::Lock(Radio::capA, servingAP, ChannelInfo{}, LockProposal::Reason::Serving{});
        plan->proposal.capB = LockProposal::Lock(Radio::capB, neighbourAP, ChannelInfo{},
                                                 LockProposal::Reason::StrongestNeighbor{3});
        answer(SensorCommand::RecordStart{sessionName, plan->captureFilters()}, "");
        answer(SensorCommand::RecordSessions{}, "record session=" + sessionName + " state=running since=1\n");
    }
    ~Stretch() {
        session.reset();
        Reaper::shared().drain();
    }

    void answer(const SensorCommand& command, std::string output) {
        sensor.answers[shellLine(command)] = [output = std::move(output)](std::stop_token) { return output; };
    }
    bool handle(Message message) { return runner->handle(std::move(message), *plan, state); }
    // Everything reported so far; the stream ends with the first call.
    const std::vector<LiveUpdate>& updates() {
        if (taken.empty()) taken = session->taken();
        return taken;
    }
    const Detachment& detachment(std::size_t index = 0) const { return runner->metadata.detachments->at(index); }
    std::string failure(const std::function<void()>& work) { return failureOf(work); }
    // Detaches; the sensor is then away with its poll running.
    void detach() {
        runner->detach(*plan);
        ASSERT_TRUE(runner->away);
    }
    // The claim the reattach takes back answers as this session's.
    void claimable() { sensor.link->claimStream.sender().send(holderLine(sessionName)); }
    // One frame in capA's file: the session's end keeps its folder.
    void recordAFrame() { veltrane::testing::recordAFrame(*runner); }
    // The loop, then the end, as the run goes on after its start.
    void runToTheEnd() {
        try {
            runner->loop(*plan);
        } catch (const LiveSession::Stopped&) {
        }
        runner->end();
    }
    // session.json's stretches away.
    std::optional<std::vector<Detachment>> stored() const {
        const auto written = SessionDirectory(folder.path / "session").readMetadata();
        return written ? written->detachments : std::nullopt;
    }
    // Ends the pause that a fetch takes before it lists the recording, once the fetch sleeps in it
    // (earlier timers that are still asleep wait for later deadlines).
    void endFetchPause() {
        const double pause = sensor.clock.now() + 2;
        while (sensor.clock.earliestDeadline() != pause) std::this_thread::yield();
        sensor.clock.advance(2);
    }
    bool started(const std::string& line) const {
        const auto lines = sensor.started();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST(SensorAway, ADropIsDatedAtTheLastConfirmedHoldAndTakesTheOldestPositions) {
    struct Case {
        const char* name;
        std::optional<double> heldAgo;
        bool positionsNoted;
        double datedAgo;
    };
    for (const Case& c : std::vector<Case>{{"confirmed 4 s before", 4, true, 4},
                                           {"never confirmed", std::nullopt, false, 0},
                                           {"confirmed after the notice", -1, false, 0}}) {
        SCOPED_TRACE(c.name);
        Stretch s;
        auto& runner = *s.runner;
        runner.recorders[Radio::capA] =
            CaptureRecorder::init(runner.session.options.record, Radio::capA, RecordingSync::none);
        const double now = s.sensor.clock.now();
        if (c.heldAgo) runner.lastHeld = now - *c.heldAgo;
        if (c.positionsNoted) runner.recentPositions = {{{Radio::capA, 1000}, {Radio::capB, 2000}}, {{Radio::capA, 3000}}};
        runner.armed = s.plan->captureFilters();

        const auto mark = lastLogID();
        runner.dropped(*s.plan);
        ASSERT_TRUE(runner.away);
        const double at = now - c.datedAgo;
        const std::map<Radio, std::uint64_t> positions =
            c.positionsNoted ? std::map<Radio, std::uint64_t>{{Radio::capA, 1000}, {Radio::capB, 2000}}
                             : std::map<Radio, std::uint64_t>{{Radio::capA, runner.recorders[Radio::capA]->end()},
                                                              {Radio::capB, 0}};
        EXPECT_EQ(runner.away->positions, positions);
        EXPECT_TRUE(runner.away->seenGone);
        EXPECT_EQ(runner.away->index, 0U);
        EXPECT_FALSE(runner.armed);
        EXPECT_FALSE(runner.holding);
        EXPECT_TRUE(runner.recentPositions.empty());

        Detachment expected = Detachment::beginning(at, at);
        expected.cause = "dropped";
        expected.watched = std::vector<Detachment::WatchedBSS>{{Radio::capA, servingAP, true},
                                                               {Radio::capB, neighbourAP, false}};
        ASSERT_TRUE(runner.metadata.detachments);
        EXPECT_EQ(runner.metadata.detachments->size(), 1U);
        EXPECT_EQ(s.detachment(), expected);
        EXPECT_EQ(runner.analyzer.away.size(), 1U);
        EXPECT_TRUE(s.plan->detached);
        const auto lines = logLinesSince(mark, "plan");
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            fmt::format("error the connection to the sensor dropped at {:.3f}: its recorder records on", at)),
                  lines.end());
        const auto written = SessionDirectory(s.folder.path / "session").readMetadata();
        ASSERT_TRUE(written);
        EXPECT_EQ(written->detachments, runner.metadata.detachments);

        // Dropped again while away: nothing changes and nothing is told.
        runner.lastHeld.reset();
        s.sensor.clock.advance(1);
        runner.dropped(*s.plan);
        EXPECT_EQ(runner.metadata.detachments->size(), 1U);
        EXPECT_EQ(updatesOf<LiveUpdate::Dropped>(s.updates()), std::vector<LiveUpdate::Dropped>{{at}});
    }
}

TEST(SensorAway, TheWatchedListNamesTheLockedAccessPointsAndWhichServe) {
    struct Case {
        const char* name;
        std::function<void(LivePlan&)> change;
        std::vector<Detachment::WatchedBSS> watched;
    };
    for (const Case& c : std::vector<Case>{
             {"capA serving, capB elsewhere", [](LivePlan&) {},
              {{Radio::capA, servingAP, true}, {Radio::capB, neighbourAP, false}}},
             {"the client was last on capB's BSS",
              [](LivePlan& plan) { plan.lastBSS = LivePlan::LastBSS{neighbourAP, 1}; },
              {{Radio::capA, servingAP, true}, {Radio::capB, neighbourAP, true}}},
             {"capB locked on a channel alone",
              [](LivePlan& plan) {
                  plan.proposal.capB = LockProposal::Lock(Radio::capB, std::nullopt, ChannelInfo{},
                                                          LockProposal::Reason::Serving{});
              },
              {{Radio::capA, servingAP, true}}},
             {"capB sweeps for context",
              [](LivePlan& plan) { plan.captured[Radio::capB].kind = Kind::discovery; },
              {{Radio::capA, servingAP, true}}},
             {"a client search", [](LivePlan& plan) { plan.focus->search.emplace(); }, {}},
         }) {
        SCOPED_TRACE(c.name);
        Stretch s;
        c.change(*s.plan);
        const auto watched = s.runner->watchedNow(*s.plan);
        EXPECT_EQ(watched.list(), c.watched);
        // The same list is stored with the stretch that opens now.
        s.runner->dropped(*s.plan);
        EXPECT_EQ(s.detachment().watched, c.watched);
        EXPECT_EQ(s.runner->away->watched, watched);
    }
}

TEST(SensorAway, AConnectionDroppedInAStepWithTheFiltersArmedEndsOnlyThatStep) {
    using Command = LivePlan::Command;
    using Event = LivePlan::Event;
    const auto dropFail = Command::Fail{LiveError::ConnectionDropped{Radio::capB}};
    for (const bool armed : {true, false}) {
        SCOPED_TRACE(armed ? "armed" : "not armed");
        Stretch s;
        auto& runner = *s.runner;
        if (armed) runner.armed = s.plan->captureFilters();
        for (const Radio radio : {Radio::capA, Radio::capB}) runner.sweeps[radio] = LiveSession::Runner::Sweep{};
        // The tick's commands: a milestone whose step drops, then a command that must still run.
        const LiveSession::Runner::PlanAsk ask = [&](const Event& event) -> std::vector<Command> {
            if (std::holds_alternative<Event::Tick>(event.value))
                return {Command::Mark{LivePlan::Milestone::focus}, Command::StopSweep{Radio::capA}};
            if (std::holds_alternative<Event::Reached>(event.value))
                return {Command(dropFail), Command::StopSweep{Radio::capB}};
            return {};
        };
        const auto mark = lastLogID();
        const auto failure = s.failure([&] { runner.step(Event::Tick{}, ask, &*s.plan); });
        if (!armed) {
            EXPECT_EQ(failure, LiveError(LiveError::ConnectionDropped{Radio::capB}).description());
            EXPECT_FALSE(runner.away);
            continue;
        }
        EXPECT_EQ(failure, "no failure");
        ASSERT_TRUE(runner.away);
        EXPECT_EQ(s.detachment().cause, "dropped");
        const auto lines = logLinesSince(mark, "plan");
        EXPECT_NE(std::find(lines.begin(), lines.end(), "notice the connection dropped (capB) with the filters armed"),
                  lines.end());
        // The nested step ended at the drop; the enclosing one went on.
        EXPECT_FALSE(runner.sweeps.contains(Radio::capA));
        EXPECT_TRUE(runner.sweeps.contains(Radio::capB));
        // Away now: the same drop is the session's end.
        EXPECT_EQ(s.failure([&] { runner.step(Event::Reached{LivePlan::Milestone::focus}, ask, &*s.plan); }),
                  LiveError(LiveError::ConnectionDropped{Radio::capB}).description());
    }
}

TEST(SensorAway, ALostClaimGoesAwayWhenTheRecorderRecordsOn) {
    struct Case {
        const char* name;
        bool armed;
        std::function<void(TestLink&)> sensor;
        std::string failure; ///< "away" when the session went away
    };
    const auto connectionFailure = [](TestLink& link) {
        link.lineStream.sender().finish(); // the holder command names nobody
        link.claimStream.sender().finish(std::make_exception_ptr(SensorError::noAnswer("claim", 8)));
    };
    for (const Case& c : std::vector<Case>{
             {"the recorder holds the claim", false,
              [](TestLink& link) {
                  link.lineStream.sender().send(holderLine(sessionName, true));
                  link.lineStream.sender().finish();
              },
              "away"},
             {"unreachable at once with the filters armed", true, connectionFailure, "away"},
             {"unreachable at once without them", false, connectionFailure,
              LiveError(LiveError::ConnectionDropped{Radio::capA}).description()},
         }) {
        SCOPED_TRACE(c.name);
        Stretch s;
        if (c.armed) s.runner->armed = s.plan->captureFilters();
        c.sensor(*s.sensor.link);
        const auto failure = s.failure([&] { s.runner->lostClaim(*s.plan); });
        EXPECT_EQ(s.runner->away ? "away" : failure, c.failure);
        if (s.runner->away) {
            EXPECT_EQ(updatesOf<LiveUpdate::Dropped>(s.updates()).size(), 1U);
        }
    }
}

TEST(SensorAway, DetachOpensTheStretchUnlessRefusedOrTheRecorderFails) {
    {
        Stretch s;
        const auto mark = lastLogID();
        s.detach();
        const double now = s.sensor.clock.now();
        const auto& runner = *s.runner;
        EXPECT_FALSE(runner.away->seenGone);
        EXPECT_FALSE(runner.holding);
        EXPECT_TRUE(s.plan->detached);
        EXPECT_EQ(runner.metadata.clock.measurements.size(), 1U);
        // Dated on the sensor's clock by the measurement just taken (2 s ahead).
        EXPECT_EQ(s.detachment().start, now);
        EXPECT_NEAR(s.detachment().piStart, now + 2, 1e-6);
        EXPECT_FALSE(s.detachment().cause);
        EXPECT_TRUE(s.started(shellLine(SensorCommand::RecordStart{sessionName, s.plan->captureFilters()}, sessionName)));
        EXPECT_EQ(logLinesSince(mark, "plan").back(), "notice the sensor detached: its recorder holds the claim");
        EXPECT_EQ(updatesOf<LiveUpdate::Detached>(s.updates()), std::vector<LiveUpdate::Detached>{{now}});
    }
    struct Case {
        const char* name;
        std::function<void(Stretch&)> prepare;
        std::string warning;
    };
    for (const Case& c : std::vector<Case>{
             {"a fetch still runs", [](Stretch& s) { s.runner->fetching = std::make_unique<FetchTask>(); },
              "No Detach: the sensor’s last files are still being fetched"},
             {"the recorder does not start",
              [](Stretch& s) {
                  s.sensor.answers[shellLine(SensorCommand::RecordStart{sessionName, s.plan->captureFilters()})] =
                      [](std::stop_token) -> std::string {
                      throw SensorError::commandFailed("record start", 1, "too little space\non the card");
                  };
              },
              "The sensor’s recorder did not start, so the sensor stays attached: " +
                  Log::oneLine(SensorError::commandFailed("record start", 1, "too little space\non the card").what())},
         }) {
        SCOPED_TRACE(c.name);
        Stretch s;
        c.prepare(s);
        s.runner->detach(*s.plan);
        EXPECT_FALSE(s.runner->away);
        EXPECT_FALSE(s.runner->metadata.detachments);
        EXPECT_TRUE(s.runner->holding);
        EXPECT_FALSE(s.plan->detached); // the captures go on
        EXPECT_EQ(warningsOf(s.updates()), std::vector<std::string>{c.warning});
    }
}

TEST(SensorAway, ThePollReportsTheSensorGoneOnceAndItsReturnReattaches) {
    Stretch s;
    s.detach();
    auto& runner = *s.runner;
    // Before any silence an answer changes nothing: the user reattaches a sensor that never left.
    EXPECT_TRUE(s.handle(Message::SensorAnswered{true}));
    EXPECT_TRUE(runner.away);
    const auto mark = lastLogID();
    EXPECT_TRUE(s.handle(Message::SensorAnswered{false}));
    EXPECT_TRUE(s.handle(Message::SensorAnswered{false}));
    EXPECT_EQ(logLinesSince(mark, "plan"), std::vector<std::string>{"notice the sensor is away: it did not answer"});
    EXPECT_TRUE(runner.away->seenGone);

    s.claimable();
    EXPECT_TRUE(s.handle(Message::SensorAnswered{true}));
    EXPECT_FALSE(runner.away);
    EXPECT_TRUE(runner.holding);
    EXPECT_TRUE(runner.fetching);
    EXPECT_FALSE(s.plan->detached);
    EXPECT_EQ(s.detachment().end, s.sensor.clock.now());
    EXPECT_EQ(runner.metadata.clock.measurements.size(), 2U);
    // An answer of the poll cancelled at the reattach is ignored.
    EXPECT_TRUE(s.handle(Message::SensorAnswered{false}));
    const auto& updates = s.updates();
    EXPECT_EQ(updatesOf<LiveUpdate::SensorGone>(updates).size(), 1U);
    EXPECT_EQ(updatesOf<LiveUpdate::Reattached>(updates).size(), 1U);
    EXPECT_TRUE(warningsOf(updates).empty());
}

TEST(SensorAway, AFlappingSensorWarnsOnceAStretchAndTheUsersReattachEveryTime) {
    Stretch s;
    s.detach();
    auto& runner = *s.runner;
    runner.away->seenGone = true;
    // Each probe answers and each measurement after it fails at its first round.
    std::atomic<int> calls{0};
    const std::string date = shellLine(SensorCommand::Clock{});
    s.sensor.answers[date] = [&](std::stop_token) -> std::string {
        if (++calls % 2 == 0) throw SensorError::noAnswer("date", 8);
        return fmt::format("{:.9f}\n", s.sensor.clock.now() + 2);
    };
    for (int second = 0; second < 60; second += 3) {
        // Stale timers of the previous probe sleep on the clock until the reaper joins them.
        Reaper::shared().drain();
        s.sensor.clock.waitForSleepers(1);
        s.sensor.clock.advance(sensorPollPause);
        auto message = runner.messages.receive();
        ASSERT_TRUE(message);
        ASSERT_TRUE(std::holds_alternative<Message::SensorAnswered>(message->value));
        EXPECT_TRUE(std::get<Message::SensorAnswered>(message->value).answered);
        EXPECT_TRUE(s.handle(std::move(*message)));
    }
    ASSERT_TRUE(runner.away);
    EXPECT_GE(calls.load(), 40);
    EXPECT_TRUE(s.handle(Message::Reattach{}));
    EXPECT_TRUE(s.handle(Message::Reattach{}));
    EXPECT_TRUE(runner.away);
    EXPECT_FALSE(s.detachment().end);
    EXPECT_EQ(warningsOf(s.updates()), std::vector<std::string>(3, "Reattach: the sensor does not answer yet"));
}

TEST(SensorAway, ASensorThatRestartedWhileAwayIsFetchedAndEndsTheSession) {
    Stretch s;
    s.detach();
    auto& runner = *s.runner;
    const ClockModel before = runner.metadata.clock;
    // Its clock came back 3 s behind the one measured before.
    s.sensor.answers[shellLine(SensorCommand::Clock{})] = [&](std::stop_token) {
        return fmt::format("{:.9f}\n", s.sensor.clock.now() - 1);
    };
    s.answer(SensorCommand::RecordSessions{},
             "record session=20261227-180000-0001 state=running since=1\nrecord session=" + sessionName +
                 " state=ended\n");
    s.claimable();
    const auto mark = lastLogID();
    EXPECT_FALSE(s.handle(Message::Reattach{}));

    EXPECT_FALSE(runner.away);
    EXPECT_EQ(runner.metadata.clock, before);
    ASSERT_TRUE(s.detachment().clockAfter);
    EXPECT_NEAR(s.detachment().clockAfter->offset, -1, 1e-6);
    EXPECT_EQ(s.detachment().end, s.sensor.clock.now());
    EXPECT_EQ(runner.metadata.failure,
              "the sensor lost its power while it was away, so its recording is fetched and the session ended");
    EXPECT_TRUE(s.plan->detached); // not stepped: the session ends
    EXPECT_TRUE(runner.fetching);
    const auto lines = logLinesSince(mark, "plan");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "error Reattach: the recorder ended without its end, the Pi restarted; its clock -1.0000 s "
                        "from the Mac now, kept out of the clock model"),
              lines.end());

    // The loop's end waits for the fetch (its first pause of 2 s, then the sensor's failures).
    auto settled = std::async(std::launch::async, [&] { runner.settleAway(*s.plan); });
    s.endFetchPause();
    settled.get();
    EXPECT_FALSE(runner.fetching);
    EXPECT_TRUE(s.detachment().failure);
    const auto& updates = s.updates();
    EXPECT_TRUE(updatesOf<LiveUpdate::Reattached>(updates).empty());
    EXPECT_EQ(updatesOf<LiveUpdate::Fetched>(updates).size(), 1U);
    EXPECT_EQ(warningsOf(updates).front(), "The sensor lost its power while it was away. Its recording is fetched and "
                                           "the session ends. Start a new session to go on.");
}

// The sensor refused its recorder at the hand-over (the card at its reserve): that is no restart.
// The clock goes on, the plan reattaches, and the session says that nothing was recorded and why.
TEST(SensorAway, AReattachAfterARefusedHandOverSaysNothingWasRecordedAndWhyNotThatTheSensorRestarted) {
    Stretch s;
    s.detach();
    auto& runner = *s.runner;
    runner.away->seenGone = true;
    const std::string ended = "record session=" + sessionName +
                              " state=ended reason=refused ended=1766860100.000 why=space cause=dropped-channel\n";
    s.answer(SensorCommand::RecordSessions{}, ended);
    s.answer(SensorCommand::RecordList{sessionName}, ended);
    s.claimable();
    const std::size_t measured = runner.metadata.clock.measurements.size();
    const auto mark = lastLogID();
    EXPECT_FALSE(runner.reattach(*s.plan, false));

    const std::string why = "the sensor’s recorder did not start when the connection dropped, so nothing was "
                            "recorded while the sensor was away: the card had no more free space than the recorder "
                            "leaves";
    EXPECT_FALSE(runner.away);
    EXPECT_EQ(runner.metadata.clock.measurements.size(), measured + 1);
    EXPECT_FALSE(s.detachment().clockAfter);
    EXPECT_FALSE(s.plan->detached); // stepped: the session goes on
    EXPECT_FALSE(runner.metadata.failure);
    EXPECT_EQ(s.detachment().failure, why);
    const auto lines = logLinesSince(mark, "plan");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "error Reattach: " + why), lines.end());
    for (const auto& line : lines) EXPECT_EQ(line.find("restarted"), std::string::npos) << line;

    auto settled = std::async(std::launch::async, [&] { runner.settleAway(*s.plan); });
    s.endFetchPause();
    settled.get();
    const auto& updates = s.updates();
    EXPECT_EQ(updatesOf<LiveUpdate::Reattached>(updates).size(), 1U);
    EXPECT_EQ(updatesOf<LiveUpdate::Clock>(updates).size(), 2U);
    const auto fetched = updatesOf<LiveUpdate::Fetched>(updates);
    ASSERT_EQ(fetched.size(), 1U);
    EXPECT_EQ(fetched.front().detachment.failure, why);
    EXPECT_EQ(fetched.front().detachment.recorder, "refused");
    const auto warnings = warningsOf(updates);
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.front(), "The sensor’s recorder did not start when the connection dropped, so nothing was "
                                "recorded while the sensor was away: the card had no more free space than the "
                                "recorder leaves.");
    EXPECT_EQ(s.stored()->at(0).failure, why);
}

TEST(SensorAway, AClaimBackRefusedLeavesTheRecordingOnTheSensorAndEndsTheSession) {
    Stretch s;
    s.detach();
    auto& runner = *s.runner;
    s.sensor.link->claimStream.sender().send(holderLine("20261227-180000-0001"));
    const auto failure = s.failure([&] { runner.reattach(*s.plan, false); });
    SensorHolder other;
    other.session = "20261227-180000-0001";
    other.host = "mac-a";
    other.since = 1766860000;
    const std::string error = LiveError(LiveError::Held{other}).description();
    EXPECT_EQ(failure, error);
    const std::string text = "the sensor could not be claimed back (" + Log::oneLine(error) +
                             "), so its recording stayed on the sensor";
    EXPECT_EQ(s.detachment().failure, text);
    EXPECT_TRUE(s.detachment().end);
    EXPECT_FALSE(runner.away);
    EXPECT_FALSE(runner.fetching);
    EXPECT_EQ(warningsOf(s.updates()), std::vector<std::string>{"Reattach: " + text});
    const auto written = SessionDirectory(s.folder.path / "session").readMetadata();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->detachments, runner.metadata.detachments);
}

TEST(SensorAway, AClaimBackThatNeverAnswersEndsAtTheStopOrTheRunsCancellation) {
    for (const bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "stopped" : "cancelled");
        Stretch s; // the claim taken back prints nothing
        s.detach();
        auto& runner = *s.runner;
        EXPECT_EQ(failureAtAMuteClaim(s.sensor, runner, stopped, [&] { runner.reattach(*s.plan, false); }),
                  stopped ? LiveSession::Stopped().what() : CancellationError().what());
        EXPECT_FALSE(runner.away);
        EXPECT_FALSE(runner.fetching);
        EXPECT_EQ(s.detachment().failure,
                  "the session ended before the sensor was claimed back, so its recording stayed on the sensor");
        EXPECT_TRUE(warningsOf(s.updates()).empty());
    }
}

TEST(SensorAway, ADropInTheStepOfARefusedTuneIsAStretchAway) {
    using Command = LivePlan::Command;
    using Event = LivePlan::Event;
    Stretch s;
    auto& runner = *s.runner;
    runner.armed = s.plan->captureFilters();
    const SensorCommand::Tune tune{Radio::capA, 5180, 20, std::nullopt};
    s.sensor.answers[shellLine(tune)] = [](std::stop_token) -> std::string {
        throw SensorError::commandFailed("tune", 1, "busy");
    };
    std::vector<Event> heard;
    const LiveSession::Runner::PlanAsk ask = [&](const Event& event) -> std::vector<Command> {
        heard.push_back(event);
        if (std::holds_alternative<Event::Tick>(event.value))
            return {Command::Tune{tune, SessionMetadata::Tune::Reason::serving()}};
        if (std::holds_alternative<Event::TuneRefused>(event.value))
            return {Command::Fail{LiveError::ConnectionDropped{Radio::capA}}};
        return {};
    };
    EXPECT_EQ(s.failure([&] { runner.step(Event::Tick{}, ask, &*s.plan); }), "no failure");
    ASSERT_EQ(heard.size(), 2U);
    EXPECT_TRUE(std::holds_alternative<Event::TuneRefused>(heard[1].value));
    ASSERT_TRUE(runner.away);
    EXPECT_EQ(s.detachment().cause, "dropped");
    EXPECT_EQ(updatesOf<LiveUpdate::Dropped>(s.updates()).size(), 1U);
}

TEST(SensorAway, AFailureWhileTheSensorIsAwayLeavesTheSentenceInTheSessionFile) {
    using Command = LivePlan::Command;
    using Event = LivePlan::Event;
    Stretch s;
    s.recordAFrame();
    s.detach();
    auto& runner = *s.runner;
    const LiveError failure(LiveError::SensorIncomplete{});
    const LiveSession::Runner::PlanAsk ask = [&](const Event&) -> std::vector<Command> {
        return {Command::Fail{failure}};
    };
    std::exception_ptr error;
    try {
        runner.step(Event::Tick{}, ask, &*s.plan);
    } catch (...) {
        error = std::current_exception();
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(s.failure([&] { runner.failedEnd(error); }), failure.what());
    EXPECT_FALSE(runner.away);
    const auto written = SessionDirectory(s.folder.path / "session").readMetadata();
    ASSERT_TRUE(written && written->detachments);
    ASSERT_EQ(written->detachments->size(), 1U);
    EXPECT_EQ(written->detachments->at(0).failure,
              "the session ended with the sensor away, so its recording stayed on the sensor");
    EXPECT_FALSE(written->detachments->at(0).end);
    EXPECT_EQ(written->failure, std::string(failure.what()));
}

TEST(SensorAway, TheEndReattachesAnAnsweringSensorQuietlyAndWaitsForItsFetch) {
    Stretch s;
    s.detach();
    auto& runner = *s.runner;
    runner.survey.reset();
    runner.surveyGone = true;
    runner.tunedPrimary[Radio::capA] = 5180;
    s.claimable();
    runner.session.control->stop(); // the session's own link now gives up at once
    const auto mark = lastLogID();
    auto settled = std::async(std::launch::async, [&] { runner.settleAway(*s.plan); });
    s.endFetchPause();
    settled.get();

    EXPECT_FALSE(runner.away);
    EXPECT_FALSE(runner.fetching);
    EXPECT_TRUE(s.plan->detached); // no plan step
    EXPECT_FALSE(runner.survey);
    EXPECT_TRUE(runner.surveyGone);
    EXPECT_EQ(s.detachment().end, s.sensor.clock.now() - 2);
    for (const auto& line : logLinesSince(mark, "plan")) EXPECT_EQ(line.find("event "), std::string::npos) << line;
    // The fetch went over a link of the session's name that the stop did not cut off.
    EXPECT_TRUE(s.started(shellLine(SensorCommand::RecordList{sessionName}, sessionName)));
    const auto& updates = s.updates();
    EXPECT_EQ(updatesOf<LiveUpdate::Fetched>(updates).size(), 1U);
    EXPECT_EQ(updatesOf<LiveUpdate::Reattached>(updates).size(), 1U);
    // Only the fetch's own failure: nothing says that the sensor does not answer.
    for (const auto& warning : warningsOf(updates)) EXPECT_TRUE(warning.starts_with("Not all of the")) << warning;
}

TEST(SensorAway, TheEndWithASilentSensorLeavesItsRecordingThere) {
    Stretch s;
    auto& runner = *s.runner;
    runner.metadata.detachments = std::vector<Detachment>{Detachment::beginning(10, 12)};
    runner.away.emplace();
    s.sensor.answers[shellLine(SensorCommand::Clock{})] = [](std::stop_token stop) {
        return TestLink::hang(SensorCommand::Clock{}, stop);
    };
    auto settled = std::async(std::launch::async, [&] { runner.settleAway(*s.plan); });
    s.sensor.clock.waitForSleepers(1);
    s.sensor.clock.advance(sensorProbeLimit);
    settled.get();
    EXPECT_FALSE(runner.away);
    EXPECT_EQ(s.detachment().failure, "the session ended with the sensor away, so its recording stayed on the sensor");
    EXPECT_FALSE(s.detachment().end);
    EXPECT_EQ(warningsOf(s.updates()),
              std::vector<std::string>{"The session ended with the sensor away. Its recording stayed on the sensor"});
}

TEST(SensorAway, TheEndWaitsForARunningFetchAtMostTheFetchLimit) {
    Stretch s;
    auto& runner = *s.runner;
    runner.metadata.detachments = std::vector<Detachment>{Detachment::beginning(10, 12)};
    const double started = s.sensor.clock.now();
    std::promise<LiveSession::Fetch> promise;
    auto fetch = std::make_unique<FetchTask>();
    fetch->fetch = promise.get_future();
    // A fetch that would go on for a long while, cut off by its stop.
    fetch->thread = std::jthread([&clock = s.sensor.clock, promise = std::move(promise)](std::stop_token stop) mutable {
        try {
            clock.sleep(1000, stop);
        } catch (const CancellationError&) {
        }
        LiveSession::Fetch cut;
        cut.failure = "cut off";
        promise.set_value(std::move(cut));
    });
    runner.fetching = std::move(fetch);
    auto settled = std::async(std::launch::async, [&] { runner.settleAway(*s.plan); });
    s.sensor.clock.waitForSleepers(2);
    s.sensor.clock.advance(recorderFetchLimit - 1);
    EXPECT_EQ(settled.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    s.sensor.clock.advance(1);
    settled.get();
    EXPECT_EQ(s.sensor.clock.now(), started + recorderFetchLimit);
    EXPECT_FALSE(runner.fetching);
    EXPECT_EQ(s.detachment().failure, "cut off");
    EXPECT_EQ(updatesOf<LiveUpdate::Fetched>(s.updates()).size(), 1U);
}

TEST(SensorAway, TheLoopSettlesTheStretchWhenTheOwnerStops) {
    Stretch s;
    auto& runner = *s.runner;
    runner.metadata.detachments = std::vector<Detachment>{Detachment::beginning(10, 12)};
    runner.away.emplace();
    s.sensor.answers[shellLine(SensorCommand::Clock{})] = [](std::stop_token stop) {
        return TestLink::hang(SensorCommand::Clock{}, stop);
    };
    runner.post.send(Message::Stop{});
    auto looped = std::async(std::launch::async, [&] { runner.loop(*s.plan); });
    s.sensor.clock.waitForSleepers(1);
    s.sensor.clock.advance(sensorProbeLimit);
    looped.get();
    EXPECT_FALSE(runner.away);
    EXPECT_EQ(s.detachment().failure, "the session ended with the sensor away, so its recording stayed on the sensor");
}

} // namespace

namespace {

// Whatever way the owner's stop reaches the run while the sensor is away, the end makes its last
// attempt to take the sensor back as the stop's own message does: a sensor that answers then is
// taken back and its recorder's files are fetched and told, a silent one keeps its recording and
// the stretch says so. Nothing of the run is left running.
TEST(SensorAway, AStopDuringTheReattachsClockCheckEndsTheStretchAndTellsItsFetch) {
    const testkit::HangGuard guard("a stop during a reattach's clock check");
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "the sensor answers after the stop" : "the sensor stays silent");
        const auto before = threads();
        {
            Stretch s;
            s.recordAFrame();
            s.detach();
            s.claimable();
            auto& runner = *s.runner;
            // The reattach's clock check waits until the stop; afterwards the sensor answers, or never.
            auto dates = std::make_shared<std::atomic<int>>(0);
            auto checking = std::make_shared<Gate>();
            s.sensor.answers[shellLine(SensorCommand::Clock{})] = [&s, dates, checking,
                                                                   answers](std::stop_token stop) -> std::string {
                if (dates->fetch_add(1) == 0 || !answers) {
                    checking->open();
                    return TestLink::hang(SensorCommand::Clock{}, stop);
                }
                return fmt::format("{:.9f}\n", s.sensor.clock.now() + 2);
            };
            runner.session.control->install(runner.post);
            runner.post.send(Message::Reattach{});
            auto ran = std::async(std::launch::async, [&] { s.runToTheEnd(); });
            checking->wait({});
            runner.session.control->stop();
            if (answers) {
                // Taken back at once: the fetch's pause before it lists the recording.
                s.endFetchPause();
            } else {
                // The poll's pause and the end's probe of the sensor.
                s.sensor.clock.waitForSleepers(2);
                s.sensor.clock.advance(sensorProbeLimit);
            }
            ran.get();

            EXPECT_FALSE(runner.away);
            EXPECT_FALSE(runner.fetching);
            EXPECT_FALSE(runner.holding);
            EXPECT_FALSE(runner.arming);
            const auto& stretch = s.detachment();
            ASSERT_TRUE(stretch.failure);
            if (answers) {
                EXPECT_TRUE(stretch.end);
                // The fetch's own sentence: this sensor lists nothing.
                EXPECT_TRUE(stretch.failure->starts_with("the sensor’s recording could not be listed: "))
                    << *stretch.failure;
                EXPECT_EQ(updatesOf<LiveUpdate::Fetched>(s.updates()).size(), 1U);
            } else {
                EXPECT_FALSE(stretch.end);
                EXPECT_EQ(*stretch.failure,
                          "the session ended with the sensor away, so its recording stayed on the sensor");
                EXPECT_TRUE(updatesOf<LiveUpdate::Fetched>(s.updates()).empty());
            }
            EXPECT_EQ(s.stored(), runner.metadata.detachments);
        }
        Reaper::shared().drain();
        EXPECT_TRUE(testkit::holdsWithin(std::chrono::seconds(5), [&] { return threads() <= before; }))
            << threads() << " threads, " << before << " before";
        EXPECT_TRUE(testkit::childProcesses().empty());
    }
}

// A fetch under way when the owner stops the session is given its limit and told; when the
// consumer lets the run go, it is cut off at once and told all the same.
TEST(SensorAway, AFetchUnderWayAtTheStopOrTheLetGoIsToldInTheSessionFile) {
    const testkit::HangGuard guard("the end of a run with a fetch under way");
    for (const bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "stopped" : "let go");
        const auto before = threads();
        {
            Stretch s;
            s.recordAFrame();
            auto& runner = *s.runner;
            std::stop_source letGo;
            runner.cancelled = letGo.get_token();
            // The sensor lists its recording only when the fetch's stop ends the wait.
            s.sensor.answers[shellLine(SensorCommand::RecordList{sessionName})] = [](std::stop_token stop) {
                return TestLink::hang(SensorCommand::RecordList{sessionName}, stop);
            };
            // Taken back after a stretch away, the fetch of its recorder's files runs, as the reattach
            // leaves it.
            runner.metadata.detachments = std::vector<Detachment>{Detachment::beginning(10, 12)};
            runner.fetching = std::make_unique<FetchTask>(runFetch(runner.probeLink(), sessionName, runner.recorders,
                                                                   {}, {}, runner.session.clock, 0, true, runner.post));
            runner.session.control->install(runner.post);
            if (stopped) {
                runner.session.control->stop();
            } else {
                letGo.request_stop();
            }
            const double at = s.sensor.clock.now();
            auto ran = std::async(std::launch::async, [&] { s.runToTheEnd(); });
            if (stopped) {
                // The fetch's pause and its limit at the end.
                s.sensor.clock.waitForSleepers(2);
                s.sensor.clock.advance(recorderFetchLimit);
            }
            ran.get();

            EXPECT_FALSE(runner.fetching);
            // Stopped, the fetch ran to its limit; let go, it ended at once.
            EXPECT_EQ(s.sensor.clock.now() - at, stopped ? recorderFetchLimit : 0);
            ASSERT_TRUE(s.detachment().failure);
            EXPECT_EQ(*s.detachment().failure, "the fetch was cut off at Stop before the sensor listed its recording");
            EXPECT_EQ(updatesOf<LiveUpdate::Fetched>(s.updates()).size(), 1U);
            EXPECT_EQ(s.stored(), runner.metadata.detachments);
        }
        Reaper::shared().drain();
        EXPECT_TRUE(testkit::holdsWithin(std::chrono::seconds(5), [&] { return threads() <= before; }))
            << threads() << " threads, " << before << " before";
        EXPECT_TRUE(testkit::childProcesses().empty());
    }
}

} // namespace
