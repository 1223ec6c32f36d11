// The two layouts of the time axis as plain tables: which lanes, their heights, backgrounds, heads,
// scales, style arguments and notes, and the overview's default focus.

#include "TimeAxisLayout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane {
namespace {

using Flag = OverviewModel::Flag;
using G = TimeAxisModel::Grading;
using K = LanePlan::Kind;

// Calls the layout functions and LaneBuilders on hand-built models and compares the lane plans
// they return, with no store, widget or recording. The tests fill in just the model fields and
// flags that a rule depends on and leave the rest at their defaults. Helpers make the repeated
// input: graded() lays its grades end to end in 30 s windows from 0, so the second covers 30 to 60
// s, and an empty optional stands for an ungraded window; onRow() and signalAt() give flags and
// link points that differ by row and by frequency.
TimeAxisModel::Gradings graded(std::initializer_list<std::optional<Grade>> grades) {
    TimeAxisModel::Gradings out;
    double t = 0;
    for (const auto& grade : grades) {
        out.push_back(G{PlotSpan{t, t + 30}, grade});
        t += 30;
    }
    return out;
}

// The number is the row plus one, so two flags on one row share a number too. The span is the same
// 10 to 20 s for all of them.
Flag onRow(std::int64_t row) {
    Flag flag;
    flag.number = row + 1;
    flag.span = {10, 20};
    flag.row = row;
    return flag;
}

// The points differ in frequency alone, which is what the colour and legend rules tested here go
// by.
Series::LinkPoint signalAt(std::int64_t frequency) {
    Series::LinkPoint point;
    point.frequency = frequency;
    point.value = -60;
    point.segment = 1;
    return point;
}

// The worst grade among a question's windows decides, so a single poor window in one chart
// outweighs a fair one in another.
TEST(TimeAxisLayout, DefaultFocusTakesTheWorstGradedChart) {
    const auto poor = std::optional<Grade>(Grade::poor), fair = std::optional<Grade>(Grade::fair),
               good = std::optional<Grade>(Grade::good);
    struct Row {
        const char* name;
        std::map<Question, TimeAxisModel::Gradings> gradings;
        TimeAxisFocus expected;
    };
    // Downlink is the answer when no eligible chart is fair or poor. With a poor window in both
    // uplink and channel, the uplink wins the tie. In the last row connection and roaming are poor
    // but have no say, so a merely fair uplink is taken.
    const std::vector<Row> rows = {
        {"none", {}, TimeAxisFocus::downlink},
        {"all good", {{Question::downlink, graded({good})}, {Question::coverage, graded({good, good})}},
         TimeAxisFocus::downlink},
        {"fair downlink, poor coverage", {{Question::downlink, graded({fair})}, {Question::coverage, graded({poor})}},
         TimeAxisFocus::coverage},
        {"uplink and channel at 3", {{Question::uplink, graded({poor, fair})}, {Question::channel, graded({fair, poor})}},
         TimeAxisFocus::uplink},
        {"ungraded windows weigh nothing", {{Question::uplink, graded({std::nullopt, std::nullopt})}, {Question::channel, graded({fair})}},
         TimeAxisFocus::channel},
        {"poor connection and roaming never chosen",
         {{Question::connection, graded({poor, poor})}, {Question::roaming, graded({poor})}, {Question::uplink, graded({fair})}},
         TimeAxisFocus::uplink},
    };
    for (const auto& row : rows) EXPECT_EQ(defaultFocus(row.gradings), row.expected) << row.name;
    // Until the user chooses, the overview follows the grades; a choice stays.
    TimeAxisModel model;
    // Coverage is poor here, yet the rate chart stays shown when it is the given choice; an empty
    // choice falls back to the grades.
    model.gradings = {{Question::coverage, graded({poor})}};
    EXPECT_EQ(overviewRows(model, {}, std::nullopt).shown, TimeAxisFocus::coverage);
    EXPECT_EQ(overviewRows(model, {}, TimeAxisFocus::rate).shown, TimeAxisFocus::rate);
}

// The height is 19 px a row plus 8, but at least 46: no row or one row would come to 8 or 27 and
// gets 46, while five rows give 5 * 19 + 8 = 103. The scale reaches half a row beyond the first
// and the last row and covers at least one row, so it has a span even without flags.
TEST(TimeAxisLayout, FindingsLaneHeightAndScale) {
    const auto none = LaneBuilders::findingsLane({});
    EXPECT_EQ(none.height(), 46);
    EXPECT_EQ(none.values, (PlotSpan{-0.5, 0.5}));
    const auto rowZero = LaneBuilders::findingsLane({onRow(0), onRow(0)});
    EXPECT_EQ(rowZero.height(), 46);
    EXPECT_EQ(rowZero.values, (PlotSpan{-0.5, 0.5}));
    // Three flags make five rows here: the highest row index counts, not the number of flags, so
    // rows 1 and 3 stay empty.
    const auto five = LaneBuilders::findingsLane({onRow(0), onRow(4), onRow(2)});
    EXPECT_EQ(five.height(), 103);
    EXPECT_EQ(five.values, (PlotSpan{-0.5, 4.5}));
    EXPECT_EQ(flagRows({}), 0);
    EXPECT_EQ(flagRows({onRow(4), onRow(1)}), 5);
}

TEST(TimeAxisLayout, OverviewRowsHeightsBackgroundsAndMarks) {
    TimeAxisModel model;
    model.gradings = {{Question::downlink, graded({std::optional<Grade>(Grade::fair)})}};
    // One flag on row 2 makes three rows, hence 19 * 3 + 8 = 65 as the first height below. No
    // focus is given, so the downlink's fair grade picks the chart.
    const auto rows = overviewRows(model, {onRow(2)}, std::nullopt);
    ASSERT_EQ(rows.lanes.size(), 9u);
    const std::vector<std::string> names = {"findingsLane", "eventsLane",    "connectionLane", "downlinkRow", "uplinkRow",
                                            "coverageRow",  "roamingLane",   "channelRow",     "focusedChart"};
    const std::vector<double> heights = {19 * 3 + 8, 26, 50, 30, 30, 30, 50, 30, 210};
    // The fill alternates from the findings lane on, so a lane added in the middle would need the
    // ones after it flipped.
    const std::vector<bool> filled = {true, false, true, false, true, false, true, false, true};
    for (std::size_t i = 0; i < rows.lanes.size(); ++i) {
        const auto& lane = rows.lanes[i];
        EXPECT_EQ(lane.name, names[i]);
        EXPECT_EQ(lane.height(), heights[i]) << lane.name;
        EXPECT_EQ(lane.filled, filled[i]) << lane.name;
    }
    // The shown focus marks its row alone; the connection and roaming rows have no focus or help.
    EXPECT_TRUE(rows.lanes[3].focused);
    for (const std::size_t i : {2u, 4u, 5u, 6u, 7u}) EXPECT_FALSE(rows.lanes[i].focused) << rows.lanes[i].name;
    EXPECT_EQ(rows.lanes[5].help, "Chart Coverage under the rows");
    EXPECT_EQ(rows.lanes[5].focus, TimeAxisFocus::coverage);
    EXPECT_EQ(rows.lanes[2].help, "");
    EXPECT_FALSE(rows.lanes[6].focus);
    EXPECT_TRUE(rows.lanes[2].cells && rows.lanes[6].cells);
    // The chart under the rows is a direction chart because the downlink is shown. It carries the
    // time axis but no grade strip, unlike the downlink lane of the full layout.
    EXPECT_EQ(rows.lanes[8].kind, K::direction);
    EXPECT_TRUE(rows.lanes[8].axis);
    EXPECT_FALSE(rows.lanes[8].strip);
    // A chart the picker chose, not a question's, marks no row.
    for (const auto& lane : overviewRows(model, {}, TimeAxisFocus::traffic).lanes) EXPECT_FALSE(lane.focused) << lane.name;
}

TEST(TimeAxisLayout, OverviewSubtitlesSpeakOfTheWholeSession) {
    TimeAxisModel model;
    auto rows = overviewRows(model, {}, std::nullopt).lanes;
    EXPECT_EQ(rows[2].head.subtitle, "Not connected.");
    EXPECT_EQ(rows[6].head.subtitle, "No roam.");
    // With cells the lanes carry no note of their own.
    EXPECT_FALSE(rows[2].note);
    EXPECT_FALSE(rows[6].note);
    // A login and a gap together clear both subtitles. The rows are built again below, as a plan
    // reflects the model at the time of the call.
    model.logins.push_back(TimeAxisModel::Login{PlotSpan{1, 2}, false, false});
    model.gaps.push_back(PlotSpan{5, 8});
    rows = overviewRows(model, {}, std::nullopt).lanes;
    EXPECT_FALSE(rows[2].head.subtitle);
    EXPECT_FALSE(rows[6].head.subtitle);
}

TEST(TimeAxisLayout, FullLanesInOrderWithTheirFramesAndStyles) {
    TimeAxisModel model;
    // Without flags the findings lane is left out and events comes first, still unfilled: the fill
    // is not counted from whichever lane happens to lead.
    const auto without = fullLanes(model, {});
    ASSERT_EQ(without.size(), 9u);
    EXPECT_EQ(without.front().kind, K::events);
    EXPECT_FALSE(without.front().filled);
    const auto lanes = fullLanes(model, {onRow(0)});
    ASSERT_EQ(lanes.size(), 10u);
    const std::vector<double> heights = {46, 30, 64, 130, 150, 150, 140, 64, 110, 140};
    const std::vector<K> kinds = {K::findings, K::events,   K::connection, K::traffic, K::direction,
                                  K::direction, K::coverage, K::roaming,    K::channel, K::rate};
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        const auto& lane = lanes[i];
        EXPECT_EQ(lane.kind, kinds[i]) << i;
        EXPECT_EQ(lane.height(), heights[i]) << lane.name;
        EXPECT_EQ(lane.filled, i % 2 == 0) << lane.name;
        EXPECT_EQ(lane.axis, i == 9) << lane.name;
        const bool gridless = lane.kind == K::findings || lane.kind == K::events || lane.kind == K::connection ||
                              lane.kind == K::roaming;
        EXPECT_EQ(lane.grid, !gridless) << lane.name;
        EXPECT_FALSE(lane.cells) << lane.name;
    }
    // Traffic and rate are charts without a question of their own, so they have no grade strip;
    // findings and events have none either.
    const std::vector<std::optional<Question>> strips = {std::nullopt,        std::nullopt,      Question::connection,
                                                         std::nullopt,        Question::downlink, Question::uplink,
                                                         Question::coverage,  Question::roaming, Question::channel,
                                                         std::nullopt};
    for (std::size_t i = 0; i < lanes.size(); ++i) EXPECT_EQ(lanes[i].strip, strips[i]) << lanes[i].name;
    EXPECT_EQ(lanes[2].head.subtitle, "connected, logins");
    EXPECT_EQ(lanes[7].head.subtitle, "roams, searches");
    EXPECT_TRUE(lanes[1].tap);
    // Without cells the lanes speak for themselves.
    EXPECT_EQ(lanes[2].note, (LaneNote{"Not connected.", 0}));
    EXPECT_EQ(lanes[7].note, (LaneNote{"No roam.", 0}));
}

