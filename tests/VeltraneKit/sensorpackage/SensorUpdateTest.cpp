/*
 * Runs the sensor update against a scripted sensor and checks its outcome, its failure texts and
 * the exact commands it sent. FakeLink logs each command in a shared Sensor and answers from a
 * table, so a test changes the table, runs the update and reads the log. The normal path is claim,
 * status, stage, build, install, release. Hanging answers together with a ManualClock cover stops
 * and time limits; those tests run the update on a second thread and wait on the sensor's
 * condition variable. The parser of the install line is tested on its own at the end.
 */
#include "sensorpackage/SensorUpdate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace veltrane {
namespace {

using namespace SensorUpdate;
using namespace std::chrono_literals;

// What the fake sensor answers to one kind of command.
struct Answer {
    std::string output;
    int status = 0;    ///< not 0: the command fails with this exit status and the output
    bool hang = false; ///< never answers; ends only when stopped
    // A hang the stop ends fails with this exit status and the output as it stands, as ssh ended
    // by a signal does; 0: with CancellationError.
    int stoppedWith = 0;
};

// The key of the answers table: the position of the command's type in the SensorCommand variant.
// It ignores arguments, so Release with any session has the same key. The command type must be
// default constructible.
template <class Command>
std::size_t kind() {
    return SensorCommand::Value(Command{}).index();
}

// A sensor behind a link: scripted answers per kind of command, every command logged with the
// session of the link it came through.
struct Sensor {
    // Guards the fields below while an update runs on another thread. Hold it to read the log or
    // to swap an answer in the middle of a run.
    std::mutex mutex;
    // The _any variant is needed because its wait takes a stop_token. It is notified for every
    // logged command, so a test can wait for a line to be sent.
    std::condition_variable_any changed;
    // A kind without an entry succeeds with empty output, which is how the release and the staging
    // pass in most tests.
    std::map<std::size_t, Answer> answers;
    std::vector<std::string> log;
    std::optional<std::string> input; ///< what the archive step received
    // The claim: none for a link without claims; else its lines, then the end (exit status 0:
    // stays open until the update lets go).
    std::optional<std::vector<std::string>> claimLines;
    int claimStatus = 0;
    // Kept after the claim is handed out, so a test can see whether the update let go of the
    // stream. It stays empty for a link without claims, so dereference it only after a claim was
    // made.
    std::optional<Channel<std::string>::Sender> claimSender;
    bool claimOpenAtRelease = false;
    // Set when any hanging answer is stopped, not just a release. It is a meaningful sign for the
    // release only where the release is the one answer that hangs.
    bool releaseStopped = false;
};

// A thin view on a shared Sensor. Links made by forSession differ in the session added to their
// commands and write to the same log, so the order of commands holds across all of them.
class FakeLink final : public SensorLink {
public:
    FakeLink(std::shared_ptr<Sensor> sensor, std::optional<std::string> session = std::nullopt)
        : sensor_(std::move(sensor)), session_(std::move(session)) {}

    std::string run(const SensorCommand& command, std::stop_token stop) const override {
        return answer(command, std::nullopt, stop);
    }
    std::string run(const SensorCommand& command, std::string input, std::stop_token stop) const override {
        return answer(command, std::move(input), stop);
    }
    CaptureStream capture(Radio, const std::string&) const override { return {}; }
    std::optional<Channel<std::string>> claim(const SensorClaim& claim) const override {
        std::lock_guard lock(sensor_->mutex);
        // Returns before anything is logged: a link without claims leaves no claim line in the
        // log.
        if (!sensor_->claimLines) return std::nullopt;
        sensor_->log.push_back(shellLine(SensorCommand::Claim{claim}));
        Channel<std::string> stream;
        // The lines are queued before the stream is returned, so the update finds them waiting.
        // With no lines and status 0 the stream stays open and silent, which is what a claim that
        // never answers looks like.
        for (const auto& line : *sensor_->claimLines) stream.send(line);
        // A non-zero status ends the stream with an error after its lines. With an empty list the
        // error is the first thing the update receives.
        if (sensor_->claimStatus != 0) {
            stream.finish(std::make_exception_ptr(
                SensorError::commandFailed("claim", sensor_->claimStatus, "claim failed")));
        }
        sensor_->claimSender = stream.sender();
        sensor_->changed.notify_all();
        return stream;
    }
    std::shared_ptr<const SensorLink> forSession(const std::string& session) const override {
        return std::make_shared<FakeLink>(sensor_, session);
    }

private:
    // Logs first and answers afterwards, so a command counts as sent even when it fails or hangs.
    // The lock is held throughout except during a hang, where the wait releases it.
    std::string answer(const SensorCommand& command, std::optional<std::string> input, std::stop_token stop) const {
        std::unique_lock lock(sensor_->mutex);
        const std::string line = shellLine(command, session_);
        sensor_->log.push_back(line);
        sensor_->changed.notify_all();
        if (input) sensor_->input = std::move(input);
        if (std::holds_alternative<SensorCommand::Release>(command.value)) {
            // Sampled at the moment the release arrives, because afterwards the update ends the
            // claim and the order of the two could no longer be told.
            sensor_->claimOpenAtRelease = sensor_->claimSender && !sensor_->claimSender->isTerminated();
        }
        const auto found = sensor_->answers.find(command.value.index());
        // Copied, not referenced: the wait below gives up the lock, and a test may replace the
        // table's entry in the meantime.
        const Answer answer = found == sensor_->answers.end() ? Answer{} : found->second;
        if (answer.hang) {
            // The predicate is always false, so notifications for other commands do not wake it
            // for good; the stop token is the one way out.
            sensor_->changed.wait(lock, stop, [] { return false; });
            sensor_->releaseStopped = true;
            sensor_->changed.notify_all();
            if (answer.stoppedWith != 0) throw SensorError::commandFailed(line, answer.stoppedWith, answer.output);
            throw CancellationError();
        }
        if (answer.status != 0) throw SensorError::commandFailed(line, answer.status, answer.output);
        return answer.output;
    }

