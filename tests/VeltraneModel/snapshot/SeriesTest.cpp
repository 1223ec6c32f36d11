// The chart series of sessions told as frames through the real session analyzer.

#include "snapshot/Series.hpp"

#include "analysis/BSSTableQueries.hpp"
#include "analysis/LinkMetricsQueries.hpp"

#include "SeriesStory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace veltrane {

// GoogleTest finds these printers by argument-dependent lookup, so they have to stay in the
// namespace of Series; in the unnamed namespace below, failures would fall back to another form of
// output.
void PrintTo(const Series::DirectionPoint& p, std::ostream* os) {
    *os << "{" << p.id() << " " << (p.value ? std::to_string(*p.value) : "none") << " #" << p.segment << "}";
}
void PrintTo(const Series::LinkPoint& p, std::ostream* os) { *os << "{" << p.id() << " " << p.value << " #" << p.segment << "}"; }
void PrintTo(const Series::FramesPoint& p, std::ostream* os) {
    *os << "{" << p.time << " " << p.frequency << " " << p.value << " share "
        << (p.captureShare ? std::to_string(*p.captureShare) : "none") << " chains";
    for (const auto& [chain, value] : p.chains) *os << " " << chain << ":" << value;
    *os << "}";
}
void PrintTo(const Series::Bar& b, std::ostream* os) { *os << "{" << b.id() << " " << b.count << "}"; }

