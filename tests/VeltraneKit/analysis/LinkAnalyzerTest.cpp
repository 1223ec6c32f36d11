/*
 * Feeds a LinkAnalyzer hand-made frames between one client and its AP and checks what it
 * concludes: association, key handshakes, serving spans, events, delays, transmit opportunities,
 * anomalies and protected data. Frames pass through Link, which numbers them in call order, while
 * their capture times come from the test and may run backwards. Many tests start with join(), as
 * several conclusions need an associated client. Copies of the analyzer serve as snapshots that
 * later frames must not change.
 */
#include "analysis/LinkAnalyzer.hpp"

#include "FrameBuilder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace veltrane {
namespace {

using testing::FrameBuilder;
using testing::mac;
namespace FrameType = testing::FrameType;

const MACAddress client = mac("02:00:00:00:00:01");
const MACAddress ap = mac("02:00:00:00:00:aa");

// A link with no BSS table and no capture radio: every frame counts for the link.
struct Link {
    LinkAnalyzer analyzer{{client}, EngineConfiguration::defaults()};
    std::int64_t number = 0;
    std::int64_t sequence = 0;

    bool add(const FrameBuilder& builder) { return add(builder.build()); }
    bool add(Frame frame) {
        // Replaces the builder's fixed number, so numbers rise in the order of arrival even where
        // the times do not.
        frame.number = ++number;
        // Below 16 are the management frames. They get a running sequence number unless the test
        // chose one; data and control frames without one keep it absent.
        if (!frame.sequence && frame.typeSubtype < 16) frame.sequence = ++sequence;
        return analyzer.add(frame, std::nullopt, nullptr);
    }

    // Authentication, association and the four EAPOL-Key messages, from `t` on.
    void join(double t, std::int64_t aid, bool pmkid = false) {
        Elements elements;
        // With pmkid the key management suite is 1, 802.1X, and one PMKID is offered; otherwise it
        // is 2, a pre-shared key. Resuming only makes sense with 802.1X, since a pre-shared key
        // has no login to skip.
        elements.rsn = RSN{4, {4}, {pmkid ? 1 : 2}, std::nullopt, false, false, pmkid ? 1 : 0};
        add(FrameBuilder::management(FrameType::authentication, ap, client, ap).authentication(0, 1).time(t));
        add(FrameBuilder::management(FrameType::authentication, client, ap, ap).authentication(0, 2).statusCode(0).time(t + 0.001));
        add(FrameBuilder::management(FrameType::associationRequest, ap, client, ap, elements)
                .akmSuites({pmkid ? 1 : 2})
                .pmkidCount(pmkid ? std::optional<std::int64_t>(1) : std::nullopt)
                .time(t + 0.002));
        // Status 0 and the AID both matter: without either one, the analyzer keeps no association.
        add(FrameBuilder::management(FrameType::associationResponse, client, ap, ap).statusCode(0).aid(aid).time(t + 0.003));
        // Key Information of messages 1 to 4. Bit 0x0080 (Ack) is set in those from the AP, 1 and
        // 3; 0x0100 (MIC) is missing only in message 1; 0x0200 (Secure) is set in 3 and 4.
        // Together these bits tell the four messages apart.
        const std::int64_t keys[] = {0x008A, 0x010A, 0x13CA, 0x030A};
        for (int i = 0; i < 4; ++i) {
            const bool fromAP = i % 2 == 0;
            // The replay counter is 1 for the first two messages and 2 for the last two. The last
            // one falls at t + 0.016, so frames that follow the join should be later than that.
            add(FrameBuilder::data(fromAP ? client : ap, fromAP ? ap : client, ap, FrameType::qosData)
                    .eapolKey(keys[i], i < 2 ? 1 : 2)
                    .sequence(10 + i)
                    .time(t + 0.010 + 0.002 * i));
        }
    }
};

// Case appears in no parameter, so callers have to name the event kind. The bool from is() adds as
// 0 or 1.
template <typename Case>
std::int64_t countEvents(const LinkAnalyzer& analyzer) {
    std::int64_t n = 0;
    for (std::size_t i = 0; i < analyzer.events().size(); ++i) n += analyzer.events()[i].kind.is<Case>();
    return n;
}

TEST(LinkAnalyzerTest, JoinWithFourWayHandshake) {
    Link link;
    link.join(10.0, 5);
    const auto& a = link.analyzer;
    EXPECT_EQ(a.connection().associated, ap);
    ASSERT_TRUE(a.blockAcks().association);
    EXPECT_EQ(a.blockAcks().association->aid, 5);
    EXPECT_EQ(a.blockAcks().association->transmitters, std::set<MACAddress>{ap});
    EXPECT_EQ(a.lastAID(), 5);
    EXPECT_EQ(countEvents<Event::Kind::EapolKey>(a), 4);
    ASSERT_EQ(a.profiles().size(), 1u);
    // 2 is the suite from the association request sent by join().
    EXPECT_EQ(a.lastProfile()->akm, 2);
    const auto handshakes = a.keyHandshakes();
    ASSERT_EQ(handshakes.size(), 1u);
    EXPECT_TRUE(handshakes[0].completed());
    EXPECT_FALSE(handshakes[0].resumedWithPMKID());
    // Two authentication, two association and four key frames.
    EXPECT_EQ(a.summary().frames, 8);
    EXPECT_EQ(a.summary().eapol, 4);
    const auto spans = a.servingSpans();
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].bssids, std::vector<MACAddress>{ap});
    // The AP still serves the client, so the span has no end yet and reports infinity instead of
    // the time of the last frame.
    EXPECT_EQ(spans[0].to, std::numeric_limits<double>::infinity());
    EXPECT_EQ(a.servingBSSID(spans[0].from), ap);
    for (std::size_t i = 0; i < a.events().size(); ++i) EXPECT_FALSE(a.events()[i].radio) << i;
}