    std::shared_ptr<Sensor> sensor_;
    std::optional<std::string> session_;
};

// The explicit length of 16 covers the two leading bytes and the 14 characters of text, so the
// comparison with the received input covers the whole string.
const SensorSources sources{"v0.5-10-gf8e7402", 7, 1, std::string("\x1f\x8b archive bytes", 16)};
const SensorClaim updateClaim{"update-20260101-120000-abcd", "mac-1", false};
// Names the session of updateClaim, which is what makes the claim the update's own. The same kind
// of line with session=s2 ends the update as held.
const std::string claimLine = "claim held=1 session=update-20260101-120000-abcd host=mac-1 since=1700000000";
const std::string installLine = "install version=v0.5-10-gf8e7402 interface=7 reboot=yes";

// Puts the software line in front of lines about the link and the checks, so the fit has to be
// read from a whole report.
std::string report(const std::string& software) {
    return software + "\nlink iface=eth0 speed=1000 duplex=full\ncheck name=rfkill ok=1\n";
}

// A sensor of interface 5 under a link that claims, which installs the sources when asked.
std::shared_ptr<Sensor> olderSensor() {
    auto sensor = std::make_shared<Sensor>();
    // The first line grants the claim. The two after it are traffic on an open claim and must not
    // disturb the update.
    sensor->claimLines = std::vector<std::string>{claimLine, "power undervoltage=0", "held session=x"};
    sensor->answers[kind<SensorCommand::RadioStatus>()] = {report("sensor version=v0.3 interface=5")};
    sensor->answers[kind<SensorCommand::BuildStaged>()] = {""};
    // The install line follows another line of output, so finding it takes a search and not just a
    // look at the start.
    sensor->answers[kind<SensorCommand::InstallStaged>()] = {"changed file=/x\n" + installLine + "\n"};
    return sensor;
}

struct Result {
    std::optional<Outcome> outcome;
    std::optional<Failure> failure;
    std::vector<Step> steps;
};

// Runs the update on the calling thread and records the progress steps up to the end. A Failure
// becomes part of the result, while other exceptions go on to the test. The clock is never
// advanced here, so no time limit can pass; an answer that hangs would block this helper for good.
Result update(const std::shared_ptr<Sensor>& sensor, const SensorSources& carried = sources) {
    Result result;
    ManualClock clock;
    try {
        result.outcome = run(std::make_shared<FakeLink>(sensor), carried, updateClaim,
                             [&](Step step) { result.steps.push_back(step); }, {}, clock);
    } catch (const Failure& failure) {
        result.failure = failure;
    }
    return result;
}

const std::string session = " -s 'update-20260101-120000-abcd'";

TEST(SensorUpdateTest, UpdatesAnOlderSensor) {
    const auto sensor = olderSensor();
    const auto result = update(sensor);
    ASSERT_TRUE(result.outcome);
    // The fields are version, interface, whether a reboot is needed, and whether the sensor was
    // left unchanged. The first three come from installLine.
    EXPECT_EQ(*result.outcome, (Outcome{"v0.5-10-gf8e7402", 7, true, false}));
    EXPECT_EQ(result.steps, (std::vector<Step>{Step::sending, Step::building, Step::installing}));
    EXPECT_EQ(sensor->input, sources.archive);
    // The whole log is compared, so an extra command or a changed order fails as much as a missing
    // one. The three staging commands and the status carry the session; the claim and the release
    // name it as their own argument.
    EXPECT_EQ(sensor->log, (std::vector<std::string>{
                               shellLine(SensorCommand::Claim{updateClaim}),
                               shellLine(SensorCommand::RadioStatus{}, updateClaim.session),
                               shellLine(SensorCommand::StageSources{}, updateClaim.session),
                               shellLine(SensorCommand::BuildStaged{}, updateClaim.session),
                               shellLine(SensorCommand::InstallStaged{}, updateClaim.session),
                               shellLine(SensorCommand::Release{updateClaim.session}),
                           }));
    // The claim held through the release and ended after it.
    EXPECT_TRUE(sensor->claimOpenAtRelease);
    EXPECT_TRUE(sensor->claimSender->isTerminated());
}

TEST(SensorUpdateTest, FailingChecksStillLetTheUpdateGoOn) {
    const auto sensor = olderSensor();
    // Exit status 1 with a readable report means that checks failed, not that the status did. The
    // interface can still be read, so the update goes on; compare status 255 in the failure cases,
    // where ssh itself failed.
    sensor->answers[kind<SensorCommand::RadioStatus>()] = {report("sensor version=v0.3 interface=5"), 1};
    EXPECT_TRUE(update(sensor).outcome);
}

TEST(SensorUpdateTest, CurrentSensorGetsNothing) {
    const auto sensor = olderSensor();
    sensor->answers[kind<SensorCommand::RadioStatus>()] = {report("sensor version=v0.5-10-gf8e7402 interface=7")};
    const auto result = update(sensor);
    ASSERT_TRUE(result.outcome);
    EXPECT_EQ(*result.outcome, (Outcome{"v0.5-10-gf8e7402", 7, false, true}));
    EXPECT_TRUE(result.steps.empty());
    // The carried version and interface match, so the update stops after the status check: no
    // progress step, nothing staged, and the claim still given back.
    EXPECT_FALSE(sensor->input);
    EXPECT_EQ(sensor->log.size(), 3U); // claim, status, release
}

TEST(SensorUpdateTest, NoArchiveSendsNothing) {
    const auto sensor = olderSensor();
    SensorSources without = sources;
    without.archive.reset();
    const auto result = update(sensor, without);
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->kind(), Failure::Kind::noSources);
    EXPECT_STREQ(result.failure->what(),
                 "This build of the app carries no sensor sources. It was built outside a git checkout");
    // The missing archive is noticed before the claim, so the sensor is not even asked.
    EXPECT_TRUE(sensor->log.empty());
}