namespace {

using testing::bits;
using testing::FrameBuilder;
using testing::guestAP;
using testing::mac;
using testing::networkSession;
using testing::networkNamed;
using testing::nonFinite;
using testing::SeriesStory;
using testing::storyAP1;
using testing::storyAP2;
using testing::storyClient;
namespace FrameType = testing::FrameType;

using Point = Series::DirectionPoint;
using Role = Series::NetworkLine::Role;
constexpr auto down = Direction::downlink;
constexpr auto up = Direction::uplink;
// Passed as the last frame's time where a bucket's point should stay at the middle of the bucket.
constexpr double infinity = std::numeric_limits<double>::infinity();

// Points at each time with one value, the first in `segment`; unless that is 0, a new segment
// opens where the times step by more than 1.5 s.
std::vector<Point> run(Direction direction, std::vector<double> times, std::optional<double> value,
                       std::int64_t segment) {
    std::vector<Point> points;
    for (std::size_t i = 0; i < times.size(); ++i) {
        // A step of exactly 1.5 s does not split. From segment 1, times 14 and 16 give segments 1
        // and 2. Segment 0 marks points that belong to no segment, so it is never counted up.
        if (i > 0 && segment > 0 && value && times[i] - times[i - 1] > 1.5) ++segment;
        points.push_back({times[i], direction, value, segment});
    }
    return points;
}

std::vector<double> range(double from, double to) {
    std::vector<double> out;
    // Both ends are included: 6 to 14 gives nine times. Whole seconds add up exactly in a double,
    // so the last one is not lost to rounding.
    for (double t = from; t <= to; t += 1) out.push_back(t);
    return out;
}

template <typename T>
std::vector<T> concat(std::vector<T> a, const std::vector<T>& b) {
    // The first list is a copy of the caller's, so appending to it leaves the original alone.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The points of one direction at one time.
template <typename Points>
std::optional<double> valueAt(const Points& points, double time, Direction direction) {
    // An empty result has two meanings: there is no point at this time, or the point there has no
    // value. The exact comparison of times works because the callers ask for whole seconds.
    for (const auto& point : points)
        if (point.time == time && point.direction == direction) return point.value;
    return std::nullopt;
}

// The whole series of a scenario, with every number in it checked to be finite.
Series built(const SessionAnalyzer& analyzer, const std::optional<TimeWindow>& window = std::nullopt, double start = 0) {
    auto series = Series::build(analyzer, window, {}, start);
    // Comparing with an empty list, rather than asking whether the list is empty, makes a failure
    // print the names of the offending fields.
    EXPECT_EQ(nonFinite(series), std::vector<std::string>{});
    return series;
}

TEST(Series, TheClientsLinkThroughARoam) {
    const auto session = networkSession();
    // Drawn times count from here, so second 11 of the session, the first with data, is drawn at 6
    // and the roam at 20 s at 15.
    const double start = 5.0;
    const auto series = built(session.analyzer, std::nullopt, start);
    EXPECT_EQ(series.interval, 1.0);

    // Seconds 5 to 19 belong to AP1's span, 20 to 29 to AP2's: a segment each.
    std::vector<Series::LinkPoint> serving;
    // The beacons before the join at 10 s count for AP1's span too, which is why the first point
    // is second 5, drawn at 0.
    for (int s = 5; s < 30; ++s) serving.push_back({s - start, 5180, s < 20 ? -50.0 : -60.0, s < 20 ? 1 : 2});
    EXPECT_EQ(series.servingSignal.toVector(), serving);

    // The other network gets no line; each of the two serving BSSs is marked where it served.
    ASSERT_EQ(series.network.size(), 2u);
    for (const auto& [line, bssid, servedUntil] :
         {std::tuple{series.network[0], storyAP1, true}, std::tuple{series.network[1], storyAP2, false}}) {
        SCOPED_TRACE(bssid.description());
        EXPECT_EQ(line.bssid, bssid);
        EXPECT_EQ(line.role, Role::serving);
        EXPECT_EQ(line.frequency, 5180);
        ASSERT_EQ(line.points.size(), 25u);
        // The flag turns one comparison into two expectations. At time 12 the left side is true:
        // AP1, with true, must be serving and AP2, with false, must not. At time 15 both turn
        // round.
        for (const auto& point : line.points) EXPECT_EQ(point.serving, (point.time < 15) == servedUntil) << point.time;
    }
    // Exactly 20 − 5; the accepting response comes 1 ms later and would give 15.001.
    EXPECT_EQ(series.roams, std::vector<double>{15.0});

    // Delivery: the downlink's intervals hold a share, split at the roam's silent second; the
    // uplink's single block ack a second gives none.
    EXPECT_EQ(series.blockAckSuccess,
              concat(concat(run(down, range(6, 14), 1.0, 1), run(down, range(16, 19), 1.0, 2)),
                     run(up, range(6, 14), std::nullopt, 0)));
    // A share exists only where the block acks suffice, so the uplink has no points here. Its
    // points carry segment 0 throughout, even across the silent second at 15, because this series
    // is not split into segments.
    EXPECT_EQ(series.captureShare, run(down, concat(range(6, 14), range(16, 19)), 1.0, 0));

    // Ten MPDUs of 1004 bytes (FCS included) a second, and four.
    EXPECT_DOUBLE_EQ(*valueAt(series.throughput, 7, down), 10 * 1004 * 8 / 1e6);
    EXPECT_DOUBLE_EQ(*valueAt(series.throughput, 7, up), 4 * 1004 * 8 / 1e6);
    EXPECT_EQ(valueAt(series.retryFraction, 7, down), 0.0);
    EXPECT_EQ(valueAt(series.medianMCS, 7, down), 7.0);
    EXPECT_EQ(valueAt(series.medianMCS, 7, up), 5.0);
    // The rate follows from MCS, streams and width, not from the 200 Mbit/s each frame is given:
    // VHT MCS 7 with 2 streams at 80 MHz is 585, and MCS 5 with 1 stream at 40 MHz is 108.
    EXPECT_EQ(valueAt(series.medianRate, 7, down), 585.0);
    EXPECT_EQ(valueAt(series.medianRate, 7, up), 108.0);
    EXPECT_EQ(valueAt(series.streams, 7, down), 2.0);
    EXPECT_EQ(valueAt(series.streams, 7, up), 1.0);
    // The client's 40 MHz frames on an 80 MHz channel went narrower.
    EXPECT_EQ(valueAt(series.narrower, 7, down), 0.0);
    EXPECT_EQ(valueAt(series.narrower, 7, up), 1.0);
    const auto airtime = valueAt(series.airtime, 7, down);
    ASSERT_TRUE(airtime);
    EXPECT_GT(*airtime, 0);
    EXPECT_LT(*airtime, 1);
    // Throughput breaks where the roam's second carried no data; airtime, with the handshake's
    // frames, does not.
    for (const auto& point : series.throughput) EXPECT_EQ(point.segment, point.time < 15 ? 1 : 2) << point.time;
    for (const auto& point : series.airtime) EXPECT_EQ(point.segment, 1) << point.time;
    // Both series have a point for the same intervals, those with data, but only throughput is
    // numbered by segment.
    EXPECT_EQ(series.retryFraction.size(), series.throughput.size());
    for (const auto& point : series.retryFraction) EXPECT_EQ(point.segment, 0);

    // The AP's frames per 5 s: 10 to 15 s, 15 to 20 s, and after the roam 20 to 25 s.
    const std::map<std::int64_t, double> chains{{0, -50}, {1, -52}};
    // A bucket's point stands at its middle, less the start: 10 to 15 s gives 12.5 − 5 = 7.5. The
    // bucket from 20 s holds only four seconds of data and is still drawn at 22.5 − 5, since the
    // session's last frame comes after that.
    EXPECT_EQ(series.apFrames, (std::vector<Series::FramesPoint>{{7.5, 5180, -48, chains, 1.0},
                                                                 {12.5, 5180, -48, chains, 1.0},
                                                                 {17.5, 5180, -48, chains, 1.0}}));

    // Nine seconds of four uplink frames make 36; the downlink has ten in each of nine seconds
    // before the roam and four after it, 130. The lower MCS comes first, whatever the direction.
    EXPECT_EQ(series.mcs, (std::vector<Series::Bar>{{up, "5", 5, 36}, {down, "7", 7, 130}}));
    EXPECT_EQ(series.spatialStreams, (std::vector<Series::Bar>{{up, "1", 1, 36}, {down, "2", 2, 130}}));
    EXPECT_EQ(series.bandwidth, (std::vector<Series::Bar>{{up, "40", 40, 36}, {down, "80", 80, 130}}));
    EXPECT_TRUE(series.legacyRate.empty());
    EXPECT_TRUE(series.withoutMCS.empty());
    ASSERT_EQ(series.total.size(), 1u);
    // Exactly the 130 QoS frames of the bursts: the 4-way handshakes of the join and the roam add
    // nothing to the count of data frames.
    EXPECT_EQ(series.total.at(5180).directions.at(down).dataFrames, 130);
    EXPECT_EQ(series.total, totals(session.analyzer.client->metrics(), std::nullopt));
    // The widest frame of either direction decides for the link: the downlink's 80 MHz outweighs
    // the uplink's 40. This is the width against which a frame counts as narrower.
    EXPECT_EQ(Series::widestDataWidths(session.analyzer, *session.analyzer.client),
              (std::map<std::int64_t, std::int64_t>{{5180, 80}}));
}

// Builds of a growing session that each resume the walk of the build before, from a copy of the
// analyzer as a live session's builds are: both APs beaconing with some seconds silent, so that
// the serving line breaks, a roam to AP2 and one back, and beacons counted late into a second
// just past, into the span AP2 served, into one of AP1's before its second span began and into a
// second before the start; and between two builds one of an older copy. Each draws what a build
// from scratch draws, for the whole session and for a window alike.
TEST(Series, AKeptWalkDrawsWhatAFreshBuildDraws) {
    SeriesStory s;
    s.join(10.0, storyAP1);
    // Both start out null, and each build leaves its walk in the pointer it is given for the next
    // one to resume. The builds with a window have a walk of their own, so neither kind resumes
    // the other's.
    std::shared_ptr<Series::Walk> whole;
    std::shared_ptr<Series::Walk> windowed;
    std::optional<SessionAnalyzer> older;
    std::int64_t downlink = 100;
    const double start = 5.0;
    for (int k = 5; k < 140; ++k) {
        // AP1 skips two seconds in a row, such as 14 and 15, which is enough to break the serving
        // line; AP2 skips single seconds, such as 16, which is not. The changing signal makes a
        // point taken from the wrong second visible.
        if (k % 11 != 3 && k % 11 != 4) s.beacon(k + 0.2, storyAP1, -50 - k % 5);
        if (k % 7 != 2) s.beacon(k + 0.3, storyAP2, -60 - k % 3);
        s.beacon(k + 0.4, guestAP, -70, networkNamed("guest"));
        // Both roams fall in the middle of a second, after that second's beacons and bursts, so
        // the second holds frames from before and after the change of AP.
        if (k == 50) s.roam(50.5, storyAP2, storyAP1);
        if (k == 90) s.roam(90.5, storyAP1, storyAP2);
        // The bursts of seconds 50 and 90 start at 50.1 and 90.1, before the roams, so they still
        // come from the AP the client is about to leave.
        if (k > 10) downlink = s.acknowledgedBursts(k + 0.1, k <= 50 || k > 90 ? storyAP1 : storyAP2, downlink, 2);
        for (const auto& [at, late, ap] : {std::tuple{70, 68.6, storyAP2}, std::tuple{100, 60.7, storyAP2},
                                           std::tuple{110, 85.7, storyAP1}, std::tuple{120, 3.3, storyAP1},
                                           std::tuple{125, 124.9, storyAP1}})
            if (k == at) s.beacon(late, ap, -40);
        // Each resumed build thus has three new seconds to add, along with whatever arrived late
        // in between.
        if (k % 3 != 0) continue;
        SCOPED_TRACE(k);
        // The copy ends with this pass of the loop while the walks live on, so a walk must not
        // keep plain references or pointers into the analyzer it was built from.
        const SessionAnalyzer copy = s.analyzer;
        // Kept until the walk has gone on to second 99. A build of this copy must then draw
        // nothing of the 39 seconds it does not know, although the walk handed to it has been
        // through them.
        if (k == 60) older = copy;
        const std::optional<TimeWindow> window = TimeWindow{k - 20.0, k + 1.0};
        // The left side resumes the kept walk; the right side passes none and so starts from
        // nothing. Comparing whole series covers the points, the segments and the totals at once.
        EXPECT_EQ(Series::build(copy, std::nullopt, {}, start, whole), built(copy, std::nullopt, start));
        EXPECT_EQ(Series::build(copy, window, {}, start, windowed), built(copy, window, start));
        if (k == 99) {
            EXPECT_EQ(Series::build(*older, std::nullopt, {}, start, whole), built(*older, std::nullopt, start));
        }
    }
    // A build that resumes the walk shares the intervals walked before with the build before, as
    // its copy, rather than copying every interval of the session again.
    const auto second = [&](int k) {
        s.beacon(k + 0.2, storyAP1, -50);
        s.beacon(k + 0.3, storyAP2, -60);
        downlink = s.acknowledgedBursts(k + 0.1, storyAP2, downlink, 2);
    };
    for (int k = 140; k < 440; ++k) second(k); // past a chunk of intervals
    const SessionAnalyzer before = s.analyzer;
    // This series has to stay alive until the addresses are compared below. Were it gone, the
    // later one could be given the same memory, and equal addresses would no longer prove sharing.
    const auto earlier = Series::build(before, std::nullopt, {}, start, whole);
    for (int k = 440; k < 443; ++k) second(k);
    const auto later = Series::build(s.analyzer, std::nullopt, {}, start, whole);
    EXPECT_EQ(later, built(s.analyzer, std::nullopt, start));
    for (const auto list : {&Series::retryFraction, &Series::airtime, &Series::throughput, &Series::medianMCS,
                            &Series::medianRate, &Series::streams, &Series::narrower}) {
        // With more than one chunk, the first element lies in a chunk that was already full at the
        // earlier build. The later list must also have grown, or equal addresses would say nothing
        // about adding to a shared list.
        ASSERT_GT((earlier.*list).size(), Series::Points::chunkSize);
        ASSERT_GT((later.*list).size(), (earlier.*list).size());
        // Compares addresses, not values: equal values would also pass if the intervals had been
        // copied.
        EXPECT_EQ(&(later.*list)[0], &(earlier.*list)[0]);
    }
    // The signal of the serving BSS and of each BSS of the network alike.
    ASSERT_GT(earlier.servingSignal.size(), ChunkedList<Series::LinkPoint>::chunkSize);
    EXPECT_EQ(&later.servingSignal[0], &earlier.servingSignal[0]);
    ASSERT_EQ(later.network.size(), earlier.network.size());
    for (std::size_t i = 0; i < later.network.size(); ++i) {
        ASSERT_GT(earlier.network[i].points.size(), ChunkedList<Series::NetworkLine::Point>::chunkSize);
        EXPECT_EQ(&later.network[i].points[0], &earlier.network[i].points[0]);
    }

    // The builds compared drew the roams' serving segments and a line for each BSS of the network.
    const auto last = built(s.analyzer, std::nullopt, start);
    ASSERT_FALSE(last.servingSignal.empty());
    // AP1's silences at 14, 25, 36 and 47 s alone split its first span into five segments; the two
    // roams open more. A lower number would mean that the comparisons above never met a broken
    // line.
    EXPECT_GE(last.servingSignal.back().segment, 5);
    // The late beacon at 3.3 s lies before the start at 5 s and is drawn at 0 rather than at a
    // negative time.
    EXPECT_EQ(last.servingSignal.front().time, 0);
    EXPECT_EQ(last.network.size(), 2u);
    EXPECT_EQ(last.roams.size(), 2u);
}

TEST(Series, AWindowLimitsTheTotalsAndTheirBarsOnly) {
    const auto session = networkSession();
    const auto whole = built(session.analyzer, std::nullopt, 5.0);

    const auto part = Series::build(session.analyzer, TimeWindow{11, 13}, {}, 5.0);
    ASSERT_EQ(part.total.size(), 1u);
    // Two seconds of ten frames: the interval that begins at the window's end is left out, or
    // there would be 30. The uplink's 8 below are two seconds of four.
    EXPECT_EQ(part.total.at(5180).directions.at(down).dataFrames, 20);
    EXPECT_EQ(part.mcs, (std::vector<Series::Bar>{{up, "5", 5, 8}, {down, "7", 7, 20}}));

    const auto empty = Series::build(session.analyzer, TimeWindow{100, 200}, {}, 5.0);
    // A window without intervals leaves no entry for the link at all, not one with counts of zero,
    // so the bars made from the totals are empty too.
    EXPECT_TRUE(empty.total.empty());
    EXPECT_TRUE(empty.mcs.empty());
    EXPECT_TRUE(empty.spatialStreams.empty());
    EXPECT_TRUE(empty.bandwidth.empty());
    EXPECT_TRUE(empty.legacyRate.empty());
    EXPECT_TRUE(empty.withoutMCS.empty());
    // The drawn series keep the whole session in both cases, even where the window holds nothing.
    for (const auto* series : {&part, &empty}) {
        EXPECT_EQ(series->blockAckSuccess, whole.blockAckSuccess);
        EXPECT_EQ(series->throughput, whole.throughput);
        EXPECT_EQ(series->servingSignal, whole.servingSignal);
        EXPECT_EQ(series->apFrames, whole.apFrames);
    }
}

TEST(Series, WithoutAClientLinkOnlyTheIntervalIsSet) {
    // Without a client address the analyzer has no link to follow, so even a data frame to the
    // client's usual address creates none.
    SeriesStory s(std::nullopt);
    s.beaconsEverySecond(storyAP1, -50, 0, 10);
    s.add(s.qos(1.0, storyAP1, true, 1));
    ASSERT_FALSE(s.analyzer.client);
    const auto series = built(s.analyzer, std::nullopt, 0);
    // A default Series already has the interval of 1 s, which is why the two can be equal.
    EXPECT_EQ(series, Series{});
    EXPECT_EQ(series.interval, 1.0);
}

// The client associated with AP1 at 1 s.
SeriesStory associated() {
    SeriesStory s;
    s.join(1.0, storyAP1);
    return s;
}

std::vector<std::int64_t> segments(const ChunkedList<Series::LinkPoint>& points) {
    std::vector<std::int64_t> out;
    for (const auto& point : points) out.push_back(point.segment);
    return out;
}

TEST(Series, TwoSecondsWithoutSignalOpenAServingSegment) {
    struct Case {
        std::vector<double> beacons;
        std::vector<std::int64_t> segments;
    };
    // Beacons at 11.2 and 13.2 leave one second empty and stay in one segment; 11.2 and 14.2 leave
    // two empty and split it. The serving line thus bridges a step of 2 s, which the delivery
    // series below does not.
    for (const auto& c : {Case{{10.2, 11.2, 13.2, 14.2}, {1, 1, 1, 1}}, Case{{10.2, 11.2, 14.2}, {1, 1, 2}}}) {
        SCOPED_TRACE(c.beacons.size());
        auto s = associated();
        for (const double t : c.beacons) s.beacon(t, storyAP1, -50);
        EXPECT_EQ(segments(Series::buildServingSignal(s.analyzer, *s.analyzer.client, 0)), c.segments);
        // The result is not needed; the call is there for its check that every number is finite.
        built(s.analyzer);
    }
}

TEST(Series, EachServingSpanOpensASegmentEvenOfTheSameBSS) {
    auto s = associated();
    // The beacons at 8.5 to 15.5 s give one point a second. The new span starts at 12.0, so the
    // first four belong to segment 1 and the other four to segment 2.
    s.beaconsEverySecond(storyAP1, -50, 8, 16, 0.5);
    // Reassociating with the same AP makes a new span without a gap in the signal.
    s.roam(12.0, storyAP1, storyAP1);
    ASSERT_EQ(s.analyzer.client->servingSpans().size(), 2u);
    EXPECT_EQ(segments(Series::buildServingSignal(s.analyzer, *s.analyzer.client, 0)),
              (std::vector<std::int64_t>{1, 1, 1, 1, 2, 2, 2, 2}));
    built(s.analyzer);
}

TEST(Series, AServingWindowRunsFromTheSecondItsSpanBeganUpToItsEnd) {
    auto s = associated();
    s.beaconsEverySecond(storyAP1, -50, 5, 25, 0.3);
    s.beaconsEverySecond(storyAP2, -60, 5, 25, 0.3);
    s.roam(10.6, storyAP2, storyAP1);
    s.roam(20.0, storyAP1, storyAP2);
    const auto& link = *s.analyzer.client;
    std::vector<Series::LinkPoint> expected;
    // AP1's span ends at 10.6, inside second 10, so that second still belongs to it.
    for (int t = 5; t <= 10; ++t) expected.push_back({double(t), 5180, -50, 1});
    // Second 10 appears again for AP2, because its window starts with the whole second in which
    // the span began: two points at one time, in segments 1 and 2. The roam at exactly 20.0 shares
    // no second, so there AP2 ends at 19.
    for (int t = 10; t < 20; ++t) expected.push_back({double(t), 5180, -60, 2});
    for (int t = 20; t < 25; ++t) expected.push_back({double(t), 5180, -50, 3});
    EXPECT_EQ(Series::buildServingSignal(s.analyzer, link, 0).toVector(), expected);

    const auto lines = Series::buildNetworkLines(s.analyzer, link, {}, 0);
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(lines[1].bssid, storyAP2);
    for (const auto& point : lines[1].points) EXPECT_EQ(point.serving, point.time >= 10 && point.time < 20) << point.time;
    ASSERT_EQ(lines[0].bssid, storyAP1);
    // Both lines mark second 10 as serving, in agreement with the doubled point of the serving
    // signal.
    for (const auto& point : lines[0].points) EXPECT_EQ(point.serving, point.time <= 10 || point.time >= 20) << point.time;
    built(s.analyzer);
}

TEST(Series, AServingBSSWithoutSignalInItsWindowAddsNoServingPoints) {
    SeriesStory s;
    s.join(1.0, storyAP1); // AP1 is never heard beaconing: the table has no entry for it
    s.beaconsEverySecond(storyAP2, -60, 2, 9);
    // AP2's last beacon is at 8.2 s, so its window from 10 s on holds no signal, while AP1 has
    // none at any time. Neither span can then add a point.
    s.roam(10.0, storyAP2, storyAP1); // AP2 serves from 10 s, when its beacons have stopped
    const auto& link = *s.analyzer.client;
    EXPECT_FALSE(s.analyzer.table.entries.contains(storyAP1));
    EXPECT_TRUE(Series::buildServingSignal(s.analyzer, link, 0).empty());
    const auto lines = Series::buildNetworkLines(s.analyzer, link, {}, 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].bssid, storyAP2);
    // The role says that the BSS served at some time in the session, the flag on a point that it
    // served in that second. Here the first holds without a single point having the second.
    EXPECT_EQ(lines[0].role, Role::serving);
    for (const auto& point : lines[0].points) EXPECT_FALSE(point.serving);
    built(s.analyzer);
}

TEST(Series, ASecondBeforeTheStartIsDrawnAtZero) {
    auto s = associated();
    for (const double t : {10.2, 11.2, 12.2, 13.2}) s.beacon(t, storyAP1, -50);
    const auto& link = *s.analyzer.client;
    std::vector<double> serving;
    for (const auto& point : Series::buildServingSignal(s.analyzer, link, 12.5)) serving.push_back(point.time);
    // Seconds 10, 11 and 12 begin before 12.5 and are held at 0, even second 12, which contains
    // the start; 13 − 12.5 gives 0.5. The points are kept, not dropped, so several can share time
    // 0.
    EXPECT_EQ(serving, (std::vector<double>{0, 0, 0, 0.5}));
    const auto lines = Series::buildNetworkLines(s.analyzer, link, {}, 12.5);
    std::vector<double> line;
    for (const auto& point : lines.at(0).points) line.push_back(point.time);
    EXPECT_EQ(line, serving);
    built(s.analyzer, std::nullopt, 12.5);
}

TEST(Series, AHiddenServingNetworkKeepsItsOwnLineAndNamesNoOther) {
    SeriesStory s;
    s.join(1.0, storyAP1);
    // The explicit length keeps both zero bytes; a view made from the literal alone would stop at
    // the first and be empty. A name of zero bytes stands for a hidden network, so it cannot be
    // matched with that of another BSS.
    s.beaconsEverySecond(storyAP1, -50, 0, 5, 0.2, networkNamed(std::string_view("\0\0", 2)));
    s.beaconsEverySecond(storyAP2, -60, 0, 5, 0.3, networkNamed("lab"));
    s.beaconsEverySecond(guestAP, -70, 0, 5, 0.4, networkNamed("guest"));
    const auto lines = Series::buildNetworkLines(s.analyzer, *s.analyzer.client, {}, 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].bssid, storyAP1);
    EXPECT_EQ(lines[0].role, Role::serving);
    EXPECT_EQ(lines[0].points.size(), 5u);
    built(s.analyzer);
}

