// A seeded random run of a busy link: Block Acks with random bitmaps around a moving window,
// requests, acknowledgements without bitmap, data, retries, power save, disconnects and
// reassociations. After every frame the counts must stay consistent whatever the rules decided.

#include "analysis/BlockAckTracker.hpp"
#include "analysis/LinkMetrics.hpp"

#include "DataSumsOfBuckets.hpp"
#include "FrameBuilder.hpp"

#include <gtest/gtest.h>

#include <random>

namespace veltrane {
namespace {

using testing::FrameBuilder;
using testing::mac;
namespace FrameType = testing::FrameType;

// Feeds long, repeatable streams of random frames through the metrics and the Block Ack tracker
// and checks relations between the counts that must hold whichever way a frame was judged.
// RandomLink makes the next frame from a seed. Link passes it to the metrics first and on to the
// tracker only if it was counted, and the two expect functions compare totals, buckets and their
// unboxed copies. The test also copies the link mid-run and later rebuilds that state from the
// recorded frames, to show that a copy keeps its own state.
const MACAddress ap = mac("02:00:00:00:00:01");
const MACAddress client = mac("02:00:00:00:00:02");
const MACAddress stranger = mac("02:00:00:00:00:03");

class RandomLink {
public:
    explicit RandomLink(unsigned seed) : random_(seed) {}

    Frame next() {
        // A pause of up to 2.5 s can outlast the flow timeout and make the tracker start a flow
        // anew, while steps below 20 ms keep it going. The TSF advances on its own and does not
        // follow these pauses.
        time_ += pick(0.0, 1.0) < 0.02 ? pick(0.5, 2.5) : pick(0.0, 0.02); // now and then a long pause
        tsf_ += static_cast<std::int64_t>(pick(10, 3000));
        const bool downlink = coin(0.6);
        const MACAddress sender = downlink ? ap : client;
        const MACAddress receiver = downlink ? client : ap;
        const std::int64_t tid = coin(0.8) ? 0 : 5;
        auto& window = downlink ? downlinkStart_ : uplinkStart_;
        // Jumps of up to 1500 fall on both sides of 1024, the distance beyond which a Block Ack
        // start resets its flow. Through the reference the jump stays in the member of the chosen
        // direction.
        if (coin(0.05)) window = (window + integer(0, 1500)) % 4096;
        const std::int64_t sequence = (window + integer(0, 80)) % 4096;
        const double kind = pick(0.0, 1.0);
        FrameBuilder frame;
        if (kind < 0.35) {
            frame = FrameBuilder::data(receiver, sender, ap).sequence(sequence).tid(tid).retry(coin(0.2));
            if (coin(0.03)) frame.eapolType(3);
        } else if (kind < 0.7) {
            // The receiver of the data answers.
            const std::int64_t start = coin(0.1) ? (window + 4096 - integer(0, 70)) % 4096 : sequence;
            // The answer travels against the data, so the addresses are swapped. One start in ten
            // lies up to 70 behind the window; 4096 is added before the subtraction because %
            // keeps the sign: window 10 less 70 gives 4036, not -60.
            frame = FrameBuilder(FrameType::blockAck).ra(sender).ta(receiver).compressedBlockAck(tid, start, bits());
            if (coin(0.5)) window = (start + integer(0, 64)) % 4096;
        } else if (kind < 0.8) {
            frame = FrameBuilder(FrameType::blockAckRequest).ra(receiver).ta(sender)
                        .compressedBlockAck(tid, (window + integer(0, 100)) % 4096);
        } else if (kind < 0.88) {
            // AID 5 is the one Link gives the client. This form has no bitmap; the one below has,
            // and takes its start from the uplink window because the AP acknowledges what the
            // client sent.
            Frame::MultiSTAEntry entry{5, 1, coin(0.5) ? 14 : tid, {}, {}};
            if (coin(0.3)) entry = {5, 0, tid, (uplinkStart_ + integer(0, 60)) % 4096, bits()};
            frame = FrameBuilder(FrameType::blockAck).ra(coin(0.5) ? client : mac("ff:ff:ff:ff:ff:ff")).ta(ap)
                        .multiSTAEntry(entry);
        } else if (kind < 0.96) {
            frame = FrameBuilder::data(ap, client, ap, FrameType::nullData).powerManagement(coin(0.5));
        } else if (kind < 0.985) {
            frame = FrameBuilder::management(coin(0.5) ? FrameType::deauthentication : FrameType::disassociation,
                                             receiver, coin(0.8) ? sender : stranger, ap);
        } else {
            frame = FrameBuilder::management(FrameType::reassociationResponse, client, ap, ap).statusCode(coin(0.8) ? 0 : 1);
        }
        frame.time(time_).frequency(coin(0.9) ? 5180 : 5500);
        // One frame in five has no TSF, so the tracker also has to work from capture time alone.
        if (coin(0.8)) frame.tsf(tsf_);
        frame.number(++number_);
        return frame;
    }

private:
    double pick(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random_); }
    std::int64_t integer(std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(random_);
    }
    bool coin(double p) { return pick(0.0, 1.0) < p; }
    std::vector<std::uint8_t> bits() {
        std::vector<std::uint8_t> b(coin(0.9) ? 8 : 32, 0);
        const double density = pick(0.0, 1.0);
        const auto n = static_cast<int>(b.size()) * 8;
        // Bits from top upwards stay zero, so the highest acknowledged number varies; a top of 0
        // gives an empty bitmap.
        const int top = static_cast<int>(integer(0, n));
        for (int i = 0; i < top; ++i)
            if (coin(density)) b[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(1u << (i % 8));
        return b;
    }

    // Each draw advances this one generator, so an added or reordered draw changes the rest of the
    // run. The standard fixes the engine but not the distributions: one seed can give other frames
    // with another standard library.
    std::mt19937 random_;
    double time_ = 1000.0;
    std::int64_t tsf_ = 1'000'000;
    std::int64_t number_ = 0;
    std::int64_t downlinkStart_ = 0;
    std::int64_t uplinkStart_ = 2000;
};

struct Link {
    LinkMetrics metrics{EngineConfiguration::defaults()};
    BlockAckTracker blockAcks{{client}, EngineConfiguration::defaults()};

