/*
 * Pins down how the tracker turns single frames into counts of delivered, failed, given-up,
 * flushed and tail-lost MPDUs. Small builders make Block Acks, requests, data and disconnects;
 * run() feeds a script of them in order to a fresh tracker, and the test then looks at the totals,
 * the flow's state and the outputs of the last frame. The large table covers the settlement of
 * sequence numbers within one flow. The tests after it cover direction and TID matching,
 * acknowledgements without bitmap, wake bursts, reassociation, shared MLD addresses, copies and
 * time windows.
 */
#include "analysis/BlockAckTracker.hpp"

#include "FrameBuilder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <limits>
#include <ostream>

namespace veltrane {
namespace {

using testing::FrameBuilder;
using testing::mac;
namespace FrameType = testing::FrameType;
using Change = PowerSaveTracker::Change;

const MACAddress ap = mac("02:00:00:00:00:01");
const MACAddress client = mac("02:00:00:00:00:02");
const MACAddress stranger = mac("02:00:00:00:00:03");
const MACAddress broadcast = mac("ff:ff:ff:ff:ff:ff");
// As the default of heardSince it says that the sensor has heard the link without a gap since
// before the first frame, so no request is excused by an unheard stretch.
constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

// Bit i stands for the number start + i and sits in byte i / 8, lowest bit first: {0, 1, 2, 3, 6}
// gives 0x4F in the first byte. The index is not checked, so each i must be below 8 * bytes.
std::vector<std::uint8_t> bitmap(std::initializer_list<int> set, std::size_t bytes = 8) {
    std::vector<std::uint8_t> b(bytes, 0);
    for (const int i : set) b[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(1u << (i % 8));
    return b;
}
// Both ends are included, so bitRange(0, 3) acknowledges four MPDUs. The vector has a fixed 8
// bytes; last must not exceed 63.
std::vector<std::uint8_t> bitRange(int first, int last) {
    std::vector<std::uint8_t> b(8, 0);
    for (int i = first; i <= last; ++i) b[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(1u << (i % 8));
    return b;
}

// The client's Block Ack to the AP: it settles the downlink.
FrameBuilder clientBA(double time, std::int64_t start, std::vector<std::uint8_t> bits, std::int64_t tid = 0) {
    // The builder is returned rather than a finished frame, so a case can still append to it, as
    // in clientBA(...).tsf(2000). Without that the frame is placed by its capture time alone.
    return std::move(FrameBuilder(FrameType::blockAck).time(time).ra(ap).ta(client).compressedBlockAck(tid, start, bits));
}
// The AP's Block Ack to the client: it settles the uplink.
FrameBuilder apBA(double time, std::int64_t start, std::vector<std::uint8_t> bits, std::int64_t tid = 0) {
    return std::move(FrameBuilder(FrameType::blockAck).time(time).ra(client).ta(ap).compressedBlockAck(tid, start, bits));
}
// The AP's Block Ack Request to the client, for downlink MPDUs.
FrameBuilder apBAR(double time, std::int64_t start, std::int64_t tid = 0) {
    // A request has no bitmap. Its start alone matters: it tells the receiver to move on, and the
    // tracker gives up what still lies unsettled below it.
    return std::move(FrameBuilder(FrameType::blockAckRequest).time(time).ra(client).ta(ap).compressedBlockAck(tid, start));
}
// The client's Block Ack Request to the AP, for uplink MPDUs.
FrameBuilder clientBAR(double time, std::int64_t start, std::int64_t tid = 0) {
    return std::move(FrameBuilder(FrameType::blockAckRequest).time(time).ra(ap).ta(client).compressedBlockAck(tid, start));
}
// No TID is set here; the cases expect these MPDUs in the flow of TID 0, the same one that
// clientBA settles by default.
FrameBuilder apData(double time, std::int64_t sequence) {
    return std::move(FrameBuilder::data(client, ap, ap).time(time).sequence(sequence));
}
// A Multi-STA Block Ack from the AP to the client with one acknowledgement without bitmap.
FrameBuilder allAck(double time, std::int64_t tid = 14, MACAddress to = client, std::int64_t aid = 5) {
    // TID 14 acknowledges everything without naming a TID, a data TID such as 3 acknowledges one
    // MPDU. run() sets no association to compare the AID with, so in the scripts the receiver has
    // to be the client itself.
    return std::move(FrameBuilder(FrameType::blockAck).time(time).ra(to).ta(ap).multiSTAEntry({aid, 1, tid, {}, {}}));
}
Frame deauth(double time, MACAddress from, MACAddress to) {
    // The builder takes the receiver first, so from and to change places here.
    return FrameBuilder::management(FrameType::deauthentication, to, from, ap).time(time).reasonCode(3);
}

// Counters not named stay at their defaults. The cases compare the whole struct, so a counter that
// a case does not mention is still checked.
BlockAckCounts makeCounts(std::int64_t blockAcks, std::int64_t delivered, std::int64_t failed,
                          std::function<void(BlockAckCounts&)> more = {}) {
    BlockAckCounts c;
    c.blockAcks = blockAcks;
    c.delivered = delivered;
    c.failed = failed;
    // Calling an empty std::function throws, and most calls leave this argument out.
    if (more) more(c);
    return c;
}

} // namespace

// GoogleTest finds PrintTo by argument-dependent lookup in the namespace of BlockAckCounts. That
// lookup does not reach into an unnamed namespace, which is why the one around the helpers is
// closed here and opened again below.
void PrintTo(const BlockAckCounts& c, std::ostream* os) {
    *os << "{blockAcks " << c.blockAcks << ", delivered " << c.delivered << ", failed " << c.failed
        << ", confirmedByRetry " << c.confirmedByRetry << ", empty " << c.empty << ", captured " << c.captured
        << ", givenUp " << c.givenUp << ", flushed " << c.flushed << ", tailLost " << c.tailLost << "}";
}

namespace {

// The arguments of one tracker.add() call.
struct Step {
    Frame frame;
    std::optional<Change> change;
    // Start of the stretch heard without a gap. A value of 1.1 with the last Block Ack at 1.0
    // means that something may have been missed between them, so a request at 1.2 gives up
    // nothing.
    double heardSince = minusInfinity;
};
Step step(const Frame& frame) { return {frame, std::nullopt, minusInfinity}; }

// Steps run strictly in the given order on one tracker. Outputs such as deliveries and retried
// describe only the last frame added, whereas whole, the flows and the intervals add up over the
// script.
BlockAckTracker run(const std::vector<Step>& steps) {
    BlockAckTracker tracker({client}, EngineConfiguration::defaults());
    for (const auto& s : steps) tracker.add(s.frame, s.change, s.heardSince);
    return tracker;
}

// A key names the sender of the data first. The client's Block Ack, sent by the client, therefore
// settles the flow that starts with the AP.
const FlowKey downlinkFlow{ap, client, 0};
const FlowKey uplinkFlow{client, ap, 0};

// Short scripts, one a settlement rule: what the whole session counts afterwards, and the state
// of the flow or the per-frame outputs of the last frame where the rule is about them.
TEST(BlockAckSettlementTest, ScriptedSequences) {
    // The check may be left empty when the counts say it all. A case expects counts in its one
    // direction only; the loop below rejects an entry for the other.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Direction direction;
        BlockAckCounts whole;
        std::function<void(const BlockAckTracker&)> check;
    };
    // A missing flow throws, which GoogleTest reports as a failure, where a null pointer would
    // crash the run. ASSERT macros cannot be used here because the lambda returns a value. The
    // reference points into the tracker and is valid only while that lives.
    const auto flowOf = [](const BlockAckTracker& t, const FlowKey& key) -> const FlowState& {
        const auto* f = t.flow(key);
        if (!f) throw std::runtime_error("flow missing");
        return *f;
    };
    // In the first case bits 0, 1, 2, 3 and 6 from start 100 deliver 100 to 103 and 106, five
    // numbers. The zeros at 104 and 105 lie below the highest set bit and make the two failures.
    // Zeros above it say nothing, since those MPDUs may not have been sent yet.
    const std::vector<Case> cases = {
        {"the first bitmap counts up to its highest bit and fixes the floor",
         {step(clientBA(1.0, 100, bitmap({0, 1, 2, 3, 6})))},
         Direction::downlink,
         makeCounts(1, 5, 2),
         [&](const BlockAckTracker& t) {
             const auto& f = flowOf(t, downlinkFlow);
             EXPECT_EQ(f.floor, 100);
             // One past the highest settled number, 106; a later request gives up from here.
             EXPECT_EQ(f.next, 107);
             EXPECT_FALSE(f.outcome.contains(107)); // bits above the highest one are not read
             ASSERT_EQ(t.settledByTID.size(), 1u);
             // Only deliveries are counted per TID, so the two failures do not add to the 5.
             EXPECT_EQ(t.settledByTID[0].count, 5);
         }},
        {"zeros below the first acknowledged MPDU of a flow are no losses",
         {step(clientBA(1.0, 100, bitmap({3, 4})))},
         Direction::downlink,
         makeCounts(1, 2, 0),
         [&](const BlockAckTracker& t) { EXPECT_EQ(flowOf(t, downlinkFlow).floor, 103); }},
        {"a repeated Block Ack settles nothing again",
         {step(clientBA(1.0, 100, bitmap({0, 1, 2, 3, 6}))), step(clientBA(1.001, 100, bitmap({0, 1, 2, 3, 6})))},
         Direction::downlink,
         makeCounts(2, 5, 2),
         [](const BlockAckTracker& t) { EXPECT_TRUE(t.deliveries.empty()); }},
        {"an empty Block Ack counts as empty and settles nothing",
         {step(clientBA(1.0, 100, bitmap({})))},
         Direction::downlink,
         makeCounts(1, 0, 0, [](auto& c) { c.empty = 1; }),
         {}},
        {"a set bit for a number reported missing closes a later attempt, not a second delivery",
         {step(clientBA(1.0, 100, bitmap({0, 1, 2, 3, 6}))), step(clientBA(1.25, 104, bitmap({0, 1})))},
         Direction::downlink,
         makeCounts(2, 5, 2),
         [&](const BlockAckTracker& t) {
             const auto& f = flowOf(t, downlinkFlow);
             // The floor guards only the opening of a flow, where earlier numbers may have been
             // settled unheard. The second start, 104, has moved past it.
             EXPECT_FALSE(f.floor);
             EXPECT_EQ(f.next, 107);
             // The second Block Ack acknowledges 104 and 105, both reported missing before. They
             // stay failed and are not delivered again, but each yields an entry with the time
             // since it was first reported missing: 1.25 - 1.0.
             ASSERT_EQ(t.retried.size(), 2u);
             EXPECT_DOUBLE_EQ(t.retried[0].delay, 0.25);
             EXPECT_EQ(t.retried[0].direction, Direction::downlink);
             // One entry for the frame, not one per MPDU, and it appears even when the
             // acknowledged numbers are all later attempts.
             EXPECT_EQ(t.deliveries, std::vector<Direction>{Direction::downlink});
         }},
        {"the window wraps at 4096",
         {step(clientBA(1.0, 4090, bitRange(0, 9))), step(clientBA(1.1, 4, bitmap({0, 2})))},
         Direction::downlink,
         makeCounts(2, 12, 1),
         [&](const BlockAckTracker& t) {
             // Start 4090 with ten bits covers 4090 to 4095 and 0 to 3, ten deliveries. Start 4
             // with bits 0 and 2 then adds 4 and 6 and reports 5 missing, which makes 12 and 1.
             const auto& f = flowOf(t, downlinkFlow);
             EXPECT_EQ(f.next, 7);
             EXPECT_TRUE(f.outcome.at(4095));
             EXPECT_TRUE(f.outcome.at(3));
             EXPECT_FALSE(f.outcome.at(5));
         }},
        {"a start 1025 beyond the last one resets the flow",
         {step(clientBA(1.0, 100, bitmap({0, 5}))), step(clientBA(1.1, 1125, bitmap({3})))},
         Direction::downlink,
         makeCounts(2, 3, 4),
         [&](const BlockAckTracker& t) {
             const auto& f = flowOf(t, downlinkFlow);
             // A new flow begins, so the zeros for 1125 to 1127 lie below its first acknowledged
             // number and are no losses; the 4 failures are 101 to 104. One step less, in the next
             // case, keeps the flow, and its zeros for 1124 to 1126 raise the failures to 7.
             EXPECT_EQ(f.floor, 1128);
             EXPECT_FALSE(f.outcome.contains(100));
         }},
        {"a start 1024 beyond the last one moves the window",
         {step(clientBA(1.0, 100, bitmap({0, 5}))), step(clientBA(1.1, 1124, bitmap({3})))},
         Direction::downlink,
         makeCounts(2, 3, 7),
         [&](const BlockAckTracker& t) { EXPECT_FALSE(flowOf(t, downlinkFlow).floor); }},
        {"a Block Ack that starts behind the last one settles only what is new and keeps the last start",
         {step(clientBA(1.0, 100, bitmap({0, 1}))), step(clientBA(1.1, 98, bitmap({2, 3, 4, 5})))},
         Direction::downlink,
         makeCounts(2, 4, 0),
         [&](const BlockAckTracker& t) {
             // From start 98 the bits cover 100 to 103, of which 102 and 103 are new. The zeros
             // for 98 and 99 lie below the floor. The last start stays at 100, so a late frame
             // does not pull the window back, while the time still advances and keeps the flow
             // alive.
             const auto& f = flowOf(t, downlinkFlow);
             EXPECT_EQ(f.lastStart, 100);
             EXPECT_EQ(f.lastTime, 1.1);
             EXPECT_EQ(f.next, 104);
         }},
        {"a pause longer than the flow timeout resets the flow",
         {step(clientBA(1.0, 100, bitmap({0, 2}))), step(clientBA(2.5, 110, bitmap({1})))},
         Direction::downlink,
         makeCounts(2, 3, 1),
         [&](const BlockAckTracker& t) { EXPECT_EQ(flowOf(t, downlinkFlow).floor, 111); }},
        {"a pause within the flow timeout keeps counting",
         {step(clientBA(1.0, 100, bitmap({0, 2}))), step(clientBA(1.5, 110, bitmap({1})))},
         Direction::downlink,
         makeCounts(2, 3, 2),
         {}},
        {"an all-ack between two Block Acks bridges the pause and covers the move of the window",
         {step(apBA(0.9, 100, bitmap({0}))), step(allAck(1.7)), step(apBA(2.5, 121, bitmap({0})))},
         Direction::uplink,
         makeCounts(3, 1 + 1 + 19 + 1, 0),
         [&](const BlockAckTracker& t) {
             // Each half of the pause is 0.8 s and keeps the flow, where 1.6 s at once would reset
             // it. The move from 101 to 121 shows that the all-ack covered 101 to 120. One of
             // these 20 was counted when the ack arrived, so 19 are added, and 121 comes from the
             // bitmap.
             const auto& f = flowOf(t, uplinkFlow);
             for (std::int64_t s = 101; s <= 121; ++s) EXPECT_TRUE(f.outcome.at(s)) << s;
             EXPECT_EQ(f.next, 122);
             // The move of the window has used the ack; kept, it would cover numbers of the next
             // move as well.
             EXPECT_TRUE(f.acks.empty());
             // The 19 belong to the ack's interval, the last one to the Block Ack's.
             const auto intervals = t.intervals();
             ASSERT_EQ(intervals.size(), 3u);
             EXPECT_EQ(intervals[0].counts.at(Direction::uplink).delivered, 1);
             EXPECT_EQ(intervals[1].counts.at(Direction::uplink).delivered, 1 + 19);
             EXPECT_EQ(intervals[2].counts.at(Direction::uplink).delivered, 1);
             EXPECT_TRUE(t.lastIntervals(2) == std::vector(intervals.begin() + 1, intervals.end()));
             // Asking for more intervals than there are gives all of them.
             EXPECT_TRUE(t.lastIntervals(5) == intervals);
         }},
        {"without the all-ack the same pause resets",
         {step(apBA(0.9, 100, bitmap({0}))), step(apBA(2.5, 121, bitmap({0})))},
         Direction::uplink,
         makeCounts(2, 2, 0),
         {}},
        {"a Block Ack Request gives up the numbers it moves past",
         {step(clientBA(1.0, 100, bitRange(0, 3))), step(apBAR(1.2, 114))},
         Direction::downlink,
         makeCounts(1, 4, 10, [](auto& c) { c.givenUp = 10; }),
         [&](const BlockAckTracker& t) {
             // The first four bits settle 100 to 103, so the request with start 114 gives up 104
             // to 113. Those ten count as failed and as given up. The limit is one window of 64:
             // in a case below, 65 numbers are passed over without a count.
             const auto& f = flowOf(t, downlinkFlow);
             EXPECT_EQ(f.next, 114);
             EXPECT_FALSE(f.outcome.at(113));
             // Give-ups are remembered for a while, with their AP, because a disconnect shortly
             // after turns them into flushed ones.
             ASSERT_EQ(t.recentGiveUps.size(), 1u);
             EXPECT_EQ(t.recentGiveUps[0].count, 10);
             EXPECT_EQ(t.recentGiveUps[0].ap, ap);
             // The request waits for its Block Ack, which may take its TID from it.
             ASSERT_TRUE(t.request);
             EXPECT_EQ(t.request->start, 114);
         }},
        {"a Block Ack Request over a stretch the sensor did not hear gives up nothing",
         {step(clientBA(1.0, 100, bitRange(0, 3))), {apBAR(1.2, 114), std::nullopt, 1.1}},
         Direction::downlink,
         makeCounts(1, 4, 0),
         [&](const BlockAckTracker& t) { EXPECT_EQ(flowOf(t, downlinkFlow).next, 114); }},
        {"a Block Ack Request beyond one window gives up nothing",
         {step(clientBA(1.0, 100, bitRange(0, 3))), step(apBAR(1.2, 104 + 65))},
         Direction::downlink,
         makeCounts(1, 4, 0),
         {}},
        {"a first Block Ack Request only places the window; the next one gives up from there",
         {step(apBAR(1.0, 100)), step(apBAR(1.1, 110))},
         Direction::downlink,
         makeCounts(0, 0, 10, [](auto& c) { c.givenUp = 10; }),
         {}},
        {"numbers that pending acks may have covered are not given up",
         {step(apBA(1.0, 100, bitmap({0}))), step(allAck(1.1)), step(clientBAR(1.2, 111))},
         Direction::uplink,
         makeCounts(2, 2, 0),
         [&](const BlockAckTracker& t) {
             // The all-ack may have covered any of 101 to 110, so none is given up, yet none is
             // counted as delivered beyond the one from its arrival. In the next case the ack
             // stands for a single MPDU: only 110 is spared, without being settled, and the other
             // nine are given up.
             EXPECT_TRUE(flowOf(t, uplinkFlow).acks.empty());
             EXPECT_EQ(flowOf(t, uplinkFlow).next, 111);
         }},
        {"a single-MPDU ack covers one number before the request's start",
         {step(apBA(1.0, 100, bitmap({0}))), step(allAck(1.1, 0)), step(clientBAR(1.2, 111))},
         Direction::uplink,
         makeCounts(2, 2, 9, [](auto& c) { c.givenUp = 9; }),
         [&](const BlockAckTracker& t) { EXPECT_FALSE(flowOf(t, uplinkFlow).outcome.contains(110)); }},
        {"a retransmission confirms a failed number once; delivered numbers are never confirmed",
         {step(clientBA(1.0, 100, bitmap({0, 2}))), step(apData(1.1, 101).retry()), step(apData(1.2, 101).retry()),
          step(apData(1.3, 100).retry()), step(apData(1.4, 105).retry())},
         Direction::downlink,
         makeCounts(1, 2, 1, [](auto& c) { c.confirmedByRetry = 1; }),
         [&](const BlockAckTracker& t) { EXPECT_EQ(flowOf(t, downlinkFlow).confirmed, FlatSet<std::int64_t>{101}); }},
        {"a Block Ack that acknowledges a retransmitted number closes its later attempt",
         {step(clientBA(1.0, 100, bitmap({0, 2}))), step(apData(1.1, 101).retry()),
          step(clientBA(1.2, 101, bitmap({0, 1})))},
         Direction::downlink,
         makeCounts(2, 2, 1, [](auto& c) { c.confirmedByRetry = 1; }),
         [](const BlockAckTracker& t) {
             // Bit 0 acknowledges 101, reported missing before; bit 1 repeats 102, which is
             // settled. The delay runs from the Block Ack at 1.0 that reported the loss, not from
             // the retransmission at 1.1.
             ASSERT_EQ(t.retried.size(), 1u);
             EXPECT_DOUBLE_EQ(t.retried[0].delay, 0.2);
         }},
        {"MPDUs captured in the A-MPDU above the highest acknowledged bit are tail lost",
         {step(apData(1.0, 10).tsf(1000).frequency(5180)), step(apData(1.0, 11).tsf(1100).frequency(5180)),
          step(apData(1.0, 12).tsf(1200).frequency(5180)), step(apData(1.0, 13).tsf(1300).frequency(5180)),
          step(apData(1.0, 14).tsf(1400).frequency(5180)), step(apData(1.0, 15).tsf(1500).frequency(5180)),
          step(clientBA(1.001, 10, bitRange(0, 2)).tsf(2000).frequency(5180))},
         Direction::downlink,
         makeCounts(1, 3, 0, [](auto& c) {
             // Six MPDUs, 10 to 15, were heard and the bitmap ends at 12. The three above it are
             // tail lost; captured counts the three acknowledged ones that the sensor had heard
             // itself.
             c.tailLost = 3;
             c.captured = 3;
         }),
         [&](const BlockAckTracker& t) {
             const auto& f = flowOf(t, downlinkFlow);
             EXPECT_EQ(f.tailLost.size(), 3u);
             // The Block Ack uses up the burst, so the next one does not find the same MPDUs
             // again.
             EXPECT_TRUE(f.sent.empty());
             EXPECT_FALSE(f.outcome.contains(13)); // not settled
         }},
        {"a later Block Ack for a tail-lost MPDU delivers it as a later attempt",
         {step(apData(1.0, 10).tsf(1000)), step(apData(1.0, 11).tsf(1100)), step(apData(1.0, 12).tsf(1200)),
          step(clientBA(1.001, 10, bitRange(0, 0)).tsf(2000)), step(clientBA(1.01, 11, bitRange(0, 0)).tsf(11000))},
         Direction::downlink,
         makeCounts(2, 2, 0, [](auto& c) {
             // Number 11 was tail lost but never settled, so its acknowledgement counts as a
             // delivery, unlike that of a number reported missing. The tail-lost count keeps it:
             // the first attempt was lost all the same.
             c.tailLost = 2;
             c.captured = 2;
         }),
         [](const BlockAckTracker& t) { EXPECT_EQ(t.retried.size(), 1u); }},
        {"MPDUs heard on another frequency or too long before are not in the burst",
         {step(apData(1.0, 10).tsf(1000).frequency(5180)), step(apData(1.0, 11).tsf(1100).frequency(5500)),
          step(apData(0.9, 12)), step(clientBA(1.0, 10, bitRange(0, 0)).tsf(2000).frequency(5180))},
         Direction::downlink,
         makeCounts(1, 1, 0, [](auto& c) { c.captured = 1; }),
         {}},
        {"without TSFs the burst is the last 50 ms of capture time",
         {step(apData(0.96, 10)), step(apData(0.97, 11)), step(clientBA(1.0, 10, bitRange(0, 0)))},
         Direction::downlink,
         makeCounts(1, 1, 0, [](auto& c) {
             // The window reaches back from 1.0 to 0.95, so 10 and 11 at 0.96 and 0.97 are both in
             // the burst. In the case above, the MPDU at 0.9 is too old.
             c.captured = 1;
             c.tailLost = 1;
         }),
         {}},
        {"EAPOL frames are captured but never tail lost",
         {step(apData(1.0, 10).tsf(1000)), step(apData(1.0, 11).tsf(1100).eapolType(3)),
          step(clientBA(1.001, 10, bitRange(0, 0)).tsf(2000)), step(clientBA(1.002, 11, bitRange(0, 0)).tsf(3000))},
         Direction::downlink,
         makeCounts(2, 2, 0, [](auto& c) { c.captured = 2; }),
         {}},
        {"giving up a tail-lost MPDU takes it out of the tail-lost count",
         {step(apData(1.0, 10).tsf(1000)), step(apData(1.0, 11).tsf(1100)), step(apData(1.0, 12).tsf(1200)),
          step(clientBA(1.001, 10, bitRange(0, 0)).tsf(2000)), step(apBAR(1.01, 13))},
         Direction::downlink,
         makeCounts(1, 1, 2, [](auto& c) {
             // The request with start 13 gives up 11 and 12, which leave the tail-lost count so
             // that no number is in both. The give-up keeps the times of those two tail losses in
             // fromTail, to put them back if it is flushed.
             c.captured = 1;
             c.givenUp = 2;
         }),
         [](const BlockAckTracker& t) { EXPECT_EQ(t.recentGiveUps.at(0).fromTail, (std::vector<double>{1.001, 1.001})); }},
        {"a disconnect flushes the give-ups of the last flush window and restores their tail losses",
         {step(apData(1.0, 10).tsf(1000)), step(apData(1.0, 11).tsf(1100)), step(apData(1.0, 12).tsf(1200)),
          step(clientBA(1.001, 10, bitRange(0, 0)).tsf(2000)), step(apBAR(1.01, 16)), step(deauth(1.1, ap, client))},
         Direction::downlink,
         makeCounts(1, 1, 0, [](auto& c) {
             // The request with start 16 gave up 11 to 15. The disconnect follows within 0.1 s, so
             // all five move from failed and givenUp to flushed, and 11 and 12 become tail lost
             // again. In the next case 0.3 s have passed and the give-up stands.
             c.captured = 1;
             c.flushed = 5;
             c.tailLost = 2;
         }),
         [](const BlockAckTracker& t) { EXPECT_TRUE(t.recentGiveUps.empty()); }},
        {"give-ups older than the flush window stay given up and are forgotten at the disconnect",
         {step(clientBA(1.0, 100, bitRange(0, 3))), step(apBAR(1.2, 114)), step(deauth(1.5, client, ap))},
         Direction::downlink,
         makeCounts(1, 4, 10, [](auto& c) { c.givenUp = 10; }),
         [](const BlockAckTracker& t) { EXPECT_TRUE(t.recentGiveUps.empty()); }},
        {"a disconnect from another AP flushes nothing",
         {step(clientBA(1.0, 100, bitRange(0, 3))), step(apBAR(1.2, 114)),
          step(FrameBuilder::management(FrameType::disassociation, client, stranger, stranger).time(1.25))},
         Direction::downlink,
         makeCounts(1, 4, 10, [](auto& c) { c.givenUp = 10; }),
         [](const BlockAckTracker& t) { EXPECT_EQ(t.recentGiveUps.size(), 1u); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tracker = run(c.steps);
        const auto found = tracker.whole.find(c.direction);
        // A direction without an entry is compared as zero counts.
        EXPECT_EQ(found == tracker.whole.end() ? BlockAckCounts{} : found->second, c.whole);
        // Catches a frame booked in the wrong direction, which the comparison above would miss if
        // it was booked in both.
        EXPECT_FALSE(tracker.whole.contains(c.direction == Direction::uplink ? Direction::downlink : Direction::uplink));
        if (c.check) c.check(tracker);
    }
}

TEST(BlockAckSettlementTest, FlushAtADisconnectCreditsTheBucketOfTheGiveUp) {
    // The request at 0.95 gives up 104 to 109 in the interval that starts at 0, the disconnect
    // comes in the next. The six are corrected where they were counted; booked at the disconnect,
    // one interval would keep a false loss and the other go negative.
    auto tracker = run({step(clientBA(0.5, 100, bitRange(0, 3))), step(apBAR(0.95, 110)), step(deauth(1.05, ap, client))});
    const auto intervals = tracker.intervals();
    ASSERT_EQ(intervals.size(), 1u); // the disconnect's own interval gets nothing
    EXPECT_EQ(intervals[0].start, 0);
    EXPECT_EQ(intervals[0].counts.at(Direction::downlink),
              makeCounts(1, 4, 0, [](auto& c) { c.flushed = 6; }));
}

TEST(BlockAckTrackerTest, BlockAcksSettleTheDirectionOfTheAcknowledgedData) {
    struct Case {
        const char* name;
        Frame frame;
        std::map<Direction, std::int64_t> delivered;
    };
    const std::vector<Case> cases = {
        {"the client's Block Ack settles the downlink", clientBA(1, 10, bitmap({0})), {{Direction::downlink, 1}}},
        {"the AP's Block Ack settles the uplink", apBA(1, 10, bitmap({0})), {{Direction::uplink, 1}}},
        {"a Block Ack between strangers changes nothing",
         clientBA(1, 10, bitmap({0})).ta(stranger), {}},
        {"a basic Block Ack settles nothing", clientBA(1, 10, bitmap({0})).blockAckType(0), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tracker = run({step(c.frame)});
        std::map<Direction, std::int64_t> delivered;
        // An ignored frame must leave no entry at all: a direction with zero counts would make
        // this map differ from the empty one expected.
        for (const auto& [direction, counts] : tracker.whole) delivered[direction] = counts.delivered;
        EXPECT_EQ(delivered, c.delivered);
    }
}

TEST(BlockAckTrackerTest, ABlockAckAnswersTheRequestOnlyWithinTheAnswerWindow) {
    struct Case {
        const char* name;
        Frame request;
        Frame answer;
        std::int64_t settledTID;
    };
    // The request names TID 5 and the answer TID 0, so the TID that gets settled shows whether the
    // two were paired.
    const auto bar = [](double time, std::optional<std::int64_t> tsf) {
        return FrameBuilder(FrameType::blockAckRequest).time(time).tsf(tsf).ra(client).ta(ap).compressedBlockAck(5, 200);
    };
    const auto ba = [](double time, std::optional<std::int64_t> tsf, std::int64_t start = 200) {
        return clientBA(time, start, bitmap({0})).tsf(tsf);
    };
    // With a TSF on both frames only their difference counts: 150 pairs them although the capture
    // times are 0.5 s apart, 201 does not. If either lacks one, capture time decides: 4 ms pairs,
    // 6 ms does not, and an answer stamped before its request never does. The starts must match as
    // well.
    const std::vector<Case> cases = {
        {"by TSF within ctsWindow", bar(1.0, 1000), ba(1.5, 1150), 5},
        {"by TSF beyond ctsWindow", bar(1.0, 1000), ba(1.0, 1201), 0},
        {"without TSF within blockAckAnswer", bar(1.0, 1000), ba(1.004, std::nullopt), 5},
        {"without TSF beyond blockAckAnswer", bar(1.0, std::nullopt), ba(1.006, 1100), 0},
        {"stamped before its request", bar(1.0, std::nullopt), ba(0.999, std::nullopt), 0},
        {"with another start", bar(1.0, 1000), ba(1.0, 1100, 201), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tracker = run({step(c.request), step(c.answer)});
        EXPECT_FALSE(tracker.request); // consumed either way
        ASSERT_EQ(tracker.settledByTID.size(), 1u);
        EXPECT_EQ(tracker.settledByTID[0].tid, c.settledTID);
        EXPECT_TRUE(tracker.flow({ap, client, c.settledTID}));
    }
}

TEST(BlockAckTrackerTest, ABasicBlockAckRequestIsIgnoredEntirely) {
    // Neither a pending request nor a flow may remain, or the start 5 would later serve as a place
    // to give up from.
    const auto tracker = run({step(FrameBuilder(FrameType::blockAckRequest).time(1).ra(client).ta(ap).blockAckType(0).blockAckStart(5))});
    EXPECT_FALSE(tracker.request);
    EXPECT_TRUE(tracker.flows->empty());
}

TEST(BlockAckTrackerTest, MultiSTABlockAcksCountTheClientsEntries) {
    const auto association = AssociationID::make(5, client, ap, {ap});
    struct Case {
        const char* name;
        Frame frame;
        BlockAckCounts uplink;
        std::vector<BlockAckTracker::Settled> settled;
    };
    // The entry for AID 7 comes first, so the tracker has to pass over a foreign entry and still
    // find the client's. Were both counted, the result would be 12 instead of 4.
    const auto broadcastFrom = [](MACAddress from) {
        return FrameBuilder(FrameType::blockAck).time(2).ra(broadcast).ta(from)
            .multiSTAEntry({7, 0, 0, 30, bitRange(0, 7)})
            .multiSTAEntry({5, 0, 0, 10, bitRange(0, 3)});
    };
    const std::vector<Case> cases = {
        {"broadcast: only the entry of the client's AID counts", broadcastFrom(ap), makeCounts(1, 4, 0),
         {{2, Direction::uplink, 0, 4}}},
        {"broadcast from a transmitter outside the association is ignored", broadcastFrom(stranger), {}, {}},
        {"an all-ack counts one Block Ack and one delivered MPDU", allAck(2, 14), makeCounts(1, 1, 0), {}},
        {"a single-MPDU ack also settles its TID", allAck(2, 3), makeCounts(1, 1, 0), {{2, Direction::uplink, 3, 1}}},
        {"an ack of TID 10 is skipped", allAck(2, 10), {}, {}},
        {"an all-ack for another station's AID is ignored", allAck(2, 14, stranger, 9), {}, {}},
        {"an all-ack for the client's AID counts whatever the receiver", allAck(2, 14, stranger, 5), makeCounts(1, 1, 0), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BlockAckTracker tracker({client}, EngineConfiguration::defaults());
        // Must be set before the frame is added, which is why this test does not use run(). The
        // AID 5 in it is what picks the client's entries.
        tracker.association = association;
        tracker.add(c.frame);
        const auto found = tracker.whole.find(Direction::uplink);
        EXPECT_EQ(found == tracker.whole.end() ? BlockAckCounts{} : found->second, c.uplink);
        EXPECT_EQ(tracker.settledByTID, c.settled);
    }
}

TEST(BlockAckTrackerTest, AcknowledgementsWithoutBitmapWaitInTheFlowsOfTheirTID) {
    BlockAckTracker tracker({client}, EngineConfiguration::defaults());
    // These two Block Acks open the flows of TIDs 0 and 3 in which the acks then wait.
    tracker.add(apBA(1.0, 10, bitmap({0}), 0));
    tracker.add(apBA(1.0, 10, bitmap({0}), 3));
    tracker.add(allAck(1.1, 3));
    EXPECT_TRUE(tracker.flow({client, ap, 0})->acks.empty());
    EXPECT_EQ(tracker.flow({client, ap, 3})->acks.size(), 1u);
    tracker.add(allAck(1.2, 14));
    // An ack that names no TID waits in both flows, since either may hold the MPDUs it covers.
    EXPECT_EQ(tracker.flow({client, ap, 0})->acks.size(), 1u);
    EXPECT_EQ(tracker.flow({client, ap, 3})->acks.size(), 2u);
    // Counts acks, not their copies: the second one waits in two flows but took a single number.
    EXPECT_EQ(tracker.nextAck, 2);
    EXPECT_EQ(tracker.deliveries, std::vector<Direction>{Direction::uplink});
}

TEST(BlockAckTrackerTest, AnAllAckCreditIsUsedByOneFlowOnly) {
    // One all-ack waits in the flows of TIDs 0 and 3. The flow of TID 0 cashes it first and uses
    // its credit: when the flow of TID 3 cashes its copy, all it covers is counted again.
    BlockAckTracker tracker({client}, EngineConfiguration::defaults());
    tracker.add(apBA(1.0, 100, bitmap({0}), 0));
    tracker.add(apBA(1.0, 500, bitmap({0}), 3));
    tracker.add(allAck(1.1));
    // One for each bitmap and one for the all-ack.
    EXPECT_EQ(tracker.whole.at(Direction::uplink).delivered, 3);
    tracker.add(apBA(1.2, 106, bitmap({0}), 0)); // covers 101...105: 5, one was counted
    EXPECT_EQ(tracker.whole.at(Direction::uplink).delivered, 3 + 4 + 1);
    // Using the credit in one flow clears it in the other's copy. Left set, it would be taken off
    // twice and the total would end at 10. The numbers 100 to 106 and 500 to 503 are 11, as the
    // last line expects.
    EXPECT_FALSE(tracker.flow({client, ap, 3})->acks.at(0).credit);
    tracker.add(apBA(1.3, 503, bitmap({0}), 3)); // covers 501, 502 without credit
    EXPECT_EQ(tracker.whole.at(Direction::uplink).delivered, 3 + 4 + 1 + 2 + 1);
}

TEST(BlockAckTrackerTest, WakeBurstsCountTheDownlinkInsideThem) {
    BlockAckTracker tracker({client}, EngineConfiguration::defaults());
    tracker.add(FrameBuilder::data(ap, client, ap, FrameType::nullData).time(10.0), Change::wake(2.0));
    ASSERT_EQ(tracker.wakes->size(), 1u);
    // Without a doze the burst lasts half a second from the wake.
    EXPECT_EQ(tracker.wakes->back().end, 10.5);
    tracker.add(apData(10.1, 20).retry());
    tracker.add(apData(10.1, 21));
    tracker.add(apData(10.1, 22).eapolType(3)); // EAPOL is captured but not a burst data frame
    // Delivers 20 and 22 and reports 21 missing. 22 counts as delivered in the burst although, as
    // EAPOL, it is not among its data frames.
    tracker.add(clientBA(10.2, 20, bitmap({0, 2})));
    tracker.add(apBAR(10.3, 26)); // gives up 23, 24, 25
    tracker.add(FrameBuilder::data(ap, client, ap, FrameType::nullData).time(10.4), Change::dozing());
    // Still before the planned end of 10.5, so only the doze at 10.4 can keep it out of
    // dataFrames.
    tracker.add(apData(10.45, 30)); // after the burst ended with the doze
    const auto& burst = tracker.wakes->back();
    EXPECT_EQ(burst.end, 10.4);
    EXPECT_EQ(burst.dataFrames, 2);
    EXPECT_EQ(burst.retries, 1);
    EXPECT_EQ(burst.delivered, 2);
    EXPECT_EQ(burst.failed, 1 + 3);
    // A doze after the burst ended does not move its end.
    tracker.add(FrameBuilder::data(ap, client, ap, FrameType::nullData).time(11.0), Change::dozing());
    EXPECT_EQ(tracker.wakes->back().end, 10.4);
    // The flush of the give-up takes it out of the burst again.
    tracker.add(deauth(10.5, ap, client));
    EXPECT_EQ(tracker.wakes->back().failed, 1);
}

TEST(BlockAckTrackerTest, ASuccessfulReassociationRemovesTheFlowsOfThePair) {
    const auto response = [](std::int64_t status) {
        return FrameBuilder::management(FrameType::reassociationResponse, client, ap, ap).time(3).statusCode(status);
    };
    // Status 0 is success; 17 stands for a refusal, after which the flows must survive.
    for (const auto& [status, kept] : {std::pair{0, false}, std::pair{17, true}}) {
        SCOPED_TRACE(status);
        // Three flows: both directions of the pair, with different TIDs, and one from the client
        // to another station, which is kept in either case.
        auto tracker = run({step(clientBA(1, 10, bitmap({0}))), step(apBA(1, 10, bitmap({0}), 6)),
                            step(FrameBuilder::data(stranger, client, ap).time(1).sequence(3)), step(response(status))});
        EXPECT_EQ(tracker.flow(downlinkFlow) != nullptr, kept);
        EXPECT_EQ(tracker.flow({client, ap, 6}) != nullptr, kept);
        EXPECT_TRUE(tracker.flow({client, stranger, 0}));
        EXPECT_EQ(tracker.whole.at(Direction::downlink).delivered, 1); // counts stay
    }
}

TEST(BlockAckTrackerTest, LinksOfOneDeviceShareTheirFlowsThroughTheMLDAddress) {
    const MACAddress otherLink = mac("02:00:00:00:00:12");
    const MACAddress mld = mac("02:00:00:00:00:20");
    BlockAckTracker tracker({client, otherLink, mld}, EngineConfiguration::defaults());
    // Both link addresses lead to one MLD address, which takes their place in the flow key.
    // Without the map the two Block Acks would open two flows and count 102 and 103 twice, 8
    // instead of 6.
    tracker.mldAddress = {{client, mld}, {otherLink, mld}};
    tracker.add(clientBA(1.0, 100, bitRange(0, 3)));
    tracker.add(FrameBuilder(FrameType::blockAck).time(1.1).ra(ap).ta(otherLink).compressedBlockAck(0, 102, bitRange(0, 3)));
    EXPECT_EQ(tracker.whole.at(Direction::downlink).delivered, 6); // 102 and 103 once
    EXPECT_TRUE(tracker.flow({ap, mld, 0}));
    EXPECT_EQ(tracker.flows->size(), 1u);
}

TEST(BlockAckTrackerTest, AnOverlongBitmapIsReadOnlyUpToTheLargestBlockAck) {
    std::vector<std::uint8_t> huge(1024, 0xFF); // 8192 bits, twice around the sequence space
    const auto tracker = run({step(clientBA(1.0, 0, huge))});
    // Bits beyond the limit are not read. Read in full, the bitmap would come back to number 0 at
    // bit 4096 and settle the same numbers under a second meaning.
    EXPECT_EQ(tracker.whole.at(Direction::downlink).delivered, 1024);
    EXPECT_EQ(tracker.flow(downlinkFlow)->largest, 1024);
}

TEST(BlockAckTrackerTest, CopiesShareStateUntilOneOfThemChanges) {
    auto tracker = run({step(clientBA(1.0, 100, bitRange(0, 3))), step(apBA(1.0, 10, bitmap({0})))});
    const auto snapshot = tracker;
    EXPECT_TRUE(snapshot.flows.sharesBoxWith(tracker.flows));
    // The change clones the outer box and the box of the downlink flow before writing, so the
    // snapshot keeps the old contents.
    tracker.add(clientBA(1.1, 104, bitRange(0, 1)));
    EXPECT_FALSE(snapshot.flows.sharesBoxWith(tracker.flows));
    // Only the flow the frame touched was cloned; the other is still shared.
    EXPECT_TRUE(snapshot.flows->at(uplinkFlow).sharesBoxWith(tracker.flows->at(uplinkFlow)));
    EXPECT_EQ(snapshot.whole.at(Direction::downlink).delivered, 4);
    EXPECT_EQ(tracker.whole.at(Direction::downlink).delivered, 6);
    EXPECT_EQ(snapshot.flow(downlinkFlow)->next, 104);
}

TEST(BlockAckTrackerTest, CountsOfAWindowSumItsBuckets) {
    // The three Block Acks deliver 2, 3 and 4 MPDUs in three different one-second buckets. The
    // window from 1 to 3 takes the last two, 3 + 4, and no window takes all nine.
    const auto tracker = run({step(clientBA(0.5, 100, bitRange(0, 1))), step(clientBA(1.5, 102, bitRange(0, 2))),
                              step(clientBA(2.5, 105, bitRange(0, 3)))});
    EXPECT_EQ(tracker.counts(TimeWindow{1, 3}).at(Direction::downlink).delivered, 7);
    EXPECT_EQ(tracker.counts().at(Direction::downlink).delivered, 9);
    // Without a bucket in the window the map is empty rather than filled with zeros.
    EXPECT_TRUE(tracker.counts(TimeWindow{10, 20}).empty());
}

} // namespace
} // namespace veltrane
