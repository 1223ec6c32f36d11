/*
 * Feeds the events of 802.1X logins to Handshakes::eapExchanges and checks how they are split into
 * exchanges and timed steps. A request opens a client step that the response closes; the response
 * opens a wait for the server, which the next request or the final result closes as a RADIUS
 * latency and which a disconnect or restart leaves unanswered. The first test derives its events
 * from frames through EventExtractor and KeyAckTracker, the tests after it write them directly
 * with Story, and the last one covers stored texts and JSON.
 */
#include "events/EAPExchanges.hpp"

#include "analysis/EngineConfiguration.hpp"
#include "events/Event.hpp"
#include "events/EventExtractor.hpp"
#include "events/KeyAcks.hpp"
#include "events/KeyHandshakes.hpp"
#include "host/Error.hpp"

#include "VeltraneKit/analysis/FrameBuilder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;
using Kind = Event::Kind;
using StepKind = EAPExchange::Step::Kind;
using End = EAPExchange::Unanswered::End;

namespace {

const MACAddress client = mac("02:00:00:00:00:01");
const MACAddress ap = mac("02:aa:00:00:00:01");
const MACAddress otherAP = mac("02:bb:00:00:00:01");

// A link's event list written as the story it tells.
struct Story {
    std::vector<Event> events;

    Story& add(double at, Kind kind, bool fromClient, MACAddress with = ap) {
        Event event;
        event.time = at;
        // Numbered from 1 in the order added, so a later check for firstFrame 3 points at the
        // third event of the story.
        event.frame = static_cast<std::int64_t>(events.size()) + 1;
        event.fromClient = fromClient;
        event.ap = with;
        event.radio = Radio::capB;
        event.kind = std::move(kind);
        events.push_back(std::move(event));
        return *this;
    }
    Story& request(double at, std::optional<std::int64_t> id, std::optional<std::int64_t> type) {
        return add(at, Kind::EapRequest{id, type}, false);
    }
    Story& response(double at, std::optional<std::int64_t> id, std::optional<std::int64_t> type,
                    std::optional<std::string> hash = std::nullopt, bool alert = false) {
        return add(at, Kind::EapResponse{id, type, std::move(hash), alert}, true);
    }
    Story& success(double at) { return add(at, Kind::EapSuccess{3}, false); }
    Story& failure(double at) { return add(at, Kind::EapFailure{3}, false); }

