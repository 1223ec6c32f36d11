// The live half of the store over scripted runs: starting and replacing sessions, the reading of a
// run's changes, the builds while a session captures, the final builds and their verdicts.

#include "LiveFixture.hpp"

#include "overview/OverviewModel.hpp"
#include "snapshot/build/SnapshotBuild.hpp"

#include <QSignalSpy>

#include <chrono>

namespace veltrane {
namespace {

using namespace testing;
using Phase = LiveState::Phase;

// By default neither Mist nor a finished analysis, as in a session still capturing. A finished
// state is given the analysis from which its verdict is to be built.
LiveRun::State phased(Phase phase, std::optional<MistState> mist = std::nullopt,
                      std::shared_ptr<const LiveRun::Finished> finished = nullptr) {
    auto state = runState(std::move(phase));
    state.mist = std::move(mist);
    state.finished = std::move(finished);
    return state;
}

// The shown length of a build of the story told up to `end` s.
double lengthUpTo(double end) {
    const auto& a = analysisUpTo(end);
    const auto [start, now] = SnapshotBuild::timeBase(a.analyzer, a.metadata);
    return now - start;
}

TEST(SessionStoreLive, AStartReplacesALiveSessionAndEndsItsRunOnce) {
    LiveFixture f;
    auto& first = f.startLive("Kitchen");
    EXPECT_EQ(f.store->mode(), SessionStore::Mode::live);
    EXPECT_EQ(f.store->label(), "Kitchen");
    EXPECT_EQ(f.store->title(), "Kitchen");
    EXPECT_EQ(first.commands(), std::vector<std::string>{"start"});
    ASSERT_TRUE(f.store->live());
    EXPECT_EQ(f.store->live()->sensorName, "sensor");
    const auto firstToken = f.store->token();

    // The first run's changes reach the store through its stream.
    first.feed.send({phased(Phase::Discovering{}), std::nullopt});
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.store->live()->phase.is<Phase::Discovering>(); }, 20000));

    // Changes what the next startLive shows first, so the two runs can be told apart by their
    // sensor names.
    f.firstState.live.sensorName = "second";
    auto& second = f.startLive();
    EXPECT_EQ(f.store->token(), firstToken + 1);
    // The second start gave no label, and that of the first must not remain.
    EXPECT_EQ(f.store->label(), std::nullopt);
    EXPECT_EQ(first.commands(), (std::vector<std::string>{"start", "end"}));
    // The new run is started once its first state is on screen.
    EXPECT_EQ(second.commands(), std::vector<std::string>{"start"});
    EXPECT_EQ(f.store->live()->sensorName, "second");
    EXPECT_TRUE(f.store->live()->phase.is<Phase::Connecting>());

    // The old run's last change, sent after its end, never arrives; the new run's do.
    first.feed.send({phased(Phase::Failed{"Ended while the radios were capturing"}), std::nullopt});
    second.feed.send({phased(Phase::Focusing{}), std::nullopt});
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.store->live()->phase.is<Phase::Focusing>(); }, 20000));
    Reaper::shared().drain(); // the first run's reading thread has posted all it will
    f.deliver();
    EXPECT_TRUE(f.store->live()->phase.is<Phase::Focusing>());
    // Still one end after the late change and the drained thread.
    EXPECT_EQ(first.count("end"), 1u);

    // The stream's end leaves the last values on screen.
    second.feed.finish();
    f.deliver();
    EXPECT_EQ(f.store->mode(), SessionStore::Mode::live);
    EXPECT_TRUE(f.store->live()->phase.is<Phase::Focusing>());
}

TEST(SessionStoreLive, AStartWhileOpeningCancelsTheDecodeAndEndsNothing) {
    Folder folder("Office");
    folder.recording(std::nullopt);
    LiveFixture f;
    // The port holds the decode, so the store stays in its opening stage until the jobs are
    // released.
    f.store->open(folder.path);
    // Taken out while the store is still opening: the start below replaces that stage, and the
    // test has to look at the stop request afterwards.
    auto decode = std::get<SessionStore::Opening>(f.store->session()).decode;
    ASSERT_TRUE(decode);
    f.startLive();
    EXPECT_TRUE(decode->stop_requested());
    // Lets the cancelled decode run to its end. It must not replace the live session that has
    // started meanwhile.
    f.settle();
    EXPECT_EQ(f.store->mode(), SessionStore::Mode::live);
    EXPECT_EQ(f.store->state(), SessionStore::State::ready());
    ASSERT_EQ(f.runs.size(), 1u);
    // Opening a recording has no run, so there was nothing to end. The one run is the new one, and
    // it must not be taken for an old one.
    EXPECT_EQ(f.runs[0]->count("end"), 0u);
}

