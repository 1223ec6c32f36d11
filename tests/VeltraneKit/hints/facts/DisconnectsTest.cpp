/*
 * Checks what is concluded about a disconnect: who began it, whether the connection was protected,
 * which reason it had, and whether the frame came from the AP at all. Most tests start from
 * joinedUntil(), add the frames of one story, and let connected() collect the connection facts for
 * a window; all() then joins the two lists a disconnect can land in. The judgement of the sender
 * and the index by time are also tested on hand-made facts. Frames just before the window still
 * count as evidence for a disconnect inside it.
 */
#include "hints/facts/History.hpp"

#include "SessionFeed.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

using Disconnect = HintFacts::Disconnect;
using Order = Disconnect::Order;
using NotFromAP = Disconnect::NotFromAP;

// The default clock has no offset, so times in the Mist view are then compared with the capture's
// times as they stand.
HintFacts connected(const SessionFeed& s, std::optional<TimeWindow> window = std::nullopt,
                    std::optional<MistView> mist = std::nullopt, const ClockModel& clock = {}) {
    HintFacts facts;
    facts.collectConnection(s.context(window, std::move(mist), HintConfiguration::defaults(), clock));
    return facts;
}

// Every disconnect fact of the window, in order, whichever list it went to.
std::vector<Disconnect> all(const HintFacts& facts) {
    // The second list is appended and not merged by time, so a test that reads a position other
    // than the first should know which list it comes from.
    auto result = facts.disconnects;
    result.insert(result.end(), facts.disconnectsNotFromAP.begin(), facts.disconnectsNotFromAP.end());
    return result;
}

// A client joined to AP 1 at 1 s and talking with it every half second up to `until`.
SessionFeed joinedUntil(double until) {
    SessionFeed s;
    s.beacons(0.0, 1.0, -50, -60);
    s.join(1.0, storyAP1);
    // The data stops before the given time: up to 8.4 the last frame is at 8.0 s, which leaves
    // room for the story's own frames.
    for (double t = 1.5; t < until; t += 0.5) s.data(t, storyAP1, storyClient, storyAP1);
    return s;
}

} // namespace

// A disconnect of the AP can be the answer to the client leaving. The client's deauthentication or
// logoff shortly before makes the client the one who began; 1.5 s before is already too long ago,
// and the order stays empty.
TEST(Disconnects, TheClientsOwnFramesJustBeforeDecideWhoBegan) {
    struct Case {
        std::string name;
        std::function<void(SessionFeed&)> before;
        Order order;
    };
    const std::vector<Case> cases{
        {"0.4 s after the client's deauthentication",
         [](SessionFeed& s) { s.disconnect(9.6, true, 3); },
         {Initiator::client, Order::Sign::clientDisconnect, 0.4}},
        {"1.5 s after it", [](SessionFeed& s) { s.disconnect(8.5, true, 3); }, {}},
        {"0.3 s after the client's logoff",
         [](SessionFeed& s) { s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1).eapolType(2).time(9.7)); },
         {Initiator::client, Order::Sign::logoff, 0.3}},
        {"an association request after the logoff",
         [](SessionFeed& s) {
             // The request at 9.8 s starts a new join, so the logoff at 9.6 s belongs to the
             // connection before it and says nothing about the disconnect at 10 s.
             s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1).eapolType(2).time(9.6));
             s.associationRequest(9.8);
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = joinedUntil(8.4);
        c.before(s);
        s.disconnect(10.0, false, 8, true);
        // The window holds only the AP's frame at 10 s. The client's frames lie outside it and
        // must still decide the order, while adding no fact of their own.
        const auto facts = all(connected(s, TimeWindow{9.9, 10.1}));
        ASSERT_EQ(facts.size(), 1u);
        EXPECT_TRUE(facts[0].disassociation);
        // Comparing the presence first stops the test before either empty value could be read
        // below.
        ASSERT_EQ(facts[0].order.after.has_value(), c.order.after.has_value());
        EXPECT_EQ(facts[0].order.initiator, c.order.initiator);
        EXPECT_EQ(facts[0].order.sign, c.order.sign);
        if (c.order.after) { EXPECT_NEAR(*facts[0].order.after, *c.order.after, 1e-9); }
    }
}