    // The set holds the times of requests that the client acknowledged. The result is returned by
    // value, so it can end a chain that began on a temporary Story, which lives until the full
    // expression is done.
    std::vector<EAPExchange> exchanges(const std::set<double>& acknowledged = {}) const {
        return Handshakes::eapExchanges(events, acknowledged);
    }
};

// Reduces a step to its kind and times so that a whole exchange compares against a literal list.
// The times compare exactly, which works as long as steps carry event times unchanged; computed
// durations need EXPECT_NEAR.
struct StepLine {
    StepKind kind;
    double start, end;
    friend bool operator==(const StepLine&, const StepLine&) = default;
};

std::vector<StepLine> lines(const EAPExchange& exchange) {
    std::vector<StepLine> out;
    for (const auto& s : exchange.steps) out.push_back({s.kind, s.start, s.end});
    return out;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StepLine; without it a mismatch would print as raw bytes.
void PrintTo(const StepLine& s, std::ostream* os) {
    *os << static_cast<int>(s.kind) << " " << s.start << "->" << s.end;
}

} // namespace

TEST(EAPExchanges, An8021XLoginFromTheAirWithRADIUSWaitsThenTheKeyHandshake) {
    // The client associates, proves its identity through a PEAP exchange whose server takes its
    // time, is let in, and installs its keys. Every frame goes through event extraction and the
    // key-acknowledgement tracker as the link analyzer feeds them.
    const EngineConfiguration configuration;
    EventExtractor extractor({client}, configuration);
    KeyAckTracker acks(configuration.ctsWindow);
    std::vector<Event> events;
    std::int64_t sequence = 0;
    // Gives one frame to both the acknowledgement tracker and the extractor. The counter rises
    // before use, so frames are numbered from 1 and a frame's number, ACKs included, is its place
    // in the calls below.
    const auto hear = [&](FrameBuilder frame, double time) {
        sequence += 1;
        const Frame f = frame.sequence(sequence).time(time).tsf(static_cast<std::int64_t>(time * 1e6)).number(sequence);
        acks.add(f, {client}, Radio::capB);
        for (auto event : extractor.events(f, {ap})) {
            event.radio = Radio::capB;
            events.push_back(std::move(event));
        }
    };
    const auto fromAP = [](std::int64_t code, std::optional<std::int64_t> id, std::optional<std::int64_t> type) {
        return FrameBuilder::data(client, ap, ap).eap(code, id, type);
    };
    const auto fromClient = [](std::int64_t id, std::int64_t type) {
        return FrameBuilder::data(ap, client, ap).eap(2, id, type);
    };
    const auto ack = [&](double time) { hear(FrameBuilder(FrameType::ack).ra(ap), time); };

    hear(FrameBuilder::management(FrameType::associationRequest, ap, client, ap).akmSuites({1}), 100.000);
    hear(FrameBuilder::management(FrameType::associationResponse, client, ap, ap).statusCode(0).aid(5), 100.002);
    hear(fromAP(1, 1, 1), 100.010); // Request/Identity
    ack(100.010'05);
    hear(fromClient(1, 1).eapIdentityHash("0123456789abcdef"), 100.030);
    hear(fromAP(1, 2, 25), 100.430); // the server answers after 0.4 s: PEAP start
    hear(fromClient(2, 25), 100.450);
    hear(fromAP(1, 3, 25), 101.650); // 1.2 s
    hear(fromClient(3, 25), 101.660);
    hear(fromAP(1, 4, 25), 101.760); // 0.1 s
    hear(fromClient(4, 25), 101.770);
    hear(fromAP(3, 4, std::nullopt), 102.070); // EAP-Success after 0.3 s
    hear(FrameBuilder::data(client, ap, ap).eapolKey(0x008A, 1), 102.080);
    hear(FrameBuilder::data(ap, client, ap).eapolKey(0x010A, 1), 102.085);
    hear(FrameBuilder::data(client, ap, ap).eapolKey(0x13CA, 2), 102.090);
    hear(FrameBuilder::data(ap, client, ap).eapolKey(0x030A, 2), 102.095);

    const auto exchanges = Handshakes::eapExchanges(events, acks.acknowledgedRequests);
    ASSERT_EQ(exchanges.size(), 1u);
    const auto& e = exchanges[0];
    EXPECT_EQ(e.outcome, EAPExchange::Outcome::success);
    EXPECT_EQ(e.start, 100.010);
    EXPECT_EQ(e.end, 102.070);
    // Frames 1 and 2 are the association, which opens no exchange; the login starts at the
    // Request/Identity, frame 3.
    EXPECT_EQ(e.firstFrame, 3);
    EXPECT_EQ(e.radio, Radio::capB);
    // Type 1 is Identity and not a method, so the method comes from the later frames of type 25.
    EXPECT_EQ(e.method, 25);
    EXPECT_EQ(e.identityHash, "0123456789abcdef");
    ASSERT_EQ(e.radiusLatencies.size(), 4u);
    const std::vector<double> latencies{0.4, 1.2, 0.1, 0.3};
    // Each latency runs from a client response to the AP's next EAP frame, for example 100.430 -
    // 100.030 = 0.4. Subtracting times near 100 leaves rounding errors, hence the tolerance.
    for (std::size_t i = 0; i < latencies.size(); ++i) EXPECT_NEAR(e.radiusLatencies[i], latencies[i], 1e-9) << i;
    ASSERT_EQ(e.steps.size(), 8u);
    for (std::size_t i = 0; i < e.steps.size(); ++i)
        EXPECT_EQ(e.steps[i].kind, i % 2 == 0 ? StepKind::client : StepKind::radius) << i;
    EXPECT_EQ(e.steps[0].id, 1);
    EXPECT_EQ(e.steps[0].type, 1);
    EXPECT_NEAR(e.steps[0].duration(), 0.020, 1e-9);
    EXPECT_EQ(e.steps[3].frame, 7); // the client's PEAP response that the server took 1.2 s to answer
    EXPECT_EQ(e.requestRetransmissions, 0);
    EXPECT_FALSE(e.unanswered);
    EXPECT_FALSE(e.clientLeft);

    // The four key frames, the first at 102.080, must form one complete handshake that starts
    // after the exchange ended at 102.070.
    const auto handshakes = Handshakes::keyHandshakes(events, acks.attempts);
    ASSERT_EQ(handshakes.size(), 1u);
    EXPECT_TRUE(handshakes[0].completed());
    EXPECT_TRUE(handshakes[0].eapBefore);
    EXPECT_GT(handshakes[0].start, *e.end);
}

TEST(EAPExchanges, ARetransmittedRequestKeepsItsFirstTransmissionAndLeavesNoLatency) {
    // Resent before the client answered: one client step from the first transmission.
    auto beforeAnswer = Story().request(0.0, 1, 1).response(0.1, 1, 1, "h").request(0.6, 2, 25)
                            .request(1.6, 2, 25).response(1.7, 2, 25).success(2.0).exchanges();
    ASSERT_EQ(beforeAnswer.size(), 1u);
    EXPECT_EQ(beforeAnswer[0].requestRetransmissions, 1);
    // The second request at 1.6 opens no step of its own: identifier 2 keeps its start at 0.6, so
    // the client step lasts 1.1 s and the server's wait stays 0.1 to 0.6.
    EXPECT_EQ(lines(beforeAnswer[0]), (std::vector<StepLine>{{StepKind::client, 0.0, 0.1},
                                                             {StepKind::radius, 0.1, 0.6},
                                                             {StepKind::client, 0.6, 1.7},
                                                             {StepKind::radius, 1.7, 2.0}}));

    // Resent after the client answered: the server's wait that the answer began is dropped.
    auto afterAnswer = Story().request(0.0, 2, 25).response(0.1, 2, 25).request(3.1, 2, 25)
                           .response(3.2, 2, 25).success(3.5).exchanges();
    ASSERT_EQ(afterAnswer.size(), 1u);
    EXPECT_EQ(afterAnswer[0].requestRetransmissions, 1);
    // Had the wait begun at 0.1 been kept, the repeat at 3.1 would count as a 3 s latency,
    // although a repeat is no reply to the client's answer. Only 3.5 - 3.2 = 0.3 remains.
    ASSERT_EQ(afterAnswer[0].radiusLatencies.size(), 1u);
    EXPECT_NEAR(afterAnswer[0].radiusLatencies[0], 0.3, 1e-9);
    EXPECT_EQ(lines(afterAnswer[0]), (std::vector<StepLine>{{StepKind::client, 0.0, 0.1},
                                                            {StepKind::client, 3.1, 3.2},
                                                            {StepKind::radius, 3.2, 3.5}}));
}

// The response at 0.7 is still unanswered when the deauthentication arrives at 5.7, so the wait
// that is cut lasts 5 s. Either side's disconnect ends the exchange the same way; only the
// recorded End differs.
TEST(EAPExchanges, ADisconnectCutsTheServerWaitShort) {
    struct Case {
        const char* name;
        bool fromClient;
        End end;
    };
    for (const auto& c : {Case{"client leaves", true, End::clientDisconnect},
                          Case{"AP disconnects", false, End::apDisconnect}}) {
        SCOPED_TRACE(c.name);
        Story story;
        story.request(0.0, 1, 1).response(0.1, 1, 1).request(0.6, 2, 25).response(0.7, 2, 25);
        story.add(5.7, Kind::Deauthentication{1}, c.fromClient);
        const auto exchanges = story.exchanges();
        ASSERT_EQ(exchanges.size(), 1u);
        const auto& e = exchanges[0];
        EXPECT_EQ(e.outcome, EAPExchange::Outcome::incomplete);
        EXPECT_EQ(e.end, 5.7);
        ASSERT_TRUE(e.unanswered);
        EXPECT_NEAR(e.unanswered->wait, 5.0, 1e-9);
        EXPECT_EQ(e.unanswered->end, c.end);
        EXPECT_EQ(fromAP(e.unanswered->end), !c.fromClient);
        EXPECT_EQ(lines(e).back(), (StepLine{StepKind::unanswered, 0.7, 5.7}));
        EXPECT_FALSE(e.clientLeft); // the client had answered every request
    }
}

TEST(EAPExchanges, TheAPStartingOverOpensANewExchange) {
    // The identity response waits; a fresh Request/Identity restarts the login.
    const auto restarted = Story().request(0.0, 1, 1).response(0.1, 1, 1, "h").request(30.1, 7, 1)
                               .response(30.2, 7, 1, "h2").request(30.5, 8, 13).exchanges();
    // The request at 30.1 restarts the login because an identity digest is already known and its
    // identifier, 7, differs from 1; the wait since 0.1 is then 30 s.
    ASSERT_EQ(restarted.size(), 2u);
    // A restart by the AP leaves the end unset, whereas a disconnect or an association request
    // sets it.
    EXPECT_FALSE(restarted[0].end);
    ASSERT_TRUE(restarted[0].unanswered);
    EXPECT_EQ(restarted[0].unanswered->end, End::apRestart);
    EXPECT_NEAR(restarted[0].unanswered->wait, 30.0, 1e-9);
    EXPECT_EQ(restarted[1].start, 30.1);
    EXPECT_EQ(restarted[1].firstFrame, 3);
    EXPECT_EQ(restarted[1].identityHash, "h2");
    EXPECT_EQ(restarted[1].method, 13);
    EXPECT_EQ(restarted[1].outcome, EAPExchange::Outcome::incomplete);
    EXPECT_FALSE(restarted[1].unanswered); // still open when the events ended

    // Before any identity digest, or with the previous identifier, nothing is cut.
    EXPECT_EQ(Story().request(0.0, 1, 1).response(0.1, 1, 1).request(5.0, 2, 1).exchanges().size(), 1u);
    EXPECT_EQ(Story().request(0.0, 1, 1).response(0.1, 1, 1, "h").request(5.0, 1, 1).exchanges().size(), 1u);

    // An EAPOL-Start always leaves an open exchange behind; an association request only resets.
    Story start;
    // No digest is given here, yet the EAPOL-Start splits the exchange: the condition on a fresh
    // Request/Identity does not apply to it.
    start.request(0.0, 1, 1).response(0.1, 1, 1).add(2.0, Kind::EapolStart{}, true);
    const auto afterStart = start.exchanges();
    ASSERT_EQ(afterStart.size(), 2u);
    EXPECT_EQ(afterStart[0].unanswered->end, End::clientRestart);
    EXPECT_FALSE(afterStart[0].end);
    EXPECT_EQ(afterStart[1].start, 2.0);
    EXPECT_TRUE(afterStart[1].steps.empty());

    Story association;
    // The first association request finds nothing open and leaves no exchange; the second closes
    // the open one at its own time, 4.0, and opens none.
    association.add(1.0, Kind::AssociationRequest{}, true).request(2.0, 1, 1).response(2.1, 1, 1)
        .add(4.0, Kind::AssociationRequest{}, true);
    const auto afterAssociation = association.exchanges();
    ASSERT_EQ(afterAssociation.size(), 1u);
    EXPECT_EQ(afterAssociation[0].end, 4.0);
    EXPECT_EQ(afterAssociation[0].unanswered->end, End::clientRestart);
}

TEST(EAPExchanges, AFailureRecordsTheServerWaitAndTheClientsAlert) {
    const auto failed = Story().request(0.0, 5, 25).response(0.3, 5, 25, std::nullopt, true).failure(1.5).exchanges();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].outcome, EAPExchange::Outcome::failure);
    ASSERT_TRUE(failed[0].failureWait);
    EXPECT_NEAR(*failed[0].failureWait, 1.2, 1e-9);
    EXPECT_TRUE(failed[0].clientAlert);