// The APs heard are drawn below zero in bands of 0.14 of the load's top, here 0.07. At least two
// bands are kept, so none or one heard gives -0.14. Five heard are cut to three drawn and give
// four bands, -0.28, while the legend still counts all five.
TEST(TimeAxisLayout, ChannelScaleAndHead) {
    TimeAxisModel model;
    model.loadTop = 0.5;
    const double band = 0.14 * 0.5;
    struct Row {
        std::size_t heard;
        double lower;
        std::size_t drawn;
        std::optional<std::string> legend;
    };
    for (const Row& row : {Row{0, -2 * band, 0, std::nullopt}, Row{1, -2 * band, 1, "1 other AP"},
                           Row{5, -4 * band, 3, "5 other APs"}}) {
        // assign replaces the APs of the previous row. The copies are alike and still count one by
        // one.
        model.coChannel.assign(row.heard, TimeAxisModel::Heard{"aa", -70, {}});
        const auto scale = channelScale(model);
        EXPECT_DOUBLE_EQ(scale.values.lower, row.lower) << row.heard;
        EXPECT_EQ(scale.values.upper, 0.5);
        EXPECT_EQ(scale.heard.size(), row.drawn);
        const auto head = header(TimeAxisFocus::channel, model);
        if (row.legend) {
            ASSERT_EQ(head.legend.size(), 1u);
            EXPECT_EQ(head.legend[0].text, *row.legend);
        } else {
            EXPECT_TRUE(head.legend.empty());
        }
    }
    model.coChannel.clear();
    EXPECT_EQ(LaneBuilders::channelLane(model, true, false).note, (LaneNote{"No QBSS load and no other AP heard.", 0}));
    // One load point is enough to drop the note, even with no other AP heard.
    model.load.push_back(PlotPoint{1, 0.2, "", ""});
    EXPECT_FALSE(LaneBuilders::channelLane(model, true, false).note);
    // The load takes the lowest link frequency's colour, else the ink.
    EXPECT_EQ(channelScale(model).load.kind, MarkColor::Kind::themeInk);
    // The 5180 point comes first but 2412 is lower, so the band is picked by frequency and not by
    // position in the list.
    model.signal = ChunkedList<Series::LinkPoint>(std::vector<Series::LinkPoint>{signalAt(5180), signalAt(2412)});
    EXPECT_EQ(channelScale(model).load.band, Band::ghz24);
}

