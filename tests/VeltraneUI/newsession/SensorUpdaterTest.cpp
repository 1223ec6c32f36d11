/*
 * Drives SensorUpdater through its states with no sensor attached: each request becomes a job in a
 * held port, and the test decides when that job runs. The job's steps and its end are posted to
 * the Qt main thread, so a test releases the job first, then drains the event queue, and reads the
 * new state after that. Apart from the dead-link test, the update itself is swapped for a function
 * that reports chosen steps and then returns an outcome or throws. The cancel tests run the held
 * jobs on real threads, because the work has to be waiting while the main thread cancels it.
 */
#include "SensorUpdater.hpp"

#include "host/Error.hpp"
#include "sensor/SensorFailure.hpp"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <stdexcept>
#include <vector>

namespace veltrane {
namespace {

using Step = SensorUpdate::Step;
using State = SensorUpdater::State;

// Answers the reboot command with what the test sets; anything else is not expected.
class RebootLink final : public SensorLink {
public:
    std::function<std::string()> answer = [] { return std::string(); };
    // Mutable because run() is const in the link's interface. A command is recorded before its
    // kind is checked, so an unexpected one is counted here too, although run() then throws.
    mutable std::vector<SensorCommand> seen;

    std::string run(const SensorCommand& command, std::stop_token) const override {
        seen.push_back(command);
        if (!std::holds_alternative<SensorCommand::Reboot>(command.value)) throw std::runtime_error("unexpected command");
        return answer();
    }
    CaptureStream capture(Radio, const std::string&) const override { return {}; }
};

// A link on which every command fails, for the landed update's own wiring.
class DeadLink final : public SensorLink {
public:
    std::string run(const SensorCommand&, std::stop_token) const override { throw std::runtime_error("ssh: no route to host"); }
    // Fails with the same text as run(), so the test sees one message whichever of the two the
    // update calls first.
    std::optional<Channel<std::string>> claim(const SensorClaim&) const override { throw std::runtime_error("ssh: no route to host"); }
    CaptureStream capture(Radio, const std::string&) const override { return {}; }
};

// The fake update reads steps and finish when the held job runs, not when make() is called. A test
// may therefore set them up to release(), but the fixture must outlive the job, which holds a
// pointer to it.
struct UpdaterFixture : ::testing::Test {
    std::shared_ptr<HeldStorePort> port = std::make_shared<HeldStorePort>();
    std::vector<Step> steps{Step::building, Step::installing};
    std::function<SensorUpdate::Outcome()> finish = [] { return SensorUpdate::Outcome{"1.4", 3, false, false}; };
    std::vector<SensorClaim> claims;

