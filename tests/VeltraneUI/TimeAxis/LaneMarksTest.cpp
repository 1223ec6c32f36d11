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

// Flags with the same number belong to one finding, which gets a single badge. Deciding and worst
// are set here so that a test starts from full ink and opacity and clears only what it is about.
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
        // The span 10 to 50 ends before the domain starts at 100 and is dropped before the badge
        // is given out. Otherwise the badge would go to a stretch that isn't drawn, and the
        // finding would show none.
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
        // Touching the domain's edge is enough to be kept: 50 to 100 is cut to 100 to 100, while
        // 450 to 500 lies wholly past the end at 400. A zero length is therefore valid, and a span
        // is refused as reversed when its lower bound is above its upper one, as in 300 to 200.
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
        // Being first is judged per number and after the spans outside are dropped: the 0 to 10
        // span of finding 4 is gone, so 200 to 210 leads, and finding 5 has its own first.
        const auto rows = LaneMarks::findingRows({flag(4, 0, 10), flag(4, 200, 210), flag(5, 220, 230)}, domain);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_TRUE(rows[0].first);
        EXPECT_TRUE(rows[1].first);
    }
}

TEST(LaneMarks, FindingColoursRowsAndInk) {
    // The two flags act independently: deciding picks ink or muted and whether the badge has ink,
    // while worst picks opacity 1.0 or 0.4. The four rows are all their combinations, so a change
    // that ties one flag to the other fails here.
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
    // Five markers give two rules. 400 and -1 lie outside 0 to 300, and the notice is no failure.
    // The one at 70 is both a failure and a user's mark, and the mark wins: it gets one accent
    // rule and no red one.
    model.markers = {marker(50, S::notice, false), marker(60, S::failure, false), marker(70, S::failure, true),
                     marker(400, S::failure, false), marker(-1, S::failure, true)};
    const auto marks = LaneMarks::windowMarks(model);
    ASSERT_EQ(marks.size(), 4u) << "no rule for a notice or for markers outside";
    EXPECT_EQ(marks[0].kind, Kind::area);
    EXPECT_EQ(marks[0].color.kind, C::secondary);
    EXPECT_EQ(marks[0].opacity, 0.12);
    EXPECT_EQ(marks[1].color.kind, C::accent);
    EXPECT_EQ(marks[1].opacity, 0.1);
    // User's marks come before failures whatever their order in the model: 70 is listed after 60
    // there but precedes it here.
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
    // Both keys give a line even when one has no points, so positions in the list stay fixed;
    // reading the marks by index, as done here, relies on that.
    EXPECT_TRUE(lines[2].points.empty()) << "key false first, absent here";
    ASSERT_EQ(lines[3].points.size(), 1u);
    // The captured point's own value 0.4 isn't plotted. The stripe sits at a fixed share of the
    // axis below zero, −0.066 × 0.1 = −0.0066, so it scales with the top and stays clear of the
    // loss line, which doesn't go below zero.
    EXPECT_NEAR(lines[3].points[0].value, -0.066 * model.lossTop, 1e-12);
    EXPECT_EQ(lines[3].points[0].label, "");
    EXPECT_EQ(lines[3].stroke.dash, (std::vector<double>{2, 2}));

    // Neither point counts for the downlink: the first has no value and the second belongs to the
    // uplink. The note goes away with the first valued point of the direction asked for.
    model.loss = ChunkedList<Series::DirectionPoint>(std::vector<Series::DirectionPoint>{{10, Direction::downlink, std::nullopt, 0}, {10, Direction::uplink, 0.1, 0}});
    EXPECT_EQ(LaneMarks::directionNote(model, Direction::downlink), "Too little traffic.");
    model.loss.push_back({15, Direction::downlink, 0.02, 0});
    EXPECT_EQ(LaneMarks::directionNote(model, Direction::downlink), std::nullopt) << "one valued point";
}