    const auto rejected = Story().request(0.0, 5, 25).failure(0.2).exchanges();
    ASSERT_EQ(rejected.size(), 1u);
    // With no response before the failure there is no server wait to measure, so failureWait stays
    // empty rather than zero.
    EXPECT_FALSE(rejected[0].failureWait);
    EXPECT_FALSE(rejected[0].clientAlert);
    EXPECT_TRUE(rejected[0].radiusLatencies.empty());
    EXPECT_TRUE(rejected[0].steps.empty()); // the request the client never answered ends in no wait

    // A success heard without any earlier request still counts as an exchange, with start and end
    // both at its own time.
    const auto lone = Story().success(4.0).exchanges();
    ASSERT_EQ(lone.size(), 1u);
    EXPECT_EQ(lone[0].start, 4.0);
    EXPECT_EQ(lone[0].end, 4.0);
    EXPECT_TRUE(lone[0].steps.empty());
}

TEST(EAPExchanges, TheClientLeavingAnUnansweredRequest) {
    struct Case {
        const char* name;
        bool resent;
        MACAddress leaves;
        bool left, heard;
    };
    // An acknowledgement alone does not count as heard: the request sent once is acknowledged too,
    // yet clientHeard stays false. Leaving another AP says nothing about this exchange, so both
    // flags stay false there.
    for (const auto& c : {Case{"resent and heard", true, ap, true, true},
                          Case{"sent once", false, ap, true, false},
                          Case{"leaves another AP", true, otherAP, false, false}}) {
        SCOPED_TRACE(c.name);
        Story story;
        story.request(0.0, 1, 1).response(0.1, 1, 1).request(2.0, 7, 25);
        if (c.resent) story.request(3.0, 7, 25);
        story.add(4.0, Kind::Deauthentication{3}, true, c.leaves);
        // Marks the request sent at 2.0 as acknowledged; the repeat at 3.0 is not, so an
        // acknowledged first transmission is enough.
        const auto exchanges = story.exchanges({2.0});
        ASSERT_EQ(exchanges.size(), 1u);
        EXPECT_EQ(exchanges[0].clientLeft, c.left);
        EXPECT_EQ(exchanges[0].clientHeard, c.heard);
        EXPECT_FALSE(exchanges[0].unanswered); // the server had answered; the client kept it waiting
    }
}

