// The lanes' chart content without a display: window marks, the findings lane, the traffic,
// direction and coverage charts and their axes.

#include "LaneMarks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane {
namespace {

using Kind = LaneMark::Kind;
using Flag = OverviewModel::Flag;
using C = MarkColor::Kind;

Flag flag(std::int64_t number, double lower, double upper, bool event = false, std::int64_t row = 0) {
    Flag f;
    f.number = number;
    f.span = {lower, upper};
    f.event = event;
    f.row = row;
    f.deciding = true;
    f.worst = true;
    return f;
}

std::vector<LaneMark> ofKind(const std::vector<LaneMark>& marks, Kind kind) {
    std::vector<LaneMark> out;
    for (const auto& m : marks)
        if (m.kind == kind) out.push_back(m);
    return out;
}

bool hasBadge(const LaneMark& mark) { return mark.annotation && mark.annotation->badge; }

TEST(LaneMarks, FindingRowsAndTheirBadges) {
    const PlotSpan domain{100, 400};
    {
        SCOPED_TRACE("three stretches, the first outside");
        const auto marks = LaneMarks::findingMarks({flag(1, 10, 50), flag(1, 150, 200), flag(1, 300, 350)}, domain, 0);
        const auto rules = ofKind(marks, Kind::stretch);
        ASSERT_EQ(rules.size(), 2u) << "the first draws nothing";
        EXPECT_EQ(rules[0].from, 150);
        EXPECT_EQ(rules[1].from, 300);
        const auto badges = ofKind(marks, Kind::points);
        ASSERT_EQ(badges.size(), 1u) << "the third has its rule only";
        EXPECT_TRUE(hasBadge(badges[0]));
        EXPECT_EQ(badges[0].points[0].time, 150) << "the second carries the badge";
        EXPECT_EQ(badges[0].size, 0) << "an invisible point under the badge";
        EXPECT_EQ(rules[0].stroke.width, 3);
        EXPECT_EQ(rules[0].stroke.cap, MarkStroke::Cap::round);
        EXPECT_EQ(rules[0].accessibleLabel, "Finding 1");
        EXPECT_EQ(rules[0].accessibleValue, "from 00:02:30");
        EXPECT_EQ(rules[0].plotted, (std::vector<std::string>{"From", "To", "Row"}));
    }
    {
        SCOPED_TRACE("moments");
        const auto marks =
            LaneMarks::findingMarks({flag(2, 120, 120, true), flag(2, 180, 180, true), flag(2, 240, 240, true)}, domain, 0);
        const auto points = ofKind(marks, Kind::points);
        ASSERT_EQ(points.size(), 3u);
        EXPECT_TRUE(hasBadge(points[0])) << "the first moment is its badge alone";
        EXPECT_EQ(points[0].size, 0);
        for (std::size_t i : {1u, 2u}) {
            EXPECT_FALSE(hasBadge(points[i]));
            EXPECT_EQ(points[i].size, 28) << "later moments are dots of 28";
            EXPECT_EQ(points[i].accessibleValue, i == 1 ? "at 00:03:00" : "at 00:04:00");
        }
    }
    {
        SCOPED_TRACE("a span ending at the domain's start");
        const auto rows = LaneMarks::findingRows({flag(3, 50, 100)}, domain);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].flag.span, (OverviewModel::Span{100, 100})) << "kept at zero length";
        EXPECT_TRUE(rows[0].first);
        EXPECT_TRUE(hasBadge(LaneMarks::findingRow(rows[0], 1, "").back()));
        EXPECT_TRUE(LaneMarks::findingRows({flag(3, 450, 500)}, domain).empty());
        EXPECT_TRUE(LaneMarks::findingRows({flag(3, 300, 200)}, domain).empty()) << "a reversed span is skipped";
    }
    {
        SCOPED_TRACE("first among kept flags");
        const auto rows = LaneMarks::findingRows({flag(4, 0, 10), flag(4, 200, 210), flag(5, 220, 230)}, domain);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_TRUE(rows[0].first);
        EXPECT_TRUE(rows[1].first);
    }
}

