/*
 * Exercises DirectionPlot from its input to what a view would draw or read out. The input() helper
 * fills in points, domain, number format and empty text; a test then sets thresholds, words, a
 * fixed y domain or ticks before constructing the plot, which keeps the points inside the domain.
 * Marks, edge marks, words and readouts are then asked of that plot, with the width deciding how
 * far points are merged or thinned. The last tests cover the free helpers for the clock mark,
 * coordinate mapping and round axis values.
 */
#include "plots/DirectionPlot.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace veltrane {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

Series::DirectionPoint down(double time, std::optional<double> value, std::int64_t segment = 0) {
    return {time, Direction::downlink, value, segment};
}
Series::DirectionPoint up(double time, std::optional<double> value, std::int64_t segment = 0) {
    return {time, Direction::uplink, value, segment};
}

DirectionPlot::Input input(std::vector<Series::DirectionPoint> points, PlotSpan domain = {0, 100}) {
    DirectionPlot::Input in;
    in.points = std::move(points);
    in.domain = domain;
    in.format = [](double v) { return fmt::format("{:g}", v); };
    in.empty = "No data frames.";
    return in;
}

TEST(DirectionPlot, KeepsPointsInTheDomainAndNeedsAValue) {
    EXPECT_FALSE(DirectionPlot(input({down(-1, 0.5), up(101, 0.5)})).hasValues());
    EXPECT_FALSE(DirectionPlot(input({down(10, std::nullopt), up(20, std::nullopt)})).hasValues());
    EXPECT_FALSE(DirectionPlot(input({})).hasValues());

    // Both domain ends are inclusive, so 0 and 100 stay while -0.001 and 100.001 go. The valueless
    // point at 50 also stays: it counts as a point but not towards hasValues().
    const DirectionPlot plot(input({down(-0.001, 1), down(0, 0.2), up(50, std::nullopt), down(100, 0.3), up(100.001, 9)}));
    ASSERT_EQ(plot.points().size(), 3u);
    EXPECT_EQ(plot.points().front().time, 0);
    EXPECT_EQ(plot.points().back().time, 100);
    EXPECT_TRUE(plot.hasValues());
    // The point beyond the domain no longer counts for the scale.
    EXPECT_DOUBLE_EQ(plot.automaticYDomain().upper, 0.3 * 1.1);
}

TEST(DirectionPlot, AutomaticYDomain) {
    // Without a value the scale acts as if the largest were 1, plus the usual tenth of headroom.
    EXPECT_EQ(DirectionPlot(input({down(1, std::nullopt)})).automaticYDomain(), (PlotSpan{0, 1.1}));
    const PlotSpan zeros = DirectionPlot(input({down(1, 0), up(2, 0)})).automaticYDomain();
    EXPECT_EQ(zeros.lower, 0);
    // The largest value is taken as at least 0.0001, so an all-zero plot still has a span: 0.0001
    // * 1.1 = 0.00011.
    EXPECT_DOUBLE_EQ(zeros.upper, 0.00011);
    // Negative values leave the lower end at 0.
    EXPECT_EQ(DirectionPlot(input({down(1, -5), up(2, 2)})).automaticYDomain().lower, 0);
    auto fixed = input({down(1, 7)});
    fixed.yDomain = PlotSpan{0, 1};
    EXPECT_EQ(DirectionPlot(fixed).yDomain(), (PlotSpan{0, 1}));
}

