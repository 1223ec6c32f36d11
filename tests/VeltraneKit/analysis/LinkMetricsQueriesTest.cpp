/*
 * Checks the questions asked of collected link metrics: totals over a time window, medians and
 * distributions of rates, signal per link, and since when a radio has been listening to a BSS.
 * Most tests feed built frames into the metrics and query the result; the merging and rate tests
 * fill the counters by hand, so that they depend on no frame handling. Totals are keyed by
 * frequency first and by direction inside it.
 */
#include "analysis/LinkMetricsQueries.hpp"

#include "VeltraneKit/analysis/FrameBuilder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

const MACAddress client = mac("02:00:00:00:00:01");
const MACAddress ap = mac("02:aa:00:00:00:01");
const MACAddress otherAP = mac("02:bb:00:00:00:01");
const std::set<MACAddress> clients{client};
constexpr double infinity = std::numeric_limits<double>::infinity();

FrameBuilder uplink(double time, std::int64_t frequency, std::int64_t mcs, std::int64_t signal) {
    return FrameBuilder::data(ap, client, ap).he(mcs, 1, 0).time(time).frequency(frequency).signal(signal);
}

// RateInfo serves as a map key, so the helper fixes what the tests do not vary: one stream and a
// 0.8 guard interval, or neither for legacy. Two calls with equal arguments therefore name the
// same map entry.
RateInfo rate(PHY phy, std::optional<std::int64_t> mcs, std::optional<std::int64_t> bandwidth = 20,
              std::optional<double> dataRate = std::nullopt) {
    RateInfo r;
    r.phy = phy;
    r.mcs = mcs;
    r.nss = phy == PHY::legacy ? std::nullopt : std::optional<std::int64_t>(1);
    r.bandwidth = bandwidth;
    r.gi = phy == PHY::legacy ? std::nullopt : std::optional<double>(0.8);
    r.dataRate = dataRate;
    return r;
}

// No frame counter is set here, so the medians checked with it must come from the rate counts
// alone.
DirectionMetrics withRates(std::map<RateInfo, std::int64_t> rates) {
    DirectionMetrics d;
    d.rates = std::move(rates);
    return d;
}

} // namespace

// A live session's window totals come back from an earlier build while the buckets the window
// selects are as they were: each build's, over a copy of the link as a snapshot holds it, against
// totals read afresh, after frames past some windows, a late frame into the first ones and a
// frame counted elsewhere.
TEST(LinkMetricsQueries, KeptWindowTotalsAnswerAsTotalsDo) {
    // The link's totals and its access categories' counts, each fed the same frames.
    LinkMetrics metrics;
    // Given the interval of the metrics, so that a window selects the same stretches of time in
    // both.
    AccessCategoryTracker access(metrics.configuration.interval);
    const auto feed = [&](const Frame& frame) {
        metrics.add(frame, clients, {}, std::nullopt, std::nullopt);
        access.add(frame, clients);
    };
    for (const double time : {0.5, 1.5, 2.5}) feed(uplink(time, 5180, 7, -50).tid(6));
    const std::vector<TimeWindow> windows{{0, 2}, {1, 3}, {2, 4}, {10, 12}};
    WindowTotals kept;
    const auto agree = [&](const char* step) {
        SCOPED_TRACE(step);
        // The copies last for one round while kept lives through all of them, so a kept total must
        // be matched to the state of the buckets and not to the object that was asked.
        const LinkMetrics copy = metrics;
        const AccessCategoryTracker accessCopy = access;
        for (const TimeWindow& window : windows) {
            SCOPED_TRACE(window.start);
            EXPECT_EQ(kept.over(copy, window), totals(copy, window));
            EXPECT_EQ(kept.accessOver(accessCopy, window), accessCopy.counts(window));
        }
        kept.prune();
    };
    agree("first");
    agree("again");
    feed(uplink(3.5, 5180, 5, -60).tid(0));
    agree("a frame in the last window only");
    // 1.2 lies in {0, 2} and {1, 3}, whose totals have been kept since the first round; an answer
    // from the earlier build would now be one frame short.
    feed(uplink(1.2, 5180, 5, -60).tid(6).retry());
    agree("a late frame in the first two");
    feed(uplink(1.3, 5955, 9, -40).tid(1));
    agree("another link and category");
    // The window {0, 2} holds 0.5, 1.5 and the late 1.2 on 5180; the frame at 1.3 went to 5955.
    // Its two access categories come from TIDs 6 and 1, since the TID 0 frame at 3.5 lies outside.
    EXPECT_EQ(kept.over(metrics, windows[0]).at(5180).directions.at(Direction::uplink).frames, 3);
    EXPECT_EQ(kept.accessOver(access, windows[0]).at(Direction::uplink).size(), 2u);
}