TEST(LaneMarks, CoverageChartAndAxes) {
    TimeAxisModel model;
    model.domain = {0, 300};
    model.signalThresholds = {-65, -72, -80};
    // 5180 and 5200 both fall in the 5 GHz band and have points at the same times. One joined line
    // would jump between −60 and −70, so points are split by frequency, and shades are numbered
    // within the band: 0, then 1.
    model.signal = ChunkedList<Series::LinkPoint>(std::vector<Series::LinkPoint>{{10, 5180, -60, 0}, {11, 5180, -61, 0}, {10, 5200, -70, 0}, {11, 5200, -71, 0}});
    TimeAxisModel::Drawn drawn;
    const auto marks = LaneMarks::coverageMarks(model, drawn);
    const auto rules = ofKind(marks, Kind::horizontalRule);
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0].annotation->text, "good");
    EXPECT_FALSE(rules[0].annotation->below);
    // Two rules share the word "weak". It stands below the rule at −72 and above the one at −80,
    // so both words lie in the band between them.
    EXPECT_EQ(rules[1].annotation->text, "weak");
    EXPECT_TRUE(rules[1].annotation->below);
    EXPECT_EQ(rules[2].annotation->text, "weak");
    EXPECT_FALSE(rules[2].annotation->below);
    const auto lines = ofKind(marks, Kind::line);
    ASSERT_EQ(lines.size(), 3u) << "the other APs, then one line per frequency";
    EXPECT_EQ(lines[1].color, (MarkColor{C::band, Band::ghz5, 0})) << "the first shade";
    EXPECT_EQ(lines[2].color, (MarkColor{C::band, Band::ghz5, 1})) << "the second frequency of the band";

    // Labels are rounded to whole numbers, halves away from zero: −67.5 gives 68 and −67.4 gives
    // 67. The sign is the minus U+2212, not the ASCII hyphen, so the text of a plain number
    // conversion wouldn't match.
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
    // Each direction yields a line, even an empty one, but lone points only where there are some:
    // downlink gives a line and points, uplink a line alone, three marks in all.
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0].kind, Kind::line);
    EXPECT_TRUE(marks[0].points.empty()) << "downlink has no line";
    EXPECT_EQ(marks[1].kind, Kind::points);
    EXPECT_EQ(marks[1].size, 10);
    EXPECT_EQ(marks[2].color.kind, C::orange) << "uplink on top";
}

} // namespace
} // namespace veltrane