TEST(DirectionPlot, ThresholdsAndWords) {
    auto in = input({down(1, 0.5)});
    in.yDomain = PlotSpan{0, 1};
    // 1.0 sits on the inclusive upper end and is drawn; 1.0000001 and -0.1 are not. The result
    // keeps the input order and is not sorted.
    in.thresholds = {0.5, 1.0, 1.0000001, -0.1, 0.95, 0.05, 0.875};
    // The flag places the word below its line when true and above it when false, which decides at
    // which end of the scale there is no room for it.
    in.words = {{0.5, {"good", false}}, {0.95, {"great", false}}, {0.05, {"poor", true}},
                {0.875, {"fine", false}}, {0.9, {"fine", false}}, {1.0, {"top", true}}};
    const DirectionPlot plot(in);
    EXPECT_EQ(plot.drawnThresholds(), (std::vector<double>{0.5, 1.0, 0.95, 0.05, 0.875}));
    EXPECT_EQ(plot.wordText(0.5), "good");
    EXPECT_FALSE(plot.wordBelow(0.5));
    EXPECT_EQ(plot.wordText(0.875), "fine");
    EXPECT_EQ(plot.wordText(0.95), std::nullopt); // an upper word in the highest tenth
    EXPECT_EQ(plot.wordText(0.05), std::nullopt); // a lower word in the lowest tenth
    EXPECT_EQ(plot.wordText(1.0), "top");         // a lower word at the top has the whole span
    EXPECT_TRUE(plot.wordBelow(1.0));
    EXPECT_EQ(plot.wordText(0.7), std::nullopt);  // no word

    // A span of zero height has no room for a word, yet a threshold lying exactly on it is still
    // listed.
    auto flat = in;
    flat.yDomain = PlotSpan{1, 1};
    EXPECT_EQ(DirectionPlot(flat).wordText(1.0), std::nullopt);
    EXPECT_EQ(DirectionPlot(flat).drawnThresholds(), (std::vector<double>{1.0}));

    auto labelled = in;
    labelled.yDomain = PlotSpan{0, 1.1};
    labelled.yLabels = std::vector<double>{0.5, 1.0};
    // Once yLabels is set, a word whose value has no axis label carries the formatted number
    // itself: 0.9 is not among the labels, 1.0 is.
    EXPECT_EQ(DirectionPlot(labelled).wordText(0.9), "fine 0.9");
    EXPECT_EQ(DirectionPlot(labelled).wordText(1.0), "top");
    EXPECT_EQ(DirectionPlot(labelled).yAxisValues(), (std::vector<double>{0.5, 1.0}));
}

TEST(DirectionPlot, EdgeMarksOnlyAtAFixedScale) {
    // Cut at a 0 to 1 scale are 3 at time 20, 4 at 30 and -1 at 31. The automatic scale makes no
    // edge marks, even for the -1 under its lower end of 0.
    auto in = input({down(10, 0.5), down(20, 3), up(30, 4), up(31, -1), down(40, std::nullopt)});
    in.thresholds = {1};
    const DirectionPlot automatic(in);
    for (const auto& direction : automatic.marks(1000).edges)
        for (const auto& edge : direction) EXPECT_TRUE(edge.empty());

    in.yDomain = PlotSpan{0, 1};
    const DirectionPlot fixed(in);
    const auto marks = fixed.marks(1000);
    // The first index is the direction, downlink then uplink; the second is the edge, 0 for the
    // bottom and 1 for the top.
    const auto& downTop = marks.edges[0][1];
    ASSERT_EQ(downTop.size(), 1u);
    EXPECT_EQ(downTop[0].time, 20);
    EXPECT_EQ(downTop[0].value, 1);
    EXPECT_TRUE(marks.edges[0][0].empty());
    ASSERT_EQ(marks.edges[1][1].size(), 1u);
    ASSERT_EQ(marks.edges[1][0].size(), 1u);
    EXPECT_EQ(marks.edges[1][0][0].value, 0);
    // The cut value is drawn on the line at the edge.
    bool atEdge = false;
    for (const auto& p : marks.dots) atEdge = atEdge || (p.time == 20 && p.value == 1);
    EXPECT_TRUE(atEdge);

    // Two cut samples in one pixel column make one mark.
    auto crowded = in;
    crowded.points = {up(10, 5), up(10.01, 6), up(50, 7)};
    // The flag is not the edge index used above: false selects the top edge here. At 100 points
    // over 100 s, times 10 and 10.01 share a column; without a width nothing is merged.
    EXPECT_EQ(DirectionPlot(crowded).edgePoints(Direction::uplink, false, 100).size(), 2u);
    EXPECT_EQ(DirectionPlot(crowded).edgePoints(Direction::uplink, false).size(), 3u);
}

