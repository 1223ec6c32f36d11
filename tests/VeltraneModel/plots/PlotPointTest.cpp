/*
 * Checks the steps that turn analysed series into plottable points: naming, joining nearby runs,
 * thinning per pixel column, dropping repeats and splitting lines from lone points. Most cases
 * share a scale of 100 points over 0 to 100 s, so the whole part of a time is its column. Small
 * helpers build points and reduce results to their times or series names, which keeps expected
 * values short. Each step is called on its own with hand-made input, so no test depends on
 * another's result.
 */
#include "plots/PlotPoint.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace veltrane {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The default label lets most cases vary the series alone. Runs with different labels are never
// joined, so a case about labels has to pass its own.
PlotPoint at(double time, double value, std::string series, std::string label = "Uplink") {
    return {time, value, std::move(series), std::move(label)};
}

std::vector<std::string> seriesOf(const std::vector<PlotPoint>& points) {
    std::vector<std::string> names;
    for (const auto& point : points) names.push_back(point.series);
    return names;
}

// Times serve as identities for the points: where they are distinct in the input, the list of
// times shows which points were kept and in what order.
std::vector<double> timesOf(const std::vector<PlotPoint>& points) {
    std::vector<double> times;
    for (const auto& point : points) times.push_back(point.time);
    return times;
}

// A plot of 100 points over 100 s: one point a second.
constexpr PlotSpan hundred{0, 100};

