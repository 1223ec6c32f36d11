/*
 * Feeds hand-built frames to ConnectionTracker and checks what it concludes about one client: its
 * joins, its absences, the BSSID serving it and the AP its data goes through. Link is the harness:
 * its helpers build frames, and hear() numbers each one, has the extractor turn it into events and
 * hands both to the tracker. The tracker's answers depend on all it has heard before, so the tests
 * send their frames in rising time and read its lists afterwards. The last tests check absences
 * and joins as plain values, the sharing between copies of a tracker, and the serving timeline
 * against a simple reference search.
 */
#include "events/ConnectionTracker.hpp"

#include "analysis/BSSTable.hpp"
#include "analysis/EngineConfiguration.hpp"
#include "events/ClientProfile.hpp"
#include "events/Event.hpp"
#include "events/EventExtractor.hpp"

#include "VeltraneKit/analysis/FrameBuilder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;
using Source = ConnectionTracker::ServingChange::Source;
using Absence = ConnectionTracker::Absence;
using Join = ConnectionTracker::Join;

namespace {

const MACAddress client = mac("02:00:00:00:00:01");
const MACAddress ap1 = mac("02:aa:00:00:00:01");
const MACAddress ap1b = mac("02:aa:00:00:00:11"); // another link of ap1's AP MLD
const MACAddress ap2 = mac("02:bb:00:00:00:01");
const MACAddress ap3 = mac("02:cc:00:00:00:01");
const MACAddress broadcast = mac("ff:ff:ff:ff:ff:ff");
// The first serving change starts here and not at the time of its frame, so that a question about
// an earlier time still gets an AP: servingBSSID(-100.0) answers ap2 in a test below.
constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

// Key information values of messages 1 to 4 of the 4-way handshake. The bit 0x0080, which asks for
// an acknowledgement, is set in m1 and m3, sent by the AP, and clear in m2 and m4, sent by the
// client.
constexpr std::int64_t m1 = 0x008A, m2 = 0x010A, m3 = 0x13CA, m4 = 0x030A;

// One link as the link analyzer drives it: the extractor turns each frame into events, the client's
// requests into profiles, and the tracker takes both.
struct Link {
    // Members are initialized in the order of their declaration, so the configuration and the
    // clients have to stand before the extractor and the tracker built from them.
    EngineConfiguration configuration;
    std::set<MACAddress> clients{client};
    EventExtractor extractor{clients, configuration};
    ConnectionTracker tracker{configuration};
    BSSTable table;
    // Left empty, it reaches the tracker as a null pointer; one test sets it to tie two APs
    // together.
    std::optional<MLOMapping> mlo;
    // Raised before use, so the first frame heard has number 1, the value a join started by it
    // keeps as its frame.
    std::int64_t number = 0;

    // The events are returned after the tracker has had them, so a test sees them as the tracker
    // leaves them.
    std::vector<Event> hear(FrameBuilder builder) {
        const Frame frame = builder.number(++number);
        std::set<MACAddress> aps;
        // Read before the tracker takes the frame, so the extractor works with the AP serving up
        // to then. The set is empty until there is one.
        if (const auto serving = tracker.servingBSSID(std::nullopt)) aps.insert(*serving);
        auto events = extractor.events(frame, aps);
        std::optional<ClientProfile> profile;
        // A profile is tried for frames the client sent; with any other frame the tracker gets a
        // null pointer. The optional belongs to this call, and the pointer to it ends with the
        // call.
        if (frame.ta && clients.contains(*frame.ta)) profile = ClientProfile::make(frame);
        tracker.add(frame, events, clients, profile ? &*profile : nullptr, &table, mlo ? &*mlo : nullptr);
        return events;
    }

    // The client's frames.
    void authenticate(MACAddress ap, double t, std::int64_t algorithm = 0) {
        // The algorithm is 0 for open system, 2 for FT and 3 for SAE. The second argument is the
        // transaction number: 1 for the client's request here, 2 for the AP's answer.
        hear(FrameBuilder::management(FrameType::authentication, ap, client, ap).authentication(algorithm, 1).time(t));
    }
    void requestAssociation(MACAddress ap, double t, std::optional<std::int64_t> akm, bool reassociation = false,
                            std::optional<MACAddress> currentAP = std::nullopt) {
        auto b = FrameBuilder::management(reassociation ? FrameType::reassociationRequest : FrameType::associationRequest,
                                          ap, client, ap)
                     .time(t)
                     .currentAP(currentAP);
        // Without an AKM no suite is put in at all, which makes the request one for a network
        // without keys.
        if (akm) b.akmSuites({*akm});
        hear(b);
    }
    void sendData(MACAddress ap, double t) { hear(FrameBuilder::data(ap, client, ap).time(t)); }
    // The AP's frames.
    void answerAuthentication(MACAddress ap, double t, std::int64_t status, std::int64_t algorithm = 0) {
        hear(FrameBuilder::management(FrameType::authentication, client, ap, ap)
                 .authentication(algorithm, 2)
                 .statusCode(status)
                 .time(t));
    }
    void answerAssociation(MACAddress ap, double t, std::int64_t status, bool reassociation = false) {
        hear(FrameBuilder::management(reassociation ? FrameType::reassociationResponse : FrameType::associationResponse,
                                      client, ap, ap)
                 .statusCode(status)
                 .aid(1)
                 .time(t));
    }
    void key(MACAddress ap, std::int64_t info, double t) {
        // The message decides the direction: m2 and m4 go to the AP, and any other value goes to
        // the client. The BSSID is the AP's both ways.
        const bool fromClient = info == m2 || info == m4;
        hear(FrameBuilder::data(fromClient ? ap : client, fromClient ? client : ap, ap).eapolKey(info).time(t));
    }
    // The reason is 3 throughout. Passing the broadcast address as the receiver makes it a
    // deauthentication of every station of the AP.
    std::vector<Event> deauthenticate(MACAddress ap, double t, MACAddress to = client) {
        return hear(FrameBuilder::management(FrameType::deauthentication, to, ap, ap).reasonCode(3).time(t));
    }

