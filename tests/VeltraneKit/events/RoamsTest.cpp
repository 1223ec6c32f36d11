/*
 * Checks how a roam tracker turns a client's move between two APs into a roam with a method, an
 * outcome and its times. The tracker is fed by hand: a test writes the join record and the
 * association into a ConnectionTracker itself, then passes one frame with its event. So a join
 * must exist before the messages that belong to it, and its fields must be set before the frame
 * that brings them about. In the expected texts, wait_ms lists the client's, the AP's and the
 * server's share in milliseconds, each gap going to the side whose answer was awaited.
 */
#include "events/Roams.hpp"

#include "analysis/BSSTable.hpp"
#include "elements/Elements.hpp"
#include "events/ConnectionTracker.hpp"

#include "../analysis/FrameBuilder.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace veltrane {
namespace {

using testing::FrameBuilder;
namespace FrameType = testing::FrameType;
using testing::mac;

const MACAddress client = mac("02:00:00:00:00:01");
const MACAddress oldAP = mac("02:00:00:00:00:a0");
const MACAddress newAP = mac("02:00:00:00:00:b0");

// Drives the tracker the way the session analyzer does; each test sets the connection as it
// stands after the frame it feeds.
struct Link {
    RoamTracker tracker;
    ConnectionTracker connection;
    BSSTable table;
    std::set<MACAddress> clientAddresses{client};

