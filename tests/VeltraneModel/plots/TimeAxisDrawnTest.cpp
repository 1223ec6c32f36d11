/*
 * Checks what TimeAxisModel turns its samples into for a plot of a given width. Most tests fill a
 * model's public fields, call drawn(width) and compare the resulting layers; the rest call axis,
 * label and mark helpers directly. The width matters because spacing is judged in plot points:
 * width divided by the domain's length gives points per second. Several tests change one model
 * between calls, so drawn() must reflect the fields as they stand at each call.
 */
#include "plots/TimeAxisModel.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace veltrane {
namespace {

using Point = Series::DirectionPoint;
using Severity = TimelineEntry::Severity;

// Reduces points to their times, in the order drawn, so a test can check selection and order
// without spelling out values and series names.
std::vector<double> times(const std::vector<PlotPoint>& points) {
    std::vector<double> result;
    for (const auto& point : points) result.push_back(point.time);
    return result;
}

TimeAxisModel::Marker marker(std::int64_t id, double time, Severity severity, bool mark = false) {
    return {.id = id, .time = time, .text = "m", .severity = severity, .mist = false, .mark = mark};
}

// Readers may use at(direction) without testing for presence, so an empty model must still supply
// both directions and, under rates, both boolean keys.
TEST(TimeAxisDrawn, ModelWithoutSamplesHasEveryKeyAndNoPoints) {
    const auto drawn = TimeAxisModel{}.drawn(300);
    for (const Direction direction : allDirections) {
        for (const auto* layer : {&drawn.loss, &drawn.loneLoss, &drawn.lossBridges, &drawn.traffic, &drawn.loneTraffic}) {
            ASSERT_TRUE(layer->count(direction));
            EXPECT_TRUE(layer->at(direction).empty());
        }
        EXPECT_TRUE(drawn.captured.at(direction).empty());
        // ASSERT rather than EXPECT, because the at(false) and at(true) calls below would throw if
        // a key were absent.
        ASSERT_EQ(drawn.rates.at(direction).size(), 2u);
        EXPECT_TRUE(drawn.rates.at(direction).at(false).empty());
        EXPECT_TRUE(drawn.rates.at(direction).at(true).empty());
    }
    EXPECT_TRUE(drawn.signal.empty());
    EXPECT_TRUE(drawn.target.empty() && drawn.load.empty() && drawn.markers.empty() && drawn.streamMarks.empty());
    EXPECT_EQ(drawn.pointCount(), 0u);
}

// The downlink mark at 30 goes because it is too near the one kept at 0, while 45 is far enough.
// The uplink mark at 10 stays, since only marks of the same direction compete, and 400 lies
// outside the domain.
TEST(TimeAxisDrawn, StreamMarksKeepTheirSpacingPerDirection) {
    TimeAxisModel model;
    model.domain = {0, 300}; // at width 300 a second is a point
    model.streamMarks = {{0, Direction::downlink, 1}, {10, Direction::uplink, 2}, {30, Direction::downlink, 2},
                         {45, Direction::downlink, 1}, {400, Direction::uplink, 1}};
    const auto kept = model.drawn(300).streamMarks;
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].time, 0);
    EXPECT_EQ(kept[1].time, 10);
    EXPECT_EQ(kept[2].time, 45);
}

// The boolean key tells whether the share is below minimumCaptureShare. Each sample covers the
// five seconds after it, so 0 and 5 join into a run ending at 10, and the low sample at 10 runs to
// 15.
TEST(TimeAxisDrawn, CapturedRunsByKind) {
    TimeAxisModel model;
    model.domain = {0, 100};
    model.minimumCaptureShare = 0.5;
    model.captured = ChunkedList<Series::DirectionPoint>(std::vector<Series::DirectionPoint>{{0, Direction::downlink, 0.9, 0}, {5, Direction::downlink, 0.9, 0},
                      {10, Direction::downlink, 0.2, 0}, {20, Direction::uplink, std::nullopt, 0}});
    const auto drawn = model.drawn(100);
    const auto& runs = drawn.captured.at(Direction::downlink);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs.at(false), (std::vector<PlotPoint>{{0, 0, "captured-1", ""}, {5, 0, "captured-1", ""}, {10, 0, "captured-1", ""}}));
    EXPECT_EQ(runs.at(true), (std::vector<PlotPoint>{{10, 0, "captured-2", ""}, {15, 0, "captured-2", ""}}));
    EXPECT_TRUE(drawn.captured.at(Direction::uplink).empty()) << "a point without value draws nothing";

    model.captured = ChunkedList<Series::DirectionPoint>(std::vector<Series::DirectionPoint>{{2, Direction::uplink, 0.9, 0}, {8, Direction::uplink, 0.9, 0}});
    // The first sample ends at 7 and the next begins at 8. That one second is 10 points wide here,
    // so two runs with their own series names remain.
    const auto apart = model.drawn(1000).captured.at(Direction::uplink).at(false); // 10 points a second: not joined
    EXPECT_EQ(times(apart), (std::vector<double>{2, 7, 8, 13}));
    EXPECT_EQ(apart[0].series, "captured-1");
    EXPECT_EQ(apart[2].series, "captured-2");
}

