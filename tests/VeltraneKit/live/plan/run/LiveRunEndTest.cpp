// Ending a live run, keeping the verdicts it is handed, judging with a judge of its own, and the
// folders it reserves and reuses.

#include "RunFixture.hpp"

#include "VeltraneKit/live/runner/session/KitJoin.hpp"
#include "host/Reaper.hpp"
#include "kit/HangGuard.hpp"
#include "kit/Processes.hpp"
#include "recording/SessionDirectory.hpp"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

namespace veltrane {
namespace {

using namespace veltrane::testing;
using Phase = LiveState::Phase;
namespace tk = veltrane::testkit;

// No outcome is passed in here, so an outcome that a test later reads from the record comes from a
// judgement it stored or a judge it supplied.
LiveUpdate finishedUpdate() {
    return LiveUpdate::Finished{SessionMetadata::starting({}, ClockModel{}, EngineConfiguration::defaults(), 1000),
                                SessionAnalyzer(std::nullopt, std::nullopt)};
}

// Sets only the two fields the tests read back from session.json: the outcome varies per test, the
// SSID is fixed, and the rest keeps its defaults.
LiveRun::Judgement judgementOf(Outcome outcome) {
    LiveRun::Judgement judgement;
    judgement.outcome = outcome;
    judgement.ssid = "lab";
    return judgement;
}

void touch(const std::filesystem::path& file) { std::ofstream(file) << "{}"; }

// This process's children as "pid state command", for a failure message; the command empty for a
// zombie.
std::vector<std::string> children() {
    std::vector<std::string> found;
    for (const auto pid : tk::childProcesses()) {
        // A process may disappear between the listing and these reads. The streams then fail to
        // open and the strings stay empty, so the listing still completes.
        const auto folder = std::filesystem::path("/proc") / std::to_string(pid);
        std::string command, state, line;
        // The arguments in cmdline are separated by NUL characters, so reading up to the first one
        // yields only the program, such as "sleep" for "sleep 600".
        std::getline(std::ifstream(folder / "cmdline"), command, '\0');
        // The line reads "State:", a tab, then the letter: in "State:\tS (sleeping)" the label
        // takes indices 0 to 5 and the tab 6, so index 7 is "S".
        for (std::ifstream status(folder / "status"); std::getline(status, line);)
            if (line.starts_with("State:")) state = line.substr(7, 1);
        found.push_back(std::to_string(pid) + " " + state + " " + command);
    }
    return found;
}

// Gives each test a folder of its own to record into. `scratch` has to stay declared before
// `folder`, whose initializer reads its path.
struct LiveRunEndTest : RunFixture {
    ScratchFolder scratch;
    std::filesystem::path folder = scratch.path / "session";

    // Brings a run to the point where its scripted session exists and the changes of the start are
    // taken off the stream, so that a test sees only what its own steps cause. An empty judge is
    // passed on to the services when the test gives none.
    std::pair<std::shared_ptr<LiveRun>, std::shared_ptr<ScriptedSession>> started(SessionStart s,
                                                                                 LiveRun::Judge judge = {}) {
        auto run = LiveRun::make(std::move(s), services(std::move(judge)));
        // Counted before the start, so that the wait below is for the session this run opens: with
        // none so far it waits for the first, with one already there for the second.
        const auto before = sessions->count();
        run->start();
        auto session = sessions->waitFor(before + 1);
        drain(*run);
        return {run, session};
    }
    // The session finishes and lets the sensor go; returns the state once it has.
    static LiveRun::State finish(LiveRun& run, ScriptedSession& session) {
        // The finished update goes first and the closing of the stream second, since nothing can
        // follow the close.
        session.updates.send(finishedUpdate());
        session.updates.finish();
        // The run handles the updates in its own time, so the state is asked for again until the
        // sensor is free. The state returned is the very one that showed this, and tests hand its
        // `finished` and `mist` back to storeJudgement, where it matters which values they are.
        for (;;) {
            auto state = run.state().get();
            if (!state.holdsSensor) return state;
            std::this_thread::yield();
        }
    }
    // The same start with a Mist client attached, so that the run also has polling to end. Without
    // a record path the Mist part lives in the state alone.
    SessionStart withMist(std::optional<std::filesystem::path> record) const {
        auto s = start(std::move(record));
        s.mist.emplace(std::make_shared<SilentMistClient>(), MistSite{"site-1", "Lab"}, MistClientSummary(clientAddress));
        return s;
    }
};

TEST_F(LiveRunEndTest, EndingARunThatNeverRanReleasesItsFolderAndItsMistFile) {
    // Making the run is enough to reserve the folder: the marker is already there although start()
    // has not been called.
    auto run = LiveRun::make(start(folder), services());
    ASSERT_TRUE(std::filesystem::exists(folder / RecordingReservation::markerName));
    // Mist data with no capture or session record beside it does not make the folder a recording,
    // so the end removes it along with the marker.
    touch(folder / "mist.json");
    run->end().get();
    const auto changes = run->changes().takeQueued();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].state.live.phase, Phase::failed("Ended before the session ran"));
    EXPECT_FALSE(std::filesystem::exists(folder / RecordingReservation::markerName));
    EXPECT_FALSE(std::filesystem::exists(folder / "mist.json"));
    EXPECT_FALSE(run->changes().receive()) << "the stream is closed";

