// The reference client's facts, told as frames through the analyzer.

#include "hints/facts/History.hpp"

#include "SessionFeed.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

const MACAddress referenceClient = mac("02:00:00:00:00:d1");
const MACAddress broadcastAddress = mac("ff:ff:ff:ff:ff:ff");

struct ReferenceFeed : SessionFeed {
    ReferenceFeed() : SessionFeed(std::set<MACAddress>{storyClient}, std::set<MACAddress>{referenceClient}) {}

    void toReference(double t, MACAddress ap = storyAP1) { add(FrameBuilder::data(referenceClient, ap, ap).time(t)); }
    void btmRequest(double t, std::int64_t token) {
        add(FrameBuilder::management(FrameType::action, referenceClient, storyAP1, storyAP1)
                .action(10, 7)
                .dialogToken(token)
                .time(t));
    }
    void btmResponse(double t, std::int64_t token, std::int64_t status) {
        add(FrameBuilder::management(FrameType::action, storyAP1, referenceClient, storyAP1)
                .action(10, 8)
                .dialogToken(token)
                .btmStatus(status)
                .time(t));
    }
    void reassociate(double t, MACAddress ap) {
        add(FrameBuilder::management(FrameType::reassociationRequest, ap, referenceClient, ap).time(t));
    }

    std::optional<HintFacts::Reference> reference(std::optional<TimeWindow> window = std::nullopt) const {
        return HintFacts::Reference::collect(*analyzer.reference, context(window));
    }
};

} // namespace

TEST(ReferenceFacts, NothingWithoutAFrameOrEventInTheWindow) {
    ReferenceFeed s;
    s.beacon(1, storyAP1, -50);
    s.toReference(2);
    EXPECT_TRUE(s.reference(TimeWindow{1, 3}));
    EXPECT_FALSE(s.reference(TimeWindow{10, 20}));
}

TEST(ReferenceFacts, TrafficWithoutBlockAcksHasNoSuccessOrShare) {
    ReferenceFeed s;
    s.beacon(1, storyAP1, -50);
    for (double t = 2; t < 3; t += 0.1) s.toReference(t);
    const auto reference = s.reference();
    ASSERT_TRUE(reference);
    EXPECT_FALSE(reference->downlinkSuccess);
    EXPECT_FALSE(reference->uplinkSuccess);
    EXPECT_FALSE(reference->downlinkCaptureShare);
    EXPECT_FALSE(reference->uplinkCaptureShare);
    EXPECT_EQ(reference->downlinkRetryFraction, 0.0);
    EXPECT_FALSE(reference->uplinkRetryFraction);
    EXPECT_FALSE(reference->roamed);
}

TEST(ReferenceFacts, SameSSIDOnlyWhenBothAreKnown) {
    struct Case {
        std::string name;
        SSID referenceSSID;
        std::optional<bool> same;
    };
    const std::vector<Case> cases{
        {"the same network", SSID{{'l', 'a', 'b'}}, true},
        {"another network", SSID{{'g', 'u', 'e', 's', 't'}}, false},
        {"a hidden SSID", SSID{{0, 0, 0}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReferenceFeed s;
        s.beacon(1, storyAP1, -50);
        auto elements = networkElements();
        elements.ssid = c.referenceSSID;
        s.beacon(1.1, storyAP2, -50, elements);
        s.join(2, storyAP1);
        s.toReference(3, storyAP2);
        s.add(FrameBuilder::data(storyAP2, referenceClient, storyAP2).time(3.1));
        const auto reference = s.reference();
        ASSERT_TRUE(reference);
        EXPECT_EQ(reference->serving, storyAP2.description());
        EXPECT_EQ(reference->sameSSID, c.same);
    }
}

TEST(ReferenceFacts, DeclinedTransitionsThatTheReferenceDidNotActOn) {
    struct Case {
        std::string name;
        std::function<void(ReferenceFeed&)> after;
        std::int64_t declined;
    };
    const std::vector<Case> cases{
        {"declined and stayed", [](ReferenceFeed&) {}, 1},
        {"declined, then reassociated elsewhere", [](ReferenceFeed& s) { s.reassociate(13, storyAP2); }, 0},
        {"declined, reassociated only after 5 s", [](ReferenceFeed& s) { s.reassociate(16.6, storyAP2); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReferenceFeed s;
        s.beacon(1, storyAP1, -50);
        s.toReference(2);
        s.btmRequest(10, 3);
        s.btmResponse(11.5, 3, 6);
        c.after(s);
        const auto reference = s.reference();
        ASSERT_TRUE(reference);
        EXPECT_EQ(reference->btmDeclined, c.declined);
    }
}

TEST(ReferenceFacts, GroupKeyTimeoutOnlyToTheReferenceItself) {
    struct Case {
        MACAddress receiver;
        bool timeout;
    };
    const Case cases[] = {{referenceClient, true}, {broadcastAddress, false}};
    for (const auto& c : cases) {
        ReferenceFeed s;
        s.beacon(1, storyAP1, -50);
        s.toReference(2);
        s.add(FrameBuilder::management(FrameType::deauthentication, c.receiver, storyAP1, storyAP1)
                  .reasonCode(16)
                  .time(5));
        const auto& events = s.analyzer.reference->events();
        // The frame is the reference's in both cases; only its receiver tells them apart.
        ASSERT_TRUE(std::any_of(events.begin(), events.end(), [](const Event& event) {
            return event.kind.is<Event::Kind::Deauthentication>();
        }));
        const auto reference = s.reference();
        ASSERT_TRUE(reference);
        EXPECT_EQ(reference->groupKeyTimeout, c.timeout) << c.receiver.description();
    }
}

TEST(ReferenceFacts, AKMOfTheLastRequestUpToTheWindowsEnd) {
    ReferenceFeed s;
    s.beacon(1, storyAP1, -50);
    s.add(FrameBuilder::management(FrameType::associationRequest, storyAP1, referenceClient, storyAP1)
              .akmSuites({2})
              .time(2));
    s.toReference(3);
    s.add(FrameBuilder::management(FrameType::reassociationRequest, storyAP2, referenceClient, storyAP2)
              .akmSuites({8})
              .time(10));
    s.toReference(11, storyAP2);
    EXPECT_EQ(s.reference(TimeWindow{2.5, 5})->akm, 2);
    EXPECT_EQ(s.reference(TimeWindow{9, 12})->akm, 8);
    EXPECT_EQ(s.reference()->akm, 8);
}