    std::unique_ptr<SensorUpdater> make() {
        return std::make_unique<SensorUpdater>(
            port, [this](const std::shared_ptr<const SensorLink>&, const SensorSources&, const SensorClaim& claim,
                         const std::function<void(Step)>& progress, std::stop_token) {
                claims.push_back(claim);
                // Repeats the state that update() has already set on its own.
                // StepsThenTheOutcomeInOrder sees Running{sending} once, not twice, because
                // writing an equal state raises no signal.
                progress(Step::sending);
                for (Step step : steps) progress(step);
                return finish();
            });
    }
    // Runs what the jobs posted to the main thread. Without this call a finished job leaves the
    // updater's state as it was.
    static void drain() { QCoreApplication::processEvents(); }
};

TEST_F(UpdaterFixture, StepsThenTheOutcomeInOrder) {
    auto updater = make();
    std::vector<State> seen;
    QObject::connect(updater.get(), &SensorUpdater::stateChanged, [&] { seen.push_back(updater->state()); });
    updater->update(std::make_shared<RebootLink>(), SensorSources{});
    // update() sets this state before it returns, so the sheet has a step to show while the job
    // still waits. The State(...) wrapper makes both sides the same variant type for the
    // comparison.
    EXPECT_EQ(updater->state(), State(SensorUpdater::Running{Step::sending}));
    ASSERT_EQ(port->jobs.size(), 1u);
    port->release();
    // Nothing lands before the main thread runs the posted steps.
    EXPECT_EQ(updater->state(), State(SensorUpdater::Running{Step::sending}));
    drain();
    // The outer parentheses keep the commas between the braces from being read as further macro
    // arguments. Four states are expected: one set by update(), two from steps, and the outcome.
    EXPECT_EQ(seen, (std::vector<State>{SensorUpdater::Running{Step::sending}, SensorUpdater::Running{Step::building},
                                        SensorUpdater::Running{Step::installing},
                                        SensorUpdater::Updated{{"1.4", 3, false, false}}}));
    EXPECT_EQ(updater->message(), "Updated to 1.4.");
    ASSERT_EQ(claims.size(), 1u);
    // rfind with position 0 can match at the start alone, so this is a prefix test. The next check
    // demands that something follows the prefix.
    EXPECT_EQ(claims[0].session.rfind("update-", 0), 0u);
    EXPECT_GT(claims[0].session.size(), std::string("update-").size());
    EXPECT_EQ(claims[0].host, SensorClaim::hostName());
    EXPECT_FALSE(claims[0].takeOver);
}

// Keeps a copy of the progress function beyond the end of its run and calls it once the outcome
// has landed. The first drain delivers the outcome; the second gives the late step its chance to
// land, and the state must still be Updated.
TEST_F(UpdaterFixture, ALateStepNeverOverwritesTheResult) {
    std::function<void(Step)> kept;
    SensorUpdater late(port, [&](const auto&, const auto&, const auto&, const std::function<void(Step)>& progress,
                                 std::stop_token) {
        kept = progress;
        return SensorUpdate::Outcome{"2.0", std::nullopt, false, false};
    });
    late.update(std::make_shared<RebootLink>(), SensorSources{});
    port->release();
    drain();
    kept(Step::installing);
    drain();
    EXPECT_EQ(late.state(), State(SensorUpdater::Updated{{"2.0", std::nullopt, false, false}}));
}

// A request made while another one runs is dropped, not queued: the port still holds one job and
// the state stays that of the first request. Both orders are tried, an update during a restart and
// a restart during an update.
TEST_F(UpdaterFixture, OneRequestAtATime) {
    auto updater = make();
    auto link = std::make_shared<RebootLink>();
    updater->restart(link);
    updater->update(link, SensorSources{});
    EXPECT_EQ(updater->state(), State(SensorUpdater::Restarting{}));
    EXPECT_EQ(port->jobs.size(), 1u);
    port->release();
    drain();
    EXPECT_EQ(std::get<SensorUpdater::Restarted>(updater->state()).ok, true);

    updater->update(link, SensorSources{});
    updater->restart(link);
    EXPECT_TRUE(std::holds_alternative<SensorUpdater::Running>(updater->state()));
    EXPECT_EQ(port->jobs.size(), 1u);
    port->release();
    drain();
    EXPECT_TRUE(std::holds_alternative<SensorUpdater::Updated>(updater->state()));
    // The one command is the first restart's reboot. The fake update sends nothing over the link,
    // so a second entry would mean that the refused restart had run after all.
    EXPECT_EQ(link->seen.size(), 1u);
}

// Each kind of failure must end in Failed with the failure's own text. Just the failed build step
// carries command output into the state; the others leave it empty. An error of a foreign type
// gets the prefix "The update failed: ", as "disk full" shows.
TEST_F(UpdaterFixture, Failures) {
    struct Case {
        const char* name;
        std::function<SensorUpdate::Outcome()> finish;
        SensorUpdater::Failed failed;
    };
    const auto failed = SensorUpdate::Failure::failed(Step::building, "make: error 2\nline two");
    const auto lost = SensorUpdate::Failure::lost(Step::installing);
    const auto noSources = SensorUpdate::Failure::noSources();
    const auto noInstall = SensorUpdate::Failure::noInstall();
    const auto held = SensorUpdate::Failure::held(SensorHolder{"20261227-101010-abcd", "other-mac", std::nullopt, false});
    const Case cases[] = {
        {"failed with output", [&]() -> SensorUpdate::Outcome { throw failed; }, {failed.what(), failed.output()}},
        {"lost", [&]() -> SensorUpdate::Outcome { throw lost; }, {lost.what(), std::nullopt}},
        {"no sources", [&]() -> SensorUpdate::Outcome { throw noSources; }, {noSources.what(), std::nullopt}},
        {"no install", [&]() -> SensorUpdate::Outcome { throw noInstall; }, {noInstall.what(), std::nullopt}},
        {"held", [&]() -> SensorUpdate::Outcome { throw held; }, {held.what(), std::nullopt}},
        {"another error", []() -> SensorUpdate::Outcome { throw std::runtime_error("disk full"); },
         {"The update failed: disk full", std::nullopt}},
    };
    // Makes sure that the first row compares real output. If output() were empty here, that row
    // would match an updater that loses the output.
    ASSERT_TRUE(failed.output());
    for (const auto& c : cases) {
        finish = c.finish;
        // A new updater for each row, so that no state is left over from the row before. finish is
        // set first, though it would do any time before release().
        auto updater = make();
        updater->update(std::make_shared<RebootLink>(), SensorSources{});
        port->release();
        drain();
        EXPECT_EQ(updater->state(), State(c.failed)) << c.name;
        EXPECT_EQ(updater->message(), c.failed.text + ".") << c.name;
    }
}

TEST_F(UpdaterFixture, TheLandedUpdateReportsADeadLink) {
    // Built without a run function, so the updater's own update is used in place of the fake one.
    SensorUpdater updater(port);
    SensorSources sources;
    sources.version = "1.0";
    sources.interface = 3;
    sources.minimum = 1;
    sources.archive = std::string("not an archive");
    updater.update(std::make_shared<DeadLink>(), sources);
    port->releaseAll();
    drain();
    const auto* failed = std::get_if<SensorUpdater::Failed>(&updater.state());
    ASSERT_TRUE(failed);
    // Looks for the link's error anywhere in the text, because the words around it belong to the
    // update and may change without breaking this test.
    EXPECT_NE(failed->text.find("no route to host"), std::string::npos) << failed->text;
}

// Work that runs until its stop, then takes a moment to give the sensor back, as an update does.
struct StoppableWork {
    std::mutex mutex;
    // The _any variant is needed for the wait that takes a stop token; std::condition_variable has
    // no such overload. A stop request wakes that wait without a notify.
    std::condition_variable_any changed;
    // Both counters are guarded by the mutex and add up over the life of the object, across
    // updaters. They may be read without the lock once the threads have been joined.
    int started = 0;
    int ended = 0;
    // What the stopped work throws: a plain cancellation unless a test says otherwise.
    std::function<void()> stopped = [] { throw CancellationError(); };

