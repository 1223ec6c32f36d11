// Joins of the client from handshakes told as frames through the real link analyzer; the cases of
// the segment walk that frames cannot make (overlapping steps, a message 4 outside its window) from
// values built by hand.

#include "overview/Join.hpp"

#include "VeltraneKit/hints/facts/SessionFeed.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using testing::FrameBuilder;
using testing::SessionFeed;
using testing::storyAP1;
using testing::storyClient;
namespace FrameType = testing::FrameType;

std::string_view name(Join::Kind kind) {
    switch (kind) {
    case Join::Kind::login: return "login";
    case Join::Kind::join: return "join";
    case Join::Kind::reauthentication: return "reauthentication";
    case Join::Kind::rekey: return "rekey";
    }
    return "?";
}

std::string_view name(Join::Outcome outcome) {
    switch (outcome) {
    case Join::Outcome::complete: return "complete";
    case Join::Outcome::slow: return "slow";
    case Join::Outcome::failed: return "failed";
    case Join::Outcome::going: return "going";
    }
    return "?";
}

std::string_view name(Join::Part part) {
    switch (part) {
    case Join::Part::ap: return "ap";
    case Join::Part::client: return "client";
    case Join::Part::radius: return "radius";
    case Join::Part::unanswered: return "unanswered";
    case Join::Part::keys: return "keys";
    case Join::Part::keysFailed: return "keysFailed";
    }
    return "?";
}

std::string segmentsText(const std::vector<Join::Segment>& segments) {
    std::string text;
    for (const auto& s : segments) text += fmt::format(" {} {:.3f}-{:.3f}", name(s.part), s.start, s.end);
    return text;
}

// "kind outcome start: part start-end …", one line a join.
std::vector<std::string> describe(const std::vector<Join>& joins) {
    std::vector<std::string> lines;
    for (const auto& j : joins)
        lines.push_back(fmt::format("{} {} {:.3f}:{}", name(j.kind), name(j.outcome), j.start, segmentsText(j.segments)));
    return lines;
}

struct Story : SessionFeed {
    std::vector<Join> joins() const {
        const auto& link = *analyzer.client;
        return Join::joins(link.events(), link.eapExchanges(), link.keyHandshakes());
    }
    void association(double t, std::int64_t status = 0) {
        add(FrameBuilder::management(FrameType::associationRequest, storyAP1, storyClient, storyAP1).akmSuites({1}).time(t));
        add(FrameBuilder::management(FrameType::associationResponse, storyClient, storyAP1, storyAP1)
                .statusCode(status)
                .aid(1)
                .time(t + 0.001));
    }
    void toClient(double t, std::int64_t code, std::int64_t id, std::optional<std::int64_t> type = std::nullopt) {
        add(FrameBuilder::data(storyClient, storyAP1, storyAP1).tid(7).eap(code, id, type).time(t));
    }
    void fromClient(double t, std::int64_t id, std::int64_t type, std::optional<std::string> identity = std::nullopt) {
        add(FrameBuilder::data(storyAP1, storyClient, storyAP1).tid(7).eap(2, id, type).eapIdentityHash(identity).time(t));
    }
    void key(double t, int message) {
        const std::int64_t info[] = {0x008A, 0x010A, 0x13CA, 0x030A};
        const bool fromAP = message % 2 == 1;
        add(FrameBuilder::data(fromAP ? storyClient : storyAP1, fromAP ? storyAP1 : storyClient, storyAP1)
                .tid(7)
                .eapolKey(info[message - 1], message < 3 ? 1 : 2)
                .time(t));
    }
    // An identity exchange that the server answers with success `wait` seconds after the client.
    void login(double t, double wait) {
        toClient(t, 1, 1, 1);
        fromClient(t + 0.25, 1, 1, "id");
        toClient(t + 0.25 + wait, 3, 1);
    }
};

TEST(JoinTest, NothingToJoinWithoutExchangesOrHandshakes) {
    Story s;
    s.beacons(0, 2, -50, -60);
    s.association(1.0);
    EXPECT_TRUE(s.joins().empty());
}

TEST(JoinTest, AnAssociationOpensAJoinItsHandshakeCompletes) {
    Story s;
    s.association(1.0);
    s.fourWay(1.201, storyClient, storyAP1);
    const auto joins = s.joins();
    EXPECT_EQ(describe(joins), std::vector<std::string>{"join complete 1.001: ap 1.001-1.201 keys 1.201-1.210"});
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_NEAR(joins[0].duration(), 0.209, 1e-9);
    EXPECT_NEAR(joins[0].time(Join::Part::ap), 0.2, 1e-9);
    EXPECT_NEAR(*joins[0].keysDuration(), 0.009, 1e-9);
    EXPECT_TRUE(joins[0].exchanges.empty());
    EXPECT_EQ(joins[0].handshakes.size(), 1u);

    // A refused association is no association: the handshake alone is a rekey.
    Story refused;
    refused.association(1.0, 17);
    refused.fourWay(1.201, storyClient, storyAP1);
    EXPECT_EQ(describe(refused.joins()), std::vector<std::string>{"rekey complete 1.201: keys 1.201-1.210"});
}

