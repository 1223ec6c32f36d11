/*
 * Feeds one scripted join, frame by frame, to a frame summary, a per-second activity count and a
 * collection of setup frames, and checks them against numbers worked out from that script, so
 * changing a scripted frame can shift expectations in several of them. A table then checks the
 * throughput estimated from a direction's counts, and the last test writes results as JSON and
 * reads them back.
 */
#include "analysis/LinkCounters.hpp"

#include "analysis/FrameSummary.hpp"
#include "analysis/LinkMetrics.hpp"
#include "host/Error.hpp"

#include "VeltraneKit/analysis/FrameBuilder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vector>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

const MACAddress client = mac("02:00:00:00:00:01");
const MACAddress secondClient = mac("02:00:00:00:00:02");
const MACAddress ap = mac("02:aa:00:00:00:01");
const MACAddress broadcast = mac("ff:ff:ff:ff:ff:ff");
const std::set<MACAddress> clients{client, secondClient};

} // namespace

TEST(LinkCounters, AJoinThroughTheSummaryAndTheCounters) {
    // A short join as the link analyzer passes it on: authentication, an EAPOL retransmission,
    // block-ack requests, the client's data and the AP's acknowledgements, plus frames that
    // must not count as the client's activity. The last frame arrives out of time order.
    const std::vector<Frame> script{
        FrameBuilder::management(FrameType::authentication, ap, client, ap).time(10.2),
        FrameBuilder(FrameType::ack).ra(client).time(10.3),
        FrameBuilder::data(client, ap, ap).eapolKey(0x008A).retry().time(10.4),
        FrameBuilder(FrameType::blockAckRequest).ra(client).ta(ap).compressedBlockAck(0, 5).time(10.5),
        FrameBuilder(FrameType::blockAckRequest).ra(client).ta(ap).compressedBlockAck(0, 5).time(11.0),
        FrameBuilder(FrameType::blockAckRequest).ra(client).ta(ap).compressedBlockAck(0, 9).time(11.5),
        FrameBuilder(FrameType::blockAckRequest).ra(ap).ta(client).compressedBlockAck(0, 1).time(11.6),
        FrameBuilder::data(ap, client, ap).isProtected().time(11.7),
        FrameBuilder(FrameType::blockAck).ra(client).ta(ap).compressedBlockAck(0, 1, {{0xFF}}).time(11.8),
        FrameBuilder::data(broadcast, client, ap).time(12.1),
        FrameBuilder::data(secondClient, client, ap).time(12.2),
        FrameBuilder(48).ra(client).ta(ap).badFCS().time(12.3),
        FrameBuilder::management(FrameType::action, ap, client, ap).retry().eapolType(1).time(12.4),
        FrameBuilder::data(ap, client, ap).time(9.8),
    };
    FrameSummary summary;
    ClientActivity activity;
    SetupFrames setup;
    FrameSummary beforeLast;
    for (std::size_t i = 0; i < script.size(); ++i) {
        // The frame still to come, at 9.8, moves firstTime back and raises the client's count from
        // 6 to 7, so a copy sharing its transmitter map with the live summary would show it.
        if (i + 1 == script.size()) beforeLast = summary;
        summary.add(script[i]);
        activity.add(script[i], clients);
        setup.add(script[i], clients);
    }

    EXPECT_EQ(summary.frames, 14);
    EXPECT_EQ(summary.management, 2);
    EXPECT_EQ(summary.control, 6);
    EXPECT_EQ(summary.data, 5);
    EXPECT_EQ(summary.other, 1);
    EXPECT_EQ(summary.retries, 2);
    EXPECT_EQ(summary.protectedData, 1);
    EXPECT_EQ(summary.blockAcks, 1);
    // The action frame carries an EAPOL type and is counted beside the key frame: this counter
    // does not ask for a data frame.
    EXPECT_EQ(summary.eapol, 2);
    EXPECT_EQ(summary.badFCS, 1);
    EXPECT_EQ(summary.firstTime, 9.8);
    EXPECT_EQ(summary.lastTime, 12.4);
    EXPECT_EQ(*summary.transmitters, (std::map<MACAddress, std::int64_t>{{client, 7}, {ap, 6}})); // the Ack has no TA
    // A copy taken before the last frame keeps its own counts.
    EXPECT_EQ(beforeLast.frames, 13);
    EXPECT_EQ(beforeLast.firstTime, 10.2);
    EXPECT_EQ(beforeLast.transmitters->at(client), 6);

    using Second = ClientActivity::Second;
    // Second 10 holds the authentication sent and the Ack received; second 11 holds the client's
    // own request and data frame sent and one block ack received. In second 12 the client
    // transmits three frames, of which one counts.
    EXPECT_EQ((std::map<std::int64_t, Second>(activity.seconds.begin(), activity.seconds.end())), (std::map<std::int64_t, Second>{{9, {1, 0}}, {10, {1, 1}}, {11, {2, 1}}, {12, {1, 0}}}));
    EXPECT_EQ(activity.totals(10, 12), (std::pair<std::int64_t, std::int64_t>{3, 2}));
    // A second belongs to the range when its start does: 10 lies before 10.5 and is left out, 12
    // lies before 12.5 and is taken whole, giving 2 + 1 sent and 1 + 0 acknowledged.
    EXPECT_EQ(activity.totals(10.5, 12.5), (std::pair<std::int64_t, std::int64_t>{3, 1}));
    EXPECT_EQ(activity.totals(-1e300, 1e300), (std::pair<std::int64_t, std::int64_t>{5, 2}));
    EXPECT_EQ(activity.totals(12, 12), (std::pair<std::int64_t, std::int64_t>{0, 0}));

    // The flag is false for the AP's frames and true for the client's. The retried action frame at
    // 12.4 is not listed, although the summary counts it as EAPOL.
    EXPECT_EQ(*setup.eapolRetries, (std::vector<SetupFrames::Retry>{{10.4, false}}));
    // The request at 11.0 repeats the one at 10.5 and is dropped; the one at 11.5 asks with 9
    // instead of 5 and is kept.
    EXPECT_EQ(*setup.blockAckRequests,
              (std::vector<SetupFrames::Request>{{10.5, false, 0}, {11.5, false, 0}, {11.6, true, 0}}));
}