    // The future of a second end must still complete, or get() would block here. The start after
    // it must not revive the run, which the empty queue shows.
    run->end().get();
    run->start();
    EXPECT_TRUE(run->changes().takeQueued().empty()) << "a second end, and commands after it, do nothing";
    EXPECT_TRUE(plan.has("live: Stopped: Ended before the session ran"));
}

TEST_F(LiveRunEndTest, EndingWhileCapturingStopsTheSessionAndKeepsItsFiles) {
    auto [run, session] = started(start(folder));
    session->updates.send(LiveUpdate::Capturing{Radio::capA, SessionMetadata::Capture::Kind::focus, ""});
    // This capture file decides what happens to mist.json: with it the folder holds a recording
    // and the end leaves both files, whereas in the test above mist.json goes.
    touch(folder / "capA.pcap");
    touch(folder / "mist.json");
    run->end().get();
    // The end may queue more than one change, so the last one is read for the state the run is
    // left in.
    const auto state = run->changes().takeQueued().back().state;
    EXPECT_EQ(state.live.phase, Phase::failed("Ended while the radios were capturing"));
    EXPECT_FALSE(state.holdsSensor);
    EXPECT_TRUE(session->session->control->stopped());
    EXPECT_TRUE(std::filesystem::exists(folder / "capA.pcap"));
    EXPECT_TRUE(std::filesystem::exists(folder / "mist.json")) << "the folder holds a recording";
    EXPECT_EQ(idle->held, 0);
}

TEST_F(LiveRunEndTest, EndingAFinishedRunKeepsItFinishedAndStopsMist) {
    auto [run, session] = started(withMist(folder));
    EXPECT_TRUE(run->state().get().mist->polling);
    // The session is over and the sensor free, yet polling goes on, so the run is finished without
    // being closed. What is left to wait for is Mist alone.
    const auto finished = finish(*run, *session);
    ASSERT_TRUE(finished.mist->pollingAfterStop());
    EXPECT_EQ(finished.wait(), LiveRun::Wait::mist);
    EXPECT_EQ(idle->held, 1) << "the stream stays open while Mist is read after the stop";
    // Empties the queue so that the single change counted below is the one the end makes.
    drain(*run);
    run->end().get();
    const auto last = run->changes().takeQueued();
    ASSERT_EQ(last.size(), 1u);
    // An end after the finish must not turn the phase into a failure, unlike the ends before or
    // during the capture in the tests above.
    EXPECT_EQ(last[0].state.live.phase, Phase(Phase::Finished{}));
    EXPECT_FALSE(last[0].state.mist->polling);
    EXPECT_TRUE(last[0].state.mist->series->cutOff);
    EXPECT_EQ(last[0].state.wait(), std::nullopt);
    EXPECT_FALSE(run->changes().receive());
    EXPECT_EQ(idle->held, 0);
    EXPECT_TRUE(std::filesystem::exists(folder / "mist.json")) << "the cut-off series is written";
}