// A 20 MHz channel by its number, without HT: a 5 GHz channel heard on its own frequency.
Elements channelOnly(std::int64_t channel, std::optional<MACAddress> mld = std::nullopt,
                     std::optional<std::int64_t> link = std::nullopt) {
    // Starts from empty elements, not from networkElements(), so that nothing announces a channel
    // wider than 20 MHz.
    Elements e;
    e.ssid = SSID{{'l', 'a', 'b'}};
    e.dsChannel = channel;
    // Only beacons given an MLD address carry a multi-link element; the others look like those of
    // an AP with a single link.
    if (mld) {
        MultiLink multiLink;
        multiLink.mldAddress = mld;
        multiLink.linkID = link;
        e.multiLink = multiLink;
    }
    return e;
}

TEST(Series, NetworkLinesTellTargetsByHowTheTargetsWereFound) {
    const MACAddress apMLD = mac("02:00:00:00:0a:00");
    const MACAddress ap1Other = mac("02:00:00:00:0a:02"); // AP1's link on channel 44
    const MACAddress ap2Other = mac("02:00:00:00:0b:01"); // AP2's radio on channel 44
    const MACAddress ap5 = mac("02:00:00:00:05:05");
    const MACAddress unnamed = mac("02:00:00:00:06:06");
    SeriesStory s;
    s.join(1.0, storyAP1);
    for (int k = 0; k < 3; ++k) {
        const double t = 2 + k;
        s.beacon(t, storyAP1, -50, channelOnly(36, apMLD, 0));
        // The same MLD address with another link ID is what ties this BSSID to AP1. It is heard on
        // the second radio at 5220 MHz, the frequency of channel 44.
        s.add(FrameBuilder::beacon(ap1Other, channelOnly(44, apMLD, 1)).time(t + 0.01).signal(-55).frequency(5220), Radio::capB);
        s.beacon(t + 0.02, storyAP2, -60, channelOnly(36));
        s.add(FrameBuilder::beacon(ap2Other, channelOnly(44)).time(t + 0.03).signal(-65).frequency(5220), Radio::capB);
        s.beacon(t + 0.04, ap5, -75, channelOnly(36));
        Elements noName = channelOnly(36);
        // Without any SSID this BSS cannot be assigned to the client's network, so it appears in
        // neither list of expected lines; nor does the guest network.
        noName.ssid.reset();
        s.beacon(t + 0.05, unnamed, -80, noName);
        s.beacon(t + 0.06, guestAP, -70, networkNamed("guest"));
    }
    // Without this relation the two cases below would not differ, and the test would show nothing
    // about the serving AP's other link.
    ASSERT_TRUE(isSameAP(s.analyzer.table, storyAP1, ap1Other, nullptr));

    struct Case {
        std::string name;
        bool recorded;
        std::vector<std::pair<MACAddress, Role>> lines;
    };
    // Lines are ordered by role first. Within the targets AP2 at 5180 MHz comes before the two at
    // 5220 MHz.
    const std::vector<Case> cases{
        // A filter names addresses: the serving AP's other BSSID is no roam target.
        {"read from the filters",
         false,
         {{storyAP1, Role::serving}, {storyAP2, Role::target}, {ap2Other, Role::target}, {ap5, Role::other},
          {ap1Other, Role::other}}},
        {"recorded",
         true,
         {{storyAP1, Role::serving}, {storyAP2, Role::target}, {ap1Other, Role::target}, {ap2Other, Role::target},
          {ap5, Role::other}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases name the same three addresses; only the flag differs. The other BSSID of the
        // serving AP is a target when recorded and drops to the other lines when read from
        // filters.
        const Series::Targets targets{{storyAP2, ap1Other, ap2Other}, c.recorded};
        std::vector<std::pair<MACAddress, Role>> lines;
        for (const auto& line : Series::buildNetworkLines(s.analyzer, *s.analyzer.client, targets, 0))
            lines.emplace_back(line.bssid, line.role);
        EXPECT_EQ(lines, c.lines);
    }
    // With no targets given, the lines after the serving one share a role, so their order shows
    // the frequencies: 5180 MHz first, 5220 MHz last.
    const auto lines = Series::buildNetworkLines(s.analyzer, *s.analyzer.client, {}, 0);
    EXPECT_EQ(lines.at(1).frequency, 5180);
    EXPECT_EQ(lines.back().frequency, 5220);
    built(s.analyzer);
}

// The client's AP at 0.5 s, with analysis intervals of half a second and an offset of 3 dB on 5 GHz.
SeriesStory halfSecondIntervals() {
    EngineConfiguration configuration;
    configuration.interval = 0.5;
    configuration.rssiOffset["5"] = 3;
    SeriesStory s;
    // The analyzer is replaced before the first frame is added; frames given to the old one would
    // be lost with it.
    s.analyzer = SessionAnalyzer(std::set<MACAddress>{storyClient}, std::nullopt, configuration);
    s.beacon(0.5, storyAP1, -50);
    return s;
}

TEST(Series, TheAPsFramesAreMergedPer5SecondBucketAndLink) {
    auto s = halfSecondIntervals();
    // Metric intervals at 7 s and 9.5 s, both in the bucket from 5 s.
    s.add(s.qos(7.1, storyAP1, true, 1).signal(-50).chainSignal(0, -52));
    // With the offset of 3 dB the signals are −47 and −57, whose plain mean in dB is −52. Chain 0
    // likewise gives −49 and −59, so −54; chain 1 was heard once, and its −61 is not diluted by
    // the frame without it.
    s.add(s.qos(9.6, storyAP1, true, 2).signal(-60).chainSignal(0, -62).chainSignal(1, -64));
    // Too few block acks for a share in the bucket.
    for (int b = 0; b < 3; ++b) s.blockAck(9.61 + 0.01 * b, storyAP1, true, 2, bits({0}));
    const auto& link = *s.analyzer.client;
    EXPECT_EQ(Series::buildAPFrames(s.analyzer, link, 0, *s.analyzer.lastFrameTime()),
              (std::vector<Series::FramesPoint>{{7.5, 5180, -52, {{0, -54}, {1, -61}}, std::nullopt}}));
    built(s.analyzer);
}

TEST(Series, TheAPsFramesOfTheLastBucketAreDrawnAtTheLastFrame) {
    auto s = halfSecondIntervals();
    s.add(s.qos(7.1, storyAP1, true, 1).signal(-50).chainSignal(0, -52));
    // The middle of the bucket, 7.5, would lie after the last frame, so the point moves back to
    // 7.1. The signal is −50 + 3 and the chain −52 + 3.
    EXPECT_EQ(Series::buildAPFrames(s.analyzer, *s.analyzer.client, 0, 7.1),
              (std::vector<Series::FramesPoint>{{7.1, 5180, -47, {{0, -49}}, std::nullopt}}));
    // Never before the bucket's own start.
    EXPECT_EQ(Series::buildAPFrames(s.analyzer, *s.analyzer.client, 0, 4.0).at(0).time, 5.0);
    built(s.analyzer);
}

TEST(Series, TheAPsFramesShareTheBucketsCaptureShare) {
    SeriesStory s;
    s.beacon(0.5, storyAP1, -50);
    std::int64_t sequence = 10;
    for (int b = 0; b < 5; ++b) {
        // Two MPDUs acknowledged, one of them captured.
        s.add(s.qos(11 + 0.1 * b, storyAP1, true, sequence));
        s.blockAck(11.01 + 0.1 * b, storyAP1, true, sequence, bits({0, 1}));
        sequence += 2;
    }
    // The last frame is at 11.41 s, which would pull the point back from the middle of the bucket;
    // an infinite end leaves it at 12.5.
    const auto points = Series::buildAPFrames(s.analyzer, *s.analyzer.client, 0, infinity);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].time, 12.5);
    EXPECT_EQ(points[0].captureShare, 0.5);
    built(s.analyzer);
}

