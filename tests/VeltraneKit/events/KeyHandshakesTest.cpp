/*
 * Checks how the key messages of one client's link are grouped into handshakes and what is derived
 * for each of them. Most tests build an event list with Story, pass it to
 * Handshakes::keyHandshakes and compare the messages, the way the handshake ended, the login state
 * and the attempt counts. The order of events in the list drives the grouping, while their times
 * decide which attempts belong to which handshake. One test starts from raw frames instead, so
 * that the event extractor and the ACK tracker supply the two inputs. The last test stands apart
 * and checks the AKM lookups that tell enterprise, FT and security names.
 */
#include "events/KeyHandshakes.hpp"

#include "analysis/EngineConfiguration.hpp"
#include "events/Event.hpp"
#include "events/EventExtractor.hpp"
#include "events/KeyAcks.hpp"

#include "VeltraneKit/analysis/FrameBuilder.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;
using Kind = Event::Kind;
using M = EapolKeyMessage;

namespace {

const MACAddress client = mac("02:00:00:00:00:01");
const MACAddress ap = mac("02:aa:00:00:00:01");

// A link's event list written as the story it tells, one event a second unless said otherwise.
struct Story {
    std::vector<Event> events;
    // Starts at 0, so the first event without a time of its own falls at 1.0; the expected start
    // times rely on this.
    double clock = 0;

    // An explicit time also moves the clock, so a following event without one comes a second after
    // it. Times may run backwards, but frame numbers come from the position in the list, starting
    // at 1, and keep rising.
    Story& add(Kind kind, bool fromClient, std::optional<double> at = std::nullopt) {
        clock = at.value_or(clock + 1);
        Event event;
        event.time = clock;
        event.frame = static_cast<std::int64_t>(events.size()) + 1;
        event.fromClient = fromClient;
        event.ap = ap;
        event.radio = Radio::capA;
        event.kind = std::move(kind);
        events.push_back(std::move(event));
        return *this;
    }
    Story& request(std::optional<std::int64_t> akm, bool pmkid = false) {
        return add(Kind::AssociationRequest{false, akm, pmkid}, true);
    }
    Story& response() { return add(Kind::AssociationResponse{false, 0, 1}, false); }
    Story& key(M message, std::optional<double> at = std::nullopt) {
        // Messages 2 and 4 of the four-way handshake travel from the client to the AP, so the
        // direction follows from the message.
        return add(Kind::EapolKey{message, std::nullopt}, message == M::m2 || message == M::m4, at);
    }
    Story& keys(const std::vector<M>& messages) {
        for (const auto m : messages) key(m);
        return *this;
    }
    Story& deauthentication() { return add(Kind::Deauthentication{15}, false); }

    std::vector<KeyHandshake> handshakes(const std::vector<KeyAttempt>& attempts = {}) const {
        return Handshakes::keyHandshakes(events, attempts);
    }
};

} // namespace

// Message 1 opens a new handshake only once the current one has moved past message 2. Here the
// second message 1 comes before any message 3, so all six messages form one handshake.
TEST(KeyHandshakes, ARepeatedMessageOneStaysInItsHandshake) {
    const auto handshakes = Story().keys({M::m1, M::m2, M::m1, M::m2, M::m3, M::m4}).handshakes();
    ASSERT_EQ(handshakes.size(), 1u);
    const auto& h = handshakes[0];
    EXPECT_EQ(h.messages, (std::vector<M>{M::m1, M::m2, M::m1, M::m2, M::m3, M::m4}));
    EXPECT_EQ(h.m1Count(), 2);
    EXPECT_TRUE(h.completed());
    // Completed and ended are separate: message 4 completes the handshake, but no later event has
    // closed it.
    EXPECT_FALSE(h.ended);
    EXPECT_EQ(h.start, 1.0);
    EXPECT_EQ(h.firstFrame, 1);
    EXPECT_EQ(h.radio, Radio::capA);
}