namespace veltrane {
namespace {

using Kind = LaneMark::Kind;
using C = MarkColor::Kind;
using Login = TimeAxisModel::Login;
using Roam = TimeAxisModel::RoamMark;

// Starting point for the lane tests below: a domain of 300 s and nothing else set, so a test adds
// just what its lane reads, and the bare model can be asked for its "nothing here" note.
TimeAxisModel shown300() {
    TimeAxisModel model;
    model.domain = {0, 300};
    return model;
}

TEST(LaneMarks, ConnectionLane) {
    auto model = shown300();
    model.connected = {{0, 100}};
    model.logins = {Login{{10, 10.2}, false, false}, Login{{20, 32.3}, true, true}, Login{{40, 45.04}, false, false}};
    // Three points, at 600 points for 300 s, are 3 × 300 / 600 = 1.5 s. A login shorter than that
    // is widened to it, since 0.2 s would be a sliver of 0.4 points.
    const double threePoints = 3 * 300 / 600.0;
    const auto marks = LaneMarks::connectionMarks(model, false, 0, threePoints);
    ASSERT_EQ(marks.size(), 4u);
    EXPECT_EQ(marks[0].kind, Kind::stretch);
    EXPECT_EQ(marks[0].opacity, 0.6);
    struct Row {
        const char* name;
        double width;
        std::string text;
        C color;
        double opacity;
        std::string label;
    };
    const Row rows[] = {
        {"0.2 s: three points wide, no text", 1.5, "", C::muted, 1.0, "Login"},
        {"12.3 s, failed and open", 12.3, "12 s", C::red, 0.5, "Login failed"},
        {"5.04 s", 5.04, "5.0 s", C::muted, 1.0, "Login"},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& box = marks[i + 1];
        const auto& row = rows[i];
        EXPECT_NEAR(box.to - box.from, row.width, 1e-9) << row.name;
        EXPECT_EQ(box.annotation->text, row.text) << row.name;
        EXPECT_EQ(box.color.kind, row.color) << row.name;
        EXPECT_EQ(box.opacity, row.opacity) << row.name;
        EXPECT_EQ(box.accessibleLabel, row.label) << row.name;
        EXPECT_EQ(box.values, (PlotSpan{-0.5, 0.5})) << row.name << ": ±0.5 without cells";
    }
    EXPECT_EQ(marks[2].annotation->textColor.kind, C::red);
    // With cells the lane is shared: the boxes move from around 0 to around the centre passed in
    // and shrink from ±0.5 to ±0.3, here about −0.744 to −0.144.
    const auto withCells = LaneMarks::connectionMarks(model, true, -4.0 / 9, threePoints);
    EXPECT_EQ(withCells[1].values, (PlotSpan{-4.0 / 9 - 0.3, -4.0 / 9 + 0.3})) << "±0.3 around −4/9 under cells";

    EXPECT_EQ(LaneMarks::connectionNote(false, model), std::nullopt);
    EXPECT_EQ(LaneMarks::connectionNote(false, shown300()), "Not connected.");
    EXPECT_EQ(LaneMarks::connectionNote(true, shown300()), std::nullopt) << "never with cells";
    auto loginsOnly = shown300();
    loginsOnly.logins = model.logins;
    EXPECT_EQ(LaneMarks::connectionNote(false, loginsOnly), std::nullopt);
}

TEST(LaneMarks, RoamingLane) {
    auto model = shown300();
    model.gaps = {{50, 60}};
    // A roam's bar needs both the completed kind and a duration: the one at 100 has no duration,
    // and the one at 150 lasts 2 s but failed. Only the one at 200 passes, giving 200 to 201.
    model.roams = {Roam{100, std::nullopt, Roam::Kind::completed}, Roam{150, 2.0, Roam::Kind::failed},
                   Roam{200, 1.0, Roam::Kind::completed}, Roam{250, std::nullopt, Roam::Kind::unseen},
                   Roam{260, std::nullopt, Roam::Kind::incomplete}};
    const auto marks = LaneMarks::roamingMarks(model, 36000, 0);
    std::vector<LaneMark> points, bars;
    for (const auto& m : marks) {
        if (m.kind == Kind::points) points.push_back(m);
        if (m.kind == Kind::stretch) bars.push_back(m);
    }
    ASSERT_EQ(bars.size(), 2u) << "the search and the completed roam's duration; a failed roam has no bar";
    EXPECT_EQ(bars[0].accessibleLabel, "Search");
    EXPECT_EQ(bars[0].stroke.dash, (std::vector<double>{3, 3}));
    EXPECT_EQ(bars[1].from, 200);
    EXPECT_EQ(bars[1].to, 201);
    ASSERT_EQ(points.size(), 5u);
    EXPECT_EQ(points[0].symbol, LaneMark::Symbol::diamond);
    EXPECT_EQ(points[0].color.kind, C::themeInk);
    EXPECT_EQ(points[0].accessibleValue, "10:01:40");
    EXPECT_EQ(points[1].symbol, LaneMark::Symbol::cross);
    EXPECT_EQ(points[1].accessibleLabel, "Roam failed");
    EXPECT_EQ(points[3].symbol, LaneMark::Symbol::circle);
    EXPECT_EQ(points[3].size, 40);
    EXPECT_EQ(points[3].color.kind, C::secondary);
    EXPECT_EQ(points[3].accessibleLabel, "Roam found by a search");
    EXPECT_EQ(points[4].accessibleLabel, "Roam cut off");
    EXPECT_EQ(LaneMarks::roamingNote(false, shown300()), "No roam.");
    EXPECT_EQ(LaneMarks::roamingNote(true, shown300()), std::nullopt);
    // A gap counts as content too: the note needs both no roam and no gap.
    auto searched = shown300();
    searched.gaps = model.gaps;
    EXPECT_EQ(LaneMarks::roamingNote(false, searched), std::nullopt);
}

TEST(LaneMarks, ChannelLaneHeardRows) {
    const std::vector<TimeAxisModel::Heard> heard{
        {"a", -60, {{0, 10}, {20, 30}}}, {"b", -65, {}}, {"c", -70, {{5, 15}}}};
    // The result has one entry per span, not per AP: two for "a", none for "b", one for "c". The
    // height follows the AP's place in the list, so "c" is at −3 × 0.014 = −0.042 although "b"
    // adds no entry.
    const auto rows = LaneMarks::heardRows(heard, 0.014);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_DOUBLE_EQ(rows[0].y, -0.014);
    EXPECT_DOUBLE_EQ(rows[1].y, -0.014);
    EXPECT_DOUBLE_EQ(rows[2].y, -3 * 0.014) << "an AP without spans keeps its row empty";
    auto model = shown300();
    model.loadTop = 0.2;
    EXPECT_EQ(LaneMarks::loadAxis(model), (std::vector<AxisTick>{{0, "0%", true}, {0.2, "20%", true}}));
}

TEST(LaneMarks, RateLane) {
    auto model = shown300();
    model.rateTop = 86.7;
    TimeAxisModel::Drawn drawn;
    drawn.rates[Direction::downlink][false] = {{10, 50, "", ""}};
    drawn.rates[Direction::downlink][true] = {{11, 60, "", ""}};
    // Both stream marks fall at 20 s, where their words would overlap; the different spacings, 12
    // and 1, set them at different heights.
    drawn.streamMarks = {{20, Direction::uplink, 2}, {20, Direction::downlink, 1}};
    const auto marks = LaneMarks::rateMarks(model, drawn);
    // Each direction gives a faint and a solid line, even uplink, which has no rates here; these
    // four come before the two stream marks, which keep their given order.
    ASSERT_EQ(marks.size(), 6u);
    EXPECT_EQ(marks[0].opacity, 0.3) << "faint first";
    EXPECT_EQ(marks[1].opacity, 1.0) << "then solid";
    EXPECT_EQ(marks[2].color.kind, C::orange);
    EXPECT_EQ(marks[4].annotation->text, "2 SS");
    EXPECT_EQ(marks[4].annotation->spacing, 12) << "uplink stands above";
    EXPECT_EQ(marks[5].annotation->text, "1 SS");
    EXPECT_EQ(marks[5].annotation->spacing, 1);
    EXPECT_EQ(marks[4].size, 0);
    const auto axis = LaneMarks::rateAxis(model);
    // Half of 86.7 is 43.35. The labels are cut, not rounded: the top reads 86 where rounding
    // would give 87.
    EXPECT_EQ(axis[1].label, "43") << "the whole part, towards zero";
    EXPECT_EQ(axis[2].label, "86");
    EXPECT_EQ(LaneMarks::rateNote(model, true), (LaneNote{"No data frames decoded.", 16}));
    EXPECT_EQ(LaneMarks::rateNote(model, false), (LaneNote{"No data frames decoded.", 0}));
    model.rates.push_back({});
    EXPECT_EQ(LaneMarks::rateNote(model, true), std::nullopt);
}

TEST(LaneMarks, EventsLane) {
    TimeAxisModel::Drawn drawn;
    TimeAxisModel::Marker mark;
    mark.time = 30;
    mark.mark = true;
    mark.text = "door closed";
    drawn.marks = {mark};
    const auto marksOnly = LaneMarks::eventMarks(false, drawn);
    ASSERT_EQ(marksOnly.size(), 1u) << "no baseline with marks only";
    EXPECT_EQ(marksOnly[0].symbol, LaneMark::Symbol::flag);
    EXPECT_EQ(marksOnly[0].accessibleLabel, "Mark");
    EXPECT_EQ(marksOnly[0].accessibleValue, "door closed");
    TimeAxisModel::Marker mist;
    mist.time = 10;
    mist.mist = true;
    mist.severity = TimelineEntry::Severity::failure;
    TimeAxisModel::Marker quiet;
    quiet.time = 12;
    drawn.markers = {mist, quiet};
    const auto marks = LaneMarks::eventMarks(true, drawn);
    // The mark set earlier is still in drawn, so the baseline, two markers and that mark make
    // four.
    ASSERT_EQ(marks.size(), 4u);
    EXPECT_EQ(marks[0].kind, Kind::horizontalRule);
    EXPECT_EQ(marks[1].symbol, LaneMark::Symbol::square) << "a cloud failure";
    EXPECT_EQ(marks[1].size, 30);
    EXPECT_EQ(marks[1].color.kind, C::red);
    EXPECT_EQ(marks[2].size, 14);
    EXPECT_EQ(marks[2].color.kind, C::secondary);
    EXPECT_TRUE(marks[1].accessibleLabel.empty());
}

TEST(LaneMarks, TappingTheEventsLane) {
    auto model = shown300();
    model.markWindowLength = 60;
    const auto marker = [](double time) {
        TimeAxisModel::Marker m;
        m.time = time;
        m.mark = true;
        return m;
    };
    model.markers = {marker(100)};
    using Judged = std::optional<std::pair<double, double>>;
    // The mark at 100 lies at 1000 + 100 = 1100. Its 60 s window is placed three quarters before
    // it and one quarter after: 1100 − 45 = 1055 to 1100 + 15 = 1115. The fourth argument is the
    // tapped time within the domain, the last one the reach in seconds.
    EXPECT_EQ(LaneMarks::eventTap(model, 1000, 1300, 102, 3), (Judged{{1055, 1115}})) << "2 s away within 3";
    EXPECT_EQ(LaneMarks::eventTap(model, 1000, 1300, 102, 1), std::nullopt) << "2 s away beyond 1";
    EXPECT_EQ(LaneMarks::eventTap(model, 1000, 1100, 102, 3), (Judged{{1055, 1100}})) << "ended at now";
    // Cutting the end at now doesn't help a window that starts later: 1055 is past 1050, and the
    // result would be reversed.
    EXPECT_EQ(LaneMarks::eventTap(model, 1000, 1050, 102, 3), std::nullopt) << "its window starts after now";
    model.markers = {marker(201), marker(199)};
    // Both marks are 1 s from 200, so list order decides the tie: 201 comes first, and 1201 − 45 =
    // 1156.
    EXPECT_EQ(LaneMarks::eventTap(model, 1000, 1300, 200, 3), (Judged{{1156, 1216}})) << "the earlier in the list";
    model.markers = {marker(0)};
    // The window would start at 955; it is cut to the domain's start at 1000, while its end stays
    // at 1015.
    EXPECT_EQ(LaneMarks::eventTap(model, 1000, 1300, 0, 3), (Judged{{1000, 1015}})) << "a mark at the domain's start";
    TimeAxisModel::Marker event = marker(100);
    event.mark = false;
    model.markers = {event};
    EXPECT_EQ(LaneMarks::eventTap(model, 1000, 1300, 100, 3), std::nullopt) << "event markers are not tappable";
}

} // namespace
} // namespace veltrane