TEST(JoinTest, AReauthenticationThenARekeyOnceItsKeysCompleted) {
    Story s;
    s.login(10, 0.5);
    s.fourWay(12, storyClient, storyAP1);
    // However soon, an item after completed keys begins a join of its own.
    s.fourWay(12.5, storyClient, storyAP1);
    const auto joins = s.joins();
    EXPECT_EQ(describe(joins), (std::vector<std::string>{
                                   "reauthentication complete 10.000: client 10.000-10.250 radius 10.250-10.750 ap "
                                   "10.750-12.000 keys 12.000-12.009",
                                   "rekey complete 12.500: keys 12.500-12.509",
                               }));
    ASSERT_EQ(joins.size(), 2u);
    EXPECT_EQ(joins[0].radiusLatencies(), std::vector<double>{0.5});
    EXPECT_NEAR(joins[0].time(Join::Part::client), 0.25, 1e-9);
}

TEST(JoinTest, AMinuteWithoutActivityBeginsAnotherJoin) {
    for (const double gap : {59.0, 61.0}) {
        SCOPED_TRACE(gap);
        Story s;
        s.key(100, 1);
        s.toClient(100 + gap, 1, 1, 1);
        const auto lines = describe(s.joins());
        if (gap < 60) {
            // The open handshake and the exchange stay together; nothing came after them.
            EXPECT_EQ(lines, std::vector<std::string>{"reauthentication going 100.000:"});
        } else {
            EXPECT_EQ(lines, (std::vector<std::string>{"rekey failed 100.000:", "reauthentication going 161.000:"}));
        }
    }
}

TEST(JoinTest, ALoginIsSlowFromASecondOfRADIUSOrAnUnansweredStep) {
    struct Case {
        double wait;
        const char* outcome;
    };
    for (const auto& c : {Case{0.9, "complete"}, Case{1.0, "slow"}}) {
        SCOPED_TRACE(c.wait);
        Story s;
        s.association(0.25);
        // The server's wait runs from 0.75 on, so that the wait of 1.0 s is exactly one second long.
        s.login(0.5, c.wait);
        s.fourWay(0.75 + c.wait + 0.25, storyClient, storyAP1);
        const auto joins = s.joins();
        ASSERT_EQ(joins.size(), 1u);
        EXPECT_EQ(name(joins[0].kind), "login");
        EXPECT_EQ(name(joins[0].outcome), c.outcome) << segmentsText(joins[0].segments);
    }

    // The AP starts the login over while the client waits for the server: an unanswered stretch.
    Story restarted;
    restarted.association(0.5);
    restarted.toClient(1.0, 1, 1, 1);
    restarted.fromClient(1.25, 1, 1, "id");
    restarted.toClient(2.0, 1, 2, 1);
    restarted.fromClient(2.25, 2, 1, "id");
    restarted.toClient(2.5, 3, 2);
    restarted.fourWay(3.0, storyClient, storyAP1);
    EXPECT_EQ(describe(restarted.joins()),
              std::vector<std::string>{"login slow 0.501: ap 0.501-1.000 client 1.000-1.250 unanswered 1.250-2.000 client "
                                       "2.000-2.250 radius 2.250-2.500 ap 2.500-3.000 keys 3.000-3.009"});
}

TEST(JoinTest, AWaitingLoginIsGoingUntilAnotherJoinFollows) {
    Story s;
    s.association(0.5);
    s.toClient(1.0, 1, 1, 1);
    s.fromClient(1.25, 1, 1, "id");
    EXPECT_EQ(describe(s.joins()), std::vector<std::string>{"login going 0.501: ap 0.501-1.000 client 1.000-1.250"});

    s.association(5);
    s.fourWay(5.2, storyClient, storyAP1);
    EXPECT_EQ(describe(s.joins()),
              (std::vector<std::string>{"login failed 0.501: ap 0.501-1.000 client 1.000-1.250 unanswered 1.250-5.000",
                                        "join complete 5.001: ap 5.001-5.200 keys 5.200-5.209"}));
}

TEST(JoinTest, KeysCutByADisconnectFailAndCountNoKeysDuration) {
    Story s;
    s.association(0.5);
    s.key(1.0, 1);
    s.key(1.01, 2);
    s.disconnect(1.5, false, 15);
    const auto joins = s.joins();
    EXPECT_EQ(describe(joins), std::vector<std::string>{"join failed 0.501: ap 0.501-1.000 keysFailed 1.000-1.500"});
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0].keysDuration(), std::nullopt);
    EXPECT_NEAR(joins[0].time(Join::Part::keysFailed), 0.5, 1e-9);
}