TEST(TimeAxisLayout, CoverageLegendByFrequencyAndOtherAp) {
    TimeAxisModel model;
    model.signal = ChunkedList<Series::LinkPoint>(std::vector<Series::LinkPoint>{signalAt(5180)});
    // A single frequency gets no legend.
    EXPECT_TRUE(header(TimeAxisFocus::coverage, model).legend.empty());
    // The points come in as 5200, 5180, 2412 and the legend sorts them by frequency. Shades count
    // up within a band, so channel 36 gets 0 and channel 40 gets 1 of the same band colour.
    model.signal = ChunkedList<Series::LinkPoint>(std::vector<Series::LinkPoint>{signalAt(5200), signalAt(5180), signalAt(2412)});
    auto legend = header(TimeAxisFocus::coverage, model).legend;
    ASSERT_EQ(legend.size(), 3u);
    EXPECT_EQ(legend[0].text, "2.4 GHz ch 1");
    EXPECT_EQ(legend[1].text, "5 GHz ch 36");
    EXPECT_EQ(legend[2].text, "5 GHz ch 40");
    EXPECT_EQ(legend[1].color.shade, 0);
    EXPECT_EQ(legend[2].color.shade, 1);
    EXPECT_EQ(legend[1].color.band, legend[2].color.band);
    // One point in target adds an entry after the frequencies, in the secondary colour instead of
    // a band's.
    model.target.push_back(PlotPoint{1, -70, "", ""});
    legend = header(TimeAxisFocus::coverage, model).legend;
    ASSERT_EQ(legend.size(), 4u);
    EXPECT_EQ(legend[3].text, "other AP");
    EXPECT_EQ(legend[3].color.kind, MarkColor::Kind::secondary);
}