TEST(Disconnects, AProtectedDeauthenticationWhileTheLinkWasHeard) {
    auto s = joinedUntil(10.0);
    s.disconnect(10.0, false, std::nullopt, false, true);
    const auto facts = connected(s, TimeWindow{9.0, 11.0});
    const auto found = all(facts);
    ASSERT_EQ(found.size(), 1u);
    // The reason is hidden by the encryption, so the order rests on the link having been heard for
    // long enough before the frame. Being protected, the frame also shows that management frame
    // protection is in use, without any RSN element saying so.
    EXPECT_EQ(found[0].order, (Order{Initiator::ap, Order::Sign::protectedWhileHeard, std::nullopt}));
    EXPECT_FALSE(found[0].reason);
    EXPECT_TRUE(found[0].endsConnection);
    EXPECT_EQ(found[0].pmf, true);
    EXPECT_TRUE(facts.btm.encrypted);

    // Heard only since half a second: the AP may have lost the client.
    SessionFeed late = joinedUntil(9.0);
    // Only this beacon comes between the last data frame at 8.5 s and the next at 9.5 s, so the
    // link had been heard again for just 0.5 s when the AP disconnected.
    late.beacon24(9.2);
    for (double t = 9.5; t < 10.0; t += 0.1) late.data(t, storyAP1, storyClient, storyAP1);
    late.disconnect(10.0, false, std::nullopt, false, true);
    const auto lateFacts = all(connected(late, TimeWindow{9.0, 11.0}));
    ASSERT_EQ(lateFacts.size(), 1u);
    EXPECT_EQ(lateFacts[0].order, Order{});
}

TEST(Disconnects, AnUnprotectedDeauthenticationWithoutAReasonIsNoSignOfProtection) {
    auto s = joinedUntil(10.0);
    s.disconnect(10.0, false, std::nullopt);
    // The frame was readable and simply carried no reason. That has to stay apart from an
    // encrypted frame whose reason cannot be read, which would count as a sign of protection.
    ASSERT_TRUE(s.analyzer.client->events().back().kind.as<Event::Kind::Deauthentication>()->reasonAbsent);
    MistView mist;
    // The report matches in time and AP, yet its reason 7 must not be taken over: a Mist report
    // fills in a hidden reason, not one that was absent.
    mist.disconnects.push_back({10.0, false, 7, storyAP1});
    const auto facts = connected(s, TimeWindow{9.0, 11.0}, mist);
    const auto found = all(facts);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_FALSE(found[0].reason);
    EXPECT_FALSE(found[0].reasonFromMist);
    // Both "not in use" and "unknown" are accepted here; only a claim of protection would be
    // wrong.
    EXPECT_NE(found[0].pmf, true);
    EXPECT_EQ(found[0].order, Order{});
    EXPECT_FALSE(facts.btm.encrypted);
}

// On a protected connection an AP that still holds the keys would encrypt its disconnect. A
// readable reason therefore means that the keys were gone, which does not tell who began, so the
// initiator stays empty.
TEST(Disconnects, KeysDroppedOnAProtectedConnection) {
    // The network and the client both offer management frame protection.
    const auto story = [](bool finished) {
        SessionFeed s;
        Elements network = networkElements();
        network.rsn->mfpCapable = true;
        for (double t = 0.0; t < 1.0; t += 0.5) s.beacon(t, storyAP1, -50, network);
        // The join is spelled out frame by frame because the request has to carry its own RSN
        // element and the four-way handshake must be possible to leave out.
        s.authentication(1.0, storyClient, storyAP1, 1);
        s.authentication(1.001, storyAP1, storyClient, 2);
        Elements request;
        request.rsn = RSN{4, {4}, {2}, std::nullopt, true, false, 0};
        s.associationRequest(1.002, storyAP1, request);
        s.add(FrameBuilder::management(FrameType::associationResponse, storyClient, storyAP1, storyAP1)
                  .statusCode(0)
                  .aid(1)
                  .time(1.003));
        if (finished) s.fourWay(1.01, storyClient, storyAP1);
        s.disconnect(3.0, false, 15);
        return s;
    };
    const auto done = all(connected(story(true), TimeWindow{2.0, 4.0}));
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].pmf, true);
    EXPECT_TRUE(done[0].endsConnection);
    EXPECT_EQ(done[0].order, (Order{std::nullopt, Order::Sign::keysDropped, std::nullopt}));

    const auto during = all(connected(story(false), TimeWindow{2.0, 4.0}));
    ASSERT_EQ(during.size(), 1u);
    // Without the handshake there was no finished connection to end and there were no keys to
    // drop, so the same readable frame gives no order.
    EXPECT_FALSE(during[0].endsConnection);
    EXPECT_EQ(during[0].order, Order{});
}

