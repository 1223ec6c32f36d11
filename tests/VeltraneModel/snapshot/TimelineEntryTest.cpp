// Timelines of sessions told as frames through the real session analyzer, with session.json and
// mist.json written as text and read back by the session folder's readers.

#include "snapshot/TimelineEntry.hpp"

#include "recording/SessionDirectory.hpp"

#include "TimelineRows.hpp"
#include "VeltraneKit/recording/RecordingFolder.hpp"
#include "VeltraneKit/hints/facts/SessionFeed.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace veltrane {
namespace {

using testing::FrameBuilder;
namespace FrameType = testing::FrameType;
using testing::SessionFeed;
using testing::storyAP1;
using testing::storyAP2;
using testing::storyClient;
using testing::TimelineInputs;

// A session folder of its own for each test.
class TimelineEntryTest : public testing::RecordingFolderTest {
protected:
    // The inputs a snapshot build takes from the session folder: marks and clock from session.json,
    // the client and AP events and the newest sample from mist.json.
    TimelineInputs fromFiles(const std::string& session, const std::string& mist) {
        touch(root_ / SessionDirectory::metadataName, session);
        touch(root_ / SessionDirectory::mistName, mist);
        const SessionDirectory directory(root_);
        const auto metadata = directory.readMetadata();
        const auto series = directory.readMist();
        EXPECT_TRUE(metadata && series);
        TimelineInputs inputs;
        if (!metadata || !series) return inputs;
        inputs.clock = metadata->clock;
        inputs.marks = metadata->marks.value_or(std::vector<SessionMetadata::Mark>{});
        inputs.mist = series->allEvents();
        inputs.apEvents = series->apEvents.value_or(std::vector<MistAPEvent>{});
        if (!series->samples.empty()) inputs.lastMistSample = inputs.clock.sensorTime(series->samples.back().time);
        return inputs;
    }

    // A protected action frame whose encrypted body has `body` bytes (CCMP: 8 bytes of MIC).
    static FrameBuilder protectedAction(double t, bool fromClient, std::int64_t body, MACAddress ap = storyAP1) {
        const auto from = fromClient ? storyClient : ap;
        const auto to = fromClient ? ap : storyClient;
        return FrameBuilder::management(FrameType::action, to, from, ap).isProtected().length(24 + 8 + body + 8).time(t);
    }
};

std::string sessionJSON(std::string_view clock, std::string_view marks) {
    return fmt::format(R"({{
  "started": 0, "clients": [{{"role": "client", "address": "02:00:00:00:00:c1", "linkAddresses": []}}],
  "clock": {{"measurements": [{}]}}, "configuration": {{}}, "marks": [{}]
}})",
                       clock, marks);
}

MistClientEvent mistAt(double timestamp, std::optional<double> sinceAssociation = std::nullopt,
                       std::string type = "CLIENT_DEAUTHENTICATION") {
    MistClientEvent event;
    event.type = std::move(type);
    event.timestamp = timestamp;
    event.sinceAssociation = sinceAssociation;
    return event;
}

MistAPEvent apEventAt(double time) {
    MistAPEvent event;
    event.time = time;
    event.ap = storyAP1;
    event.kind = MistAPEvent::Kind::restarted;
    return event;
}

using Rows = std::vector<std::string>;

const Rows joinRows = {
    "1.000|client|connection|normal|Authentication|Open System, seq 1, status 0 (success)|authentication algorithm=0 seq=1 status=0",
    "1.001|ap|connection|normal|Authentication|Open System, seq 2, status 0 (success)|authentication algorithm=0 seq=2 status=0",
    "1.002|client|connection|normal|Association request|AKM 2 (PSK)|association-request akm=2",
    "1.003|ap|connection|success|Association response|status 0 (success), AID 1|association-response status=0 aid=1",
    "1.010|ap|security|normal|4-way M1|replay counter 1|eapol-key message=m1 replay=1",
    "1.013|client|security|normal|4-way M2|replay counter 1|eapol-key message=m2 replay=1",
    "1.016|ap|security|normal|4-way M3|replay counter 2|eapol-key message=m3 replay=2",
    "1.019|client|security|normal|4-way M4|replay counter 2|eapol-key message=m4 replay=2",
};

Rows withJoin(Rows after) {
    Rows rows = joinRows;
    rows.insert(rows.end(), after.begin(), after.end());
    return rows;
}