    // A whole first join with WPA2-Personal, starting at t.
    void connect(MACAddress ap, double t) {
        // The offsets show up in the expected values of the tests: connect(ap1, 10.0) puts the
        // request at 10.002, the first data frame, message 1, at 10.010 and the end of the join at
        // 10.016.
        authenticate(ap, t);
        answerAuthentication(ap, t + 0.001, 0);
        requestAssociation(ap, t + 0.002, 2);
        answerAssociation(ap, t + 0.003, 0);
        key(ap, m1, t + 0.010);
        key(ap, m2, t + 0.012);
        key(ap, m3, t + 0.014);
        key(ap, m4, t + 0.016);
    }
};

} // namespace

TEST(ConnectionTracker, AFirstJoinCompletesWithMessageFour) {
    Link link;
    link.authenticate(ap1, 10.0);
    // The authentication alone is enough for a serving AP, though a weak sign: its source lets
    // later data or a request replace the entry.
    EXPECT_EQ(link.tracker.servingChanges.toVector(),
              (std::vector<ConnectionTracker::ServingChange>{{minusInfinity, ap1, Source::authentication}}));
    link.answerAuthentication(ap1, 10.001, 0);
    link.requestAssociation(ap1, 10.002, 2);
    link.answerAssociation(ap1, 10.003, 0);
    // A PSK association needs its keys: accepted, not yet done.
    ASSERT_TRUE(link.tracker.openJoin());
    EXPECT_TRUE(link.tracker.openJoin()->accepted);
    // The acceptance sets the associated AP, before any key has been exchanged.
    EXPECT_EQ(link.tracker.associated, ap1);

    link.key(ap1, m1, 10.010);
    link.key(ap1, m2, 10.012);
    link.key(ap1, m3, 10.014);
    link.key(ap1, m4, 10.016);
    // Data after message 4 must not move the end of the join, which stays at 10.016.
    link.sendData(ap1, 10.1);

    const auto& t = link.tracker;
    ASSERT_EQ(t.joins.size(), 1u);
    // Fields not set here are compared with their defaults, so the test also demands a join
    // without a refusal, an end, a come-back or an AP the client came from.
    Join expected;
    expected.ap = ap1;
    expected.start = 10.0;
    expected.frame = 1;
    // The time of the client's association request. Neither the AP's answer at 10.003 nor the
    // client's messages 2 and 4 move it.
    expected.last = 10.002;
    expected.request = 10.002;
    expected.done = 10.016;
    expected.keys = 10.016;
    expected.accepted = true;
    expected.akm = 2;
    EXPECT_EQ(t.joins[0], expected);
    EXPECT_EQ(t.openJoin(), nullptr);
    EXPECT_TRUE(t.seenConnected);
    EXPECT_FALSE(t.left);
    EXPECT_TRUE(t.absences.empty());
    // The request replaced the authentication's serving change; data adds none after a request.
    EXPECT_EQ(t.servingChanges.toVector(), (std::vector<ConnectionTracker::ServingChange>{{minusInfinity, ap1, Source::request}}));
    // The first data frame with the BSSID was message 1.
    EXPECT_EQ(t.trafficChanges.toVector(), (std::vector<ConnectionTracker::TrafficChange>{{10.010, ap1}}));
    EXPECT_EQ(t.trafficBSSID, ap1);
    // Time goes on with the data although the list above gained no entry: an entry marks a change
    // of AP, not a frame.
    EXPECT_EQ(t.heard, 10.1);
}

