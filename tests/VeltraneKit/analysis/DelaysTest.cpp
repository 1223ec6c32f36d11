/*
 * Checks how layer two delays are binned, summed and read back. DelayHistogram puts a delay in a
 * half-octave bin and answers quantiles from the bin edges; LayerTwoDelays keeps such histograms
 * by DelayKey, per time bucket and for the whole session. Delays arrive directly through add, or
 * as gaps that addDelivery works out from successive delivery times, holding a pause as pending
 * until the next delivery confirms it. Deliveries therefore go in by time, with isGapCandidate
 * asked before the addDelivery it belongs to.
 */
#include "analysis/Delays.hpp"

#include "host/Error.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace veltrane {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
const DelayKey downlinkGap{DelayKind::gap, Direction::downlink};
const DelayKey uplinkRetry{DelayKind::retry, Direction::uplink};

DelayHistogram histogramOf(std::initializer_list<double> delays) {
    DelayHistogram h;
    for (const double d : delays) h.add(d);
    return h;
}

TEST(DelayHistogramTest, HalfOctaveBins) {
    struct Case {
        double seconds;
        std::size_t bin;
    };
    // Bin n ends at 1 ms times 2 to the power n/2, the edge included: 0.002 is still in bin 2,
    // 0.0021 in bin 3. Bin 39 ends near 741.5 s, so 742 falls in bin 40, which has no upper limit
    // and takes infinity too.
    const std::vector<Case> cases = {{0, 0},      {0.001, 0},  {0.0011, 1}, {0.002, 2},  {0.0021, 3}, {0.75, 20},
                                     {1.0, 20},   {1.025, 21}, {5.0, 25},   {741.0, 39}, {742.0, 40}, {1e9, 40},
                                     {infinity, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(DelayHistogram::bin(c.seconds), c.bin);
    }
    // Two bins double the edge, so bin 20 ends at 1 ms times 2 to the power 10.
    EXPECT_DOUBLE_EQ(DelayHistogram::upperEdge(20), 1.024);
    EXPECT_DOUBLE_EQ(DelayHistogram::upperEdge(1), std::sqrt(2.0) / 1000);
}

TEST(DelayHistogramTest, QuantilesFromKnownSamples) {
    const auto h = histogramOf({0.001, 0.003, 0.2});
    EXPECT_EQ(h.count, 3);
    EXPECT_EQ(h.longest, 0.2);
    EXPECT_EQ(h.counts.size(), DelayHistogram::binCount);
    // With three samples, q times 3 rounded up gives the rank: 0.3 gives 0.9 and so the first
    // sample, 0.34 gives 1.02 and so the second, 0.67 gives 2.01 and so the third. A q above 1
    // acts as 1, and NaN acts as 0.
    struct Case {
        double q;
        double seconds;
    };
    // The bin edges: bin 0 is 1 ms, bin 4 is 4 ms, bin 16 is 256 ms, capped at the longest delay.
    const std::vector<Case> cases = {{0.0, 0.001}, {0.3, 0.001}, {0.34, 0.004}, {0.5, 0.004},
                                     {0.67, 0.2},  {1.0, 0.2},   {2.0, 0.2},    {std::nan(""), 0.001}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.q);
        const auto q = h.quantile(c.q);
        ASSERT_TRUE(q);
        EXPECT_DOUBLE_EQ(*q, c.seconds);
    }

    // Ninety small retry delays and ten long ones: the median stays small, the tail shows.
    DelayHistogram retries;
    for (int i = 0; i < 90; ++i) retries.add(0.0015);
    for (int i = 0; i < 10; ++i) retries.add(0.3);
    // 0.0015 lies between the edges 1.41 ms and 2 ms, so it reads back as 2 ms. Rank 90 of 100 is
    // still a small delay; rank 95 is a long one, whose bin edge of about 0.362 is capped at 0.3.
    EXPECT_DOUBLE_EQ(*retries.quantile(0.5), 2.0 / 1000);
    EXPECT_DOUBLE_EQ(*retries.quantile(0.9), 2.0 / 1000);
    EXPECT_DOUBLE_EQ(*retries.quantile(0.95), 0.3);

    // No samples give no quantile, rather than zero.
    EXPECT_EQ(DelayHistogram{}.quantile(0.5), std::nullopt);
}