// Failures: what the sensor answers, the failure's text and output, and which commands were sent.
struct FailureCase {
    // The script changes an olderSensor before the run. The steps field tells how far the update
    // came: 0 is before sending, 1 while sending, 2 while building, 3 while installing.
    const char* name;
    std::function<void(Sensor&)> script;
    Failure::Kind kind;
    std::string text;
    std::optional<std::string> output;
    std::size_t steps; ///< progress calls before the failure
};

TEST(SensorUpdateTest, Failures) {
    using C = SensorCommand;
    // The same exit status means different things at different points. Status 2 from the claim or
    // the install means a command that does not know it; from staging or building it is a plain
    // failure with its message. Status 255 once a step has begun is a lost connection, while on
    // the status check it is a failure showing ssh's own text.
    const std::vector<FailureCase> cases = {
        {"held by another session",
         [](Sensor& s) { s.claimLines = {{"claim held=1 session=s2 host=mac-2"}}; }, Failure::Kind::held,
         "The sensor is in use by session s2 from mac-2. Update it once that session has ended", std::nullopt, 0},
        {"a command that predates the claim", [](Sensor& s) { s.claimLines = std::vector<std::string>{}, s.claimStatus = 2; },
         Failure::Kind::noInstall,
         "The sensor's veltrane-radio has no install. Install its sources once by hand "
         "(Install Veltrane, in Build a sensor)",
         std::nullopt, 0},
        {"a claim that fails otherwise", [](Sensor& s) { s.claimLines = std::vector<std::string>{}, s.claimStatus = 1; },
         Failure::Kind::failed, "Sending the sources failed: claim failed", std::nullopt, 0},
        {"a claim whose first line is no holder", [](Sensor& s) { s.claimLines = {{"usage: veltrane-radio"}}; },
         Failure::Kind::noInstall,
         "The sensor's veltrane-radio has no install. Install its sources once by hand "
         "(Install Veltrane, in Build a sensor)",
         std::nullopt, 0},
        {"a newer sensor",
         [](Sensor& s) { s.answers[kind<C::RadioStatus>()] = {report("sensor version=v0.9 interface=8")}; },
         Failure::Kind::newer,
         "The sensor runs software newer than this app (interface 8, this app 7). Update the app instead",
         std::nullopt, 0},
        {"a newer sensor cut off",
         [](Sensor& s) {
             // Newer comes first here, although SensorFit calls such a sensor incomplete: older
             // sources must not go over newer ones just because their install was cut off.
             s.answers[kind<C::RadioStatus>()] = {report("sensor version=v0.9 interface=8 install=incomplete")};
         },
         Failure::Kind::newer,
         "The sensor runs software newer than this app (interface 8, this app 7). Update the app instead",
         std::nullopt, 0},
        {"a sensor without an interface",
         [](Sensor& s) { s.answers[kind<C::RadioStatus>()] = {report("link iface=eth0")}; },
         Failure::Kind::noInstall,
         "The sensor's veltrane-radio has no install. Install its sources once by hand "
         "(Install Veltrane, in Build a sensor)",
         std::nullopt, 0},
        {"ssh fails on the status", [](Sensor& s) { s.answers[kind<C::RadioStatus>()] = {"ssh: no route", 255}; },
         Failure::Kind::failed, "Sending the sources failed: ssh: no route", std::nullopt, 0},
        {"the connection breaks while sending",
         [](Sensor& s) { s.answers[kind<C::StageSources>()] = {"", 255}; }, Failure::Kind::lost,
         "Connection lost while sending the sources", std::nullopt, 1},
        {"no room for the sources",
         [](Sensor& s) { s.answers[kind<C::StageSources>()] = {"tar: veltrane.stage: No space left on device", 2}; },
         Failure::Kind::failed, "Sending the sources failed: tar: veltrane.stage: No space left on device",
         std::nullopt, 1},
        {"the build fails",
         [](Sensor& s) {
             // The message is the last line that is not blank, trimmed: two blank lines at the end
             // are passed over and "veltrane-cap.c:1: error: no pcap.h" is left. The output keeps
             // the spaces and blank lines as they came.
             s.answers[kind<C::BuildStaged>()] = {"cc -O2 veltrane-cap.c\n  veltrane-cap.c:1: error: no pcap.h \n\n", 2};
         },
         Failure::Kind::failed, "Building veltrane-cap failed: veltrane-cap.c:1: error: no pcap.h",
         "cc -O2 veltrane-cap.c\n  veltrane-cap.c:1: error: no pcap.h \n\n", 2},
        {"the connection breaks while building", [](Sensor& s) { s.answers[kind<C::BuildStaged>()] = {"", 255}; },
         Failure::Kind::lost, "Connection lost while building veltrane-cap", std::nullopt, 2},
        {"the install fails",
         [](Sensor& s) { s.answers[kind<C::InstallStaged>()] = {"veltrane-radio: install of v1 failed", 1}; },
         Failure::Kind::failed, "The install failed: veltrane-radio: install of v1 failed", std::nullopt, 3},
        {"a command without install", [](Sensor& s) { s.answers[kind<C::InstallStaged>()] = {"usage:", 2}; },
         Failure::Kind::noInstall,
         "The sensor's veltrane-radio has no install. Install its sources once by hand "
         "(Install Veltrane, in Build a sensor)",
         std::nullopt, 3},
        {"the connection breaks during the install",
         [](Sensor& s) { s.answers[kind<C::InstallStaged>()] = {"", 255}; }, Failure::Kind::lost,
         "Connection lost during the install", std::nullopt, 3},
        {"an install without its line",
         [](Sensor& s) { s.answers[kind<C::InstallStaged>()] = {"changed file=/x\nreboot needed=no\n"}; },
         Failure::Kind::failed, "The install failed: reboot needed=no", "changed file=/x\nreboot needed=no\n", 3},
        {"an install without output", [](Sensor& s) { s.answers[kind<C::InstallStaged>()] = {""}; },
         Failure::Kind::failed, "The install failed: no install line", std::nullopt, 3},
        {"an empty failure", [](Sensor& s) { s.answers[kind<C::BuildStaged>()] = {" \n\t\n", 2}; },
         Failure::Kind::failed, "Building veltrane-cap failed: no message", " \n\t\n", 2},
        {"a refusal holding escape bytes",
         [](Sensor& s) {
             // Control bytes are replaced by "?" in the message and in the output, here two
             // escapes and a bell, so three marks. Line breaks in the output stay.
             s.answers[kind<C::InstallStaged>()] = {"make: ok\nveltrane-radio: \x1b]0;owned\x07refused\x1b[2J\n", 1};
         },
         Failure::Kind::failed, "The install failed: veltrane-radio: ?]0;owned?refused?[2J",
         "make: ok\nveltrane-radio: ?]0;owned?refused?[2J\n", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sensor = olderSensor();
        // Applied on top of a sensor that would update without trouble, so the one change is what
        // makes the update fail.
        c.script(*sensor);
        const auto result = update(sensor);
        ASSERT_TRUE(result.failure);
        EXPECT_EQ(result.failure->kind(), c.kind);
        EXPECT_EQ(result.failure->what(), c.text);
        EXPECT_EQ(result.failure->output(), c.output);
        EXPECT_EQ(result.steps.size(), c.steps);
        // Whatever happened, the release was tried and the claim ended.
        EXPECT_EQ(sensor->log.back(), shellLine(SensorCommand::Release{updateClaim.session}));
        // Each case leaves claimLines set, so claimSender is filled by now. A case that resets
        // them belongs in LinksWithoutClaims, since this would dereference an empty optional.
        EXPECT_TRUE(sensor->claimSender->isTerminated());
    }
}

TEST(SensorUpdateTest, FailureDetails) {
    const auto sensor = olderSensor();
    sensor->claimLines = {{"claim held=1 session=s2 host=mac-2 since=1700000000"}};
    const auto held = update(sensor);
    // Both parts are asserted together, because the next line dereferences the holder.
    ASSERT_TRUE(held.failure && held.failure->holder());
    EXPECT_EQ(held.failure->holder()->session, "s2");
    EXPECT_EQ(held.failure->output(), std::nullopt);

    const auto built = Failure::failed(Step::building, "one line");
    EXPECT_EQ(built.step(), Step::building);
    EXPECT_EQ(built.message(), "one line");
    // The message of a one-line failure already says everything, so there is no separate output to
    // show.
    EXPECT_EQ(built.output(), std::nullopt);
    EXPECT_EQ(Failure::lost(Step::sending).output(), std::nullopt);

    const auto fit = Failure::newer(SensorFit(SensorSoftware{"v9", 8, {}, {}, {}}, sources));
    ASSERT_TRUE(fit.fit());
    EXPECT_EQ(fit.fit()->interface, 8);
}

// Without a claim stream the holder command decides; it refuses with exit status 3.
TEST(SensorUpdateTest, LinksWithoutClaims) {
    auto sensor = olderSensor();
    sensor->claimLines.reset();
    sensor->answers[kind<SensorCommand::Holder>()] = {"claim held=0\n"};
    auto result = update(sensor);
    ASSERT_TRUE(result.outcome);
    // Written out as plain text, so this also pins the command's wording and that it carries no
    // session.
    EXPECT_EQ(sensor->log.front(), "veltrane-radio holder");
    // The install is the last command: nothing was claimed, so nothing is released.
    EXPECT_EQ(sensor->log.back(), shellLine(SensorCommand::InstallStaged{}, updateClaim.session));

    sensor = olderSensor();
    sensor->claimLines.reset();
    sensor->answers[kind<SensorCommand::Holder>()] = {"claim held=1 session=s2 host=mac-2\n", 3};
    result = update(sensor);
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->kind(), Failure::Kind::held);
    EXPECT_EQ(result.failure->holder()->session, "s2");
    // A sensor held by someone else is asked one question and then left alone.
    EXPECT_EQ(sensor->log.size(), 1U);

    sensor = olderSensor();
    sensor->claimLines.reset();
    // Status 3 alone does not mean held. Without a claim line that names a holder it is reported
    // as an ordinary failure, with the sensor's text.
    sensor->answers[kind<SensorCommand::Holder>()] = {"veltrane-radio: broken", 3};
    result = update(sensor);
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->kind(), Failure::Kind::failed);
    EXPECT_STREQ(result.failure->what(), "Sending the sources failed: veltrane-radio: broken");
}

