/*
 * Plays short sessions of built frames through the analyzers and checks which connection facts a
 * time window then gives. The helpers below add frames to a SessionFeed, and connected() collects
 * the facts from its context. The window is chosen only at that point, so one session can be asked
 * about several windows. Some events lie outside the window on purpose, because certain facts
 * reach past its edges.
 */
#include "hints/facts/History.hpp"

#include "SessionFeed.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

constexpr std::int64_t wnm = 10;

// Each call fills a new HintFacts, so the facts of one window do not add to those of another.
HintFacts connected(const SessionFeed& s, std::optional<TimeWindow> window = std::nullopt) {
    HintFacts facts;
    facts.collectConnection(s.context(window));
    return facts;
}

void btmQuery(SessionFeed& s, double t) {
    s.add(FrameBuilder::management(FrameType::action, storyAP1, storyClient, storyAP1).action(wnm, 6).time(t));
}
// An answer with the same token is listed with this request's imminent flag; one whose token fits
// no request has it false.
void btmRequest(SessionFeed& s, double t, std::int64_t token, bool imminent) {
    BTMRequest request;
    request.disassociationImminent = imminent;
    s.add(FrameBuilder::management(FrameType::action, storyClient, storyAP1, storyAP1)
              .action(wnm, 7)
              .btmRequest(request)
              .dialogToken(token)
              .time(t));
}
// Status 0 accepts the transition; the other values decline it.
void btmResponse(SessionFeed& s, double t, std::int64_t token, std::int64_t status) {
    s.add(FrameBuilder::management(FrameType::action, storyAP1, storyClient, storyAP1)
              .action(wnm, 8)
              .btmStatus(status)
              .dialogToken(token)
              .time(t));
}
void associationResponse(SessionFeed& s, double t, std::int64_t status, MACAddress ap = storyAP1) {
    s.add(FrameBuilder::management(FrameType::associationResponse, storyClient, ap, ap).statusCode(status).time(t));
}

} // namespace

TEST(Connection, JoinsDoneNearAShortWindow) {
    SessionFeed s;
    s.beacons(0.0, 1.0, -50, -60);
    s.join(10.0, storyAP1);
    for (double t = 10.5; t < 20.0; t += 0.5) s.data(t, storyAP1, storyClient, storyAP1);
    const auto facts = connected(s, TimeWindow{8.0, 20.0});
    ASSERT_TRUE(facts.joins);
    EXPECT_EQ(facts.joins->kinds, std::vector<HintFacts::Joins::Kind>{HintFacts::Joins::Kind::login});
    // The join begun at 10.0 is done at about 10.02, and since runs from there to the window's
    // end, 9.98 s.
    EXPECT_NEAR(facts.joins->since, 20.0 - 10.02, 0.01);
    // Given only when the window starts after the last join was done, and 8.0 is before 10.02.
    EXPECT_FALSE(facts.joins->startsAfter);
    // Done before the window's start but within joinStart of it.
    const auto after = connected(s, TimeWindow{11.0, 20.0});
    ASSERT_TRUE(after.joins);
    EXPECT_NEAR(*after.joins->startsAfter, 11.0 - 10.02, 0.01);

    EXPECT_FALSE(connected(s).joins);                              // the whole session
    EXPECT_FALSE(connected(s, TimeWindow{-20.0, 20.0}).joins);     // longer than a window
    // The window ends at 9.02, so a join has to be done by 8.02, one interval earlier, to count.
    EXPECT_FALSE(connected(s, TimeWindow{0.0, 10.02 - 2.0 + 1.0}).joins); // done 2 s past end − interval
}