// The last field of a loss point is its segment. Downlink has 0 and 5 in segment 1 and 15 alone in
// segment 2, so the line holds two points, the lone layer one, and the bridge passes through all
// three.
TEST(TimeAxisDrawn, LossBridgesCrossNewSegmentsButNotSearches) {
    TimeAxisModel model;
    model.domain = {0, 100};
    model.loss = ChunkedList<Series::DirectionPoint>(std::vector<Series::DirectionPoint>{{0, Direction::downlink, 0.1, 1}, {5, Direction::downlink, 0.2, 1}, {15, Direction::downlink, 0.3, 2},
                  {0, Direction::uplink, 0.1, 1}, {5, Direction::uplink, 0.1, 1}});
    const auto drawn = model.drawn(100);
    const auto& bridge = drawn.lossBridges.at(Direction::downlink);
    EXPECT_EQ(times(bridge), (std::vector<double>{0, 5, 15}));
    for (const auto& point : bridge) EXPECT_EQ(point.series, "downlink-bridge-0");
    EXPECT_TRUE(drawn.lossBridges.at(Direction::uplink).empty()) << "one segment needs no bridge";
    EXPECT_EQ(times(drawn.loss.at(Direction::downlink)), (std::vector<double>{0, 5}));
    EXPECT_EQ(times(drawn.loneLoss.at(Direction::downlink)), (std::vector<double>{15}));

    // A gap from 6 to 8 falls between the samples at 5 and 15, so the bridge may not span it, and
    // neither side has a second segment to reach.
    model.gaps = {{6, 8}};
    EXPECT_TRUE(model.drawn(100).lossBridges.at(Direction::downlink).empty());
}

// The more severe marker wins a conflict, and at equal severity the earlier time wins, whatever
// the list order. At one point a second, 5 apart is too close and 6 is enough, so the failure at
// 105 removes both neighbours.
TEST(TimeAxisDrawn, MarkersSpacedBySeverityThenTime) {
    TimeAxisModel model;
    model.domain = {0, 300};
    struct Row {
        const char* name;
        std::vector<TimeAxisModel::Marker> markers;
        std::vector<std::int64_t> kept;
    };
    const std::vector<Row> rows = {
        {"failure later", {marker(1, 100, Severity::normal), marker(2, 102, Severity::failure)}, {2}},
        {"failure earlier", {marker(1, 100, Severity::failure), marker(2, 102, Severity::normal)}, {1}},
        {"equal severity", {marker(1, 102, Severity::notice), marker(2, 100, Severity::notice)}, {2}},
        {"far enough", {marker(1, 100, Severity::normal), marker(2, 106, Severity::normal)}, {1, 2}},
        {"both sides", {marker(1, 100, Severity::normal), marker(2, 110, Severity::normal), marker(3, 105, Severity::failure)}, {3}},
        {"marks apart", {marker(1, 100, Severity::failure), marker(2, 101, Severity::normal, true)}, {1}},
        {"outside", {marker(1, 301, Severity::failure)}, {}},
    };
    for (const auto& row : rows) {
        model.markers = row.markers;
        std::vector<std::int64_t> kept;
        for (const auto& m : model.drawn(300).markers) kept.push_back(m.id);
        EXPECT_EQ(kept, row.kept) << row.name;
    }
    // The model still holds the last row's marker, which is not a user's mark.
    EXPECT_EQ(model.drawn(300).marks.size(), 0u);
    model.markers = {marker(1, 100, Severity::failure), marker(2, 101, Severity::normal, true)};
    EXPECT_EQ(model.drawn(300).marks.size(), 1u) << "the user's marks are never spaced away";
}