    void add(const Frame& frame, std::vector<Event> events = {}) {
        tracker.add(frame, events, clientAddresses, connection, Radio::capA, table, nullptr);
    }
    // A management exchange: the frame carries exactly the one event.
    void message(double time, bool fromClient, Event::Kind kind, std::int64_t type = FrameType::action) {
        // The peer is the AP of the newest join, so a test has to start its join before its first
        // message or the exchange would run with the old AP.
        const MACAddress peer = connection.joins.empty() ? oldAP : connection.joins.back().ap;
        // Only the client's own frames get a signal here; the -60 is what a roam later reports as
        // clientSignal.
        Frame frame = fromClient ? FrameBuilder::management(type, peer, client, peer).time(time).signal(-60)
                                 : FrameBuilder::management(type, client, peer, peer).time(time);
        Event event;
        event.time = time;
        event.fromClient = fromClient;
        event.kind = std::move(kind);
        event.ap = peer;
        add(frame, {event});
    }
    // Data frames carry no event. The BSSID is whichever end is not the client, so one helper
    // serves both directions.
    void data(double time, MACAddress ra, MACAddress ta, std::int64_t sequence) {
        add(FrameBuilder::data(ra, ta, ra == client ? ta : ra).time(time).sequence(sequence));
    }
    void startJoin(double start, std::int64_t frame) {
        ConnectionTracker::Join join;
        join.ap = newAP;
        join.start = start;
        join.last = start;
        join.frame = frame;
        // The AP the client came from is what makes a join a roam; a join without it leaves the
        // tracker with nothing pending.
        join.from = oldAP;
        connection.joins.push_back(join);
    }
    // Busy with the old AP up to `until`: enough recent data to count as active.
    void busyWithOldAP(double until) {
        connection.associated = oldAP;
        // Five uplink frames 100 ms apart with rising sequence numbers, the last exactly at
        // `until`: for 9.9 they fall at 9.5, 9.6, 9.7, 9.8 and 9.9. That last time becomes the
        // roam's `left`.
        for (int i = 0; i < 5; ++i) data(until - 0.1 * (4 - i), oldAP, client, i + 1);
    }
    // The size check does not stop the test, so an empty list yields a default Roam instead of
    // calling front() on nothing.
    Roam only() const {
        const auto all = tracker.allRoams();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? Roam{} : all.front();
    }
};

// Algorithm numbers are those of 802.11: 0 is open, 2 fast transition, 3 SAE. Sequence 1 is the
// client's message and 2 the AP's answer.
Event::Kind auth(std::int64_t algorithm, std::int64_t sequence) {
    return Event::Kind::Authentication{algorithm, sequence, std::nullopt};
}
Event::Kind reassociation(std::optional<std::int64_t> akm, bool pmkid = false) {
    return Event::Kind::AssociationRequest{true, akm, pmkid};
}
Event::Kind response(std::int64_t status) { return Event::Kind::AssociationResponse{true, status, 1}; }
Event::Kind key(EapolKeyMessage message) { return Event::Kind::EapolKey{message, 1}; }

// The client waits 4 ms for the authentication answer and 5 ms for the response, which makes 9 for
// the AP; its own 6 ms lie between them. Off the air is 10.000 - 9.9 = 100 ms, and the whole roam
// runs from 9.9 to 10.015, hence 115.
TEST(RoamTracker, FastTransitionRoamCompletesAtTheResponseAndTimesResumption) {
    Link link;
    link.busyWithOldAP(9.9);
    link.startJoin(10.0, 100);
    link.message(10.000, true, auth(2, 1), FrameType::authentication);
    link.message(10.004, false, auth(2, 2), FrameType::authentication);
    link.message(10.010, true, reassociation(4), FrameType::reassociationRequest);
    link.connection.associated = newAP;
    link.connection.joins.mutateBack().done = 10.015;
    link.connection.joins.mutateBack().keys = 10.015;
    link.message(10.015, false, response(0), FrameType::reassociationResponse);
    ASSERT_FALSE(link.tracker.pending);
    // The roam is already filed when this frame arrives, so the tracker has to fill in `resumed`
    // on a finished roam.
    link.data(10.020, client, newAP, 9);

    const Roam roam = link.only();
    EXPECT_EQ(roam.method(), Roam::Method::ft);
    EXPECT_EQ(roam.outcome, Roam::Outcome::completed());
    EXPECT_EQ(roam.left, 9.9);
    EXPECT_EQ(roam.resumed, 10.020);
    EXPECT_EQ(roam.clientSignal, -60);
    EXPECT_EQ(roam.radio, Radio::capA);
    EXPECT_EQ(roam.frame, 100);
    EXPECT_EQ(roam.description(),
              "roam from=02:00:00:00:00:a0 to=02:00:00:00:00:b0 method=ft outcome=completed ms=115 off_air_ms=100 "
              "wait_ms=6/9/0");
}

TEST(RoamTracker, OpenRoamWithFourWayHandshakeChargesRepeatsToTheAP) {
    Link link;
    link.startJoin(0.0, 1);
    link.message(0.000, true, auth(0, 1), FrameType::authentication);
    link.message(0.004, false, auth(0, 2), FrameType::authentication);
    link.message(0.010, true, reassociation(2), FrameType::reassociationRequest);
    // The same request again after 100 ms means the AP had not answered, so the gap counts for the
    // AP and not for the client.
    link.message(0.110, true, reassociation(2), FrameType::reassociationRequest);
    link.connection.associated = newAP;
    link.message(0.112, false, response(0), FrameType::reassociationResponse);
    // Up to here the client has taken 6 ms (0.004 to 0.010) and the AP 4 + 100 + 2 = 106 ms. The
    // handshake then adds 8 and 5 ms for the AP (M1, M3) and 5 and 5 ms for the client (M2, M4),
    // giving 119 and 16.
    EXPECT_NEAR(link.tracker.pending->waitClient, 0.006, 1e-9);
    EXPECT_NEAR(link.tracker.pending->waitAP, 0.106, 1e-9);
    link.message(0.120, false, key(EapolKeyMessage::m1));
    link.message(0.125, true, key(EapolKeyMessage::m2));
    link.message(0.130, false, key(EapolKeyMessage::m3));
    link.connection.joins.mutateBack().done = 0.135;
    link.connection.joins.mutateBack().keys = 0.135;
    link.message(0.135, true, key(EapolKeyMessage::m4));

    const Roam roam = link.only();
    EXPECT_EQ(roam.method(), Roam::Method::other);
    EXPECT_EQ(roam.done, 0.135);
    // No data with the old AP was seen, so there is no time of leaving: off_air_ms is left out of
    // the text and ms counts from the start of the join.
    EXPECT_FALSE(roam.left);
    EXPECT_EQ(roam.description(),
              "roam from=02:00:00:00:00:a0 to=02:00:00:00:00:b0 method=other outcome=completed ms=135 "
              "wait_ms=16/119/0");
}

TEST(RoamTracker, TheComebackAStatus30RefusalNamesIsTheAPsWait) {
    // The new AP still holds a protected association of the client: it answers "come back in 1000
    // TU" (status 30) while its SA Query runs. The client comes back 64 ms later than that.
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "a comeback time named" : "no comeback time named");
        Link link;
        link.startJoin(10.0, 100);
        link.message(10.000, true, auth(0, 1), FrameType::authentication);
        link.message(10.004, false, auth(0, 2), FrameType::authentication);
        link.message(10.010, true, reassociation(2), FrameType::reassociationRequest);
        Elements elements;
        if (named) {
            ElementDetails details;
            details.associationComeback = 1000;
            elements.setDetails(details);
        }
        // Built by hand because message() has no way to pass elements, and the comeback time
        // travels in them. The join gets no refusal and no end, so the roam goes on and the later
        // request belongs to it.
        Event refusal;
        refusal.time = 10.012;
        refusal.kind = response(30);
        refusal.ap = newAP;
        link.add(FrameBuilder::management(FrameType::reassociationResponse, client, newAP, newAP, elements).time(10.012),
                 {refusal});
        link.message(11.100, true, reassociation(2), FrameType::reassociationRequest);
        link.connection.associated = newAP;
        link.connection.joins.mutateBack().done = 11.104;
        link.connection.joins.mutateBack().keys = 11.104;
        link.message(11.104, false, response(0), FrameType::reassociationResponse);