// Every other sample lacks a value: each valued sample is a one-point run, the others none.
std::vector<Series::DirectionPoint> samples(std::size_t count) {
    std::vector<Series::DirectionPoint> points;
    for (std::size_t i = 0; i < count; ++i) {
        // Segments are 0, 0, 0, 1, 1, 1 and from then on the index itself, so no later sample can
        // join its neighbour.
        const double t = static_cast<double>(i);
        // Two runs of 3 samples, then lone samples.
        const std::int64_t segment = static_cast<std::int64_t>(i < 6 ? i / 3 : i);
        points.push_back(down(t, i < 6 || i % 2 == 0 ? std::optional<double>(0.5) : std::nullopt, segment));
    }
    return points;
}

TEST(DirectionPlot, DotsOnEverySampleUpTo120) {
    const auto all = DirectionPlot(input(samples(120), {0, 200})).marks(inf);
    EXPECT_EQ(all.lines.size(), 6u);
    // The even indices 6 to 118 make 57 lone samples, and the six samples in the two runs get a
    // dot as well.
    EXPECT_EQ(all.dots.size(), 6u + 57u);

    const auto many = DirectionPlot(input(samples(121), {0, 200})).marks(inf);
    EXPECT_EQ(many.lines.size(), 6u);
    // One sample more and the dots on the runs disappear. Only the 58 lone samples, 6 to 120, keep
    // theirs, since without a dot a one-point run would not be visible at all.
    EXPECT_EQ(many.dots.size(), 58u);
    for (const auto& dot : many.dots) EXPECT_GE(dot.time, 6);
}

TEST(DirectionPlot, ThinsOnlyAtAKnownWidth) {
    std::vector<Series::DirectionPoint> points;
    for (int i = 0; i <= 1000; ++i) points.push_back(down(i, std::sin(i), 1));
    // Neither an infinite nor a zero width yields usable columns, so every point must survive.
    for (const double width : {inf, 0.0}) {
        SCOPED_TRACE(width);
        EXPECT_EQ(DirectionPlot(input(points, {0, 1000})).marks(width).lines.size(), points.size());
    }
    // A domain of zero length has no scale either: ten identical points stay ten even at a real
    // width.
    const std::vector<Series::DirectionPoint> still(10, down(5, 1, 1));
    EXPECT_EQ(DirectionPlot(input(still, {5, 5})).marks(100).lines.size(), 10u);
    const auto thinned = DirectionPlot(input(points, {0, 1000})).marks(50);
    // Four points per column, plus one extra column because time 1000 at the inclusive upper end
    // falls into column 50.
    EXPECT_LE(thinned.lines.size(), 4u * 50u + 4u);
    EXPECT_GE(thinned.lines.size(), 50u);
}

TEST(DirectionPlot, RunsAPixelApartJoin) {
    // Two segments 1 s apart on a 100 s, 100-point plot: one line at 1 point, two at 0.01 points.
    const auto joined = DirectionPlot(input({down(10, 1, 1), down(11, 1, 1), down(12, 1, 2), down(13, 1, 2)})).marks(100);
    EXPECT_EQ(joined.lines.size(), 4u);
    for (const auto& p : joined.lines) EXPECT_EQ(p.series, "downlink-1");
    const auto apart = DirectionPlot(input({down(10, 1, 1), down(11, 1, 1), down(20, 1, 2), down(21, 1, 2)})).marks(100);
    EXPECT_EQ(apart.lines.back().series, "downlink-2");
}

