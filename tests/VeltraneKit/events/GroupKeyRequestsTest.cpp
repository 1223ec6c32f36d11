/*
 * Feeds hand-built frames to GroupKeyRequests and checks which ones it takes for group key
 * renewals, and what it reports when an AP disconnects the client. Each add() can extend or
 * restart a run kept per TID, or mark an earlier request as acknowledged (an ACK matched by TSF)
 * or answered (a client frame matched by capture time). note() then condenses a run into a Series,
 * stored under the disconnect's time. Order matters: a request must be added before its ACK or
 * answer, and note() sees only what was added before it.
 */
#include "events/GroupKeyRequests.hpp"

#include "VeltraneKit/analysis/FrameBuilder.hpp"
#include "host/Error.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

const MACAddress client = mac("02:00:00:00:00:01");
const MACAddress ap = mac("02:aa:00:00:00:01");
const MACAddress otherAP = mac("02:aa:00:00:00:02");
const MACAddress stranger = mac("02:bb:00:00:00:09");
// Passed to every add(); a frame addressed to a station outside this set is not a request.
const std::set<MACAddress> clients{client};

constexpr std::int64_t group1Info = 0x0382; // Ack, MIC, Secure, group key
constexpr std::int64_t m1Info = 0x008A;
constexpr std::int64_t window = 200; // µs

// A protected QoS data frame from `from` to the client whose encrypted body has `body` bytes
// (26-byte header and 8-byte CCMP header around it, no radiotap length).
FrameBuilder encrypted(double time, std::int64_t body, std::int64_t sequence, MACAddress from = ap) {
    auto b = FrameBuilder::data(client, from, from);
    // The length setter takes the whole frame, so a body of 160 becomes 194. TID 6 here and TID 7
    // in groupMessage1 keep the two kinds of request in separate runs.
    b.time(time).length(body + 34).isProtected().tid(6).sequence(sequence);
    return b;
}
// A decoded, unencrypted group message 1.
FrameBuilder groupMessage1(double time, std::int64_t sequence) {
    auto b = FrameBuilder::data(client, ap, ap);
    b.time(time).eapolKey(group1Info).tid(7).sequence(sequence);
    return b;
}
// An ACK names only its receiver, so the one confirming a frame from the AP carries the AP's
// address, not the client's. Its TSF is in microseconds, while the time of the other frames is in
// seconds.
Frame ackTo(MACAddress receiver, std::int64_t tsf) { return FrameBuilder(FrameType::ack).ra(receiver).tsf(tsf); }
Frame fromClient(double time) { return FrameBuilder::data(ap, client, ap).time(time).sequence(900); }

std::vector<double> times(const std::vector<GroupKeyRequests::Request>& run) {
    std::vector<double> out;
    for (const auto& r : run) out.push_back(r.time);
    return out;
}

} // namespace

TEST(GroupKeyRequests, AnUnansweredRenewalBeforeTheAPsDisconnectIsKeptAsASeries) {
    GroupKeyRequests tracker;
    // The AP sends the renewal three times; the client acknowledges the first at the link layer
    // and never sends anything after any of them.
    tracker.add(encrypted(10.0, 160, 1).tsf(10'000'000), clients, Radio::capA, window);
    // 30 µs after the request's TSF, inside the 200 µs window, so the first request counts as
    // acknowledged.
    tracker.add(ackTo(ap, 10'000'030), clients, Radio::capA, window);
    tracker.add(encrypted(11.0, 160, 2).tsf(11'000'000), clients, Radio::capA, window);
    // 500 µs after the second request, which therefore stays unacknowledged although the receiver
    // and the radio match.
    tracker.add(ackTo(ap, 11'000'500), clients, Radio::capA, window); // too late
    tracker.add(encrypted(13.0, 160, 3).tsf(13'000'000), clients, Radio::capA, window);
    tracker.add(fromClient(13.15), clients, Radio::capA, window); // too late to be an answer
    // Then it disconnects the client.
    tracker.note(otherAP, 20.0); // another AP's disconnect finds no run of its own
    tracker.note(ap, 20.0);

    // In order: first and last time, count, acknowledged, answered, body length, TID. Of the three
    // requests one was acknowledged and none answered.
    const GroupKeyRequests::Series expected{10.0, 13.0, 3, 1, 0, 160, 6};
    EXPECT_EQ(tracker.beforeDisconnect(), (std::map<double, GroupKeyRequests::Series>{{20.0, expected}}));
}