TEST(Disconnects, ABroadcastDeauthentication) {
    auto s = joinedUntil(10.0);
    // It lies before the window and so gives no fact, but it would count as an earlier disconnect
    // for a frame sent to the client alone.
    s.disconnect(9.0, false, 1); // an earlier one since the join
    s.add(FrameBuilder::management(FrameType::deauthentication, MACAddress(0xFFFF'FFFF'FFFFull), storyAP1, storyAP1)
              .reasonCode(6)
              .time(10.0));
    const auto found = all(connected(s, TimeWindow{9.5, 11.0}));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].broadcast);
    // A broadcast goes to the whole cell, so neither its order nor its cause is read from this
    // client's history, not even with an earlier disconnect at hand.
    EXPECT_EQ(found[0].order, Order{});
    EXPECT_FALSE(found[0].groupKey);
    EXPECT_FALSE(found[0].reauthentication);
    EXPECT_FALSE(found[0].followsDisconnect);
    // The same reason to the client itself follows the earlier disconnect.
    auto direct = joinedUntil(10.0);
    direct.disconnect(9.0, false, 1);
    direct.disconnect(10.0, false, 6);
    EXPECT_TRUE(all(connected(direct, TimeWindow{9.5, 11.0}))[0].followsDisconnect);
}

TEST(Disconnects, SignsThatAFrameDidNotComeFromTheAP) {
    // Both steps are fixed at 300, so the sequence cases below differ only in the sequence number
    // and the reason.
    const auto sender = [](std::optional<int> sequence, std::optional<double> signalOffset, int beacons,
                           bool answered) {
        DisconnectSender s;
        s.sequence = sequence;
        s.runStep = 300;
        s.clientStep = 300;
        s.signalOffset = signalOffset;
        s.beacons = beacons;
        s.saQueryAnswered = answered;
        return s;
    };
    struct Case {
        std::string name;
        std::optional<DisconnectSender> sender;
        std::optional<std::int64_t> reason;
        std::optional<NotFromAP::Sign> sign;
    };
    // An answered SA Query comes first, then a signal offset of 20 dB with at least five beacons
    // to compare with, then the sequence. The sequence counts only with some reasons: 40 is a sign
    // with reason 1 but not with reason 7, and a number as low as 3 is no sign even with reason 1.
    const std::vector<Case> cases{
        {"no sender", std::nullopt, std::nullopt, std::nullopt},
        {"an answered SA Query beats the signal", sender(std::nullopt, 20.0, 10, true), 7, NotFromAP::Sign::saQueryAnswered},
        {"a signal off by 20 dB over 5 beacons", sender(std::nullopt, -20.0, 5, false), 7, NotFromAP::Sign::signal},
        {"only 4 beacons", sender(std::nullopt, -20.0, 4, false), 7, std::nullopt},
        {"a sequence far from the AP's", sender(40, std::nullopt, 0, false), 1, NotFromAP::Sign::sequence},
        {"sequence 3", sender(3, std::nullopt, 0, false), 1, std::nullopt},
        {"a state reason", sender(40, std::nullopt, 0, false), 7, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto judged = NotFromAP::judge(c.sender, c.reason, HintConfiguration::defaults());
        ASSERT_EQ(judged.has_value(), c.sign.has_value());
        if (judged) {
            EXPECT_EQ(judged->sign, *c.sign);
            // The judgement keeps the sender it was based on, so the numbers behind the sign stay
            // available.
            EXPECT_EQ(judged->sender, *c.sender);
        }
    }
}

TEST(Disconnects, AHiddenReasonFromTheNearestMistReport) {
    auto s = joinedUntil(10.0);
    s.disconnect(10.0, false, std::nullopt, true, true);
    // The sensor's clock runs 100 s ahead of the Mac's.
    const ClockModel clock({ClockOffset{100.0, 0.01, 0.0}});
    MistView mist;
    // The disconnect at 10 s is at -90 on the Mist clock. The report at -90 is nearest, but its
    // flag does not fit a disassociation. Of the other two, -89 is 1 s away and -87.5 is 2.5 s
    // away, so reason 4 wins, even though that report names no AP. The RADIUS timeout 2.5 s before
    // is matched; the reauthentication failure 4 s before is too far.
    mist.disconnects = {{-87.5, true, 8, storyAP1}, {-90.0, false, 3, storyAP1}, {-89.0, true, 4, std::nullopt}};
    mist.radiusTimeouts = {-92.5};
    mist.reauthFailures = {-94.0};
    const auto found = all(connected(s, TimeWindow{9.0, 11.0}, mist, clock));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].reason, 4);
    EXPECT_TRUE(found[0].reasonFromMist);
    EXPECT_TRUE(found[0].radiusTimeout);
    EXPECT_FALSE(found[0].mistReauthFailure);
    // Without the clock the reports lie 100 s away.
    const auto unmatched = all(connected(s, TimeWindow{9.0, 11.0}, mist));
    EXPECT_FALSE(unmatched[0].reasonFromMist);
    EXPECT_FALSE(unmatched[0].radiusTimeout);
}

