/*
 * Feeds hand-built data frames and Block Acks to FirstTryTracker and compares the first tries it
 * counts as delivered or failed. Data frames wait in their flow's pending list until a Block Ack
 * with the same addresses and TID settles them, under their rate if it is known and under
 * unknownRate otherwise. Numbers whose first try failed are remembered, so that the outcome of the
 * retransmission goes to nextTry. Each flow also keeps the time a number was settled, which stops
 * later Block Acks from counting it again. Frames must be added in capture order, data before the
 * Block Ack that answers it.
 */
#include "analysis/FirstTry.hpp"

#include "FrameBuilder.hpp"
#include "host/Error.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <vector>

namespace veltrane {
namespace {

using testing::FrameBuilder;
namespace FrameType = testing::FrameType;
using testing::mac;

// The AP sends the data and the client answers, so a flow's key is the data sender, the client and
// the TID: {ap, client, 0} in most tests.
const MACAddress ap = mac("02:00:00:00:00:01");
const MACAddress client = mac("02:00:00:00:00:aa");
const MACAddress stranger = mac("02:00:00:00:00:bb");

// The rate keys the tracker files first tries under: no data rate.
const RateInfo heMCS7{PHY::he, 7, 2, 80, 0.8, std::nullopt};
const RateInfo heMCS9{PHY::he, 9, 2, 80, 0.8, std::nullopt};

// A first try at the rate of heMCS7. The frame also carries a data rate of 1201, which must not
// become part of the key, or the lookups by heMCS7 would miss.
FrameBuilder data(std::int64_t sequence, double time) {
    return FrameBuilder::data(client, ap, ap).sequence(sequence).time(time).he(7, 2, 2, 0).dataRate(1201);
}

// Bit n of the bitmap, counted from the lowest bit of the first byte, answers sequence number
// start + n. The TID is 0 unless a test changes it.
FrameBuilder blockAck(std::int64_t start, std::vector<std::uint8_t> bitmap, double time) {
    return FrameBuilder(FrameType::blockAck).ra(ap).ta(client).time(time).compressedBlockAck(0, start, std::move(bitmap));
}

FirstTryTracker tracker() { return FirstTryTracker({client}, EngineConfiguration::defaults()); }

TEST(FirstTryTrackerTest, CountsAnAggregateByRateAndFollowsTheRetransmission) {
    auto t = tracker();
    // The AP aggregates 100...103; the client misses 102. Bits 4 and 5 answer two MPDUs the
    // sensor did not decode, sent at the rate of the captured ones.
    for (std::int64_t s = 100; s <= 103; ++s) t.add(data(s, 10.000 + 0.0001 * static_cast<double>(s - 100)));
    // Bits 0, 1, 3, 4 and 5 are set and bit 2 is clear: 100, 101, 103, 104 and 105 are delivered
    // and 102 has failed.
    t.add(blockAck(100, {0b0011'1011}, 10.001));
    // The retransmission of 102 arrives in the next A-MPDU and is acknowledged.
    t.add(data(102, 10.002).retry());
    t.add(data(106, 10.002));
    // Bits 0 and 4 acknowledge 102 and 106. The clear bits between them stand for 103 to 105,
    // which are settled already and must not turn into failures.
    t.add(blockAck(102, {0b0001'0001}, 10.003));

    const auto counts = t.counts();
    FirstTryCounts expected;
    // Five delivered from the first Block Ack and 106 from the second make 6. The retransmitted
    // 102 stays the one failure here, and its delivery counts under nextTry.
    expected.byRate[heMCS7] = TryCounts{6, 1};
    expected.nextTry = TryCounts{1, 0};
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(counts.totalFailed(), 1);
    EXPECT_EQ(counts.byRate.at(heMCS7).deliveredShare(), 6.0 / 7);
    EXPECT_EQ(t.flow({ap, client, 0})->pending.size(), 0u);
}

TEST(FirstTryTrackerTest, ABlockAckAnswersOnlyMPDUsCapturedJustBeforeIt) {
    struct Case {
        const char* name;
        // When either TSF is missing, the capture times decide instead. The cases place that limit
        // between 0.04 s and 0.06 s, while two TSFs may lie up to 6,000 µs apart.
        std::optional<std::int64_t> dataTSF, blockAckTSF;
        double dataTime;
        // Frequencies rule out a match only when both are present and differ.
        std::optional<std::int64_t> dataFrequency, blockAckFrequency;
        bool matched;
    };
    const std::vector<Case> cases = {
        {"TSF 6,000 µs before", 4'000, 10'000, 20.0, 5180, 5180, true},
        {"TSF 6,001 µs before", 3'999, 10'000, 20.0, 5180, 5180, false},
        {"TSF after the Block Ack", 10'001, 10'000, 20.0, 5180, 5180, false},
        // The TSFs decide when both have one, even against the capture times.
        {"TSF close, capture time far", 9'000, 10'000, 19.0, 5180, 5180, true},
        {"no TSF, 0.04 s before", std::nullopt, std::nullopt, 19.96, 5180, 5180, true},
        {"no TSF, 0.06 s before", std::nullopt, std::nullopt, 19.94, 5180, 5180, false},
        {"one TSF only, 0.04 s before", 9'000, std::nullopt, 19.96, 5180, 5180, true},
        {"other frequency", 9'000, 10'000, 20.0, 5200, 5180, false},
        {"MPDU without frequency", 9'000, 10'000, 20.0, std::nullopt, 5180, true},
        {"Block Ack without frequency", 9'000, 10'000, 20.0, 5180, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = tracker();
        t.add(data(7, c.dataTime).tsf(c.dataTSF).frequency(c.dataFrequency));
        t.add(blockAck(7, {0b1}, 20.0).tsf(c.blockAckTSF).frequency(c.blockAckFrequency));
        // An unmatched MPDU leaves the bitmap bit to be counted without a rate.
        FirstTryCounts expected;
        if (c.matched) expected.byRate[heMCS7] = TryCounts{1, 0};
        else expected.unknownRate = TryCounts{1, 0};
        EXPECT_EQ(t.counts(), expected);
    }
}

TEST(FirstTryTrackerTest, ASequenceNumberCountsAgainOnlyAfterTenSeconds) {
    struct Case {
        double later;
        TryCounts counted;
    };
    // Sequence numbers are reused, so the same number much later may be a new MPDU. After 9.9 s
    // the second Block Ack is still taken as a repeat and the total stays 1; after 10.5 s it
    // counts and the total is 2.
    for (const auto& c : {Case{9.9, TryCounts{1, 0}}, Case{10.5, TryCounts{2, 0}}}) {
        SCOPED_TRACE(c.later);
        auto t = tracker();
        t.add(data(300, 50.0));
        t.add(blockAck(300, {0b1}, 50.001));
        t.add(data(300, 50.0 + c.later));
        t.add(blockAck(300, {0b1}, 50.001 + c.later));
        EXPECT_EQ(t.counts().byRate[heMCS7], c.counted);
    }
}

TEST(FirstTryTrackerTest, RatesOfUncapturedPositions) {
    struct Case {
        const char* name;
        std::vector<FrameBuilder> sent;
        FirstTryCounts expected;
    };
    FirstTryCounts twoRates;
    // Bits 0 and 3 have captured MPDUs with their own rates. Bits 1 and 2 could have been sent at
    // either rate, so they go to unknownRate.
    twoRates.byRate[heMCS7] = {1, 0};
    twoRates.byRate[heMCS9] = {1, 0};
    twoRates.unknownRate = {2, 0};
    FirstTryCounts legacy;
    // All four bits lack a rate, the captured MPDU 0 included: its data rate of 24 does not stand
    // in for a missing MCS.
    legacy.unknownRate = {4, 0};
    FirstTryCounts noMCS;
    noMCS.unknownRate = {4, 0};
    const std::vector<Case> cases = {
        // The MPDU at the highest set bit is settled by its own rate, not the Block Ack's.
        {"two known rates leave the rest unknown", {data(0, 1.0), data(3, 1.0).he(9, 2, 2, 0)}, twoRates},
        {"a legacy MPDU has no rate", {data(0, 1.0).rate({}).phy(5).dataRate(24)}, legacy},
        {"an HE MPDU without MCS has no rate", {data(0, 1.0).rate({}).phy(11)}, noMCS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = tracker();
        for (const auto& frame : c.sent) t.add(frame);
        t.add(blockAck(0, {0b1111}, 1.001));
        EXPECT_EQ(t.counts(), c.expected);
    }
}

TEST(FirstTryTrackerTest, BitmapPositionsWrapAroundTheSequenceSpace) {
    auto t = tracker();
    t.add(data(4, 3.0));
    t.add(data(4094, 3.0).retry()); // a retransmission without a failed first try counts nowhere
    // Bit 10 of a bitmap starting at 4,090 stands for 4; bit 4 for 4,094.
    t.add(blockAck(4090, {0b0001'0000, 0b0000'0100}, 3.001));
    // 4,090 ... 4,093 and 4,095 ... 3 are the bitmap's clear positions below the highest set bit.
    FirstTryCounts expected;
    // Bits 0 to 3 and 5 to 9 are clear, which makes 4 + 5 = 9 failures, and bit 10 is the one
    // delivery. Bits 11 to 15 lie above the highest set bit and are not counted, as nothing shows
    // that those numbers were sent.
    expected.byRate[heMCS7] = {1, 9};
    EXPECT_EQ(t.counts(), expected);
    // Every failed number is kept, the uncaptured ones too, so that a later retransmission can be
    // matched to it.
    EXPECT_EQ(t.flow({ap, client, 0})->failedFirst.size(), 9u);
}

TEST(FirstTryTrackerTest, AnEmptyBitmapClosesTheBurstAndCountsNothing) {
    auto t = tracker();
    t.add(data(20, 5.0));
    // Failures are counted only below the highest set bit. With no bit set there is no such
    // position, so even the captured 20 is not a failure.
    t.add(blockAck(20, {0, 0}, 5.001));
    EXPECT_EQ(t.counts(), FirstTryCounts{});
    EXPECT_TRUE(t.flow({ap, client, 0})->pending.empty());
    // The MPDU is gone: the next Block Ack counts its bit without the MPDU's rate.
    t.add(blockAck(20, {0b1}, 5.002));
    FirstTryCounts expected;
    expected.unknownRate = {1, 0};
    EXPECT_EQ(t.counts(), expected);
}

TEST(FirstTryTrackerTest, FramesThatAreNotItsConcern) {
    struct Case {
        const char* name;
        Frame frame;
    };
    // Most of these frames still carry eight set bits, which would show up under some rate or
    // under unknownRate if the tracker took them.
    const std::vector<Case> cases = {
        {"basic Block Ack", blockAck(0, {0xFF}, 1.001).blockAckType(0)},
        {"multi-TID Block Ack", blockAck(0, {0xFF}, 1.001).blockAckType(3)},
        {"Multi-STA Block Ack", blockAck(0, {0xFF}, 1.001).blockAckType(11)},
        {"Block Ack not from the client", blockAck(0, {0xFF}, 1.001).ta(stranger)},
        {"Block Ack without start", blockAck(0, {0xFF}, 1.001).blockAckStart(std::nullopt)},
        {"Block Ack Request", blockAck(0, {0xFF}, 1.001).typeSubtype(FrameType::blockAckRequest)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = tracker();
        t.add(data(0, 1.0));
        t.add(c.frame);
        EXPECT_EQ(t.counts(), FirstTryCounts{});
    }

    const std::vector<Case> dataCases = {
        {"to another station", data(0, 1.0).ra(stranger)},
        {"EAPOL", data(0, 1.0).eapolType(3)},
        {"no sequence number", data(0, 1.0).sequence(std::nullopt)},
        {"non-QoS data", data(0, 1.0).typeSubtype(FrameType::data)},
    };
    for (const auto& c : dataCases) {
        SCOPED_TRACE(c.name);
        auto t = tracker();
        t.add(c.frame);
        // Stricter than comparing counts: an ignored data frame must not even create a flow, as
        // flows take memory.
        EXPECT_TRUE(t.flows->empty());
    }
}

TEST(FirstTryTrackerTest, PendingIsEmptiedAtItsLimit) {
    auto t = tracker();
    // Fills the list with 0 to 1,023. The next MPDU finds it full, so the list is emptied and
    // 1,024 goes in alone.
    for (std::int64_t s = 0; s < 1024; ++s) t.add(data(s, 7.0));
    t.add(data(1024, 7.0).he(9, 2, 2, 0));
    ASSERT_EQ(t.flow({ap, client, 0})->pending.size(), 1u);
    // Only 1,024 was captured, so 1,020 ... 1,023 are counted at its rate.
    t.add(blockAck(1020, {0b1'1111}, 7.001));
    FirstTryCounts expected;
    // Had the old MPDUs stayed, 1,020 to 1,023 would count under heMCS7 and leave only one
    // delivery here.
    expected.byRate[heMCS9] = {5, 0};
    EXPECT_EQ(t.counts(), expected);
}

TEST(FirstTryTrackerTest, FlowsAreKeptApartByTID) {
    auto t = tracker();
    t.add(data(0, 1.0).tid(5));
    t.add(blockAck(0, {0b1}, 1.001)); // TID 0 does not answer the TID 5 MPDU
    t.add(blockAck(0, {0b1}, 1.002).blockAckTID(5));
    FirstTryCounts expected;
    // The TID 0 Block Ack still counts its own bit, without a rate. Settled numbers are kept per
    // flow, so this does not stop number 0 from counting again under TID 5.
    expected.unknownRate = {1, 0};
    expected.byRate[heMCS7] = {1, 0};
    EXPECT_EQ(t.counts(), expected);
}

TEST(FirstTryTrackerTest, CountsOfAWindowAndSnapshotCopies) {
    auto t = tracker();
    t.add(data(0, 1.5));
    t.add(blockAck(0, {0b1}, 1.501));
    t.add(data(1, 2.5));
    // Later frames added to t must not reach this copy, whether through its counts or its pending
    // list.
    const auto snapshot = t;
    // Seq 0 was counted less than 10 s ago, so only seq 1 counts in the second Block Ack.
    t.add(blockAck(0, {0b11}, 2.501));

    FirstTryCounts first, second;
    first.byRate[heMCS7] = {1, 0};
    second.byRate[heMCS7] = {1, 0};
    EXPECT_EQ(t.counts(TimeWindow{1.0, 2.0}), first);
    EXPECT_EQ(t.counts(TimeWindow{2.0, 3.0}), second);
    EXPECT_EQ(t.counts(TimeWindow{3.0, 4.0}), FirstTryCounts{});
    // Counts without a window cover the whole capture, so they equal the sum over windows that do
    // not overlap and leave nothing out.
    EXPECT_EQ(t.counts(), first + second);
    EXPECT_TRUE(t.flow({ap, client, 0})->pending.empty());
    // The copy taken before the second Block Ack still waits for it.
    EXPECT_EQ(snapshot.counts(), first);
    EXPECT_EQ(snapshot.flow({ap, client, 0})->pending.size(), 1u);
}

TEST(FirstTryTrackerTest, SettledTimesMatchAWholeTableAndStaySmall) {
    // Splits, joins, wrap-around neighbours and overwrites, checked against a plain table.
    FirstTryTracker::FlowState state;
    // Minus infinity is what settled() must return for a number that was never settled: any time
    // is then more than ten seconds later, so the number is free to count.
    std::vector<double> table(FirstTryTracker::FlowState::sequenceSpace, -std::numeric_limits<double>::infinity());
    std::uint32_t seed = 7;
    // The fixed seed makes every run the same, and unsigned overflow wraps by definition. The
    // callers shift out the low 8 bits because those repeat after few steps in a generator of this
    // kind.
    const auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int step = 0; step < 20000; ++step) {
        const auto sequence = static_cast<std::int64_t>(step < 64 ? 1000 + step : (next() >> 8) % 4096);
        // Only four different times are drawn, so neighbours often share one and their runs have
        // to join. Times also go backwards, so the last write must win and not the latest time.
        const double time = step < 64 ? 1.0 : static_cast<double>((next() >> 8) % 4);
        state.settle(sequence, time);
        table[static_cast<std::size_t>(sequence)] = time;
        if (step == 63) { EXPECT_EQ(state.settledRuns.size(), 1u); } // one Block Ack's numbers, one run
    }
    for (std::size_t s = 0; s < table.size(); ++s)
        ASSERT_EQ(state.settled(static_cast<std::int64_t>(s)), table[s]) << "sequence " << s;
    // Runs must stay sorted and apart, and touching runs with equal times must be one; otherwise
    // the list could grow towards one run per number. Only neighbours in the list are compared, so
    // a run ending at 4,095 need not join one starting at 0.
    for (std::size_t i = 1; i < state.settledRuns.size(); ++i) {
        const auto& a = state.settledRuns[i - 1];
        const auto& b = state.settledRuns[i];
        ASSERT_LT(a.last, b.first);
        ASSERT_FALSE(a.last + 1 == b.first && a.time == b.time) << "unjoined runs at " << b.first;
    }
}

TEST(FirstTryTrackerTest, ABlockAckToANewAddressKeepsOneRun) {
    auto t = tracker();
    // Eight bytes of 0xff are 64 set bits, so 10 to 73 are settled at once. The flow appears
    // without any data frame, since only the sender of the Block Ack has to be the client.
    t.add(blockAck(10, std::vector<std::uint8_t>(8, 0xff), 1.0).ra(stranger));
    const auto* state = t.flow({stranger, client, 0});
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->settledRuns, (std::vector<FirstTryTracker::FlowState::SettledRun>{{10, 73, 1.0}}));
}

TEST(FirstTryCountsTest, JSONForm) {
    FirstTryCounts counts;
    counts.byRate[RateInfo{PHY::vht, 8, 2, 80, 0.4, std::nullopt}] = {10, 2};
    counts.unknownRate = {3, 1};
    counts.nextTry = {1, 1};
    // A rate is an object and cannot be a JSON key, so byRate becomes an array of pairs, each a
    // rate and its counts. The absent data rate is left out instead of written as null.
    const nlohmann::json j = counts;
    EXPECT_EQ(j.dump(), R"({"byRate":[{"bandwidth":80,"gi":0.4,"mcs":8,"nss":2,"phy":2},{"delivered":10,"failed":2}],)"
                        R"("nextTry":{"delivered":1,"failed":1},"unknownRate":{"delivered":3,"failed":1}})");
    EXPECT_EQ(j.get<FirstTryCounts>(), counts);

    // In turn: nextTry is missing, a rate has no counts beside it, "failed" is missing, and a
    // count is not a whole number. Each must be refused instead of being filled in with zeros.
    for (const auto* bad : {R"({"byRate":[],"unknownRate":{"delivered":0,"failed":0}})",
                            R"({"byRate":[{"phy":2}],"unknownRate":{"delivered":0,"failed":0},"nextTry":{"delivered":0,"failed":0}})",
                            R"({"byRate":[],"unknownRate":{"delivered":0},"nextTry":{"delivered":0,"failed":0}})",
                            R"({"byRate":[],"unknownRate":{"delivered":0.5,"failed":0},"nextTry":{"delivered":0,"failed":0}})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(nlohmann::json::parse(bad).get<FirstTryCounts>(), JSONDecodingError);
    }
}

TEST(TryCountsTest, SharesAndSums) {
    // Without tries a share would be 0 / 0, so there is none. With {3, 1} the failed share is 1 /
    // (3 + 1) = 0.25.
    EXPECT_EQ(TryCounts{}.deliveredShare(), std::nullopt);
    EXPECT_EQ(TryCounts{}.failedShare(), std::nullopt);
    EXPECT_EQ((TryCounts{3, 1}).failedShare(), 0.25);
    EXPECT_EQ((TryCounts{3, 1} + TryCounts{1, 5}), (TryCounts{4, 6}));
}

} // namespace
} // namespace veltrane
