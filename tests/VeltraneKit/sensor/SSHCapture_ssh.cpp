// A capture over the test sshd: the real capture line runs the sensor's holder check and the built
// capture program on a TUN radiotap interface named capA, in a network namespace of the test's own.

#include "sensor/SSHSensorLink.hpp"

#include "CapFrames.hpp"
#include "CapRun.hpp"
#include "TunRadiotap.hpp"
#include "host/Log.hpp"
#include "support/SensorSshd.hpp"

#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <ios>
#include <string>
#include <thread>

namespace veltrane {
namespace {

using sshtest::eventually;
using sshtest::SensorSshd;

// A new network namespace starts with its loopback down; sshd listens there.
std::optional<std::string> loopbackUp() {
    // Any IPv4 socket will do as a handle for interface requests. If it cannot be opened, the
    // first ioctl fails on the bad descriptor and the error is reported below.
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq flags{};
    std::strncpy(flags.ifr_name, "lo", IFNAMSIZ - 1);
    // Reads the current flags and adds IFF_UP to them, so that the other flags survive the write.
    // The comma expression yields true to keep the chain going after the assignment.
    const bool ok = ::ioctl(sock, SIOCGIFFLAGS, &flags) == 0 && (flags.ifr_flags |= IFF_UP, true) &&
                    ::ioctl(sock, SIOCSIFFLAGS, &flags) == 0;
    // Saved before close, which may overwrite errno.
    const int code = errno;
    ::close(sock);
    if (!ok) return std::string("loopback: ") + std::strerror(code);
    return std::nullopt;
}

// The processes of the capture program running in `home`: the ones the sensor started.
std::vector<int> capturesIn(const std::filesystem::path& home) {
    std::vector<int> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const auto name = entry.path().filename().string();
        // Only directories named entirely in digits are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string comm;
        try {
            comm = captest::readFile(entry.path() / "comm");
        } catch (const std::ios_base::failure&) {
            continue; // it ended between the listing and the read: its files fail with ESRCH
        }
        if (comm != "veltrane-cap\n") continue;
        // The working directory tells the programs started through this test's sshd from others of
        // the same name. A link that cannot be read gives an empty path, which matches no home.
        if (std::filesystem::read_symlink(entry.path() / "cwd", ignored) == home) found.push_back(std::stoi(name));
    }
    return found;
}

// The order of the setup matters: the namespace comes first, so that capA and the sshd started
// after it both live inside it. A skip leaves the pointers null, and the test body does not run.
// Members are destroyed in reverse order, so the link goes before the sshd and the sshd before the
// interface.
class SSHCaptureOverSshd : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto reason = SensorSshd::unavailable()) GTEST_SKIP() << *reason;
        if (const auto reason = captest::isolateNetwork()) GTEST_SKIP() << *reason;
        if (const auto reason = loopbackUp()) GTEST_SKIP() << *reason;
        tun = std::make_unique<captest::TunRadiotap>("capA");
        sshd = std::make_unique<SensorSshd>();
        link = sshd->link();
    }

    std::unique_ptr<captest::TunRadiotap> tun;
    std::unique_ptr<SensorSshd> sshd;
    std::shared_ptr<SSHSensorLink> link;
};

TEST_F(SSHCaptureOverSshd, DeliversTheHeaderAndTheFramesWrittenThenStopsTheProgram) {
    const auto stream = link->capture(Radio::capA, "");
    // Nothing here may wait forever on a stream that never ends.
    std::jthread watchdog([stream](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        // The predicate is never true, so this returns on a stop request, which the jthread's
        // destructor makes when the test ends, or after 30 seconds. In the second case cancelling
        // both streams wakes a blocked receive, and the test fails instead of hanging.
        never.wait_for(lock, stop, std::chrono::seconds(30), [] { return false; });
        if (!stop.stop_requested()) {
            stream.pcap.cancel();
            stream.status.cancel();
        }
    });

    // Waits for the program to report its start before frames are sent, as frames sent earlier
    // could be missed.
    const auto started = stream.status.receive();
    ASSERT_TRUE(started);
    const auto* start = std::get_if<CaptureStatus::Started>(&started->value);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->start.source, "capA");

    const auto cases = captest::keptCases();
    const std::vector<testkit::Bytes> sent{cases[0].packet, cases[1].packet};
    for (const auto& packet : sent) tun->send(packet);
    std::string bytes;
    std::optional<captest::Pcap> pcap;
    // Chunks need not end where records do, so the bytes are gathered and parsed again from the
    // beginning until both records are there.
    while (!pcap || pcap->records.size() < sent.size()) {
        const auto chunk = stream.pcap.receive();
        ASSERT_TRUE(chunk) << "the capture ended early";
        bytes += *chunk;
        pcap = captest::parsePcap(bytes);
    }
    EXPECT_EQ(pcap->linkType, 127u);
    ASSERT_EQ(pcap->records.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(pcap->records[i].data, sent[i]);

    bool stats = false;
    while (!stats) {
        const auto status = stream.status.receive();
        ASSERT_TRUE(status);
        // Other statuses may come first and are passed over. An absent count is read as 0 and so
        // fails the check.
        if (const auto* s = std::get_if<CaptureStatus::Stats>(&status->value)) {
            stats = true;
            EXPECT_GE(s->stats.written.value_or(0), 2);
        }
    }

    const auto running = capturesIn(sshd->home());
    ASSERT_EQ(running.size(), 1u);
    const auto logged = LogStore::shared().entriesSince(0);
    // The id of the newest entry before the stop, so that the search below sees only what the stop
    // itself logs.
    const auto mark = logged.empty() ? 0 : logged.back().id;
    // Only the pcap stream is cancelled: that alone must end the remote program.
    stream.pcap.cancel();
    EXPECT_TRUE(eventually([&] { return capturesIn(sshd->home()).empty(); })) << "veltrane-cap still runs";
    // The first matching entry decides: a stop that was asked for must be logged as a notice,
    // whatever the exit code is.
    EXPECT_TRUE(eventually([&] {
        for (const auto& entry : LogStore::shared().entriesSince(mark))
            if (entry.message.starts_with("ssh sensor veltrane-cap -i capA: stopped, exit "))
                return entry.level == LogLevel::notice;
        return false;
    }));
    // The status stream still ends.
    while (stream.status.receive()) {}
}

TEST_F(SSHCaptureOverSshd, EndsWithTheHoldersRefusalWhileAnotherSessionHoldsTheSensor) {
    auto claim = link->claim(SensorClaim{"20260101-100000-0c0c", "mac-b", false});
    // Waits for the first line of the claim, so that the other session holds the sensor before the
    // capture is tried. The claim variable stays alive to the end of the test.
    ASSERT_TRUE(claim && claim->receive());
    const auto mine = link->forSession("20260101-100500-0d0d");
    const auto stream = mine->capture(Radio::capA, "type mgt");
    std::string bytes;
    try {
        while (auto chunk = stream.pcap.receive()) bytes += *chunk;
        ADD_FAILURE() << "the capture ended without a failure";
    } catch (const SensorError& error) {
        // The refusal arrives as an error with exit code 3 and the whole capture line, which names
        // the refused session.
        EXPECT_EQ(error, SensorError::commandFailed(captureLine(Radio::capA, "type mgt", "20260101-100500-0d0d"), 3,
                                                    "capture ended"));
    }
    // Not even a pcap header may come through, since the holder check fails before the capture
    // program runs.
    EXPECT_EQ(bytes, "");
    while (stream.status.receive()) {}
}

} // namespace
} // namespace veltrane
