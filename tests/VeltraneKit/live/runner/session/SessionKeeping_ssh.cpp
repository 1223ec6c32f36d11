// The claim's loss and the recorder's arming over the test sshd: the sensor's own radio command on
// the fake sensor, which arms its recorder and hands claims over for real.

#include "SessionFixture.hpp"

#include "live/runner/SensorWatches.hpp"
#include "sensor/SensorStatus.hpp"
#include "support/SensorSshd.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

// A file that is missing or can't be opened reads as an empty string, so the caller sees a failed
// comparison or a pid of 0, not an exception.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A session over the fake sensor holding its claim, in focus with both radios' filters, on a clock
// that stands still.
class KeepingOverSshd : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the sensor's claim command needs root";
        if (const auto reason = sshtest::SensorSshd::unavailable()) GTEST_SKIP() << *reason;
        sshd = std::make_unique<sshtest::SensorSshd>();
        sshd->fakeSensor();
        auto options = optionsFor(name);
        options.record = RecordingReservation::create(folder.path / "session");
        LiveSession session(sshd->link(), std::make_shared<TsharkDecoder>("/nonexistent/tshark", false),
                            std::move(options), clock);
        runner = std::make_unique<LiveSession::Runner>(std::move(session), updates.sender());
        runner->claim();
        ASSERT_TRUE(runner->holding);
        runner->metadata.sensorSoftware = SensorStatus(runner->link->run(SensorCommand::RadioStatus{})).software;
        runner->recording = true;

        // The options were moved into the session, so the plan takes them from there.
        plan.emplace(runner->session.options, std::vector<Radio>{Radio::capA, Radio::capB},
                     std::vector<SweepChannel>{}, std::set<int>{});
        // Discovery is dropped and a focus put in by hand, so the first tick already runs in focus
        // and no client has to be heard first.
        plan->discovery.reset();
        plan->focus = LivePlan::Focus{};
        plan->focus->serving = *MACAddress::parse("02:00:00:00:00:0a");
        plan->focus->started = clock->now();
        plan->transmitted = true;
        // The two filters differ, addr1 on capA and addr2 on capB, so a mix-up between the radios
        // would show in the armed files.
        for (const Radio radio : {Radio::capA, Radio::capB})
            plan->captured[radio] = {SessionMetadata::Capture::Kind::focus,
                                     fmt::format("wlan addr{} aa:bb:cc:00:00:01", radio == Radio::capA ? 1 : 2),
                                     std::nullopt};
    }
    void TearDown() override {
        // TearDown runs even when SetUp skipped the test, and then there is no runner yet.
        if (runner) {
            runner->cancelProducers();
            runner->release();
        }
        runner.reset();
        // The drain follows the runner's end and comes before the fixture's members, the sshd and
        // the temporary folder among them, are destroyed.
        Reaper::shared().drain();
    }

    // The pid of the claim's process on the sensor, from its claim file.
    int claimPid() const {
        // The number starts five characters after the match, just past " pid=", and stoi stops at
        // the first character that is no digit. Text without that field gives 0.
        const auto line = readFile(sshd->home() / "run" / "veltrane-claim");
        const auto at = line.find(" pid=");
        return at == std::string::npos ? 0 : std::stoi(line.substr(at + 5));
    }
    // Waits for the claim watch's claimLost, taking what came before.
    void awaitClaimLost() {
        // The loop also ends when receive gives nothing, so returning is no proof that a ClaimLost
        // came.
        while (auto message = runner->messages.receive())
            if (std::holds_alternative<Message::ClaimLost>(message->value)) return;
    }
    void joinArming() {
        // Arming runs on a thread of its own, so its files may be read only after this join. If no
        // thread was started, or it was joined before, there is nothing to wait for.
        if (runner->arming && runner->arming->joinable()) runner->arming->join();
    }

    const std::string name = "20261227-190000-0a58";
    TempFolder folder;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'766'862'000);
    std::unique_ptr<sshtest::SensorSshd> sshd;
    Channel<LiveUpdate> updates;
    std::unique_ptr<LiveSession::Runner> runner;
    std::optional<LivePlan> plan;
};

} // namespace

TEST_F(KeepingOverSshd, AFocusedSessionArmsTheRecorderAndARefusalDisarmsIt) {
    // A missing interface number counts as 0 and ends the test here, before any arming is tried.
    ASSERT_GE(runner->metadata.sensorSoftware->interface.value_or(0), 4);
    LiveSession::Runner::LoopState state;
    clock->advance(1);
    runner->tick(*plan, state);
    joinArming();
    // The folder carries the pid of the claim's process: pid 123 gives veltrane-arm.123. From here
    // on the local name hides the fixture's temporary folder.
    const auto folder = sshd->home() / "run" / fmt::format("veltrane-arm.{}", claimPid());
    EXPECT_EQ(readFile(folder / "capA.filter"), "wlan addr1 aa:bb:cc:00:00:01\n");
    EXPECT_EQ(readFile(folder / "capB.filter"), "wlan addr2 aa:bb:cc:00:00:01\n");

    // A search within the focus is what makes the next tick disarm: the folder goes and armed is
    // cleared.
    plan->focus->search.emplace();
    clock->advance(1);
    runner->tick(*plan, state);
    joinArming();
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_FALSE(runner->armed);
}

TEST_F(KeepingOverSshd, AKilledClaimIsTakenAgain) {
    const int first = claimPid();
    // The pid must be above 0 before the kill: kill with 0 would signal the test's own process
    // group.
    ASSERT_GT(first, 0);
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    awaitClaimLost();
    // The mark is taken just before the call, so the comparison sees only the lines logged from
    // then on.
    const auto mark = lastLogID();
    runner->lostClaim(*plan);
    EXPECT_EQ(logLinesSince(mark, "plan"),
              (std::vector<std::string>{
                  "notice the sensor claimed again: its hold had ended with no other session holding it"}));
    EXPECT_TRUE(runner->holding);
    const int again = claimPid();
    EXPECT_GT(again, 0);
    EXPECT_NE(again, first);
}

TEST_F(KeepingOverSshd, AnotherSessionTakingOverEndsTheSessionWithItsHolder) {
    const std::string other = "20261227-190500-0b58";
    const auto taker = sshd->link()->forSession(other);
    auto claim = taker->claim(SensorClaim{other, "mac-b", true});
    // The taker's stream has to deliver something before the loss is awaited, so the takeover has
    // been answered by then.
    ASSERT_TRUE(claim && claim->receive());
    awaitClaimLost();
    try {
        // Here the sensor has another holder, so the call must throw, where after a killed claim
        // it returns with the hold renewed.
        runner->lostClaim(*plan);
        ADD_FAILURE() << "the loss did not end the session";
    } catch (const LiveError& error) {
        const auto* lost = std::get_if<LiveError::ClaimLost>(&error.value());
        ASSERT_TRUE(lost);
        ASSERT_TRUE(lost->holder);
        EXPECT_EQ(lost->holder->session, other);
        EXPECT_EQ(lost->holder->host, "mac-b");
        EXPECT_EQ(std::string(error.what()), "Another session took the sensor over: " + lost->holder->description());
    }
    taker->run(SensorCommand::Release{other});
}