// Authentication entries lead the list until data without a request replaces them all; after that a
// client authenticating elsewhere adds none, and every switch of its data adds one.
TEST(ConnectionTracker, DataWithoutARequestReplacesTheAuthenticationEntriesOnce) {
    Link link;
    const auto authenticateOnly = [&](MACAddress ap, double t) {
        link.hear(FrameBuilder::management(FrameType::authentication, ap, client, ap).authentication(0, 1).time(t));
    };
    authenticateOnly(ap1, 1.0);
    authenticateOnly(ap2, 2.0);
    EXPECT_EQ(link.tracker.servingChanges.toVector(),
              (std::vector<ConnectionTracker::ServingChange>{{minusInfinity, ap1, Source::authentication},
                                                             {2.0, ap2, Source::authentication}}));
    // Both authentication entries go, and one data entry takes their place from minus infinity on.
    // The time of this frame, 3.0, is not kept.
    link.sendData(ap2, 3.0);
    link.sendData(ap3, 4.0);
    // Leaves no trace in the list: the next entry is the data at 6.0. The one after it follows
    // within 0.1 s, so quick switches are not smoothed away.
    authenticateOnly(ap1, 5.0);
    link.sendData(ap2, 6.0);
    link.sendData(ap3, 6.1);
    EXPECT_EQ(link.tracker.servingChanges.toVector(),
              (std::vector<ConnectionTracker::ServingChange>{{minusInfinity, ap2, Source::data},
                                                             {4.0, ap3, Source::data},
                                                             {6.0, ap2, Source::data},
                                                             {6.1, ap3, Source::data}}));
}