TEST(LaneMarks, FindingColoursRowsAndInk) {
    struct Row {
        const char* name;
        bool deciding, worst;
        C color;
        double opacity;
        bool inked;
    };
    const Row rows[] = {
        {"deciding and worst", true, true, C::ink, 1.0, true},
        {"deciding, not worst", true, false, C::ink, 0.4, true},
        {"not deciding, worst", false, true, C::muted, 1.0, false},
        {"neither", false, false, C::muted, 0.4, false},
    };
    for (const auto& row : rows) {
        auto f = flag(1, 10, 20);
        f.deciding = row.deciding;
        f.worst = row.worst;
        const auto marks = LaneMarks::findingRow({f, true}, 3, "x");
        ASSERT_EQ(marks.size(), 2u) << row.name;
        EXPECT_EQ(marks[0].color.kind, row.color) << row.name;
        EXPECT_EQ(marks[0].opacity, row.opacity) << row.name;
        EXPECT_EQ(marks[1].annotation->badgeInk.has_value(), row.inked) << row.name << ": a badge without ink";
        EXPECT_EQ(marks[0].y, 2) << "row 0 of three lies at 2, the top";
    }
}

TEST(LaneMarks, WindowMarks) {
    TimeAxisModel model;
    model.domain = {0, 300};
    model.gaps = {{10, 20}};
    model.window = PlotSpan{100, 160};
    const auto marker = [](double time, TimelineEntry::Severity severity, bool mark) {
        TimeAxisModel::Marker m;
        m.time = time;
        m.severity = severity;
        m.mark = mark;
        return m;
    };
    using S = TimelineEntry::Severity;
    model.markers = {marker(50, S::notice, false), marker(60, S::failure, false), marker(70, S::failure, true),
                     marker(400, S::failure, false), marker(-1, S::failure, true)};
    const auto marks = LaneMarks::windowMarks(model);
    ASSERT_EQ(marks.size(), 4u) << "no rule for a notice or for markers outside";
    EXPECT_EQ(marks[0].kind, Kind::area);
    EXPECT_EQ(marks[0].color.kind, C::secondary);
    EXPECT_EQ(marks[0].opacity, 0.12);
    EXPECT_EQ(marks[1].color.kind, C::accent);
    EXPECT_EQ(marks[1].opacity, 0.1);
    EXPECT_EQ(marks[2].from, 70) << "a user's mark: the dashed accent rule only";
    EXPECT_EQ(marks[2].stroke.dash, (std::vector<double>{3, 2}));
    EXPECT_EQ(marks[2].opacity, 0.45);
    EXPECT_EQ(marks[3].from, 60);
    EXPECT_EQ(marks[3].color.kind, C::red);
    EXPECT_EQ(marks[3].opacity, 0.35);
    EXPECT_TRUE(marks[3].stroke.dash.empty());
}