TEST(SensorUpdateTest, LinkErrorsPassOn) {
    const auto sensor = olderSensor();
    sensor->claimLines.reset();
    auto link = std::make_shared<FakeLink>(sensor);
    // The link's own time bound: passed on as it is.
    class Slow final : public SensorLink {
    public:
        // Overriding one overload of run hides the other, so the using declaration below brings it
        // back.
        std::string run(const SensorCommand&, std::stop_token) const override {
            throw SensorError::noAnswer("veltrane-radio status", 20);
        }
        using SensorLink::run;
        CaptureStream capture(Radio, const std::string&) const override { return {}; }
    };
    ManualClock clock;
    // The link's error must arrive as a SensorError and not be turned into a Failure about a step.
    EXPECT_THROW(run(std::make_shared<Slow>(), sources, updateClaim, {}, {}, clock), SensorError);
}

TEST(SensorUpdateTest, StuckReleaseDelaysTheEndByItsWaitOnly) {
    const auto sensor = olderSensor();
    // Hangs until stopped, then throws CancellationError, since stoppedWith is left at 0.
    sensor->answers[kind<SensorCommand::Release>()] = {"", 0, true};
    ManualClock clock;
    // Atomic because the update's thread writes it while this one reads it.
    std::atomic<bool> returned = false;
    auto running = std::async(std::launch::async, [&] {
        auto outcome = run(std::make_shared<FakeLink>(sensor), sources, updateClaim, {}, {}, clock);
        returned = true;
        return outcome;
    });
    // The steps' limits sleep on the clock too, each until its step ends: the one sleeper once the
    // release was sent is the release's wait.
    {
        std::unique_lock lock(sensor->mutex);
        ASSERT_TRUE(sensor->changed.wait_for(lock, 10s, [&] {
            return !sensor->log.empty() && sensor->log.back() == shellLine(SensorCommand::Release{updateClaim.session});
        }));
    }
    // Waiting for the sleeper matters: advancing the clock before the release's wait has begun
    // would not count towards it, and the update would then never return.
    clock.waitForSleepers(1);
    EXPECT_FALSE(returned);
    // Stops just short of the wait of 3 s: after 2.9 s the update is still held up, and the next
    // 0.1 s lets it go with its normal outcome.
    clock.advance(2.9);
    EXPECT_FALSE(returned);
    clock.advance(0.1);
    EXPECT_EQ(running.get(), (Outcome{"v0.5-10-gf8e7402", 7, true, false}));
    // The stuck release is stopped afterwards, off the update's thread.
    std::unique_lock lock(sensor->mutex);
    // The update has already returned, so the stop may still be on its way on another thread; this
    // waits for it in real time.
    EXPECT_TRUE(sensor->changed.wait_for(lock, 10s, [&] { return sensor->releaseStopped; }));
    EXPECT_TRUE(sensor->claimSender->isTerminated());
}

