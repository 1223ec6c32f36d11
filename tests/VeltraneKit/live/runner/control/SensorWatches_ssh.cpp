// The bounded link and the sensor watches over the test sshd: the real ssh link, the sensor's own
// radio command on the fake sensor, and sensor tools made to hang where a test needs it.

#include "host/Reaper.hpp"
#include "live/runner/BoundedLink.hpp"
#include "live/runner/LiveSessionStopped.hpp"
#include "live/runner/SensorWatches.hpp"

#include "TestLink.hpp"
#include "kit/Processes.hpp"
#include "support/SensorSshd.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace veltrane {
namespace {

using Message = LiveSession::Message;
using LostHold = LiveSession::Runner::LostHold;
using sshtest::eventually;
using sshtest::SensorSshd;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The ssh clients this process started that still run.
std::vector<int> sshChildren() {
    std::vector<int> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (readFile(entry.path() / "comm") != "ssh\n") continue;
        // "pid (comm) state ppid ..."
        const auto stat = readFile(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && state != 'Z') found.push_back(std::stoi(name));
    }
    return found;
}

// A sensor tool that does not answer within any bound here. It notes its process, which the test
// ends (the sensor's side of a command whose ssh went away is not this test's subject); one that
// starts only after the test ended goes by itself.
const std::string hangs = std::string("#!/bin/sh\n") + testkit::noteThisProcess + " >>\"$HOME/hung.pids\"\nexec sleep 30\n";

class SensorOverSshd : public ::testing::Test {
protected:
    void TearDown() override {
        if (!sshd) return;
        testkit::signalNoted(sshd->home() / "hung.pids", SIGKILL);
    }

    void SetUp() override {
        if (const auto reason = SensorSshd::unavailable()) GTEST_SKIP() << *reason;
        sshd = std::make_unique<SensorSshd>();
        sshd->fakeSensor();
        control = std::make_shared<RunControl>();
    }

    std::shared_ptr<BoundedLink> bounded(double seconds) const {
        return std::make_shared<BoundedLink>(sshd->link(), [seconds](const SensorCommand&) { return seconds; }, control);
    }

    std::unique_ptr<SensorSshd> sshd;
    std::shared_ptr<RunControl> control;
};

TEST_F(SensorOverSshd, AClockThatHangsGivesNoAnswerAndLeavesNoSsh) {
    // The first command sets up the master connection, which a loaded machine may take more than
    // a second for: its bound is generous, the hanging command's is not.
    auto bound = std::make_shared<std::atomic<double>>(10);
    const auto link = std::make_shared<BoundedLink>(
        sshd->link(), [bound](const SensorCommand&) { return bound->load(); }, control);
    ASSERT_FALSE(link->run(SensorCommand::Clock{}).empty());
    bound->store(1);
    sshd->installTool("date", hangs);

    const auto started = std::chrono::steady_clock::now();
    try {
        link->run(SensorCommand::Clock{});
        ADD_FAILURE() << "an answer";
    } catch (const SensorError& error) {
        EXPECT_EQ(error, SensorError::noAnswer("date +%s.%N", 1));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_TRUE(eventually([] { return sshChildren().empty(); }, 5)) << "an ssh still runs";

    const auto quick = bounded(0.2);
    for (int i = 0; i < 30; ++i) EXPECT_THROW(quick->run(SensorCommand::Clock{}), SensorError);
    EXPECT_TRUE(eventually([] { return sshChildren().empty(); }, 10)) << sshChildren().size() << " ssh still run";
}

TEST_F(SensorOverSshd, TheAnswerProbe) {
    const auto clock = std::make_shared<ManualClock>(0); // never moves: a false comes from the command
    EXPECT_TRUE(sensorAnswers(bounded(10), clock, sensorProbeLimit));
    const auto closed = sshd->linkWith(
        sshd->writeClientConfig("closed", sshtest::freePort(), sshd->folder() / "known_hosts"), "c");
    EXPECT_FALSE(sensorAnswers(std::make_shared<BoundedLink>(closed, LiveSession::defaultSensorBound, control), clock,
                               sensorProbeLimit));
}

class ClaimOverSshd : public SensorOverSshd {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the sensor's claim command needs root";
        SensorOverSshd::SetUp();
    }
    static constexpr const char* mine = "20260101-120000-00aa";
    static constexpr const char* other = "20260101-110000-00bb";
};

TEST_F(ClaimOverSshd, TheClaimWatchPostsWhatTheClaimSays) {
    const auto link = bounded(10);
    Channel<std::string> first(1);
    Channel<Message> messages;
    auto watch = watchClaim(*link->claim(SensorClaim{mine, "mac-a", false}), first.sender(), messages.sender());
    const auto answer = first.receive();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->starts_with(std::string("claim held=1 session=") + mine)) << *answer;
    EXPECT_EQ(first.receive(), std::nullopt);
    auto message = messages.receive();
    ASSERT_TRUE(message);
    EXPECT_TRUE(std::holds_alternative<Message::Power>(message->value)) << message->value.index();
    message = messages.receive();
    ASSERT_TRUE(message);
    EXPECT_TRUE(std::holds_alternative<Message::Held>(message->value)) << message->value.index();

    // Another session's claim is refused: its answer names the holder.
    Channel<std::string> refusedFirst(1);
    Channel<Message> refusedMessages;
    watchClaim(*link->claim(SensorClaim{other, "mac-b", false}), refusedFirst.sender(), refusedMessages.sender())
        .join();
    const auto refusal = refusedFirst.receive();
    ASSERT_TRUE(refusal);
    EXPECT_TRUE(refusal->starts_with(std::string("claim held=1 session=") + mine)) << *refusal;

    // Freed, the claim's lines end, and the watch says so.
    link->run(SensorCommand::Release{mine});
    for (;;) {
        message = messages.receive();
        ASSERT_TRUE(message);
        if (std::holds_alternative<Message::ClaimLost>(message->value)) break;
    }
    watch.join();

    // A claim that ends before its first line: the start learns why, and no claim was lost.
    sshd->installTool("veltrane-radio", "#!/bin/sh\necho 'no sensor here' >&2\nexit 1\n");
    Channel<std::string> none(1);
    Channel<Message> nothing;
    watchClaim(*link->claim(SensorClaim{mine, "mac-a", false}), none.sender(), nothing.sender()).join();
    EXPECT_THROW(none.receive(), SensorError);
    nothing.finish();
    EXPECT_EQ(nothing.receive().has_value(), false);
}