// Block acks of the client for two downlink MPDUs each, `count` of them in the second from `at`.
void acksInSecond(SeriesStory& s, double at, int count, std::int64_t& sequence) {
    sequence = s.acknowledgedBursts(at, storyAP1, sequence, count);
}

TEST(Series, DeliveryBreaksAtTooLittleTrafficAndAtLongSteps) {
    struct Case {
        std::string name;
        std::vector<std::pair<int, int>> seconds; // second, block acks in it
        std::vector<Point> success;
        std::vector<double> shares;
    };
    const std::vector<Case> cases{
        {"too few block acks",
         {{1, 5}, {2, 2}, {3, 5}},
         {{1, down, 1.0, 1}, {2, down, std::nullopt, 1}, {3, down, 1.0, 2}},
         {1, 3}},
        {"a step of 2 s",
         {{1, 5}, {2, 5}, {3, 5}, {5, 5}},
         {{1, down, 1.0, 1}, {2, down, 1.0, 1}, {3, down, 1.0, 1}, {5, down, 1.0, 2}},
         {1, 2, 3, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SeriesStory s;
        std::int64_t sequence = 1;
        // The sequence number runs on through the seconds, so that no burst repeats the numbers of
        // an earlier one.
        for (const auto& [second, acks] : c.seconds) acksInSecond(s, second + 0.1, acks, sequence);
        const auto series = built(s.analyzer, std::nullopt, 0);
        // Two block acks leave a point without a value, which keeps the number of the segment
        // before it; the next value opens segment 2. In the second case no point stands at 4, and
        // the step from 3 to 5 exceeds 1.5 intervals, which also opens one.
        EXPECT_EQ(series.blockAckSuccess, c.success);
        std::vector<double> shares;
        for (const auto& point : series.captureShare) shares.push_back(point.time);
        // The capture share has no point at all in a second with too few block acks, where the
        // success series keeps an empty one.
        EXPECT_EQ(shares, c.shares);
    }
}

TEST(Series, FramesWithoutDataGetAirtimeOnlyAndTwentyMHzLinksAreNeverNarrower) {
    SeriesStory s;
    s.beaconsEverySecond(storyAP1, -50, 0, 5, 0.2, channelOnly(36));
    for (int i = 0; i < 3; ++i) s.add(s.qos(2.1 + 0.01 * i, storyAP1, true, i + 1, 7, 1, 20));
    // The client's QoS Null frames carry no data.
    for (int i = 0; i < 3; ++i)
        s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1, FrameType::qosNull).vht(0, 1, 0).dataRate(6.5).time(2.5 + 0.01 * i));
    const auto series = built(s.analyzer, std::nullopt, 0);
    EXPECT_EQ(Series::widestDataWidths(s.analyzer, *s.analyzer.client), (std::map<std::int64_t, std::int64_t>{{5180, 20}}));
    // The client's frames take up air and so have an airtime, but without data there is nothing to
    // retry or to carry, hence no retry fraction and no throughput for the uplink.
    EXPECT_TRUE(valueAt(series.airtime, 2, up));
    EXPECT_TRUE(valueAt(series.airtime, 2, down));
    EXPECT_FALSE(valueAt(series.retryFraction, 2, up));
    EXPECT_FALSE(valueAt(series.throughput, 2, up));
    EXPECT_TRUE(valueAt(series.throughput, 2, down));
    // At a widest width of 20 MHz no frame could be narrower, so even the downlink, which has
    // data, gets no points rather than a row of zeros.
    EXPECT_TRUE(series.narrower.empty());
}