TEST(DelayHistogramTest, MergeAndDroppedDelays) {
    auto h = histogramOf({0.001, 0.003, 0.2});
    const auto before = h;
    h.merge(DelayHistogram{});
    EXPECT_EQ(h, before);

    DelayHistogram empty;
    // Merging into an empty histogram must carry over the longest delay and the counts alike,
    // since equality compares the whole object.
    empty.merge(before);
    EXPECT_EQ(empty, before);

    h.merge(histogramOf({0.003, 5.0}));
    EXPECT_EQ(h.count, 5);
    EXPECT_EQ(h.longest, 5.0);
    // Both 0.003 samples, one from each side of the merge.
    EXPECT_EQ(h.counts[4], 2u);
    EXPECT_EQ(h.counts[25], 1u);

    auto dropped = DelayHistogram{};
    // Negative and NaN delays are ignored entirely, leaving even the count untouched.
    dropped.add(-0.1);
    dropped.add(std::nan(""));
    EXPECT_EQ(dropped, DelayHistogram{});
}

TEST(LayerTwoDelaysTest, DelaysPerBucketAndForTheSession) {
    LayerTwoDelays delays;
    delays.add(uplinkRetry, 0.004, 10.2, 1.0);
    delays.add(uplinkRetry, 0.3, 11.7, 1.0);
    // Dropped as in the histogram, so bucket 11 holds a single uplink retry.
    delays.add(uplinkRetry, -0.1, 11.7, 1.0);
    delays.add({DelayKind::powerSave, Direction::downlink}, 0.1, 11.9, 1.0);

    // Without a window the session's sums come back, with an entry just for the two keys that
    // received a delay.
    const auto whole = delays.histograms(std::nullopt, 1.0);
    EXPECT_EQ(whole.at(uplinkRetry), histogramOf({0.004, 0.3}));
    EXPECT_EQ(whole.size(), 2u);
    const auto second = delays.histograms(TimeWindow{11.0, 12.0}, 1.0);
    EXPECT_EQ(second.at(uplinkRetry), histogramOf({0.3}));
    EXPECT_EQ(second.at({DelayKind::powerSave, Direction::downlink}), histogramOf({0.1}));
    // The buckets 10 and 11 merged must equal what the session kept on its own.
    EXPECT_EQ(delays.histograms(TimeWindow{10.0, 12.0}, 1.0).at(uplinkRetry), whole.at(uplinkRetry));
    EXPECT_TRUE(delays.histograms(TimeWindow{12.0, 13.0}, 1.0).empty());

    // A snapshot copy keeps what it had.
    const auto snapshot = delays;
    delays.add(uplinkRetry, 0.01, 11.8, 1.0);
    EXPECT_EQ(snapshot.histograms(TimeWindow{11.0, 12.0}, 1.0).at(uplinkRetry).count, 1);
    EXPECT_EQ(delays.histograms(TimeWindow{11.0, 12.0}, 1.0).at(uplinkRetry).count, 2);
    // Only the bucket the new delay went to was cloned.
    EXPECT_TRUE(snapshot.buckets.at(10).sharesBoxWith(delays.buckets.at(10)));
    EXPECT_FALSE(snapshot.buckets.at(11).sharesBoxWith(delays.buckets.at(11)));
}

// Downlink deliveries with the client awake since `awake` and its peer heard since `heard`.
LayerTwoDelays deliver(const std::vector<double>& times, std::optional<double> awake, double heard) {
    LayerTwoDelays delays;
    for (const double t : times) {
        // Asked before addDelivery, which moves the run's last delivery on to t and so changes
        // what the question is judged by.
        const bool candidate = delays.isGapCandidate(Direction::downlink, awake, t);
        // The real time goes in only for a candidate. Infinity is later than any pause begins, so
        // a candidate wrongly refused would lose its gap and fail the test.
        delays.addDelivery(Direction::downlink, awake, t, candidate ? heard : infinity, 1.0);
    }
    return delays;
}

