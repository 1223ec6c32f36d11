// The live run's commands, attempts, publishing and closing over scripted sessions.

#include "RunFixture.hpp"

#include "host/Reaper.hpp"
#include "live/runner/values/LiveError.hpp"
#include "recording/SessionDirectory.hpp"

#include <fstream>
#include <future>

namespace veltrane {
namespace {

using namespace veltrane::testing;
using Phase = LiveState::Phase;
using Kind = SessionMetadata::Capture::Kind;

// Everything but the start time is empty or default, which is enough for tests that look at phases
// and not at the metadata itself.
SessionMetadata metadataOf(double started) {
    return SessionMetadata::starting({}, ClockModel{}, EngineConfiguration::defaults(), started);
}

// This moves the phase to Finished but does not release the sensor. For that the session's update
// stream has to end too.
LiveUpdate finishedUpdate() {
    return LiveUpdate::Finished{metadataOf(1000), SessionAnalyzer(std::nullopt, std::nullopt)};
}

struct LiveRunTest : RunFixture {
    // A started run whose first session is attached; the changes of the start are taken.
    std::pair<std::shared_ptr<LiveRun>, std::shared_ptr<ScriptedSession>> attached(SessionStart s) {
        auto run = LiveRun::make(std::move(s), services());
        // Counted before the start because one test may attach several runs to the same scripted
        // sessions: with two already made, this waits for the third.
        const auto before = sessions->count();
        run->start();
        auto session = sessions->waitFor(before + 1);
        // Takes the changes of the start and the attach, so that the next change a test reads is
        // the one its own update caused.
        drain(*run);
        return {run, session};
    }
    // Sends an update and returns the change it published.
    static LiveRun::Change fed(LiveRun& run, ScriptedSession& session, LiveUpdate update) {
        // The caller must have read the earlier changes first: `next` hands out the oldest unread
        // one, which would otherwise be taken for this update's.
        session.updates.send(std::move(update));
        auto change = next(run);
        EXPECT_TRUE(change);
        // Without a change the expectation above has already failed. The initial state stands in
        // so that the test goes on instead of reading an empty optional.
        return change ? std::move(*change) : LiveRun::Change{run.initial(), std::nullopt};
    }
};

TEST_F(LiveRunTest, ALifecycleFromStartToTheReleasedSensor) {
    auto run = LiveRun::make(start(), services());
    EXPECT_EQ(run->initial().live.phase, Phase(Phase::Connecting{}));
    EXPECT_TRUE(drain(*run).empty()) << "nothing is published at construction";

    run->start();
    auto session = sessions->waitFor(1);
    auto started = drain(*run);
    ASSERT_EQ(started.size(), 2u); // the start, then the attached session
    // The run counts as holding the sensor from its first published change, before a session is
    // attached.
    EXPECT_TRUE(started[0].state.holdsSensor);
    EXPECT_FALSE(started[0].event);
    EXPECT_EQ(idle->held, 1);
    EXPECT_EQ(idle->reasons, std::vector<std::string>{"A Veltrane session records"});

    // A hop is the first sign of a running sweep and takes the phase from Connecting to
    // Discovering.
    EXPECT_EQ(fed(*run, *session, LiveUpdate::Hop{SweepHop{}}).state.live.phase, Phase(Phase::Discovering{}));
    auto capturing = fed(*run, *session, LiveUpdate::Capturing{Radio::capA, Kind::focus, "filter"});
    EXPECT_EQ(capturing.state.live.phase, Phase(Phase::Focusing{}));
    ASSERT_TRUE(capturing.event && capturing.event->is<LiveRun::Event::Session>());
    EXPECT_TRUE(std::holds_alternative<LiveUpdate::Capturing>(
        std::get<LiveRun::Event::Session>(capturing.event->value).update.value));

    auto finished = fed(*run, *session, finishedUpdate());
    EXPECT_EQ(finished.state.live.phase, Phase(Phase::Finished{}));
    EXPECT_TRUE(finished.state.finished);
    EXPECT_TRUE(finished.state.holdsSensor);
    EXPECT_EQ(idle->held, 1) << "a finished run holds sleep off until the sensor is released";

    // The end of the stream, not the Finished update, is what releases the sensor, lets the
    // computer sleep and closes the changes of a finished run.
    session->updates.finish();
    auto released = next(*run);
    ASSERT_TRUE(released);
    EXPECT_FALSE(released->state.holdsSensor);
    EXPECT_FALSE(next(*run)) << "the stream ends once the sensor is released";
    EXPECT_EQ(idle->held, 0);
    // The sleep hold frames the phases: it is taken before Connecting is logged and given back
    // after Finished.
    EXPECT_EQ(plan.read(), (std::vector<std::string>{"the Mac kept from idle sleep", "live: Connecting",
                                                      "live: Looking for the client", "live: Recording",
                                                      "live: Finished", "the Mac free to sleep again"}));
}

TEST_F(LiveRunTest, ASecondStartStartsNothing) {
    auto [run, session] = attached(start());
    run->start();
    EXPECT_TRUE(drain(*run).empty());
    EXPECT_EQ(sessions->count(), 1u);
}

// Holds the channel list until the test lets it go, so that commands come before the attach.
class HeldChannels final : public SensorLink {
public:
    mutable std::mutex mutex;
    // The `_any` variant is needed because its wait takes a stop token, and a plain condition
    // variable's does not.
    mutable std::condition_variable_any changed;
    // Guarded by `mutex`.
    bool go = false;
    using SensorLink::run;
    std::string run(const SensorCommand&, std::stop_token stop) const override {
        std::unique_lock lock(mutex);
        // Returns when `go` is set or when a stop is requested, so a task that is being stopped
        // does not hang here. Either way the same list is handed back.
        changed.wait(lock, stop, [&] { return go; });
        return "1\n";
    }
    CaptureStream capture(Radio, const std::string&) const override { return {}; }
    void release() {
        {
            // Set under the lock, so that a waiter that has just seen `go` as false cannot miss
            // the notification and sleep on.
            std::lock_guard lock(mutex);
            go = true;
        }
        changed.notify_all();
    }
};

TEST_F(LiveRunTest, AStopBeforeTheAttachStopsTheSessionAsItIsAttached) {
    auto held = std::make_shared<HeldChannels>();
    auto s = start();
    // With no channel given, the run has to ask the link for its list before it can build a
    // session. That request blocks in HeldChannels and leaves room for commands before the attach.
    s.options.channel.reset();
    s.link = held;
    auto run = LiveRun::make(s, services());
    run->start();
    run->stop();
    run->mark("too early"); // no session yet: nothing
    drain(*run);
    held->release();
    auto session = sessions->waitFor(1);
    // The stop came when there was no session to pass it to, so the run has to remember it and
    // apply it at the attach.
    EXPECT_TRUE(session->session->control->stopped());
    EXPECT_FALSE(session->session->options.sweepChannels.empty()) << "the sensor's channel list";
    session->updates.finish();
    // The session ended before it ran: the attempt ends without a finish, and the stream stays open.
    std::optional<LiveRun::State> ended;
    // Reads up to the change that releases the sensor. Draining to the end of the stream would not
    // do, since an attempt that did not finish leaves it open.
    while (auto change = next(*run))
        if (!change->state.holdsSensor) {
            ended = change->state;
            break;
        }
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->live.phase, Phase(Phase::Connecting{}));
    EXPECT_EQ(idle->held, 0);
}

TEST_F(LiveRunTest, ChannelListFailureFailsTheAttempt) {
    auto s = start();
    s.options.channel.reset();
    link->channelsFailure = "no radios";
    auto run = LiveRun::make(s, services());
    run->start();
    std::optional<LiveRun::State> failed;
    while (auto change = next(*run)) {
        // Both conditions are needed: the failure alone does not show that the sensor was given
        // back.
        if (change->state.live.phase.failure() && !change->state.holdsSensor) {
            failed = change->state;
            break;
        }
    }
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->error);
    EXPECT_EQ(sessions->count(), 0u) << "the session is never built";
}