TEST(PlotPoint, JoinRuns) {
    struct Case {
        std::string name;
        std::vector<PlotPoint> points;
        std::vector<std::string> series;
    };
    // At one point a second, distances read as seconds: 10 to 10.5 is half a point and joins, 10
    // to 13 is three points and does not. In the overlapping case the first run ends at 50 and the
    // next starts at 10, a distance of −40.
    const std::vector<Case> cases{
        {"0.5 points apart: joined",
         {at(9, 1, "uplink-1"), at(10, 1, "uplink-1"), at(10.5, 2, "uplink-3"), at(11, 2, "uplink-3")},
         {"uplink-1", "uplink-1", "uplink-1", "uplink-1"}},
        {"3 points apart: apart",
         {at(9, 1, "uplink-1"), at(10, 1, "uplink-1"), at(13, 2, "uplink-3")},
         {"uplink-1", "uplink-1", "uplink-3"}},
        {"other labels never",
         {at(10, 1, "uplink-1", "Uplink"), at(10.5, 2, "downlink-1", "Downlink")},
         {"uplink-1", "downlink-1"}},
        // The run's last point in list order, not its latest, is its end: c follows b's 12, not 20.
        {"a chain takes the first run's name; ends by list order",
         {at(0, 1, "a"), at(1, 1, "a"), at(2, 1, "b"), at(20, 1, "b"), at(12, 1, "b"), at(13, 1, "c")},
         {"a", "a", "a", "a", "a", "a"}},
        // Overlap in time is a negative distance, always joined.
        {"overlapping runs", {at(0, 1, "a"), at(50, 1, "a"), at(10, 1, "b")}, {"a", "a", "a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto joined = PlotPoint::joinRuns(c.points, 100, hundred);
        EXPECT_EQ(seriesOf(joined), c.series);
        // Joining renames series and nothing else: no point may be dropped, added or moved.
        EXPECT_EQ(timesOf(joined), timesOf(c.points));
    }
}

TEST(PlotPoint, ThinKeepsEndsAndExtremesPerColumn) {
    // 1,000 points in column 5: first, minimum, maximum, last in list order.
    std::vector<PlotPoint> one;
    // The last time is 5 + 999 × 0.0009 = 5.8991, so all the points stay within column 5. The two
    // extremes lie well inside the list, so that they cannot coincide with its first or last
    // point.
    for (int i = 0; i < 1000; ++i) one.push_back(at(5 + i * 0.0009, i == 300 ? -4 : i == 700 ? 9 : 1, "s"));
    const auto thinned = PlotPoint::thin(one, 100, hundred);
    // An assertion that stops the test, because the lines below index four elements.
    ASSERT_EQ(thinned.size(), 4u);
    EXPECT_EQ(thinned[0], one[0]);
    EXPECT_EQ(thinned[1], one[300]);
    EXPECT_EQ(thinned[2], one[700]);
    EXPECT_EQ(thinned[3], one[999]);

    // All four the same point: one point.
    EXPECT_EQ(PlotPoint::thin({at(5, 1, "s")}, 100, hundred).size(), 1u);

    // Columns 3, 3, 3, 7: the first bucket keeps its ends and extremes, the second its only point.
    const std::vector<PlotPoint> gapped{at(3.1, 2, "s"), at(3.5, 1, "s"), at(3.6, 3, "s"), at(7.2, 5, "s")};
    EXPECT_EQ(PlotPoint::thin(gapped, 100, hundred), gapped);
    // In column 3 the first point is 3.1, the minimum 3.3, the maximum 3.4 and the last 3.6, so
    // 3.5 is the one dropped. 3.6 is no extreme; it stays as an end because column 4 is empty and
    // the line crosses a gap there.
    const std::vector<PlotPoint> middleOnly{at(3.1, 2, "s"), at(3.3, 1, "s"), at(3.4, 3, "s"), at(3.5, 2, "s"),
                                            at(3.6, 2, "s"), at(7.2, 5, "s")};
    EXPECT_EQ(timesOf(PlotPoint::thin(middleOnly, 100, hundred)), (std::vector<double>{3.1, 3.3, 3.4, 3.6, 7.2}));

    // Adjacent columns: each bucket's inner end points go, its extremes stay; one point a column
    // keeps every point.
    const std::vector<PlotPoint> adjacent{at(1.5, 1, "s"), at(2.5, 4, "s"), at(3.5, 2, "s"), at(4.5, 3, "s")};
    EXPECT_EQ(PlotPoint::thin(adjacent, 100, hundred), adjacent);
    // 1.4 and 2.1 are the ends facing each other across the border of columns 1 and 2, and neither
    // is an extreme, so both go. The outer ends 1.1 and 2.4 have no adjacent column beyond them
    // and stay.
    const std::vector<PlotPoint> denseAdjacent{at(1.1, 5, "s"), at(1.2, 1, "s"), at(1.3, 9, "s"), at(1.4, 5, "s"),
                                               at(2.1, 5, "s"), at(2.2, 1, "s"), at(2.3, 9, "s"), at(2.4, 5, "s")};
    EXPECT_EQ(timesOf(PlotPoint::thin(denseAdjacent, 100, hundred)), (std::vector<double>{1.1, 1.2, 1.3, 2.2, 2.3, 2.4}));

    // Interleaved series come out one after another, in order of first occurrence.
    const std::vector<PlotPoint> interleaved{at(1, 1, "b"), at(1, 1, "a"), at(30, 2, "b"), at(30, 2, "a")};
    EXPECT_EQ(seriesOf(PlotPoint::thin(interleaved, 100, hundred)), (std::vector<std::string>{"b", "b", "a", "a"}));
}

// A series with two or more points forms a line, one with a single point is lone. Here "a" has
// three points and "b" one, so every point lands in exactly one of the two results.
TEST(PlotPoint, LinesAndLonePointsPartition) {
    const std::vector<PlotPoint> points{at(1, 1, "a"), at(2, 1, "b"), at(3, 1, "a"), at(4, 1, "a")};
    EXPECT_EQ(timesOf(PlotPoint::lines(points)), (std::vector<double>{1, 3, 4}));
    EXPECT_EQ(timesOf(PlotPoint::lonePoints(points)), (std::vector<double>{2}));
}

TEST(PlotPoint, TheOnePassSplitAgreesWithBothHalves) {
    const std::vector<PlotPoint> points{at(1, 1, "a"), at(2, 5, "b"), at(3, 2, "c"), at(4, 3, "a"), at(5, 4, "c"),
                                        at(6, 6, "d")};
    const auto [lines, lone] = PlotPoint::linesAndLonePoints(points);
    EXPECT_EQ(lines, PlotPoint::lines(points));
    EXPECT_EQ(lone, PlotPoint::lonePoints(points));
    // The lines keep the order of the input, here a, c, a, c, rather than being grouped by series
    // as thinning does.
    EXPECT_EQ(timesOf(lines), (std::vector<double>{1, 3, 4, 5}));
}

TEST(PlotPoint, DistinctInColumn) {
    struct Case {
        std::string name;
        std::vector<PlotPoint> points;
        std::vector<double> kept;
    };
    // A repeat is dropped when series, column and value all match. The match does not reach back
    // past another column: after 9.1, the 54 at 5.5 is kept although 5.1 already showed it. Zeros
    // compare as numbers, so −0.0 and 0.0 are one value.
    const std::vector<Case> cases{
        {"54 twice in one column", {at(5.1, 54, "s"), at(5.5, 54, "s")}, {5.1}},
        {"54 in two columns", {at(5.1, 54, "s"), at(6.5, 54, "s")}, {5.1, 6.5}},
        {"another column between", {at(5.1, 54, "s"), at(9.1, 1, "s"), at(5.5, 54, "s")}, {5.1, 9.1, 5.5}},
        {"another series", {at(5.1, 54, "s"), at(5.5, 54, "t")}, {5.1, 5.5}},
        {"minus and plus zero", {at(5.1, -0.0, "s"), at(5.5, 0.0, "s")}, {5.1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(timesOf(PlotPoint::distinctInColumn(c.points, 100, hundred)), c.kept);
    }
}

TEST(PlotPoint, NoScaleLeavesPointsUnchanged) {
    // Chosen so that a usable scale would change them: at 100 points over 100 s, "b" lies 0.3
    // after "a" and would be joined to it, and 1.2 repeats the value of 1 in column 1.
    const std::vector<PlotPoint> points{at(1, 1, "a"), at(1.2, 1, "a"), at(1.5, 1, "b"), at(1.6, 1, "a")};
    struct Case {
        std::string name;
        double width;
        PlotSpan domain;
    };
    // Equal bounds would mean dividing by zero. NaN needs a case of its own because every ordered
    // comparison with it is false, so a plain test for width <= 0 would let it through.
    const std::vector<Case> cases{
        {"width 0", 0, hundred}, {"negative width", -5, hundred}, {"equal bounds", 100, {3, 3}},
        {"reversed", 100, {100, 0}}, {"NaN width", nan, hundred},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlotPoint::joinRuns(points, c.width, c.domain), points);
        EXPECT_EQ(PlotPoint::thin(points, c.width, c.domain), points);
        EXPECT_EQ(PlotPoint::distinctInColumn(points, c.width, c.domain), points);
    }
    // Empty input with a usable scale, so that the early return for a missing scale cannot be what
    // makes these pass.
    for (const auto& empty : {PlotPoint::joinRuns({}, 100, hundred), PlotPoint::thin({}, 100, hundred),
                              PlotPoint::distinctInColumn({}, 100, hundred), PlotPoint::lines({}),
                              PlotPoint::lonePoints({})})
        EXPECT_TRUE(empty.empty());
}

// Neither time has a 64-bit column (the sanitizers catch a conversion that does not fit).
TEST(PlotPoint, TimesWithoutAColumnAreNeverConverted) {
    for (const double odd : {nan, 1e300, -1e300, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(odd);
        const std::vector<PlotPoint> points{at(10, 1, "uplink-1"), at(odd, 5, "uplink-1"), at(10.5, 1, "uplink-3"),
                                            at(odd, 5, "uplink-3"), at(11, 1, "uplink-3")};
        // The times of this result are not compared with the input's, since NaN is unequal to
        // itself and the comparison would fail for an unchanged list.
        const auto joined = PlotPoint::joinRuns(points, 100, hundred);
        // The point without a column keeps its series; the others join as if it were not there.
        EXPECT_EQ(seriesOf(joined),
                  (std::vector<std::string>{"uplink-1", "uplink-1", "uplink-1", "uplink-3", "uplink-1"}));
        // Unlike joining, these two steps drop the points that have no column. Their value of 5
        // would otherwise be the maximum of its series.
        EXPECT_EQ(timesOf(PlotPoint::thin(points, 100, hundred)), (std::vector<double>{10, 10.5, 11}));
        EXPECT_EQ(timesOf(PlotPoint::distinctInColumn(points, 100, hundred)), (std::vector<double>{10, 10.5, 11}));
    }
}

TEST(PlotPoint, FromSeries) {
    const std::vector<Series::DirectionPoint> directions{
        {1, Direction::uplink, 7.0, 2}, {2, Direction::uplink, std::nullopt, 2}, {3, Direction::downlink, -3.0, 1},
        {4, Direction::downlink, 2.0, 1}};
    // Values are held within 0 to 5: 7 becomes 5 and −3 becomes 0. The point without a value at 2
    // s gives no plot point, and the segment number ends the series name.
    EXPECT_EQ(PlotPoint::directionSeries(directions, 5, 0),
              (std::vector<PlotPoint>{{1, 5, "uplink-2", "Uplink"}, {3, 0, "downlink-1", "Downlink"},
                                      {4, 2, "downlink-1", "Downlink"}}));

    const std::vector<Series::LinkPoint> links{{1, 5180, -60, 3}, {2, 2437, -70, 1}};
    // The series name joins frequency and segment, while the label tells band and channel: (5180 −
    // 5000) / 5 = 36 and (2437 − 2407) / 5 = 6.
    EXPECT_EQ(PlotPoint::linkSeries(links), (std::vector<PlotPoint>{{1, -60, "5180-3", "5 GHz ch 36"},
                                                                    {2, -70, "2437-1", "2.4 GHz ch 6"}}));
}

} // namespace
} // namespace veltrane