TEST(LinkMetricsQueries, TotalsAndMediansOfTwoLinks) {
    // A multi-link client sends on 5180 in two intervals and once on 5955.
    LinkMetrics metrics;
    EXPECT_TRUE(totals(metrics, std::nullopt).empty());
    metrics.add(uplink(0.5, 5180, 7, -50), clients, {}, std::nullopt, std::nullopt);
    metrics.add(uplink(1.5, 5180, 5, -60).retry(), clients, {}, std::nullopt, std::nullopt);
    metrics.add(uplink(1.6, 5955, 9, -40), clients, {}, std::nullopt, std::nullopt);
    metrics.add(FrameBuilder::data(client, ap, ap).time(1.7).frequency(5180).signal(-55), clients, {}, std::nullopt,
                std::nullopt);

    const auto all = totals(metrics, std::nullopt);
    ASSERT_EQ(all.size(), 2u);
    const auto& up = all.at(5180).directions.at(Direction::uplink);
    EXPECT_EQ(up.frames, 2);
    EXPECT_EQ(up.dataFrames, 2);
    EXPECT_EQ(up.retries, 1);
    EXPECT_EQ(up.signal.count, 2);
    EXPECT_EQ(up.signal.minimum, -60);
    EXPECT_EQ(up.signal.maximum, -50);
    EXPECT_EQ(up.rates.size(), 2u);
    // The retry is itself one of the two data frames, so the fraction is 1 / 2 and not 1 / 1.
    EXPECT_EQ(retryFraction(up), 0.5);
    EXPECT_EQ(medianMCS(up), 7); // two frames: the upper middle one
    EXPECT_EQ(all.at(5180).directions.at(Direction::downlink).frames, 1);
    EXPECT_EQ(all.at(5955).directions.at(Direction::uplink).frames, 1);

    // This window drops the frame at 0.5, but both links remain because 5180 was heard again at
    // 1.5 and 5955 at 1.6.
    const auto second = totals(metrics, TimeWindow{1, 2});
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second.at(5180).directions.at(Direction::uplink).frames, 1);
    EXPECT_TRUE(totals(metrics, TimeWindow{5, 6}).empty());

    const auto signals = signalByLink(metrics, Direction::uplink);
    ASSERT_EQ(signals.size(), 2u);
    EXPECT_EQ(signals.at(5180), all.at(5180).directions.at(Direction::uplink).signal);
    EXPECT_EQ(signals.at(5955).maximum, -40);
    EXPECT_EQ(signalByLink(metrics, Direction::downlink).size(), 1u);

    // Works on the totals already built and merges the links: MCS 5 and 7 come from 5180, 9 from
    // 5955.
    const auto distributions = rateDistributionByDirection(all);
    ASSERT_EQ(distributions.size(), 2u);
    EXPECT_EQ(distributions.at(Direction::uplink).mcs, (std::map<std::int64_t, std::int64_t>{{5, 1}, {7, 1}, {9, 1}}));
}