// After message 3 a new message 1 means that the exchange began again. The first three events form
// a handshake that ended without a disconnect, and the fourth event, at 4.0, starts the second.
TEST(KeyHandshakes, MessageOneAfterMessageThreeOpensTheNextHandshake) {
    const auto handshakes = Story().keys({M::m1, M::m2, M::m3, M::m1, M::m2, M::m3, M::m4}).handshakes();
    ASSERT_EQ(handshakes.size(), 2u);
    EXPECT_EQ(handshakes[0].messages, (std::vector<M>{M::m1, M::m2, M::m3}));
    EXPECT_TRUE(handshakes[0].ended);
    EXPECT_FALSE(handshakes[0].endedByDisconnect);
    EXPECT_TRUE(handshakes[0].stoppedAfterM3());
    EXPECT_EQ(handshakes[1].start, 4.0);
    EXPECT_TRUE(handshakes[1].completed());
    EXPECT_FALSE(handshakes[1].stoppedAfterM3());
}

TEST(KeyHandshakes, HowAHandshakeEnds) {
    {
        SCOPED_TRACE("a disconnect after message 2");
        const auto h = Story().keys({M::m1, M::m2}).deauthentication().handshakes();
        ASSERT_EQ(h.size(), 1u);
        EXPECT_TRUE(h[0].ended);
        EXPECT_TRUE(h[0].endedByDisconnect);
        EXPECT_TRUE(h[0].stoppedAfterM2());
    }
    {
        SCOPED_TRACE("a disconnect after a complete handshake");
        const auto h = Story().keys({M::m1, M::m2, M::m3, M::m4}).deauthentication().handshakes();
        ASSERT_EQ(h.size(), 1u);
        EXPECT_TRUE(h[0].ended);
        // The disconnect closes the handshake, yet it is not blamed for the ending because message
        // 4 had already been heard.
        EXPECT_FALSE(h[0].endedByDisconnect);
    }
    {
        SCOPED_TRACE("a new association request");
        // The request alone closes the first handshake, at 4 s; the message 1 after it has to open
        // a second one.
        const auto h = Story().keys({M::m1, M::m2, M::m3}).request(2).keys({M::m1}).handshakes();
        ASSERT_EQ(h.size(), 2u);
        EXPECT_TRUE(h[0].ended);
        EXPECT_FALSE(h[0].endedByDisconnect);
        EXPECT_TRUE(h[0].stoppedAfterM3());
    }
    {
        SCOPED_TRACE("the events run out after message 3");
        const auto h = Story().keys({M::m1, M::m2, M::m3}).handshakes();
        ASSERT_EQ(h.size(), 1u);
        EXPECT_FALSE(h[0].ended);
        // Stopping after message 3 needs a closed handshake. When the list merely runs out,
        // message 4 might still have come, so nothing is concluded.
        EXPECT_FALSE(h[0].stoppedAfterM3());
    }
}

// A capture can miss the first messages, so any of the four may open a handshake. Message 4
// completes it if message 2 or 3 was heard before; message 4 alone, or after message 1 only, does
// not.
TEST(KeyHandshakes, AHandshakeMayOpenLate) {
    struct Case {
        std::vector<M> messages;
        bool completed;
    };
    const std::vector<Case> cases{
        {{M::m3, M::m4}, true},
        {{M::m2, M::m4}, true},
        {{M::m4}, false},
        {{M::m1, M::m4}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.messages.size());
        const auto h = Story().keys(c.messages).handshakes();
        ASSERT_EQ(h.size(), 1u);
        EXPECT_EQ(h[0].completed(), c.completed);
    }
}

TEST(KeyHandshakes, GroupAndUnknownKeyMessagesNeitherOpenNorClose) {
    EXPECT_TRUE(Story().keys({M::group1, M::group2, M::request, M::unknown}).handshakes().empty());
    // The group message between messages 3 and 4 neither splits the handshake nor appears in its
    // list, so message 4 still joins the first three.
    const auto h = Story().keys({M::m1, M::m2, M::m3, M::group1, M::m4, M::group2}).handshakes();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].messages, (std::vector<M>{M::m1, M::m2, M::m3, M::m4}));
}

