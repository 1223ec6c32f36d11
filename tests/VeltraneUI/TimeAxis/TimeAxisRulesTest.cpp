// The time axis's rules without a display: the shown stretch and its following of the judged
// window, the lanes' scale, the hover, click and drag handling, the pointer marks, the grade strips
// and their summary, and the session strip.

#include "TimeAxisRules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using Grading = TimeAxisModel::Grading;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Compares field by field with a tolerance, for rectangles whose sums of fractions need not come
// out bit for bit equal. The name tells which bar failed.
void expectNear(const AxisRect& a, const AxisRect& b, const std::string& name) {
    EXPECT_NEAR(a.x, b.x, 1e-9) << name;
    EXPECT_NEAR(a.y, b.y, 1e-9) << name;
    EXPECT_NEAR(a.width, b.width, 1e-9) << name;
    EXPECT_NEAR(a.height, b.height, 1e-9) << name;
}

TimeAxisModel session(double length) {
    TimeAxisModel model;
    model.domain = {0, length};
    return model;
}

// The stretch is 300 s long and is described by its end. A wanted end is held between 300 and the
// session's length: 100 becomes 300, 5000 becomes 1000, and 600 gives 300 to 600.
TEST(TimeAxisRules, TheShownStretch) {
    struct Row {
        const char* name;
        double length;
        std::optional<double> end;
        bool live;
        PlotSpan span;
        bool scrolls;
        // Set when the stretch stops short of the session's end, so an end of 5000, held at 1000,
        // does not set it.
        bool toTheEnd;
    };
    const Row rows[] = {
        {"a 300-s replay shows it whole", 300, std::nullopt, false, {0, 300}, false, false},
        {"a live session at 120 s fills 300 s from the left", 120, std::nullopt, true, {0, 300}, false, false},
        {"1,000 s without an end: the last 300 s", 1000, std::nullopt, false, {700, 1000}, true, false},
        {"an end before the first 300 s: the first 300 s", 1000, 100, false, {0, 300}, true, true},
        {"an end past the session: the last 300 s", 1000, 5000, false, {700, 1000}, true, false},
        {"an end inside", 1000, 600, false, {300, 600}, true, true},
    };
    for (const auto& row : rows) {
        const auto shown = shownStretch(session(row.length), row.end, row.live);
        EXPECT_EQ(shown.span, row.span) << row.name;
        EXPECT_EQ(shown.scrolls, row.scrolls) << row.name;
        EXPECT_EQ(shown.toTheEnd, row.toTheEnd) << row.name;
    }
}

TEST(TimeAxisRules, FollowingTheJudgedWindow) {
    using Follow = std::optional<std::optional<double>>;
    // The bounds 1 and 2 have no part in the expected results; what counts is that the choice is a
    // fixed span. The position comes from the window passed beside it.
    const auto chosenSpan = WindowSelection::span(1, 2);
    // Follow has two levels: an empty outer optional leaves the axis alone, and an empty inner one
    // makes it follow the end. The in_place form is needed to build the second; a bare nullopt
    // would mean the first.
    const Follow followsEnd(std::in_place, std::nullopt);
    struct Row {
        const char* name;
        PlotSpan shown;
        WindowSelection chosen;
        std::optional<PlotSpan> window;
        Follow expected;
    };
    // A window not wholly inside the shown stretch is centred by an end 150 s after its middle:
    // 690 to 760 has its middle at 725, so the end is 875. For 900 to 950 that would be 1075, past
    // the session, so the axis follows the end; for 10 to 20 it would be 165, which is held at
    // 300.
    const Row rows[] = {
        {"inside the shown stretch: nothing", {700, 1000}, chosenSpan, PlotSpan{750, 800}, std::nullopt},
        {"10 s before it: centred", {700, 1000}, chosenSpan, PlotSpan{690, 760}, Follow{725.0 + 150}},
        {"near the end: the axis follows the end", {0, 300}, chosenSpan, PlotSpan{900, 950}, followsEnd},
        {"near the start: the first 300 s", {700, 1000}, chosenSpan, PlotSpan{10, 20}, Follow{300.0}},
        {"a trailing window never moves it", {0, 300}, WindowSelection::trailing(60), PlotSpan{900, 960}, std::nullopt},
        {"the whole session never moves it", {0, 300}, WindowSelection::whole(), PlotSpan{0, 1000}, std::nullopt},
        {"no window", {0, 300}, chosenSpan, std::nullopt, std::nullopt},
        {"a bound that is not a number follows the end", {0, 300}, chosenSpan, PlotSpan{nan, 100}, followsEnd},
        {"a NaN bound inside still counts as outside", {0, 300}, chosenSpan, PlotSpan{10, nan}, followsEnd},
    };
    for (const auto& row : rows)
        EXPECT_EQ(followWindow(session(1000), row.shown, row.chosen, row.window), row.expected) << row.name;
}