TEST_F(LiveRunEndTest, StopToLeaveAfterTheFinishCutsMistOffAndClosesTheStream) {
    auto [run, session] = started(withMist(std::nullopt));
    finish(*run, *session);
    drain(*run);
    // With the session already finished there is only the polling left to stop: one change reports
    // it, and the next read finds the stream closed.
    run->stopToLeave();
    const auto change = next(*run);
    ASSERT_TRUE(change);
    EXPECT_FALSE(change->state.mist->polling);
    EXPECT_FALSE(next(*run));
}

TEST_F(LiveRunEndTest, EndingWhileTheRecordingIsReplayedLeavesNoDecoderRunning) {
    ASSERT_TRUE(tk::childProcesses().empty()) << "a child from an earlier test";
    // A tshark that tells its version and never decodes: the replay of the recording waits for it
    // until it is stopped.
    ScratchFolder bin;
    const auto tshark = bin.path / "tshark";
    // `exec` puts the sleep in the place of the shell, so each tshark is one process, and stopping
    // it leaves no separate sleep behind to be counted as a child.
    std::ofstream(tshark) << "#!/bin/sh\n[ \"$1\" = --version ] && { echo 'TShark (Wireshark) 4.6.9'; exit 0; }\nexec sleep 600\n";
    std::filesystem::permissions(tshark, std::filesystem::perms::owner_all);
    auto s = services();
    s.tsharkPath = tshark.string();
    auto run = LiveRun::make(start(folder), s);
    run->start();
    auto session = sessions->waitFor(1);
    ASSERT_TRUE(session);
    // The recording has to be in the folder before the finished update is sent, as that update is
    // what sets off the replay.
    kitjoin::writeFolder(folder);
    session->updates.send(finishedUpdate());
    ASSERT_TRUE(kitjoin::within30s([] { return !tk::childProcesses().empty(); })) << "the replay never started tshark";
    EXPECT_TRUE(run->state().get().live.judgingRecording);

    // A stopped child may take a moment to be reaped; one that runs on never goes.
    run->end().get();
    // Children are reaped apart from the end itself, so the reaper is drained before the process
    // list is checked.
    Reaper::shared().drain();
    EXPECT_TRUE(kitjoin::within30s([] { return tk::childProcesses().empty(); }))
        << "the replay's tshark outlived the end of the run: " << ::testing::PrintToString(children());
}

TEST_F(LiveRunEndTest, AKeptJudgementWritesTheRecordWhenItChangesAndTheVerdictOnce) {
    auto [run, session] = started(start(folder));
    const auto state = finish(*run, *session);
    const SessionDirectory directory(folder);

    // Waiting on the future matters: the files are read directly afterwards.
    run->storeJudgement(judgementOf(Outcome::apSide), state.finished, state.mist).get();
    const auto metadata = directory.readMetadata();
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->outcome, Outcome::apSide);
    ASSERT_TRUE(directory.readJudged());
    // Both are shared pointers, so the comparison below is of identity. Storing the outcome
    // replaces the finished value and leaves the one held in `state` as it was.
    const auto renewed = run->state().get().finished;
    EXPECT_NE(renewed, state.finished) << "a changed record is a new finished value";
    EXPECT_EQ(renewed->metadata.outcome, Outcome::apSide);

    // The same kept part again, for the former value of the same analysis: no rewrite.
    std::filesystem::remove(folder / "session.json");
    run->storeJudgement(judgementOf(Outcome::apSide), state.finished, state.mist).get();
    EXPECT_FALSE(std::filesystem::exists(folder / "session.json"));
}

