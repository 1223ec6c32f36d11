/*
 * Checks that a DisconnectSender survives a round trip through JSON, with absent optional fields
 * left out of the text, and that decoding malformed input throws instead of falling back to
 * defaults.
 */
#include "events/DisconnectSender.hpp"

#include "host/Error.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace veltrane;

TEST(DisconnectSender, JSONLeavesOutAbsentEvidence) {
    const DisconnectSender bare;
    // The exact text can be compared because nlohmann::json keeps object keys in sorted order.
    EXPECT_EQ(nlohmann::json(bare).dump(), R"({"beacons":0,"saQueryAnswered":false})");
    EXPECT_EQ(nlohmann::json::parse(R"({"beacons":0,"saQueryAnswered":false})").get<DisconnectSender>(), bare);

    const DisconnectSender full{
        .sequence = 17, .runStep = -3, .clientStep = 1, .signalOffset = 25.5, .beacons = 4, .saQueryAnswered = true};
    const auto text = nlohmann::json(full).dump();
    EXPECT_EQ(text, R"({"beacons":4,"clientStep":1,"runStep":-3,"saQueryAnswered":true,"sequence":17,"signalOffset":25.5})");
    EXPECT_EQ(nlohmann::json::parse(text).get<DisconnectSender>(), full);
}

TEST(DisconnectSender, DecodingNeedsBeaconsAndAnswerOfTheRightTypes) {
    // Each text breaks one rule. 4294967297 is 2^32 + 1, which a 32-bit conversion would wrap to a
    // plausible 1.
    const char* const broken[] = {
        R"({"saQueryAnswered":false})",
        R"({"beacons":2})",
        R"({"beacons":"2","saQueryAnswered":false})",
        R"({"beacons":2,"saQueryAnswered":0})",
        R"({"beacons":2,"saQueryAnswered":false,"runStep":1.5})",
        R"({"beacons":2,"saQueryAnswered":false,"signalOffset":"x"})",
        R"({"beacons":4294967297,"saQueryAnswered":false})",
        R"([])",
    };
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        EXPECT_THROW((void)nlohmann::json::parse(text).get<DisconnectSender>(), JSONDecodingError);
    }
}