TEST(TimeAxisLayout, HeadsNotesAndSmallRules) {
    TimeAxisModel model;
    model.lossTop = 0.5;
    EXPECT_EQ(header(TimeAxisFocus::downlink, model).subtitle, "Loss");
    // Frames sent again in the downlink change the uplink's subtitle as well: the wording does not
    // depend on the direction asked for.
    model.sentAgain[Direction::downlink] = {5};
    EXPECT_EQ(header(TimeAxisFocus::uplink, model).subtitle, "Loss or sent again");
    const auto traffic = header(TimeAxisFocus::traffic, model);
    ASSERT_EQ(traffic.legend.size(), 2u);
    EXPECT_EQ(traffic.legend[0], (LegendEntry{MarkColor::of(MarkColor::Kind::blue), "AP to client"}));
    EXPECT_EQ(traffic.legend[1], (LegendEntry{MarkColor::of(MarkColor::Kind::orange), "Client to AP"}));

    // The chart keeps a scale without data: with lossTop at 0.5 its lower edge stands at -0.06, a
    // little below zero, and the note tells why the plot is empty.
    const auto down = LaneBuilders::directionChart(model, Direction::downlink, false, true, true, true);
    EXPECT_DOUBLE_EQ(down.values.lower, -0.06);
    EXPECT_EQ(down.note, (LaneNote{"Too little traffic.", 0}));
    model.signalMissing = "AP not heard.";
    EXPECT_EQ(LaneBuilders::coverageChart(model, false, true, true, true).note, (LaneNote{"AP not heard.", 0}));
    EXPECT_EQ(LaneBuilders::trafficLane(model, false).note, (LaneNote{"No data frames of the client.", 0}));
    // The flag leaves the text alone and changes the note's second value from 0 to 16.
    EXPECT_EQ(LaneBuilders::rateLane(model, true).note, (LaneNote{"No data frames decoded.", 16}));
    EXPECT_EQ(LaneBuilders::rateLane(model, false).note, (LaneNote{"No data frames decoded.", 0}));
    EXPECT_EQ(LaneBuilders::connectionLane(model, true).note, std::nullopt);

    // The result is three times the span over the width: 300 s on 600 px give 1.5 s. A width of 0
    // counts as 1, so both give 900 and nothing is divided by zero.
    EXPECT_DOUBLE_EQ(timeOfThreePoints({0, 300}, 600), 1.5);
    EXPECT_DOUBLE_EQ(timeOfThreePoints({0, 300}, 1), 900);
    EXPECT_DOUBLE_EQ(timeOfThreePoints({0, 300}, 0), 900);
    EXPECT_DOUBLE_EQ(cellsOffset(true), -4.0 / 9.0);
    EXPECT_EQ(cellsOffset(false), 0);
    // A negative or missing top leaves a scale that carries no values; a zero span too.
    EXPECT_TRUE(valuedScale({-0.06, 0.5}));
    EXPECT_FALSE(valuedScale({0, 0}));
    EXPECT_FALSE(valuedScale({0, -1}));
    // NaN compares false with everything, so a test for the upper edge above the lower one rejects
    // it, while a test for the upper edge at or below the lower one would let it through.
    EXPECT_FALSE(valuedScale({0, std::nan("")}));
}

} // namespace
} // namespace veltrane