TEST(Series, TheCommonestStreamsWinTiesGoToFewer) {
    struct Case {
        int oneStream;
        int twoStreams;
        double streams;
    };
    // Ten frames each way is a tie, which the single stream wins; five against ten gives 2. A mean
    // would give 1.5 and about 1.7, which is not a number of streams.
    for (const auto& c : {Case{10, 10, 1}, Case{5, 10, 2}}) {
        SCOPED_TRACE(c.oneStream);
        SeriesStory s;
        std::int64_t sequence = 1;
        for (int i = 0; i < c.oneStream; ++i) s.add(s.qos(1.1 + 0.01 * i, storyAP1, true, sequence++, 7, 1));
        for (int i = 0; i < c.twoStreams; ++i) s.add(s.qos(1.5 + 0.01 * i, storyAP1, true, sequence++, 7, 2));
        const auto series = built(s.analyzer, std::nullopt, 0);
        EXPECT_EQ(series.streams.toVector(), (std::vector<Point>{{1, down, c.streams, 1}}));
    }
}

TEST(Series, BarsSortByKeyAsANumberThenDownlinkFirst) {
    SeriesStory s;
    std::int64_t sequence = 1;
    // The frames come in the reverse of the expected order, MCS 11 before 2 and uplink before
    // downlink, so the result cannot be right by order of arrival. Sorted as text, "11" would come
    // before "2".
    for (const std::int64_t mcs : {11, 2}) {
        for (const bool downlink : {false, true}) {
            const MACAddress from = downlink ? storyAP1 : storyClient;
            const MACAddress to = downlink ? storyClient : storyAP1;
            s.add(FrameBuilder::data(to, from, storyAP1).tid(0).sequence(sequence).he(mcs, 1, 0).time(1.0 + 0.01 * sequence));
            ++sequence;
        }
    }
    const auto series = built(s.analyzer, std::nullopt, 0);
    EXPECT_EQ(series.mcs, (std::vector<Series::Bar>{{down, "2", 2, 1}, {up, "2", 2, 1}, {down, "11", 11, 1}, {up, "11", 11, 1}}));
    EXPECT_EQ(series.mcs[3].id(), "uplink-11");

    std::vector<Series::Bar> bars = Series::bars({{11, 4}, {2, 3}}, up);
    const auto more = Series::bars({{2, 1}}, down);
    bars.insert(bars.end(), more.begin(), more.end());
    // Sorting happens in place and puts the bars of both directions in one order: the downlink's
    // 2, appended last, moves ahead of the uplink's 2, and the uplink's 11 goes to the end.
    Series::sortBars(bars);
    EXPECT_EQ(bars, (std::vector<Series::Bar>{{down, "2", 2, 1}, {up, "2", 2, 3}, {up, "11", 11, 4}}));
}