Event keyEvent(double t, EapolKeyMessage message) {
    Event event;
    event.time = t;
    event.kind = Event::Kind::EapolKey{message, 1};
    return event;
}

TEST(JoinTest, SegmentsNeverOverlap) {
    // A completed handshake whose message 4 lies outside its window: measured to its last key message.
    KeyHandshake keys;
    keys.start = 5.0;
    keys.messages = {EapolKeyMessage::m1, EapolKeyMessage::m2, EapolKeyMessage::m3, EapolKeyMessage::m4};
    ASSERT_TRUE(keys.completed());
    ChunkedList<Event> events;
    for (const auto& [t, m] : {std::pair{5.0, EapolKeyMessage::m1}, std::pair{5.01, EapolKeyMessage::m2},
                               std::pair{5.02, EapolKeyMessage::m3}, std::pair{6.0, EapolKeyMessage::m4}})
        events.push_back(keyEvent(t, m));
    EXPECT_EQ(segmentsText(Join::segmentsOf(4.9, {}, {keys}, events, 5.5)), " ap 4.900-5.000 keys 5.000-5.020");

    // Steps that begin before the cursor are cut to it; one that ends before it leaves nothing.
    EAPExchange exchange;
    exchange.start = 1.0;
    using Step = EAPExchange::Step;
    exchange.steps = {Step{Step::Kind::client, 1.0, 1.5, 0, 1, 1}, Step{Step::Kind::radius, 1.2, 1.4, 0, 1, 1},
                      Step{Step::Kind::radius, 1.3, 2.0, 0, 1, 1}, Step{Step::Kind::client, 2.5, 2.2, 0, 2, 1},
                      Step{Step::Kind::client, 2.4, 2.6, 0, 2, 1}};
    const auto segments = Join::segmentsOf(0.5, {exchange}, {}, {}, std::nullopt);
    EXPECT_EQ(segmentsText(segments), " ap 0.500-1.000 client 1.000-1.500 radius 1.500-2.000 ap 2.000-2.500 client "
                                      "2.500-2.600");
    for (std::size_t i = 0; i < segments.size(); ++i) {
        EXPECT_LT(segments[i].start, segments[i].end);
        if (i > 0) {
            EXPECT_LE(segments[i - 1].end, segments[i].start);
        }
    }
    EXPECT_EQ(segments[1].step, exchange.steps[0]);
    EXPECT_FALSE(segments[0].step);
}

// Accepted association responses out of time order, at no number, or refused: each handshake
// belongs with the last accepted association in event order that is not later than it. A
// handshake at 6 s after associations at 5 s and then 2 s stays with the join of 2 s; one at
// 4.5 s after those of 5 s and 2 s, and of 4 s, takes the one of 4 s.
TEST(JoinTest, AHandshakeTakesTheLastAssociationBeforeItInEventOrder) {
    const auto response = [](double t, std::int64_t status) {
        Event event;
        event.time = t;
        event.kind = Event::Kind::AssociationResponse{false, status, 1};
        return event;
    };
    const auto handshake = [](double t) {
        KeyHandshake keys;
        keys.start = t;
        keys.messages = {EapolKeyMessage::m1};
        return keys;
    };
    struct Case {
        std::vector<std::pair<double, std::int64_t>> responses; ///< (time, status) in event order
        std::vector<double> handshakes;
        std::vector<std::string> starts; ///< "kind start" a join
    };
    const double nan = std::nan("");
    const std::vector<Case> cases{
        {{{5, 0}, {2, 0}}, {3, 6}, {"join 2.000"}},
        {{{5, 0}, {2, 0}, {nan, 0}, {4, 0}}, {3, 4.5}, {"join 2.000", "join 4.000"}},
        {{{1, 0}, {2, 17}}, {3}, {"join 1.000"}},
        {{{4, 0}, {4, 0}}, {4, 4.5}, {"join 4.000"}},
        {{{nan, 0}}, {3}, {"rekey 3.000"}},
        {{{7, 0}}, {3, 8}, {"rekey 3.000", "join 7.000"}},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        ChunkedList<Event> events;
        for (const auto& [t, status] : cases[c].responses) events.push_back(response(t, status));
        std::vector<KeyHandshake> handshakes;
        for (const double t : cases[c].handshakes) handshakes.push_back(handshake(t));
        std::vector<std::string> starts;
        for (const auto& join : Join::joins(events, {}, handshakes))
            starts.push_back(fmt::format("{} {:.3f}", name(join.kind), join.start));
        EXPECT_EQ(starts, cases[c].starts);
    }
}

} // namespace
} // namespace veltrane