TEST_F(TimelineEntryTest, AJoinAndItsEncryptedDisconnectWithTheSessionFiles) {
    SessionFeed s;
    s.beacons(0, 8, -50, -60);
    s.join(1.0, storyAP1);
    s.disconnect(5.0, false, std::nullopt, false, true);
    // The sensor's clock runs 0.5 s ahead; the event without a timestamp has no row and no part in
    // the disconnect's reason.
    auto inputs = fromFiles(
        sessionJSON(R"({"offset": 0.5, "uncertainty": 0.001, "measuredAt": 0})",
                    R"({"time": 2.5, "text": "door \"A\""}, {"time": 3})"),
        R"({"samples": [{"time": 20, "events": [
             {"type": "CLIENT_AUTH_ASSOCIATION", "timestamp": 0.5, "time_since_assoc": 500,
              "bssid": "02:00:00:00:0a:01", "band": "5", "channel": 36},
             {"type": "MARVIS_EVENT_CLIENT_DHCP_ACK", "timestamp": 1, "dhcp_latency": 0.05},
             {"type": "CLIENT_DEAUTHENTICATION", "reason_code": 4},
             {"type": "CLIENT_DEAUTHENTICATION", "reason_code": 3, "timestamp": 4.6}]}],
           "apEvents": [{"seen": 30, "time": 1.2, "ap": "02:00:00:00:0a:01", "kind": "cloudLost"}]})");
    inputs.running = false;
    inputs.end = 100;
    auto rows = joinRows;
    rows.insert(rows.begin(), "1.000|mist|mist|normal|Authorized and associated|logged in 500 ms after the "
                              "association, 5 GHz ch 36|CLIENT_AUTH_ASSOCIATION");
    for (const auto* row : {
             "1.700|mist|mist|failure|AP lost Mist\u2019s cloud|AP 02:00:00:00:0a:01|mist ap event type=cloudLost "
             "ap=02:00:00:00:0a:01",
             // A whole-second stamp sorts after the frames of its second and shows the second.
             "1.500|mist|mist|success|Address from DHCP|took 50 ms|MARVIS_EVENT_CLIENT_DHCP_ACK",
             "3.000|operator|mark|normal|Marked: door \"A\"||mark 1 text=\"door \"A\"\"",
             "3.500|operator|mark|normal|Marked||mark 2",
             "5.000|ap|connection|failure|Deauthentication|reason encrypted (PMF), in Mist reason 3 (leaving by "
             "deauthentication)|deauthentication reason=encrypted",
             "5.100|mist|mist|notice|AP deauthentication|reason 3 (leaving by deauthentication)|CLIENT_DEAUTHENTICATION",
         })
        rows.emplace_back(row);
    const auto entries = inputs.build(s.analyzer);
    EXPECT_EQ(testing::rowsOf(entries), rows);
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].id, static_cast<std::int64_t>(i));
    ASSERT_TRUE(entries.front().mistEvent);
    EXPECT_EQ(entries.front().mistEvent->type, "CLIENT_AUTH_ASSOCIATION");
    // Rows compare by value, the Mist event in its box too.
    auto again = inputs.build(s.analyzer);
    EXPECT_NE(again.front().mistEvent, entries.front().mistEvent);
    EXPECT_EQ(again, entries);
    again.front().mistEvent = std::make_shared<const MistClientEvent>();
    EXPECT_NE(again.front(), entries.front());
    EXPECT_FALSE(entries[1].mistEvent);
    EXPECT_EQ(entries[1].radio, Radio::capA);
    EXPECT_EQ(entries[1].frame, 33) << "the frame number in capA's capture, after 32 beacons";
}

TEST_F(TimelineEntryTest, MistRowsAroundTheEndOfAFinishedSession) {
    SessionFeed s;
    s.beacons(0, 1, -50, -60);
    s.disconnect(12.5, true, 3);
    TimelineInputs inputs;
    inputs.mist = {mistAt(100.5), mistAt(130, 40), mistAt(130), mistAt(161, 100), mistAt(12),
                   mistAt(12.5, std::nullopt, "CLIENT_ASSOCIATION")};
    inputs.running = false;
    inputs.end = 100;
    const Rows common = {
        // Equal keys: the Mist row was made first.
        "12.500|mist|mist|normal|Association||CLIENT_ASSOCIATION",
        "12.500|client|connection|failure|Deauthentication|reason 3 (leaving by deauthentication)|deauthentication "
        "reason=3 (leaving by deauthentication)",
        "12.000|mist|mist|notice|AP deauthentication||CLIENT_DEAUTHENTICATION",
        "100.500|mist|mist|notice|AP deauthentication||CLIENT_DEAUTHENTICATION",
        // 130 − 40 lies before the end: the association it reports began in the session.
        "130.000|mist|mist|notice|AP deauthentication|40.0 s after the association|CLIENT_DEAUTHENTICATION",
    };
    EXPECT_EQ(testing::rowsOf(inputs.build(s.analyzer)), common);

    inputs.running = true;
    auto all = common;
    all.emplace_back("130.000|mist|mist|notice|AP deauthentication||CLIENT_DEAUTHENTICATION");
    all.emplace_back("161.000|mist|mist|notice|AP deauthentication|1 min 40 s after the association|CLIENT_DEAUTHENTICATION");
    EXPECT_EQ(testing::rowsOf(inputs.build(s.analyzer)), all);
}

