/*
 * Verifies how NetworkSignalPlot sorts network lines into named, keyed lines and anonymous dots.
 * init() cuts points, gaps and roams to the domain, builds one key for each serving or target line
 * that still has points, and picks the value range. drawn(width) then splits every keyed line into
 * stretches where it was serving and stretches where it was not, and reduces the other networks to
 * whole-dBm dots. readout() looks up keyed lines only.
 */
#include "plots/NetworkSignalPlot.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace veltrane {
namespace {

using Line = Series::NetworkLine;
using Role = Line::Role;

// The text must be a valid address, because the parse result is dereferenced unchecked.
MACAddress mac(const char* text) { return *MACAddress::parse(text); }

Line line(const char* bssid, std::int64_t frequency, Role role, std::vector<Line::Point> points) {
    return {mac(bssid), frequency, role, ChunkedList<Line::Point>(std::move(points))};
}

TEST(NetworkSignalPlot, Range) {
    struct Row {
        const char* name;
        std::vector<double> values;
        std::vector<double> thresholds;
        PlotSpan range;
    };
    // A row needs either no values or two, as the loop below reads values[0] and values[1]. The
    // range ends are multiples of five outside the extremes: -81 gives -85 and -42 gives -35; with
    // nothing to show it is -90 to -30.
    const std::vector<Row> rows = {
        {"nothing", {}, {}, {-90, -30}},
        {"thresholds alone", {}, {-67, -70}, {-75, -60}},
        {"values and thresholds", {-42, -81}, {-67, -70}, {-85, -35}},
    };
    for (const auto& row : rows) {
        Series series;
        if (!row.values.empty()) {
            series.network.push_back(line("00:11:22:33:44:55", 5180, Role::serving, {{1, row.values[0], true}}));
            series.network.push_back(line("00:11:22:33:44:66", 5180, Role::other, {{1, row.values[1], false}}));
        }
        const auto plot = NetworkSignalPlot::init(series, {}, row.thresholds, {0, 100});
        EXPECT_EQ(plot.range, row.range) << row.name;
    }
    const auto empty = NetworkSignalPlot::init({}, {}, {}, {0, 100});
    EXPECT_TRUE(empty.keys.empty() && empty.lines.empty() && empty.others.empty());
}

TEST(NetworkSignalPlot, ClipsLabelsAndShades) {
    Series series;
    // The first two lines share 5180, so both labels need the tail of the address to tell them
    // apart; 5500 and 2412 occur once and do without. The 5745 serving line has its only point at
    // 200 and drops out.
    series.network = {line("00:11:22:33:aa:bb", 5180, Role::serving, {{10, -50, true}}),
                      line("00:11:22:33:ee:ff", 5180, Role::target, {{10, -60, false}, {150, -61, false}}),
                      line("00:11:22:33:44:55", 5500, Role::serving, {{11, -55, false}}),
                      line("00:11:22:33:44:77", 2412, Role::serving, {{12, -55, false}}),
                      line("00:11:22:33:44:99", 5745, Role::serving, {{200, -55, false}}),
                      line("00:11:22:33:44:88", 5745, Role::other, {{20, -70, false}, {-1, -70, false}})};
    series.roams = {5, 100, 101};
    const auto plot = NetworkSignalPlot::init(series, {{-20, -10}, {-5, 0}, {90, 120}, {20, 30}}, {-67}, {0, 100});
    ASSERT_EQ(plot.keys.size(), 4u) << "the line wholly outside is dropped with its key";
    EXPECT_EQ(plot.keys[0].label, "5 GHz ch 36 · aa:bb");
    EXPECT_EQ(plot.keys[1].label, "5 GHz ch 36 · ee:ff");
    EXPECT_EQ(plot.keys[2].label, "5 GHz ch 100");
    EXPECT_EQ(plot.keys[3].label, "2.4 GHz ch 1");
    EXPECT_EQ(plot.keys[1].role, Role::target);
    EXPECT_EQ(plot.keys[0].shade, 0);
    EXPECT_EQ(plot.keys[1].shade, 1);
    EXPECT_EQ(plot.keys[2].shade, 2);
    // Shades are counted separately per band: the three 5 GHz keys take 0 to 2 and the 2.4 GHz key
    // starts at 0 again.
    EXPECT_EQ(plot.keys[3].shade, 0);
    EXPECT_FALSE(plot.keys[1].dashed());
    EXPECT_TRUE(plot.keys[2].dashed());
    EXPECT_EQ(plot.lines[1].points.size(), 1u);
    ASSERT_EQ(plot.others.size(), 1u);
    EXPECT_EQ(plot.others[0].points.size(), 1u);
    EXPECT_EQ(plot.roams, (std::vector<double>{5, 100}));
    // {90, 120} is cut at the domain's end, and the order of the input is kept, unsorted.
    EXPECT_EQ(plot.gaps, (std::vector<PlotSpan>{{90, 100}, {20, 30}})) << "before the domain or touching it: dropped";
}

TEST(NetworkSignalPlot, OnAndOffSeriesOfAServedStretch) {
    std::vector<Line::Point> points;
    // Serving lasts from 10 to 20 inclusive, which makes 11 points on and 10 + 10 off.
    for (int t = 0; t <= 30; ++t) points.push_back({double(t), -50.0 - t % 3, t >= 10 && t <= 20});
    Series series;
    series.network = {line("00:11:22:33:aa:bb", 5180, Role::serving, points),
                      line("00:11:22:33:44:88", 5180, Role::other, {{3, -61.5, false}, {3.5, -61.4, false}, {3.7, -61.6, false}})};
    const auto plot = NetworkSignalPlot::init(series, {}, {}, {0, 30});
    const auto drawn = plot.drawn(3000); // a point per column
    const auto bssid = mac("00:11:22:33:aa:bb");
    const auto& on = drawn.on.at(bssid);
    EXPECT_EQ(on.size(), 11u);
    EXPECT_EQ(on.front().time, 10);
    EXPECT_EQ(on.back().time, 20);
    EXPECT_EQ(on.front().series, "on-00:11:22:33:aa:bb-1");
    EXPECT_EQ(on.front().label, "00:11:22:33:aa:bb");
    const auto& off = drawn.off.at(bssid);
    ASSERT_EQ(off.size(), 20u);
    EXPECT_EQ(off.front().series, "off-00:11:22:33:aa:bb-1");
    EXPECT_EQ(off[9].series, off.front().series);
    EXPECT_EQ(off[10].time, 21);
    // 9 and 21 are consecutive among the off points, yet the served stretch between them must
    // start a new run, or a line would be drawn across it.
    EXPECT_EQ(off[10].series, "off-00:11:22:33:aa:bb-2") << "not joined across the served stretch";
    EXPECT_TRUE(drawn.loneOn.at(bssid).empty());
    // Dots are rounded to whole dBm, halves away from zero, and carry no series or label. Both -62
    // dots remain because 3 and 3.7 lie in different columns.
    EXPECT_EQ(drawn.others, (std::vector<PlotPoint>{{3, -62, "", ""}, {3.5, -61, "", ""}, {3.7, -62, "", ""}}));
    // 11 on, 20 off and 3 dots.
    EXPECT_EQ(drawn.pointCount(), 34u);

    const auto inOneColumn = plot.drawn(1).others;
    EXPECT_EQ(inOneColumn.size(), 2u) << "one dot per whole dBm per column";
}

TEST(NetworkSignalPlot, Readout) {
    Series series;
    series.network = {line("00:11:22:33:aa:bb", 5180, Role::serving, {{10, -50, true}, {12, -52, false}}),
                      line("00:11:22:33:ee:ff", 5500, Role::target, {{20, -60, false}}),
                      line("00:11:22:33:44:88", 5745, Role::other, {{11, -70, false}})};
    const auto plot = NetworkSignalPlot::init(series, {}, {}, {0, 100});
    const auto at = plot.readout(11);
    // The target's sample at 20 is too far away, and the other network is left out although it has
    // a sample at exactly 11.
    ASSERT_EQ(at.size(), 1u);
    EXPECT_EQ(at[0].key, plot.keys[0]);
    EXPECT_EQ(at[0].value, -50) << "the first on equal distance";
    EXPECT_TRUE(at[0].serving);
    // 21.5 is 1.5 s from the sample at 20, which still counts; 1.6 s no longer does.
    EXPECT_EQ(plot.readout(21.5).size(), 1u);
    EXPECT_TRUE(plot.readout(18.4).empty()) << "1.6 s away";
}

} // namespace
} // namespace veltrane