    // The returned function points back to this object, so the object must outlive every thread
    // that runs it. The tests join their threads before it goes out of scope.
    SensorUpdater::UpdateRun run() {
        return [this](const auto&, const auto&, const auto&, const std::function<void(Step)>& progress, std::stop_token stop) {
            progress(Step::installing);
            std::unique_lock lock(mutex);
            ++started;
            changed.notify_all();
            // Bounded, so that an update nobody stops fails the test instead of holding it.
            if (!changed.wait_for(lock, stop, std::chrono::seconds(10), [] { return false; }) && !stop.stop_requested())
                return SensorUpdate::Outcome{"never stopped", std::nullopt, false, false};
            // Unlocked during the sleep so that other updates sharing this object can start and
            // stop meanwhile. The delay makes ended lag behind the stop, which lets a test notice
            // a caller that did not wait.
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the release
            lock.lock();
            ++ended;
            changed.notify_all();
            stopped();
            // Reached when stopped returns without throwing, so the stopped work still ends as a
            // cancellation.
            throw CancellationError();
        };
    }
    // The count is a total since the object was made, not the number now running. After one update
    // has ended, waiting for two more means asking for 3.
    void waitForStarts(int count) {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return started >= count; }));
    }
};

// The held port's jobs, each run on a thread of its own.
std::vector<std::thread> runHeld(HeldStorePort& port) {
    std::vector<std::thread> threads;
    for (auto& job : port.jobs) threads.emplace_back(std::move(job.run));
    // The run functions have been moved into the threads. Dropping the jobs keeps a later call on
    // the same port from walking over the emptied ones. The caller must join the returned threads,
    // since destroying a joinable std::thread ends the process.
    port.drop();
    return threads;
}