TEST_F(TimelineEntryTest, WithoutAClientLinkTheSessionStillHasItsOtherRows) {
    SessionFeed s(std::nullopt);
    s.beacons(400, 402, -50, -60);
    s.analyzer.addSearch({390, 395, 401, storyAP1, false});
    TimelineInputs inputs;
    inputs.mist = {mistAt(400.5)};
    // More than 300 s before the first frame, and less.
    inputs.apEvents = {apEventAt(99), apEventAt(101)};
    inputs.marks = {{401.5, std::nullopt}};
    EXPECT_EQ(testing::rowsOf(inputs.build(s.analyzer)),
              (Rows{
                  "101.000|mist|mist|failure|AP restarted|AP 02:00:00:00:0a:01|mist ap event type=restarted "
                  "ap=02:00:00:00:0a:01",
                  "395.000|sensor|search|notice|Searching for the client|not heard for 5 s on either radio, so capA "
                  "goes back to discovery and capB stays on its last channel|search lost=390.000",
                  "400.500|mist|mist|notice|AP deauthentication||CLIENT_DEAUTHENTICATION",
                  "401.000|sensor|search|normal|Client found again|on 02:00:00:00:0a:01, 5 GHz ch 36, not seen for 11 "
                  "s|found bssid=02:00:00:00:0a:01",
                  "401.500|operator|mark|normal|Marked||mark 1",
              }));
}

TEST_F(TimelineEntryTest, AnEncryptedSAQueryAnsweredOrNot) {
    SessionFeed s;
    s.beacons(0, 5, -50, -60);
    s.join(1.0, storyAP1);
    s.disconnect(5.0, false, 7);
    s.add(protectedAction(5.005, true, 4));
    const std::string deauth = "5.000|ap|connection|failure|Deauthentication|reason 7 (class 3 frame from a "
                               "non-associated station)|deauthentication reason=7 (class 3 frame from a non-associated "
                               "station)";
    const std::string request = "5.005|client|security|normal|SA Query request|encrypted, by its size, right after "
                                "the AP\u2019s deauthentication or disassociation in the clear";
    const std::string raw = "|sa-query-request encrypted";

    SessionFeed answered = s;
    answered.add(protectedAction(5.1, false, 4));
    EXPECT_EQ(testing::rowsOf(TimelineInputs{}.build(answered.analyzer)),
              withJoin({deauth, request + "; answered" + raw,
                        "5.100|ap|security|normal|SA Query response|encrypted, by its size, right after the client\u2019s "
                        "SA Query request|sa-query-response encrypted"}));

    // The last frame within the SA Query timeout of the request, and just beyond it.
    SessionFeed early = s;
    early.beacon(6.0, storyAP1, -50);
    EXPECT_EQ(testing::rowsOf(TimelineInputs{}.build(early.analyzer)), withJoin({deauth, request + raw}));
    SessionFeed late = s;
    late.beacon(6.1, storyAP1, -50);
    EXPECT_EQ(testing::rowsOf(TimelineInputs{}.build(late.analyzer)),
              withJoin({deauth, request + "; unanswered, the AP had dropped the keys" + raw}));
}

TEST_F(TimelineEntryTest, EncryptedBlockAckSetupsPairedByTheirSides) {
    SessionFeed s;
    s.beacons(0, 3, -50, -60);
    s.join(1.0, storyAP1);
    // Two requests of the client, then two answers of the AP: the analysis pairs each answer with a
    // request, but only the middle two follow each other; the first and the last stay unpaired.
    s.add(protectedAction(2.000, true, 9));
    s.add(protectedAction(2.001, true, 9));
    s.add(protectedAction(2.002, false, 12));
    s.add(protectedAction(2.003, false, 12));
    // A pair whose TID the client's next Block Ack Request tells.
    s.add(protectedAction(3.000, true, 9));
    s.add(protectedAction(3.002, false, 12));
    s.add(FrameBuilder(FrameType::blockAckRequest).ra(storyAP1).ta(storyClient).blockAckTID(5).time(3.5));
    const std::string raw = "|block-ack-setup encrypted";
    EXPECT_EQ(testing::rowsOf(TimelineInputs{}.build(s.analyzer)),
              withJoin({
                  "2.000|client|action|normal|Block Ack setup|encrypted, by its size and its answer" + raw,
                  "2.001|client|action|normal|ADDBA request|Block Ack setup, encrypted, known by its size and its answer" + raw,
                  "2.002|ap|action|normal|ADDBA response|Block Ack setup, encrypted, known by its size as the answer to "
                  "the client\u2019s request" + raw,
                  "2.003|ap|action|normal|Block Ack setup|encrypted, by its size and its answer" + raw,
                  "3.000|client|action|normal|ADDBA request|Block Ack setup, encrypted, known by its size and its "
                  "answer, TID 5 by the client\u2019s next Block Ack Request" + raw,
                  "3.002|ap|action|normal|ADDBA response|Block Ack setup, encrypted, known by its size as the answer to "
                  "the client\u2019s request, TID 5 by the client\u2019s next Block Ack Request" + raw,
              }));
}