TEST(Series, OnlyCompletedRoamsAreDrawn) {
    auto s = associated();
    s.roam(10.0, storyAP2, storyAP1);     // completed
    s.roam(20.0, storyAP1, storyAP2, 17); // refused
    s.reassociate(30.0, storyAP1, storyAP2); // still pending
    // The refused roam is counted here as well, so the series must look at the outcome and not
    // just take this list; the pending one is found only in the longer list.
    ASSERT_EQ(s.analyzer.clientRoams.roams.size(), 2u);
    ASSERT_EQ(s.analyzer.clientRoams.allRoams().size(), 3u);
    // Only the roam at 10 s is left, drawn at 10 − 2.
    EXPECT_EQ(built(s.analyzer, std::nullopt, 2.0).roams, std::vector<double>{8.0});
}

TEST(Series, SegmentNumbers) {
    using Values = std::vector<Series::TimedValue>;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::string name;
        Values points;
        double gap;
        std::vector<std::int64_t> numbers;
    };
    const std::vector<Case> cases{
        {"gaps open segments", {{0, std::nullopt}, {1, 4.0}, {2, std::nullopt}, {3, 5.0}}, 10, {0, 1, 1, 2}},
        {"exactly the gap apart", {{1, 1.0}, {2.5, 1.0}}, 1.5, {1, 1}},
        {"more than the gap apart", {{1, 1.0}, {2.6, 1.0}, {3, 1.0}}, 1.5, {1, 2, 2}},
        {"a step that is not a number", {{1, 1.0}, {nan, 1.0}, {2, 1.0}}, 1.5, {1, 2, 3}},
        {"nothing", {}, 1.5, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A point before the first value gets 0; one without a value later keeps the current
        // number, and the next value opens a new segment. The limit itself does not split: 2.5 − 1
        // is exactly 1.5. A step that is not a number does, on both sides of the odd time, so the
        // numbers run 1, 2, 3.
        EXPECT_EQ(Series::segmentNumbers(c.points, c.gap), c.numbers);
        // Given an interval instead of a gap, the limit is 1.5 times its length, so dividing the
        // gap by 1.5 must yield the same numbers.
        EXPECT_EQ(Series::segmentNumbers(c.points, Series::Interval{c.gap / 1.5}), c.numbers);
    }
    // Each key on its own: the uplink's step of 4 s breaks only the uplink.
    const std::vector<Direction> keys{down, up, down, up, down};
    const std::vector<double> times{0, 0, 1, 4, 2};
    // The downlink's times 0, 1 and 2 step by exactly the gap of 1 and stay in segment 1. The
    // numbers come back in the order of the input, not grouped by key.
    EXPECT_EQ(Series::segmentNumbersByKey<Direction>(keys, times, 1), (std::vector<std::int64_t>{1, 1, 1, 2, 1}));
}