// The shown stretch 0...300 of a session that began at 1000 and reached 1200: the lane ends at 200.
LaneScale shownScale(double width = 600) { return LaneScale::of({0, 300}, 1000, 1200, 168, width); }

// The x of a lane includes the 168 points of its head: (468 - 168) / 600 × 300 = 150 s. Results
// are held between the domain's start and the lane end at 200 s, so 668, which would be 250 s,
// gives 200.
TEST(TimeAxisRules, TheTimeUnderAPosition) {
    struct Row {
        const char* name;
        double width;
        double x;
        std::optional<double> time;
    };
    const Row rows[] = {
        {"left of the domain: its start", 600, 100, 0.0},
        {"at the plot's start", 600, 168, 0.0},
        {"in the middle", 600, 168 + 300, 150.0},
        {"past the lane end: held at it", 600, 168 + 500, 200.0},
        {"a plot without width maps nothing", 0, 300, std::nullopt},
        {"a negative width maps nothing", -20, 300, std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(shownScale(row.width).time(row.x), row.time) << row.name;
    // The way back counts from the plot's edge, without the head: 150 s is 300 here, while the x
    // that maps to 150 s is 468. Callers add the 168 themselves.
    EXPECT_EQ(shownScale().position(150), 300.0);
    EXPECT_EQ(shownScale(0).position(150), std::nullopt);
}

TEST(TimeAxisRules, HoverSetsTheTimeAndLocationAndClearsBothPastTheEnd) {
    // The second argument is the lane's corner within the stack, added to positions to make the
    // shared location: (100, 5) becomes (120, 105).
    const LaneGestures lane(shownScale(), AxisPoint{20, 100}, false);
    PointerValues pointer;
    lane.hover(pointer, {100, 5});
    EXPECT_EQ(pointer.hover, 0.0) << "left of the domain the pointer stands at its start";
    EXPECT_EQ(pointer.location, (AxisPoint{120, 105})) << "in the stack's coordinates";
    lane.hover(pointer, {168 + 300, 5});
    EXPECT_EQ(pointer.hover, 150.0);
    // 500 points are 250 s, past the lane end at 200 s. The scale alone would hold this at 200;
    // hovering clears the time and the location instead, so nothing is read out where nothing was
    // captured.
    lane.hover(pointer, {168 + 500, 5});
    EXPECT_EQ(pointer.hover, std::nullopt) << "past what was captured";
    EXPECT_EQ(pointer.location, std::nullopt);

    // With a width of zero there is no time to set, yet this does not count as past the end, so
    // the location is kept.
    const LaneGestures flat(shownScale(0), AxisPoint{}, false);
    flat.hover(pointer, {300, 7});
    EXPECT_EQ(pointer.hover, std::nullopt) << "no time without a plot";
    EXPECT_EQ(pointer.location, (AxisPoint{300, 7})) << "the location stays";
    LaneGestures::leave(pointer);
    EXPECT_EQ(pointer.location, std::nullopt);
}

// The tolerance is the time that 6 points cover: 6 × 0.5 s = 3 s at 600 points. At 12000 points 6
// points are just 0.15 s, so the floor of 0.5 s applies.
TEST(TimeAxisRules, ClicksCallTheTapWithAToleranceOfAtLeastHalfASecond) {
    struct Row {
        const char* name;
        double width;
        bool taps;
        std::optional<LaneTap> tap;
    };
    const Row rows[] = {
        {"6 points of 600 over 300 s", 600, true, LaneTap{50, 3}},
        {"a compressed axis: 0.5 s", 12000, true, LaneTap{2.5, 0.5}},
        {"a lane without a tap action", 600, false, std::nullopt},
    };
    for (const auto& row : rows) {
        LaneGestures lane(shownScale(row.width), AxisPoint{}, row.taps);
        PointerValues pointer;
        const double x = 168 + (row.width == 600 ? 100 : 100);
        lane.press({x, 5});
        // A move of 2 points still counts as a click.
        lane.drag(pointer, {x + 2, 6});
        // The tap carries the time under the press, not under the release: 100 points are 50 s,
        // and the release 2 points on would be 51 s.
        const auto release = lane.release(pointer, {x + 2, 6});
        EXPECT_EQ(release.tap, row.tap) << row.name;
        EXPECT_EQ(release.select, std::nullopt) << row.name << ": a click judges nothing";
        EXPECT_EQ(pointer.drag, std::nullopt) << row.name;
    }
}

TEST(TimeAxisRules, DragsWriteTheOrderedSpanAndJudgeFromOneSecond) {
    // 3000 points over 300 s: a point is 0.1 s.
    struct Row {
        const char* name;
        // Points from the plot's edge; the 168 of the head are added when the events are made.
        double from, to;
        std::optional<PlotSpan> drag;
        bool judged;
    };
    const Row rows[] = {
        {"0.9 s is dropped", 100, 109, PlotSpan{10, 10.9}, false},
        {"1 s is judged", 100, 110, PlotSpan{10, 11}, true},
        {"leftwards: ordered", 300, 100, PlotSpan{10, 30}, true},
        {"past the lane end: held at it", 100, 2990, PlotSpan{10, 200}, true},
    };
    for (const auto& row : rows) {
        LaneGestures lane(shownScale(3000), AxisPoint{}, true);
        PointerValues pointer;
        lane.press({168 + row.from, 5});
        // The drag shows on the pointer while it goes on, even the 0.9 s one; the minimum of 1 s
        // is applied on release. Its height does not matter: the pointer moves from 5 to 40 down.
        lane.drag(pointer, {168 + row.to, 40});
        ASSERT_TRUE(pointer.drag) << row.name;
        EXPECT_NEAR(pointer.drag->lower, row.drag->lower, 1e-9) << row.name;
        EXPECT_NEAR(pointer.drag->upper, row.drag->upper, 1e-9) << row.name;
        const auto release = lane.release(pointer, {168 + row.to, 40});
        EXPECT_EQ(release.select.has_value(), row.judged) << row.name;
        EXPECT_EQ(release.tap, std::nullopt) << row.name << ": a drag is no click";
        EXPECT_EQ(pointer.drag, std::nullopt) << row.name << ": cleared on release";
    }
}

// Turns seconds after the start into absolute times and cuts them at now: 100 to 250 becomes 1100
// to 1250, then 1100 to 1200. A span that begins at now has nothing left after the cut and gives
// no result.
TEST(TimeAxisRules, JudgingADraggedSpan) {
    using Judged = std::optional<std::pair<double, double>>;
    EXPECT_EQ(judgeSelection({10, 40}, 1000, 1200), (Judged{{1010, 1040}})) << "shifted by the start";
    EXPECT_EQ(judgeSelection({100, 250}, 1000, 1200), (Judged{{1100, 1200}})) << "past the end: up to now";
    EXPECT_EQ(judgeSelection({200, 250}, 1000, 1200), std::nullopt) << "wholly after now";
}

TEST(TimeAxisRules, PointerMarks) {
    TimeAxisModel model = session(300);
    model.markWindowLength = 10;
    model.gradings[Question::connection] = TimeAxisModel::Gradings({{{0, 10}, Grade::good}, {{10, 20}, Grade::poor}});
    const AxisRect plot{168, 10, 600, 20};
    struct Row {
        const char* name;
        std::optional<double> hover;
        std::optional<PlotSpan> drag;
        // Whether the lane takes spans. Without them the line is wider and a drag running on
        // another lane is not drawn here.
        bool span;
        PointerMarkRects marks;
    };
    const Row rows[] = {
        {"hover: the window band and a 1-point line", 15.0, std::nullopt, true,
         {AxisRect{188, 10, 20, 20}, std::nullopt, AxisRect{197.5, 10, 1, 20}}},
        {"dragging hides the band", 15.0, PlotSpan{5, 15}, true,
         {std::nullopt, AxisRect{178, 10, 20, 20}, AxisRect{197.5, 10, 1, 20}}},
        {"a lane without spans: 2-point line, no drag band", 15.0, PlotSpan{5, 15}, false,
         {std::nullopt, std::nullopt, AxisRect{197, 10, 2, 20}}},
        {"outside every grading: the line only", 100.0, std::nullopt, true,
         {std::nullopt, std::nullopt, AxisRect{367.5, 10, 1, 20}}},
        {"no hover", std::nullopt, std::nullopt, true, {}},
    };
    for (const auto& row : rows) {
        PointerValues pointer;
        pointer.hover = row.hover;
        pointer.drag = row.drag;
        EXPECT_EQ(pointerMarks(LaneScale::of({0, 300}, 0, 300, 168, 600), plot, pointer, model, row.span), row.marks)
            << row.name;
    }
    PointerValues hovering;
    hovering.hover = 15;
    EXPECT_EQ(pointerMarks(LaneScale::of({0, 300}, 0, 300, 168, 0), plot, hovering, model, true), PointerMarkRects{})
        << "no marks without a plot";
}

TEST(TimeAxisRules, GradeStripBars) {
    // 1 point a second over 100...400.
    const auto scale = LaneScale::of({100, 400}, 0, 400, 168, 300);
    const AxisRect plot{168, 10, 300, 20};
    // Out of order on purpose of the bars' rules: the second window lies past the domain and is
    // dropped, so indexes into the bars are not indexes into the gradings.
    const TimeAxisModel::Gradings gradings({
        {{50, 150}, Grade::good}, {{500, 600}, Grade::poor}, {{200, 210}, std::nullopt}, {{300, 320}, Grade::fair}});
    // Bars are cut to the domain and inset by half a point at both ends: 50 to 150 s is cut to 100
    // to 150, 50 points, and drawn from 168.5, 49 wide. Thin bars differ in height but share the
    // strip's bottom at 7: 5 + 2 and 2.5 + 4.5.
    const auto thin = gradeStrip(scale, plot, gradings, false);
    ASSERT_TRUE(thin);
    EXPECT_EQ(thin->strip.y, 0) << "7 points, 3 above the plot";
    EXPECT_EQ(thin->strip.height, 7);
    const std::vector<GradeBar> thinBars{
        {AxisRect{168.5, 5, 49, 2}, Grade::good},           // from before the domain: from the plot's edge
        {AxisRect{168 + 100.5, 2.5, 9, 4.5}, std::nullopt}, // ungraded: the 4.5-point outline
        {AxisRect{168 + 200.5, 2.5, 19, 4.5}, Grade::fair},
    };
    // An assertion, since the loop below indexes both lists by the same number.
    ASSERT_EQ(thin->bars.size(), thinBars.size()) << "the window wholly outside is not drawn";
    for (std::size_t i = 0; i < thinBars.size(); ++i) {
        expectNear(thin->bars[i].rect, thinBars[i].rect, "bar " + std::to_string(i));
        EXPECT_EQ(thin->bars[i].grade, thinBars[i].grade);
    }
    // As cells the strip starts at the plot's top, includes the head (168 + 300 = 468) and gives
    // graded and ungraded windows the same height.
    const auto cells = gradeStrip(scale, plot, gradings, true);
    ASSERT_TRUE(cells);
    EXPECT_EQ(cells->strip, (AxisRect{0, 10, 468, 16}));
    ASSERT_EQ(cells->bars.size(), 3u);
    expectNear(cells->bars[1].rect, AxisRect{168 + 100.5, 10, 9, 16}, "an ungraded cell fills the height");
    EXPECT_EQ(gradeOpacity(std::nullopt), 0.22);
    EXPECT_EQ(gradeOpacity(Grade::good), 0.55);
    EXPECT_EQ(gradeOpacity(Grade::poor), 1.0);
    EXPECT_EQ(gradeStrip(scale, plot, {}, false), std::nullopt) << "an empty list: no strip";
}

// Grades are listed best first whatever the order of the windows, a grade without windows is left
// out, and untested ones come last.
TEST(TimeAxisRules, GradeSummary) {
    const Grading good{{0, 1}, Grade::good}, poor{{0, 1}, Grade::poor}, none{{0, 1}, std::nullopt},
        fair{{0, 1}, Grade::fair};
    struct Row {
        std::vector<Grading> gradings;
        std::string text;
    };
    const Row rows[] = {
        {{none, good, poor, good, none, good}, "3 Good, 1 Poor, 2 untested"},
        {{good, none, good, good, none}, "3 Good, 2 untested"},
        {{poor, fair}, "1 Fair, 1 Poor"},
        {{}, ""},
    };
    for (const auto& row : rows) EXPECT_EQ(gradeSummary(TimeAxisModel::Gradings(row.gradings)), row.text);
}

// A position on the strip is a fraction of the session and becomes the middle of the stretch: 500
// of 1000 points is 500 s, so the end is 650. The result is an end, held at 300 from below and
// replaced by nothing, meaning follow the end, from 1000 on.
TEST(TimeAxisRules, TheSessionStrip) {
    auto whole = session(1000);
    EXPECT_EQ(SessionStrip::moveTo(whole, 0, 1000), 300.0) << "the left edge: the first 300 s";
    EXPECT_EQ(SessionStrip::moveTo(whole, 1000, 1000), std::nullopt) << "the right edge: follow the end";
    EXPECT_EQ(SessionStrip::moveTo(whole, -50, 1000), 300.0) << "left of the strip: its start";
    EXPECT_EQ(SessionStrip::moveTo(whole, 500, 1000), 650.0);
    EXPECT_EQ(SessionStrip::moveTo(whole, 0.5, 1), 650.0) << "a strip of one point takes x as the fraction";

    // One step is half the stretch, 150 s: from 300 to 450, and from 850 to 1000, which is the
    // session's end and so becomes following it.
    EXPECT_EQ(SessionStrip::adjust(whole, {0, 300}, 1), 450.0);
    EXPECT_EQ(SessionStrip::adjust(whole, {0, 300}, -1), 300.0) << "never before the start";
    EXPECT_EQ(SessionStrip::adjust(whole, {550, 850}, 1), std::nullopt) << "increments stop at the end";

    whole.markWindowLength = 100;
    // Both questions grade the same two spans. The strip merges them to one bar a span with the
    // worst grade; a span without any grade stays ungraded.
    whole.gradings[Question::downlink] = TimeAxisModel::Gradings({{{0, 100}, Grade::fair}, {{100, 200}, std::nullopt}});
    whole.gradings[Question::uplink] = TimeAxisModel::Gradings({{{0, 100}, Grade::poor}, {{100, 200}, std::nullopt}});
    OverviewModel::Flag shortFlag;
    shortFlag.span = {500, 500.5};
    shortFlag.deciding = true;
    shortFlag.worst = true;
    // 500 points for 1,000 s, half a point a second: the shown 700 to 1000 starts at 350 and is
    // 150 wide. The flag's 0.5 s would be a quarter of a point, so its least width of 3 applies.
    const auto strip = SessionStrip::rects(whole, {700, 1000}, {shortFlag}, 500, 28);
    ASSERT_EQ(strip.windows.size(), 2u);
    EXPECT_EQ(strip.windows[0], (GradeBar{AxisRect{0, 8, 50, 18}, Grade::poor})) << "fair and poor: poor (red)";
    EXPECT_EQ(strip.windows[1].grade, std::nullopt) << "graded by no question";
    ASSERT_EQ(strip.flags.size(), 1u);
    EXPECT_EQ(strip.flags[0].rect, (AxisRect{250, 2, 3, 3})) << "a short flag is 3 points wide";
    EXPECT_EQ(strip.shown, (AxisRect{350, 0.75, 150, 26.5}));

    // 10:00:00 UTC on the first day of 1970 (the tests run with TZ=UTC).
    EXPECT_EQ(SessionStrip::value(36000, {0, 300}), "showing 10:00:00 to 10:05:00");
}

// The raw value must survive the way there and back for each focus. Roaming has no chart to focus
// on, so its name gives nothing.
TEST(TimeAxisRules, FocusesByRawValue) {
    for (const auto focus : allTimeAxisFocuses) EXPECT_EQ(timeAxisFocusFromRaw(rawValue(focus)), focus);
    EXPECT_EQ(timeAxisFocusFromRaw("roaming"), std::nullopt);
    EXPECT_EQ(focusTitle(TimeAxisFocus::downlink), "AP to client");
    EXPECT_EQ(allTimeAxisFocuses.front(), TimeAxisFocus::traffic);
    EXPECT_EQ(allTimeAxisFocuses.back(), TimeAxisFocus::channel);
}

TEST(TimeAxisRules, EqualInputsAndWhatMakesThemDiffer) {
    TimeAxisInputs a;
    // Both are 0, so the inequality below can come only from the addresses: the store is compared
    // by identity, not by content.
    int storeA = 0, storeB = 0;
    a.store = &storeA;
    TimeAxisInputs b = a;
    b.model = std::make_shared<const TimeAxisModel>(*a.model);
    EXPECT_TRUE(a == b) << "an equal model in another box";
    // A change in the timeline alone does not make inputs unequal, so whatever a redraw needs from
    // it has to arrive through the model or another compared member.
    b.snapshot.timeline = std::vector<TimelineEntry>(3);
    EXPECT_TRUE(a == b) << "the snapshot's bulky members are not compared";
    // Starts again from b for each difference, so that one changed member at a time is what breaks
    // the equality.
    auto other = b;
    other.store = &storeB;
    EXPECT_FALSE(a == other) << "another store";
    other = b;
    other.live = true;
    EXPECT_FALSE(a == other);
    other = b;
    other.overviewLayout = false;
    EXPECT_FALSE(a == other);
    other = b;
    other.snapshot.now = 5;
    EXPECT_FALSE(a == other);
    other = b;
    other.flags.emplace_back();
    EXPECT_FALSE(a == other);
    other = b;
    other.model = std::make_shared<const TimeAxisModel>(session(20));
    EXPECT_FALSE(a == other);
}

} // namespace
} // namespace veltrane