TEST(SessionStoreLive, AnOpenWhileLiveEndsTheRunFirstAndALaterChangeDecodesNothing) {
    Folder folder("Office");
    folder.recording(std::nullopt);
    LiveFixture f;
    auto& run = f.startLive();
    // The run records the request to end but does not answer it until finishEnd, which keeps the
    // open waiting between the two.
    run.hangs = true;
    f.store->open(folder.path);
    EXPECT_EQ(f.store->opening(), folder.path);
    EXPECT_EQ(run.count("end"), 1u) << "asked at once";
    f.settle();
    // The folder may not be decoded before the run has ended, and the wait takes up no job: both
    // lists are empty while the open is still pending.
    EXPECT_TRUE(f.opened.empty()) << "decoded before the run had ended";
    EXPECT_TRUE(f.port->jobs.empty()) << "no thread waits for the run's end";
    // A third change while the open is waiting. When the old run ends at last, the open it was
    // holding back is outdated and must decode nothing.
    f.startLive();
    run.finishEnd();
    f.settle();
    EXPECT_EQ(run.count("end"), 1u);
    EXPECT_TRUE(f.opened.empty());
    EXPECT_EQ(f.store->mode(), SessionStore::Mode::live);

    // Without a third change the recording opens once the run has ended.
    auto& third = f.startLive();
    f.store->open(folder.path);
    f.settle();
    // This run answers its end, so the open goes on by itself and the folder is decoded exactly
    // once.
    EXPECT_EQ(third.count("end"), 1u);
    EXPECT_EQ(f.opened, std::vector<fs::path>{folder.path});
    EXPECT_EQ(f.store->directory(), folder.path);
}

// One build runs at a time, and a single place holds the newest update waiting for it. With 60
// being built, 62, 64 and 66 overwrite each other there, so two builds are made in all: 60, then
// 66.
TEST(SessionStoreLive, UpdatesDuringABuildEndInOneBuildOfTheNewest) {
    LiveFixture f;
    f.startLive();
    f.handle(snapshotChange(phased(Phase::Focusing{}), 60));
    ASSERT_EQ(f.port->jobs.size(), 1u);
    EXPECT_TRUE(f.stage<SessionStore::Running>()->making);
    for (double end : {62, 64, 66}) f.handle(snapshotChange(phased(Phase::Focusing{}), end));
    EXPECT_EQ(f.port->jobs.size(), 1u);
    ASSERT_TRUE(f.stage<SessionStore::Running>()->pending);

    // The first build is shown although newer updates are waiting, so the window moves on even
    // when updates arrive faster than builds finish.
    f.finishJob();
    ASSERT_TRUE(f.store->snapshot());
    EXPECT_DOUBLE_EQ(f.store->duration(), lengthUpTo(60));
    ASSERT_EQ(f.port->jobs.size(), 1u);
    // The waiting update has gone into the second build, so the place is free for the next one.
    EXPECT_FALSE(f.stage<SessionStore::Running>()->pending);
    f.finishJob();
    EXPECT_DOUBLE_EQ(f.store->duration(), lengthUpTo(66));
    EXPECT_TRUE(f.port->jobs.empty());
    EXPECT_FALSE(f.stage<SessionStore::Running>()->making);
}

// The build makes the Overview's model beside the snapshot with the live state it started with, as
// does the rebuild for a window picked while capturing; a live state that changed meanwhile leaves
// the model to the views.
TEST(SessionStoreLive, ABuildHandsTheOverviewModelOfItsSnapshotUnlessTheLiveStateMovedOn) {
    LiveFixture f;
    f.startLive();
    f.handle(snapshotChange(phased(Phase::Focusing{}), 60));
    f.finishJob();
    EXPECT_TRUE(handsTheShownModel(*f.store));

    f.handle(snapshotChange(phased(Phase::Focusing{}), 62));
    // Only the live state changes here, while the build of 62 is under way with the state before
    // it.
    f.handle({phased(Phase::Searching{}), std::nullopt});
    EXPECT_FALSE(f.store->overview()) << "made with the live state before";
    f.finishJob();
    // The snapshot is still good and is shown. Just the model is held back, since it was made for
    // a phase no longer on screen.
    EXPECT_DOUBLE_EQ(f.store->duration(), lengthUpTo(62));
    EXPECT_FALSE(f.store->overview());

    // Now the build starts and ends with the same live state, so its model may be shown again, and
    // it says searching.
    f.handle(snapshotChange(phased(Phase::Searching{}), 64));
    f.finishJob();
    ASSERT_TRUE(f.store->overview());
    EXPECT_TRUE(f.store->overview()->searching);
    f.store->setSnapshot(*f.store->snapshot());
    EXPECT_FALSE(f.store->overview()) << "a snapshot set alone comes with no model";

    f.store->setWindow(WindowSelection::trailing(30));
    // No build is running, so picking a window queues its rebuild at once instead of waiting for
    // the run's next update.
    ASSERT_EQ(f.port->jobs.size(), 1u);
    f.finishJob();
    ASSERT_TRUE(f.store->snapshot()->window);
    EXPECT_TRUE(handsTheShownModel(*f.store)) << "the window's rebuild";
    f.store->setWindow(WindowSelection::trailing(20));
    f.handle({phased(Phase::Focusing{}), std::nullopt});
    // The signal proves that the rebuild was shown, so the missing model below cannot come from a
    // rebuild that was dropped.
    QSignalSpy shown(f.store.get(), &SessionStore::snapshotChanged);
    f.finishJob();
    ASSERT_EQ(shown.count(), 1);
    EXPECT_FALSE(f.store->overview()) << "the window's rebuild, made with the live state before";
}