// Runs the update with `sensor` on a thread of its own until `line` has been sent, then calls
// `then`; the update's outcome, or what it threw. An update still running 10 s later fails the
// test and is stopped.
struct Ended {
    // Holds the exception itself, since the callers have to tell a Failure from a
    // CancellationError by type.
    std::optional<Outcome> outcome;
    std::exception_ptr failure;
};
// Lets a step's limit pass once its sleeper is there, waited for at most 10 s: without one the
// update never ends.
void passTheLimit(ManualClock& clock, double limit) {
    // Measured in real time: the ManualClock stands still until it is advanced and could not bound
    // this loop.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (clock.sleepers() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    // Exactly one sleeper is expected. A second would mean that the limit of an earlier step was
    // left running after the step ended.
    EXPECT_EQ(clock.sleepers(), 1u) << "the step has no limit";
    clock.advance(limit);
}

Ended updateUntil(const std::shared_ptr<Sensor>& sensor, const std::string& line, const std::function<void()>& then,
                  std::stop_token stop, const MacClock& clock) {
    // A stop source of its own lets this helper end a stuck update even when the caller passes an
    // empty token, as the tests of the limits do.
    std::stop_source guard;
    // Forwards the caller's stop to the guard. If the caller's stop was already requested, the
    // callback runs at once.
    const std::stop_callback passOn(stop, [&guard] { guard.request_stop(); });
    auto running = std::async(std::launch::async, [&] {
        Ended ended;
        try {
            ended.outcome = run(std::make_shared<FakeLink>(sensor), sources, updateClaim, {}, guard.get_token(), clock);
        } catch (...) {
            // Carried over to the test's thread, where the caller rethrows it and sorts it by
            // type.
            ended.failure = std::current_exception();
        }
        return ended;
    });
    {
        std::unique_lock lock(sensor->mutex);
        // Searches the whole log and not just its end, because the update may have sent more by
        // the time this thread wakes.
        EXPECT_TRUE(sensor->changed.wait_for(lock, 10s, [&] {
            return std::find(sensor->log.begin(), sensor->log.end(), line) != sensor->log.end();
        })) << "never sent: " << line;
    }
    // Called after the block above has released the mutex, because some callbacks lock the sensor
    // themselves.
    then();
    if (running.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "the update did not end";
        // Without this stop the get() below would wait for ever on a hanging answer.
        guard.request_stop();
    }
    return running.get();
}