TEST(Disconnects, TheFactBehindATimelineEntry) {
    // Both facts have the same time, and the plain one comes first. The index must pass over it
    // because it has no sign against the AP, and still report position 1, counted in the whole
    // list.
    Disconnect withSign;
    withSign.time = 10.0;
    withSign.pmf = true;
    withSign.endsConnection = true;
    withSign.notFromAP = NotFromAP{NotFromAP::Sign::signal, DisconnectSender{}};
    Disconnect plain;
    plain.time = 10.0;
    const std::vector<Disconnect> facts{plain, withSign};
    const HintFacts::DisconnectIndex index(facts);
    // Half a microsecond off still matches, and two microseconds off does not, so a time that went
    // through rounding finds its fact again.
    const auto* found = index.find(10.0 + 5e-7);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->position, 1u);
    EXPECT_TRUE(found->pmf);
    EXPECT_TRUE(found->endsConnection);
    EXPECT_FALSE(index.find(10.0 + 2e-6));
    // A list without a fact not from the AP gives an index that finds nothing, just like a default
    // one.
    EXPECT_FALSE(HintFacts::DisconnectIndex({plain}).find(10.0));
    EXPECT_FALSE(HintFacts::DisconnectIndex().find(10.0));
}

// The first fact in list order within a microsecond, as a walk over the whole list finds it.
std::optional<std::size_t> walkedFact(const std::vector<Disconnect>& facts, double time) {
    // The first match in the list wins, not the nearest one. Times that are not numbers never
    // match, and neither does infinity match itself, since the difference of two equal infinities
    // is not a number.
    for (std::size_t i = 0; i < facts.size(); ++i)
        if (facts[i].notFromAP && facts[i].time && std::abs(*facts[i].time - time) < 1e-6) return i;
    return std::nullopt;
}