// A handshake counts as resumed when three things hold: the last association request carried a
// PMKID, its AKM is an 802.1X one, and no EAP login was seen since that request. The cases take
// these away one at a time. A new request resets the login state, an association response leaves
// it alone, and a logoff does not count as a login.
TEST(KeyHandshakes, PMKCachingResumesWithoutALogin) {
    struct Case {
        std::string what;
        Story story;
        bool eapBefore, resumed;
    };
    const std::vector<Case> cases{
        {"802.1X with a PMKID and no EAP", Story().request(5, true).response().keys({M::m1, M::m2, M::m3, M::m4}),
         false, true},
        {"an EAPOL-Start first", Story().request(5, true).add(Kind::EapolStart{}, true).keys({M::m1, M::m4}), true,
         false},
        {"a full login", Story().request(1, true).add(Kind::EapRequest{1, 1}, false).add(Kind::EapSuccess{2}, false)
                             .keys({M::m1, M::m2}),
         true, false},
        {"a response between the login and the keys",
         Story().request(1, true).add(Kind::EapResponse{1, 1, std::nullopt, false}, true).response().keys({M::m1}),
         true, false},
        {"a second request clears the login", Story().add(Kind::EapFailure{1}, false).request(5, true).keys({M::m1}),
         false, true},
        {"a logoff is no login", Story().request(5, true).add(Kind::EapolLogoff{}, true).keys({M::m1}), false, true},
        {"PSK with a PMKID", Story().request(2, true).keys({M::m1}), false, false},
        {"802.1X without a PMKID", Story().request(5, false).keys({M::m1}), false, false},
        {"no association request heard", Story().keys({M::m1}), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto h = c.story.handshakes();
        ASSERT_EQ(h.size(), 1u);
        EXPECT_EQ(h[0].eapBefore, c.eapBefore);
        EXPECT_EQ(h[0].resumedWithPMKID(), c.resumed);
    }
    // The AKM and the PMKID flag are taken over from the association request that preceded the
    // keys.
    const auto h = Story().request(12, true).keys({M::m1}).handshakes();
    EXPECT_EQ(h[0].akm, 12);
    EXPECT_TRUE(h[0].pmkidAssociation);
}

TEST(KeyHandshakes, AttemptsCountInTheRangeFromOneStartToTheNext) {
    Story story;
    // The handshakes start at 9.9 and 29.0, since the message 1 at 29.0 follows a message 3.
    story.key(M::m1, 9.9).key(M::m2, 10.2).key(M::m3, 10.5).key(M::m1, 29.0).key(M::m2, 29.5);
    const std::vector<KeyAttempt> attempts{
        {9.0, M::m1, true},   // before the first handshake: counts nowhere
        {10.0, M::m1, true},
        {10.5, M::m3, false},
        {20.0, M::m3, true},  // after the first closed, before the second opened
        {29.0, M::m1, false}, // at the second start
        {30.0, M::m1, true},
    };
    // The ranges include their start and exclude the next one: 9.9 up to 29.0, then 29.0 onwards.
    // The first takes the attempts at 10.0, 10.5 and 20.0, giving one for message 1 and two for
    // message 3, one of them acknowledged. The second takes those at 29.0 and 30.0.
    const auto h = story.handshakes(attempts);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].m1Attempts, 1);
    EXPECT_EQ(h[0].m1Acknowledged, 1);
    EXPECT_EQ(h[0].m3Attempts, 2);
    EXPECT_EQ(h[0].m3Acknowledged, 1);
    EXPECT_EQ(h[1].m1Attempts, 2);
    EXPECT_EQ(h[1].m1Acknowledged, 1);
    EXPECT_EQ(h[1].m3Attempts, 0);

    // Starts out of time order are taken as given: the earlier range is empty.
    Story crossed;
    crossed.key(M::m1, 20.0).key(M::m3, 20.1).key(M::m1, 10.0);
    // The last handshake's range has no upper end, so from 10.0 onwards it takes both attempts,
    // while nothing lies from 20.0 up to 10.0.
    const auto c = crossed.handshakes({{15.0, M::m1, true}, {25.0, M::m1, true}});
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].m1Attempts, 0);
    EXPECT_EQ(c[1].m1Attempts, 2);
}