// Each step the sensor leaves without an answer, and the status check whose report the stop cut
// short: a stop is a cancellation, never a failure of the sensor's, and the claim is given back.
TEST(SensorUpdateTest, AStopEndsAnyStepAsACancellation) {
    using C = SensorCommand;
    const struct {
        const char* name;
        std::size_t kind;
        std::string line;
        int stoppedWith;
    } cases[] = {
        {"status, its report cut short", kind<C::RadioStatus>(), shellLine(C::RadioStatus{}, updateClaim.session), 15},
        {"status", kind<C::RadioStatus>(), shellLine(C::RadioStatus{}, updateClaim.session), 0},
        {"stage", kind<C::StageSources>(), shellLine(C::StageSources{}, updateClaim.session), 15},
        {"build", kind<C::BuildStaged>(), shellLine(C::BuildStaged{}, updateClaim.session), 15},
        {"install", kind<C::InstallStaged>(), shellLine(C::InstallStaged{}, updateClaim.session), 15},
        {"install, as a cancellation", kind<C::InstallStaged>(), shellLine(C::InstallStaged{}, updateClaim.session), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sensor = olderSensor();
        // The part of a report that came before the stop: no software line, so it reads as no install.
        sensor->answers[c.kind] = {"sensor vers", 0, true, c.stoppedWith};
        std::stop_source stop;
        ManualClock clock;
        // The stop comes once the command is logged, so it hits the step under test and not an
        // earlier one.
        const auto ended = updateUntil(sensor, c.line, [&] { stop.request_stop(); }, stop.get_token(), clock);
        EXPECT_FALSE(ended.outcome);
        try {
            if (ended.failure) std::rethrow_exception(ended.failure);
            // Reached when the update ended without an exception; a stopped update must not look
            // finished.
            ADD_FAILURE() << "no failure";
        } catch (const CancellationError&) {
        } catch (const std::exception& error) {
            ADD_FAILURE() << "not a cancellation: " << error.what();
        }
        // A stop once the install was sent asks the sensor, after the release, what it did.
        auto last = sensor->log.end();
        // Read from the back of the log. For an install the last entry is a status without a
        // session, as the claim is already gone, and the release stands before it. This sensor
        // still reports v0.3 and interface 5, so the install changed nothing and the stop stays a
        // plain cancellation.
        if (c.kind == kind<C::InstallStaged>()) {
            EXPECT_EQ(*--last, shellLine(C::RadioStatus{}));
        }
        EXPECT_EQ(*--last, shellLine(SensorCommand::Release{updateClaim.session}));
        EXPECT_TRUE(sensor->claimSender->isTerminated());
    }
}

// The sensor goes on with an install whatever the Mac does: a stop then says what the sensor's
// status tells of it, and only an install that changed nothing is a plain cancellation.
TEST(SensorUpdateTest, AStopDuringTheInstallSaysWhatTheSensorDidWithIt) {
    using C = SensorCommand;
    const std::string running = "The update was cancelled, but the sensor goes on with the install: it takes no "
                                "session until the install has ended";
    const std::string unknown = "The update was cancelled during the install, which the sensor may still finish: "
                                "it takes no session until the install has ended";
    // What the status after the stop decides: an installer entry means the install still runs,
    // with or without the incomplete mark. The incomplete mark alone means it broke off. The
    // carried version means it finished, even if checks fail. The old version without a mark means
    // nothing happened. A lost connection, a report without a sensor line or no answer at all
    // leaves it unknown.
    const struct {
        const char* name;
        Answer status; ///< the status after the stop
        std::optional<std::string> text; ///< none: a plain cancellation
    } cases[] = {
        {"runs on", {report("sensor version=v0.3 interface=5 install=incomplete installer=4242 kernel=6.6")}, running},
        {"runs on, before its marker", {report("sensor version=v0.3 interface=5 installer=4242")}, running},
        {"ended", {report("sensor version=v0.5-10-gf8e7402 interface=7")},
         "The install had ended when the update was cancelled: the sensor runs v0.5-10-gf8e7402"},
        {"ended, its checks failing", {report("sensor version=v0.5-10-gf8e7402 interface=7"), 1},
         "The install had ended when the update was cancelled: the sensor runs v0.5-10-gf8e7402"},
        {"cut off", {report("sensor version=v0.3 interface=5 install=incomplete")},
         "The update was cancelled during the install, which ended part-way. Update Sensor installs this app\u2019s "
         "sources again"},
        {"changed nothing", {report("sensor version=v0.3 interface=5")}, std::nullopt},
        {"the connection gone", {"", 255}, unknown},
        {"no software line", {"link speed=1000\n"}, unknown},
        {"no answer", {"", 0, true, 15}, unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sensor = olderSensor();
        sensor->answers[kind<C::InstallStaged>()] = {"", 0, true, 15};
        std::stop_source stop;
        ManualClock clock;
        const auto ended = updateUntil(
            sensor, shellLine(C::InstallStaged{}, updateClaim.session),
            [&] {
                {
                    std::lock_guard lock(sensor->mutex);
                    // Swapped in only after the install was sent. The status check at the start
                    // must still show the older sensor, or the update would not get as far as
                    // installing.
                    sensor->answers[kind<C::RadioStatus>()] = c.status;
                }
                stop.request_stop();
                // The other cases answer at once and need no help from the clock.
                if (!c.status.hang) return;
                // Its limit, on the clock: without one the update never ends.
                std::unique_lock lock(sensor->mutex);
                // A failing ASSERT returns from this callback only; updateUntil then goes on, and
                // stops the update itself if it does not end within 10 s.
                ASSERT_TRUE(sensor->changed.wait_for(lock, 10s, [&] {
                    return sensor->log.back() == shellLine(C::RadioStatus{});
                }));
                // The hanging answer needs this mutex to wake up, so it must be free before the
                // clock passes the limit.
                lock.unlock();
                clock.waitForSleepers(1);
                // Two advances pin the limit from both sides: 0.1 s before it the sleeper is still
                // there, and the last 0.1 s ends the check.
                clock.advance(cancelCheckLimit - 0.1);
                EXPECT_EQ(clock.sleepers(), 1u) << "ended before its limit";
                clock.advance(0.1);
            },
            stop.get_token(), clock);
        EXPECT_FALSE(ended.outcome);
        try {
            if (ended.failure) std::rethrow_exception(ended.failure);
            ADD_FAILURE() << "no failure";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.kind(), Failure::Kind::cancelledInstall);
            EXPECT_EQ(failure.step(), Step::installing);
            // Comparing as optionals makes a Failure in the plain cancellation case fail, since
            // its expected text is empty and unequal to any string.
            EXPECT_EQ(std::optional<std::string>(failure.what()), c.text);
        } catch (const CancellationError&) {
            EXPECT_FALSE(c.text) << "a plain cancellation";
        }
        // The sensor was given back first.
        ASSERT_GE(sensor->log.size(), 2u);
        // The release is second to last and the status check last, so a slow or missing answer to
        // the check cannot delay giving the sensor back.
        EXPECT_EQ(sensor->log[sensor->log.size() - 2], shellLine(C::Release{updateClaim.session}));
        EXPECT_TRUE(sensor->claimSender->isTerminated());
    }
}

// A step the sensor never answers is ended at its limit on the update's clock and named.
TEST(SensorUpdateTest, AStepPastItsLimitIsEndedAndNamed) {
    using C = SensorCommand;
    // The limits come from the update's own constants and the texts spell the seconds out, so
    // changing a constant fails here until its text is changed too. The status check has no step,
    // because it runs before the first progress call.
    const struct {
        std::size_t kind;
        std::string line;
        double limit;
        std::optional<Step> step;
        std::string text;
    } cases[] = {
        {kind<C::RadioStatus>(), shellLine(C::RadioStatus{}, updateClaim.session), statusCheckLimit, std::nullopt,
         "Checking the sensor gave no answer within 120 s"},
        {kind<C::StageSources>(), shellLine(C::StageSources{}, updateClaim.session), stepLimit(Step::sending),
         Step::sending, "Sending the sources gave no answer within 600 s"},
        {kind<C::BuildStaged>(), shellLine(C::BuildStaged{}, updateClaim.session), stepLimit(Step::building),
         Step::building, "Building veltrane-cap gave no answer within 1200 s"},
        {kind<C::InstallStaged>(), shellLine(C::InstallStaged{}, updateClaim.session), stepLimit(Step::installing),
         Step::installing, "The install gave no answer within 1200 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto sensor = olderSensor();
        // Ends with an exit status when stopped, as a killed ssh does. The update must still
        // report the missing answer and not this failure.
        sensor->answers[c.kind] = {"", 0, true, 15};
        ManualClock clock;
        const auto ended = updateUntil(
            sensor, c.line,
            [&] { passTheLimit(clock, c.limit); },
            {}, clock);
        try {
            if (ended.failure) std::rethrow_exception(ended.failure);
            ADD_FAILURE() << "no failure";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.kind(), Failure::Kind::noAnswer);
            EXPECT_EQ(failure.step(), c.step);
            EXPECT_EQ(failure.what(), c.text);
        }
        // Running into a limit gives the sensor back just as other failures do.
        EXPECT_EQ(sensor->log.back(), shellLine(SensorCommand::Release{updateClaim.session}));
        EXPECT_TRUE(sensor->claimSender->isTerminated());
    }
}

// A claim whose first line never comes, or a holder check that never ends, is ended at its limit.
TEST(SensorUpdateTest, AClaimOrHolderCheckThatNeverAnswersIsEndedAtItsLimitAndNamed) {
    for (const bool withClaim : {true, false}) {
        SCOPED_TRACE(withClaim);
        const auto sensor = olderSensor();
        std::string line = shellLine(SensorCommand::Claim{updateClaim});
        if (withClaim) {
            // An empty list with status 0 leaves the claim open without a first line.
            sensor->claimLines = std::vector<std::string>{};
        } else {
            sensor->claimLines.reset();
            sensor->answers[kind<SensorCommand::Holder>()] = {"", 0, true, 15};
            line = shellLine(SensorCommand::Holder{});
        }
        ManualClock clock;
        const auto ended = updateUntil(
            sensor, line,
            [&] { passTheLimit(clock, claimAnswerLimit); },
            {}, clock);
        try {
            if (ended.failure) std::rethrow_exception(ended.failure);
            ADD_FAILURE() << "no failure";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.kind(), Failure::Kind::noAnswer);
            EXPECT_EQ(failure.what(), std::string(withClaim ? "The sensor\u2019s claim" : "The sensor\u2019s holder check") +
                                          " gave no answer within 60 s");
        }
        if (withClaim) {
            // Without claims no sender was ever stored, so there is nothing to look at.
            EXPECT_TRUE(sensor->claimSender->isTerminated());
        }
    }
}