        const Roam roam = link.only();
        EXPECT_EQ(roam.outcome, Roam::Outcome::completed());
        // 1000 TU are 1.024 s, so the AP asked for a return at 11.036 and the client's request at
        // 11.100 is 64 ms late. With the time named, the 1.024 s go to the AP and the 64 ms to the
        // client; without it the whole 1.088 s between refusal and request are the client's.
        EXPECT_NEAR(roam.waitAP, named ? 0.004 + 0.002 + 1.024 + 0.004 : 0.010, 1e-9);
        EXPECT_NEAR(roam.waitClient, named ? 0.006 + 0.064 : 0.006 + 1.088, 1e-9);
    }
}

TEST(RoamTracker, RefusedRoamIsFiledWithItsStatusAndANewerRoamListsAfterIt) {
    Link link;
    link.startJoin(30.0, 7);
    link.message(30.000, true, auth(0, 1), FrameType::authentication);
    link.message(30.003, false, auth(0, 2), FrameType::authentication);
    link.message(30.010, true, reassociation(2, true), FrameType::reassociationRequest);
    // A refused join carries both its status and its end before the response is fed; the roam then
    // moves from pending to the filed list.
    link.connection.joins.mutateBack().refusal = 17;
    link.connection.joins.mutateBack().end = 30.020;
    link.message(30.020, false, response(17), FrameType::reassociationResponse);
    ASSERT_EQ(link.tracker.roams.size(), 1u);
    EXPECT_EQ(link.tracker.roams[0].outcome, Roam::Outcome::refused(17));
    // A PMKID offered with open authentication gives pmkCaching even though the AP refused. The
    // text has no ms because the roam never completed; the AP's 13 ms are 3 for the authentication
    // and 10 for the refusal.
    EXPECT_EQ(link.tracker.roams[0].description(),
              "roam from=02:00:00:00:00:a0 to=02:00:00:00:00:b0 method=pmkCaching outcome=refused status=17 "
              "wait_ms=7/13/0");

    link.startJoin(31.0, 9);
    link.message(31.0, true, auth(3, 1), FrameType::authentication);
    // allRoams() lists the filed roams first and the one still pending last, as incomplete. A
    // single message has no gap before it, so its waits are all zero.
    const auto all = link.tracker.allRoams();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].outcome, Roam::Outcome::refused(17));
    EXPECT_EQ(all[1].description(),
              "roam from=02:00:00:00:00:a0 to=02:00:00:00:00:b0 method=sae outcome=incomplete wait_ms=0/0/0");
}