TEST_F(UpdaterFixture, CancelEndsTheUpdateAndSaysSo) {
    StoppableWork work;
    SensorUpdater updater(port, work.run());
    updater.cancel(); // none runs: nothing to do
    EXPECT_EQ(updater.state(), State(SensorUpdater::Idle{}));
    updater.update(std::make_shared<RebootLink>(), SensorSources{});
    auto threads = runHeld(*port);
    // The cancel must meet work that is already running; without this wait it could come before
    // the thread has begun.
    work.waitForStarts(1);
    EXPECT_FALSE(updater.cancelling());
    updater.cancel();
    EXPECT_TRUE(updater.cancelling());
    // Joining first guarantees that the work's end has been posted, and the drain then delivers
    // it. cancelling() stays true from the cancel until that end lands.
    for (auto& thread : threads) thread.join();
    drain();
    EXPECT_EQ(updater.state(), State(SensorUpdater::Failed{SensorUpdater::cancelledText, std::nullopt}));
    EXPECT_EQ(updater.message(), "The update was cancelled.");
    EXPECT_FALSE(updater.cancelling());
}

// A cancel after the install was sent shows what the sensor did with it; any other failure of a
// cancelled update is the cancel. An install that had ended is an update: the sensor runs this
// app's sources, and nothing shows it as a failure.
TEST_F(UpdaterFixture, CancelDuringTheInstallSaysWhatTheSensorDid) {
    using Failure = SensorUpdate::Failure;
    const struct {
        std::function<void()> stopped;
        std::string message;
        bool updated;
    } cases[] = {
        {[] { throw Failure::cancelledInstall(Failure::InstallAfterStop::running); },
         "The update was cancelled, but the sensor goes on with the install: it takes no session until the install "
         "has ended.",
         false},
        {[] { throw Failure::cancelledInstall(Failure::InstallAfterStop::finished, "v0.6"); },
         "The install had ended when the update was cancelled: the sensor runs v0.6.", true},
        {[] { throw Failure::cancelledInstall(Failure::InstallAfterStop::cutOff); },
         "The update was cancelled during the install, which ended part-way. Update Sensor installs this app\u2019s "
         "sources again.",
         false},
        {[] { throw Failure::lost(Step::installing); }, "The update was cancelled.", false},
    };
    // Each row throws its failure after the stop, from work that had reported the install step.
    // The last row shows the fallback: a lost connection has a text of its own in Failures, but
    // after a cancel it reads as the plain cancellation.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        StoppableWork work;
        work.stopped = c.stopped;
        SensorUpdater updater(port, work.run());
        updater.update(std::make_shared<RebootLink>(), SensorSources{});
        auto threads = runHeld(*port);
        work.waitForStarts(1);
        updater.cancel();
        for (auto& thread : threads) thread.join();
        drain();
        EXPECT_EQ(updater.message(), c.message);
        EXPECT_FALSE(updater.cancelling());
        const auto* updated = std::get_if<SensorUpdater::Updated>(&updater.state());
        EXPECT_EQ(updated != nullptr, c.updated);
        EXPECT_EQ(std::holds_alternative<SensorUpdater::Failed>(updater.state()), !c.updated);
        if (updated) {
            // The version comes from the failure that was thrown, and the interface stays empty.
            // Neither flag is set, so no restart is asked for.
            EXPECT_EQ(updated->outcome, (SensorUpdate::Outcome{"v0.6", std::nullopt, false, false}));
        }
    }
}

// The owner's close ends the updater, and with it the update; the application's quit ends every
// update and waits for their work, the claim's release with it.
TEST_F(UpdaterFixture, TheOwnersEndAndTheQuitCancel) {
    StoppableWork work;
    auto owned = std::make_unique<SensorUpdater>(port, work.run());
    owned->update(std::make_shared<RebootLink>(), SensorSources{});
    auto threads = runHeld(*port);
    work.waitForStarts(1);
    // Destroying the updater has to request the stop. Otherwise the work would wait out its 10 s
    // and return normally, and ended would still be 0 after the join.
    owned.reset();
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(work.ended, 1);
    drain();

    SensorUpdater first(port, work.run());
    SensorUpdater second(port, work.run());
    first.update(std::make_shared<RebootLink>(), SensorSources{});
    second.update(std::make_shared<RebootLink>(), SensorSources{});
    threads = runHeld(*port);
    // One start from the first part plus the two made here.
    work.waitForStarts(3);
    SensorUpdater::endUpdatesForQuit(10);
    {
        // Checked before the joins, which would themselves wait for the work and hide a quit that
        // returned too early. The threads may still be running, hence the lock.
        std::lock_guard lock(work.mutex);
        EXPECT_EQ(work.ended, 3) << "the quit did not wait for the updates' end";
    }
    for (auto& thread : threads) thread.join();
    drain();
    EXPECT_EQ(first.state(), State(SensorUpdater::Failed{SensorUpdater::cancelledText, std::nullopt}));
    EXPECT_EQ(second.state(), State(SensorUpdater::Failed{SensorUpdater::cancelledText, std::nullopt}));
}