// The record as the session's end left it, then a label given to it (the store's rename) and an end
// that another writer folded in (a recorder fetched later): the kept judgement goes into that
// record, and both stay, on disk as the run found them.
TEST_F(LiveRunEndTest, AKeptJudgementKeepsWhatWasGivenTheRecordSinceTheEnd) {
    auto [run, session] = started(start(folder));
    const auto state = finish(*run, *session);
    const SessionDirectory directory(folder);
    // The test puts the run's own record on disk first, so that the label and the end below are
    // differences the run has not seen.
    directory.writeMetadata(state.finished->metadata);
    directory.setLabel("Office, after the end");
    // Were the run's own end already 4321.5, the check further down could not tell the two writers
    // apart.
    ASSERT_NE(state.finished->metadata.ended, 4321.5);
    ASSERT_TRUE(directory.updateMetadata([](SessionMetadata& stored) {
        stored.ended = 4321.5;
        return true;
    }));
    run->storeJudgement(judgementOf(Outcome::apSide), state.finished, state.mist).get();
    const auto stored = directory.readMetadata();
    ASSERT_TRUE(stored);
    // The record on disk is the base and the judgement is laid over it: label and end come from
    // the other writers, outcome and SSID from the judgement. Writing out the run's copy in memory
    // would lose the first two.
    EXPECT_EQ(stored->label, "Office, after the end");
    EXPECT_EQ(stored->ended, 4321.5) << "the run's record went over another writer's";
    EXPECT_EQ(stored->outcome, Outcome::apSide);
    EXPECT_EQ(stored->ssid, "lab");
    EXPECT_TRUE(directory.readJudged());
}

TEST_F(LiveRunEndTest, AStaleJudgementKeepsItsPartButWritesNoVerdict) {
    auto [run, session] = started(start(folder));
    const auto state = finish(*run, *session);
    // A copy with equal content but another address. A verdict counts for the exact finished value
    // it was made from, so this one is stale, although its outcome still goes into the record.
    const auto other = std::make_shared<const LiveRun::Finished>(*state.finished);
    run->storeJudgement(judgementOf(Outcome::clientSide), other, state.mist).get();
    ASSERT_TRUE(SessionDirectory(folder).readMetadata());
    EXPECT_EQ(SessionDirectory(folder).readMetadata()->outcome, Outcome::clientSide);
    EXPECT_FALSE(std::filesystem::exists(folder / "judged.json"));
}

TEST_F(LiveRunEndTest, TheVerdictWaitsUntilMistIsReadNoLonger) {
    auto [run, session] = started(withMist(folder));
    const auto state = finish(*run, *session);
    // The finished value and the Mist state are both current here; only the polling holds the
    // verdict back. The record does not wait for it.
    run->storeJudgement(judgementOf(Outcome::upstream), state.finished, state.mist).get();
    EXPECT_TRUE(std::filesystem::exists(folder / "session.json"));
    EXPECT_FALSE(std::filesystem::exists(folder / "judged.json"));

    run->cutOffMist();
    // The cut-off is asked for above and carried out later, so the state is read once the run has
    // settled.
    run->settled().get();
    const auto cut = run->state().get();
    EXPECT_FALSE(cut.mist->polling);
    // Judged with the Mist data before the cut-off: it has changed since.
    run->storeJudgement(judgementOf(Outcome::upstream), cut.finished, state.mist).get();
    EXPECT_FALSE(std::filesystem::exists(folder / "judged.json"));
    // The verdict is written once three things hold together: polling has ended, the finished
    // value is the current one and so is the Mist state. The call before this one missed only the
    // last.
    run->storeJudgement(judgementOf(Outcome::upstream), cut.finished, cut.mist).get();
    EXPECT_TRUE(std::filesystem::exists(folder / "judged.json"));
}

TEST_F(LiveRunEndTest, WithoutAFolderNothingIsWrittenOrJudged) {
    std::atomic<int> judged{0};
    auto [run, session] = started(start(), [&](const SessionAnalyzer&, const SessionMetadata&,
                                               const std::optional<MistState>&, std::stop_token) {
        ++judged;
        return judgementOf(Outcome::apSide);
    });
    const auto state = finish(*run, *session);
    run->storeJudgement(judgementOf(Outcome::apSide), state.finished, state.mist).get();
    // Without a folder there is no record to change, so the finished value stays the same object,
    // in contrast to a run that records.
    EXPECT_EQ(run->state().get().finished, state.finished);
    // Reads until the stream closes. Only then is the count of judgements final, and a zero read
    // earlier would prove little.
    while (run->changes().receive()) {
    }
    EXPECT_EQ(judged, 0);
}