struct InstallCase {
    const char* output;
    std::optional<Outcome> outcome;
};

TEST(SensorUpdateTest, ParseInstall) {
    // The last acceptable line wins, so version b replaces a. A bad interface, such as 7x or one
    // too large, costs only that field, while a bad version refuses the whole line. "none" is read
    // as no version, and reboot counts only as a lowercase yes. The space after "install" belongs
    // to the match: "install " gives an empty outcome, "install" gives none.
    const std::vector<InstallCase> cases = {
        {"install version=v1 interface=7 reboot=yes", Outcome{"v1", 7, true, false}},
        {"install version=none interface=7 reboot=yes", Outcome{std::nullopt, 7, true, false}},
        {"make: x\ninstall version=a interface=6 reboot=no\nchanged file=/y\n", Outcome{"a", 6, false, false}},
        {"install version=a\ninstall version=b\n", Outcome{"b", std::nullopt, false, false}},
        {"install  version=a  interface=  reboot=YES junk", Outcome{"a", std::nullopt, false, false}},
        {"install interface=7x version=a=b version=c", Outcome{"c", std::nullopt, false, false}},
        {"install interface=99999999999", Outcome{std::nullopt, std::nullopt, false, false}},
        {"install ", Outcome{}},
        {"install", std::nullopt},
        // Only the sensor's own words are versions: an escape, a control byte or a space is no
        // install line, and an earlier line that is one stands.
        {"install version=\x1b[31mEVIL interface=7 reboot=no", std::nullopt},
        {"install version=v1\x07 interface=7", std::nullopt},
        {"install version= interface=7", std::nullopt},
        {"install version=v1-2.3_rc:4 interface=7\ninstall version=\x1b]0;x interface=8",
         Outcome{"v1-2.3_rc:4", 7, false, false}},
        {"installed version=a", std::nullopt},
        {" install version=a", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseInstall(c.output), c.outcome) << c.output;
    }
}