TEST_F(LiveRunTest, MarksAndTheirTexts) {
    auto [run, session] = attached(start());
    // Marks are dropped until a capture runs: no change is published and, as the count of posted
    // messages below shows, nothing reaches the session.
    run->mark("while connecting");
    EXPECT_TRUE(drain(*run).empty());

    fed(*run, *session, LiveUpdate::Capturing{Radio::capA, Kind::focus, ""});
    // The mark's time is read from the run's clock, hence 1010 in both marks below.
    clock->set(1010);
    run->mark("first");
    run->mark(std::nullopt);
    auto marked = drain(*run);
    ASSERT_EQ(marked.size(), 2u);
    EXPECT_EQ(marked[1].state.live.marks,
              (std::vector<SessionMetadata::Mark>{{1010, "first"}, {1010, std::nullopt}}));

    // Two marks exist, so the valid indexes are 0 and 1. Indexes 2 and -1 fall just outside on
    // either side and are ignored.
    run->markText(2, "past the end");
    run->markText(-1, "before the start");
    EXPECT_TRUE(drain(*run).empty());
    // A text of nothing but white space clears the mark's text: "first" becomes no text. The next
    // one is trimmed to "door opened" in the state.
    run->markText(0, " \n\t ");
    run->markText(1, "  door opened\n");
    auto texts = drain(*run);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1].state.live.marks,
              (std::vector<SessionMetadata::Mark>{{1010, std::nullopt}, {1010, "door opened"}}));

    auto posted = session->takePosted();
    // Two marks and two texts. The mark made while connecting and the two texts with bad indexes
    // were not passed on.
    ASSERT_EQ(posted.size(), 4u);
    const auto* untrimmed = std::get_if<LiveSession::Message::MarkText>(&posted[3].value);
    ASSERT_TRUE(untrimmed);
    EXPECT_EQ(untrimmed->text, "  door opened\n") << "the session gets the text as typed";

    fed(*run, *session, finishedUpdate());
    run->mark("after the finish");
    EXPECT_TRUE(drain(*run).empty());
}