TEST(Connection, BSSTransitionsTheClientDidNotAskFor) {
    SessionFeed s;
    s.beacons(0.0, 1.0, -50, -60);
    s.join(1.0, storyAP1);
    btmRequest(s, 3.0, 1, true);
    btmResponse(s, 3.1, 1, 6);
    btmQuery(s, 5.0);
    btmRequest(s, 5.3, 2, false); // the answer to the client's query
    btmResponse(s, 5.4, 2, 0);
    btmResponse(s, 7.0, 9, 1); // answers nothing
    const auto facts = connected(s, TimeWindow{2.0, 9.0});
    // Only the request at 3.0 counts. Neither the one that follows the query nor the acceptance
    // with its token is among the facts.
    EXPECT_EQ(facts.btm.requests, 1);
    ASSERT_EQ(facts.btm.responses.size(), 2u);
    EXPECT_EQ(facts.btm.responses[0].time, 3.1);
    EXPECT_EQ(facts.btm.responses[0].status, 6);
    EXPECT_TRUE(facts.btm.responses[0].imminent);
    EXPECT_FALSE(facts.btm.responses[0].left);
    // The answer with token 9 is kept without a request, and what the request would have supplied
    // stays false or absent.
    EXPECT_EQ(facts.btm.responses[1].status, 1);
    EXPECT_FALSE(facts.btm.responses[1].imminent);
    EXPECT_FALSE(facts.btm.responses[1].candidates);
}

TEST(Connection, TheClientLeavesAfterItsAnswer) {
    SessionFeed s;
    s.beacons(0.0, 1.0, -50, -60);
    s.join(1.0, storyAP1);
    btmRequest(s, 3.0, 1, true);
    btmResponse(s, 3.1, 1, 0);
    s.reassociate(6.0, storyAP2, storyAP1);
    // The client moves 1 s after this window ends, yet the answer is marked as left: the search
    // for the move goes on past the window's end.
    const auto facts = connected(s, TimeWindow{2.0, 5.0});
    ASSERT_EQ(facts.btm.responses.size(), 1u);
    EXPECT_TRUE(facts.btm.responses[0].left);
    EXPECT_TRUE(facts.btm.declined().empty());
}