TEST(LaneMarks, DirectionChart) {
    TimeAxisModel model;
    model.domain = {0, 300};
    model.lossTop = 0.1;
    model.lossThresholds = {0.09};
    TimeAxisModel::Drawn drawn;
    drawn.loss[Direction::downlink] = {{10, 0.05, "downlink-0", "Downlink"}, {15, 0.06, "downlink-0", "Downlink"}};
    drawn.captured[Direction::downlink][true] = {{10, 0.4, "downlink-0", "Downlink"}};
    const auto marks = LaneMarks::directionMarks(model, drawn, Direction::downlink);
    const auto rules = ofKind(marks, Kind::horizontalRule);
    ASSERT_EQ(rules.size(), 1u);
    ASSERT_TRUE(rules[0].annotation);
    EXPECT_EQ(rules[0].annotation->text, "fair");
    EXPECT_TRUE(rules[0].annotation->below) << "at 0.9 of the top the word stands below";
    const auto lines = ofKind(marks, Kind::line);
    ASSERT_EQ(lines.size(), 4u) << "bridges, loss, and the capture stripe's two keys";
    EXPECT_EQ(lines[0].stroke.dash, (std::vector<double>{2, 3}));
    EXPECT_EQ(lines[1].points.size(), 2u);
    EXPECT_EQ(lines[1].color.kind, C::blue);
    EXPECT_TRUE(lines[2].points.empty()) << "key false first, absent here";
    ASSERT_EQ(lines[3].points.size(), 1u);
    EXPECT_NEAR(lines[3].points[0].value, -0.066 * model.lossTop, 1e-12);
    EXPECT_EQ(lines[3].points[0].label, "");
    EXPECT_EQ(lines[3].stroke.dash, (std::vector<double>{2, 2}));

    model.loss = {{10, Direction::downlink, std::nullopt, 0}, {10, Direction::uplink, 0.1, 0}};
    EXPECT_EQ(LaneMarks::directionNote(model, Direction::downlink), "Too little traffic.");
    model.loss.push_back({15, Direction::downlink, 0.02, 0});
    EXPECT_EQ(LaneMarks::directionNote(model, Direction::downlink), std::nullopt) << "one valued point";
}

TEST(LaneMarks, CoverageChartAndAxes) {
    TimeAxisModel model;
    model.domain = {0, 300};
    model.signalThresholds = {-65, -72, -80};
    model.signal = {{10, 5180, -60, 0}, {11, 5180, -61, 0}, {10, 5200, -70, 0}, {11, 5200, -71, 0}};
    TimeAxisModel::Drawn drawn;
    const auto marks = LaneMarks::coverageMarks(model, drawn);
    const auto rules = ofKind(marks, Kind::horizontalRule);
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0].annotation->text, "good");
    EXPECT_FALSE(rules[0].annotation->below);
    EXPECT_EQ(rules[1].annotation->text, "weak");
    EXPECT_TRUE(rules[1].annotation->below);
    EXPECT_EQ(rules[2].annotation->text, "weak");
    EXPECT_FALSE(rules[2].annotation->below);
    const auto lines = ofKind(marks, Kind::line);
    ASSERT_EQ(lines.size(), 3u) << "the other APs, then one line per frequency";
    EXPECT_EQ(lines[1].color, (MarkColor{C::band, Band::ghz5, 0})) << "the first shade";
    EXPECT_EQ(lines[2].color, (MarkColor{C::band, Band::ghz5, 1})) << "the second frequency of the band";

    EXPECT_EQ(LaneMarks::signalLabel(-67.5), "\u221268");
    EXPECT_EQ(LaneMarks::signalLabel(-67.4), "\u221267");
    EXPECT_EQ(LaneMarks::signalLabel(3), "3");
    model.trafficTop = 3;
    const auto traffic = LaneMarks::trafficAxis(model);
    ASSERT_FALSE(traffic.empty());
    EXPECT_EQ(traffic.back().label, "3");
    EXPECT_EQ(LaneMarks::blankAxis(), (std::vector<AxisTick>{{0, "", false}}));
}

TEST(LaneMarks, TrafficLaneDrawsDownlinkThenUplink) {
    TimeAxisModel model;
    model.domain = {0, 300};
    TimeAxisModel::Drawn drawn;
    drawn.traffic[Direction::uplink] = {{10, 1, "uplink-0", "Uplink"}, {12, 2, "uplink-0", "Uplink"}};
    drawn.loneTraffic[Direction::downlink] = {{20, 1, "downlink-1", "Downlink"}};
    const auto marks = LaneMarks::trafficMarks(model, drawn);
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0].kind, Kind::line);
    EXPECT_TRUE(marks[0].points.empty()) << "downlink has no line";
    EXPECT_EQ(marks[1].kind, Kind::points);
    EXPECT_EQ(marks[1].size, 10);
    EXPECT_EQ(marks[2].color.kind, C::orange) << "uplink on top";
}

} // namespace
} // namespace veltrane
