#include "plots/TimeAxisBuild.hpp"

#include "snapshot/SessionSnapshot.hpp"

#include "../snapshot/SeriesStory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using Model = TimeAxisModel;
using testing::guestAP;
using testing::networkSession;
using testing::storyAP1;
using testing::storyAP2;
using Point = Series::DirectionPoint;

constexpr Direction down = Direction::downlink;
constexpr Direction up = Direction::uplink;
constexpr double infinity = std::numeric_limits<double>::infinity();

BlockAckCounts acks(std::int64_t blockAcks, std::int64_t delivered, std::int64_t failed, std::int64_t captured) {
    BlockAckCounts c;
    c.blockAcks = blockAcks;
    c.delivered = delivered;
    c.failed = failed;
    c.captured = captured;
    return c;
}

DirectionMetrics frames(std::int64_t dataFrames, std::int64_t retries, std::int64_t dataBytes = 0) {
    DirectionMetrics m;
    m.dataFrames = dataFrames;
    m.retries = retries;
    m.dataBytes = dataBytes;
    return m;
}

template <class Points>
std::vector<std::optional<double>> valuesOf(const Points& points) {
    std::vector<std::optional<double>> values;
    for (const auto& point : points) values.push_back(point.value);
    return values;
}

template <class Points>
std::vector<std::int64_t> segmentsOf(const Points& points) {
    std::vector<std::int64_t> segments;
    for (const auto& point : points) segments.push_back(point.segment);
    return segments;
}