TEST(ConnectionTracker, FailedJoins) {
    struct Case {
        std::string what;
        // A plain function pointer, so the stories capture nothing and work on the Link they are
        // given.
        void (*story)(Link&);
        // Refusal and end are separate: a join can end without a status that refused it, and an
        // SAE step ends nothing.
        std::optional<std::int64_t> refusal;
        std::optional<double> end;
    };
    const std::vector<Case> cases{
        {"the association is refused",
         [](Link& l) {
             l.authenticate(ap1, 1.0);
             l.answerAuthentication(ap1, 1.001, 0);
             l.requestAssociation(ap1, 1.002, 2);
             l.answerAssociation(ap1, 1.003, 17);
         },
         17, 1.003},
        {"an open-system authentication is refused",
         [](Link& l) {
             l.authenticate(ap1, 1.0);
             l.answerAuthentication(ap1, 1.001, 1);
         },
         1, 1.001},
        {"SAE asks for an anti-clogging token",
         [](Link& l) {
             // Status 76 is a step of SAE and not a refusal, so the join stays open with neither a
             // refusal nor an end. 126 behaves the same in the next story, while 77 does refuse.
             l.authenticate(ap1, 1.0, 3);
             l.answerAuthentication(ap1, 1.001, 76, 3);
         },
         std::nullopt, std::nullopt},
        {"SAE hash-to-element",
         [](Link& l) {
             l.authenticate(ap1, 1.0, 3);
             l.answerAuthentication(ap1, 1.001, 126, 3);
         },
         std::nullopt, std::nullopt},
        {"SAE refused",
         [](Link& l) {
             l.authenticate(ap1, 1.0, 3);
             l.answerAuthentication(ap1, 1.001, 77, 3);
         },
         77, 1.001},
        {"the login fails after the AP accepted",
         [](Link& l) {
             // The AP's status was 0, so there is no refusal to report. The EAP Failure (code 4)
             // is what ends the join, at 1.5.
             l.requestAssociation(ap1, 1.0, 1);
             l.answerAssociation(ap1, 1.001, 0);
             l.hear(FrameBuilder::data(client, ap1, ap1).eap(4, 9).time(1.5));
         },
         std::nullopt, 1.5},
        {"the client gives up after authenticating",
         [](Link& l) {
             // The probe request at 7.0 shows that the client has moved on. The join is dated back
             // to 1.0, the client's own last frame in it, and neither to the AP's answer at 1.001
             // nor to the moment of noticing.
             l.authenticate(ap1, 1.0);
             l.answerAuthentication(ap1, 1.001, 0);
             l.hear(FrameBuilder(FrameType::probeRequest).ra(broadcast).ta(client).time(7.0));
         },
         std::nullopt, 1.0},
        {"a come-back that is never followed up",
         [](Link& l) {
             // Status 30 leaves the join open at first, as the lines after the loop show. With no
             // second request by 6.3 it counts as the refusal, and the join ends at 1.2, the time
             // of that answer.
             l.requestAssociation(ap1, 1.0, 2);
             l.answerAssociation(ap1, 1.2, 30);
             l.hear(FrameBuilder(FrameType::probeRequest).ra(broadcast).ta(client).time(6.3));
         },
         30, 1.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Link link;
        c.story(link);
        // An ASSERT, because joins[0] must not be read from an empty list.
        ASSERT_EQ(link.tracker.joins.size(), 1u);
        const Join& join = link.tracker.joins[0];
        EXPECT_EQ(join.refusal, c.refusal);
        EXPECT_EQ(join.end, c.end);
        EXPECT_FALSE(join.done);
    }

    // A come-back followed by a second request within the window keeps the join going.
    Link link;
    link.requestAssociation(ap1, 1.0, 2);
    link.answerAssociation(ap1, 1.2, 30);
    ASSERT_TRUE(link.tracker.openJoin());
    EXPECT_EQ(link.tracker.openJoin()->comeback, 1.2);
    // An answer of 30 invites another try and does not associate the client.
    EXPECT_FALSE(link.tracker.associated);
    // The new request clears the come-back, so the wait for one no longer counts against the join.
    link.requestAssociation(ap1, 2.0, 2);
    EXPECT_FALSE(link.tracker.openJoin()->comeback);
    // Six seconds of silence ended the join above that had not gone beyond authentication. This
    // one, with an association request made, outlives the same six seconds.
    link.hear(FrameBuilder(FrameType::probeRequest).ra(broadcast).ta(client).time(8.0));
    EXPECT_TRUE(link.tracker.openJoin());
}

TEST(ConnectionTracker, AFastTransitionToAnotherAPChangesTheServingBSSID) {
    Link link;
    link.connect(ap1, 10.0);
    link.sendData(ap1, 11.0);

    link.authenticate(ap2, 20.0, 2);
    link.answerAuthentication(ap2, 20.001, 0, 2);
    // AKM 4 is FT with a pre-shared key. It takes the reassociation as well to finish without a
    // handshake; the same AKM in a first association still waits for its keys.
    link.requestAssociation(ap2, 20.002, 4, true);
    link.answerAssociation(ap2, 20.003, 0, true);
    link.sendData(ap2, 20.1);

    const auto& t = link.tracker;
    ASSERT_EQ(t.joins.size(), 2u);
    const Join& roam = t.joins[1];
    EXPECT_EQ(roam.ap, ap2);
    EXPECT_EQ(roam.from, ap1);
    EXPECT_EQ(roam.before, ap1);
    EXPECT_TRUE(roam.connectedBefore);
    EXPECT_TRUE(roam.reassociation);
    // FT needs no 4-way handshake: done with the response.
    EXPECT_EQ(roam.done, 20.003);
    EXPECT_EQ(roam.keys, 20.003);
    EXPECT_EQ(t.associated, ap2);
    // The roam counts from the request at 20.002, not from the authentication at 20.0, because an
    // authentication adds nothing once a request has been heard.
    EXPECT_EQ(t.servingChanges.toVector(), (std::vector<ConnectionTracker::ServingChange>{
                                    {minusInfinity, ap1, Source::request}, {20.002, ap2, Source::request}}));
    // The answer is the newest change at or before the time asked: 15.0 still falls to ap1, 20.002
    // itself already belongs to ap2, and no time at all means the latest change.
    EXPECT_EQ(t.servingBSSID(15.0), ap1);
    EXPECT_EQ(t.servingBSSID(20.002), ap2);
    EXPECT_EQ(t.servingBSSID(std::nullopt), ap2);
    // Traffic follows the data frames, so it moves to ap2 at 20.1, later than the serving BSSID
    // did.
    EXPECT_EQ(t.trafficChanges.toVector(), (std::vector<ConnectionTracker::TrafficChange>{{10.010, ap1}, {20.1, ap2}}));

    // The old AP's late deauthentication reaches a client that has left it.
    auto events = link.deauthenticate(ap1, 20.5);
    ASSERT_EQ(events.size(), 1u);
    // The first field tells a disassociation from a deauthentication: false here, true for the
    // disassociation below. The second is the reason code.
    EXPECT_EQ(events[0].kind, (Event::Kind{Event::Kind::StaleDisconnect{false, 3}}));
    EXPECT_EQ(t.associated, ap2);
    EXPECT_FALSE(t.left);
    EXPECT_TRUE(t.absences.empty());
    // The first stale frame must leave the state untouched, or this second one would no longer be
    // measured against ap2.
    events = link.hear(FrameBuilder::management(FrameType::disassociation, client, ap1, ap1).reasonCode(8).time(20.6));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, (Event::Kind{Event::Kind::StaleDisconnect{true, 8}}));
}

TEST(ConnectionTracker, ABroadcastDeauthenticationOpensAnAbsenceUntilTheClientRejoins) {
    Link link;
    link.connect(ap1, 10.0);
    const auto events = link.deauthenticate(ap1, 30.0, broadcast);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].broadcast);
    const auto& t = link.tracker;
    // An absence without an end is still going on.
    EXPECT_EQ(t.absences.toVector(), (std::vector<Absence>{{30.0, std::nullopt}}));
    EXPECT_EQ(t.left, (ConnectionTracker::Left{ap1, 30.0}));
    EXPECT_FALSE(t.associated);
    EXPECT_EQ(t.since, (ConnectionTracker::Since{ap1, 30.0, false}));

    link.connect(ap1, 31.0);
    ASSERT_EQ(t.joins.size(), 2u);
    EXPECT_EQ(t.joins[1].from, std::nullopt); // back to the AP it left
    EXPECT_TRUE(t.joins[1].connectedBefore);
    // The absence lasts until the join is complete with message 4 at 31.016; authenticating at
    // 31.0 does not end it.
    EXPECT_EQ(t.absences.toVector(), (std::vector<Absence>{{30.0, 31.016}}));
    EXPECT_EQ(t.associated, ap1);
}

