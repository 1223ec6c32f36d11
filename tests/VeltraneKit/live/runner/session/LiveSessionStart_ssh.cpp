// The start and the release over the test sshd: the sensor's real claim, status and channel
// commands on the fake sensor.

#include "SessionFixture.hpp"

#include "live/runner/BoundedLink.hpp"
#include "live/runner/SensorWatches.hpp"
#include "support/SensorSshd.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace veltrane;
using namespace veltrane::testing;

TEST(LiveSessionStartOverSshd, ClaimsChecksAndReleasesTheRealSensor) {
    if (::geteuid() != 0) GTEST_SKIP() << "the sensor's claim command needs root";
    if (const auto reason = sshtest::SensorSshd::unavailable()) GTEST_SKIP() << *reason;
    sshtest::SensorSshd sshd;
    sshd.fakeSensor();

    Channel<LiveUpdate> updates;
    auto clock = std::make_shared<SystemClock>();
    auto options = optionsFor("20260101-120000-00cc");
    LiveSession session(sshd.link(), std::make_shared<TsharkDecoder>("/nonexistent/tshark", false), options, clock);
    LiveSession::Runner runner(std::move(session), updates.sender());

    runner.start();
    EXPECT_TRUE(runner.holding);
    EXPECT_TRUE(runner.metadata.sensorSoftware);
    EXPECT_EQ(runner.metadata.sensor, sshd.link()->destination);
    EXPECT_FALSE(runner.radios.empty());

    const auto probe = std::make_shared<BoundedLink>(sshd.link(), LiveSession::defaultSensorBound,
                                                     std::make_shared<RunControl>());
    const auto taken = checkLostHold(probe, clock, "someone-else");
    ASSERT_TRUE(taken);
    ASSERT_TRUE(std::holds_alternative<LiveSession::Runner::LostHold::Taken>(taken->value));

    runner.release();
    EXPECT_FALSE(runner.holding);
    EXPECT_TRUE(sshtest::eventually(
        [&] { return checkLostHold(probe, clock, "someone-else") == LiveSession::Runner::LostHold::Free{}; }, 3));
}