TEST(LinkCounters, Throughput) {
    struct Case {
        const char* name;
        std::int64_t frames, retries, gaps, givenUp;
        std::optional<Throughput> expected;
    };
    // The MPDU count is frames less retries plus gaps less given up, neither part going below
    // zero: 100 - 10 + (5 - 2) = 93, of which 90 were decoded. Bytes are the mean frame size, 1000
    // here, times that count. When retries exceed frames nothing is left, and decoded is 1 instead
    // of 0 / 0.
    const std::vector<Case> cases{
        {"gaps less given up", 100, 10, 5, 2, Throughput{1000.0 * 93, 90.0 / 93, 93}},
        {"more given up than gaps", 100, 10, 2, 5, Throughput{1000.0 * 90, 1, 90}},
        {"every frame a retry", 10, 12, 0, 0, Throughput{0, 1, 0}},
        {"no data", 0, 0, 3, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DirectionMetrics metrics;
        metrics.dataFrames = c.frames;
        metrics.retries = c.retries;
        metrics.sequenceGaps = c.gaps;
        metrics.dataBytes = c.frames * 1000;
        const auto throughput = Throughput::make(metrics, c.givenUp);
        ASSERT_EQ(throughput.has_value(), c.expected.has_value());
        if (!throughput) continue;
        EXPECT_DOUBLE_EQ(throughput->bytes, c.expected->bytes);
        EXPECT_DOUBLE_EQ(throughput->decoded, c.expected->decoded);
        EXPECT_DOUBLE_EQ(throughput->mpdus, c.expected->mpdus);
    }
    // 1,250,000 bytes are 10,000,000 bits, which over 10 s make 1 Mbit/s. A duration of zero or
    // less yields 0, not an infinite or negative rate.
    const Throughput carried{1'250'000, 1, 1000};
    EXPECT_DOUBLE_EQ(carried.mbps(10), 1.0);
    EXPECT_EQ(carried.mbps(0), 0);
    EXPECT_EQ(carried.mbps(-1), 0);
}

TEST(LinkCounters, JSONForms) {
    const ClientActivity::Second second{3, 2};
    EXPECT_EQ(nlohmann::json(second), nlohmann::json::parse(R"({"sent": 3, "acknowledged": 2})"));
    EXPECT_EQ(nlohmann::json(second).get<ClientActivity::Second>(), second);
    EXPECT_THROW(nlohmann::json::parse(R"({"sent": 3})").get<ClientActivity::Second>(), JSONDecodingError);
    EXPECT_THROW(nlohmann::json::parse(R"({"sent": 3, "acknowledged": "2"})").get<ClientActivity::Second>(),
                 JSONDecodingError);

    const Throughput throughput{1500.5, 0.75, 12};
    EXPECT_EQ(nlohmann::json(throughput), nlohmann::json::parse(R"({"bytes": 1500.5, "decoded": 0.75, "mpdus": 12})"));
    EXPECT_EQ(nlohmann::json(throughput).get<Throughput>(), throughput);
    EXPECT_THROW(nlohmann::json::parse(R"({"bytes": 1, "decoded": 1})").get<Throughput>(), JSONDecodingError);
    // Three values in the right order are still refused: members are found by name, not by
    // position.
    EXPECT_THROW(nlohmann::json::parse(R"([1, 1, 1])").get<Throughput>(), JSONDecodingError);
}