TEST_F(LiveRunEndTest, AJudgeOfItsOwnJudgesTheLiveAnalysisWhenThereIsNoRecording) {
    std::atomic<int> judged{0};
    auto [run, session] = started(start(folder), [&](const SessionAnalyzer&, const SessionMetadata&,
                                                     const std::optional<MistState>&, std::stop_token) {
        ++judged;
        return judgementOf(Outcome::rfEnvironment);
    });
    session->updates.send(finishedUpdate());
    session->updates.finish();
    bool replayed = false;
    // receive() waits for the next change and returns nothing once the stream is closed, so the
    // loop covers the whole rest of the run, the judgement included.
    while (auto change = run->changes().receive())
        replayed = replayed || (change->event && change->event->is<LiveRun::Event::RecordingJudged>());
    EXPECT_FALSE(replayed) << "no pcap, no replay";
    EXPECT_EQ(judged, 1);
    // Here the run stores its own judge's result: the test does not call storeJudgement, yet both
    // the verdict and the outcome in the record are on disk.
    ASSERT_TRUE(SessionDirectory(folder).readJudged());
    EXPECT_EQ(SessionDirectory(folder).readMetadata()->outcome, Outcome::rfEnvironment);
}

TEST_F(LiveRunEndTest, ARecordingThatCannotBePlayedLeavesTheLiveAnalysisToJudge) {
    std::atomic<int> judged{0};
    auto [run, session] = started(start(folder), [&](const SessionAnalyzer&, const SessionMetadata&,
                                                     const std::optional<MistState>&, std::stop_token) {
        ++judged;
        return judgementOf(Outcome::apSide);
    });
    // The name alone makes the run attempt a replay, and the content makes that replay fail.
    touch(folder / "capA.pcap");
    session->updates.send(finishedUpdate());
    session->updates.finish();
    std::optional<LiveRun::State> replayed;
    while (auto change = run->changes().receive()) {
        if (change->event && change->event->is<LiveRun::Event::Session>()) {
            // The flag must be up already in the state that comes with a session event, so that a
            // reader does not take the live analysis for final while the replay is still due.
            EXPECT_TRUE(change->state.live.judgingRecording);
        }
        // Keeps the state as of the replay's end, which is reported even though the replay failed.
        // By then the flag is down and the warning is in place.
        if (change->event && change->event->is<LiveRun::Event::RecordingJudged>()) replayed = change->state;
    }
    ASSERT_TRUE(replayed);
    EXPECT_FALSE(replayed->live.judgingRecording);
    ASSERT_EQ(replayed->live.recordingWarnings.size(), 1u);
    const auto& warning = replayed->live.recordingWarnings[0];
    // rfind with position 0 can match only at the start, so this tests a prefix. The reason stands
    // between this prefix and the closing bracket looked for next, and its wording is left open.
    EXPECT_EQ(warning.rfind("the recording could not be played (", 0), 0u) << warning;
    EXPECT_NE(warning.find("), so the verdict is the live analysis"), std::string::npos) << warning;
    EXPECT_EQ(judged, 1);
    const auto lines = plan.read();
    // The log has its own wording, with a colon in place of the bracket, and must carry the
    // failure exactly once.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("the recording could not be played: ", 0) == 0; }),
              1);
    EXPECT_TRUE(SessionDirectory(folder).readJudged());
}

TEST_F(LiveRunEndTest, AnEndDuringAJudgementKeepsNothingOfIt) {
    std::promise<void> release;
    // A shared future can be copied, so the judge holds its own copy instead of a reference to a
    // local of the test.
    auto released = release.get_future().share();
    std::atomic<bool> judging{false};
    auto [run, session] = started(start(folder), [&, released](const SessionAnalyzer&, const SessionMetadata&,
                                                               const std::optional<MistState>&, std::stop_token) {
        judging = true;
        released.wait();
        return judgementOf(Outcome::apSide);
    });
    // The update stream is left open: the finished update is enough to start the judge, and the
    // loop below waits until it is really inside.
    session->updates.send(finishedUpdate());
    while (!judging) std::this_thread::yield();
    // The judge is still blocked at this point and is released only on the next line, so an end
    // that waited for it would hang here.
    run->end().get();
    release.set_value();
    while (run->changes().receive()) {
    }
    // Gives up the test's hold on the run after the stream has closed. The judge has returned a
    // result by then or soon will, and neither file may come of it.
    run.reset();
    EXPECT_FALSE(std::filesystem::exists(folder / "judged.json"));
    EXPECT_FALSE(std::filesystem::exists(folder / "session.json"));
}