TEST(LinkMetricsQueries, MergingAddsEveryCount) {
    LinkInterval a;
    a.directions[Direction::uplink].frames = 2;
    a.directions[Direction::uplink].rates[rate(PHY::he, 7)] = 2;
    a.directions[Direction::uplink].chainSignal[0].record(-50);
    a.powerSave.nullFrames = 1;
    LinkInterval b;
    b.directions[Direction::uplink].frames = 3;
    b.directions[Direction::uplink].airtime = 400;
    b.directions[Direction::uplink].sequenceGaps = 2;
    b.directions[Direction::uplink].rates[rate(PHY::he, 7)] = 1;
    b.directions[Direction::uplink].rates[rate(PHY::he, 9)] = 4;
    b.directions[Direction::uplink].chainSignal[0].record(-70);
    b.directions[Direction::uplink].chainSignal[1].record(-60);
    b.directions[Direction::downlink].dataBytes = 1000;
    b.powerSave.nullFrames = 2;
    b.powerSave.psPolls = 1;
    b.ofdma.triggers = 3;
    // Adds the second interval into the first. The data covers a key both have (MCS 7: 2 + 1 = 3)
    // and keys found only in b, such as MCS 9, chain 1 and the whole downlink, which must be
    // created rather than skipped.
    add(a, b);
    const auto& up = a.directions.at(Direction::uplink);
    EXPECT_EQ(up.frames, 5);
    EXPECT_EQ(up.airtime, 400);
    EXPECT_EQ(up.sequenceGaps, 2);
    EXPECT_EQ(up.rates.at(rate(PHY::he, 7)), 3);
    EXPECT_EQ(up.rates.at(rate(PHY::he, 9)), 4);
    EXPECT_EQ(up.chainSignal.at(0).count, 2);
    EXPECT_EQ(up.chainSignal.at(0).minimum, -70);
    EXPECT_EQ(up.chainSignal.at(1).count, 1);
    EXPECT_EQ(a.directions.at(Direction::downlink).dataBytes, 1000);
    EXPECT_EQ(a.powerSave.nullFrames, 3);
    EXPECT_EQ(a.powerSave.psPolls, 1);
    EXPECT_EQ(a.ofdma.triggers, 3);
}

TEST(LinkMetricsQueries, RateStatisticsOfOneDirection) {
    // With an even count the upper middle frame wins: 5, 5, 7, 7 gives 7. Five frames 5, 5, 5, 7,
    // 7 have their middle at 5.
    EXPECT_EQ(medianMCS(withRates({{rate(PHY::he, 5), 2}, {rate(PHY::he, 7), 2}})), 7);
    EXPECT_EQ(medianMCS(withRates({{rate(PHY::he, 5), 3}, {rate(PHY::he, 7), 2}})), 5);
    // Equal indices of different PHYs are counted together: 3, 3, 8 has its middle at 3.
    EXPECT_EQ(medianMCS(withRates({{rate(PHY::ht, 3), 1}, {rate(PHY::vht, 3), 1}, {rate(PHY::he, 8), 1}})), 3);
    EXPECT_FALSE(medianMCS(withRates({{rate(PHY::legacy, std::nullopt, 20, 24.0), 5}})));
    EXPECT_FALSE(medianMCS(DirectionMetrics{}));

    EXPECT_EQ(medianRate(withRates({{rate(PHY::legacy, std::nullopt, 20, 24.0), 1}})), 24.0);
    EXPECT_FALSE(medianRate(withRates({{rate(PHY::he, 7, std::nullopt), 3}})));
    // A rate without a nominal value is left out of the count as well: 6 Mbit/s wins 2 to 1.
    EXPECT_EQ(medianRate(withRates({{rate(PHY::legacy, std::nullopt, 20, 6.0), 2},
                                    {rate(PHY::legacy, std::nullopt, 20, 54.0), 1},
                                    {rate(PHY::he, 7, std::nullopt), 10}})),
              6.0);

    DirectionMetrics none;
    EXPECT_FALSE(retryFraction(none));
    DirectionMetrics some;
    some.dataFrames = 10;
    some.retries = 4;
    EXPECT_DOUBLE_EQ(*retryFraction(some), 0.4);

    auto widths = withRates({{rate(PHY::he, 7, 20), 3}, {rate(PHY::he, 7, 80), 5}, {rate(PHY::he, 7, std::nullopt), 2}});
    // Gives the frames narrower than 80 MHz and the frames whose width is known: 3 of 3 + 5. The
    // two frames without a bandwidth are in neither number.
    EXPECT_EQ(narrowerFrames(widths, 80), (std::pair<std::int64_t, std::int64_t>{3, 8}));
    widths.rates[rate(PHY::legacy, std::nullopt, 20, 6.0)] = 4;
    // The legacy rate has no stream count and is left out, while the frames of unknown width do
    // count: 3 + 5 + 2 = 10.
    EXPECT_EQ(streamCounts(widths), (std::map<std::int64_t, std::int64_t>{{1, 10}}));
}