TEST(ConnectionTracker, ClientDataThatGoesOnAfterADeauthentication) {
    struct Case {
        std::string what;
        std::vector<std::pair<MACAddress, double>> data;
        std::vector<Absence> absences;
    };
    // The deauthentication is at 40.0. Data to the same AP, with steps of 0.4 s up to 41.2, shows
    // that the client never went, and the absence is taken back. To another AP, or after a pause
    // of 1.2 s, the absence stays and ends with the first data more than a second after 40.0. Up
    // to 40.9 nothing is settled.
    const std::vector<Case> cases{
        {"to the same AP without a gap: no absence at all", {{ap1, 40.4}, {ap1, 40.8}, {ap1, 41.2}}, {}},
        {"to another AP", {{ap2, 40.4}, {ap2, 40.8}, {ap2, 41.2}}, {{40.0, 41.2}}},
        {"after a gap", {{ap1, 40.4}, {ap1, 41.6}}, {{40.0, 41.6}}},
        {"not yet a second later", {{ap1, 40.4}, {ap1, 40.9}}, {{40.0, std::nullopt}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Link link;
        link.connect(ap1, 10.0);
        link.deauthenticate(ap1, 40.0);
        // The leaving is recorded at once; the data that may take the absence back comes later.
        EXPECT_EQ(link.tracker.left, (ConnectionTracker::Left{ap1, 40.0}));
        for (const auto& [ap, t] : c.data) link.sendData(ap, t);
        EXPECT_EQ(link.tracker.absences.toVector(), c.absences);
    }
}

TEST(ConnectionTracker, DataBeforeARequestDoesNotCompleteAJoinWithTheSameAP) {
    Link link;
    // Data alone associates the client, as in a capture that starts in the middle of a connection.
    // It makes no join.
    link.sendData(ap1, 50.0);
    EXPECT_EQ(link.tracker.associated, ap1);
    EXPECT_EQ(link.tracker.servingChanges.toVector(),
              (std::vector<ConnectionTracker::ServingChange>{{minusInfinity, ap1, Source::data}}));

    link.authenticate(ap1, 50.5);
    // This data can still belong to the connection from before 50.5, so it proves nothing about
    // the new join, which stays unaccepted.
    link.sendData(ap1, 50.6);
    ASSERT_TRUE(link.tracker.openJoin());
    EXPECT_FALSE(link.tracker.openJoin()->accepted);
    EXPECT_EQ(link.tracker.openJoin()->before, ap1);

    // The client turns to another AP: the abandoned join means it never really had ap1 to leave.
    link.authenticate(ap2, 51.0);
    // Turning to another AP ends the open join at that very moment, 51.0, unlike a client that
    // falls silent, whose join ends at its own last frame.
    EXPECT_EQ(link.tracker.joins[0].end, 51.0);
    ASSERT_EQ(link.tracker.joins.size(), 2u);
    EXPECT_EQ(link.tracker.joins[1].from, std::nullopt);

    // Data with the AP of a join to another AP completes that join.
    Link other;
    other.sendData(ap1, 50.0);
    other.authenticate(ap2, 51.0);
    other.sendData(ap2, 51.2);
    // The data with ap1 made no join, so the one here is the join with ap2.
    ASSERT_EQ(other.tracker.joins.size(), 1u);
    // No association response was heard. Data to the AP being joined, which is not the AP from
    // before, stands in for it and completes the join at 51.2.
    EXPECT_TRUE(other.tracker.joins[0].accepted);
    EXPECT_EQ(other.tracker.joins[0].done, 51.2);
    EXPECT_EQ(other.tracker.joins[0].from, ap1);
    EXPECT_EQ(other.tracker.joins[0].before, ap1);
}

TEST(ConnectionTracker, ServingChangesFollowAuthenticationDataAndRequests) {
    Link link;
    link.authenticate(ap1, 1.0);
    link.authenticate(ap2, 2.0);
    link.sendData(ap2, 3.0);
    link.sendData(ap1, 4.0);
    link.authenticate(ap3, 5.0);
    link.requestAssociation(ap3, 6.0, std::nullopt);
    // From the first request on, requests decide: data with ap1 at 7.0 adds nothing, and ap3 goes
    // on serving until the request at 8.0.
    link.sendData(ap1, 7.0);
    link.requestAssociation(ap1, 8.0, std::nullopt);
    using Change = ConnectionTracker::ServingChange;
    EXPECT_EQ(link.tracker.servingChanges.toVector(),
              (std::vector<Change>{{minusInfinity, ap2, Source::data}, {4.0, ap1, Source::data},
                                   {6.0, ap3, Source::request}, {8.0, ap1, Source::request}}));
    EXPECT_EQ(link.tracker.servingBSSID(-100.0), ap2);
    // ap3's authentication at this very time does not count, because data had been heard before
    // it.
    EXPECT_EQ(link.tracker.servingBSSID(5.0), ap1);
    EXPECT_EQ(link.tracker.servingBSSID(6.5), ap3);
    EXPECT_EQ(link.tracker.servingBSSID(std::nullopt), ap1);
    // Without any change there is no AP to name, whatever the time.
    EXPECT_EQ(ConnectionTracker().servingBSSID(1.0), std::nullopt);
}

TEST(ConnectionTracker, TheCurrentAPOfAReassociationNamesWhereTheClientCameFrom) {
    {
        SCOPED_TRACE("nothing heard before");
        Link link;
        // With nothing heard before, the Current AP in the request is the sole evidence, and it
        // also shows that the client was connected.
        link.requestAssociation(ap2, 5.0, 2, true, ap1);
        ASSERT_EQ(link.tracker.joins.size(), 1u);
        EXPECT_EQ(link.tracker.joins[0].from, ap1);
        EXPECT_EQ(link.tracker.joins[0].before, ap1);
        EXPECT_TRUE(link.tracker.joins[0].connectedBefore);
    }
    {
        SCOPED_TRACE("the client was heard with its AP just before");
        Link link;
        link.sendData(ap1, 10.0);
        // Data with ap1 two seconds earlier outweighs the ap3 that the request names.
        link.requestAssociation(ap2, 12.0, 2, true, ap3);
        EXPECT_EQ(link.tracker.joins[0].from, ap1);
    }
    {
        SCOPED_TRACE("the client was silent for longer");
        Link link;
        link.sendData(ap1, 10.0);
        // After ten seconds of silence the order turns: the client may have moved unheard in
        // between, so its own word, ap3, wins over the old data with ap1.
        link.requestAssociation(ap2, 20.0, 2, true, ap3);
        EXPECT_EQ(link.tracker.joins[0].from, ap3);
        EXPECT_EQ(link.tracker.joins[0].before, ap3);
    }
    {
        SCOPED_TRACE("the Current AP is the AP asked");
        Link link;
        // Naming the AP it asks means that the client came from nowhere else, so there is no
        // origin to report.
        link.requestAssociation(ap2, 5.0, 2, true, ap2);
        EXPECT_EQ(link.tracker.joins[0].from, std::nullopt);
        EXPECT_FALSE(link.tracker.associated);
    }
}

TEST(ConnectionTracker, LinksOfOneAPMLDAreOneAccessPoint) {
    Link link;
    // The shared MLD address in the two entries is what makes ap1 and ap1b one access point; their
    // BSSIDs alone would not tie them.
    for (const MACAddress bssid : {ap1, ap1b}) {
        BSSEntry entry(bssid, 0);
        entry.mld = mac("02:aa:00:00:00:f0");
        link.table.entries.emplace(bssid, entry);
    }
    link.connect(ap1, 10.0);
    // Data over the other link keeps the client heard, at 11.0, without counting as a change of
    // AP.
    link.sendData(ap1b, 11.0);
    EXPECT_EQ(link.tracker.trafficChanges.toVector(), (std::vector<ConnectionTracker::TrafficChange>{{10.010, ap1}}));
    EXPECT_EQ(link.tracker.heard, 11.0);

    // The other link's deauthentication is the associated AP's own, not a stale one.
    const auto events = link.deauthenticate(ap1b, 12.0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].kind.is<Event::Kind::Deauthentication>());
    // The BSSID kept is that of the link the frame came from, ap1b, not ap1, with which the client
    // had joined.
    EXPECT_EQ(link.tracker.left, (ConnectionTracker::Left{ap1b, 12.0}));
    EXPECT_EQ(link.tracker.absences.size(), 1u);

    // The client's multi-link mapping ties APs the table does not know.
    Link mapped;
    // The table of this Link is empty, so the mapping is all that ties ap2 and ap3: a
    // deauthentication from ap3 then ends the association made with ap2.
    mapped.mlo = MLOMapping{mac("02:00:00:00:00:f0"), std::nullopt,
                            {{0, client, ap2, 0, true}, {1, mac("02:00:00:00:00:02"), ap3, 0, false}}};
    mapped.connect(ap2, 10.0);
    mapped.deauthenticate(ap3, 12.0);
    EXPECT_EQ(mapped.tracker.associated, std::nullopt);
    EXPECT_EQ(mapped.tracker.absences.toVector(), (std::vector<Absence>{{12.0, std::nullopt}}));
}

TEST(ConnectionTracker, ControlFramesNameTheAPWhenNothingElseDoes) {
    Link link;
    link.hear(FrameBuilder(FrameType::blockAck).ra(ap1).ta(client).time(1.0));
    EXPECT_EQ(link.tracker.associated, ap1);
    EXPECT_TRUE(link.tracker.seenConnected);
    // Once an AP is known, a control frame to another one does not replace it.
    link.hear(FrameBuilder(FrameType::blockAck).ra(ap2).ta(client).time(2.0));
    EXPECT_EQ(link.tracker.associated, ap1);

    Link group;
    // The transmitter is a group address and so names no AP, even though the frame is for the
    // client.
    group.hear(FrameBuilder(FrameType::trigger).ra(client).ta(broadcast).time(1.0));
    EXPECT_FALSE(group.tracker.associated);
}

TEST(ConnectionTracker, AbsencesInAWindow) {
    struct Case {
        Absence absence;
        TimeWindow window;
        bool overlaps;
        double duration;
    };
    // The duration is the part of the absence inside the window: 10 to 20 seen from 0 to 15 gives
    // 5. An absence without an end lasts to the end of the window, so from 10 on seen from 5 to 30
    // gives 20. Touching is not overlapping: 10 to 20 has no share in 20 to 30.
    const std::vector<Case> cases{
        {{10, 20}, {0, 15}, true, 5},  {{10, 20}, {12, 18}, true, 6},      {{10, 20}, {20, 30}, false, 0},
        {{10, 20}, {0, 10}, false, 0}, {{10, std::nullopt}, {5, 30}, true, 20}, {{10, std::nullopt}, {0, 5}, false, 0},
        {{10, 20}, {25, 30}, false, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].absence.overlaps(cases[i].window), cases[i].overlaps);
        EXPECT_DOUBLE_EQ(cases[i].absence.duration(cases[i].window), cases[i].duration);
    }

    Join join;
    // A join with neither a completion nor an end is not over at any time. Once done is 5 it is
    // over from 5 on, that instant included.
    EXPECT_FALSE(join.isOver(100));
    join.done = 5;
    EXPECT_TRUE(join.isOver(5));
    EXPECT_FALSE(join.isOver(4.9));

    struct Completion {
        std::optional<std::int64_t> akm;
        bool reassociation, atResponse;
    };
    // No AKM means no keys to wait for, so the response completes the join. 4 and 9 are FT and
    // skip the handshake when reassociating; 4 in a first association does not. 8 is SAE, which
    // needs the handshake even in a reassociation.
    for (const auto& c : std::vector<Completion>{{std::nullopt, false, true},
                                                 {2, false, false},
                                                 {4, false, false},
                                                 {4, true, true},
                                                 {9, true, true},
                                                 {8, true, false}}) {
        SCOPED_TRACE(c.akm.value_or(-1));
        Join j;
        j.akm = c.akm;
        j.reassociation = c.reassociation;
        EXPECT_EQ(j.completesAtResponse(), c.atResponse);
    }
}

