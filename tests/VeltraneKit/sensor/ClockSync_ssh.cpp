// The clock measurement over the test sshd, whose sensor shares this computer's clock.

#include "sensor/ClockSync.hpp"

#include "support/SensorSshd.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace veltrane {
namespace {

using sshtest::SensorSshd;

// Both ends read the same clock, so the true offset is zero and what is measured is the error of
// the method. It may reach the uncertainty, with one millisecond allowed on top.
TEST(ClockSyncOverSshd, ASensorOnThisComputersClockIsWithinTheUncertaintyOfZero) {
    if (const auto reason = SensorSshd::unavailable()) GTEST_SKIP() << *reason;
    SensorSshd sshd;
    const SystemClock clock;
    const auto before = clock.now();
    const auto result = ClockSync::measure(*sshd.link(), 3, clock);
    EXPECT_GT(result.uncertainty, 0);
    EXPECT_LE(std::abs(result.offset), result.uncertainty + 0.001);
    // The time of measurement must lie within the call, on the local clock.
    EXPECT_GE(result.measuredAt, before);
    EXPECT_LE(result.measuredAt, clock.now());
}

// Replaces the sensor's date tool with a script that succeeds but prints words. The exit status in
// the error is therefore 0, and the quoted answer has lost the line feed that echo adds.
TEST(ClockSyncOverSshd, ASensorDateThatPrintsTextIsNoTimestamp) {
    if (const auto reason = SensorSshd::unavailable()) GTEST_SKIP() << *reason;
    SensorSshd sshd;
    sshd.installTool("date", "#!/bin/sh\necho 'Sat Dec 26 12:00:00 UTC 2026'\n");
    const SystemClock clock;
    try {
        ClockSync::measure(*sshd.link(), 5, clock);
        ADD_FAILURE() << "no failure";
    } catch (const SensorError& error) {
        EXPECT_EQ(error, SensorError::commandFailed("date +%s.%N", 0, "not a timestamp: Sat Dec 26 12:00:00 UTC 2026"));
    }
}

} // namespace
} // namespace veltrane