// A build is shown only if its window is still the one chosen. That of 60 s began without a window
// and is dropped when it ends, and the update to 62 s that was waiting is built next with the
// trailing window.
TEST(SessionStoreLive, ABuildForAnOldWindowIsNotShownAndTheNextPairIsBuilt) {
    LiveFixture f;
    f.startLive();
    f.handle(snapshotChange(phased(Phase::Focusing{}), 60));
    f.store->setWindow(WindowSelection::trailing(30));
    f.handle(snapshotChange(phased(Phase::Focusing{}), 62));
    f.finishJob();
    EXPECT_FALSE(f.store->snapshot());
    EXPECT_EQ(f.store->duration(), 0);
    // A single job: the window change and the update during the build lead to one build together,
    // not to one each.
    ASSERT_EQ(f.port->jobs.size(), 1u);
    f.finishJob();
    ASSERT_TRUE(f.store->snapshot());
    EXPECT_DOUBLE_EQ(f.store->duration(), lengthUpTo(62));
    EXPECT_TRUE(f.store->snapshot()->window);
}

TEST(SessionStoreLive, StartedDropsTheBuildInFlightAndBeginsWithANewScan) {
    LiveFixture f;
    f.startLive();
    f.handle(snapshotChange(phased(Phase::Focusing{}), 60));
    f.finishJob();
    ASSERT_TRUE(f.store->snapshot());
    // Puts a second build in flight, so the restart has both a shown snapshot to clear and a
    // pending result to refuse.
    f.handle(snapshotChange(phased(Phase::Focusing{}), 62));
    const auto oldScan = f.stage<SessionStore::Running>()->scan;
    const auto token = f.store->token();
    // The same run starts again, with no new startLive. The token still moves on, which cuts off
    // everything built before, and the snapshot and the length go back to empty.
    f.handle({phased(Phase::Connecting{}), LiveRun::Event(LiveRun::Event::Started{})});
    EXPECT_EQ(f.store->token(), token + 1);
    EXPECT_FALSE(f.store->snapshot());
    EXPECT_EQ(f.store->duration(), 0);
    EXPECT_TRUE(f.store->live()->phase.is<Phase::Connecting>());
    // The scan belongs to the session before the restart. Carrying it on would mix its progress
    // into the new one.
    EXPECT_NE(f.stage<SessionStore::Running>()->scan, oldScan);
    // The build of 62 s ends here under the old token. It must neither be shown nor leave the new
    // stage marked as building.
    f.settle();
    EXPECT_FALSE(f.store->snapshot());
    EXPECT_FALSE(f.stage<SessionStore::Running>()->making);
}

// Once the finish is handled, only the final build may decide what is shown. The update to 62 s
// queues no job, and the length stays that of the finished analysis at 60 s.
TEST(SessionStoreLive, UpdatesAfterTheFinishAreReleasedUnbuilt) {
    LiveFixture f;
    f.startLive();
    f.handle(finishedChange(phased(Phase::Finished{}, std::nullopt, finishedAnalysis(60)), 60));
    ASSERT_TRUE(f.stage<SessionStore::Finishing>());
    EXPECT_EQ(f.port->jobs.size(), 1u);
    f.handle(snapshotChange(phased(Phase::Finished{}), 62));
    EXPECT_EQ(f.port->jobs.size(), 1u);
    f.settle();
    ASSERT_TRUE(f.stage<SessionStore::Judged>());
    EXPECT_TRUE(f.store->snapshot()->finished);
    EXPECT_DOUBLE_EQ(f.store->duration(), lengthUpTo(60));
}