// Snapshots copy the tracker: a copy followed by more frames keeps what it saw, and still shares
// the earlier part of every list with the tracker that went on.
TEST(ConnectionTracker, ACopyKeepsItsListsAndSharesTheirEarlierPart) {
    Link link;
    const std::size_t chunk = ChunkedList<Join>::chunkSize;
    double t = 10.0;
    // Going back and forth between two APs makes every round add a join, a serving change and a
    // traffic change, so all three lists outgrow their first chunk, which is what can be shared.
    for (std::size_t i = 0; i < chunk + 40; ++i, t += 1.0) link.connect(i % 2 == 0 ? ap1 : ap2, t);
    ASSERT_GT(link.tracker.joins.size(), chunk);
    ASSERT_GT(link.tracker.servingChanges.size(), chunk);
    ASSERT_GT(link.tracker.trafficChanges.size(), chunk);

    // A join opened before the copy and completed after it.
    const MACAddress next = link.tracker.associated == ap1 ? ap2 : ap1;
    link.authenticate(next, t);
    link.requestAssociation(next, t + 0.002, 2);
    // Copied while the newest join is open. The tracker goes on changing that join, so it must
    // write to an element of its own and not to one the copy can see.
    const ConnectionTracker snapshot = link.tracker;
    link.answerAssociation(next, t + 0.003, 0);
    link.key(next, m1, t + 0.010);
    link.key(next, m2, t + 0.012);
    link.key(next, m3, t + 0.014);
    link.key(next, m4, t + 0.016);
    link.deauthenticate(next, t + 1.0);

    ASSERT_TRUE(snapshot.openJoin());
    EXPECT_FALSE(snapshot.openJoin()->accepted);
    EXPECT_FALSE(link.tracker.openJoin());
    EXPECT_EQ(link.tracker.joins.back().done, t + 0.016);
    EXPECT_TRUE(snapshot.absences.empty());
    EXPECT_EQ(link.tracker.absences.size(), 1u);
    // The one more is message 1 of the new join, its first data frame.
    EXPECT_EQ(link.tracker.trafficChanges.size(), snapshot.trafficChanges.size() + 1);
    // Comparing addresses, not values, shows that the early elements exist once: a deep copy would
    // have equal values and fail here.
    EXPECT_EQ(&snapshot.joins[0], &link.tracker.joins[0]);
    EXPECT_EQ(&snapshot.servingChanges[0], &link.tracker.servingChanges[0]);
    EXPECT_EQ(&snapshot.trafficChanges[0], &link.tracker.trafficChanges[0]);
}