TEST_F(LiveRunTest, DetachReattachAndTakeOverOnlyWhereTheyApply) {
    auto [run, session] = attached(start());
    // Taking the messages empties the list, so a count covers what was posted since the count
    // before it.
    const auto posted = [&] { return session->takePosted().size(); };
    fed(*run, *session, LiveUpdate::Capturing{Radio::capA, Kind::focus, ""});
    run->detach(); // refused: the radios are not locked yet
    run->reattach();
    run->takeOver();
    drain(*run);
    EXPECT_EQ(posted(), 0u);

    fed(*run, *session, LiveUpdate::Detachable{std::nullopt});
    // The search takes the run out of the phase in which it can detach, even though the session
    // has already reported itself detachable.
    fed(*run, *session, LiveUpdate::Searching{LiveSearch{1, 2, LiveSearch::Attempt::Sweep{3}, std::nullopt}});
    run->detach(); // searching
    drain(*run);
    EXPECT_EQ(posted(), 0u);

    // Back in the capture a detach is accepted without a second Detachable, so the earlier report
    // outlasts the search.
    fed(*run, *session, LiveUpdate::Capturing{Radio::capA, Kind::focus, ""});
    run->detach();
    drain(*run);
    EXPECT_EQ(posted(), 1u);
    fed(*run, *session, LiveUpdate::Detached{1020});
    run->reattach();
    // Had this been accepted, a second session would have been made. The one message counted below
    // is the reattach.
    run->takeOver(); // not failed
    drain(*run);
    EXPECT_EQ(posted(), 1u);
    EXPECT_EQ(sessions->count(), 1u);
}

TEST_F(LiveRunTest, TakingOverAfterAHeldSensorStartsAttemptTwo) {
    auto [run, first] = attached(start());
    run->takeOver();
    EXPECT_TRUE(drain(*run).empty()) << "no holder known yet";

    // The session reports a held sensor by ending its stream with an error. The run takes the
    // holder from that error into `heldBy`, which is what makes a takeover possible.
    first->updates.finish(std::make_exception_ptr(LiveError(LiveError::Held{SensorHolder{"s-9", "desk", {}, false}})));
    std::optional<LiveRun::State> held;
    while (auto change = next(*run))
        if (!change->state.holdsSensor) {
            held = change->state;
            break;
        }
    ASSERT_TRUE(held);
    ASSERT_TRUE(held->live.heldBy);
    EXPECT_EQ(held->live.heldBy->session, "s-9");
    ASSERT_TRUE(held->live.phase.failure());

    run->takeOver();
    auto second = sessions->waitFor(2);
    // The second attempt differs in its claim: it asks to take the sensor from its holder.
    EXPECT_TRUE(second->session->options.claim.takeOver);
    auto changes = drain(*run);
    ASSERT_FALSE(changes.empty());
    // The first change of the new attempt carries both the Started event and the fresh state, so a
    // reader never sees the event beside the old failure.
    ASSERT_TRUE(changes[0].event);
    EXPECT_TRUE(changes[0].event->is<LiveRun::Event::Started>());
    EXPECT_EQ(changes[0].state.live.phase, Phase(Phase::Connecting{}));
    EXPECT_FALSE(changes[0].state.live.heldBy) << "a fresh state";

    // Attempt 1's session is gone: what it still sends reaches nothing.
    first->updates.send(LiveUpdate::Warning{"late"});
    fed(*run, *second, LiveUpdate::Warning{"current"});
    EXPECT_EQ(run->state().get().live.warnings, std::vector<std::string>{"current"});
}