TEST(SessionStoreLive, MistWhileFinishingShowsAtOnceAndRebuildsAtTheEnd) {
    LiveFixture f;
    auto& run = f.startLive();
    // The run takes the verdict but does not confirm it until finishKeeping. This holds the store
    // between the end of the final build and the finished state.
    run.holdsKeeping = true;
    const auto analysis = finishedAnalysis(60);
    f.handle({phased(Phase::Focusing{}, mistState("A")), std::nullopt});
    auto finishedState = phased(Phase::Finished{}, mistState("A"), analysis);
    finishedState.holdsSensor = true;
    f.handle(finishedChange(finishedState, 60));
    // The window keeps the running state until the verdict is kept.
    EXPECT_TRUE(f.store->live()->phase.is<Phase::Focusing>());
    // While the store is finishing, a Mist change is shown at once but phase and sensor wait, so
    // the window has Mist B beside the phase Focusing.
    f.handle({phased(Phase::Finished{}, mistState("B"), analysis), LiveRun::Event(LiveRun::Event::Mist{{}})});
    EXPECT_EQ(f.store->mist(), mistState("B"));
    EXPECT_TRUE(f.store->live()->phase.is<Phase::Focusing>());
    EXPECT_FALSE(f.store->holdsSensor());

    f.finishJob(); // the final build
    EXPECT_TRUE(f.store->snapshot()->finished);
    EXPECT_TRUE(f.store->live()->phase.is<Phase::Focusing>());
    ASSERT_EQ(run.kept.size(), 1u);
    // The final build was started with Mist A, and its verdict is kept with A even though B is on
    // screen by now.
    EXPECT_EQ(run.kept[0].mist, mistState("A"));
    EXPECT_EQ(run.kept[0].analysis, analysis);
    EXPECT_TRUE(f.port->jobs.empty()) << "no thread waits for the keeping";
    run.holdsKeeping = false;
    run.finishKeeping(); // the run says it has kept the verdict
    f.deliver();
    EXPECT_TRUE(f.store->live()->phase.is<Phase::Finished>());
    ASSERT_TRUE(f.stage<SessionStore::Judged>());
    EXPECT_TRUE(f.stage<SessionStore::Judged>()->judging); // outdated at once
    f.settle();
    ASSERT_EQ(run.kept.size(), 2u);
    // The second verdict belongs to B, so what is kept last agrees with what is shown.
    EXPECT_EQ(run.kept[1].mist, mistState("B"));
    EXPECT_FALSE(f.stage<SessionStore::Judged>()->judging);
    EXPECT_EQ(f.stage<SessionStore::Judged>()->mist, mistState("B"));
}

// A poll that brings the same Mist is no reason to judge again. Of several different ones during a
// re-judgement just the newest is built: A, C and E are kept, and D is passed over.
TEST(SessionStoreLive, AfterTheFinishOnlyADifferentMistRebuildsAndBurstsCollapse) {
    LiveFixture f;
    auto& run = f.startLive();
    const auto analysis = finishedAnalysis(60);
    f.handle(finishedChange(phased(Phase::Finished{}, mistState("A"), analysis), 60));
    f.settle();
    ASSERT_EQ(run.kept.size(), 1u);
    const LiveRun::Event poll(LiveRun::Event::Mist{{}});
    f.handle({phased(Phase::Finished{}, mistState("A"), analysis), poll});
    // The event alone does not count: it is the comparison with the Mist last judged that decides.
    EXPECT_TRUE(f.port->jobs.empty());
    f.handle({phased(Phase::Finished{}, mistState("C"), analysis), poll});
    EXPECT_EQ(f.port->jobs.size(), 1u);
    f.handle({phased(Phase::Finished{}, mistState("D"), analysis), poll});
    f.handle({phased(Phase::Finished{}, mistState("E"), analysis), poll});
    // C is being judged, so D and E wait without a job of their own, and E takes the place of D.
    EXPECT_EQ(f.port->jobs.size(), 1u);
    f.settle();
    ASSERT_EQ(run.kept.size(), 3u);
    EXPECT_EQ(run.kept[1].mist, mistState("C"));
    EXPECT_EQ(run.kept[2].mist, mistState("E"));
    // Mist gone counts as a change too.
    f.handle({phased(Phase::Finished{}, std::nullopt, analysis), poll});
    // From E to none at all is a difference, so a fourth verdict is kept, this time without Mist.
    f.settle();
    ASSERT_EQ(run.kept.size(), 4u);
    EXPECT_EQ(run.kept[3].mist, std::nullopt);
}

// The replayed analysis arrives while the final build of the live one is held. That build is not
// stopped; it is kept first, and a second one then follows from the analysis of 62 s.
TEST(SessionStoreLive, ARecordingJudgedWhileFinishingIsCaughtByTheFinalBuild) {
    LiveFixture f;
    auto& run = f.startLive();
    const auto live = finishedAnalysis(60);
    const auto replayed = finishedAnalysis(62);
    f.handle(finishedChange(phased(Phase::Finished{}, std::nullopt, live), 60));
    f.handle({phased(Phase::Finished{}, std::nullopt, replayed), LiveRun::Event(LiveRun::Event::RecordingJudged{})});
    // Still the final build alone: the judged recording waits for its end instead of being built
    // beside it.
    EXPECT_EQ(f.port->jobs.size(), 1u);
    f.settle();
    ASSERT_EQ(run.kept.size(), 2u);
    EXPECT_EQ(run.kept[0].analysis, live);
    EXPECT_EQ(run.kept[1].analysis, replayed);
    EXPECT_DOUBLE_EQ(f.store->snapshot()->now - f.store->snapshot()->start, lengthUpTo(62));

    // Once finished, the event itself rebuilds.
    const auto again = finishedAnalysis(64);
    // The session is judged by now, so no build is there to catch the change, and the event has to
    // queue one itself.
    f.handle({phased(Phase::Finished{}, std::nullopt, again), LiveRun::Event(LiveRun::Event::RecordingJudged{})});
    EXPECT_EQ(f.port->jobs.size(), 1u);
    f.settle();
    ASSERT_EQ(run.kept.size(), 3u);
    EXPECT_EQ(run.kept[2].analysis, again);
}