TEST(KeyHandshakes, AHandshakeWithARetransmittedMessageThreeFromTheAir) {
    // The frames of one join: the AP's message 3 goes unacknowledged once and is sent again.
    const EngineConfiguration configuration;
    EventExtractor extractor({client}, configuration);
    KeyAckTracker acks(configuration.ctsWindow);
    std::vector<Event> events;
    // Both consumers get the same frames in the same order. The radio is stamped on the events
    // here, matching the one given to the ACK tracker.
    const auto hear = [&](const Frame& frame) {
        acks.add(frame, {client}, Radio::capA);
        for (auto event : extractor.events(frame, {ap})) {
            event.radio = Radio::capA;
            events.push_back(std::move(event));
        }
    };
    // The sender decides the direction, and the TSF is the capture time in microseconds, so 1.010
    // goes with 1'010'000. The four info values used below are read as messages 1 to 4, as the
    // expected list shows.
    const auto key = [](MACAddress from, std::int64_t info, std::int64_t sequence, double time, std::int64_t tsf) {
        const MACAddress to = from == ap ? client : ap;
        return FrameBuilder::data(to, from, ap).eapolKey(info, sequence).sequence(sequence).time(time).tsf(tsf);
    };
    // An ACK names its receiver but not its sender, so the address and a TSF shortly after the key
    // frame must tie the two together.
    const auto ack = [](MACAddress to, std::int64_t tsf) { return FrameBuilder(FrameType::ack).ra(to).tsf(tsf); };

    hear(FrameBuilder::management(FrameType::associationRequest, ap, client, ap)
             .akmSuites({2}).sequence(1).time(1.000).tsf(1'000'000));
    hear(FrameBuilder::management(FrameType::associationResponse, client, ap, ap)
             .statusCode(0).aid(1).sequence(1).time(1.002).tsf(1'002'000));
    hear(key(ap, 0x008A, 10, 1.010, 1'010'000));
    hear(ack(ap, 1'010'030));
    hear(key(client, 0x010A, 2, 1.012, 1'012'000));
    hear(key(ap, 0x13CA, 11, 1.014, 1'014'000)); // no ACK follows
    // The repeat has a sequence number of its own, 12 after 11, and so counts as a second message
    // 3 and a second attempt.
    hear(key(ap, 0x13CA, 12, 1.114, 1'114'000));
    hear(ack(ap, 1'114'040));
    hear(key(client, 0x030A, 3, 1.116, 1'116'000));

    const auto handshakes = Handshakes::keyHandshakes(events, acks.attempts);
    ASSERT_EQ(handshakes.size(), 1u);
    const auto& h = handshakes[0];
    EXPECT_EQ(h.messages, (std::vector<M>{M::m1, M::m2, M::m3, M::m3, M::m4}));
    EXPECT_TRUE(h.completed());
    EXPECT_EQ(h.akm, 2);
    // The start is the time of message 1, not that of the association at 1.000.
    EXPECT_EQ(h.start, 1.010);
    EXPECT_EQ(h.m1Attempts, 1);
    EXPECT_EQ(h.m1Acknowledged, 1);
    EXPECT_EQ(h.m3Attempts, 2);
    // The frame at 1.014 had no ACK, while the one at 1.114 was acknowledged 40 microseconds
    // later: two attempts, one acknowledged.
    EXPECT_EQ(h.m3Acknowledged, 1);
    EXPECT_FALSE(h.resumedWithPMKID());
}

// The name and the two sets are independent of each other: 16 is FT and 29 is enterprise although
// neither has a name, and 3 and 13 are in both sets.
TEST(KeyHandshakes, AKMSetsAndSecurityNames) {
    struct Case {
        std::optional<std::int64_t> akm;
        std::optional<std::string_view> name;
        bool enterprise, ft;
    };
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, false, false},
        {1, "802.1X", true, false},
        {2, "WPA2", false, false},
        {3, "802.1X", true, true},
        {4, "WPA2", false, true},
        {5, "802.1X", true, false},
        {6, "WPA2", false, false},
        {8, "WPA3", false, false},
        {9, "WPA3", false, true},
        {11, "802.1X (Suite B)", true, false},
        {12, "WPA3-Enterprise", true, false},
        {13, "WPA3-Enterprise", true, true},
        {16, std::nullopt, false, true},
        {18, "OWE", false, false},
        {24, "WPA3", false, false},
        {25, "WPA3", false, true},
        {29, std::nullopt, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.akm.value_or(-1));
        EXPECT_EQ(AKM::securityName(c.akm), c.name);
        // The set lookups take a plain number, so a missing AKM is checked for its absent name
        // only.
        if (!c.akm) continue;
        EXPECT_EQ(AKM::isEnterprise(*c.akm), c.enterprise);
        EXPECT_EQ(AKM::isFT(*c.akm), c.ft);
    }
}
