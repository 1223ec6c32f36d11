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

// Feeds built 802.11 frames through a session analyzer and checks what
// HintFacts::Reference::collect tells about the second device it tracks, the reference client.
// Each test sends beacons first, so that the APs are known, then frames to or from the reference,
// and reads the facts through reference(), with or without a time window. Times are seconds on the
// capture's clock and decide most outcomes, such as whether a reassociation still counts as an
// answer to a declined transition. The last test also collects the client's own rates from the
// same context, to show that the two devices' ceilings stay apart.
const MACAddress referenceClient = mac("02:00:00:00:00:d1");
const MACAddress broadcastAddress = mac("ff:ff:ff:ff:ff:ff");

// Puts storyClient in the first set and referenceClient in the second, so the analyzer keeps the
// two devices apart. The frame helpers give addresses in the order receiver, transmitter, BSSID:
// an AP's frame to the reference has referenceClient first, the reference's own frame has it
// second.
struct ReferenceFeed : SessionFeed {
    ReferenceFeed() : SessionFeed(std::set<MACAddress>{storyClient}, std::set<MACAddress>{referenceClient}) {}

    void toReference(double t, MACAddress ap = storyAP1) { add(FrameBuilder::data(referenceClient, ap, ap).time(t)); }
    // Category 10 with action 7 is the 802.11 BSS transition management request, sent here by
    // storyAP1. The dialog token ties it to its answer, so a test passes the same token to
    // btmResponse.
    void btmRequest(double t, std::int64_t token) {
        add(FrameBuilder::management(FrameType::action, referenceClient, storyAP1, storyAP1)
                .action(10, 7)
                .dialogToken(token)
                .time(t));
    }
    // Action 8 is the response, sent from the reference to storyAP1. Status 0 would accept the
    // transition; the tests pass 6, which declines it.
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

    // Dereferences the analyzer's reference, so it relies on the constructor having named one. The
    // result is empty when the window holds nothing of the reference, and a test has to check that
    // before using it.
    std::optional<HintFacts::Reference> reference(std::optional<TimeWindow> window = std::nullopt) const {
        return HintFacts::Reference::collect(*analyzer.reference, context(window));
    }
};

} // namespace

TEST(ReferenceFacts, NothingWithoutAFrameOrEventInTheWindow) {
    ReferenceFeed s;
    s.beacon(1, storyAP1, -50);
    s.toReference(2);
    // The data frame at 2 s lies inside 1 to 3 s. From 10 to 20 s there is neither a frame nor an
    // event, so no facts come back at all, rather than facts with empty fields.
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
    // Downlink frames were seen and none was a retry, which makes a known fraction of 0. No uplink
    // frame was seen, so that fraction is unknown and stays empty instead of 0.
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
    // The client joins storyAP1 while the reference exchanges data with storyAP2, whose beacon
    // carries the case's SSID. A hidden SSID leaves the comparison open: sameSSID must then be
    // empty, not false.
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
    // The response comes at 11.5 s. A reassociation at 13 s follows 1.5 s later and cancels the
    // decline; one at 16.6 s follows 5.1 s later, past the 5 s limit, and the decline still
    // counts.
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
        // Runs after the response is fed, so the frames reach the analyzer in time order.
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
    // Reason 16 is the group key handshake timeout. Sent to broadcast it says nothing about this
    // device's own handshake, so only the frame addressed to the reference may set the fact.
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
    // The request at 2 s lies before this window yet still gives its AKM, while the one at 10 s
    // comes too late to count. The data frames at 3 and 11 s are needed: without a frame in the
    // window the result would be empty and the arrow would read through an empty optional.
    EXPECT_EQ(s.reference(TimeWindow{2.5, 5})->akm, 2);
    EXPECT_EQ(s.reference(TimeWindow{9, 12})->akm, 8);
    EXPECT_EQ(s.reference()->akm, 8);
}

TEST(ReferenceFacts, DeclinedMeansLeftAsTheClientsResponsesAreJudged) {
    // A reassociation to another BSS of the same AP MLD is a move to another AP, as it is for the
    // client's responses.
    ReferenceFeed s;
    auto elements = networkElements();
    elements.multiLink = MultiLink{};
    elements.multiLink->mldAddress = mac("02:00:00:00:0f:0f");
    s.beacon(1, storyAP1, -50, elements);
    s.beacon(1.1, storyAP2, -50, elements);
    // Makes sure that the beacons' multi-link element reached the table; otherwise the two BSSs
    // would pass for unrelated APs and the test would prove nothing about a shared MLD.
    ASSERT_EQ(s.analyzer.table.entries.at(storyAP2).mld, elements.multiLink->mldAddress);
    s.toReference(2);
    s.btmRequest(10, 3);
    s.btmResponse(11.5, 3, 6);
    s.reassociate(13, storyAP2);
    const auto reference = s.reference();
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->btmDeclined, 0);
}