TEST(SensorUpdateTest, StepTitles) {
    EXPECT_EQ(title(Step::sending), "Sending the sources\u2026");
    EXPECT_EQ(title(Step::building), "Building veltrane-cap\u2026");
    EXPECT_EQ(title(Step::installing), "Installing\u2026");
    EXPECT_EQ(stagingFolder, "veltrane.stage");
}

TEST(SensorUpdateTest, RandomInstallOutputsNeverFail) {
    // A fixed seed, so the counts at the end come out the same on each run.
    std::mt19937 random(12);
    // Pieces of install lines, with the bytes a garbled or hostile sensor may send among them: an
    // escape, a bell, a NUL, a carriage return, DEL and a byte of no UTF-8.
    const std::vector<std::string> pieces = {"install ", "version=", "interface=", "reboot=", "yes", "none", "7", "v0.5",
                                             "-", " ", "\n", "\t", "=", "\x1b", "[31m", "\x07", "\r", "\x7f", "\xff",
                                             std::string(1, '\0')};
    // The cast is needed because isalnum is undefined for negative values, and the byte 0xff is
    // negative where char is signed.
    const auto isWordCharacter = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == ':' || c == '-';
    };
    int parsed = 0;
    int refused = 0;
    for (int round = 0; round < 5000; ++round) {
        std::string output;
        // Between 0 and 23 pieces; 0 gives an empty output, which must parse as no outcome.
        const auto length = random() % 24;
        for (std::size_t i = 0; i < length; ++i) output += pieces[random() % pieces.size()];
        const auto outcome = parseInstall(output);
        // Mirrors where the parser accepts a line: at the very start or right after a newline. An
        // "install " in the middle of a line does not count.
        const bool hasLine = output.starts_with("install ") || output.find("\ninstall ") != std::string::npos;
        if (outcome) {
            ++parsed;
            // The parser leaves this false; the update reports unchanged when it finds a current
            // sensor and installs nothing.
            EXPECT_FALSE(outcome->unchanged);
            EXPECT_TRUE(hasLine) << output;
            if (outcome->version) {
                EXPECT_TRUE(std::all_of(outcome->version->begin(), outcome->version->end(), isWordCharacter))
                    << "version shown as sent: " << *outcome->version;
            }
        } else if (hasLine) {
            // An install line was there and still gave no outcome.
            ++refused;
        }
    }
    // Both kinds came up: lines taken and lines refused for their version.
    EXPECT_GT(parsed, 0);
    EXPECT_GT(refused, 0);
}

} // namespace
} // namespace veltrane