TEST(LinkMetricsQueries, ListeningSince) {
    LinkMetrics metrics;
    // With no radio heard at all the answer is minus infinity, as if listening had gone on
    // forever; plus infinity means that no radio is listening.
    EXPECT_EQ(listeningSince(metrics, ap, {}, 1.0), -infinity);

    // capB listens on 5500 from 0.5, capA on 5180 from 1.0; the AP's HE frame on capA is decoded
    // while the table knows no channel for it.
    const LinkMetrics::ChannelLookup unknown = [](MACAddress) { return std::optional<ChannelInfo>(); };
    metrics.add(FrameBuilder::data(client, ap, ap).time(0.5).frequency(5500), clients, {}, std::nullopt, Radio::capB);
    // This is the one frame added with the unknown lookup, and its HE rate lets capA take hold of
    // the AP. The case "unknown channel, decoded wide" rests on it.
    metrics.add(FrameBuilder::data(client, ap, ap).he(7).time(1.0).frequency(5180), clients, {}, std::nullopt,
                Radio::capA, unknown);
    metrics.add(FrameBuilder::data(client, ap, ap).time(1.5).frequency(5180), clients, {}, std::nullopt, Radio::capA);
    metrics.add(FrameBuilder::data(client, ap, ap).time(1.4).frequency(5500), clients, {}, std::nullopt, Radio::capB);

    const LinkMetrics::ChannelLookup on36 = [](MACAddress) {
        return std::optional<ChannelInfo>(ChannelInfo::make(Band::ghz5, 36, 80, 5210));
    };
    const LinkMetrics::ChannelLookup on149 = [](MACAddress) {
        return std::optional<ChannelInfo>(ChannelInfo::make(Band::ghz5, 149, 20));
    };
    struct Case {
        const char* name;
        MACAddress bss;
        LinkMetrics::ChannelLookup lookup;
        double at;
        double since;
    };
    // At 2.0 both radios were heard within the last second, capB since 0.5 and capA since 1.0.
    // Without a lookup the earlier start counts; on36 admits only capA, as 5500 lies outside that
    // channel. At 2.6 capA's last frame, at 1.5, is 1.1 s old, so its listening no longer holds,
    // and at 3.0 capB's, at 1.4, is too old as well.
    const std::vector<Case> cases{
        {"no lookup: either radio", ap, {}, 2.0, 0.5},
        {"inside the channel", ap, on36, 2.0, 1.0},
        {"no radio on the channel", ap, on149, 2.0, infinity},
        {"unknown channel, decoded wide", ap, unknown, 2.0, 1.0},
        {"unknown channel, never decoded", otherAP, unknown, 2.0, infinity},
        {"capA silent too long", ap, on36, 2.6, infinity},
        {"both silent", ap, {}, 3.0, infinity},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(listeningSince(metrics, c.bss, c.lookup, c.at), c.since);
    }
}