// Whether the events stand in time order, so that a reader may bisect them: ties keep it, an
// event earlier than the last or one without a time ends it for good, and a copy keeps its own.
TEST(LinkAnalyzerTest, TheEventsSayWhetherTheyStandInTimeOrder) {
    const auto disconnect = [](double t) {
        return FrameBuilder::management(FrameType::deauthentication, client, ap, ap).reasonCode(7).time(t);
    };
    // NaN needs a case of its own: it is neither less nor greater than any number, so a bare check
    // for earlier than the last event would let it pass.
    for (const double late : {9.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(late);
        Link link;
        EXPECT_TRUE(link.analyzer.eventsInTimeOrder());
        link.join(10.0, 5);
        link.add(disconnect(11.0));
        link.add(disconnect(11.0));
        EXPECT_TRUE(link.analyzer.eventsInTimeOrder()) << "ties keep the order";
        const LinkAnalyzer before = link.analyzer;
        const auto events = link.analyzer.events().size();
        link.add(disconnect(late));
        // Makes sure the late frame did raise an event; without one, the check of the order after
        // it would prove nothing.
        ASSERT_GT(link.analyzer.events().size(), events);
        EXPECT_FALSE(link.analyzer.eventsInTimeOrder());
        EXPECT_TRUE(before.eventsInTimeOrder());
        link.add(disconnect(30.0));
        EXPECT_FALSE(link.analyzer.eventsInTimeOrder()) << "for good";
    }
}

// The newest span and the BSSIDs that served are read without the whole list of spans, and say
// what the whole list says: for no link, a join, and a client whose data flips between two APs.
TEST(LinkAnalyzerTest, LastSpanAndServingBSSIDsAgreeWithTheSpans) {
    const MACAddress other = mac("02:00:00:00:00:bb");
    struct Case {
        const char* name;
        std::function<void(Link&)> fill;
        std::vector<MACAddress> served;
    };
    const std::vector<Case> cases{
        {"nothing", [](Link&) {}, {}},
        {"a join", [](Link& link) { link.join(10.0, 5); }, {ap}},
        {"data flipping",
         [&](Link& link) {
             // Six frames, one second apart, alternate between the two APs, starting with `other`.
             // The expected list names each AP once however often the data flips, and it is not in
             // address order.
             for (int i = 0; i < 6; ++i) {
                 const MACAddress from = i % 2 == 0 ? other : ap;
                 link.add(FrameBuilder::data(client, from, from, FrameType::qosData).time(20.0 + i));
             }
         },
         {other, ap}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Link link;
        c.fill(link);
        const auto spans = link.analyzer.servingSpans();
        const auto last = link.analyzer.lastServingSpan();
        // Settles first whether there is a span at all, because back() on an empty list is
        // undefined.
        ASSERT_EQ(last.has_value(), !spans.empty());
        if (last) {
            EXPECT_EQ(*last, spans.back());
        }
        EXPECT_EQ(link.analyzer.servingBSSIDs(), c.served);
    }
}

TEST(LinkAnalyzerTest, PMKIDResumeSkipsTheLogin) {
    Link link;
    link.join(3.0, 7, true);
    const auto handshakes = link.analyzer.keyHandshakes();
    ASSERT_EQ(handshakes.size(), 1u);
    EXPECT_TRUE(handshakes[0].pmkidAssociation);
    EXPECT_TRUE(handshakes[0].resumedWithPMKID());
    // The cached key replaces the login, so no EAP exchange may be reported.
    EXPECT_TRUE(link.analyzer.eapExchanges().empty());
}

TEST(LinkAnalyzerTest, AssociationResponseRefusedKeepsNoAssociation) {
    struct Case {
        std::optional<std::int64_t> status;
        std::optional<std::int64_t> aid;
    };
    // A refusal, a response without a status and an accepted one without an AID: none of the three
    // is enough for an association.
    for (const auto& c : std::vector<Case>{{17, 3}, {std::nullopt, 3}, {0, std::nullopt}}) {
        SCOPED_TRACE(::testing::PrintToString(c.status) + " " + ::testing::PrintToString(c.aid));
        Link link;
        link.add(FrameBuilder::management(FrameType::associationRequest, ap, client, ap).time(1.0));
        link.add(FrameBuilder::management(FrameType::associationResponse, client, ap, ap)
                     .statusCode(c.status)
                     .aid(c.aid)
                     .time(1.001));
        EXPECT_FALSE(link.analyzer.blockAcks().association);
        EXPECT_FALSE(link.analyzer.lastAID());
    }
}

TEST(LinkAnalyzerTest, CallWithTwentyMillisecondRhythm) {
    Link link;
    link.join(0.0, 1);
    // Downlink frames run from 1.0 to 2.98 in steps of 20 ms, each followed 5 ms later by one
    // uplink frame, so the window from 1.0 to 3.0 holds all 200 and leaves out the join. TID 6
    // belongs to the voice category.
    for (int i = 0; i < 100; ++i) {
        const double t = 1.0 + 0.02 * i;
        link.add(FrameBuilder::data(client, ap, ap).tid(6).sequence(100 + i).length(200).time(t));
        link.add(FrameBuilder::data(ap, client, ap).tid(6).sequence(200 + i).length(200).time(t + 0.005));
    }
    const auto counts = link.analyzer.accessCategories().counts(TimeWindow{1.0, 3.0});
    const auto rhythm = CallRhythm::detect(counts, 2.0);
    ASSERT_TRUE(rhythm);
    EXPECT_EQ(rhythm->downlink.category, AccessCategory::voice);
    EXPECT_EQ(rhythm->uplink.category, AccessCategory::voice);
    // Every downlink frame but the first follows its predecessor by 20 ms.
    EXPECT_EQ(counts.at(Direction::downlink).at(AccessCategory::voice).onBeat, 99);
}

TEST(LinkAnalyzerTest, DozeHoldAndWake) {
    Link link;
    link.join(0.0, 4);
    TrafficIndication flagged;
    // The bitmap starts at byte 0, so an AID stands at bit AID % 8 of byte AID / 8. The AID 4
    // given in the join is 1 << 4 = 0x10 in the first byte.
    flagged.offset = 0;
    flagged.bitmap = {0x10}; // AID 4
    // A null frame with the power management bit tells the AP that the client dozes; the one at
    // 1.3, without the bit, says it is awake.
    link.add(FrameBuilder::data(ap, client, ap, FrameType::nullData).powerManagement().time(1.0));
    link.add(FrameBuilder::beacon(ap).tim(flagged).time(1.1));
    link.add(FrameBuilder::beacon(ap).tim(flagged).time(1.2));
    // The wait starts with the first flagged beacon; the second one, at 1.2, must not restart it.
    EXPECT_EQ(link.analyzer.delays().flaggedSince, 1.1);
    link.add(FrameBuilder::data(ap, client, ap, FrameType::nullData).time(1.3));
    link.add(FrameBuilder::data(client, ap, ap).sequence(50).time(1.35));
    const auto& delays = link.analyzer.delays();
    EXPECT_FALSE(delays.flaggedSince);
    const DelayKey hold{DelayKind::powerSave, Direction::downlink};
    ASSERT_TRUE(delays.whole.contains(hold));
    EXPECT_EQ(delays.whole.at(hold).count, 1);
    // The hold runs from the flag at 1.1 to the delivery at 1.35, not to the wake-up at 1.3. The
    // tolerance is there because these times are not exact in binary.
    EXPECT_NEAR(delays.whole.at(hold).longest, 0.25, 1e-9);
    EXPECT_EQ(link.analyzer.metrics().powerSaveState.awakeSince, 1.3);
}

TEST(LinkAnalyzerTest, RTSOpenedTXOPDelivered) {
    Link link;
    link.join(0.0, 1);
    // Reserves 500 µs. The TSF also counts microseconds, so the Block Ack at 1'000'300 falls
    // inside the reservation, and the capture times follow the same spacing.
    link.add(FrameBuilder(FrameType::rts).ra(ap).ta(client).duration(500).tsf(1'000'000).time(1.0));
    link.add(FrameBuilder(FrameType::cts).ra(client).tsf(1'000'050).time(1.00005));
    link.add(FrameBuilder::data(ap, client, ap).sequence(60).tsf(1'000'100).time(1.0001));
    // Starts at 60, the sequence number of the data frame just sent, and goes from the AP to the
    // client.
    Frame blockAck = FrameBuilder(FrameType::blockAck).ra(client).ta(ap).compressedBlockAck(0, 60).tsf(1'000'300).time(1.0003);
    blockAck.blockAckBitmap.emplace(8, 0);
    link.add(blockAck);
    // Two seconds later by both clocks, so this frame cannot be part of the same transmit
    // opportunity.
    link.add(FrameBuilder::data(ap, client, ap).sequence(61).tsf(3'000'000).time(3.0));
    const auto counts = link.analyzer.txops().counts();
    ASSERT_TRUE(counts.contains(Direction::uplink));
    EXPECT_EQ(counts.at(Direction::uplink).rts, 1);
    EXPECT_EQ(counts.at(Direction::uplink).delivered, 1);
}

TEST(LinkAnalyzerTest, ForgedDeauthenticationAndSAQueryAnswers) {
    struct Case {
        double answerAfter;
        bool answered;
    };
    // An answer one second after the deauthentication still counts and one after 1.5 seconds does
    // not, so the limit lies between the two.
    for (const auto& c : std::vector<Case>{{1.0, true}, {1.5, false}}) {
        SCOPED_TRACE(c.answerAfter);
        Link link;
        link.join(0.0, 1);
        // Five beacons from 1.0 to 1.4 with sequence numbers 100 to 104 at -50 dBm show what the
        // AP normally looks like.
        for (int i = 0; i < 5; ++i) link.add(FrameBuilder::beacon(ap).sequence(100 + i).signal(-50).time(1.0 + 0.1 * i));
        link.add(FrameBuilder::data(ap, client, ap).sequence(70).time(1.9));
        // Sequence number 3000 and -30 dBm do not fit the beacons before it. The event has to keep
        // the number and the count of beacons, so that a reader can compare.
        link.add(FrameBuilder::management(FrameType::deauthentication, client, ap, ap)
                     .reasonCode(7)
                     .sequence(3000)
                     .signal(-30)
                     .time(2.0));
        // Category 8 with action 1 is an SA Query response. Its sequence number 105 continues that
        // of the beacons, unlike the 3000 of the deauthentication.
        link.add(FrameBuilder::management(FrameType::action, client, ap, ap)
                     .action(8, 1)
                     .saQueryTransaction(1)
                     .sequence(105)
                     .time(2.0 + c.answerAfter));
        const auto& events = link.analyzer.events();
        // Points into the analyzer's own list of events, so it is good only until the next frame
        // is added. With several matches the last one would win.
        const Event* deauth = nullptr;
        for (std::size_t i = 0; i < events.size(); ++i)
            if (events[i].kind.is<Event::Kind::Deauthentication>()) deauth = &events[i];
        ASSERT_NE(deauth, nullptr);
        ASSERT_TRUE(deauth->sender);
        EXPECT_EQ(deauth->sender->sequence, 3000);
        EXPECT_EQ(deauth->sender->beacons, 5);
        ASSERT_TRUE(deauth->heard);
        // The client's last frame before the deauthentication, the data frame at 1.9.
        EXPECT_EQ(deauth->heard->clientFrame, 1.9);
        EXPECT_EQ(deauth->sender->saQueryAnswered, c.answered);
    }
}

TEST(LinkAnalyzerTest, ProbeStormRaisedOncePerStorm) {
    Link link;
    // Unassociated probes do not count at all.
    for (int i = 0; i < 25; ++i)
        link.add(FrameBuilder::management(FrameType::probeRequest, MACAddress(0xFFFF'FFFF'FFFFull), client,
                                          MACAddress(0xFFFF'FFFF'FFFFull))
                     .time(0.1 * i));
    // 25 probes would be enough for a storm, but the client is not associated yet.
    EXPECT_TRUE(link.analyzer.anomalies().empty());
    link.join(5.0, 1);
    const auto probe = [&](double t) {
        link.add(FrameBuilder::management(FrameType::probeRequest, MACAddress(0xFFFF'FFFF'FFFFull), client,
                                          MACAddress(0xFFFF'FFFF'FFFFull))
                     .time(t));
    };
    for (int i = 0; i < 30; ++i) probe(10.0 + 0.2 * i); // 20th probe at 13.8
    // Thirty probes give one anomaly: the ten after the twentieth belong to the storm already
    // raised.
    ASSERT_EQ(link.analyzer.anomalies().size(), 1u);
    const auto& anomaly = link.analyzer.anomalies()[0];
    EXPECT_DOUBLE_EQ(anomaly.time, 13.8);
    EXPECT_EQ(std::get<Anomaly::ProbeStorm>(anomaly.kind), (Anomaly::ProbeStorm{20, 10.0}));
    probe(30.0); // the window has emptied: the storm is over
    for (int i = 0; i < 19; ++i) probe(31.0 + 0.1 * i);
    // The probe at 30.0 and the nineteen from 31.0 to 32.8 make twenty again, and with that a
    // second storm.
    EXPECT_EQ(link.analyzer.anomalies().size(), 2u);
}

TEST(LinkAnalyzerTest, AProbeHeardOutOfOrderAgesByItsOwnTime) {
    // 18 probes from 13.0 to 13.85, one that arrives late, then one at 13.95: the late one ages out
    // of the 10 s window by its own time, even behind newer probes, and is the 19th only while in it.
    struct Case {
        double late;
        std::vector<double> stormsAt;
    };
    const std::vector<Case> cases = {
        {3.0, {}},        // aged out by the probe after it
        {5.0, {13.95}},   // still within the window: the probe after it is the 20th
        {13.42, {13.95}}, // late among probes of its own second
    };
    for (const auto& c : cases) {
        Link link;
        // Joins before the earliest of the late probes, at 3.0, so that by its time too the client
        // was associated.
        link.join(1.0, 1);
        const auto probe = [&](double t) {
            link.add(FrameBuilder::management(FrameType::probeRequest, MACAddress(0xFFFF'FFFF'FFFFull), client,
                                              MACAddress(0xFFFF'FFFF'FFFFull))
                         .time(t));
        };
        for (int i = 0; i < 18; ++i) probe(13.0 + 0.05 * i);
        probe(c.late);
        // Looking back 10 s from 13.95 reaches to 3.95. A late probe at 3.0 is outside and leaves
        // 19, one short of a storm; one at 5.0 is inside and makes 18 + 1 + 1 = 20.
        probe(13.95);
        std::vector<double> storms;
        for (const auto& anomaly : link.analyzer.anomalies())
            if (std::holds_alternative<Anomaly::ProbeStorm>(anomaly.kind)) storms.push_back(anomaly.time);
        EXPECT_EQ(storms, c.stormsAt) << "late " << c.late;
    }
}

TEST(LinkAnalyzerTest, ProtectedSecondsAndDataBefore) {
    Link link;
    for (const double t : {13.2, 12.2, 12.9, 12.7, 13.0})
        link.add(FrameBuilder::data(ap, client, ap).isProtected().sequence(static_cast<std::int64_t>(t * 10)).time(t));
    const auto seconds = link.analyzer.protectedSeconds().toVector();
    // A second keeps its earliest and latest time whatever the order of arrival: 12.7 lies between
    // 12.2 and 12.9 and leaves no trace.
    EXPECT_EQ(seconds, (std::vector<LinkAnalyzer::ProtectedSecond>{{12, 12.2, 12.9}, {13, 13.0, 13.2}}));
    // The last to arrive, not the latest by time, which would be 13.2.
    EXPECT_EQ(link.analyzer.lastProtectedData(), 13.0);
    struct Case {
        double at;
        std::optional<double> answer;
    };
    // The answer comes from the two times kept per second. At 13.1 the latest of second 13 is
    // still to come, so its earliest, 13.0, is given; at 12.95 it is 12.9. Before the first frame
    // there is no answer.
    for (const auto& c : std::vector<Case>{{13.5, 13.2}, {13.1, 13.0}, {12.95, 12.9}, {12.5, 12.2}, {12.1, std::nullopt},
                                           {20.0, 13.2}}) {
        SCOPED_TRACE(c.at);
        EXPECT_EQ(link.analyzer.protectedDataBefore(c.at), c.answer);
    }
    // Times with no whole second in the integer range are kept out, not cast.
    for (const double t : {1e300, -1e300, std::numeric_limits<double>::infinity()})
        link.add(FrameBuilder::data(ap, client, ap).isProtected().sequence(7).time(t));
    EXPECT_EQ(link.analyzer.protectedSeconds().toVector(), seconds);
}

TEST(LinkAnalyzerTest, FramesOfOtherStationsAreNotSummarized) {
    Link link;
    const MACAddress other = mac("02:00:00:00:00:02");
    // The AP and the BSSID are those of the link, but neither end of the frame is the client, so
    // it must not count.
    link.add(FrameBuilder::data(other, ap, ap).sequence(5).time(1.0));
    EXPECT_EQ(link.analyzer.summary().frames, 0);
    link.add(FrameBuilder::data(client, ap, ap).sequence(6).time(1.1));
    EXPECT_EQ(link.analyzer.summary().frames, 1);
}

TEST(LinkAnalyzerTest, CopiesStayIndependent) {
    Link link;
    link.join(0.0, 2);
    const LinkAnalyzer snapshot = link.analyzer;
    // A copy shares its state with the original until one of them takes a frame that changes it.
    EXPECT_TRUE(snapshot.sharesStateWith(link.analyzer));
    link.add(FrameBuilder::management(FrameType::deauthentication, client, ap, ap).reasonCode(3).time(5.0));
    EXPECT_FALSE(snapshot.sharesStateWith(link.analyzer));
    // The deauthentication adds one event to the original only. It also ends the association
    // there, while the snapshot keeps both the association and its shorter list.
    EXPECT_EQ(snapshot.events().size() + 1, link.analyzer.events().size());
    EXPECT_EQ(snapshot.connection().associated, ap);
    EXPECT_FALSE(link.analyzer.connection().associated);
    EXPECT_FALSE(link.analyzer.blockAcks().association);
    EXPECT_TRUE(snapshot.blockAcks().association);
}

TEST(LinkAnalyzerTest, AddedClientAddressCountsItsFrames) {
    Link link;
    const MACAddress second = mac("02:00:00:00:00:03");
    link.analyzer.addClientAddress(second);
    EXPECT_TRUE(link.analyzer.clientAddresses().contains(second));
    // Block Acks and first tries keep client sets of their own, so a new address has to reach them
    // as well; otherwise its frames would count in the summary but be missed there.
    EXPECT_TRUE(link.analyzer.blockAcks().client.contains(second));
    EXPECT_TRUE(link.analyzer.firstTries().client.contains(second));
    // Sent from the added address alone, so the count of 1 can only come from that address.
    link.add(FrameBuilder::data(ap, second, ap).sequence(1).time(1.0));
    EXPECT_EQ(link.analyzer.summary().frames, 1);
}

} // namespace
} // namespace veltrane