TEST(LayerTwoDelaysTest, GapsInsideADeliveryRun) {
    // At 10.9 the pause 10.5 to 10.9 becomes pending; 11.2 confirms it in the bucket of 10.9.
    auto run = deliver({10.0, 10.5, 10.9, 11.2}, 9.0, 9.0);
    const auto gap = run.histograms(TimeWindow{10.0, 11.0}, 1.0).at(downlinkGap);
    EXPECT_EQ(gap.count, 1);
    EXPECT_NEAR(gap.longest, 0.4, 1e-9);
    EXPECT_EQ(gap.counts[DelayHistogram::bin(0.4)], 1u);
    // The pause from 10.9 to 11.2 has no later delivery to confirm it, so it is pending and not
    // yet counted.
    EXPECT_TRUE(run.histograms(TimeWindow{11.0, 12.0}, 1.0).empty());
    const auto& state = run.runs.at(Direction::downlink);
    ASSERT_EQ(state.pending.size(), 1u);
    EXPECT_EQ(state.pending[0], (DeliveryRun::Pause{10.9, 11.2}));
    EXPECT_EQ(state.last, 11.2);
    EXPECT_EQ(state.before, 10.9);

    struct Case {
        const char* name;
        std::vector<double> times;
        std::optional<double> awake;
        double heard;
    };
    const std::vector<Case> none = {
        // 12.0 comes more than a second after 10.9: the pending pause is dropped, none starts.
        {"the run broke off", {10.0, 10.5, 10.9, 12.0}, 9.0, 9.0},
        {"the client woke during the pause", {10.0, 10.5, 10.9, 11.2}, 10.6, 9.0},
        {"the client's wake is unknown", {10.0, 10.5, 10.9, 11.2}, std::nullopt, 9.0},
        {"the peer was heard only after the pause began", {10.0, 10.5, 10.9, 11.2}, 9.0, 10.6},
        {"the deliveries before were more than a second apart", {9.0, 10.5, 10.9, 11.2}, 8.0, 8.0},
    };
    for (const auto& c : none) {
        SCOPED_TRACE(c.name);
        const auto delays = deliver(c.times, c.awake, c.heard);
        // Looks at confirmed gaps only. In the cases ending at 11.2 the pause from 10.9 could at
        // most be pending, so the one from 10.5 to 10.9 is what must be refused.
        EXPECT_TRUE(delays.whole.empty());
    }
    // The 1.1 s from 10.9 to 12.0 break the run, so 12.0 neither confirms the old pause nor leaves
    // a new one.
    EXPECT_TRUE(deliver({10.0, 10.5, 10.9, 12.0}, 9.0, 9.0).runs.at(Direction::downlink).pending.empty());
}

TEST(LayerTwoDelaysTest, ADeliveryNotLaterThanTheLastChangesNothing) {
    auto delays = deliver({10.0, 10.5}, 9.0, 9.0);
    const auto before = delays.runs.at(Direction::downlink);
    // Equal to the last delivery, then earlier than it: neither may touch last, before or the
    // pending pauses.
    delays.addDelivery(Direction::downlink, 9.0, 10.5, 9.0, 1.0);
    delays.addDelivery(Direction::downlink, 9.0, 10.2, 9.0, 1.0);
    EXPECT_EQ(delays.runs.at(Direction::downlink), before);
    // Runs are kept per direction, so downlink deliveries make no uplink candidate.
    EXPECT_FALSE(delays.isGapCandidate(Direction::uplink, 9.0, 10.6));
}

TEST(DelayKindTest, StoredForms) {
    for (const auto kind : allDelayKinds) EXPECT_EQ(nlohmann::json(kind).get<DelayKind>(), kind);
    // Pins the stored text itself; the round trip above would still pass if writing and reading
    // changed together.
    EXPECT_EQ(nlohmann::json(DelayKind::powerSave).dump(), R"("powerSave")");
    // Names must match exactly, in spacing and in case. The number has to surface as
    // JSONDecodingError too, not as the JSON library's own type error.
    for (const auto* bad : {R"("power save")", R"("Gap")", "0"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(nlohmann::json::parse(bad).get<DelayKind>(), JSONDecodingError);
    }
}

} // namespace
} // namespace veltrane