// A decoded message is known to be a group message 1, so one is enough for a series. An encrypted
// one is only guessed from its size and needs a second request to back it up.
TEST(GroupKeyRequests, AnAnsweredDecodedGroupMessageIsASeriesOfOne) {
    GroupKeyRequests tracker;
    tracker.add(groupMessage1(5.0, 40).tsf(5'000'000), clients, Radio::capB, window);
    tracker.add(ackTo(ap, 5'000'040), clients, Radio::capB, window);
    tracker.add(fromClient(5.05), clients, Radio::capB, window);
    tracker.note(ap, 6.0);
    // The ACK came 40 µs and the client's frame 0.05 s after the request, so both counters are 1.
    // The length is empty because a decoded message has no encrypted body to measure.
    EXPECT_EQ(tracker.beforeDisconnect().at(6.0), (GroupKeyRequests::Series{5.0, 5.0, 1, 1, 1, std::nullopt, 7}));

    // A single encrypted request before a disconnect proves nothing.
    GroupKeyRequests single;
    single.add(encrypted(5.0, 160, 1), clients, Radio::capA, window);
    single.note(ap, 6.0);
    EXPECT_TRUE(single.beforeDisconnect().empty());
}

TEST(GroupKeyRequests, OnlyLongProtectedBodiesAndDecodedGroupMessagesToTheClientAreRequests) {
    struct Case {
        std::string what;
        Frame frame;
        // The length stored with the request, or nullopt when the frame must leave no request
        // behind. A decoded group message is stored with length -1, which keeps it apart from any
        // encrypted length.
        std::optional<std::int64_t> length;
    };
    // The first two cases pin the limit: a body of 147 bytes is a request, one of 146 is not. The
    // later encrypted cases use 200 bytes, well above it, so that only the changed property can be
    // what rejects them.
    const std::vector<Case> cases{
        {"147 bytes", encrypted(1, 147, 1), 147},
        {"146 bytes", encrypted(1, 146, 1), std::nullopt},
        {"a decoded group message 1", groupMessage1(1, 1), -1},
        {"a decoded pairwise message 1", FrameBuilder::data(client, ap, ap).eapolKey(m1Info).sequence(1), std::nullopt},
        {"without a sequence number", encrypted(1, 200, 1).sequence(std::nullopt), std::nullopt},
        {"unprotected", encrypted(1, 200, 1).isProtected(false), std::nullopt},
        {"to another station", encrypted(1, 200, 1).ra(stranger), std::nullopt},
        {"a QoS Null", encrypted(1, 200, 1).typeSubtype(FrameType::qosNull), std::nullopt},
        {"a management frame", encrypted(1, 200, 1).typeSubtype(FrameType::action), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GroupKeyRequests tracker;
        tracker.add(c.frame, clients, Radio::capA, window);
        std::optional<std::int64_t> length;
        // Searches all runs instead of asking for one TID, since the decoded message sits under
        // TID 7 and a rejected frame may leave no run at all.
        for (const auto& [tid, run] : tracker.state->runs)
            if (!run.empty()) length = run.back().length;
        EXPECT_EQ(length, c.length);
    }
}

TEST(GroupKeyRequests, ResendsOfOneAPAndLengthFormARunWhileTheirGapsFit) {
    struct Case {
        std::string what;
        Frame next;
        std::vector<double> run;
    };
    // Each frame follows requests at 10, 11 and 13 s. At 43 s the gap is exactly 30 s and still
    // fits, but 10 and 11 are dropped because a disconnect at 43 s or later reaches back no
    // further than 13. A retry is ignored only if it repeats the last sequence number, 3; with
    // number 4 it counts as a new request.
    const std::vector<Case> cases{
        {"2 s later", encrypted(15.0, 160, 4), {10.0, 11.0, 13.0, 15.0}},
        // The run keeps no request that a disconnect from now on could still count.
        {"30 s later", encrypted(43.0, 160, 4), {13.0, 43.0}},
        {"30.5 s later starts a new run", encrypted(43.5, 160, 4), {43.5}},
        {"0.1 s later starts a new run", encrypted(13.1, 160, 4), {13.1}},
        {"another length starts a new run", encrypted(14.0, 170, 4), {14.0}},
        {"another AP starts a new run", encrypted(14.0, 160, 4, otherAP), {14.0}},
        {"a link-layer resend adds nothing", encrypted(13.05, 160, 3).retry(), {10.0, 11.0, 13.0}},
        {"a retry of another number is a request", encrypted(14.0, 160, 4).retry(), {10.0, 11.0, 13.0, 14.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GroupKeyRequests tracker;
        for (const auto& [t, sequence] : {std::pair{10.0, 1}, std::pair{11.0, 2}, std::pair{13.0, 3}})
            tracker.add(encrypted(t, 160, sequence), clients, Radio::capA, window);
        tracker.add(c.next, clients, Radio::capA, window);
        // There is one run per TID, so a frame that does not fit replaces the run under 6 instead
        // of adding another beside it.
        EXPECT_EQ(times(tracker.state->runs.at(6)), c.run);
    }
}

// The resend at 11.001 adds no request but moves the TSF that an ACK is measured from. The ACK at
// 2,001,050 is 50 µs after the resend and 1,050 µs after the first transmission, so without that
// update it would miss the 200 µs window.
TEST(GroupKeyRequests, ALinkLayerResendsACKAcknowledgesTheRequestItRepeats) {
    GroupKeyRequests tracker;
    tracker.add(encrypted(10.0, 160, 1).tsf(1'000), clients, Radio::capA, window);
    tracker.add(encrypted(11.0, 160, 2).tsf(2'000'000), clients, Radio::capA, window);
    tracker.add(encrypted(11.001, 160, 2).retry().tsf(2'001'000), clients, Radio::capA, window);
    // An ACK on the other radio, or to another station, is not the client's answer here.
    tracker.add(ackTo(ap, 2'001'050), clients, Radio::capB, window);
    tracker.add(ackTo(stranger, 2'001'050), clients, Radio::capA, window);
    tracker.add(ackTo(ap, 2'001'050), clients, Radio::capA, window);
    const auto& run = tracker.state->runs.at(6);
    ASSERT_EQ(times(run), (std::vector<double>{10.0, 11.0}));
    // The request at 10.0 was no longer waiting once the one at 11.0 arrived on the same radio, so
    // the ACK marks only the newer one.
    EXPECT_FALSE(run[0].acknowledged);
    EXPECT_TRUE(run[1].acknowledged);
    EXPECT_TRUE(tracker.state->waiting.waiting.empty());
}

TEST(GroupKeyRequests, AClientFrameSoonAfterARunsLastRequestAnswersIt) {
    struct Case {
        std::string what;
        double clientFrame;
        bool answered;
    };
    const std::vector<Case> cases{
        {"0.05 s after", 13.05, true},
        {"at the same time", 13.0, true},
        {"0.15 s after", 13.15, false},
        {"before the request", 12.99, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GroupKeyRequests tracker;
        tracker.add(encrypted(11.0, 160, 1), clients, Radio::capA, window);
        tracker.add(encrypted(13.0, 160, 2), clients, Radio::capA, window);
        tracker.add(fromClient(c.clientFrame), clients, Radio::capA, window);
        const auto& run = tracker.state->runs.at(6);
        // An answer is credited to the run's last request alone; the one at 11.0 stays unanswered
        // in every case.
        EXPECT_FALSE(run[0].clientSent);
        EXPECT_EQ(run[1].clientSent, c.answered);
    }
}

// The counted span includes its start and excludes the disconnect itself. At 40.5 it begins at
// 10.5 and loses the request at 10; at 42.0 only 13 is left, and at 11.0 only 10, and a lone
// encrypted request makes no series.
TEST(GroupKeyRequests, ADisconnectCountsTheRequestsOfTheThirtySecondsBeforeIt) {
    struct Case {
        std::string what;
        double at;
        std::optional<GroupKeyRequests::Series> series;
    };
    // Requests at 10, 11 and 13 s.
    const std::vector<Case> cases{
        {"all three", 20.0, GroupKeyRequests::Series{10.0, 13.0, 3, 0, 0, 160, 6}},
        {"the first is more than 30 s back", 40.5, GroupKeyRequests::Series{11.0, 13.0, 2, 0, 0, 160, 6}},
        {"a request at the disconnect's time is not counted", 11.0, std::nullopt},
        {"only the last, alone, remains", 42.0, std::nullopt},
        {"a NaN time", std::nan(""), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GroupKeyRequests tracker;
        for (const auto& [t, sequence] : {std::pair{10.0, 1}, std::pair{11.0, 2}, std::pair{13.0, 3}})
            tracker.add(encrypted(t, 160, sequence), clients, Radio::capA, window);
        tracker.note(ap, c.at);
        // The result is keyed by the disconnect's time. A NaN must never become a key, since it
        // compares false with everything and would break the map's ordering.
        const auto expected = c.series ? std::map<double, GroupKeyRequests::Series>{{c.at, *c.series}}
                                       : std::map<double, GroupKeyRequests::Series>{};
        EXPECT_EQ(tracker.beforeDisconnect(), expected);
    }
}

TEST(GroupKeyRequests, TheRunWithTheLatestRequestMakesTheSeries) {
    GroupKeyRequests tracker;
    // The two runs interleave in time with different lengths. Neither restarts the other, because
    // a request is compared only with the run of its own TID.
    tracker.add(encrypted(10.0, 160, 1).tid(0), clients, Radio::capA, window);
    tracker.add(encrypted(12.0, 160, 2).tid(0), clients, Radio::capA, window);
    tracker.add(encrypted(10.5, 180, 3), clients, Radio::capA, window);
    tracker.add(encrypted(12.5, 180, 4), clients, Radio::capA, window);
    tracker.note(ap, 14.0);
    // TID 6 ends at 12.5 and TID 0 at 12.0, so TID 6 supplies the series. The request added next
    // at 13.0 turns that around.
    EXPECT_EQ(tracker.beforeDisconnect().at(14.0), (GroupKeyRequests::Series{10.5, 12.5, 2, 0, 0, 180, 6}));
    // A later note at the same time replaces the series.
    tracker.add(encrypted(13.0, 160, 5).tid(0), clients, Radio::capA, window);
    tracker.note(ap, 14.0);
    EXPECT_EQ(tracker.beforeDisconnect().at(14.0), (GroupKeyRequests::Series{10.0, 13.0, 3, 0, 0, 160, 0}));
}

TEST(GroupKeyRequests, ARunStretchedForEverKeepsOnlyWhatADisconnectCanStillCount) {
    GroupKeyRequests tracker;
    for (int i = 0; i < 2'000; ++i) tracker.add(encrypted(i * 0.5, 160, i % 4096), clients, Radio::capA, window);
    const auto& run = tracker.state->runs.at(6);
    // Thirty seconds at one request per half second hold 61 requests with both ends included, so
    // the bound leaves room for one more. Without trimming the run would grow to 2,000.
    EXPECT_LE(run.size(), 62u);
    tracker.note(ap, 1'000.0);
    // The last request is at 1,999 * 0.5 = 999.5. From 970.0, exactly 30 s before the disconnect,
    // up to 999.5 there are 60 requests.
    EXPECT_EQ(tracker.beforeDisconnect().at(1'000.0), (GroupKeyRequests::Series{970.0, 999.5, 60, 0, 0, 160, 6}));
}

TEST(GroupKeyRequests, CopiesShareTheirStateUntilARequestChangesIt) {
    GroupKeyRequests tracker;
    tracker.add(encrypted(10.0, 160, 1).tsf(1'000), clients, Radio::capA, window);
    const GroupKeyRequests snapshot = tracker;
    tracker.add(ackTo(stranger, 1'010), clients, Radio::capA, window);
    tracker.add(fromClient(12.0), clients, Radio::capA, window);
    // Neither frame matched: the ACK went to another station and the client's frame came 2 s after
    // the request. A frame that changes nothing must not cause a copy of the shared state.
    EXPECT_TRUE(tracker.state.sharesBoxWith(snapshot.state));
    tracker.add(ackTo(ap, 1'010), clients, Radio::capA, window);
    EXPECT_TRUE(tracker.state->runs.at(6)[0].acknowledged);
    // The ACK that does match gives the tracker its own state first, so the older snapshot keeps
    // the request unacknowledged.
    EXPECT_FALSE(snapshot.state->runs.at(6)[0].acknowledged);
}

TEST(GroupKeyRequests, ANegativeCTSWindowAcknowledgesNothing) {
    GroupKeyRequests tracker;
    tracker.add(encrypted(10.0, 160, 1).tsf(1'000), clients, Radio::capA, -5);
    // The ACK has the very TSF of the request, a distance of 0, which would match any window that
    // is not negative.
    tracker.add(ackTo(ap, 1'000), clients, Radio::capA, -5);
    EXPECT_FALSE(tracker.state->runs.at(6)[0].acknowledged);
}

TEST(GroupKeyRequests, ASeriesRoundTripsThroughJSON) {
    const GroupKeyRequests::Series full{10.0, 13.0, 3, 1, 0, 160, 6};
    EXPECT_EQ(nlohmann::json(full),
              nlohmann::json::parse(
                  R"({"first":10.0,"last":13.0,"count":3,"acknowledged":1,"answered":0,"length":160,"tid":6})"));
    EXPECT_EQ(nlohmann::json(full).get<GroupKeyRequests::Series>(), full);
    // Empty optionals are left out of the JSON instead of being written as null, and a missing key
    // reads back as empty.
    const GroupKeyRequests::Series bare{5.0, 5.0, 1, 1, 1, std::nullopt, std::nullopt};
    EXPECT_EQ(nlohmann::json(bare), nlohmann::json::parse(R"({"first":5.0,"last":5.0,"count":1,"acknowledged":1,"answered":1})"));
    EXPECT_EQ(nlohmann::json(bare).get<GroupKeyRequests::Series>(), bare);
    // A missing counter, a string for a number, a fractional count and a value that is no object.
    // All four parse as JSON, so the error has to come from the conversion. The library's own
    // conversion would cut 1.5 down to 1 without complaint.
    for (const char* bad : {R"({"first":5.0,"last":5.0,"count":1,"acknowledged":1})",
                            R"({"first":"5","last":5.0,"count":1,"acknowledged":1,"answered":1})",
                            R"({"first":5.0,"last":5.0,"count":1.5,"acknowledged":1,"answered":1})", "7"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(nlohmann::json::parse(bad).get<GroupKeyRequests::Series>(), JSONDecodingError);
    }
}