TEST_F(LiveRunTest, EveryFolderNameTakenFailsTheRunAndStartDoesNothing) {
    ScratchFolder scratch;
    const auto base = scratch.path / "session";
    std::filesystem::create_directory(base);
    // Takes the plain name and the suffixes -2 to -999, 999 folders in all, which leaves the run
    // no name to try.
    for (int i = 2; i <= 999; ++i) std::filesystem::create_directory(base.string() + "-" + std::to_string(i));
    auto run = LiveRun::make(start(base), services());
    const auto& initial = run->initial();
    // The folder is chosen while the run is made, so the failure is there in the initial state,
    // before any start.
    ASSERT_TRUE(initial.live.phase.failure());
    EXPECT_NE(initial.live.phase.failure()->find("no free name"), std::string::npos) << *initial.live.phase.failure();
    EXPECT_TRUE(initial.error);
    EXPECT_FALSE(initial.live.record);
    run->start();
    EXPECT_TRUE(drain(*run).empty());
    EXPECT_EQ(idle->held, 0);
}

TEST_F(LiveRunTest, ResettingTheRadios) {
    auto [run, session] = attached(start());
    // Not failed: nothing.
    run->resetRadios().get();
    EXPECT_TRUE(drain(*run).empty());

    // A failure of the checks names no radio, so there is nothing a USB reset could be applied to.
    session->updates.finish(std::make_exception_ptr(LiveError(LiveError::Sensor{SensorFailure::checks({"fw"})})));
    while (auto change = next(*run))
        if (!change->state.holdsSensor) break;
    run->resetRadios().get();
    EXPECT_TRUE(drain(*run).empty()) << "a failure of the checks cannot be reset";
    EXPECT_EQ(link->resets, 0);
}

TEST_F(LiveRunTest, AResetOfFailedRadiosRestartsOrSaysWhyNot) {
    auto [run, session] = attached(start());
    session->updates.finish(std::make_exception_ptr(LiveError(LiveError::Sensor{SensorFailure::radios({Radio::capB})})));
    while (auto change = next(*run))
        if (!change->state.holdsSensor) break;
    EXPECT_TRUE(run->state().get().live.canResetRadios());

    link->resetFailure = "no such device";
    run->resetRadios().get();
    auto failedReset = drain(*run);
    // First Connecting, shown while the reset is under way, then the failure with the reset's own
    // text.
    ASSERT_EQ(failedReset.size(), 2u);
    EXPECT_EQ(failedReset[0].state.live.phase, Phase(Phase::Connecting{}));
    ASSERT_TRUE(failedReset[1].state.live.phase.failure());
    // `rfind` from position 0 can match at the start alone, so this checks a prefix and leaves the
    // rest of the text open.
    EXPECT_EQ(failedReset[1].state.live.phase.failure()->rfind("the USB reset failed: ", 0), 0u);
    EXPECT_FALSE(failedReset[1].state.live.sensorFailure);

    // The failure text no longer names radios: a reset needs the radios' failure again.
    auto second = run->state().get();
    EXPECT_FALSE(second.live.canResetRadios());
    EXPECT_EQ(link->resets, 1);
}