TEST(Disconnects, TheIndexFindsWhatAWalkFinds) {
    // Lists in time order, as the facts file them, and shuffled; times a microsecond apart or
    // less, equal ones, large ones whose neighbours lie further apart than a microsecond, and
    // times that are no number.
    std::mt19937 random(7);
    // Doubles near 1.7e9 lie about 2.4e-7 apart and near 4.0e12 about 4.9e-4 apart. A step of 1e-6
    // is thus rounded at the first and lost at the second, where different steps give equal times.
    const std::vector<double> bases{0.0, -0.0, 10.0, 1.7e9, 4.0e12, std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity(), std::nan("")};
    const std::vector<double> steps{0.0, 1e-7, 5e-7, 1e-6, 1.5e-6, 2e-6, 0.25, 1.0};
    const auto pick = [&](const auto& values) { return values[random() % values.size()]; };
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        std::vector<Disconnect> facts(random() % 12);
        double time = pick(bases);
        for (auto& fact : facts) {
            // About a quarter of the steps go backwards, so even the lists that are not shuffled
            // hold neighbours out of order.
            time += pick(steps) * (random() % 4 == 0 ? -1 : 1);
            // One fact in eight has no time at all, and a few others jump to one of the base
            // times, which brings the infinities and NaN into the middle of a list.
            if (random() % 8 != 0) fact.time = random() % 16 == 0 ? pick(bases) : time;
            if (random() % 4 != 0) fact.notFromAP = NotFromAP{NotFromAP::Sign::signal, DisconnectSender{}};
            if (random() % 2) fact.pmf = random() % 2 == 0;
            fact.endsConnection = random() % 2 == 0;
        }
        if (round % 2) std::shuffle(facts.begin(), facts.end(), random);
        const HintFacts::DisconnectIndex index(facts);
        std::vector<double> probes = bases;
        for (const auto& fact : facts)
            if (fact.time)
                for (const double step : steps) {
                    probes.push_back(*fact.time + step);
                    probes.push_back(*fact.time - step);
                    // The next double towards zero tests the limit from one bit away, where an
                    // index that adds the tolerance to a time and a walk that subtracts two times
                    // can round differently.
                    probes.push_back(std::nextafter(*fact.time + step, 0.0));
                }
        for (const double probe : probes) {
            const auto walked = walkedFact(facts, probe);
            const auto* found = index.find(probe);
            ASSERT_EQ(found != nullptr, walked.has_value()) << probe;
            if (!found) continue;
            EXPECT_EQ(found->position, *walked) << probe;
            // The fact knows three states and the index two: protection that is unknown is
            // reported like protection that is off.
            EXPECT_EQ(found->pmf, facts[*walked].pmf == true);
            EXPECT_EQ(found->endsConnection, facts[*walked].endsConnection);
        }
    }
}

// A client often sends its own disconnect after the AP's. Whether that one is a leftover depends
// on who began the leaving: the AP's frame before it is resolved first, and only if that points to
// the client is the second frame the rest of it.
TEST(Disconnects, TheClientsDisconnectAfterALeavingItBegan) {
    // The AP's deauthentication says the AP left: the client's own one is no rest of its leaving.
    auto apLeft = joinedUntil(9.0);
    apLeft.disconnect(10.0, false, 3);
    apLeft.disconnect(10.5, true, 3);
    const auto left = connected(apLeft, TimeWindow{9.0, 11.0}).disconnects;
    ASSERT_EQ(left.size(), 2u);
    EXPECT_FALSE(left[1].restOfLeaving);

    // The AP's disconnect followed the client's logoff: the client's one finishes its own leaving.
    auto logoff = joinedUntil(9.0);
    logoff.add(FrameBuilder::data(storyAP1, storyClient, storyAP1).eapolType(2).time(9.8));
    // The logoff 0.2 s earlier makes the client the one who began, so its deauthentication at 10.5
    // s belongs to the same leaving.
    logoff.disconnect(10.0, false, 8);
    logoff.disconnect(10.5, true, 3);
    const auto own = connected(logoff, TimeWindow{9.0, 11.0}).disconnects;
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[0].order.sign, Order::Sign::logoff);
    EXPECT_TRUE(own[1].restOfLeaving);
    // The sign of the client's own frame is still that it came from the client; being the rest of
    // a leaving is kept separately.
    EXPECT_EQ(own[1].order.sign, Order::Sign::fromClient);
}