TEST(TimeAxisBuild, LossOrSentAgain) {
    struct Case {
        std::string name;
        std::int64_t captured;
        double value;
        bool sentAgain;
    };
    // 3 of 10 data frames sent again against a loss of 1 in 51.
    const std::vector<Case> cases{
        {"45 of 50 captured: the share sent again", 45, 0.3, true},
        {"35 of 50 captured: the loss", 35, 1 - 50.0 / 51, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Model::Steps steps;
        steps.blockAcks[0][down] = acks(10, 50, 1, c.captured);
        steps.metrics[0][down] = frames(10, 3);
        const auto lanes = TimeAxisBuild::loss(steps, 5, 0.8, 100);
        ASSERT_EQ(lanes.loss.size(), 1u);
        EXPECT_EQ(lanes.loss[0].time, 2.5);
        EXPECT_DOUBLE_EQ(*lanes.loss[0].value, c.value);
        EXPECT_EQ(lanes.sentAgain.contains(down), c.sentAgain);
        EXPECT_EQ(lanes.captured.toVector(), (std::vector<Point>{{0, down, c.captured / 50.0, 0}}));
    }
}

TEST(TimeAxisBuild, LossSegmentsAndTooFewBlockAcks) {
    Model::Steps steps;
    steps.blockAcks[0][up] = acks(5, 3, 1, 3);
    steps.blockAcks[1][up] = acks(3, 3, 1, 3); // under the minimum of 5
    steps.blockAcks[2][up] = acks(5, 1, 1, 1);
    steps.blockAcks[4][up] = acks(5, 10, 0, 10);
    steps.blockAcks[0][down] = acks(5, 10, 0, 5);
    const auto lanes = TimeAxisBuild::loss(steps, 5, 0.9, 100);
    // Step after step, the downlink's first; a step without a value breaks the line, and so does a
    // step more than 7.5 s on.
    EXPECT_EQ(valuesOf(lanes.loss), (std::vector<std::optional<double>>{0.0, 0.25, std::nullopt, 0.5, 0.0}));
    EXPECT_EQ(segmentsOf(lanes.loss), (std::vector<std::int64_t>{1, 1, 1, 2, 3}));
    std::vector<double> captureTimes;
    for (const auto& point : lanes.captured) captureTimes.push_back(point.time);
    EXPECT_EQ(captureTimes, (std::vector<double>{0, 0, 10, 20}));
}

TEST(TimeAxisBuild, TheLastStepAndAnEmptySession) {
    Model::Steps steps;
    steps.blockAcks[2][down] = acks(5, 10, 0, 10);
    steps.metrics[2][down] = frames(10, 0, 10'000);
    // A session ending at 12 s: the step covers 10...12.
    const auto lanes = TimeAxisBuild::loss(steps, 5, 0.9, 12);
    EXPECT_EQ(lanes.loss[0].time, 12);
    EXPECT_EQ(lanes.captured[0].time, 10);
    const auto traffic = TimeAxisBuild::traffic(steps, 12);
    ASSERT_EQ(traffic.size(), 1u);
    EXPECT_EQ(traffic[0].time, 12);
    EXPECT_DOUBLE_EQ(*traffic[0].value, 10'000 * 8 / 2.0 / 1e6);
    EXPECT_EQ(traffic[0].segment, 1);

    // now = start: the loss point sits at the end, the traffic covers nothing.
    Model::Steps first;
    first.blockAcks[0][down] = acks(5, 10, 0, 10);
    first.metrics[0][down] = frames(10, 0, 10'000);
    EXPECT_EQ(TimeAxisBuild::loss(first, 5, 0.9, 0).loss[0].time, 0);
    EXPECT_TRUE(TimeAxisBuild::traffic(first, 0).empty());
}

// The lanes a live session keeps between builds, over steps changed as its builds see them: each
// kept build is the one made from scratch.
TEST(TimeAxisBuild, KeptLanesFollowChangedStepsTheEndAndTheThresholds) {
    struct Build {
        std::string what;
        std::function<void(Model::Steps&)> change;
        std::optional<std::int64_t> changed; // as StepsKept tells it
        double end;
        std::int64_t minimumBlockAcks = 5;
    };
    constexpr std::int64_t all = std::numeric_limits<std::int64_t>::min();
    const std::vector<Build> builds{
        {"four steps, the last cut by the end",
         [](Model::Steps& steps) {
             for (std::int64_t k = 0; k < 4; ++k) {
                 steps.blockAcks[k][down] = acks(10, 50, k, 45);
                 steps.blockAcks[k][up] = acks(10, 20, 1, 20);
                 steps.metrics[k][down] = frames(10, k == 1 ? 3 : 0, 20'000);
                 steps.metrics[k][up] = frames(4, 0, 5'000);
             }
         },
         all, 17},
        {"a new step, and the end moves past the cut one", [](Model::Steps& steps) {
             steps.blockAcks[4][down] = acks(10, 50, 0, 45);
             steps.metrics[4][down] = frames(10, 0, 30'000);
         },
         4, 24},
        {"the share sent again of step 1 no longer counts",
         [](Model::Steps& steps) { steps.blockAcks[1][down] = acks(10, 50, 1, 10); }, 1, 24},
        {"step 2 loses its uplink", [](Model::Steps& steps) {
             steps.blockAcks[2] = {};
             steps.blockAcks[2][down] = acks(10, 50, 2, 45);
             steps.metrics[2] = {};
             steps.metrics[2][down] = frames(10, 4, 20'000);
         },
         2, 24},
        {"nothing new", [](Model::Steps&) {}, std::nullopt, 24},
        {"an earlier end", [](Model::Steps&) {}, std::nullopt, 12},
        {"another minimum of block acks", [](Model::Steps&) {}, std::nullopt, 24, 20},
    };
    Model::Steps steps;
    TimeAxisBuild::LossKept lossKept;
    TimeAxisBuild::TrafficKept trafficKept;
    bool sentAgainSeen = false;
    for (const Build& build : builds) {
        SCOPED_TRACE(build.what);
        build.change(steps);
        const auto fresh = TimeAxisBuild::loss(steps, build.minimumBlockAcks, 0.8, build.end);
        const auto kept = TimeAxisBuild::loss(steps, build.minimumBlockAcks, 0.8, build.end, build.changed, lossKept);
        EXPECT_EQ(kept.loss, fresh.loss);
        EXPECT_EQ(kept.sentAgain, fresh.sentAgain);
        EXPECT_EQ(kept.captured, fresh.captured);
        const auto traffic = TimeAxisBuild::traffic(steps, build.end);
        EXPECT_EQ(TimeAxisBuild::traffic(steps, build.end, build.changed, trafficKept), traffic);
        // The largest values up to each point, which scale the lanes, as the points read them.
        std::optional<double> largestLoss;
        for (const auto& point : fresh.loss)
            if (point.value && (!largestLoss || *point.value > *largestLoss)) largestLoss = point.value;
        ASSERT_EQ(lossKept.largest.size(), fresh.loss.size());
        EXPECT_EQ(lossKept.largest.empty() ? std::nullopt : lossKept.largest.back(), largestLoss);
        double largestTraffic = 0;
        for (const auto& point : traffic)
            if (point.value && *point.value > largestTraffic) largestTraffic = *point.value;
        ASSERT_EQ(trafficKept.largest.size(), traffic.size());
        EXPECT_EQ(trafficKept.largest.empty() ? 0 : trafficKept.largest.back(), largestTraffic);
        sentAgainSeen = sentAgainSeen || fresh.sentAgain.contains(down);
    }
    // The steps reach what the kept lanes must follow: a share sent again that a change took back.
    EXPECT_TRUE(sentAgainSeen);
}

TEST(TimeAxisBuild, TrafficCountsTheMissedFramesNotTheGivenUp) {
    Model::Steps steps;
    DirectionMetrics m = frames(10, 2, 15'000);
    m.sequenceGaps = 4;
    steps.metrics[0][up] = m;
    steps.blockAcks[0][up] = acks(5, 10, 0, 10);
    steps.blockAcks[0][up].givenUp = 1;
    // 1,500 bytes a frame × (8 first sent + 4 missed − 1 given up) over 5 s.
    EXPECT_DOUBLE_EQ(*TimeAxisBuild::traffic(steps, 100)[0].value, 1500.0 * 11 * 8 / 5 / 1e6);
}

TEST(TimeAxisBuild, ScaleTops) {
    for (const auto& [largest, top] : std::vector<std::pair<double, double>>{{0, 1}, {0.4, 1}, {3, 5}, {20, 20}, {23, 50}}) {
        SCOPED_TRACE(largest);
        EXPECT_EQ(TimeAxisBuild::trafficTop(largest), top);
    }
    const std::vector<std::pair<std::optional<double>, double>> tenths{
        {std::nullopt, 0.1}, {0.02, 0.1}, {0.31, 0.4}, {0.3, 0.3}, {1.7, 1}};
    for (const auto& [largest, top] : tenths) {
        SCOPED_TRACE(largest.value_or(-1));
        EXPECT_DOUBLE_EQ(TimeAxisBuild::tenthsTop(largest), top);
    }
    for (const auto& [largest, top] :
         std::vector<std::pair<double, double>>{{0, 100}, {57, 60}, {144, 150}, {2400, 2500}, {9000, 9000}}) {
        SCOPED_TRACE(largest);
        EXPECT_EQ(TimeAxisBuild::rateTop(largest), top);
    }
    const std::vector<double> signals{-55, -80, -65, -75};
    EXPECT_EQ(TimeAxisBuild::signalRange(signals), (PlotSpan{-85, -50}));
    EXPECT_EQ(TimeAxisBuild::signalRange({}), (PlotSpan{-90, -30}));
}

TEST(TimeAxisBuild, RatesAndStreamMarks) {
    Series series;
    for (int i = 0; i < 13; ++i) {
        const double t = i;
        const double streams = i < 5 ? 2 : i < 7 ? 1 : 2;
        series.medianRate.push_back({t, down, 100.0 + i, 1});
        series.streams.push_back({t, down, streams, 1});
    }
    series.medianMCS.push_back({3, down, 7.9, 1});
    series.medianMCS.push_back({3, down, 4.0, 1}); // a later point of the same key is ignored
    series.captureShare.push_back({3, down, 0.5, 1});
    series.captureShare.push_back({4, down, std::nullopt, 1}); // no value counts as all captured
    series.medianRate.push_back({-0.5, up, 50.0, 1});
    const auto rates = TimeAxisBuild::rates(series, 0.9);
    ASSERT_EQ(rates.size(), 14u);
    EXPECT_EQ(rates[3].mcs, 7);
    EXPECT_FALSE(rates[3].captured);
    EXPECT_TRUE(rates[4].captured);
    EXPECT_EQ(rates[4].mcs, std::nullopt);
    EXPECT_EQ(rates[13].time, 0);

    // 2,2,2,2,2 then 1,1 then six 2s: one mark, at the first point.
    EXPECT_EQ(TimeAxisBuild::streamMarks(rates), (std::vector<Model::StreamMark>{{0, down, 2}}));
    std::vector<Model::RatePoint> changing;
    for (int i = 0; i < 10; ++i) changing.push_back({double(i), up, 10, std::nullopt, i < 5 ? 1 : 3, true});
    EXPECT_EQ(TimeAxisBuild::streamMarks(changing), (std::vector<Model::StreamMark>{{0, up, 1}, {5, up, 3}}));
}

TEST(TimeAxisBuild, RateLookUpsThatGoBack) {
    // Rate samples out of key order: a look-up may go back to the key just passed, or come back from
    // beyond the last one.
    Series series;
    for (const double t : {2.0, 1.0, 3.0, 2.0}) series.medianRate.push_back({t, down, 100 + t, 1});
    for (const double t : {1.0, 2.0}) {
        series.medianMCS.push_back({t, down, 4 + t, 1});
        series.streams.push_back({t, down, t, 1});
        series.captureShare.push_back({t, down, 0.5, 1});
    }
    const auto rates = TimeAxisBuild::rates(series, 0.9);
    ASSERT_EQ(rates.size(), 4u);
    const std::vector<std::optional<std::int64_t>> mcs{rates[0].mcs, rates[1].mcs, rates[2].mcs, rates[3].mcs};
    EXPECT_EQ(mcs, (std::vector<std::optional<std::int64_t>>{6, 5, std::nullopt, 6}));
    EXPECT_EQ(rates[1].streams, 1);
    EXPECT_EQ(rates[3].streams, 2);
    EXPECT_FALSE(rates[3].captured);
    EXPECT_TRUE(rates[2].captured);
}

TEST(TimeAxisBuild, TargetSignalWhileNotServing) {
    Series::NetworkLine line;
    line.bssid = storyAP2;
    line.role = Series::NetworkLine::Role::target;
    line.points = ChunkedList<Series::NetworkLine::Point>(
        std::vector<Series::NetworkLine::Point>{{1, -60, false}, {2, -61, true}, {3, -62, false}, {4, -63, false}});
    Series::NetworkLine other = line;
    other.role = Series::NetworkLine::Role::other;
    const auto target = TimeAxisBuild::target({line, other});
    const std::string name = "02:00:00:00:0b:02";
    EXPECT_EQ(target, (std::vector<PlotPoint>{{1, -60, "off-" + name + "-1", name},
                                              {3, -62, "off-" + name + "-2", name},
                                              {4, -63, "off-" + name + "-2", name}}));
}

TEST(TimeAxisBuild, KeptTargetEqualsOneFromScratchThroughChangesInAnyChunk) {
    using Line = Series::NetworkLine;
    using Point = Line::Point;
    // Two chunks and more of a target BSS, serving now and then, with gaps that open segments.
    const auto pointAt = [](std::size_t i) {
        const double time = static_cast<double>(i) + (i >= 350 ? 10.0 : 0.0);
        return Point{time, -60.0 - static_cast<double>(i % 7), i % 50 < 10};
    };
    Line target;
    target.bssid = storyAP2;
    target.role = Line::Role::target;
    for (std::size_t i = 0; i < 700; ++i) target.points.push_back(pointAt(i));
    Line serving;
    serving.bssid = storyAP1;
    serving.role = Line::Role::serving;
    for (std::size_t i = 0; i < 300; ++i) serving.points.push_back({static_cast<double>(i), -50, i >= 200});

    struct Step {
        std::string what;
        std::function<void(Line& target, Line& serving)> change;
        std::vector<std::size_t> present; ///< of target (0) and serving (1), in the network's order
    };
    const std::vector<Step> steps = {
        {"the first build", [](Line&, Line&) {}, {1, 0}},
        {"points appended", [&](Line& t, Line&) { for (std::size_t i = 700; i < 705; ++i) t.points.push_back(pointAt(i)); }, {1, 0}},
        {"a value in the first chunk", [](Line& t, Line&) { t.points.mutateAt(100).value = -90; }, {1, 0}},
        {"serving told otherwise in the second chunk", [](Line& t, Line&) { t.points.mutateAt(400).serving = true; }, {1, 0}},
        {"cut and grown apart", [](Line& t, Line&) {
             t.points.truncate(500);
             t.points.push_back({900, -70, false});
         }, {1, 0}},
        {"the serving line no target any more", [](Line&, Line& v) { v.role = Line::Role::other; }, {1, 0}},
        {"and again the serving one, longer", [](Line&, Line& v) {
             v.role = Line::Role::serving;
             v.points.push_back({300, -52, false});
         }, {1, 0}},
        {"the target line gone", [](Line&, Line&) {}, {1}},
        {"and back", [](Line&, Line&) {}, {1, 0}},
    };
    TimeAxisBuild::TargetKept kept;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(target, serving);
        std::vector<Line> network;
        for (const std::size_t which : step.present) network.push_back(which == 0 ? target : serving);
        const auto fresh = TimeAxisBuild::target(network);
        ASSERT_FALSE(fresh.empty());
        EXPECT_EQ(TimeAxisBuild::target(network, kept), fresh);
    }
    // The target line's walk resumes at its chunks: one mark each.
    ASSERT_TRUE(kept.lines.contains(storyAP2));
    EXPECT_EQ(kept.lines.at(storyAP2).marks.size(), 2u);
}

TEST(TimeAxisBuild, KeptSignalExtremesFollowChangesInAnyChunk) {
    using Signal = ChunkedList<Series::LinkPoint>;
    Signal signal;
    for (int i = 0; i < 600; ++i) signal.push_back({static_cast<double>(i), 5180, -60.0 - i % 9, 1});
    struct Step {
        std::string what;
        std::function<void(Signal&)> change;
        std::optional<double> lowest;
        std::optional<double> highest;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Step> steps = {
        {"the first build", [](Signal&) {}, -68, -60},
        {"a weaker point appended", [](Signal& s) { s.push_back({600, 5180, -80, 1}); }, -80, -60},
        {"a stronger one in the first chunk", [](Signal& s) { s.mutateAt(3).value = -40; }, -80, -40},
        {"no number in the tail", [nan](Signal& s) { s.mutateBack().value = nan; }, -68, -40},
        {"cut into the first chunk", [](Signal& s) { s.truncate(2); }, -61, -60},
        {"emptied", [](Signal& s) { s.truncate(0); }, std::nullopt, std::nullopt},
        {"and grown again", [](Signal& s) { s.push_back({700, 2412, -45, 2}); }, -45, -45},
    };
    TimeAxisBuild::SignalExtremesKept kept;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(signal);
        const auto fresh = TimeAxisBuild::signalExtremes(signal, nullptr);
        EXPECT_EQ(fresh, std::make_pair(step.lowest, step.highest));
        EXPECT_EQ(TimeAxisBuild::signalExtremes(signal, &kept), fresh);
    }
}

TEST(TimeAxisBuild, MarkersAndGaps) {
    std::vector<TimelineEntry> timeline(2);
    timeline[1].source = TimelineEntry::Source::operator_;
    std::vector<StoryLine> lines(3);
    lines[0].id = 7;
    lines[0].time = 110;
    lines[0].entries = {5};
    lines[1].entries = {5, 1};
    lines[2].entries = {0};
    const auto markers = TimeAxisBuild::markers(lines, timeline, 100);
    EXPECT_EQ(markers[0].id, 7);
    EXPECT_EQ(markers[0].time, 10);
    EXPECT_FALSE(markers[0].mark); // beyond the timeline
    EXPECT_TRUE(markers[1].mark);
    EXPECT_FALSE(markers[2].mark);

    ChunkedList<SessionAnalyzer::ClientSearch> searches;
    SessionAnalyzer::ClientSearch early;
    early.lost = 90;
    early.found = 105;
    searches.push_back(early);
    SessionAnalyzer::ClientSearch open;
    open.lost = 150;
    searches.push_back(open);
    EXPECT_EQ(TimeAxisBuild::gaps(searches, 170, 100), (std::vector<PlotSpan>{{0, 5}, {50, 70}}));
}

TEST(TimeAxisMarks, Gradings) {
    SessionSnapshot snapshot;
    HintConfiguration hints;
    hints.windowStep = 10;
    snapshot.hintConfiguration = hints;
    snapshot.windowGrades = ChunkedList<WindowGrades>({{{100, 160}, {{Question::downlink, Grade::poor}}},
                                                       {{-40, -20}, {{Question::downlink, Grade::good}}}});
    const auto gradings = Model::gradingsOf(snapshot, {0, 200});
    ASSERT_EQ(gradings.size(), 6u);
    for (const auto& [question, list] : gradings) {
        SCOPED_TRACE(rawValue(question));
        ASSERT_EQ(list.size(), 1u); // the window wholly before 0 is left out
        EXPECT_EQ(list[0].span, (PlotSpan{125, 135}));
        EXPECT_EQ(list[0].grade, question == Question::downlink ? std::optional(Grade::poor) : std::nullopt);
    }
    EXPECT_EQ(Model::gradingsOf(snapshot, {0, 128}).at(Question::channel)[0].span, (PlotSpan{125, 128}));
    EXPECT_TRUE(Model::gradingsOf(SessionSnapshot{}, {0, 100}).empty());
}

TEST(TimeAxisMarks, ConnectedStretches) {
    struct Case {
        std::string name;
        double secondStart;
        std::vector<PlotSpan> connected;
    };
    const std::vector<Case> cases{
        {"0.4 s apart: merged", 20.4, {{10, 30}, {60, 80}}},
        {"0.6 s apart: apart", 20.6, {{10, 20}, {20.6, 30}, {60, 80}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionSnapshot snapshot;
        snapshot.now = 80;
        // Out of order, one not connected, the last ongoing to now.
        snapshot.story = std::vector<StoryPhase>{{0, "Connected", c.secondStart, 30, {}, false, true},
                                                 {1, "Connected", 10, 20, {}, false, true},
                                                 {2, "Disconnected", 40, 50, {}, false, false},
                                                 {3, "Reconnected", 60, 61, {}, true, true}};
        EXPECT_EQ(Model::connectedOf(snapshot, {0, 100}), c.connected);
    }
}

TEST(TimeAxisMarks, Logins) {
    ChunkedList<ConnectionTracker::Join> joins;
    ConnectionTracker::Join done;
    done.start = 110;
    done.done = 112;
    done.end = 115;
    joins.push_back(done);
    ConnectionTracker::Join failed;
    failed.start = 120;
    failed.end = 121;
    joins.push_back(failed);
    ConnectionTracker::Join open;
    open.start = 130;
    joins.push_back(open);
    EXPECT_EQ(TimeAxisBuild::logins(joins, 140, 100, {0, 100}),
              (std::vector<Model::Login>{{{10, 12}, false, false}, {{20, 21}, true, false}, {{30, 40}, false, true}}));
}

TEST(TimeAxisMarks, Roams) {
    SessionSnapshot snapshot;
    snapshot.start = 100;
    HintFacts facts;
    const auto roam = [](double time, std::string outcome) {
        HintFacts::RoamFact fact;
        fact.time = time;
        fact.outcome = std::move(outcome);
        fact.duration = 0.2;
        return fact;
    };
    facts.roams = {roam(150, "completed"), roam(120, ""), roam(130, "incomplete"), roam(140, "refused")};
    SessionAnalyzer::UnseenRoam unseen;
    unseen.found = 130;
    SessionAnalyzer::UnseenRoam late = unseen;
    late.found = 300;
    facts.unseenRoams = {unseen, late};
    snapshot.facts = facts;
    using Kind = Model::RoamMark::Kind;
    EXPECT_EQ(Model::roamsOf(snapshot, {0, 100}),
              (std::vector<Model::RoamMark>{{20, 0.2, Kind::failed},
                                            {30, 0.2, Kind::incomplete},
                                            {30, std::nullopt, Kind::unseen},
                                            {40, 0.2, Kind::failed},
                                            {50, 0.2, Kind::completed}}));
}

TEST(TimeAxisMarks, LoadOfTheServingBSS) {
    BSSTable table;
    BSSEntry entry;
    entry.bssid = storyAP1;
    for (std::int64_t k = 99; k <= 103; ++k) entry.utilizationBySecond[k] = UtilizationStats{4, 510 + 4 * (k - 100)};
    entry.utilizationBySecond[110] = UtilizationStats{0, 0};
    entry.utilizationBySecond[112] = UtilizationStats{1, 255};
    table.entries[storyAP1] = entry;
    // The second span, the last, runs to +∞; the first names a BSS the table does not know.
    const std::vector<ServingSpan> spans{{0, 99, {storyAP2}}, {99.5, 103, {storyAP1}}, {103, infinity, {storyAP1}}};
    const auto load = TimeAxisBuild::load(spans, table, 100, {0, 100});
    // 99 lies 1 s before the start, 103 at the span's end; 110 has no sample; 112 starts a segment.
    const std::vector<PlotPoint> expected{{0, 510.0 / 4 / 255, "load-1-1", ""},
                                          {1, 514.0 / 4 / 255, "load-1-1", ""},
                                          {2, 518.0 / 4 / 255, "load-1-1", ""},
                                          {3, 522.0 / 4 / 255, "load-2-1", ""},
                                          {12, 1, "load-2-2", ""}};
    EXPECT_EQ(load, expected);
    EXPECT_EQ(load[0].value, 0.5);
}

TEST(TimeAxisMarks, FirstChangeOfACopiedRecord) {
    // A record of 100 seconds, several leaves long; each case changes a copy of it and asks for
    // the first second up to 80 that differs from the original.
    BucketMap<UtilizationSecond> original;
    for (std::int64_t k = 0; k < 100; ++k) original[2 * k] = UtilizationSecond(1, static_cast<std::int32_t>(k));
    using Change = std::function<void(BucketMap<UtilizationSecond>&)>;
    const struct {
        const char* what;
        Change change;
        std::optional<std::int64_t> first;
    } cases[] = {
        {"unchanged", [](auto&) {}, std::nullopt},
        {"appended", [](auto& m) { m[300].record(10); }, std::nullopt},
        {"changed past upTo", [](auto& m) { m[90].record(10); }, std::nullopt},
        {"a late value", [](auto& m) { m[14].record(10); }, 14},
        {"a late second", [](auto& m) { m[15].record(10); }, 15},
        {"a second before all", [](auto& m) { m[-3].record(10); }, -3},
        {"the same value written again", [](auto& m) { m[40] = UtilizationSecond(1, 20); }, std::nullopt},
        {"two changes", [](auto& m) { m[61].record(1), m[20].record(1); }, 20},
        {"a second at upTo", [](auto& m) { m[80].record(1); }, 80},
    };
    for (const auto& c : cases) {
        auto copy = original;
        c.change(copy);
        EXPECT_EQ(TimeAxisBuild::firstChange(copy, original, 80), c.first) << c.what;
    }
    // Alike but made apart: compared second by second.
    BucketMap<UtilizationSecond> apart;
    for (std::int64_t k = 0; k < 100; ++k) apart[2 * k] = UtilizationSecond(1, static_cast<std::int32_t>(k));
    EXPECT_EQ(TimeAxisBuild::firstChange(apart, original, 80), std::nullopt);
    apart[33].record(1);
    EXPECT_EQ(TimeAxisBuild::firstChange(apart, original, 80), 33);
    // A record that lost its seconds (another entry under the BSSID) differs at the first held.
    EXPECT_EQ(TimeAxisBuild::firstChange(BucketMap<UtilizationSecond>(), original, 80), 0);
    EXPECT_EQ(TimeAxisBuild::firstChange(original, BucketMap<UtilizationSecond>(), 80), 0);
}

// A session told second by second, with a snapshot after each: AP1 and AP2 announce a load that
// changes every second, the client joins AP1 and roams to AP2, another network's AP comes onto the
// channel and leaves it, and late beacons land in seconds already built.
struct SteppedSession {
    static inline const MACAddress guestRadio = testing::mac("02:00:00:00:0c:04");
    testing::SeriesStory story;
    double now = 5;

    static Elements loaded(std::int64_t utilization, std::int64_t channel = 36) {
        Elements e = testing::networkElements();
        e.dsChannel = channel;
        e.htOperation = HTOperation{channel, 1, true};
        e.bssLoad = BSSLoad{3, utilization, 0};
        return e;
    }

    // The frames of the second from `now`.
    void second() {
        const auto k = static_cast<std::int64_t>(now);
        for (const double at : {0.0, 0.5}) {
            const double t = now + at;
            story.beacon(t, storyAP1, -50, loaded((7 * k) % 200 + 10));
            story.beacon(t + 0.01, storyAP2, -60, loaded((11 * k) % 180 + 20));
            // Another network's AP on the channel from 15 s, on channel 40 from 40 s on, heard in
            // three seconds of four, a second BSS of its radio in one of eight.
            if (t >= 15 && k % 4 != 0) story.beacon(t + 0.02, guestAP, -70, loaded(30, t < 40 ? 36 : 40));
            if (t >= 15 && k % 8 == 0) story.beacon(t + 0.03, guestRadio, -75, loaded(30, t < 40 ? 36 : 40));
        }
        if (k == 10) story.join(10.3, storyAP1);
        if (k == 50) story.roam(50.2, storyAP2, storyAP1);
        if (k >= 11 && k < 50 && k % 3 != 0) story.acknowledgedBursts(now + 0.1, storyAP1, 100 + 20 * k, 3);
        if (k > 50) story.acknowledgedBursts(now + 0.1, storyAP2, 100 + 20 * k, 3);
        now += 1;
    }

    SessionSnapshot snapshot() const {
        SessionSnapshot snapshot(story.analyzer, nullptr, true);
        HintConfiguration hints;
        hints.coChannelFloor = -90;
        snapshot.hintConfiguration = hints;
        snapshot.start = 5;
        snapshot.now = now;
        snapshot.series = Series::build(story.analyzer, std::nullopt, {}, snapshot.start);
        return snapshot;
    }
};

TEST(TimeAxisKept, EveryKeptBuildEqualsOneFromScratch) {
    SteppedSession session;
    Model::Kept kept;
    std::optional<Model> previous;
    int lateChangedLoad = 0;
    bool heardOther = false;
    bool lateChangedTraffic = false;
    bool lateChangedHeard = false;
    for (int step = 0; step < 90; ++step) {
        session.second();
        // Late beacons of AP1 into seconds already built, one of them in the leaf before the last.
        if (step == 30) session.story.beacon(14.7, storyAP1, -50, SteppedSession::loaded(250));
        if (step == 70) session.story.beacon(33.7, storyAP1, -50, SteppedSession::loaded(0));
        // A late beacon of the other network into a second it was not heard in.
        if (step == 45) session.story.beacon(28.6, guestAP, -70, SteppedSession::loaded(30));
        // Late data with its block acks in a second long built, where the client sent nothing.
        if (step == 55) session.story.acknowledgedBursts(24.4, storyAP1, 5000, 4);
        const auto snapshot = session.snapshot();
        const Model fresh = Model::build(snapshot);
        // While another build holds the state, one finds none and starts afresh; the other then
        // hands back a state some seconds old.
        std::shared_ptr<Model::Kept::State> held;
        if (step == 40) held = kept.take();
        ASSERT_EQ(Model::build(snapshot, &kept), fresh) << "step " << step;
        if (held) kept.put(std::move(held));
        // Now and then twice at one moment.
        if (step % 17 == 0) {
            ASSERT_EQ(Model::build(snapshot, &kept), fresh) << "again at step " << step;
        }
        // The late frames change what an earlier build drew: AP1's load in the seconds 14 and 33,
        // the downlink traffic of the step from 15 to 20 s of session time.
        const auto at = [](const auto& points, double time) {
            std::vector<std::optional<double>> values;
            for (const auto& point : points)
                if (point.time == time) values.emplace_back(point.value);
            return values;
        };
        if (previous && step == 45) lateChangedHeard = previous->coChannel != fresh.coChannel;
        if (previous && step == 55) lateChangedTraffic = at(previous->traffic, 17.5) != at(fresh.traffic, 17.5);
        if (previous && (step == 30 || step == 70)) {
            const double t = step == 30 ? 9 : 28;
            if (at(previous->load, t) != at(fresh.load, t)) ++lateChangedLoad;
        }
        heardOther = heardOther || !fresh.coChannel.empty();
        previous = fresh;
    }
    // The fixture reaches what the kept state must follow: two serving spans, load that a late
    // frame changed, and a co-channel radio that then left the channel.
    EXPECT_EQ(lateChangedLoad, 2);
    EXPECT_TRUE(lateChangedTraffic);
    EXPECT_TRUE(lateChangedHeard);
    EXPECT_TRUE(heardOther);
    EXPECT_TRUE(previous->coChannel.empty());
    EXPECT_FALSE(previous->target.empty());
    ASSERT_FALSE(previous->load.empty());
    EXPECT_EQ(previous->load.front().series, "load-0-1");
    EXPECT_TRUE(std::any_of(previous->load.begin(), previous->load.end(),
                            [](const PlotPoint& point) { return point.series == "load-1-1"; }));
}

TEST(TimeAxisKept, KeptGradingsEqualThoseGradedAfresh) {
    // Windows of 20 s every 5 s, a build a second: the list grows, the newest windows' grades change,
    // now and then one long judged; the domain's end moves over the last strips; the connected
    // stretches grow, end, start again and change far back; once the windows come out of order, and
    // the step changes.
    std::mt19937 random(11);
    const auto grades = [&] {
        QuestionGrades result;
        for (const Question question : allQuestions)
            if (random() % 5 != 0) result[question] = Grade(random() % 3);
        // Mostly a good connection, which the connected stretches grade again.
        if (random() % 4 != 0) result[Question::connection] = Grade::good;
        return result;
    };
    const double s0 = 0.5;
    ChunkedList<WindowGrades> windows;
    std::vector<PlotSpan> connected{{0, 1}};
    bool linked = true;
    TimeAxisBuild::GradingsKept kept;
    double now = 21;
    for (int step = 0; step < 1400; ++step) {
        now += 1;
        // The newest strips reach past the domain's end, which cuts them.
        while (windows.empty() || windows.back().window.start + 13 <= now) {
            const double start = windows.empty() ? 1 : windows.back().window.start + 5;
            windows.push_back({{start, start + 20}, grades()});
        }
        if (random() % 3 == 0) windows.mutateBack().grades = grades();
        if (random() % 40 == 0) windows.mutateAt(random() % windows.size()).grades = grades();
        if (step == 800) windows.push_back({{3, 23}, grades()}); // back in time
        if (step == 802) windows.pop_back();
        if (random() % 15 == 0) linked = !linked;
        if (linked && random() % 8 == 0) connected.push_back({now - s0 - 0.5, now - s0});
        else if (linked) connected.back().upper = now - s0;
        if (random() % 50 == 0 && connected.size() > 2) connected[connected.size() / 2].upper -= 2;
        const double windowStep = step < 1200 ? 5 : 10;
        const PlotSpan domain{0, now - s0};

        SessionSnapshot snapshot;
        HintConfiguration hints;
        hints.windowStep = windowStep;
        snapshot.hintConfiguration = hints;
        snapshot.start = s0;
        snapshot.windowGrades = windows;
        auto fresh = Model::gradingsOf(snapshot, domain);
        TimeAxisBuild::regradeConnection(fresh, connected);
        ASSERT_EQ(TimeAxisBuild::gradings(windows, s0, windowStep * 0.5, domain, connected, kept), fresh)
            << "step " << step;
    }
    EXPECT_GT(windows.size(), 256u) << "the windows fill more than a chunk";
    EXPECT_GT(connected.size(), 10u);
    // Nothing to grade yet, as gradingsOf.
    TimeAxisBuild::GradingsKept empty;
    EXPECT_TRUE(TimeAxisBuild::gradings({}, s0, 2.5, {0, 10}, {}, empty).empty());
}

TEST(TimeAxisKept, KeptLoadFollowsChangedSpansAndDomain) {
    // The load's kept state over builds that change what it was read under: the start, the
    // domain, the spans and the record; each against the load from scratch.
    BSSTable table;
    BSSEntry entry;
    entry.bssid = storyAP1;
    for (std::int64_t k = 95; k < 200; ++k)
        if (k % 13 != 0) entry.utilizationBySecond[k] = UtilizationStats{1, static_cast<std::int64_t>(k % 255)};
    table.entries[storyAP1] = entry;
    BSSEntry other;
    other.bssid = storyAP2;
    for (std::int64_t k = 150; k < 220; ++k) other.utilizationBySecond[k] = UtilizationStats{2, 300};
    table.entries[storyAP2] = other;
    const auto record = [&](std::int64_t k, std::int64_t value) { table.entries[storyAP1].utilizationBySecond[k].record(value); };
    using Spans = std::vector<ServingSpan>;
    const struct {
        const char* what;
        Spans spans;
        double s0;
        PlotSpan domain;
        std::function<void()> change;
    } builds[] = {
        {"first", {{99.5, infinity, {storyAP1}}}, 100, {0, 40}, {}},
        {"domain grown", {{99.5, infinity, {storyAP1}}}, 100, {0, 80}, {}},
        {"a late second", {{99.5, infinity, {storyAP1}}}, 100, {0, 80}, [&] { record(130, 200); }},
        {"a new second in a gap", {{99.5, infinity, {storyAP1}}}, 100, {0, 80}, [&] { record(143, 10); }},
        {"roamed", {{99.5, 160, {storyAP1}}, {160, infinity, {storyAP2}}}, 100, {0, 90}, {}},
        // A second changed late in one span, the other's points kept: before it, then after it.
        {"a late second before the roam", {{99.5, 160, {storyAP1}}, {160, infinity, {storyAP2}}}, 100, {0, 90},
         [&] { record(140, 30); }},
        {"a late second after the roam", {{99.5, 160, {storyAP1}}, {160, infinity, {storyAP2}}}, 100, {0, 90},
         [&] { table.entries[storyAP2].utilizationBySecond[170].record(10); }},
        {"domain shrunk", {{99.5, 160, {storyAP1}}, {160, infinity, {storyAP2}}}, 100, {0, 55}, {}},
        {"span shortened", {{99.5, 120, {storyAP1}}, {120, infinity, {storyAP2}}}, 100, {0, 90}, {}},
        {"start moved", {{99.5, 120, {storyAP1}}, {120, infinity, {storyAP2}}}, 97, {0, 90}, {}},
        {"spans shifted", {{50, 99, {storyAP2}}, {99.5, 120, {storyAP1}}, {120, infinity, {storyAP2}}}, 97, {0, 95}, {}},
        {"no spans", {}, 97, {0, 95}, {}},
        {"back again", {{99.5, infinity, {storyAP1}}}, 100, {0, 100}, {}},
    };
    TimeAxisBuild::LoadKept kept;
    for (const auto& b : builds) {
        if (b.change) b.change();
        const auto fresh = TimeAxisBuild::load(b.spans, table, b.s0, b.domain);
        EXPECT_EQ(TimeAxisBuild::load(b.spans, table, b.s0, b.domain, kept).toVector(), fresh) << b.what;
        // The largest value so far, point by point.
        ASSERT_EQ(kept.largest.size(), fresh.size()) << b.what;
        double largest = 0;
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            largest = i == 0 ? fresh[i].value : std::max(largest, fresh[i].value);
            EXPECT_EQ(kept.largest[i], largest) << b.what << " " << i;
        }
    }
}

TEST(TimeAxisMarks, HeardSpans) {
    const std::vector<std::int64_t> seconds{10, 11, 12, 15, 19};
    EXPECT_EQ(TimeAxisBuild::heardSpans(seconds, 0, {0, 100}), (std::vector<PlotSpan>{{10, 16}, {19, 20}}));
    const std::vector<std::int64_t> edges{0, 99, 100};
    EXPECT_EQ(TimeAxisBuild::heardSpans(edges, 0.5, {0, 99}), (std::vector<PlotSpan>{{0, 0.5}, {98.5, 99}}));
    // Runs without a second missing that reach over the domain's ends, lie beyond them, or stop 3 s
    // short of the next run or 2 s.
    using Runs = std::vector<TimeAxisBuild::HeardRun>;
    const struct {
        Runs runs;
        std::vector<PlotSpan> spans;
    } cases[] = {
        {{{-40, 300}}, {{0, 99}}},
        {{{-40, -2}, {120, 300}}, {}},
        {{{-40, 10}, {14, 50}, {53, 60}}, {{0, 10.5}, {13.5, 60.5}}},
        {{{98, 98}, {99, 400}}, {{97.5, 99}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TimeAxisBuild::heardSpans(std::span<const TimeAxisBuild::HeardRun>(c.runs), 0.5, {0, 99}), c.spans);
        std::vector<std::int64_t> seconds;
        for (const auto& [first, last] : c.runs)
            for (std::int64_t k = first; k <= last; ++k) seconds.push_back(k);
        EXPECT_EQ(TimeAxisBuild::heardSpans(seconds, 0.5, {0, 99}), c.spans);
    }
}

// The other network's AP on the client's channel, at a mean of `signal` dBm.
SessionSnapshot coChannelSession(std::int64_t signal) {
    auto story = networkSession();
    for (double t = 5.0; t < 30.0; t += 0.5) story.beacon(t + 0.03, testing::mac("02:00:00:00:0e:04"), signal);
    SessionSnapshot snapshot(story.analyzer, nullptr, false);
    HintConfiguration hints;
    hints.coChannelFloor = -90;
    snapshot.hintConfiguration = hints;
    snapshot.start = 5;
    snapshot.now = 30;
    return snapshot;
}

TEST(TimeAxisMarks, CoChannelRadiosAboveTheFloor) {
    // The guest network's AP at −70 and a radio at −90 are kept, the one at −91 is not; the
    // client's second AP is a serving BSS, never a co-channel radio.
    const auto at90 = Model::coChannelOf(coChannelSession(-90), {0, 25});
    ASSERT_EQ(at90.size(), 2u);
    EXPECT_EQ(at90[0].name, guestAP.description());
    EXPECT_EQ(at90[0].signal, -70);
    EXPECT_EQ(at90[0].spans, (std::vector<PlotSpan>{{0, 25}}));
    EXPECT_EQ(at90[1].signal, -90);
    const auto at91 = Model::coChannelOf(coChannelSession(-91), {0, 25});
    ASSERT_EQ(at91.size(), 1u);
    EXPECT_EQ(at91[0].name, "02:00:00:00:0c:03");
}

TEST(TimeAxisMarks, CoChannelHeardSecondsOfARadioOfTwoBSSsOutOfOrder) {
    // Samples come out of time order (two capture radios), and the radio's second BSS adds a second
    // of its own and repeats one of the first's.
    const ChannelInfo ch36 = ChannelInfo::make(Band::ghz5, 36, 20);
    BSSTable table;
    const auto add = [&](MACAddress bssid, const std::vector<std::pair<double, std::int64_t>>& samples) {
        BSSEntry entry(bssid, samples.front().first);
        entry.channel = ch36;
        entry.sources = {BSSEntry::Source::beacon};
        for (const auto& [time, dBm] : samples) entry.recordSample(SignalSample{time, std::nullopt, dBm, {}}, std::nullopt);
        table.entries.insert_or_assign(bssid, entry);
    };
    const MACAddress first = testing::mac("02:00:00:00:0e:10");
    const MACAddress second = testing::mac("02:00:00:00:0e:11");
    add(storyAP1, {{1.0, -50}});
    add(first, {{20.5, -60}, {10.2, -60}, {12.9, -60}, {11.7, -60}, {20.1, -60}});
    add(second, {{30.4, -80}, {12.1, -80}});
    const std::vector<ServingSpan> spans{{0, infinity, {storyAP1}}};

    const auto heard = TimeAxisBuild::coChannel(spans, table, EngineConfiguration::defaults(), -90, 0, {0, 100});
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].name, first.description());
    // The seconds 10, 11, 12, 20 and 30, each once, joined across gaps of up to 2 s.
    EXPECT_EQ(heard[0].spans, (std::vector<PlotSpan>{{10, 13}, {20, 21}, {30, 31}}));
    // What the per-second table holds, second by second.
    std::vector<std::int64_t> seconds;
    for (const MACAddress bssid : {first, second})
        for (const auto& [k, stats] : table.entries.at(bssid).signalBySecond) seconds.push_back(k);
    std::sort(seconds.begin(), seconds.end());
    seconds.erase(std::unique(seconds.begin(), seconds.end()), seconds.end());
    EXPECT_EQ(heard[0].spans, TimeAxisBuild::heardSpans(seconds, 0, {0, 100}));
}

// The steps as the boxed buckets give them, bucket by bucket through stepOf; directions that counted
// no data give the lanes nothing and are left out.
Model::Steps boxedSteps(const LinkAnalyzer& client, double s0) {
    Model::Steps steps;
    const auto stepOf = [&](std::int64_t index, double interval) {
        return TimeAxisBuild::stepOf(IntervalBuckets::start(index, interval), s0);
    };
    for (const auto& [index, counts] : client.blockAcks().buckets)
        if (const auto k = stepOf(index, client.blockAcks().configuration.interval))
            for (const auto& [direction, c] : *counts) steps.blockAcks[*k][direction] += c;
    for (const auto& [index, links] : client.metrics().buckets)
        if (const auto k = stepOf(index, client.metrics().configuration.interval))
            for (const auto& [link, interval] : *links)
                for (const auto& [direction, m] : interval.directions)
                    if (DataSums(m) != DataSums{}) steps.metrics[*k][direction] += m;
    return steps;
}

TEST(TimeAxisBuild, StepsOfRealFramesEqualTheBoxedBucketsForAnyStart) {
    const auto story = networkSession();
    const auto& client = *story.analyzer.client;
    ASSERT_FALSE(client.blockAcks().buckets.empty());
    // Starts on, between and after bucket and step boundaries, and one after the session.
    for (const double s0 : {0.0, 5.0, 2.5, 4.999, -3.7, 11.2, 1e6}) {
        SCOPED_TRACE(s0);
        const auto steps = TimeAxisBuild::steps(client, s0);
        EXPECT_EQ(steps, boxedSteps(client, s0));
        if (s0 < 1e6) {
            EXPECT_GT(steps.blockAcks.size(), 1u);
        }
    }
}

TEST(TimeAxisModelBuild, ASessionOfRealFrames) {
    auto story = networkSession();
    SessionSnapshot snapshot(story.analyzer, nullptr, false);
    snapshot.start = 5;
    snapshot.now = 30;
    snapshot.series = Series::build(story.analyzer, std::nullopt, {}, snapshot.start);
    snapshot.story = std::vector<StoryPhase>{{0, "Connected", 10, 30, {}, true, true}};
    snapshot.windowGrades = ChunkedList<WindowGrades>({{{5, 25}, {{Question::connection, Grade::good}}},
                                                       {{0, 10}, {{Question::connection, Grade::good}}}});
    snapshot.window = TimeWindow{15, 25};
    StoryLine line;
    line.id = 3;
    line.time = 20;
    line.text = "Roamed";

    const auto model = Model::build(snapshot, {line});
    EXPECT_EQ(model.domain, (PlotSpan{0, 25}));
    EXPECT_EQ(model.window, (PlotSpan{10, 20}));
    EXPECT_EQ(model.markers.size(), 1u);
    EXPECT_EQ(model.markers[0].time, 15);
    // Every MPDU was acknowledged: no loss in the steps from 11 to 24 s; the uplink's block acks, one
    // a second from 11.7 s, are too few in the step up to 15 s.
    std::vector<Point> downlink;
    std::vector<Point> uplink;
    for (const auto& point : model.loss) (point.direction == down ? downlink : uplink).push_back(point);
    EXPECT_EQ(valuesOf(downlink), (std::vector<std::optional<double>>{0.0, 0.0, 0.0}));
    EXPECT_EQ(valuesOf(uplink), (std::vector<std::optional<double>>{std::nullopt, 0.0}));
    EXPECT_FALSE(model.traffic.empty());
    EXPECT_EQ(model.signal, snapshot.series->servingSignal);
    EXPECT_EQ(model.signalMissing, "Client not seen.");
    EXPECT_EQ(model.streamMarks.front().streams, 2);
    EXPECT_EQ(model.connected, (std::vector<PlotSpan>{{5, 25}}));
    // A good connection grade only where the client was connected at the window's middle.
    EXPECT_EQ(model.gradings.at(Question::connection).toVector(),
              (std::vector<Model::Grading>{{{7.5, 12.5}, Grade::good}, {{0, 2.5}, std::nullopt}}));
    ASSERT_EQ(model.coChannel.size(), 1u);
    EXPECT_EQ(model.coChannel[0].name, guestAP.description());
    EXPECT_EQ(model.lossThresholds, (std::vector<double>{1 - 0.97, 1 - 0.9}));
    EXPECT_EQ(model.loadTop, 0.1);

    // Without a client link: no loss, capture, traffic or mark lanes.
    SessionSnapshot empty;
    const auto bare = Model::build(empty, {});
    EXPECT_EQ(bare.domain, (PlotSpan{0, 1}));
    EXPECT_TRUE(bare.loss.empty() && bare.captured.empty() && bare.traffic.empty() && bare.logins.empty());
    EXPECT_EQ(bare.trafficTop, 1);
    EXPECT_EQ(bare.rateTop, 100);
}

} // namespace
} // namespace veltrane