TEST(RoamTracker, ClientBackWithItsOldAPRestartsTheRoamClock) {
    Link link;
    link.startJoin(40.0, 1);
    link.message(40.000, true, auth(0, 1), FrameType::authentication);
    link.message(40.004, false, auth(0, 2), FrameType::authentication);
    // An uplink frame to the old AP shows that the client is still there: `left` moves to this
    // time and the 4 ms already counted for the AP are dropped.
    link.data(40.050, oldAP, client, 1);
    ASSERT_TRUE(link.tracker.pending);
    EXPECT_EQ(link.tracker.pending->left, 40.050);
    EXPECT_EQ(link.tracker.pending->waitAP, 0);
    link.data(40.060, client, oldAP, 2); // the old AP still sending changes nothing
    link.message(40.080, true, reassociation(std::nullopt), FrameType::reassociationRequest);
    link.connection.associated = newAP;
    link.connection.joins.mutateBack().done = 40.085;
    link.connection.joins.mutateBack().keys = 40.085;
    link.message(40.085, false, response(0), FrameType::reassociationResponse);

    const Roam roam = link.only();
    EXPECT_EQ(roam.left, 40.050);
    // The clock runs from 40.050: 30 ms off the air until the next message to the new AP at
    // 40.080, then 5 ms for the response, 35 in all. The 30 ms are counted as nobody's wait.
    EXPECT_EQ(roam.rejoined, 40.080);
    EXPECT_EQ(roam.description(),
              "roam from=02:00:00:00:00:a0 to=02:00:00:00:00:b0 method=other outcome=completed ms=35 off_air_ms=30 "
              "wait_ms=0/5/0");
}

TEST(RoamTracker, HeldAuthenticationIsReplayedAndEapWaitsGoToTheServer) {
    Link link;
    // Made without startJoin() because `from` must be unknown at first, as it is until a
    // reassociation request names the old AP.
    ConnectionTracker::Join join;
    join.ap = newAP;
    join.start = 50.0;
    link.connection.joins.push_back(join);
    link.message(50.000, true, auth(0, 1), FrameType::authentication);
    link.message(50.004, false, auth(0, 2), FrameType::authentication);
    ASSERT_FALSE(link.tracker.pending);
    // Once the origin is known, the two authentication messages held back so far must count after
    // all: they supply authAlgorithm 0 and the first 4 ms of the AP's wait.
    link.connection.joins.mutateBack().from = oldAP;
    link.message(50.010, true, reassociation(1, true), FrameType::reassociationRequest);
    link.connection.associated = newAP;
    link.message(50.012, false, response(0), FrameType::reassociationResponse);
    link.message(51.000, true, Event::Kind::EapResponse{1, 1, std::nullopt, false});
    link.message(51.300, false, Event::Kind::EapRequest{2, 25});
    link.message(51.310, true, Event::Kind::EapResponse{2, 25, std::nullopt, false});
    link.message(51.410, true, Event::Kind::EapResponse{2, 25, std::nullopt, false});
    // The client's share is 6 + 988 + 10 = 1004 ms and the AP's 4 + 2 = 6. The server gets 300 ms
    // up to its request, 100 ms up to the client's repeat and 40 ms up to the success, 440 in all.
    // EAP traffic makes this a fullLogin although a PMKID was offered, and without a `done` on the
    // join it stays incomplete.
    link.message(51.450, false, Event::Kind::EapSuccess{2});

    const Roam roam = link.only();
    EXPECT_EQ(roam.authAlgorithm, 0);
    EXPECT_EQ(roam.description(),
              "roam from=02:00:00:00:00:a0 to=02:00:00:00:00:b0 method=fullLogin outcome=incomplete "
              "wait_ms=1004/6/440");
}

TEST(RoamTracker, MillisecondsRoundHalvesAwayFromZero) {
    Roam roam;
    roam.from = oldAP;
    roam.to = newAP;
    roam.outcome = Roam::Outcome::completed();
    // 0.0625 s is exact in binary, so the value is a true half, 62.5 ms; rounding halves to even
    // would print 62.
    roam.done = 0.0625;
    roam.waitAP = 1e300; // far beyond any integer: clamped, not undefined
    const std::string text = roam.description();
    EXPECT_NE(text.find(" ms=63 "), std::string::npos) << text;
}

TEST(RoamTracker, MethodTextsRoundTripAndOthersFail) {
    for (const auto method : {Roam::Method::ft, Roam::Method::pmkCaching, Roam::Method::fullLogin, Roam::Method::sae,
                              Roam::Method::other}) {
        SCOPED_TRACE(std::string(rawValue(method)));
        EXPECT_EQ(nlohmann::json(method).get<Roam::Method>(), method);
    }
    // The texts are case-sensitive, and an unknown one throws instead of falling back to some
    // method.
    EXPECT_ANY_THROW(nlohmann::json("FT").get<Roam::Method>());
}

} // namespace
} // namespace veltrane