TEST(SessionStoreLive, AStoreThatKeepsNoOutcomeHandsNoVerdictToTheRun) {
    // The argument switches off the keeping of outcomes. The session must still reach its judged
    // stage, which therefore cannot depend on the run confirming a verdict.
    LiveFixture f(false);
    auto& run = f.startLive();
    f.handle(finishedChange(phased(Phase::Finished{}, std::nullopt, finishedAnalysis(60)), 60));
    f.settle();
    ASSERT_TRUE(f.stage<SessionStore::Judged>());
    EXPECT_TRUE(f.store->snapshot()->finished);
    EXPECT_TRUE(f.store->live()->phase.is<Phase::Finished>());
    EXPECT_TRUE(handsTheShownModel(*f.store)) << "the final build, with the finished state";
    EXPECT_TRUE(run.kept.empty());
}

// The final build's model for the finished state is the store's only while that is the state it
// publishes: one that moved on while the session finished leaves the model to the views.
TEST(SessionStoreLive, TheFinishedStateModelGoesWhenTheStateMovedOnWhileFinishing) {
    LiveFixture f;
    auto& run = f.startLive();
    run.holdsKeeping = true;
    const auto analysis = finishedAnalysis(60);
    f.handle(finishedChange(phased(Phase::Finished{}, std::nullopt, analysis), 60));
    // Differs from the finished state in the sensor's name alone. That is enough to make the model
    // built for the finished state outdated.
    auto moved = phased(Phase::Finished{}, std::nullopt, analysis);
    moved.live.sensorName = "renamed";
    f.handle({moved, std::nullopt});
    f.finishJob();
    // While the store is finishing, the running state is still on screen, so a model made for that
    // state is shown. The renamed state takes effect when the verdict has been kept.
    EXPECT_TRUE(handsTheShownModel(*f.store)) << "the final build, with the running state";
    run.holdsKeeping = false;
    run.finishKeeping();
    f.deliver();
    ASSERT_TRUE(f.stage<SessionStore::Judged>());
    EXPECT_EQ(f.store->live()->sensorName, "renamed");
    EXPECT_FALSE(f.store->overview()) << "made for the finished state before";
}

TEST(SessionStoreLive, AWindowChangeDuringTheFinalBuildShowsItThenRejudgesAtOnce) {
    LiveFixture f;
    auto& run = f.startLive();
    run.holdsKeeping = true;
    f.handle(finishedChange(phased(Phase::Finished{}, std::nullopt, finishedAnalysis(60)), 60));
    // Chosen after the final build was queued for the whole session, so the result will not fit
    // the window.
    f.store->setWindow(WindowSelection::trailing(20));
    // While finishing the window is only kept: the final build is the one job.
    ASSERT_EQ(f.port->jobs.size(), 1u);
    f.finishJob();
    ASSERT_TRUE(f.store->snapshot());
    EXPECT_TRUE(f.store->snapshot()->finished);
    EXPECT_FALSE(f.store->snapshot()->window) << "shown for the window it was built for";
    // Shown with the running state the store holds while it finishes, and that state's model.
    EXPECT_TRUE(handsTheShownModel(*f.store)) << "the final build";
    // The verdict of the whole session is kept before the one for the window follows.
    ASSERT_EQ(run.kept.size(), 1u);
    run.holdsKeeping = false;
    run.finishKeeping();
    f.deliver();
    ASSERT_TRUE(f.stage<SessionStore::Judged>());
    // Finishing ends first and the re-judgement begins in the same step, so the session is at no
    // time judged for an outdated window without work under way.
    EXPECT_TRUE(f.stage<SessionStore::Judged>()->judging);
    EXPECT_TRUE(f.store->live()->phase.is<Phase::Finished>());
    EXPECT_FALSE(f.store->snapshot()->window) << "the final build's snapshot, not yet the re-judgement's";
    EXPECT_TRUE(handsTheShownModel(*f.store)) << "the final build, with the finished state";
    f.settle();
    // Two verdicts, the second for the trailing 20 s. The finished phase stays through the change,
    // as the session does not go back to finishing.
    ASSERT_EQ(run.kept.size(), 2u);
    ASSERT_TRUE(f.store->snapshot()->window);
    EXPECT_FALSE(f.stage<SessionStore::Judged>()->judging);
    EXPECT_TRUE(f.store->live()->phase.is<Phase::Finished>());
    EXPECT_TRUE(handsTheShownModel(*f.store)) << "the re-judgement";
}

