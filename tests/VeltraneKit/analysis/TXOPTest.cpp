/*
 * Feeds hand-made frame sequences to a TxopTracker and checks how each transmit opportunity opened
 * by an RTS is classified: delivered, unanswered, lost after the CTS, or without a Block Ack.
 * Frames go through add one by one; a TXOP stays in the tracker's open list for its radio until an
 * answer or later traffic settles it, and only then appears in counts. Timing runs on the TSF in
 * microseconds, while the capture time selects the window a TXOP is counted in. The order of
 * frames within a case therefore matters.
 */
#include "analysis/TXOP.hpp"

#include "FrameBuilder.hpp"
#include "host/Error.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

namespace veltrane {
namespace {

using testing::FrameBuilder;
namespace FrameType = testing::FrameType;
using testing::mac;

const MACAddress ap = mac("02:00:00:00:00:01");
const MACAddress client = mac("02:00:00:00:00:aa");
const MACAddress other = mac("02:00:00:00:00:cc");
// Decides the direction: an RTS sent by a member is uplink, one sent to a member is downlink. It
// must be defined after client, because globals in one source file are initialised in order.
const std::set<MACAddress> clients{client};

// Frames at a TSF; the capture time follows it so that every TXOP lands in bucket 1.
FrameBuilder at(std::int64_t type, std::int64_t tsf) {
    return FrameBuilder(type).tsf(tsf).time(1.0 + static_cast<double>(tsf) * 1e-9);
}
FrameBuilder rts(MACAddress ta, MACAddress ra, std::int64_t tsf, std::int64_t duration) {
    return at(FrameType::rts, tsf).ta(ta).ra(ra).duration(duration);
}
// A CTS or Ack names its receiver but no sender, so it can be matched only by the address it is
// sent to: the station that sent the RTS. A Block Ack names both ends and can be checked against
// the expected answerer.
FrameBuilder cts(MACAddress ra, std::int64_t tsf) { return at(FrameType::cts, tsf).ra(ra); }
FrameBuilder ack(MACAddress ra, std::int64_t tsf) { return at(FrameType::ack, tsf).ra(ra); }
FrameBuilder blockAck(MACAddress ta, MACAddress ra, std::int64_t tsf) {
    return at(FrameType::blockAck, tsf).ta(ta).ra(ra).compressedBlockAck(0, 0, std::vector<std::uint8_t>{1});
}
FrameBuilder data(MACAddress ta, MACAddress ra, std::int64_t tsf) {
    return FrameBuilder::data(ra, ta, ap).tsf(tsf).time(1.0 + static_cast<double>(tsf) * 1e-9);
}

TxopCounts outcome(std::int64_t delivered, std::int64_t unanswered, std::int64_t lostAfterCTS, std::int64_t noBlockAck) {
    // The RTS count is the sum of the four outcomes, which states the rule that a counted TXOP has
    // exactly one of them.
    return TxopCounts{delivered + unanswered + lostAfterCTS + noBlockAck, delivered, unanswered, lostAfterCTS, noBlockAck};
}

// The caller owns the tracker and can look into it afterwards; what earlier frames left in it
// carries over into a further run.
std::map<Direction, TxopCounts> run(TxopTracker& tracker, const std::vector<Frame>& frames,
                                    std::optional<Radio> radio = Radio::capA) {
    for (const auto& f : frames) tracker.add(f, clients, radio);
    return tracker.counts();
}

TEST(TxopTrackerTest, AnRTSOpenedTXOPAndItsOutcome) {
    struct Case {
        const char* name;
        std::vector<Frame> frames;
        std::map<Direction, TxopCounts> counts;
    };
    // An answer exactly at the span's end, 1,360, still counts; one at 1,361 does not. A CTS is
    // accepted up to 200 µs after the RTS. Downlink silence is ambiguous, because the capture may
    // simply not hear the client: it counts as noBlockAck unless the radio has heard the client
    // before or the AP repeats its RTS soon, both of which point to a client that did not answer.
    // In the repeat case the second RTS is still open, so just one TXOP is counted.
    const std::vector<Case> cases = {
        // Duration 300 and a slack of 60 reserve 1,000 ... 1,360.
        {"the client's RTS answered at the span's end",
         {rts(client, ap, 1'000, 300), cts(client, 1'050), blockAck(ap, client, 1'360), data(other, ap, 1'361)},
         {{Direction::uplink, outcome(1, 0, 0, 0)}}},
        {"the answer one microsecond late",
         {rts(client, ap, 1'000, 300), cts(client, 1'050), blockAck(ap, client, 1'361)},
         {{Direction::uplink, outcome(0, 0, 1, 0)}}},
        {"CTS but no answer", {rts(client, ap, 1'000, 300), cts(client, 1'200), data(other, ap, 5'000)},
         {{Direction::uplink, outcome(0, 0, 1, 0)}}},
        {"CTS 201 µs late, no answer", {rts(client, ap, 1'000, 300), cts(client, 1'201), data(other, ap, 5'000)},
         {{Direction::uplink, outcome(0, 1, 0, 0)}}},
        {"an Ack answers an uplink TXOP", {rts(client, ap, 1'000, 300), ack(client, 1'300), data(other, ap, 5'000)},
         {{Direction::uplink, outcome(1, 0, 0, 0)}}},
        {"another AP's Block Ack does not answer",
         {rts(client, ap, 1'000, 300), blockAck(other, client, 1'300), data(other, ap, 5'000)},
         {{Direction::uplink, outcome(0, 1, 0, 0)}}},
        {"the AP's RTS answered by the client's Block Ack",
         {rts(ap, client, 1'000, 400), cts(ap, 1'030), blockAck(client, ap, 1'400), data(other, ap, 5'000)},
         {{Direction::downlink, outcome(1, 0, 0, 0)}}},
        {"the AP's RTS, the client's CTS, no Block Ack", {rts(ap, client, 1'000, 400), cts(ap, 1'030), data(other, ap, 5'000)},
         {{Direction::downlink, outcome(0, 0, 1, 0)}}},
        // On a radio that has heard the client answer, silence means the client did not.
        {"the AP's RTS on a radio that heard the client's CTS before",
         {rts(ap, client, 1'000, 400), cts(ap, 1'030), data(ap, client, 1'100), rts(ap, client, 10'000, 400),
          data(other, ap, 12'000)},
         {{Direction::downlink, outcome(0, 1, 1, 0)}}},
        {"the AP repeats its RTS within the repeat window",
         {rts(ap, client, 1'000, 400), rts(ap, client, 2'500, 400)},
         {{Direction::downlink, outcome(0, 1, 0, 0)}}},
        {"the AP's next RTS after the repeat window",
         {rts(ap, client, 1'000, 400), rts(ap, client, 3'500, 400)},
         {{Direction::downlink, outcome(0, 0, 0, 1)}}},
        {"the AP's data to the client after its RTS", {rts(ap, client, 1'000, 400), data(ap, client, 1'600)},
         {{Direction::downlink, outcome(0, 0, 0, 1)}}},
        {"the client's frame after the AP's RTS", {rts(ap, client, 1'000, 400), data(client, ap, 1'600)},
         {{Direction::downlink, outcome(0, 0, 0, 1)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new tracker, because it remembers on which radios a client was heard
        // answering. That memory would turn a later case's noBlockAck into unanswered.
        TxopTracker tracker;
        EXPECT_EQ(run(tracker, c.frames), c.counts);
    }
}

// The span ends at 1,000 + 400 + 60 = 1,460, but the AP may still repeat its RTS until 3,000,
// which is 2,000 µs after the first. A frame from a third station settles the TXOP only after
// that, so 3,000 leaves it open and 3,001 closes it. A later frame between the AP and this client
// settles it sooner, as the cases above show at 1,600.
TEST(TxopTrackerTest, AnUnconfirmedDownlinkTXOPWaitsForTrafficToMoveOn) {
    TxopTracker tracker;
    tracker.add(rts(ap, client, 1'000, 400), clients, Radio::capA);
    // Other stations' frames past the span, but within the repeat window, leave it open.
    tracker.add(data(other, ap, 2'000), clients, Radio::capA);
    tracker.add(data(other, ap, 3'000), clients, Radio::capA);
    EXPECT_TRUE(tracker.counts().empty());
    ASSERT_EQ(tracker.open.at(Radio::capA).size(), 1u);
    tracker.add(data(other, ap, 3'001), clients, Radio::capA);
    EXPECT_EQ(tracker.counts(), (std::map<Direction, TxopCounts>{{Direction::downlink, outcome(0, 0, 0, 1)}}));
    // The radio's entry stays in the map with an empty list, so at doesn't throw here.
    EXPECT_TRUE(tracker.open.at(Radio::capA).empty());
}

// Each radio has its own open list and its own record of having heard the client. Frames without a
// known radio form a separate group and must not close the TXOP on capB either.
TEST(TxopTrackerTest, RadiosAreKeptApart) {
    TxopTracker tracker;
    tracker.add(rts(client, ap, 1'000, 300), clients, Radio::capB);
    // capA's Block Ack and later frames neither answer nor close capB's TXOP.
    tracker.add(blockAck(ap, client, 1'200), clients, Radio::capA);
    tracker.add(data(other, ap, 90'000), clients, Radio::capA);
    tracker.add(data(other, ap, 90'000), clients, std::nullopt);
    EXPECT_TRUE(tracker.counts().empty());
    tracker.add(data(other, ap, 2'000), clients, Radio::capB);
    EXPECT_EQ(tracker.counts(), (std::map<Direction, TxopCounts>{{Direction::uplink, outcome(0, 1, 0, 0)}}));
    // The client answered an AP on capA only.
    tracker.add(rts(client, ap, 3'000, 300), clients, Radio::capA);
    // Addressed to the AP, so it was the client that answered. The earlier Block Ack on capA went
    // from the AP to the client and shows nothing about hearing clients.
    tracker.add(cts(ap, 3'100), clients, Radio::capA);
    EXPECT_EQ(tracker.answersToAP, (std::set<std::optional<Radio>>{Radio::capA}));
}

// A TSF that falls by more than one second means the clock started again, and the old spans can't
// be compared with new times. The TXOPs are dropped without an outcome, since counting them would
// invent losses. Here 3,999,999 lies 1,000,101 µs below the latest TSF.
TEST(TxopTrackerTest, ATSFJumpBackDropsTheOpenTXOPsUncounted) {
    TxopTracker tracker;
    tracker.add(rts(client, ap, 5'000'000, 300), clients, Radio::capA);
    tracker.add(rts(client, ap, 5'000'100, 300), clients, Radio::capA);
    tracker.add(data(other, ap, 3'999'999), clients, Radio::capA);
    EXPECT_TRUE(tracker.open.at(Radio::capA).empty());
    EXPECT_TRUE(tracker.counts().empty());
    // Exactly one second back is no jump; the TXOP stays open as its span has not ended.
    tracker.add(rts(client, ap, 5'000'000, 300), clients, Radio::capA);
    // A step back of exactly 1,000,000 µs, so the limit itself is still treated as ordinary
    // reordering.
    tracker.add(data(other, ap, 4'000'000), clients, Radio::capA);
    EXPECT_EQ(tracker.open.at(Radio::capA).size(), 1u);
}

TEST(TxopTrackerTest, FramesItIgnores) {
    struct Case {
        const char* name;
        Frame frame;
    };
    const std::vector<Case> cases = {
        {"no TSF", rts(client, ap, 1'000, 300).tsf(std::nullopt)},
        {"between two clients", rts(client, client, 1'000, 300)},
        {"between two other stations", rts(ap, other, 1'000, 300)},
        {"no transmitter", rts(client, ap, 1'000, 300).ta(std::nullopt)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TxopTracker tracker;
        tracker.add(c.frame, clients, Radio::capA);
        // Ignored frames must leave no trace at all: no entry for the radio, not even an empty
        // list, and no address taken for an AP.
        EXPECT_TRUE(tracker.open.empty());
        EXPECT_TRUE(tracker.aps.empty());
    }
}

TEST(TxopTrackerTest, ThresholdsFromTheUserAtTheirEdges) {
    const auto uplinkOutcome = [](const TxopCounts& counts) {
        return std::map<Direction, TxopCounts>{{Direction::uplink, counts}};
    };
    // A slack that ends the span before it starts: nothing can answer it.
    auto configuration = EngineConfiguration::defaults();
    // The span ends at 1,000 + 300 - 1,000 = 300, before the RTS itself. The Block Ack at 1,000 is
    // then too late, and the TXOP must be closed as unanswered instead of staying open.
    configuration.txopSlack = -1'000;
    TxopTracker early(configuration);
    EXPECT_EQ(run(early, {rts(client, ap, 1'000, 300), blockAck(ap, client, 1'000)}), uplinkOutcome(outcome(0, 1, 0, 0)));

    // A negative CTS window is empty.
    configuration = EngineConfiguration::defaults();
    // Puts the span's end exactly at the RTS, 1,000, so that the CTS at the same TSF lies inside
    // the span and only the window can reject it. Were it accepted, the outcome would be
    // lostAfterCTS.
    configuration.txopSlack = -300;
    configuration.ctsWindow = -5;
    TxopTracker noCTS(configuration);
    EXPECT_EQ(run(noCTS, {rts(client, ap, 1'000, 300), cts(client, 1'000), data(other, ap, 1'001)}),
              uplinkOutcome(outcome(0, 1, 0, 0)));

    configuration = EngineConfiguration::defaults();
    // Adding 1,000 + 300 to this slack would overflow a signed integer, which is undefined
    // behaviour, so the end has to stop at the largest value.
    configuration.txopSlack = std::numeric_limits<std::int64_t>::max();
    TxopTracker wide(configuration);
    wide.add(rts(client, ap, 1'000, 300), clients, Radio::capA);
    EXPECT_EQ(wide.open.at(Radio::capA).front().end, std::numeric_limits<std::int64_t>::max());
}

TEST(TxopTrackerTest, CountsPerWindow) {
    TxopTracker tracker;
    // Overrides the capture time that the helper derived from the TSF. The TSFs put the second
    // frame past the span, while the capture times place opening and closing in different windows.
    tracker.add(rts(client, ap, 1'000, 300).time(4.2), clients, Radio::capA);
    tracker.add(data(other, ap, 2'000).time(5.1), clients, Radio::capA);
    // The TXOP counts in the interval it opened in.
    EXPECT_EQ(tracker.counts(TimeWindow{4.0, 5.0}).at(Direction::uplink).rts, 1);
    EXPECT_TRUE(tracker.counts(TimeWindow{5.0, 6.0}).empty());
}

TEST(TxopCountsTest, SharesSumsAndJSON) {
    const auto counts = outcome(6, 1, 2, 1);
    // Everything but delivered is a failure: 1 + 2 + 1 = 4 of 10. With no RTS there is nothing to
    // divide by, so the share is empty, not zero.
    EXPECT_EQ(counts.failed(), 4);
    EXPECT_EQ(counts.failedShare(), 0.4);
    EXPECT_EQ(TxopCounts{}.failedShare(), std::nullopt);
    EXPECT_EQ(counts + counts, outcome(12, 2, 4, 2));

    const nlohmann::json j = counts;
    EXPECT_EQ(j.dump(), R"({"delivered":6,"lostAfterCTS":2,"noBlockAck":1,"rts":10,"unanswered":1})");
    EXPECT_EQ(j.get<TxopCounts>(), counts);
    // All five keys are required: the missing unanswered must not be read as 0, which would break
    // the sum of outcomes without notice. An array is refused too, even with the right number of
    // values.
    EXPECT_THROW(nlohmann::json::parse(R"({"delivered":6,"lostAfterCTS":2,"noBlockAck":1,"rts":10})").get<TxopCounts>(),
                 JSONDecodingError);
    EXPECT_THROW(nlohmann::json::parse(R"([1,2,3,4,5])").get<TxopCounts>(), JSONDecodingError);
}

} // namespace
} // namespace veltrane
