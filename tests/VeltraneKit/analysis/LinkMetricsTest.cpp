/*
 * Checks how frames become per-interval link counts. A frame is first placed, which decides
 * whether this radio's copy counts for the link, and then goes into the bucket of its interval and
 * frequency, with sequence gaps, airtime and power-save changes worked out from state kept between
 * frames. That state makes the order of the add calls part of most tests. The last tests check
 * that copies share untouched buckets and that the running data sums agree with sums taken over
 * the buckets.
 */
#include "analysis/LinkMetrics.hpp"

#include "analysis/Airtime.hpp"

#include "DataSumsOfBuckets.hpp"
#include "FrameBuilder.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace veltrane {
namespace {

using testing::FrameBuilder;
using testing::summedBuckets;
using testing::unboxedSums;
using testing::mac;
namespace FrameType = testing::FrameType;

const MACAddress ap = mac("02:00:00:00:00:01");
const MACAddress client = mac("02:00:00:00:00:02");
const MACAddress other = mac("02:00:00:00:00:03");
const MACAddress otherAP = mac("02:00:00:00:00:04");
const MACAddress broadcast = mac("ff:ff:ff:ff:ff:ff");
const std::set<MACAddress> clients{client};
const std::map<MACAddress, MACAddress> noMLD;

// Channel 36 at 80 MHz: 5180...5240, primary 5180.
const ChannelInfo channel36 = ChannelInfo::make(Band::ghz5, 36, 80, 5210);

// The map is captured by value, so the lookup outlives its argument. A lookup over an empty map,
// which knows no BSS, is a different case from an empty lookup, where the frame's frequency is
// taken as the link.
LinkMetrics::ChannelLookup knows(std::map<MACAddress, ChannelInfo> channels) {
    return [channels](MACAddress bss) -> std::optional<ChannelInfo> {
        const auto found = channels.find(bss);
        if (found == channels.end()) return std::nullopt;
        return found->second;
    };
}

// The sequence number is fixed at 1, so repeated frames look like duplicates and add no gaps
// unless a test sets its own.
FrameBuilder downlink(double time, std::int64_t frequency) {
    return std::move(FrameBuilder::data(client, ap, ap).time(time).frequency(frequency).sequence(1));
}

// One received copy of a frame; counted is the expected answer, not an input.
struct Heard {
    double time;
    std::optional<Radio> radio;
    std::int64_t frequency;
    bool ht;
    bool counted;
};

// Placement: which radio's copy of a frame counts.
TEST(LinkMetricsPlacementTest, ChoosesOneRadioPerLink) {
    struct Case {
        const char* name;
        LinkMetrics::ChannelLookup lookup;
        std::vector<Heard> frames;
    };
    const auto table = knows({{ap, channel36}});
    const auto unknown = knows({});
    const std::vector<Case> cases = {
        {"both radios on the primary: capA's copy counts",
         table,
         {{1.0, Radio::capA, 5180, false, true}, {1.0, Radio::capB, 5180, false, false}}},
        {"capA tuned elsewhere, capB on the link: capB's copy counts",
         table,
         {{1.0, Radio::capA, 5500, false, false}, {1.0, Radio::capB, 5180, false, true}}},
        {"a radio inside the channel but off its primary counts while no radio is on the primary",
         table,
         {{1.0, Radio::capB, 5220, false, true}, {1.1, Radio::capA, 5200, false, false}}},
        {"a radio on the primary takes over from the first radio that heard the link",
         table,
         {{1.0, Radio::capB, 5220, false, true}, {1.1, Radio::capA, 5180, false, true},
          {1.1, Radio::capB, 5220, false, false}}},
        {"a frame of an unknown radio always counts", table, {{1.0, std::nullopt, 5500, false, true}}},
        {"without a lookup the frame's frequency is the link",
         {},
         {{1.0, Radio::capB, 5500, false, true}, {1.0, Radio::capA, 5180, false, true},
          {1.1, Radio::capB, 5180, false, false}}},
        {"an unknown BSS is held by the first radio that decodes a non-legacy frame of it",
         unknown,
         {{1.0, Radio::capA, 5180, false, false}, // legacy: not yet decoded wide
          {1.1, Radio::capA, 5180, true, true},
          {1.2, Radio::capB, 5200, true, false}, // the other radio waits
          {1.7, Radio::capB, 5200, true, false},
          {2.3, Radio::capB, 5200, true, true}, // alone for a second: it takes over
          {2.4, Radio::capA, 5180, true, false}}},
        {"a frame of the holder resets the handover clock",
         unknown,
         {{1.0, Radio::capA, 5180, true, true},
          {1.2, Radio::capB, 5200, true, false},
          {1.9, Radio::capA, 5180, true, true},
          {2.3, Radio::capB, 5200, true, false},
          {3.3, Radio::capB, 5200, true, true}}},
        {"a holder that retuned lets the BSS go at once",
         unknown,
         {{1.0, Radio::capA, 5180, true, true},
          {1.1, Radio::capA, 2412, false, false}, // a legacy frame of another unknown BSS
          {1.2, Radio::capB, 5200, true, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh metrics for each case, since the tuning and the holder of a BSS carry over from
        // frame to frame.
        LinkMetrics metrics(EngineConfiguration::defaults());
        for (const auto& h : c.frames) {
            SCOPED_TRACE(h.time);
            auto frame = downlink(h.time, h.frequency);
            // The distinction matters for a BSS without a known channel: a legacy frame does not
            // make the radio its holder, an HT one does.
            if (h.ht) frame.ht(7);
            else frame.phy(5).dataRate(24);
            // Moved to another AP and station, so that the frame affects the first BSS only by
            // showing that capA has left 5180. That frees the BSS for capB 0.1 s later, without
            // the one-second wait.
            if (h.frequency == 2412) frame.ta(otherAP).ra(other);
            EXPECT_EQ(metrics.add(frame, clients, noMLD, std::nullopt, h.radio, c.lookup).counted, h.counted);
        }
    }
}

// Counted tells that the frame was placed, not that it belongs to the client: the strangers' frame
// returns true and updates the radio's tuning and last time, yet creates no direction. The fourth
// argument, 5, is the client's AID; the trigger names it twice and the multi-STA block ack once,
// hence {2, 1}.
TEST(LinkMetricsPlacementTest, FramesOfOtherStationsStillTuneTheRadiosAndCountTheClientsOFDMA) {
    LinkMetrics metrics(EngineConfiguration::defaults());
    const Frame trigger = FrameBuilder(FrameType::trigger).time(3.0).ra(broadcast).ta(ap).frequency(5180).triggerAIDs({5, 9, 5});
    const Frame multiSTA = FrameBuilder(FrameType::blockAck).time(3.1).ra(broadcast).ta(ap).frequency(5180)
                               .multiSTAEntry({5, 1, 14, {}, {}}).multiSTAEntry({9, 1, 14, {}, {}});
    const Frame strangers = FrameBuilder::data(other, otherAP, otherAP).time(3.2).frequency(5180).sequence(4);
    EXPECT_TRUE(metrics.add(trigger, clients, noMLD, 5, Radio::capA).counted);
    EXPECT_TRUE(metrics.add(multiSTA, clients, noMLD, 5, Radio::capA).counted);
    EXPECT_TRUE(metrics.add(strangers, clients, noMLD, std::nullopt, Radio::capA).counted);
    EXPECT_EQ(metrics.listening.at(Radio::capA), 5180);
    EXPECT_EQ(metrics.lastFrame.at(Radio::capA), 3.2);
    EXPECT_TRUE(metrics.clientAPs.empty());
    const auto* counts = metrics.interval(3, 5180);
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(counts->ofdma, (OFDMAMetrics{2, 1}));
    EXPECT_TRUE(counts->directions.empty());

    // Addressed to the client, every entry is the client's.
    const Frame toClient = FrameBuilder(FrameType::blockAck).time(3.3).ra(client).ta(ap).frequency(5180)
                               .multiSTAEntry({5, 1, 14, {}, {}}).multiSTAEntry({9, 1, 14, {}, {}});
    // No AID is passed here, because the receiver address alone settles it. Both entries are added
    // to the earlier one: 1 + 2 = 3.
    metrics.add(toClient, clients, noMLD, std::nullopt, Radio::capA);
    EXPECT_EQ(metrics.interval(3, 5180)->ofdma.multiSTAAcks, 3);
}

TEST(LinkMetricsPlacementTest, ListeningRestartsAfterASilenceOrARetune) {
    LinkMetrics metrics(EngineConfiguration::defaults());
    const auto add = [&](double time, std::int64_t frequency) {
        metrics.add(downlink(time, frequency), clients, noMLD, std::nullopt, Radio::capB);
        return metrics.listeningSince.at(Radio::capB);
    };
    EXPECT_EQ(add(1.0, 5180), 1.0);
    // 0.9 s after the last frame listening goes on. The next call comes 1.1 s later and starts it
    // anew at its own time, and the one after restarts it after just 0.5 s because the frequency
    // changed.
    EXPECT_EQ(add(1.9, 5180), 1.0);
    EXPECT_EQ(add(3.0, 5180), 3.0); // silent for more than radioSilence
    EXPECT_EQ(add(3.5, 5500), 3.5); // retuned
}

TEST(LinkMetricsTest, SequenceGapsPerTransmitterReceiverAndTID) {
    struct Case {
        const char* name;
        std::int64_t first;
        std::int64_t second;
        bool retry;
        std::int64_t gaps;
        std::int64_t last;
    };
    // The gap is the distance between the numbers less one, modulo 4096: from 4090 to 5 it is 10,
    // namely 4091 to 4095 and 0 to 4. From 300 back to 0 it would be 3795, and values from 256 up
    // count as a jump rather than as loss. The last number still moves to the new frame, except on
    // a retry.
    const std::vector<Case> cases = {
        {"across the wrap", 4090, 5, false, 10, 5},
        {"consecutive", 100, 101, false, 0, 101},
        {"a duplicate", 100, 100, false, 0, 100},
        {"a jump back is no gap", 300, 0, false, 0, 0},
        {"a gap of 255 counts", 0, 256, false, 255, 256},
        {"a gap of 256 does not", 0, 257, false, 0, 257},
        {"a retry neither counts nor updates", 100, 110, true, 0, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkMetrics metrics(EngineConfiguration::defaults());
        metrics.add(downlink(1.0, 5180).sequence(c.first), clients, noMLD, std::nullopt, std::nullopt);
        metrics.add(downlink(1.1, 5180).sequence(c.second).retry(c.retry), clients, noMLD, std::nullopt, std::nullopt);
        const auto& d = metrics.interval(1, 5180)->directions.at(Direction::downlink);
        EXPECT_EQ(d.sequenceGaps, c.gaps);
        EXPECT_EQ(d.retries, c.retry ? 1 : 0);
        // The key is transmitter, receiver and TID; a frame built without a TID is kept under 0.
        EXPECT_EQ(metrics.lastSequence.at({ap, client, 0}), c.last);
    }
}

TEST(LinkMetricsTest, SequencesOfTheLinksOfOneDeviceFollowTheirMLDAddresses) {
    const MACAddress secondLink = mac("02:00:00:00:00:12");
    const MACAddress mld = mac("02:00:00:00:00:20");
    const std::set<MACAddress> both{client, secondLink};
    // Both link addresses lead to one MLD address, so the links share a sequence: 10 on 5180 and
    // 14 on 6115 leave 3 missing, charged to the link of the second frame. Kept apart by link
    // address, neither would show a gap. The AP has no entry and keeps its own address in the key.
    const std::map<MACAddress, MACAddress> mldOf{{client, mld}, {secondLink, mld}};
    LinkMetrics metrics(EngineConfiguration::defaults());
    metrics.add(FrameBuilder::data(ap, client, ap).time(1).frequency(5180).sequence(10), both, mldOf, std::nullopt,
                Radio::capA);
    metrics.add(FrameBuilder::data(ap, secondLink, ap).time(1.1).frequency(6115).sequence(14), both, mldOf,
                std::nullopt, Radio::capB);
    EXPECT_EQ(metrics.interval(1, 6115)->directions.at(Direction::uplink).sequenceGaps, 3);
    EXPECT_EQ(metrics.lastSequence.at({mld, ap, 0}), 14);
}

TEST(LinkMetricsTest, CountsEachDirectionsFrames) {
    LinkMetrics metrics(EngineConfiguration::defaults());
    const auto add = [&](const Frame& frame) { metrics.add(frame, clients, noMLD, std::nullopt, Radio::capA); };
    add(downlink(1.0, 5180).length(120).radiotapLength(20).signal(-50).vht(7, 2, 2).chainSignal(0, -52).chainSignal(1, -49));
    add(downlink(1.1, 5180).length(120).radiotapLength(20).fcsIncluded().retry().signal(-60).vht(7, 2, 2));
    add(downlink(1.2, 5180).eapolKey(0x008a).signal(-55));
    add(FrameBuilder::data(client, ap, ap, FrameType::qosNull).time(1.3).frequency(5180));
    // An Ack has no transmitter address; it counts as downlink through its receiver alone.
    add(FrameBuilder(FrameType::ack).time(1.4).ra(client).frequency(5180).signal(-40));
    const auto& d = metrics.interval(1, 5180)->directions.at(Direction::downlink);
    EXPECT_EQ(d.frames, 5);
    EXPECT_EQ(d.dataFrames, 2);
    EXPECT_EQ(d.eapolFrames, 1);
    EXPECT_EQ(d.retries, 1);
    // Bytes exclude the radiotap header and include the 4-byte FCS: the first frame is 120 - 20
    // without its FCS, so 4 are added, while the second already contains it.
    EXPECT_EQ(d.dataBytes, (100 + 4) + 100);
    // The fields are count, sum, minimum and maximum. Four of the five frames carry a signal: -50
    // - 60 - 55 - 40 = -205. The data signal takes just the two data frames, so EAPOL and the Ack
    // do not shift it.
    EXPECT_EQ(d.signal, (SignalStats{4, -205, -60, -40}));
    EXPECT_EQ(d.dataSignal, (SignalStats{2, -110, -60, -50}));
    EXPECT_EQ(d.chainSignal.at(1), (SignalStats{1, -49, -49, -49}));
    EXPECT_EQ(d.rates.size(), 1u);
    EXPECT_EQ(d.rates.begin()->second, 2);
    EXPECT_FALSE(metrics.interval(1, 5180)->directions.contains(Direction::uplink));
}

TEST(LinkMetricsTest, PowerSaveCountsOnlyTheClientsOwnFrames) {
    LinkMetrics metrics(EngineConfiguration::defaults());
    const auto add = [&](const Frame& frame) { return metrics.add(frame, clients, noMLD, std::nullopt, Radio::capA); };
    const auto change = add(FrameBuilder(FrameType::psPoll).time(2.0).ra(ap).ta(client).frequency(5180).powerManagement()).change;
    EXPECT_EQ(change, PowerSaveTracker::Change::dozing());
    add(FrameBuilder::data(ap, client, ap, FrameType::nullData).time(2.1).frequency(5180).powerManagement());
    add(downlink(2.2, 5180).powerManagement());                                  // downlink: never
    add(FrameBuilder(FrameType::rts).time(2.3).ra(ap).ta(client).frequency(5180).powerManagement()); // RTS: not a type that counts
    const auto wake = add(FrameBuilder::data(ap, client, ap, FrameType::nullData).time(2.5).frequency(5180)).change;
    // The doze is measured from the PS-Poll at 2.0, which began it, to the first frame without the
    // power management bit at 2.5. The null frame at 2.1 repeats the bit and does not restart the
    // time.
    EXPECT_EQ(wake, PowerSaveTracker::Change::wake(0.5));
    EXPECT_EQ(metrics.interval(2, 5180)->powerSave, (PowerSaveMetrics{2, 1, 2, 1}));
    EXPECT_EQ(metrics.powerSaveState.awakeSince, 2.5);
}

TEST(LinkMetricsTest, AnAggregateIsChargedItsPreambleOnce) {
    LinkMetrics metrics(EngineConfiguration::defaults());
    const auto vht = [](std::int64_t sequence, std::optional<MACAddress> ta = ap) {
        return FrameBuilder::data(client, *ta, ap).time(1).tsf(5000).sequence(sequence).length(1600).radiotapLength(36)
            .vht(7, 2, 2).dataRate(600);
    };
    const Frame before = FrameBuilder::data(ap, client, ap).time(1).tsf(4000).length(200).vht(7, 2, 2).dataRate(600);
    const double payload = (1600 - 36) * 8 / 600.0;
    // An uplink frame goes first, so that the radio already has a last MPDU. The next one comes
    // from a different transmitter and must still be charged in full.
    metrics.airtime(before, Radio::capA);
    const Frame first = vht(10);
    const auto full = airtime(first);
    ASSERT_TRUE(full);
    EXPECT_EQ(metrics.airtime(first, Radio::capA), *full);
    // The same start time and the next sequence number mark a continued aggregate, charged for its
    // payload alone: 1564 * 8 / 600 = 20.85, rounded to 21 µs.
    EXPECT_EQ(metrics.airtime(vht(11), Radio::capA), std::llround(payload));
    EXPECT_EQ(metrics.airtime(vht(12), Radio::capA), std::llround(payload));
    // On the other radio the same MPDU starts an aggregate of its own.
    EXPECT_EQ(metrics.airtime(vht(13), Radio::capB), *full);

    // HE has no computed airtime: the first MPDU is charged its payload time and a preamble allowance.
    const Frame he = FrameBuilder::data(client, ap, ap).time(2).tsf(9000).sequence(20).length(1000).radiotapLength(40)
                         .he(9, 2, 3).dataRate(960);
    // The payload takes 960 * 8 / 960 = 8 µs, and the allowance of 40 makes 48.
    EXPECT_EQ(metrics.airtime(he, Radio::capA), std::llround(960 * 8 / 960.0) + 40);
    // A legacy frame has no aggregate: it forgets the last MPDU.
    const Frame legacy = FrameBuilder::data(client, ap, ap).time(2).tsf(9000).length(1000).phy(5).dataRate(24);
    metrics.airtime(legacy, Radio::capA);
    EXPECT_FALSE(metrics.lastMPDU.contains(Radio::capA));
    // Without a usable rate nothing is charged, and a rate that makes the payload time
    // unrepresentable charges nothing rather than a wrapped-around number.
    EXPECT_EQ(metrics.airtime(FrameBuilder::data(client, ap, ap).time(3), Radio::capA), 0);
    // 8000 bits at this rate would take about 8e303 µs, far beyond a 64-bit integer, so the
    // payload part becomes 0. The 40 that remain are the preamble allowance.
    EXPECT_EQ(metrics.airtime(FrameBuilder::data(client, ap, ap).time(3).length(1000).he(0).dataRate(1e-300), Radio::capA),
              40);
}

TEST(LinkMetricsTest, MPDUsMissedInsideAnAggregateStillContinueIt) {
    LinkMetrics metrics(EngineConfiguration::defaults());
    const auto mpdu = [](std::int64_t sequence, std::int64_t tsf) {
        return FrameBuilder::data(client, ap, ap).time(1).tsf(tsf).sequence(sequence).tid(0).length(1036).radiotapLength(36)
            .vht(7, 2, 2).dataRate(400);
    };
    // 20 µs of payload each: two missed MPDUs explain a start 60 µs later.
    metrics.airtime(mpdu(1, 1000), Radio::capA);
    // The start is 110 µs after MPDU 1: 3 * 20 for MPDUs 1 to 3 and 50 more, which is still
    // accepted as the same aggregate, so only the payload is charged.
    EXPECT_EQ(metrics.airtime(mpdu(4, 1000 + 3 * 20 + 50), Radio::capA), 20);
    // Here the next number starts 200 µs later, though one MPDU explains only 20. That is too far
    // for the same aggregate, so more than a bare payload is charged.
    EXPECT_NE(metrics.airtime(mpdu(5, 1000 + 3 * 20 + 50 + 200), Radio::capA), 20);
}

TEST(LinkMetricsTest, CopiesCloneOnlyTheIntervalAFrameTouches) {
    LinkMetrics metrics(EngineConfiguration::defaults());
    const auto add = [&](LinkMetrics& m, double time) {
        m.add(downlink(time, 5180), clients, noMLD, std::nullopt, Radio::capA);
    };
    add(metrics, 1.0);
    add(metrics, 2.0);
    const LinkMetrics snapshot = metrics;
    add(metrics, 2.5);
    // Copies share their buckets until one is written. The frame at 2.5 falls into bucket 2, which
    // is cloned first and so leaves the snapshot at one frame; bucket 1 stays shared, which keeps
    // snapshots of long sessions cheap.
    EXPECT_TRUE(snapshot.buckets.at(1).sharesBoxWith(metrics.buckets.at(1)));
    EXPECT_FALSE(snapshot.buckets.at(2).sharesBoxWith(metrics.buckets.at(2)));
    EXPECT_EQ(snapshot.interval(2, 5180)->directions.at(Direction::downlink).frames, 1);
    EXPECT_EQ(metrics.interval(2, 5180)->directions.at(Direction::downlink).frames, 2);
    const auto intervals = metrics.intervals();
    ASSERT_EQ(intervals.size(), 2u);
    EXPECT_EQ(intervals[1].start, 2.0);
}

TEST(LinkMetricsTest, DataSumsFollowTheBucketsOfEveryLinkAndStayApartFromCopies) {
    const MACAddress secondLink = mac("02:00:00:00:00:12");
    const std::set<MACAddress> both{client, secondLink};
    LinkMetrics metrics(EngineConfiguration::defaults());
    const auto add = [&](LinkMetrics& m, const Frame& frame, Radio radio) {
        m.add(frame, both, noMLD, std::nullopt, radio);
    };
    // Two links in one interval, retries, a sequence gap, frames that count no data (EAPOL, null
    // data, an uplink ack), and a frame without interval.
    add(metrics, downlink(1.0, 5180).length(120).radiotapLength(20).sequence(7), Radio::capA);
    add(metrics, downlink(1.2, 5180).length(220).radiotapLength(20).sequence(10).retry(), Radio::capA);
    add(metrics, downlink(1.3, 5180).length(220).radiotapLength(20).sequence(12), Radio::capA);
    add(metrics, FrameBuilder::data(ap, secondLink, ap).time(1.5).frequency(6115).length(90).sequence(3), Radio::capB);
    add(metrics, downlink(2.1, 5180).eapolKey(0x008a), Radio::capA);
    add(metrics, FrameBuilder::data(client, ap, ap, FrameType::qosNull).time(2.2).frequency(5180), Radio::capA);
    add(metrics, FrameBuilder(FrameType::ack).time(3.4).ra(ap).ta(client).frequency(5180), Radio::capA);
    add(metrics, downlink(std::nan(""), 5180), Radio::capA);
    const auto sums = unboxedSums(metrics);
    // The sums kept up to date frame by frame must equal those computed afresh from the buckets,
    // over both frequencies. A counter added to one side alone shows up here.
    EXPECT_EQ(sums, summedBuckets(metrics));
    ASSERT_TRUE(sums.contains(1));
    EXPECT_EQ(sums.at(1).at(Direction::downlink).dataFrames, 3);
    EXPECT_EQ(sums.at(1).at(Direction::downlink).retries, 1);
    EXPECT_EQ(sums.at(1).at(Direction::downlink).sequenceGaps, 4); // 7 to 12: a retry moves no sequence
    EXPECT_EQ(sums.at(1).at(Direction::uplink).dataFrames, 1);
    // Intervals without data get no entry at all, not one full of zeros.
    EXPECT_FALSE(sums.contains(2) || sums.contains(3)); // counted frames, but no data
    EXPECT_TRUE(metrics.buckets.contains(2) && metrics.buckets.contains(3));

    const LinkMetrics snapshot = metrics;
    // Sequence 13 follows 12, so this adds a data frame and no gap. It lands in interval 1, whose
    // sums the snapshot also holds, and must leave them as they were.
    add(metrics, downlink(1.9, 5180).length(120).radiotapLength(20).sequence(13), Radio::capA);
    EXPECT_EQ(unboxedSums(metrics), summedBuckets(metrics));
    EXPECT_EQ(unboxedSums(snapshot), sums);
    EXPECT_EQ(unboxedSums(metrics).at(1).at(Direction::downlink).dataFrames, 4);
}

TEST(LinkMetricsTest, AFrameWithoutAnIntervalIsPlacedButNotCounted) {
    LinkMetrics metrics(EngineConfiguration::defaults());
    // A NaN time belongs to no interval. The frame is still placed, and without a radio it counts
    // at once, but neither a bucket nor a sum may be created under a meaningless key.
    const auto added = metrics.add(downlink(std::nan(""), 5180), clients, noMLD, std::nullopt, std::nullopt);
    EXPECT_TRUE(added.counted);
    EXPECT_TRUE(metrics.buckets.empty());
    EXPECT_TRUE(metrics.dataSums.empty());
}

} // namespace
} // namespace veltrane
