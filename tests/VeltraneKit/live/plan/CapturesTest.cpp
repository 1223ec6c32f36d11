// The plan's captures, its current filters and whether the session may leave the sensor.

#include "PlanHarness.hpp"

#include <gtest/gtest.h>

namespace veltrane::testing {
namespace {

using M = LivePlan::Milestone;

TEST(PlanCaptures, TheFocusCapturesTheClientItsAPAndTheRoamTarget) {
    PlanHarness h;
    h.focus();
    const std::string expected =
        "wlan addr1 02:00:00:00:00:c1 or wlan addr2 02:00:00:00:00:c1 or "
        "((wlan addr2 02:00:00:00:0a:01 or wlan addr2 02:00:00:00:0b:02) and (type mgt or type ctl)) or "
        "((wlan addr1 02:00:00:00:0a:01 or wlan addr1 02:00:00:00:0b:02) and type ctl and (subtype cts or subtype ack)) or "
        "((wlan addr2 02:00:00:00:0a:01 or wlan addr2 02:00:00:00:0b:02) and type data and (wlan[4] & 1) = 1)";
    EXPECT_EQ(h.plan.captureFilters(), (std::map<Radio, std::string>{{Radio::capA, expected}, {Radio::capB, expected}}));
    EXPECT_EQ(h.plan.captured.at(Radio::capB), (LivePlan::Captured{Kind::focus, expected, ap2}));
}

TEST(PlanCaptures, WithoutAnyAddressCapBsContextCaptureIsTheBeaconFilterAlone) {
    PlanHarness h;
    // No client link: the plan knows the client only from its options.
    h.analyzer = SessionAnalyzer(std::nullopt, std::nullopt);
    h.beacon(ap1, wideLab(), 5180);
    h.start();
    EXPECT_EQ(h.plan.captured.at(Radio::capA).filter, CaptureFilter::beaconsFilter);
    for (int i = 0; i < 3; ++i) h.frame(h.uplink(ap1, 5180));
    ASSERT_TRUE(h.plan.focus);
    ASSERT_TRUE(h.plan.context);
    EXPECT_EQ(h.plan.captured.at(Radio::capB), (LivePlan::Captured{Kind::context, std::string(CaptureFilter::beaconsFilter), std::nullopt}));
    // An empty address list filters nothing away on the focus radio.
    EXPECT_EQ(h.plan.captured.at(Radio::capA).filter,
              CaptureFilter::expression({}, {ap1}, {ap1}));
}

TEST(PlanCaptures, ReadinessToLeaveTheSensor) {
    auto options = planOptions();
    options.bssid = ap1;
    PlanHarness h(options);
    h.networks();
    EXPECT_EQ(h.plan.notReadyReason(h.analyzer), "the radios are not locked on the client yet");
    h.start();
    // The client never sent from its own address and its association is not known.
    h.frame(FrameBuilder::beacon(ap1, wideLab()).frequency(5180));
    ASSERT_TRUE(h.plan.focus);
    EXPECT_EQ(h.plan.notReadyReason(h.analyzer), "the client\u2019s link MACs are not known yet");
    EXPECT_TRUE(h.step(Event::Detached{}).empty());
    // Its association request names its link addresses: ready, without a frame from it.
    h.hear(FrameBuilder::management(FrameType::associationRequest, ap1, planClient, ap1).frequency(5180));
    EXPECT_FALSE(h.plan.transmitted);
    EXPECT_EQ(h.plan.notReadyReason(h.analyzer), std::nullopt);
    EXPECT_EQ(h.step(Event::Detached{}), std::vector<Command>{stopCaptures()});
}

} // namespace
} // namespace veltrane::testing