// The serving timeline against the walk back from the newest change that it replaces for readers
// asking about many times: random lists in time order, with a search's finding appended before
// later changes, and with times that are not numbers or infinite, asked at every `from`, between
// them, beyond both ends, at the infinities and at a time that is not a number.
TEST(ConnectionTracker, TheServingTimelineAnswersAsTheWalkBackDoes) {
    using Change = ConnectionTracker::ServingChange;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // The reference answer is the last position whose time fits, not the latest time that fits:
    // with changes from 5, 9 and 3, asking at 6 gives the third. A time that is not a number
    // compares false and so is never found, and an empty list skips the loop.
    const auto walk = [](const std::vector<Change>& changes, double time) -> std::optional<std::size_t> {
        for (std::size_t i = changes.size(); i-- > 0;)
            if (changes[i].from <= time) return i;
        return std::nullopt;
    };
    enum class Shape { inOrder, searchesBehind, shuffled, oddTimes };
    // The fixed seed gives the same lists on every run, so a failure can be repeated.
    std::mt19937 random(103);
    for (const Shape shape : {Shape::inOrder, Shape::searchesBehind, Shape::shuffled, Shape::oddTimes}) {
        for (const std::size_t size : {0, 1, 2, 3, 7, 64, 257, 1000}) {
            SCOPED_TRACE(::testing::Message() << "shape " << static_cast<int>(shape) << ", " << size << " changes");
            std::vector<Change> changes;
            double time = 0;
            for (std::size_t i = 0; i < size; ++i) {
                // Ties come often: several changes within one time stamp.
                time += static_cast<double>(random() % 3) * 0.5;
                double from = i == 0 ? minusInfinity : time;
                // Only this entry is set back, by up to 19 seconds. time itself stays, so the next
                // changes carry on from where the list was.
                if (shape == Shape::searchesBehind && i > 0 && random() % 5 == 0) from = time - static_cast<double>(random() % 20);
                if (shape == Shape::shuffled) from = static_cast<double>(random() % 50);
                if (shape == Shape::oddTimes) {
                    const double odd[] = {nan, infinity, minusInfinity, time, time - 3};
                    from = odd[random() % 5];
                }
                changes.push_back({from, i % 2 == 0 ? ap1 : ap2, i == 0 ? Source::data : Source::search});
            }
            ChunkedList<Change> list;
            for (const auto& change : changes) list.push_back(change);
            const ConnectionTracker::ServingTimeline timeline(list);
            // Checking for NaN comes first and short-circuits, because std::is_sorted needs an
            // ordering and NaN breaks it. Equal times count as in order.
            const bool ascending =
                std::none_of(changes.begin(), changes.end(), [](const Change& c) { return std::isnan(c.from); }) &&
                std::is_sorted(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.from < b.from; });
            // Expected from the list itself and not from its shape, since a short shuffled list
            // can happen to be in order.
            EXPECT_EQ(timeline.inOrder(), ascending);
            if (shape == Shape::inOrder) {
                EXPECT_TRUE(ascending);
            }
            std::vector<double> asked{nan, infinity, minusInfinity, -1e9, 1e9};
            for (const auto& change : changes) {
                asked.push_back(change.from);
                // A quarter is below the smallest step of 0.5 in the ordered lists, so these times
                // fall between one change and the next.
                asked.push_back(change.from + 0.25);
                asked.push_back(change.from - 0.25);
            }
            // Look-ups cost the logarithm of the list, never the list.
            const std::int64_t bound = 2 * static_cast<std::int64_t>(std::log2(static_cast<double>(size) + 1)) + 3;
            for (const double at : asked) {
                std::int64_t probes = 0;
                const auto found = timeline.lastAtOrBefore(at, &probes);
                // Has to stop the test, because found is used as an index into changes below.
                ASSERT_EQ(found, walk(changes, at)) << "at " << at;
                EXPECT_LE(probes, bound) << "at " << at;
                const auto* change = timeline.at(at);
                // Comparing the times for equality works here because a change whose time is not a
                // number is never the one found.
                EXPECT_EQ(change ? std::optional<Change>(*change) : std::nullopt,
                          found ? std::optional<Change>(changes[*found]) : std::nullopt);
            }
        }
    }
}