TEST_F(TimelineEntryTest, DisconnectsAfterALogoff) {
    SessionFeed s;
    s.beacons(0, 8, -50, -60);
    s.join(1.0, storyAP1);
    s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1).eapolType(2).time(5.0));
    s.disconnect(5.1, false, 23);
    s.disconnect(5.6, true, 3);
    // The AP's disconnect is one the client began by logging off, and its frame was not the AP's;
    // the client's own disconnect half a second later follows the logoff.
    TimelineInputs inputs;
    HintFacts::Disconnect fact;
    fact.time = 5.1;
    fact.notFromAP = HintFacts::Disconnect::NotFromAP{HintFacts::Disconnect::NotFromAP::Sign::signal, {}};
    inputs.notFromAP = {fact};
    EXPECT_EQ(testing::rowsOf(inputs.build(s.analyzer)),
              withJoin({
                  "5.000|client|security|notice|EAPOL-Logoff||eapol-logoff",
                  "5.100|ap|connection|notice|Deauthentication|reason 23 (802.1X authentication failed), after the "
                  "client logged off, not sent by the AP|deauthentication reason=23 (802.1X authentication failed)",
                  "5.600|client|connection|notice|Deauthentication|reason 3 (leaving by deauthentication), after the "
                  "client logged off|deauthentication reason=3 (leaving by deauthentication)",
              }));
    // Given, the set is used as it stands.
    inputs.logoffs = std::set<double>{};
    EXPECT_EQ(testing::rowsWith(inputs.build(s.analyzer), "logged off"), Rows{});
}

TEST_F(TimelineEntryTest, TimesTheClockModelTurnsNotFiniteSortLast) {
    SessionFeed s;
    s.beacons(0, 2, -50, -60);
    s.disconnect(1.2, true, 3);
    // Offsets at the edge of a double: between the two measurements the interpolation gives an
    // infinite slope, and so NaN for a Mac time of 5 s.
    auto inputs = fromFiles(
        sessionJSON(R"({"offset": 0, "uncertainty": 0, "measuredAt": 0},
                       {"offset": 1.7e308, "uncertainty": 0, "measuredAt": 1.7e308})",
                    R"({"time": 5, "text": "late"}, {"time": 0.5})"),
        R"({"samples": [{"time": 5, "events": [{"type": "CLIENT_ASSOCIATION", "timestamp": 5},
                                               {"type": "CLIENT_ASSOCIATION", "timestamp": 0.25}]}],
           "apEvents": [{"seen": 5, "time": 5, "ap": "02:00:00:00:0a:01", "kind": "cloudBack"}]})");
    ASSERT_TRUE(std::isnan(inputs.clock.sensorTime(5)));
    const auto entries = inputs.build(s.analyzer);
    EXPECT_EQ(testing::rowsOf(entries),
              (Rows{
                  "0.250|mist|mist|normal|Association||CLIENT_ASSOCIATION",
                  "0.500|operator|mark|normal|Marked||mark 2",
                  "1.200|client|connection|failure|Deauthentication|reason 3 (leaving by deauthentication)|"
                  "deauthentication reason=3 (leaving by deauthentication)",
                  // NaN after every number, in the order made; the AP event is not shown at all.
                  "nan|mist|mist|normal|Association||CLIENT_ASSOCIATION",
                  "nan|operator|mark|normal|Marked: late||mark 1 text=\"late\"",
              }));
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].id, static_cast<std::int64_t>(i));

    // Infinite times sort as the numbers they are (here the model adds a mark's own time again).
    inputs.clock = ClockModel({{0, 0, 0}, {1e300, 0, 0}});
    ASSERT_EQ(inputs.clock.sensorTime(1e9), std::numeric_limits<double>::infinity());
    inputs.marks = {{1e9, "far"}, {0.1, std::nullopt}};
    inputs.mist.clear();
    inputs.apEvents.clear();
    EXPECT_EQ(testing::rowsOf(inputs.build(s.analyzer)),
              (Rows{
                  "0.200|operator|mark|normal|Marked||mark 2",
                  "1.200|client|connection|failure|Deauthentication|reason 3 (leaving by deauthentication)|"
                  "deauthentication reason=3 (leaving by deauthentication)",
                  "inf|operator|mark|normal|Marked: far||mark 1 text=\"far\"",
              }));
}

} // namespace
} // namespace veltrane