TEST(DirectionPlot, NearestTimeAndReadout) {
    auto in = input({down(10, 0.25), up(10, std::nullopt), down(20, 0.5), up(30, 0.75), down(30, 1)});
    in.ticks = ClockTicks{3600.0 * 10};
    const DirectionPlot plot(in);
    EXPECT_EQ(plot.nearestTime(13), 10);
    EXPECT_EQ(plot.nearestTime(16), 20);
    EXPECT_EQ(plot.nearestTime(15), 10); // halfway: the first listed wins
    EXPECT_EQ(plot.nearestTime(1e9), 30);
    EXPECT_EQ(DirectionPlot(input({})).nearestTime(5), std::nullopt);

    EXPECT_EQ(plot.readout(20), (DirectionPlot::Readout{"10:00:20", {{Direction::downlink, "Downlink: 0.5"}}}));
    // A sample without a value still gets a row, with words in place of a number.
    EXPECT_EQ(plot.readout(10).rows,
              (std::vector<DirectionPlot::ReadoutRow>{{Direction::downlink, "Downlink: 0.25"},
                                                      {Direction::uplink, "Uplink: too little traffic"}}));
    // Downlink first, whichever came first in the list.
    ASSERT_EQ(plot.readout(30).rows.size(), 2u);
    EXPECT_EQ(plot.readout(30).rows[0].direction, Direction::downlink);
    EXPECT_EQ(DirectionPlot(input({down(1.75, std::nullopt)})).readout(1.75).rows[0].text, "Downlink: too little traffic");
    // The clock line is cut, not rounded.
    EXPECT_EQ(DirectionPlot(input({down(1.75, 1)})).readout(1.75).clock, "00:00:01");
}

TEST(DirectionPlot, ClockAxisMark) {
    const PlotSpan domain{0, 100};
    EXPECT_EQ(clockAxisMark(94, domain, 0), (ClockAxisMark{"00:01:34", false}));
    // The text is rounded to the nearest second, 94.5 becoming 35, and the flag turns true between
    // 94 and 94.5 of 100.
    EXPECT_EQ(clockAxisMark(94.5, domain, 0), (ClockAxisMark{"00:01:35", true}));
    EXPECT_EQ(clockAxisMark(100, domain, 3600), (ClockAxisMark{"01:01:40", true}));
    EXPECT_EQ(clockAxisMark(std::nan(""), domain, 0), ClockAxisMark{});
}

TEST(DirectionPlot, PlotMapper) {
    // Fields are the domain, the start position and a signed length: 15 is halfway, so 100 + 0.5 *
    // 200 = 200.
    const PlotMapper x{{10, 20}, 100, 200};
    EXPECT_EQ(x.position(15), 200);
    EXPECT_EQ(x.value(300), 20);
    // A negative length flips the axis, putting the largest value at position 0, the top.
    const PlotMapper y{{0, 1}, 160, -160};
    EXPECT_EQ(y.position(1), 0);
    EXPECT_EQ(y.value(80), 0.5);
    // An empty or infinite domain has no mapping in either direction.
    EXPECT_EQ((PlotMapper{{5, 5}, 0, 100}).position(5), std::nullopt);
    EXPECT_EQ((PlotMapper{{5, 5}, 0, 100}).value(5), std::nullopt);
    EXPECT_EQ((PlotMapper{{0, inf}, 0, 100}).position(5), std::nullopt);
}

TEST(DirectionPlot, RoundAxisValues) {
    // The comparison is exact, so each value must be the double nearest to its decimal: 3 * 0.2
    // computed in doubles is not 0.6.
    EXPECT_EQ(roundAxisValues({0, 1.1}), (std::vector<double>{0, 0.2, 0.4, 0.6, 0.8, 1.0}));
    EXPECT_EQ(roundAxisValues({0, 100}), (std::vector<double>{0, 20, 40, 60, 80, 100}));
    EXPECT_EQ(roundAxisValues({0, 0.00011}), (std::vector<double>{0, 0.00002, 0.00004, 0.00006, 0.00008, 0.0001}));
    EXPECT_EQ(roundAxisValues({0, 5000}), (std::vector<double>{0, 1000, 2000, 3000, 4000, 5000}));
    // A step of 0.5 would give seven values, one more than the six allowed below.
    EXPECT_EQ(roundAxisValues({0, 3}), (std::vector<double>{0, 1, 2, 3}));
    EXPECT_TRUE(roundAxisValues({1, 1}).empty());
    for (const PlotSpan range : {PlotSpan{0, 7.3}, PlotSpan{-3, 41}, PlotSpan{0, 0.0007}}) {
        const auto values = roundAxisValues(range);
        EXPECT_LE(values.size(), 6u);
        EXPECT_GE(values.size(), 2u);
    }
}

} // namespace
} // namespace veltrane