TEST(EAPExchanges, StoredTextsAndTheJSONOfAnUnansweredWait) {
    // Each listed end must read back from its stored text, since the JSON holds that text and not
    // the enumerator's number.
    for (const auto end : allUnansweredEnds) {
        SCOPED_TRACE(std::string(rawValue(end)));
        EXPECT_EQ(unansweredEndFromRaw(rawValue(end)), end);
        const EAPExchange::Unanswered wait{2.5, end};
        const auto json = nlohmann::json(wait);
        EXPECT_EQ(json.at("end"), std::string(rawValue(end)));
        EXPECT_EQ(json.get<EAPExchange::Unanswered>(), wait);
    }
    EXPECT_EQ(text(End::apDisconnect), "the AP disconnected the client");
    EXPECT_EQ(text(End::clientRestart), "the client started over");
    for (const auto outcome : allEAPOutcomes) EXPECT_EQ(eapOutcomeFromRaw(rawValue(outcome)), outcome);
    // Text that matches no value yields an empty optional, so a different capitalization is not
    // accepted and no default takes its place.
    EXPECT_FALSE(eapOutcomeFromRaw("Success"));
    EXPECT_FALSE(unansweredEndFromRaw("apLeft"));

    EXPECT_THROW(nlohmann::json::parse(R"({"wait": 1, "end": "apLeft"})").get<EAPExchange::Unanswered>(),
                 JSONDecodingError);
    EXPECT_THROW(nlohmann::json::parse(R"({"end": "apRestart"})").get<EAPExchange::Unanswered>(), JSONDecodingError);
    EXPECT_THROW(nlohmann::json::parse(R"({"wait": "1", "end": "apRestart"})").get<EAPExchange::Unanswered>(),
                 JSONDecodingError);
}