TEST(SessionStoreLive, WhileFinishingTheSensorAndPhaseWaitMistAndTsharkDoNot) {
    LiveFixture f;
    f.startLive();
    // The running state holds the sensor, so the release that comes while finishing is a visible
    // change which the store has to put off.
    auto running = phased(Phase::Focusing{});
    running.holdsSensor = true;
    f.handle({running, std::nullopt});
    auto finished = phased(Phase::Finished{}, std::nullopt, finishedAnalysis(60));
    finished.holdsSensor = true;
    f.handle(finishedChange(finished, 60));
    ASSERT_TRUE(f.stage<SessionStore::Finishing>());

    // The spies are set up once the store is finishing, so they count just what the later state
    // sets off.
    QSignalSpy live(f.store.get(), &SessionStore::liveChanged);
    QSignalSpy holds(f.store.get(), &SessionStore::holdsSensorChanged);
    // One state brings four changes: phase and sensor must wait for the verdict, while Mist and
    // the tshark version are shown straight away.
    auto later = phased(Phase::Finished{}, mistState("Late"), finishedAnalysis(60));
    later.holdsSensor = false;
    later.tshark = "TShark (Wireshark) 4.6.9";
    f.handle({later, std::nullopt});
    EXPECT_EQ(live.count(), 0);
    EXPECT_EQ(holds.count(), 0);
    EXPECT_TRUE(f.store->holdsSensor());
    EXPECT_TRUE(f.store->live()->phase.is<Phase::Focusing>());
    EXPECT_EQ(f.store->mist(), mistState("Late"));
    EXPECT_EQ(f.store->tsharkVersion(), "TShark (Wireshark) 4.6.9");

    f.settle();
    ASSERT_TRUE(f.stage<SessionStore::Judged>());
    // The sensor is let go with the step to the judged stage, from the latest state the run has
    // sent.
    EXPECT_FALSE(f.store->holdsSensor());
    EXPECT_TRUE(f.store->live()->phase.is<Phase::Finished>());
}

// A final build or a re-judgement that throws still ends its stage: the session is finished with the
// snapshot last shown, the sensor is let go, the failure is logged, and later changes judge again.
TEST(SessionStoreLive, AFinalBuildOrARejudgementThatThrowsStillEndsItsStage) {
    LiveFixture f;
    auto& run = f.startLive();
    auto running = phased(Phase::Focusing{});
    running.holdsSensor = true;
    // A build from the running session gives the store something to show. It has to stay when the
    // final build fails.
    f.handle(snapshotChange(running, 30));
    f.settle();
    ASSERT_TRUE(f.store->snapshot());
    const double shownUpTo = f.store->snapshot()->now;
    const auto analysis = finishedAnalysis(60);
    auto finished = phased(Phase::Finished{}, mistState("A"), analysis);
    finished.holdsSensor = true;
    f.finalBuildsThrow = true;
    // Log lines are counted from here, so those of the start and of the first build do not matter.
    const auto since = lastLogID();
    f.handle(finishedChange(finished, 60));
    // The run lets go of the sensor before the final build has ended. The store still shows it as
    // held, and must pass on the release even though the build then throws.
    finished.holdsSensor = false;
    f.handle({finished, std::nullopt});
    EXPECT_TRUE(f.store->holdsSensor()) << "held while finishing";
    f.settle();
    ASSERT_TRUE(f.stage<SessionStore::Judged>()) << "left finishing for good";
    EXPECT_FALSE(f.stage<SessionStore::Judged>()->judging);
    EXPECT_FALSE(f.store->holdsSensor());
    EXPECT_TRUE(f.store->live()->phase.is<Phase::Finished>());
    // A failed verdict must not keep the window from closing either.
    EXPECT_EQ(f.store->leaveWait(), std::nullopt);
    ASSERT_TRUE(f.store->snapshot());
    EXPECT_FALSE(f.store->snapshot()->finished) << "the snapshot last shown stays";
    EXPECT_DOUBLE_EQ(f.store->snapshot()->now, shownUpTo);
    // There is no verdict to hand over after a failed build, so the run is not asked to keep one.
    EXPECT_TRUE(run.kept.empty());
    const auto lines = storeLines(since);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::error);
    EXPECT_EQ(lines[0].message, "the finished session could not be judged: no memory left for the verdict");

    // Mist's late events: the re-judgement throws too, and ends all the same.
    const LiveRun::Event poll(LiveRun::Event::Mist{{}});
    f.handle({phased(Phase::Finished{}, mistState("B"), analysis), poll});
    // The changed Mist starts a re-judgement in spite of the failure before it. The flag has to
    // drop again when this one throws, or later changes would wait for good.
    ASSERT_TRUE(f.stage<SessionStore::Judged>()->judging);
    f.settle();
    EXPECT_FALSE(f.stage<SessionStore::Judged>()->judging);
    EXPECT_TRUE(run.kept.empty());
    // Counted from the same point as before: one line for the final build and one for the
    // re-judgement.
    EXPECT_EQ(storeLines(since).size(), 2u);

    // Once builds succeed, the next change is judged and kept.
    f.finalBuildsThrow = false;
    f.handle({phased(Phase::Finished{}, mistState("C"), analysis), poll});
    f.settle();
    // The first verdict kept in this session, with the newest Mist. The failed attempts with A and
    // B left nothing to catch up on.
    ASSERT_EQ(run.kept.size(), 1u);
    EXPECT_EQ(run.kept[0].mist, mistState("C"));
    EXPECT_TRUE(f.store->snapshot()->finished);
    EXPECT_FALSE(f.stage<SessionStore::Judged>()->judging);
}