// A judge that takes long gives up at the run's end: nothing of the run is left judging.
TEST_F(LiveRunEndTest, ASlowJudgeEndsWithinASecondOfTheEnd) {
    const testkit::HangGuard guard("a judgement after the run's end");
    struct Judging {
        std::promise<void> began;
        std::atomic<bool> returned{false};
    };
    // Shared with the judge by value, because a judge that outlasts the test body would otherwise
    // write to locals that are gone.
    const auto judging = std::make_shared<Judging>();
    // Taken before the run starts, so that the wait for the judge's beginning has its future ready
    // whenever the judge sets it.
    auto began = judging->began.get_future();
    auto [run, session] = started(start(folder), [judging](const SessionAnalyzer&, const SessionMetadata&,
                                                           const std::optional<MistState>&, std::stop_token stop) {
        judging->began.set_value();
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        // The predicate is constantly false, so only a stop request or the 60 seconds end the
        // wait. As the test allows one second, a pass means that the end of the run requested the
        // stop. The `_any` variant is used because it has the wait that takes a stop token.
        never.wait_for(lock, stop, std::chrono::seconds(60), [] { return false; });
        judging->returned = true;
        return judgementOf(Outcome::apSide);
    });
    session->updates.send(finishedUpdate());
    began.wait();
    run->end().get();
    EXPECT_TRUE(testkit::holdsWithin(std::chrono::seconds(1), [&] { return judging->returned.load(); }))
        << "the judge still runs a second after the end";
    // Drained before the folder is checked, so that work still being cleared away has had its
    // chance to write a verdict.
    Reaper::shared().drain();
    EXPECT_FALSE(std::filesystem::exists(folder / "judged.json"));
}

// A tshark that never answers --version: Stop ends the start all the same, the version is read no
// longer, and the run, its session and the tshark are gone within a second.
TEST_F(LiveRunEndTest, AStopWhileTsharkHangsOnItsVersionEndsTheRunWithinASecond) {
    const testkit::HangGuard guard("a start whose tshark hangs on --version");
    ASSERT_TRUE(tk::childProcesses().empty()) << "a child from an earlier test";
    ScratchFolder bin;
    const auto tshark = bin.path / "tshark";
    // This script does not look at its arguments, so the version query itself hangs, whereas the
    // script in the replay test answers that query and hangs on decoding.
    std::ofstream(tshark) << "#!/bin/sh\nexec sleep 600\n";
    std::filesystem::permissions(tshark, std::filesystem::perms::owner_all);
    auto s = services();
    s.tsharkPath = tshark.string();
    s.sessions = nullptr; // the sessions' own runner
    auto run = LiveRun::make(start(), std::move(s));
    run->start();
    // The stop must fall while the version is being read, and a running child is the sign that the
    // read has begun.
    ASSERT_TRUE(testkit::holdsWithin(std::chrono::seconds(10), [] { return !tk::childProcesses().empty(); }))
        << "tshark was never asked for its version";

    // Taken before the stop, so that the time the call itself needs counts towards the second.
    const auto asked = std::chrono::steady_clock::now();
    run->stop();
    // receive() blocks with no time limit, so it runs on a thread of its own and the test waits on
    // the future, which can have one. The last change is kept for its state.
    auto closed = std::async(std::launch::async, [&] {
        std::optional<LiveRun::Change> last;
        while (auto change = run->changes().receive()) last = std::move(change);
        return last;
    });
    const bool ended = closed.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the run still goes on a second after Stop";
    // If the second has passed, the run is ended by force: the collecting thread would otherwise
    // wait on an open stream, and closed.get() below with it.
    if (!ended) run->end().get();
    const auto last = closed.get();
    ASSERT_TRUE(last);
    // A stop during the start counts as a finish, not a failure, and no tshark is recorded in the
    // state because its version was not learned.
    EXPECT_EQ(last->state.live.phase, Phase(Phase::Finished{}));
    EXPECT_FALSE(last->state.holdsSensor);
    EXPECT_FALSE(last->state.tshark);
    // Gone within the same second: the version's read ends by stopping its tshark.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(1) -
                                                                            (std::chrono::steady_clock::now() - asked));
    // Only the rest of the second is granted: if the stream closed 300 ms after the stop, the
    // child has 700 ms left to disappear.
    EXPECT_TRUE(testkit::holdsWithin(left, [] { return tk::childProcesses().empty(); }))
        << "left running: " << ::testing::PrintToString(children());
    run.reset();
    Reaper::shared().drain();
}

