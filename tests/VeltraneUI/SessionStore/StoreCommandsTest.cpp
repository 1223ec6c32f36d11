// The commands a window sends to a live session, their guards on the published state, the marks'
// numbering, what leaving waits for, and leaving and quitting.

#include "LiveFixture.hpp"

#include "host/ChildEnvironment.hpp"
#include "host/ProcessRunner.hpp"

#include <chrono>
#include <cstdlib>
#include <iostream>

namespace veltrane {
namespace {

using namespace testing;
using Phase = LiveState::Phase;
using Command = std::function<void(SessionStore&)>;

// A live store showing `state`.
void show(LiveFixture& f, LiveRun::State state) { f.handle({std::move(state), std::nullopt}); }

// The holder and the sensor failure are set apart from the phase, which is Failed either way. That
// lets the table vary one of them at a time: a holder with no failure fits a takeover, a radio
// failure with no holder fits a radio reset.
LiveRun::State failedWith(std::optional<SensorHolder> holder, std::optional<SensorFailure> failure) {
    auto state = runState(Phase::Failed{"stopped"});
    state.live.heldBy = std::move(holder);
    state.live.sensorFailure = std::move(failure);
    return state;
}

// Each row gives a published state, one command and what the run must then have received. An empty
// list means that the store itself held the command back, since the scripted run records whatever
// reaches it.
TEST(SessionStoreCommands, EachCommandIsSentOnlyInTheStatesThatFitIt) {
    auto focusing = runState(Phase::Focusing{});
    // The copy is taken before the refusal is cleared, so `refusing` keeps the one runState gives
    // and `focusing` has none. In the other order both rows would detach from the same state while
    // expecting different results.
    auto refusing = focusing;
    focusing.live.detachRefusal.reset();
    struct Case {
        std::string name;
        LiveRun::State state;
        Command command;
        std::vector<std::string> sent;
    } cases[] = {
        {"stop while connecting", runState(), [](SessionStore& s) { s.stop(); }, {"stop"}},
        {"detach while focusing", focusing, [](SessionStore& s) { s.detach(); }, {"detach"}},
        {"detach while searching", runState(Phase::Searching{}), [](SessionStore& s) { s.detach(); }, {}},
        {"detach refused", refusing, [](SessionStore& s) { s.detach(); }, {}},
        {"reattach while detached", runState(Phase::Detached{}), [](SessionStore& s) { s.reattach(); }, {"reattach"}},
        {"reattach while focusing", focusing, [](SessionStore& s) { s.reattach(); }, {}},
        {"mark while connecting", runState(), [](SessionStore& s) { s.markMoment(); }, {}},
        {"mark while detached", runState(Phase::Detached{}), [](SessionStore& s) { s.markMoment(); }, {"mark"}},
        {"name a mark", runState(Phase::Finished{}), [](SessionStore& s) { s.nameMark(4, "door"); }, {"markText 4 door"}},
        {"take over from a holder", failedWith(SensorHolder{"other", "lab", std::nullopt, false}, std::nullopt),
         [](SessionStore& s) { s.takeOver(); }, {"takeOver"}},
        {"take over without a holder", failedWith(std::nullopt, std::nullopt), [](SessionStore& s) { s.takeOver(); }, {}},
        {"reset radios that failed", failedWith(std::nullopt, SensorFailure::radios({Radio::capA})),
         [](SessionStore& s) { s.resetRadios(); }, {"resetRadios"}},
        {"reset after a connection failure", failedWith(std::nullopt, SensorFailure::connection("gone")),
         [](SessionStore& s) { s.resetRadios(); }, {}},
        {"roam target while searching", runState(Phase::Searching{}),
         [](SessionStore& s) { s.setRoamTarget(std::nullopt); }, {"roamTarget none"}},
        {"roam target after the finish", runState(Phase::Finished{}),
         [](SessionStore& s) { s.setRoamTarget(std::nullopt); }, {}},
        {"stop to leave while searching", runState(Phase::Searching{}), [](SessionStore& s) { s.stopToLeave(); },
         {"stopToLeave"}},
        {"stop to leave when finished", runState(Phase::Finished{}), [](SessionStore& s) { s.stopToLeave(); }, {}},
        {"cut off Mist while capturing", runState(Phase::Focusing{}), [](SessionStore& s) { s.cutOffMist(); }, {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fixture of its own for each row keeps the token, the marks asked and the recorded
        // commands of one row out of the next.
        LiveFixture f;
        auto& run = f.startLive();
        show(f, c.state);
        c.command(*f.store);
        f.settle();
        // This is a copy, so the erase leaves the run's record alone. startLive has already sent
        // one command, which makes erasing the first element valid: for a mark while detached,
        // {"start", "mark"} becomes {"mark"}.
        auto sent = run.commands();
        sent.erase(sent.begin()); // "start"
        EXPECT_EQ(sent, c.sent);
    }
}

// The run was focusing, a phase that lets several of these commands through, before the recording
// replaced it. What holds them back here is that the store shows a recording, not the phase the
// run last reported.
TEST(SessionStoreCommands, NothingIsSentWhileARecordingIsShown) {
    Folder folder("Office");
    folder.recording(std::nullopt);
    LiveFixture f;
    auto& run = f.startLive();
    show(f, runState(Phase::Focusing{}));
    // Asserted, because the commands below would go to the live run if the recording had not taken
    // its place.
    ASSERT_TRUE(f.openReady(folder.path));
    const std::vector<Command> all{
        [](SessionStore& s) { s.stop(); },          [](SessionStore& s) { s.detach(); },
        [](SessionStore& s) { s.reattach(); },      [](SessionStore& s) { s.markMoment(); },
        [](SessionStore& s) { s.nameMark(0, "x"); }, [](SessionStore& s) { s.takeOver(); },
        [](SessionStore& s) { s.resetRadios(); },   [](SessionStore& s) { s.setRoamTarget(std::nullopt); },
        [](SessionStore& s) { s.stopToLeave(); },   [](SessionStore& s) { s.cutOffMist(); },
        [](SessionStore& s) { s.leaveNow(); },      [](SessionStore& s) { s.stopForQuit(); },
    };
    for (auto& command : all) command(*f.store);
    f.settle();
    // The one "end" comes from opening the recording over the live session. leaveNow and
    // stopForQuit are in the list too, and neither may end that run a second time.
    EXPECT_EQ(run.commands(), (std::vector<std::string>{"start", "end"}));
    EXPECT_FALSE(f.store->isCapturing());
    EXPECT_EQ(f.store->leaveWait(), std::nullopt);
    // Leaving at once keeps the recording open.
    EXPECT_EQ(f.store->directory(), folder.path);
    EXPECT_FALSE(f.store->isPlaying());
}

// The store names a mark as soon as it is asked for, without waiting for the run to report it. The
// number is the larger of the marks reported and the marks already asked under the current token.
TEST(SessionStoreCommands, MarksAreNumberedBeforeTheRunReportsThem) {
    LiveFixture f;
    auto& run = f.startLive();
    const auto naming = [&] { return f.store->naming(); };
    show(f, runState());
    f.store->markMoment();
    EXPECT_EQ(naming(), std::nullopt); // still connecting

    show(f, runState(Phase::Focusing{}));
    f.store->markMoment();
    // The run has reported no marks in either step, so the store's own count gives the numbers:
    // none asked gives 0, one asked gives 1. Counting reported marks alone would give 0 twice.
    EXPECT_EQ(naming(), 0);
    f.store->markMoment();
    EXPECT_EQ(naming(), 1);
    EXPECT_EQ(f.store->marksAsked(), (SessionStore::MarksAsked{f.store->token(), 2}));
    // The mark asked while connecting is not among these two: it was neither sent nor numbered.
    EXPECT_EQ(run.count("mark"), 2u);

    // Three reported marks count, whatever was asked under an older token.
    auto three = runState(Phase::Focusing{});
    // Three marks reported against two asked: the next number is 3, as the run holds 0, 1 and 2.
    three.live.marks.assign(3, SessionMetadata::Mark{1, std::nullopt});
    show(f, three);
    // The count of 9 belongs to the token before this one. If it were taken for the current
    // session, the next mark would be named 9 instead of 3.
    f.store->setMarksAsked({f.store->token() - 1, 9});
    f.store->markMoment();
    EXPECT_EQ(naming(), 3);
    // The count asked catches up with the reported marks: mark 3 is the fourth, so 4 is stored
    // under the current token and replaces the old pair.
    EXPECT_EQ(f.store->marksAsked(), (SessionStore::MarksAsked{f.store->token(), 4}));
}

// leaveWait names what still holds the window: the capture as long as the session is neither
// finished nor failed, then Mist while it is still polled, then nothing.
TEST(SessionStoreCommands, LeavingWaitsForTheCaptureThenForMist) {
    Folder folder("Office");
    folder.recording(std::nullopt);
    auto polled = mistState();
    polled.polling = true;
    polled.stopped = 5;
    // The two Mist states differ in `polling` alone, so it is this flag and not the stop time that
    // decides whether leaving waits.
    auto cutOff = polled;
    cutOff.polling = false;
    auto withMist = [](LiveRun::State state, std::optional<MistState> mist) {
        state.mist = std::move(mist);
        return state;
    };
    struct Case {
        std::string name;
        LiveRun::State state;
        std::optional<LiveRun::Wait> wait;
        // Kept apart from `wait` because the two differ while connecting: leaving already waits
        // for the capture, yet the store does not count as capturing.
        bool capturing;
    } cases[] = {
        {"connecting", runState(), LiveRun::Wait::capture, false},
        {"discovering", runState(Phase::Discovering{}), LiveRun::Wait::capture, true},
        {"detached", runState(Phase::Detached{}), LiveRun::Wait::capture, true},
        {"failed", runState(Phase::Failed{"x"}), std::nullopt, false},
        {"finished, Mist polled after the stop", withMist(runState(Phase::Finished{}), polled), LiveRun::Wait::mist, false},
        {"finished, Mist cut off", withMist(runState(Phase::Finished{}), cutOff), std::nullopt, false},
        {"finished without Mist", runState(Phase::Finished{}), std::nullopt, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveFixture f;
        auto& run = f.startLive();
        show(f, c.state);
        EXPECT_EQ(f.store->leaveWait(), c.wait);
        EXPECT_EQ(f.store->isCapturing(), c.capturing);
        // The command is tried in every row, and it gets through just where leaving waits for
        // Mist. The guard and leaveWait therefore have to agree on the same states.
        f.store->cutOffMist();
        EXPECT_EQ(run.count("cutOffMist"), c.wait == LiveRun::Wait::mist ? 1u : 0u);
    }
    // A replayed recording has no run behind it, so there is nothing to wait for.
    LiveFixture f;
    ASSERT_TRUE(f.openReady(folder.path));
    EXPECT_EQ(f.store->leaveWait(), std::nullopt);
}

TEST(SessionStoreCommands, LeavingNowEndsTheRunAndDropsWhatIsInFlight) {
    LiveFixture f;
    auto& run = f.startLive();
    // This queues a build on the held port. It has not run when the session is left, which makes
    // it the work in flight.
    f.handle(snapshotChange(runState(Phase::Focusing{}), 60));
    ASSERT_EQ(f.port->jobs.size(), 1u);
    const auto token = f.store->token();
    f.store->leaveNow();
    // The token moves on by one at once. Work begun under the old one no longer belongs to what
    // the store shows.
    EXPECT_EQ(f.store->token(), token + 1);
    EXPECT_EQ(run.count("end"), 1u);
    EXPECT_EQ(f.store->state(), SessionStore::State::empty());
    EXPECT_FALSE(f.store->live());
    // The held build runs here, after the session is gone. The empty snapshot and the zero length
    // below show that its result was dropped.
    f.settle();
    EXPECT_FALSE(f.store->snapshot());
    EXPECT_EQ(f.store->duration(), 0);
}

TEST(SessionStoreCommands, AQuitWaitsForTheRunsEndAtMostItsBound) {
    using Clock = std::chrono::steady_clock;
    {
        // The bound is 60 s and the check below allows 30 s, so the test passes only if the run's
        // end releases the wait before the bound does.
        LiveFixture f(true, 60); // a run that ends must not hold the quit that long
        auto& run = f.startLive();
        const auto began = Clock::now();
        f.store->stopForQuit();
        EXPECT_LT(Clock::now() - began, std::chrono::seconds(30));
        EXPECT_EQ(run.count("end"), 1u);
        EXPECT_EQ(f.store->state(), SessionStore::State::empty());
    }
    {
        LiveFixture f;
        auto& run = f.startLive();
        // The run never answers its end, so nothing but the bound can release the wait. The lower
        // limit below shows that the quit did wait, and the store is empty afterwards all the
        // same.
        run.hangs = true;
        const auto began = Clock::now();
        f.store->stopForQuit();
        EXPECT_GE(Clock::now() - began, std::chrono::milliseconds(200));
        EXPECT_EQ(run.count("end"), 1u);
        EXPECT_EQ(f.store->state(), SessionStore::State::empty());
    }
}

// The child: quits in the middle of a live session whose run never ends. Its store stays alive to
// the process's end, as a window's does at quit.
LiveFixture* quitting = nullptr;
// GoogleTest skips a test whose name begins with DISABLED_ unless told otherwise. The next test
// passes that flag and a filter for this suite, so std::exit ends the child process and not the
// whole test run.
TEST(SessionStoreQuitChild, DISABLED_QuitsWhileTheRunHangs) {
    // Never deleted: the fixture's destructor would release the store before the process ends. The
    // bound of 2 s is the one the parent measures against.
    quitting = new LiveFixture(true, 2.0);
    auto& run = quitting->startLive();
    run.hangs = true;
    show(*quitting, runState(Phase::Focusing{}));
    quitting->store->stopForQuit();
    // std::endl flushes, so the parent has the line even if the process then ends badly.
    std::cout << "quit returned" << std::endl;
    std::exit(0);
}

TEST(SessionStoreCommands, AQuitWhoseRunHangsEndsTheProcessAtTheBound) {
    using Clock = std::chrono::steady_clock;
    // Both output callbacks hold a share of the buffer, so it lives as long as either of them.
    const auto out = std::make_shared<DataBuffer>();
    const auto began = Clock::now();
    // The link names the running test binary, which starts itself again with the disabled child
    // test as its only test. Standard output and standard error go into one buffer for the failure
    // messages.
    const int status = run(std::filesystem::read_symlink("/proc/self/exe").string(),
                           {"--gtest_also_run_disabled_tests", "--gtest_filter=SessionStoreQuitChild.*"}, std::nullopt,
                           childEnvironment(), [out](std::string_view chunk) { out->append(chunk); },
                           [out](std::string_view chunk) { out->append(chunk); });
    const auto took = Clock::now() - began;
    EXPECT_EQ(status, 0) << out->text();
    // The line is printed after stopForQuit returns, so finding it rules out a process that ended
    // inside the quit.
    EXPECT_NE(out->text().find("quit returned"), std::string::npos) << out->text();
    // An earlier end would mean that the child did not wait for its hanging run.
    EXPECT_GE(took, std::chrono::seconds(2));
}

} // namespace
} // namespace veltrane