TEST(SessionStoreLive, AnEqualRunStateNotifiesNobody) {
    LiveFixture f;
    f.startLive();
    auto state = phased(Phase::Focusing{}, mistState("A"));
    state.mist->aps = std::vector<MistDeviceStats>(3, MistDeviceStats(*MistJSON::decode(R"({"name": "AP-1"})")));
    state.holdsSensor = true;
    state.tshark = "TShark (Wireshark) 4.6.9";
    // This first handling shows the state, and the spies come after it so that its own signals are
    // not counted.
    f.handle({state, std::nullopt});
    QSignalSpy live(f.store.get(), &SessionStore::liveChanged);
    QSignalSpy holds(f.store.get(), &SessionStore::holdsSensorChanged);
    QSignalSpy mist(f.store.get(), &SessionStore::mistChanged);
    QSignalSpy tshark(f.store.get(), &SessionStore::tsharkVersionChanged);
    f.handle({state, std::nullopt});
    // The same values with a Mist event: an event must not notify anyone if the values are equal.
    f.handle({state, LiveRun::Event(LiveRun::Event::Mist{{}})});
    EXPECT_EQ(live.count() + holds.count() + mist.count() + tshark.count(), 0);
    auto moved = state;
    // The phase is the one difference, so one signal comes and the other three stay quiet.
    moved.live.phase = Phase::Searching{};
    f.handle({moved, std::nullopt});
    EXPECT_EQ(live.count(), 1);
    EXPECT_EQ(holds.count() + mist.count() + tshark.count(), 0);
    // The store shows the run's own boxes of the site's APs and the series, copied by no one; equal
    // ones in boxes of their own are as equal.
    ASSERT_TRUE(f.store->mist());
    // Sharing the box matters for the cost: passing on a state does not copy every AP and the
    // whole series.
    EXPECT_TRUE(f.store->mist()->aps.sharesBoxWith(state.mist->aps));
    EXPECT_TRUE(f.store->mist()->series.sharesBoxWith(state.mist->series));
    auto rebuilt = moved;
    // Copying the contents out and back in gives equal values in new boxes. A comparison of the
    // boxes alone would report a change here.
    rebuilt.mist->aps = std::vector<MistDeviceStats>(*state.mist->aps);
    rebuilt.mist->series = MistSeries(*state.mist->series);
    f.handle({rebuilt, std::nullopt});
    EXPECT_EQ(mist.count(), 0) << "equal APs and series in boxes of their own";
    auto renamed = rebuilt;
    // Changes one AP of three in the copy. The store's comparison has to look into the lists to
    // notice it, and must then signal Mist and not the live state.
    renamed.mist->aps.mutate()[2].name = "AP-3";
    f.handle({renamed, std::nullopt});
    EXPECT_EQ(mist.count(), 1) << "one AP of the site renamed";
    EXPECT_EQ(live.count(), 1);
    EXPECT_EQ(*f.store->mist()->aps, *renamed.mist->aps);
}

TEST(SessionStoreLive, AStoreReleasedDuringABuildDropsItsResult) {
    LiveFixture f;
    f.startLive();
    f.handle(snapshotChange(phased(Phase::Focusing{}), 60));
    ASSERT_EQ(f.port->jobs.size(), 1u);
    // The job stays in the port, which the fixture owns, and so outlives the store that asked for
    // it.
    f.store.reset();
    f.finishJob(); // builds, posts to a store that is gone
    EXPECT_TRUE(f.port->jobs.empty());
}