TEST(ReferenceFacts, TheReferencesRatesAreMeasuredAgainstItsOwnCeiling) {
    // The client on a 20 MHz HT BSS with one stream; the reference on an 80 MHz VHT BSS, at VHT
    // MCS 4 (175.5 Mbit/s with the long guard interval).
    ReferenceFeed s;
    const MACAddress htAP = mac("02:00:00:00:0d:04");
    Elements ht;
    ht.ssid = SSID{{'l', 'a', 'b'}};
    ht.dsChannel = 36; // beside the reference's AP: the sensor hears both on 5180 MHz
    ht.htOperation = HTOperation{36, 0, false};
    ht.htCapabilities.emplace();
    ht.htCapabilities->rxSpatialStreams = 1;
    Elements vht = networkElements();
    vht.htCapabilities.emplace();
    vht.htCapabilities->rxSpatialStreams = 1;
    vht.htCapabilities->supports40MHz = true;
    vht.vhtCapabilities.emplace();
    vht.vhtCapabilities->rxSpatialStreams = 1;
    // Both APs beacon before the associations, so their widths and capabilities are on record when
    // rates are judged.
    for (double t = 0; t < 1; t += 0.1) {
        s.beacon(t, htAP, -50, ht);
        s.beacon(t + 0.05, storyAP1, -50, vht);
    }
    Elements clientRequest;
    clientRequest.htCapabilities = ht.htCapabilities;
    s.add(FrameBuilder::management(FrameType::associationRequest, htAP, storyClient, htAP, clientRequest).time(1));
    s.add(FrameBuilder::management(FrameType::associationResponse, storyClient, htAP, htAP).statusCode(0).aid(1).time(1.001));
    Elements referenceRequest;
    referenceRequest.htCapabilities = vht.htCapabilities;
    referenceRequest.vhtCapabilities = vht.vhtCapabilities;
    s.add(FrameBuilder::management(FrameType::associationRequest, storyAP1, referenceClient, storyAP1, referenceRequest)
              .time(1));
    s.add(FrameBuilder::management(FrameType::associationResponse, referenceClient, storyAP1, storyAP1)
              .statusCode(0)
              .aid(2)
              .time(1.001));
    // A hundred steps of 10 ms from 1.5 s on, each with one data frame to either device. Every
    // tenth step adds both beacons, which keeps them 100 ms apart.
    for (int k = 0; k < 100; ++k) {
        const double t = 1.5 + k * 0.01;
        if (k % 10 == 0) {
            s.beacon(t, htAP, -50, ht);
            s.beacon(t + 0.001, storyAP1, -50, vht);
        }
        s.add(FrameBuilder::data(storyClient, htAP, htAP).ht(7, 0, true).dataRate(72.2).time(t + 0.002));
        s.add(FrameBuilder::data(referenceClient, storyAP1, storyAP1).vht(4, 1, 4, false).time(t + 0.005));
    }
    // One context serves both devices, so a mix-up of their links would show in the ceilings
    // below.
    const auto context = s.context();
    HintFacts facts;
    facts.collectDelivery(context);
    const auto client = facts.downlinkRates();
    ASSERT_TRUE(client && client->ceiling);
    EXPECT_NEAR(client->ceiling->mbps, 72.2, 0.05);
    const auto reference = HintFacts::Reference::collect(*s.analyzer.reference, context);
    ASSERT_TRUE(reference);
    const auto rates = reference->rates();
    ASSERT_TRUE(rates && rates->ceiling);
    EXPECT_NEAR(rates->ceiling->mbps, 433.3, 0.05);
    ASSERT_TRUE(rates->ceilingShare());
    // 175.5 / 433.3 is about 0.405. Against the client's ceiling of 72.2 Mbit/s the same rate
    // would give about 2.43, so the share also shows which ceiling was used.
    EXPECT_NEAR(*rates->ceilingShare(), 0.405, 0.0005);
}