TEST_F(LiveRunTest, ASuccessfulResetStartsAFreshAttempt) {
    auto [run, session] = attached(start());
    session->updates.finish(std::make_exception_ptr(LiveError(LiveError::Sensor{SensorFailure::radios({Radio::capA})})));
    while (auto change = next(*run))
        if (!change->state.holdsSensor) break;
    run->resetRadios().get();
    auto second = sessions->waitFor(2);
    ASSERT_TRUE(second);
    auto changes = drain(*run);
    // Connecting for the reset, then the Started event. The attach of the new session may add
    // more, so the count is a lower bound.
    ASSERT_GE(changes.size(), 2u);
    EXPECT_EQ(changes[0].state.live.phase, Phase(Phase::Connecting{}));
    ASSERT_TRUE(changes[1].event);
    EXPECT_TRUE(changes[1].event->is<LiveRun::Event::Started>());
    EXPECT_EQ(link->resets, 1);
}

TEST_F(LiveRunTest, AStopWhileTheRadiosAreResetStartsNoFreshAttempt) {
    auto [run, session] = attached(start());
    session->updates.finish(std::make_exception_ptr(LiveError(LiveError::Sensor{SensorFailure::radios({Radio::capA})})));
    while (auto change = next(*run))
        if (!change->state.holdsSensor) break;
    const auto failed = run->state().get().live.phase;
    link->hold();
    auto reset = run->resetRadios();
    // The stop must arrive while the reset is in progress, so the test waits until the link is
    // inside it.
    link->awaitHeld();
    run->stop();
    // The stop has to be carried out before the link is let go. Otherwise the reset could end
    // first and start the attempt this test rules out.
    run->settled().get();
    link->letGo();
    reset.get();
    const auto state = run->state().get();
    EXPECT_EQ(link->resets, 1);
    EXPECT_EQ(state.live.phase, failed) << "the run stays as the reset found it";
    EXPECT_TRUE(state.live.canResetRadios());
    EXPECT_FALSE(state.holdsSensor) << "a fresh attempt claims the sensor";
    EXPECT_EQ(idle->held, 0);
    // Lets tasks that are still ending run out before the count, so that a session started late
    // would show up in it.
    Reaper::shared().drain();
    EXPECT_EQ(sessions->count(), 1u);

    // The stop was that reset's: the next reset starts a fresh attempt.
    run->resetRadios().get();
    EXPECT_TRUE(sessions->waitFor(2));
    EXPECT_EQ(link->resets, 2);
}

TEST_F(LiveRunTest, ARestartReusesAnEmptyFolderElseTakesTheNextName) {
    ScratchFolder scratch;
    const auto base = scratch.path / "s";
    {
        auto [run, session] = attached(start(base));
        EXPECT_EQ(run->state().get().live.record, base);
        // The runner releases the reservation at its end; nothing was recorded, so the marker goes.
        session->session->options.record->release();
        session->updates.finish(std::make_exception_ptr(LiveError(LiveError::Held{SensorHolder{}})));
        while (auto change = next(*run))
            if (!change->state.holdsSensor) break;
        // The attempt never recorded: its marker went with its reservation, and mist.json goes too.
        EXPECT_FALSE(std::filesystem::exists(base / RecordingReservation::markerName));
        // This file does not count as a recording: the folder is still reused, and the file is
        // removed so that nothing of the old attempt stays in it.
        std::ofstream(base / "mist.json") << "{}";
        run->takeOver();
        sessions->waitFor(2);
        EXPECT_EQ(run->state().get().live.record, base);
        EXPECT_FALSE(std::filesystem::exists(base / "mist.json"));
        // The new attempt has reserved the same folder again, which puts the marker back.
        EXPECT_TRUE(std::filesystem::exists(base / RecordingReservation::markerName));
    }
    {
        auto s = start(scratch.path / "t");
        auto [run, session] = attached(s);
        // This attempt recorded something: the next one goes elsewhere.
        std::ofstream(scratch.path / "t" / "capA.pcap") << "x";
        session->session->options.record->release();
        session->updates.finish(std::make_exception_ptr(LiveError(LiveError::Held{SensorHolder{}})));
        while (auto change = next(*run))
            if (!change->state.holdsSensor) break;
        run->takeOver();
        // The sessions are shared with the block above: two were made there, the third is this
        // run's first attempt and the fourth its takeover.
        sessions->waitFor(4);
        EXPECT_EQ(run->state().get().live.record, scratch.path / "t-2");
    }
}