    Link() { blockAcks.association = AssociationID::make(5, client, ap, {ap}); }

    void add(const Frame& frame) {
        // The metrics must see the frame first: they decide whether it counts and find the power
        // save change that the tracker is given with it.
        const auto added = metrics.add(frame, blockAcks.client, blockAcks.mldAddress,
                                       blockAcks.association->aidFor(frame.ta), Radio::capA);
        if (added.counted) blockAcks.add(frame, added.change);
    }
};

void expectConsistent(const Link& link) {
    std::map<Direction, BlockAckCounts> sum;
    for (const auto& [index, directions] : link.blockAcks.buckets)
        for (const auto& [direction, counts] : *directions) {
            sum[direction] += counts;
            // A given-up number is counted as failed too. A flush takes it out of both, in the
            // bucket of the give-up; taken from another bucket it could push a count below zero
            // there.
            ASSERT_LE(counts.givenUp, counts.failed) << "bucket " << index;
            ASSERT_GE(counts.givenUp, 0) << "bucket " << index;
            ASSERT_GE(counts.flushed, 0) << "bucket " << index;
            ASSERT_GE(counts.tailLost, 0) << "bucket " << index;
        }
    // The totals are kept beside the buckets, so a change booked in only one of the two shows
    // here.
    ASSERT_EQ(sum, link.blockAcks.whole);
    // Each confirmation pairs with a failure, though not always in the same interval.
    for (const auto& [direction, counts] : sum) ASSERT_LE(counts.confirmedByRetry, counts.failed + counts.flushed);
    for (const auto& burst : *link.blockAcks.wakes) ASSERT_GE(burst.failed, 0);
    const auto& powerSave = link.metrics.powerSaveState;
    // Two has_value results that differ mean that exactly one is set: the client is either dozing
    // or awake, from the first frame on.
    ASSERT_NE(powerSave.dozingSince.has_value(), powerSave.awakeSince.has_value());
}

// The unboxed copies hold what the boxes hold, bucket by bucket. Both only grow, so a difference
// once made stays for the next check: a walk over every bucket after every frame would make the run
// quadratic in its length.
void expectUnboxedAsBoxed(const Link& link) {
    ASSERT_EQ(link.blockAcks.flatBuckets.size(), link.blockAcks.buckets.size());
    // Walks both containers in step; the size check above keeps flat from running past the end.
    for (auto flat = link.blockAcks.flatBuckets.begin(); const auto& [index, directions] : link.blockAcks.buckets) {
        ASSERT_EQ(flat->first, index);
        const std::map<Direction, BlockAckCounts> unboxed(flat->second.begin(), flat->second.end());
        ASSERT_EQ(unboxed, *directions) << "bucket " << index;
        ++flat;
    }
    ASSERT_EQ(testing::unboxedSums(link.metrics), testing::summedBuckets(link.metrics));
}

TEST(BlockAckPropertyTest, CountsStayConsistentAfterEveryFrame) {
    for (const unsigned seed : {1u, 7u, 2024u}) {
        SCOPED_TRACE(seed);
        RandomLink random(seed);
        Link link;
        std::vector<Frame> frames;
        std::optional<Link> snapshot;
        std::size_t snapshotAt = 0;
        for (int i = 0; i < 20000; ++i) {
            frames.push_back(random.next());
            link.add(frames.back());
            // A failed ASSERT leaves only the helper it stands in; this wrapper ends the test as
            // well.
            ASSERT_NO_FATAL_FAILURE(expectConsistent(link)) << "after frame " << frames.back().number;
            if (i % 250 == 0) {
                ASSERT_NO_FATAL_FAILURE(expectUnboxedAsBoxed(link)) << "after frame " << frames.back().number;
            }
            if (i == 7000) {
                snapshot = link;
                // At i = 7000 the list holds 7001 frames, the number the replay has to feed to
                // reach the same state.
                snapshotAt = frames.size();
            }
        }
        // The last check in the loop came at i = 19750; this one covers the 249 frames after it.
        ASSERT_NO_FATAL_FAILURE(expectUnboxedAsBoxed(link));
        ASSERT_NO_FATAL_FAILURE(expectUnboxedAsBoxed(*snapshot));
        // The run exercised every rule, or the checks above proved little.
        const auto& down = link.blockAcks.whole.at(Direction::downlink);
        const auto& up = link.blockAcks.whole.at(Direction::uplink);
        EXPECT_GT(down.delivered, 0);
        EXPECT_GT(down.failed, 0);
        EXPECT_GT(down.givenUp, 0);
        EXPECT_GT(down.flushed, 0);
        EXPECT_GT(down.tailLost, 0);
        EXPECT_GT(down.confirmedByRetry, 0);
        EXPECT_GT(down.empty, 0);
        EXPECT_GT(up.delivered, 0);
        EXPECT_FALSE(link.blockAcks.wakes->empty());

        // A copy taken mid-run is untouched by everything the original did afterwards.
        Link replay;
        for (std::size_t i = 0; i < snapshotAt; ++i) replay.add(frames[i]);
        EXPECT_TRUE(snapshot->blockAcks == replay.blockAcks);
        EXPECT_TRUE(snapshot->metrics == replay.metrics);
    }
}

} // namespace
} // namespace veltrane