// Exit status 255 is what ssh returns for its own errors, so that row is described as a link
// failure, while status 1 quotes what the command printed. The expected texts for link errors are
// built with SensorFailure, so the test fixes the sentence around the description and not its
// wording.
TEST_F(UpdaterFixture, RestartResults) {
    struct Case {
        const char* name;
        std::function<std::string()> answer;
        std::string text;
        bool ok;
    } cases[] = {
        {"taken", [] { return std::string("rebooting\n"); },
         "The sensor is restarting. It answers again in about half a minute.", true},
        {"status 1 quotes the output", []() -> std::string { throw SensorError::commandFailed("reboot", 1, "reboot: not permitted"); },
         "The sensor did not restart: reboot: not permitted", false},
        {"status 255 is the link's failure",
         []() -> std::string { throw SensorError::commandFailed("reboot", 255, "ssh: connect to host sensor port 22: Connection refused"); },
         "The sensor did not restart: "
             + SensorFailure(SensorError::commandFailed("reboot", 255, "ssh: connect to host sensor port 22: Connection refused"))
                   .description()
             + ".",
         false},
        {"another error", []() -> std::string { throw std::runtime_error("ssh not found"); },
         "The sensor did not restart: " + SensorFailure(std::runtime_error("ssh not found")).description() + ".", false},
    };
    for (const auto& c : cases) {
        auto updater = make();
        auto link = std::make_shared<RebootLink>();
        link->answer = c.answer;
        updater->restart(link);
        port->release();
        drain();
        EXPECT_EQ(updater->state(), State(SensorUpdater::Restarted{c.text, c.ok})) << c.name;
        EXPECT_EQ(updater->message(), c.text) << c.name;
    }
}

// Writing a new state raises one signal, and writing an equal one raises none. Each row must
// therefore differ from the row before it, and the first from the starting state, or the count
// falls behind. The rows also show that "nothing to install" wins over a needed restart, that a
// failure's output stays out of its message, and that a Restarted text is used without an added
// full stop.
TEST_F(UpdaterFixture, MessagesAndTheWriteRule) {
    auto updater = make();
    QSignalSpy changed(updater.get(), &SensorUpdater::stateChanged);
    EXPECT_EQ(updater->message(), std::nullopt);
    struct Case {
        State state;
        std::optional<std::string> message;
    } cases[] = {
        {SensorUpdater::Updated{{std::nullopt, std::nullopt, false, true}},
         "The sensor already runs this app\u2019s sources (no version). Nothing to install."},
        {SensorUpdater::Updated{{"1.2", 3, true, true}}, "The sensor already runs this app\u2019s sources (1.2). Nothing to install."},
        {SensorUpdater::Updated{{"1.2", 3, true, false}}, "Updated to 1.2. The new boot settings take effect after a restart."},
        {SensorUpdater::Updated{{std::nullopt, 3, false, false}}, "Updated to this app\u2019s sources."},
        {SensorUpdater::Failed{"Building failed", "out"}, "Building failed."},
        {SensorUpdater::Restarted{"The sensor did not restart: x", false}, "The sensor did not restart: x"},
        {SensorUpdater::Running{Step::building}, std::nullopt},
        {SensorUpdater::Restarting{}, std::nullopt},
        {SensorUpdater::Idle{}, std::nullopt},
    };
    int expected = 0;
    for (const auto& c : cases) {
        updater->setState(c.state);
        EXPECT_EQ(changed.count(), ++expected);
        updater->setState(c.state);
        EXPECT_EQ(changed.count(), expected);
        EXPECT_EQ(updater->message(), c.message);
    }
}

} // namespace
} // namespace veltrane