TEST(Series, ChainValueNeedsTheChainDrawnUnderThePointsLink) {
    const Series::FramesPoint point{2.5, 5180, -50, {{0, -51}, {1, -53}}, std::nullopt};
    struct Case {
        std::string name;
        std::map<std::int64_t, std::vector<std::int64_t>> drawn;
        std::int64_t chain;
        std::optional<double> value;
    };
    const std::vector<Case> cases{
        {"drawn", {{5180, {0, 1}}}, 1, -53.0},
        {"drawn under another link only", {{5220, {0, 1}}, {5180, {0}}}, 1, std::nullopt},
        {"drawn, but no signal on it", {{5180, {0, 2}}}, 2, std::nullopt},
        {"nothing drawn", {}, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two things must hold: the chain is drawn for the point's own frequency, and the point
        // has a signal on it. Chain 1 drawn under 5220 MHz does not count for a point at 5180 MHz.
        EXPECT_EQ(Series::FramesPoint::chainValue(point, c.drawn, c.chain), c.value);
    }
}

TEST(Series, IdentitiesAndStoredRoles) {
    // Whole seconds keep their decimal, "12.0" and not "12", so the form of the identity does not
    // change between times.
    EXPECT_EQ((Point{12, down, 1.0, 1}.id()), "downlink-12.0");
    EXPECT_EQ((Point{0.1, up, std::nullopt, 0}.id()), "uplink-0.1");
    EXPECT_EQ((Series::LinkPoint{3, 5180, -50, 1}.id()), "5180-3.0");
    EXPECT_EQ((Series::Bar{down, "80", 80, 3}.id()), "downlink-80");
    // The BSSID alone identifies a line; a change of role or frequency leaves its identity as it
    // was.
    EXPECT_EQ((Series::NetworkLine{storyAP2, 5180, Role::target, {}}.id()), storyAP2);
    for (const auto role : {Role::serving, Role::target, Role::other})
        EXPECT_EQ(networkLineRoleFromRaw(rawValue(role)), role);
    EXPECT_EQ(rawValue(Role::other), 2);
    EXPECT_EQ(networkLineRoleFromRaw(3), std::nullopt);
    EXPECT_EQ(networkLineRoleFromRaw(-1), std::nullopt);
    // This order is what puts the serving line first and the targets before the others.
    EXPECT_LT(Role::serving, Role::target);
    EXPECT_LT(Role::target, Role::other);
}

} // namespace
} // namespace veltrane