TEST(Connection, RefusalsOfTheAP) {
    struct Case {
        std::string name;
        std::function<void(SessionFeed&)> frame;
        std::vector<HintFacts::Refusal> refusals;
    };
    // The flag at the end of a refusal is true for an association response and false for an
    // authentication.
    const std::vector<Case> cases{
        {"status 30 says come back later", [](SessionFeed& s) { associationResponse(s, 2.0, 30); }, {}},
        {"status 17", [](SessionFeed& s) { associationResponse(s, 2.0, 17); }, {{2.0, 17, true}}},
        {"an SAE authentication with status 1", [](SessionFeed& s) { s.sae(2.0, false, 1, 1); }, {}},
        {"an open authentication with status 1",
         [](SessionFeed& s) {
             s.add(FrameBuilder::management(FrameType::authentication, storyClient, storyAP1, storyAP1)
                       .authentication(0, 2)
                       .statusCode(1)
                       .time(2.0));
         },
         {{2.0, 1, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFeed s;
        s.beacons(0.0, 1.0, -50, -60);
        c.frame(s);
        EXPECT_EQ(connected(s, TimeWindow{1.0, 3.0}).refusals, c.refusals);
    }
}

TEST(Connection, ARefusalSoonAfterARefusedRoamBelongsToIt) {
    // The two times lie on either side of the limit up to which a refusal counts as part of the
    // refused roam. Both are inside the window from start + 1 to start + 7, so the window itself
    // cannot be what drops the first.
    for (const double after : {4.0, 6.0}) {
        SCOPED_TRACE(after);
        SessionFeed s;
        s.beacons(0.0, 1.0, -50, -60);
        s.join(1.0, storyAP1);
        for (double t = 1.5; t < 10.0; t += 0.5) s.data(t, storyAP1, storyClient, storyAP1);
        s.reassociate(10.0, storyAP2, storyAP1);
        associationResponse(s, 10.001, 17, storyAP2);
        s.data(10.5, storyAP1, storyClient, storyAP1);
        const auto roams = s.analyzer.clientRoams.allRoams();
        ASSERT_FALSE(roams.empty());
        ASSERT_EQ(roams[0].outcome, Roam::Outcome::refused(17));
        // Offsets count from the start the analyzer gave the roam, which need not be the 10.0 of
        // the request.
        const double start = roams[0].start;
        // This refusal comes from storyAP1, while storyAP2 refused the roam. At 4 s it still
        // belongs to the roam, so the two need not come from the same AP.
        associationResponse(s, start + after, 17);
        const auto refusals = connected(s, TimeWindow{start + 1.0, start + 7.0}).refusals;
        if (after < 5.0) EXPECT_TRUE(refusals.empty());
        else EXPECT_EQ(refusals, (std::vector<HintFacts::Refusal>{{start + after, 17, true}}));
    }
}

TEST(Connection, ProtectedFramesAndTheirCount) {
    SessionFeed s;
    s.beacons(0.0, 1.0, -50, -60);
    s.join(1.0, storyAP1);
    s.add(FrameBuilder::management(FrameType::action, storyAP1, storyClient, storyAP1).isProtected().time(3.0));
    const auto own = connected(s, TimeWindow{2.0, 4.0});
    // A protected action from the client is enough to set encrypted, but the count takes those
    // sent by the AP: 0 here, 1 once the frame at 5.0 is in the window.
    EXPECT_TRUE(own.btm.encrypted);
    EXPECT_EQ(own.btm.protectedActions, 0);
    s.add(FrameBuilder::management(FrameType::action, storyClient, storyAP1, storyAP1).isProtected().time(5.0));
    EXPECT_EQ(connected(s, TimeWindow{4.5, 6.0}).btm.protectedActions, 1);
    EXPECT_FALSE(connected(s, TimeWindow{6.0, 7.0}).btm.encrypted);
}

TEST(Connection, TheFirstProbeStormOfTheWindow) {
    SessionFeed s;
    s.beacons(0.0, 0.5, -50, -60);
    s.join(0.5, storyAP1); // only an associated client's probes make a storm
    const auto probe = [&](double t) {
        s.add(FrameBuilder::management(FrameType::probeRequest, MACAddress(0xFFFF'FFFF'FFFFull), storyClient,
                                       MACAddress(0xFFFF'FFFF'FFFFull))
                  .time(t));
    };
    for (int i = 0; i < 25; ++i) probe(1.0 + i * 0.2);
    // The bursts run from 1.0 to 5.8 and from 30.0 to 32.9, each with more than 20 probes within
    // 10 s. The long quiet between them keeps them two storms.
    for (int i = 0; i < 30; ++i) probe(30.0 + i * 0.1);
    const auto& anomalies = s.analyzer.client->anomalies();
    ASSERT_EQ(anomalies.size(), 2u);
    const auto facts = connected(s, TimeWindow{0.0, 40.0});
    EXPECT_TRUE(facts.probeStorm);
    EXPECT_EQ(facts.probeStormTime, anomalies[0].time);
    // The burst had 25 probes, but the storm is recorded on reaching the threshold, so the count
    // stays at 20.
    EXPECT_EQ(facts.probeStormCount, 20);
    EXPECT_EQ(facts.probeStormWindow, 10.0);
    EXPECT_EQ(facts.probeStormThreshold, 20);
    EXPECT_EQ(connected(s, TimeWindow{20.0, 40.0}).probeStormTime, anomalies[1].time);
    EXPECT_FALSE(connected(s, TimeWindow{10.0, 20.0}).probeStorm);
}

TEST(Connection, TheAKMOfTheLatestRequest) {
    SessionFeed s;
    s.beacons(0.0, 1.0, -50, -60);
    s.add(FrameBuilder::management(FrameType::associationRequest, storyAP1, storyClient, storyAP1)
              .akmSuites({8})
              .time(1.0));
    s.reassociate(10.0, storyAP2, storyAP1); // AKM 2
    // No request lies in this window. The AKM comes from the latest request before the window's
    // end, the one at 1.0.
    EXPECT_EQ(connected(s, TimeWindow{2.0, 5.0}).akm, 8);
    EXPECT_EQ(connected(s).akm, 2);
    EXPECT_FALSE(connected(s, TimeWindow{0.0, 0.5}).akm);
}