TEST_F(LiveRunEndTest, AThrowingJudgeCountsAsNoJudgement) {
    // The return type is spelled out because the body only throws: it would be deduced as void,
    // which does not fit a judge.
    auto [run, session] = started(start(folder), [](const SessionAnalyzer&, const SessionMetadata&,
                                                    const std::optional<MistState>&,
                                                    std::stop_token) -> LiveRun::Judgement {
        throw std::runtime_error("no rules loaded");
    });
    session->updates.send(finishedUpdate());
    session->updates.finish();
    // This loop ends only if the run closes its stream after the exception, so it already tests
    // that a throwing judge does not stall the run.
    while (run->changes().receive()) {
    }
    // The exception's own text follows the colon, so the log tells why there is no verdict.
    EXPECT_TRUE(plan.has("the finished session could not be judged: no rules loaded"));
    EXPECT_FALSE(std::filesystem::exists(folder / "judged.json"));
    EXPECT_EQ(idle->held, 0) << "the run still closes";
}

TEST(LiveRunFolders, WhatHoldsARecordingAndWhatIsReused) {
    ScratchFolder scratch;
    const auto marked = scratch.path / "marked";
    std::filesystem::create_directory(marked);
    touch(marked / RecordingReservation::markerName);
    // A marker alone counts as a recording, since it means that a run has reserved the folder.
    // Reusing it would put two runs into one folder, so the reuse is refused.
    EXPECT_TRUE(LiveRun::folderHasRecording(marked));
    EXPECT_FALSE(LiveRun::reuseFolder(marked));

    const auto mistOnly = scratch.path / "mist-only";
    std::filesystem::create_directory(mistOnly);
    touch(mistOnly / "mist.json");
    // Neither of these two files counts as a recording. Reuse clears away the old mist.json, so
    // that it cannot pass for the new run's, and sets the marker.
    touch(mistOnly / "survey.jsonl");
    EXPECT_FALSE(LiveRun::folderHasRecording(mistOnly));
    const auto reused = LiveRun::reuseFolder(mistOnly);
    ASSERT_TRUE(reused);
    EXPECT_FALSE(std::filesystem::exists(mistOnly / "mist.json"));
    EXPECT_TRUE(std::filesystem::exists(mistOnly / RecordingReservation::markerName));

    const auto missing = scratch.path / "a" / "b";
    EXPECT_FALSE(LiveRun::folderHasRecording(missing));
    // Both levels, "a" and "a/b", are created on the way. The returned value is gone at the end of
    // this line, yet the marker is still there on the next, so the reservation does not hang on
    // keeping that value.
    ASSERT_TRUE(LiveRun::reuseFolder(missing));
    EXPECT_TRUE(std::filesystem::exists(missing / RecordingReservation::markerName));

    // Each name is tried alone in a folder of its own, so every one of the three must be enough by
    // itself: a capture, a capture's status file and a session record.
    for (const char* name : {"capA.pcap", "capB.status", "session.json"}) {
        const auto recorded = scratch.path / name;
        std::filesystem::create_directory(recorded);
        touch(recorded / name);
        EXPECT_TRUE(LiveRun::folderHasRecording(recorded)) << name;
    }
}

} // namespace
} // namespace veltrane