TEST_F(ClaimOverSshd, WhoHoldsTheSensorAfterTheClaimWasLost) {
    const auto link = bounded(10);
    const auto clock = std::make_shared<ManualClock>(0);
    EXPECT_EQ(checkLostHold(link, clock, mine), LostHold::Free{});

    auto held = link->claim(SensorClaim{other, "mac-b", false});
    ASSERT_TRUE(held->receive());
    const auto taken = checkLostHold(link, clock, mine);
    ASSERT_TRUE(taken);
    const auto* holder = std::get_if<LostHold::Taken>(&taken->value);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->holder.session, other);
    EXPECT_EQ(holder->holder.host, "mac-b");
    held->cancel();
    ASSERT_TRUE(eventually([&] { return checkLostHold(link, clock, mine) == LostHold::Free{}; }, 5));

    // Handed to the sensor's own recorder, this session's claim is the recorder's. The capture
    // program stands in: it opens its first file and waits.
    sshd->installTool("veltrane-cap", std::string("#!/bin/sh\n") + testkit::noteThisProcess + " >>\"$HOME/hung.pids\"\nwhile [ $# -gt 0 ]; do case $1 in -i) role=$2; shift 2;; "
                                      "-w) dir=$2; shift 2;; *) shift;; esac; done\n"
                                      ": >\"$dir/$role-00001.pcap.part\"\nexec sleep 30\n");
    auto claim = link->claim(SensorClaim{mine, "mac-a", false});
    ASSERT_TRUE(claim->receive());
    link->run(SensorCommand::RecordStart{mine, {{Radio::capA, "wlan addr1 02:00:00:00:00:01"}}});
    EXPECT_EQ(checkLostHold(link, clock, mine), LostHold::Recording{});
    link->run(SensorCommand::RecordStop{mine});

    // A holder command that hangs is silent once the probe limit passed on the session clock.
    sshd->installTool("veltrane-radio", hangs);
    // The earlier checks' timers must be gone, or one would be taken for this check's.
    Reaper::shared().drain();
    std::jthread advance([&] {
        clock->waitForSleepers(1);
        clock->advance(sensorProbeLimit);
    });
    EXPECT_EQ(checkLostHold(link, clock, mine), LostHold::Silent{});
}

TEST_F(ClaimOverSshd, ArmingsReachTheSensorInOrder) {
    const auto link = bounded(10);
    auto claim = link->claim(SensorClaim{mine, "mac-a", false});
    ASSERT_TRUE(claim->receive());

    // The first arming is held back before it reaches the sensor.
    testing::Gate firstMayGo;
    std::atomic<int> calls{0};
    const auto slow = std::make_shared<testing::TestLink>([&](const SensorCommand& command, std::stop_token stop) {
        if (++calls == 1) firstMayGo.wait(stop);
        return link->run(command, stop);
    });
    auto first = armFilters({}, slow, mine, std::map<Radio, std::string>{{Radio::capA, "wlan addr1 02:00:00:00:00:01"}});
    slow->journal()->awaitEvents(1);
    auto second = armFilters(std::move(first), slow, mine,
                             std::map<Radio, std::string>{{Radio::capB, "wlan addr2 02:00:00:00:00:02"}});
    firstMayGo.open();
    second.join();

    std::vector<std::filesystem::path> arms;
    for (const auto& entry : std::filesystem::directory_iterator(sshd->home() / "run"))
        if (entry.path().filename().string().starts_with("veltrane-arm.")) arms.push_back(entry.path());
    ASSERT_EQ(arms.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(arms[0] / "capA.filter"));
    EXPECT_EQ(readFile(arms[0] / "capB.filter"), "wlan addr2 02:00:00:00:00:02\n");
}

TEST_F(ClaimOverSshd, TheReleaseWithinItsLimit) {
    const auto link = bounded(10);
    auto claim = link->claim(SensorClaim{mine, "mac-a", false});
    ASSERT_TRUE(claim->receive());
    const auto clock = std::make_shared<ManualClock>(0);
    {
        Channel<std::monostate> done;
        releaseWithin(link, clock, mine, done.sender());
        EXPECT_TRUE(done.receive());
        EXPECT_EQ(link->run(SensorCommand::Holder{}), "claim held=0\n");
    }

    sshd->installTool("veltrane-radio", hangs);
    const auto hanging = std::make_shared<ManualClock>(0);
    Channel<std::monostate> done;
    releaseWithin(bounded(1), hanging, mine, done.sender());
    hanging->waitForSleepers(1);
    hanging->advance(claimReleaseLimit);
    EXPECT_TRUE(done.receive());
}

} // namespace
} // namespace veltrane