TEST_F(LiveRunTest, AMissingTsharkFailsTheAttemptAndLetsTheComputerSleep) {
    ::setenv("VELTRANE_TSHARK", "/nonexistent/tshark", 1);
    auto s = services();
    // With no path given, the run looks for tshark itself and follows the environment variable set
    // above to a file that does not exist.
    s.tsharkPath.reset();
    auto run = LiveRun::make(start(), s);
    run->start();
    auto changes = drain(*run);
    ::unsetenv("VELTRANE_TSHARK");
    // The attempt fails within the start, so a single change comes out, already failed and without
    // the sensor. The plan still shows that sleep was held off and released.
    ASSERT_EQ(changes.size(), 1u);
    ASSERT_TRUE(changes[0].state.live.phase.failure());
    EXPECT_NE(changes[0].state.live.phase.failure()->find("tshark"), std::string::npos);
    EXPECT_FALSE(changes[0].state.holdsSensor);
    EXPECT_EQ(idle->held, 0);
    EXPECT_EQ(plan.read().front(), "the Mac kept from idle sleep");
    EXPECT_TRUE(plan.has("the Mac free to sleep again"));
    EXPECT_EQ(sessions->count(), 0u);
}

TEST_F(LiveRunTest, PublishingLogsEachPhaseOnceAndEveryNewFailureText) {
    auto [run, session] = attached(start());
    fed(*run, *session, LiveUpdate::Warning{"a"});
    fed(*run, *session, LiveUpdate::Warning{"b"});
    session->updates.finish(std::make_exception_ptr(LiveError(LiveError::ClientNotFound{60})));
    while (auto change = next(*run))
        if (!change->state.holdsSensor) break;
    const auto lines = plan.read();
    // The two warnings published the state again in the same phase, and that must not log the
    // phase a second time.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "live: Connecting"), 1);
    const auto failures = std::count_if(lines.begin(), lines.end(),
                                        [](const std::string& l) { return l.rfind("live: Stopped: ", 0) == 0; });
    EXPECT_EQ(failures, 1);
}

TEST_F(LiveRunTest, AReleasedRunClosesItsStreamsAndItsTasksEnd) {
    auto [run, session] = attached(start());
    // Taken while the run still exists, since the stream has to be read after the run is released.
    auto changes = run->changes();
    run->stop();
    run.reset();
    // The last reference may go on the actor, after the stop: the end of the changes says it went.
    while (changes.receive()) {
    }
    // The session's task may still be ending when the changes close, so it is waited for before
    // its traces are checked.
    Reaper::shared().drain();
    EXPECT_TRUE(session->givenUp) << "the session task stopped reading";
    EXPECT_TRUE(session->updates.isTerminated());
}

// Holds the actor inside the start until the test lets it go.
class HeldIdleSleep final : public IdleSleep {
public:
    // A promise can be set once, so one object serves a single hold. A second call would throw.
    mutable std::promise<void> entered;
    std::shared_future<void> go;
    explicit HeldIdleSleep(std::shared_future<void> go) : go(std::move(go)) {}
    std::unique_ptr<Token> hold(const std::string&) const override {
        entered.set_value();
        // Blocks the thread that carries out the start, so commands sent meanwhile stay queued.
        go.wait();
        return std::make_unique<Token>();
    }
};

TEST_F(LiveRunTest, CommandsQueuedWhenTheRunIsReleasedAreDroppedAndTheLoopEnds) {
    std::promise<void> release;
    auto held = std::make_shared<HeldIdleSleep>(release.get_future().share());
    auto s = services();
    s.idleSleep = held;
    auto run = LiveRun::make(start(), s);
    auto changes = run->changes();
    run->start();
    // Without this wait the commands below could be queued before the start is under way, and the
    // test would not show what it means to.
    held->entered.get_future().wait();
    // The actor is busy with the start: these wait in the command stream.
    run->stop();
    run->takeOver();
    run->mark("queued");
    // The run is released before the actor is let go. The other way round, the actor could carry
    // out the queued commands while the run still exists.
    run.reset();
    release.set_value();
    // Returns when the changes close. If the command loop kept the released run alive, this would
    // hang.
    while (changes.receive()) {
    }
    Reaper::shared().drain();
    EXPECT_EQ(sessions->count(), 0u) << "the released run's session task found no run to attach to";
}

} // namespace
} // namespace veltrane