// A final build or a re-judgement still to run when the store leaves the session (the window
// closes, the application quits, the store goes) stops at its first step: the run keeps no verdict
// of a session left, and nothing is logged as unjudged; the quit's wait does not wait for it. One not
// left runs to its end and is kept.
TEST(SessionStoreLive, AFinalBuildOfASessionLeftMeanwhileStops) {
    enum class Left { no, close, quit, storeGone };
    for (const bool rejudging : {false, true}) {
        for (const Left left : {Left::no, Left::close, Left::quit, Left::storeGone}) {
            SCOPED_TRACE(std::string(rejudging ? "re-judgement, " : "final build, ") +
                         std::to_string(static_cast<int>(left)));
            LiveFixture f;
            auto& run = f.startLive();
            const auto analysis = finishedAnalysis(60);
            f.handle(finishedChange(phased(Phase::Finished{}, mistState("A"), analysis), 60));
            // The first verdict is kept before Mist B queues another, so the held job is the
            // re-judgement and not the final build.
            if (rejudging) {
                f.settle();
                ASSERT_EQ(run.kept.size(), 1u);
                f.handle({phased(Phase::Finished{}, mistState("B"), analysis), LiveRun::Event(LiveRun::Event::Mist{{}})});
            }
            ASSERT_EQ(f.port->jobs.size(), 1u) << "the build is held";
            // The number kept so far is 0 for a final build and 1 for a re-judgement. The check at
            // the end compares against it, so both fit one rule.
            const auto kept = run.kept.size();
            const auto since = lastLogID();
            switch (left) {
            case Left::no: break;
            case Left::close: f.store->leaveNow(); break;
            case Left::quit: {
                // The quit's wait does not wait for the build, held as a slow disk would hold it.
                const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                // beginQuit starts the quit and awaitQuit waits for what it returns. Both come
                // before the held job is released, so a wait for the build could end only at the
                // bound.
                SessionStore::awaitQuit({f.store->beginQuit()}, bound);
                EXPECT_LT(std::chrono::steady_clock::now(), bound) << "the quit waited for the build to its bound";
                break;
            }
            case Left::storeGone: f.store.reset(); break;
            }
            // The held build is released after the session was left. It must notice this itself at
            // its first step, as nothing has taken it out of the queue.
            f.finishJob();
            EXPECT_EQ(f.finalBuildsStopped, left == Left::no ? 0 : 1);
            // After the store's release there is nothing left to settle.
            if (f.store) f.settle();
            // Just the session not left keeps one more: 0 becomes 1 for the final build, 1 becomes
            // 2 for the re-judgement.
            EXPECT_EQ(run.kept.size(), kept + (left == Left::no ? 1 : 0));
            for (const auto& line : storeLines(since))
                EXPECT_EQ(line.message.find("could not be judged"), std::string::npos) << line.message;
        }
    }
}

TEST(SessionStoreLive, LeavingWhileTheVerdictIsKeptInstallsAndRecordsNothingMore) {
    LiveFixture f;
    auto& run = f.startLive();
    run.holdsKeeping = true;
    f.handle(finishedChange(phased(Phase::Finished{}, mistState("A"), finishedAnalysis(60)), 60));
    f.finishJob(); // the final build; the keeping is now awaited
    ASSERT_EQ(run.kept.size(), 1u);
    EXPECT_TRUE(f.port->jobs.empty()) << "no thread waits for the run";
    EXPECT_TRUE(f.stage<SessionStore::Finishing>()) << "installed before the verdict was kept";
    // A Mist change meanwhile would rebuild once the verdict is kept.
    f.handle({phased(Phase::Finished{}, mistState("B"), finishedAnalysis(60)), LiveRun::Event(LiveRun::Event::Mist{{}})});
    // Leaves between the handing over of the verdict and the run's answer. The answer then comes
    // to a store that has moved on.
    f.store->leaveNow();
    run.finishKeeping();
    f.settle();
    EXPECT_EQ(f.store->state(), SessionStore::State::empty());
    EXPECT_FALSE(f.store->liveSession());
    EXPECT_FALSE(f.store->snapshot());
    // The verdict handed over before leaving stays the only one. The waiting Mist B must not lead
    // to another for a session that is gone.
    EXPECT_EQ(run.kept.size(), 1u);
    EXPECT_TRUE(f.port->jobs.empty());
}

TEST(SessionStoreLive, ARejudgementEndingAfterAWindowChangeIsKeptNotShownAndFollowed) {
    LiveFixture f;
    auto& run = f.startLive();
    const auto analysis = finishedAnalysis(60);
    f.handle(finishedChange(phased(Phase::Finished{}, std::nullopt, analysis), 60));
    f.settle();
    ASSERT_EQ(run.kept.size(), 1u);
    f.handle({phased(Phase::Finished{}, mistState("C"), analysis), LiveRun::Event(LiveRun::Event::Mist{{}})});
    ASSERT_EQ(f.port->jobs.size(), 1u); // the re-judgement
    f.store->setWindow(WindowSelection::trailing(20));
    // Two jobs side by side: in the judged stage a new window is rebuilt for the screen at once,
    // without waiting for the re-judgement under way.
    ASSERT_EQ(f.port->jobs.size(), 2u); // and the window's own rebuild
    QSignalSpy shown(f.store.get(), &SessionStore::snapshotChanged);
    f.finishJob();
    EXPECT_EQ(shown.count(), 0) << "built for the old window";
    // Keeping and showing are decided separately. The verdict with Mist C is kept although its
    // snapshot fits the old window and is not shown.
    ASSERT_EQ(run.kept.size(), 2u);
    EXPECT_EQ(run.kept[1].mist, mistState("C"));
    f.finishJob();
    ASSERT_EQ(shown.count(), 1);
    ASSERT_TRUE(f.store->snapshot()->window);
    EXPECT_TRUE(handsTheShownModel(*f.store)) << "the window's rebuild of the finished session";
    f.settle();
    // The three verdicts are the final one without Mist, C for the old window and C for the
    // trailing 20 s.
    ASSERT_EQ(run.kept.size(), 3u) << "another follows for the window now chosen";
    EXPECT_EQ(run.kept[2].mist, mistState("C"));
    ASSERT_TRUE(f.store->snapshot()->window);
    EXPECT_FALSE(f.stage<SessionStore::Judged>()->judging);
}

} // namespace
} // namespace veltrane
