/*
 * Fixes the values a LiveOptions has when only the client, and perhaps a clock, is given. The one
 * part that varies is the claim's session identifier: date and time from the clock, then four hex
 * digits that differ between objects. The tests therefore check its form and its time apart from
 * the rest.
 */
#include "live/runner/values/LiveOptions.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace veltrane {
namespace {

const MACAddress client = MACAddress(0x02cc'0000'0001);

TEST(LiveOptions, Defaults) {
    const ManualClock clock(1700000000.25);
    const LiveOptions options(client, clock);
    EXPECT_EQ(options.client, client);
    EXPECT_EQ(options.reference, std::nullopt);
    EXPECT_FALSE(options.referenceIsThisMac);
    EXPECT_EQ(options.referenceFlow, std::nullopt);
    EXPECT_EQ(options.channel, std::nullopt);
    EXPECT_EQ(options.bssid, std::nullopt);
    EXPECT_TRUE(options.sweepChannels.empty());
    EXPECT_EQ(options.sweepDwellMs, 150);
    EXPECT_EQ(options.discoveryTimeout, 60);
    EXPECT_EQ(options.duration, std::nullopt);
    EXPECT_EQ(options.clockInterval, 60);
    EXPECT_FALSE(options.reconnect);
    EXPECT_EQ(options.mldAfter, std::nullopt);
    EXPECT_EQ(options.roamTarget, std::nullopt);
    EXPECT_EQ(options.label, std::nullopt);
    EXPECT_EQ(options.record, nullptr);
    EXPECT_EQ(options.recordingSync, RecordingSync::fsync);
    EXPECT_EQ(options.searchAfter, 60);
    EXPECT_EQ(options.mistDwell, 20);
    EXPECT_EQ(options.configuration, EngineConfiguration::defaults());
    // This build's stamp, not a made-up one: it goes into session.json as the recording's maker.
    EXPECT_EQ(options.app, AppBuild::current(std::nullopt));
    EXPECT_EQ(options.app.version, std::nullopt);

    EXPECT_EQ(options.claim.host, SensorClaim::hostName());
    EXPECT_FALSE(options.claim.takeOver);
    EXPECT_TRUE(std::regex_match(options.claim.session, std::regex("[0-9]{8}-[0-9]{6}-[0-9a-f]{4}")))
        << options.claim.session;
    // The first 15 characters are the date, a dash and the time. The hex digits after them are
    // left out, as the two identifiers are made separately.
    EXPECT_EQ(options.claim.session.substr(0, 15), SensorClaim::newSessionID(clock.now()).substr(0, 15))
        << "the identifier tells the clock's time";
}

TEST(LiveOptions, TwoInOneSecondDifferOnlyInTheClaimsDigits) {
    const ManualClock clock(1700000000.0);
    const LiveOptions first(client, clock);
    // Sixteen random 16-bit numbers are all equal by chance once in 2^240 runs.
    for (int i = 0; i < 16; ++i) {
        LiveOptions second(client, clock);
        // Sixteen characters take in the second dash, so everything but the four digits must
        // match.
        EXPECT_EQ(second.claim.session.substr(0, 16), first.claim.session.substr(0, 16));
        // Equal digits by chance show nothing about the difference, so another object is tried.
        if (second.claim.session == first.claim.session) continue;
        // With the identifier copied over, full equality proves that no other member differs.
        second.claim.session = first.claim.session;
        EXPECT_EQ(second, first);
        return;
    }
    ADD_FAILURE() << "every claim had the same digits";
}

TEST(LiveOptions, TheSystemClockByDefault) {
    // The day is read before and after the options are made, so a run across midnight still
    // matches one of them.
    const auto before = SensorClaim::newSessionID(SystemClock().now()).substr(0, 8);
    const LiveOptions options(client);
    const auto after = SensorClaim::newSessionID(SystemClock().now()).substr(0, 8);
    const auto day = options.claim.session.substr(0, 8);
    EXPECT_TRUE(day == before || day == after) << day; // either side of a midnight
}

} // namespace
} // namespace veltrane