// Closeness is relative to the top: 0.05 between thresholds is a tenth of 0.5, too tight for two
// words, but a quarter of 0.2, which fits. When they collide "poor" stays, and a third threshold
// gets no word.
TEST(TimeAxisDrawn, LossWords) {
    struct Row {
        const char* name;
        std::vector<double> thresholds;
        double top;
        std::map<double, std::string> words;
    };
    const std::vector<Row> rows = {
        {"close under a high top", {0.10, 0.15}, 0.5, {{0.15, "poor"}}},
        {"apart under a low top", {0.10, 0.15}, 0.2, {{0.10, "fair"}, {0.15, "poor"}}},
        {"equal", {0.10, 0.10}, 0.5, {{0.10, "poor"}}},
        {"one", {0.10}, 0.5, {{0.10, "fair"}}},
        {"three", {0.05, 0.30, 0.45}, 0.5, {{0.05, "fair"}, {0.30, "poor"}}},
    };
    for (const auto& row : rows) {
        TimeAxisModel model;
        model.lossThresholds = row.thresholds;
        model.lossTop = row.top;
        EXPECT_EQ(model.lossWords(), row.words) << row.name;
    }
}

TEST(TimeAxisDrawn, AxesTitlesAndShades) {
    TimeAxisModel model;
    model.signalRange = {-90, -30};
    model.signalThresholds = {-67, -70};
    // Values run from the top of the range down, and the second threshold, -70, gets no value of
    // its own.
    EXPECT_EQ(model.signalAxisValues(), (std::vector<double>{-30, -67, -90}));
    model.trafficTop = 40;
    EXPECT_EQ(model.trafficAxisValues(), (std::vector<double>{0, 20, 40}));
    // The span is a step with headroom, not just the next one up: 0.08 fits under 0.10, but 0.09
    // would fill nine tenths of it and moves on to 0.25.
    EXPECT_EQ(TimeAxisModel::captureAxisSpan(0.09), 0.25);
    EXPECT_EQ(TimeAxisModel::captureAxisSpan(0.04), 0.05);
    EXPECT_EQ(TimeAxisModel::captureAxisSpan(0.08), 0.10);
    EXPECT_EQ(model.lossTitle(), "Loss");
    // An entry for a single direction is enough to change the title.
    model.sentAgain[Direction::uplink] = {5};
    EXPECT_EQ(model.lossTitle(), "Loss or sent again");

    model.signal = ChunkedList<Series::LinkPoint>(std::vector<Series::LinkPoint>{
        {0, 5500, -50, 1}, {1, 2412, -50, 1}, {2, 5180, -50, 1}, {3, 5500, -50, 1}, {4, 0, -60, 1}});
    EXPECT_EQ(model.signalFrequencies(), (std::vector<std::int64_t>{0, 2412, 5180, 5500}));
    // Shades count upwards within a band: 5180 and 5500 take 0 and 1, while 2412 starts again at
    // 0. Frequency 0 and unlisted ones also give 0.
    EXPECT_EQ(model.shadeIndex(5180), 0);
    EXPECT_EQ(model.shadeIndex(5500), 1);
    EXPECT_EQ(model.shadeIndex(2412), 0);
    EXPECT_EQ(model.shadeIndex(0), 0);
    EXPECT_EQ(model.shadeIndex(5745), 0) << "not among them";
    const auto drawn = model.drawn(100);
    // Samples of other frequencies lie between 0 and 3, yet both stay in the 5500 line, whereas
    // 5180 has one sample and goes to the lone layer.
    EXPECT_EQ(times(drawn.signal.at(5500)), (std::vector<double>{0, 3}));
    EXPECT_EQ(times(drawn.loneSignal.at(5180)), (std::vector<double>{2}));
}

// Three quarters of the window lie before the given time and one quarter after, clipped to the
// domain. With length 60, time 10 gives -35 to 25, cut to 0 to 25. For 1200 the end is cut to
// 1000, below the start of 1155, so it is raised to 1155.
TEST(TimeAxisDrawn, MarkWindowAndNearestMark) {
    TimeAxisModel model;
    model.domain = {0, 1000};
    model.markWindowLength = 60;
    EXPECT_EQ(model.markWindow(10), (PlotSpan{0, 25}));
    EXPECT_EQ(model.markWindow(990), (PlotSpan{945, 1000}));
    EXPECT_EQ(model.markWindow(1200), (PlotSpan{1155, 1155})) << "an end before the start is raised";

    model.markers = {marker(1, 10, Severity::failure), marker(2, 14, Severity::normal, true),
                     marker(3, 6, Severity::normal, true), marker(4, 30, Severity::normal, true)};
    // The failure exactly at 10 is skipped because it is not a mark; 14 and 6 are both 4 away.
    EXPECT_EQ(model.nearestMark(10, 5)->id, 2) << "equal distance: the earlier in the list";
    EXPECT_EQ(model.nearestMark(7, 5)->id, 3);
    // Marks at 14 and 30 are each 8 away, beyond the reach of 5, so the result is empty.
    EXPECT_FALSE(model.nearestMark(22, 5));
}

} // namespace
} // namespace veltrane
