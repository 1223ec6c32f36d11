// The time axis's widgets on Qt's offscreen platform over a real session store on the held port: a
// 1,000-s session with gradings, found by object name. Writes time-axis.png (and, under Xvfb, the
// same from a real X server) into the screenshots folder.

#include "TimeAxisControls.hpp"
#include "TimeAxisLane.hpp"
#include "TimeAxisPointer.hpp"
#include "TimeAxisView.hpp"
#include "LaneRenderer.hpp"

#include "Environment.hpp"
#include "HouseControls.hpp"
#include "InkText.hpp"
#include "Palette.hpp"
#include "Screens.hpp"
#include "support/QtPrinters.hpp"
#include "SessionStore.hpp"
#include "StorePort.hpp"
#include "Panes.hpp"
#include "Theme.hpp"

#include "host/Reaper.hpp"

#include <QAccessible>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace veltrane {
namespace {

// Not zero, so that a mix-up of seconds after the start with absolute times shows up as a
// difference of 1,000.
constexpr double sessionStart = 1000;

// Sixteen touching windows of 60 s, from 30 to 90 up to 930 to 990, so nearly any hover in the
// shown last 300 s falls into one.
TimeAxisModel fixtureModel(std::optional<PlotSpan> window = std::nullopt) {
    TimeAxisModel model;
    model.domain = {0, 1000};
    model.markWindowLength = 60;
    model.window = window;
    // Repeated over 16 windows the five entries give 4 + 3 good, 3 fair, 3 ungraded and 3 poor,
    // the source of the "7 Good, 3 Fair, 3 Poor, 3 untested" in the tests below. A change here
    // changes those texts and the worst direction.
    const std::optional<Grade> pattern[] = {Grade::good, Grade::good, Grade::fair, std::nullopt, Grade::poor};
    for (int i = 0; i < 16; ++i) {
        const PlotSpan span{i * 60.0 + 30, i * 60.0 + 90};
        model.gradings[Question::downlink].push_back({span, pattern[i % 5]});
        // Uplink gets no poor grade, which leaves downlink the worst question and so the default
        // chart.
        model.gradings[Question::uplink].push_back({span, i % 3 == 0 ? std::optional(Grade::good) : std::nullopt});
    }
    return model;
}

// Hands the event straight to the widget, without a search for what lies under the position, and
// returns after it was handled. The tests can therefore check results on the next line, but must
// test what lies on top separately.
void send(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}
// A move has no button of its own. For a drag the held button has to be passed in the set of
// buttons, as Qt does for real moves.
void moveTo(QWidget* w, QPointF at, Qt::MouseButtons buttons = Qt::NoButton) {
    send(w, QEvent::MouseMove, at, Qt::NoButton, buttons);
}

class TimeAxisWidgets : public ::testing::Test {
protected:
    // Builds the widgets without showing them: the inputs are set before the first layout, so
    // tests can look at that state before they call showAndSettle.
    void SetUp() override {
        SessionStore::Parameters p;
        // A program that ends at once with success and no output takes the place of tshark.
        p.tsharkPath = "/bin/true";
        // Keeps the store's jobs in a list until a test releases them, which lets tests choose the
        // order in which background work finishes.
        p.port = std::make_shared<HeldStorePort>();
        store = std::make_unique<SessionStore>(std::move(p));
        host = std::make_unique<QWidget>();
        host->resize(1000, 400);
        auto* layout = new QVBoxLayout(host.get());
        // Without margins the view is as wide as the host: 1,000 points less the head's 168 leave
        // a plot of 832, the number behind the expected times below.
        layout->setContentsMargins(0, 0, 0, 0);
        pointer = new TimeAxisPointer;
        view = new TimeAxisView(*store, pointer, new HousePicker("Window", "Whole session", std::nullopt, false));
        layout->addWidget(view);
        view->setInputs(inputs(fixtureModel()));
    }
    // The widgets go first because the view works on a reference to the store.
    void TearDown() override {
        host.reset();
        store.reset();
        Reaper::shared().drain();
    }
    // Makes a new box for the model at each call, so inputs from two calls are equal by content
    // while their pointers differ. The flag at 760 to 820 lies inside the last 300 s, which are
    // shown at first.
    TimeAxisInputs inputs(TimeAxisModel model, bool live = false) {
        TimeAxisInputs in;
        in.model = std::make_shared<const TimeAxisModel>(std::move(model));
        in.snapshot.start = sessionStart;
        in.snapshot.now = sessionStart + 1000;
        in.store = store.get();
        OverviewModel::Flag flag;
        flag.number = 1;
        flag.span = {760, 820};
        flag.deciding = true;
        flag.worst = true;
        in.flags = {flag};
        in.live = live;
        return in;
    }
    void showAndSettle() {
        host->show();
        // A failed assertion here leaves this helper, not the test that called it; the test goes
        // on and reports its own failures.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        QApplication::processEvents();
    }
    std::vector<TimeAxisLane*> lanes() const { return view->axis()->lanes(); }
    // Looks the lane up by object name at the moment of the call. A change between the two layouts
    // makes the lanes anew, so a pointer from before it must not be used after.
    TimeAxisLane* row(const char* name) const {
        auto* lane = view->axis()->lane(name);
        EXPECT_NE(lane, nullptr) << name;
        return lane;
    }

    std::unique_ptr<SessionStore> store;
    std::unique_ptr<QWidget> host;
    TimeAxisPointer* pointer = nullptr;
    TimeAxisView* view = nullptr;
};

// Setting a value equal to the present one must stay silent, since a mouse move reaches the
// pointer often and a signal leads to repaints of the lanes.
TEST_F(TimeAxisWidgets, ThePointerNotifiesOnlyWhenAFieldChanges) {
    QSignalSpy hovers(pointer, &TimeAxisPointer::hoverChanged);
    QSignalSpy drags(pointer, &TimeAxisPointer::dragChanged);
    QSignalSpy locations(pointer, &TimeAxisPointer::locationChanged);
    pointer->setHover(5);
    pointer->setHover(5);
    pointer->setDrag(PlotSpan{1, 2});
    pointer->setDrag(PlotSpan{1, 2});
    EXPECT_EQ(hovers.count(), 1);
    EXPECT_EQ(drags.count(), 1);
    EXPECT_EQ(locations.count(), 0) << "one field's signal only";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN compares unequal even to itself, so both calls count as changes: 1 + 2 = 3.
    pointer->setHover(nan);
    pointer->setHover(nan);
    EXPECT_EQ(hovers.count(), 3) << "a value that is not a number always counts as a change";

    showAndSettle();
    // Cleared after showing, so that the counts below cover the two moves alone.
    hovers.clear();
    locations.clear();
    auto* lane = lanes().front();
    moveTo(lane, {400, 12});
    moveTo(lane, {400, 12});
    EXPECT_EQ(hovers.count(), 1) << "the same hover twice";
    EXPECT_EQ(locations.count(), 1);
    EXPECT_EQ(view->pointer(), pointer) << "the view keeps the pane's pointer";
}

TEST_F(TimeAxisWidgets, AMoveOverOneLaneSetsTheSharedHoverAndEveryLanesLine) {
    showAndSettle();
    ASSERT_EQ(view->plotWidth(), 1000 - 168);
    const auto all = lanes();
    ASSERT_EQ(all.size(), 9u) << "the overview's rows";
    // Counters taken before the move. The test compares them afterwards to tell a cheap repaint of
    // the marks from a rebuild of the lanes' content.
    std::vector<int> builds;
    for (auto* lane : all) builds.push_back(lane->contentBuilds());
    const int drawnBuilds = view->axis()->drawnBuilds();

    // 416 is half of the 832 points, so the time is 700 + 150 = 850 s.
    moveTo(all[0], {168 + 416, 12});
    ASSERT_TRUE(pointer->hover());
    EXPECT_DOUBLE_EQ(*pointer->hover(), 850) << "the middle of the shown 700...1000";
    ASSERT_TRUE(pointer->location());
    // The location is in the coordinates of the axis, not of the lane, because the tooltip is
    // placed there.
    EXPECT_EQ(*pointer->location(), all[0]->mapTo(view->axis(), QPointF(168 + 416, 12)));
    for (auto* lane : all) {
        const auto marks = lane->findChild<PointerMarks*>("PointerMarks")->rects();
        ASSERT_TRUE(marks.line);
        // Compares the middle of the line: lanes with and without spans draw it in different
        // widths, so their left edges differ.
        EXPECT_DOUBLE_EQ(marks.line->x + marks.line->width / 2, 168 + 416) << lane->accessibleName().toStdString();
        // 850 s lies in the window from 810 to 870, which has a grade for neither direction; the
        // band marks a judged window, graded or not.
        EXPECT_TRUE(marks.window) << "inside a judged window";
    }
    // Lets pending paint events run first, as a rebuild caused by painting would otherwise be
    // missed by the counts.
    QApplication::processEvents();
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i]->contentBuilds(), builds[i]) << "a hover repaints the marks, not the lane's content";
    EXPECT_EQ(view->axis()->drawnBuilds(), drawnBuilds) << "nor remakes the layers";

    // Leaving one lane clears the shared values, and with them the marks on the others.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(all[0], &leave);
    EXPECT_EQ(pointer->hover(), std::nullopt);
    EXPECT_EQ(pointer->location(), std::nullopt);
}

TEST_F(TimeAxisWidgets, ADragAcrossALaneJudgesItsSpanOnce) {
    showAndSettle();
    auto* lane = row("downlinkRow");
    QSignalSpy windows(store.get(), &SessionStore::windowChanged);
    // A copy from before the drag, to work out the expected times from the same positions.
    const auto scale = lane->scale();
    send(lane, QEvent::MouseButtonPress, {268, 12}, Qt::LeftButton, Qt::LeftButton);
    moveTo(lane, {288, 12}, Qt::LeftButton);
    // Over 20 points a move is clearly a drag, and its 40 points are 40 × 300 / 832 = 14.4 s, well
    // above the 1 s that a judged span needs.
    moveTo(lane, {308, 14}, Qt::LeftButton);
    ASSERT_TRUE(pointer->drag()) << "a drag in progress";
    EXPECT_TRUE(lane->findChild<PointerMarks*>("PointerMarks")->rects().drag);
    EXPECT_FALSE(lane->findChild<PointerMarks*>("PointerMarks")->rects().window) << "the band hides while dragging";
    send(lane, QEvent::MouseButtonRelease, {308, 14}, Qt::LeftButton, Qt::NoButton);
    // The moves before the release change the pointer alone; the store hears of the span once, on
    // release.
    EXPECT_EQ(windows.count(), 1);
    EXPECT_EQ(pointer->drag(), std::nullopt);
    const double t0 = *scale.time(268), t1 = *scale.time(308);
    // The store has no snapshot of its own, so the absolute times stand in its window as they came.
    EXPECT_EQ(store->window(), WindowSelection::span(t0 + sessionStart, t1 + sessionStart));

    // A click judges nothing.
    send(lane, QEvent::MouseButtonPress, {500, 12}, Qt::LeftButton, Qt::LeftButton);
    moveTo(lane, {502, 12}, Qt::LeftButton);
    send(lane, QEvent::MouseButtonRelease, {502, 12}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(windows.count(), 1);
}

TEST_F(TimeAxisWidgets, AClickOnALaneWithATapActionPassesTimeAndTolerance) {
    showAndSettle();
    auto* lane = lanes().back();
    std::vector<std::pair<double, double>> taps;
    // A style is set as a whole: the test takes the present one, adds the tap and gives it back,
    // which keeps the model, pointer and scale settings of the lane.
    auto style = lane->style();
    style.tap = [&](double time, double tolerance) { taps.emplace_back(time, tolerance); };
    lane->setStyle(style, view->plotWidth());
    send(lane, QEvent::MouseButtonPress, {168 + 416, 12}, Qt::LeftButton, Qt::LeftButton);
    send(lane, QEvent::MouseButtonRelease, {168 + 417, 12}, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_DOUBLE_EQ(taps[0].first, 850);
    // Six points at 300 s over 832 points, about 2.16 s, so the floor of half a second does not
    // come into play.
    EXPECT_NEAR(taps[0].second, 6 * 300 / 832.0, 1e-9);
}

// The buttons and the strip write the stretch's end to the store and the view reads it back from
// there, so a change made in the store directly has the same effect as one by mouse.
TEST_F(TimeAxisWidgets, ToTheEndAndTheSessionStripMoveTheShownStretch) {
    showAndSettle();
    auto* strip = view->sessionStrip();
    ASSERT_TRUE(strip->isVisible()) << "a session longer than 300 s";
    EXPECT_FALSE(view->toTheEnd()->isVisible());
    store->setAxisEnd(400);
    // The end alone fixes the stretch: 400 - 300 = 100.
    EXPECT_EQ(view->shown().span, (PlotSpan{100, 400}));
    EXPECT_EQ(view->axis()->inputs().model->domain, (PlotSpan{100, 400})) << "the lanes get the clipped model";
    ASSERT_TRUE(view->toTheEnd()->isVisible());
    QTest::mouseClick(view->toTheEnd(), Qt::LeftButton);
    // An empty end means following the session's end, which is also why the button hides again.
    EXPECT_EQ(store->axisEnd(), std::nullopt);
    EXPECT_FALSE(view->toTheEnd()->isVisible());

    auto* canvas = strip->strip();
    send(canvas, QEvent::MouseButtonPress, {0, 14}, Qt::LeftButton, Qt::LeftButton);
    // The press itself moves the stretch. The left edge asks for a middle at 0 s and so an end at
    // 150, which is held at 300.
    EXPECT_EQ(store->axisEnd(), 300.0) << "the left edge: the first 300 s";
    moveTo(canvas, {canvas->width() / 2.0, 14}, Qt::LeftButton);
    // Half the strip is 500 s, the new middle, and 150 s more is the end.
    EXPECT_EQ(store->axisEnd(), 650.0) << "a drag moves it on, without a minimum distance";
    send(canvas, QEvent::MouseButtonRelease, {canvas->width() / 2.0, 14}, Qt::LeftButton, Qt::NoButton);
    send(canvas, QEvent::MouseButtonPress, {double(canvas->width()), 14}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(store->axisEnd(), std::nullopt) << "the right edge follows the end";
    send(canvas, QEvent::MouseButtonRelease, {double(canvas->width()), 14}, Qt::LeftButton, Qt::NoButton);
}

TEST_F(TimeAxisWidgets, TheSessionStripReadsOutAndStepsByHalfTheStretch) {
    showAndSettle();
    auto* strip = view->sessionStrip();
    auto* access = QAccessible::queryAccessibleInterface(strip);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->text(QAccessible::Name), "Session");
    // The snapshot starts 1,000 s after 1970 began; the tests run in UTC.
    EXPECT_EQ(access->text(QAccessible::Value), "showing 00:28:20 to 00:33:20");
    EXPECT_EQ(access->childCount(), 0);
    auto* actions = access->actionInterface();
    ASSERT_NE(actions, nullptr);
    // One step back is half of 300 s: from the end at 1000 to 850. The step forward would reach
    // 1000 again, which is stored as following the end and not as a number, so a growing session
    // keeps moving.
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(store->axisEnd(), 850.0);
    actions->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(store->axisEnd(), std::nullopt) << "never past the session's end";

    auto* grades = row("downlinkRow")->findChild<GradeStrip*>("GradeStrip");
    ASSERT_NE(grades, nullptr);
    auto* gradeAccess = QAccessible::queryAccessibleInterface(grades);
    EXPECT_EQ(gradeAccess->text(QAccessible::Name), "Windows");
    // The text counts the 16 windows of the whole session, although the lanes show just its last
    // 300 s.
    EXPECT_EQ(gradeAccess->text(QAccessible::Value), "7 Good, 3 Fair, 3 Poor, 3 untested");
    EXPECT_EQ(lanes().back()->findChild<GradeStrip*>("GradeStrip"), nullptr) << "no gradings, no strip";
}

// The verdict's outcome sets the colour of the flags. It is set on the host and has to reach both
// the strip and the findings lane, which are far below it in the tree.
TEST_F(TimeAxisWidgets, TheStripAndFindingsInkFollowTheVerdictsOutcome) {
    showAndSettle();
    // The pixels of an ink in the session strip's flag (under the shown stretch's veil, so a little
    // off the colour) and in the findings lane.
    const auto painted = [&](const Ink& ink) {
        // The ink is resolved against a widget, as its colour may depend on the palette in force
        // there.
        const QRgb color = resolve(ink, host.get()).rgb();
        const auto flags = view->sessionStrip()->rects().flags;
        EXPECT_EQ(flags.size(), 1u);
        const auto& f = flags.front().rect;
        // Rounded outwards to whole pixels, so the copied piece contains the whole flag.
        const QRect flag = QRectF(f.x, f.y, f.width, f.height).toAlignedRect();
        return std::pair{testing::countPixels(testing::grabbed(*view->sessionStrip()->strip()).copy(flag), color, 30),
                         testing::countPixels(testing::grabbed(*row("findingsLane")), color, 4)};
    };
    const Ink blue(BannerColors::blue.ink);
    // Zero pixels of the blue at first make sure that the counts after the change come from the
    // flags and not from something else in that colour.
    EXPECT_EQ(painted(blue), (std::pair{0, 0})) << "no verdict yet: the secondary grey";
    Environment::setVerdictOutcome(host.get(), Outcome::apSide);
    // The new colour is seen in the picture only after the events that follow the change have run.
    QApplication::processEvents();
    const auto inked = painted(blue);
    EXPECT_GT(inked.first, 20) << "the strip's flag";
    EXPECT_GT(inked.second, 20) << "the findings lane's flag";
}

// The rule is needed where events stand on it. A user's mark does not count, nor does an event
// outside the shown stretch: the one at 100 s is cut away before the lane's marks are made.
TEST_F(TimeAxisWidgets, TheEventsLanesBaselineLiesUnderDrawnMarkersOnly) {
    showAndSettle();
    const auto marker = [](double time, bool mark) {
        TimeAxisModel::Marker m;
        m.time = time;
        m.mark = mark;
        m.text = mark ? "door" : "Joined";
        return m;
    };
    // Counts in the lane's present list of marks, so it has to be called after setInputs for each
    // case.
    const auto rules = [&] {
        const auto marks = row("eventsLane")->marks();
        return std::count_if(marks.begin(), marks.end(), [](const LaneMark& m) { return m.kind == LaneMark::Kind::horizontalRule; });
    };
    struct Case {
        const char* name;
        std::vector<TimeAxisModel::Marker> markers;
        long baselines;
        const char* shot;
    };
    // The fixture's 1,000 s show as their last 300.
    for (const auto& c : {Case{"a user's mark only", {marker(850, true)}, 0, "events-lane-mark.png"},
                          Case{"an event before the shown stretch", {marker(100, false), marker(850, true)}, 0,
                               "events-lane-event-before.png"},
                          Case{"an event in it", {marker(800, false), marker(850, true)}, 1, "events-lane-event.png"}}) {
        SCOPED_TRACE(c.name);
        // Starts from the fixture's model again, so markers of one case do not stay for the next.
        auto model = fixtureModel();
        model.markers = c.markers;
        view->setInputs(inputs(model));
        EXPECT_EQ(rules(), c.baselines);
        QApplication::processEvents();
        testing::saveShot(testing::grabbed(*row("eventsLane")), c.shot);
    }
}

// The layers depend on the model and the plot's width. A new width must reach the lanes, while a
// new box, or a later snapshot, with the same model must not cost a rebuild.
TEST_F(TimeAxisWidgets, AResizeSetsThePlotWidthAndEqualInputsRedrawNothing) {
    // The width assumed until a layout has given the real one; layers made before showing are made
    // for it.
    EXPECT_EQ(view->plotWidth(), 1680) << "before the first layout";
    showAndSettle();
    EXPECT_EQ(view->plotWidth(), 832);
    host->resize(1300, 400);
    QApplication::processEvents();
    EXPECT_EQ(view->plotWidth(), 1300 - 168);
    EXPECT_EQ(lanes().front()->scale().plotWidth, 1300 - 168) << "every lane on the new width";

    const int builds = view->axis()->drawnBuilds();
    view->setInputs(inputs(fixtureModel()));
    EXPECT_EQ(view->axis()->drawnBuilds(), builds) << "an equal model in a new box";
    auto later = inputs(fixtureModel());
    // This makes the inputs unequal, so they are taken over, yet neither the model nor the width
    // has changed.
    later.snapshot.now += 1;
    view->setInputs(later);
    EXPECT_EQ(view->axis()->drawnBuilds(), builds) << "a new snapshot over the same model keeps the layers";
}

// A long live session's stretch: more signal points in the shown last 200 s than the lanes make on
// the main thread, every one at `level` dBm.
TimeAxisModel denseModel(double level) {
    TimeAxisModel model = fixtureModel();
    // Tied to the limit itself, so the stretch stays above it if the limit is changed.
    const std::size_t count = OverviewTimeAxis::drawnAside + 500;
    // The points run from 800 s to just under 1000, all inside the shown 700 to 1000, so none is
    // lost when the model is cut to the stretch. One level for all of them lets a test tell by the
    // first point which request is shown.
    for (std::size_t i = 0; i < count; ++i)
        model.signal.push_back({800 + 200.0 * static_cast<double>(i) / count, 5180, level, static_cast<std::int64_t>(i + 1)});
    return model;
}

// Making layers aside takes three rules: the lanes keep the old picture until the new layers are
// there, a result older than the one shown is dropped, and a request that needs no aside work
// replaces those still running.
TEST_F(TimeAxisWidgets, ADenseStretchsLayersAreMadeOnTheBuildThreadsAndTheLaterAskedWins) {
    // A cast to a reference: with another kind of port it throws here, rather than giving a null
    // to go on with.
    auto& port = dynamic_cast<HeldStorePort&>(store->port());
    auto* axis = view->axis();
    const auto shown = axis->inputs().model;
    // Jobs of this kind may be waiting already, so the checks below count from here.
    const auto held = port.held(StorePort::Work::build);
    // The fixture has no signal points, which reads as 0, a level that no dense model uses.
    const auto level = [&] { return axis->inputs().model->signal.empty() ? 0.0 : axis->inputs().model->signal.front().value; };

    view->setInputs(inputs(denseModel(-60)));
    view->setInputs(inputs(denseModel(-70)));
    EXPECT_EQ(port.held(StorePort::Work::build), held + 2);
    EXPECT_EQ(axis->inputs().model, shown) << "the lanes keep what they show while the layers are made";
    EXPECT_TRUE(axis->makingDrawn());

    // The newest job is the last in the list: the one for -70 finishes before the one for -60.
    port.release(port.jobs.size() - 1);
    // A finished job does not change the lanes by itself; its result is taken over when the event
    // loop runs.
    QApplication::processEvents();
    EXPECT_EQ(level(), -70);
    EXPECT_FALSE(axis->makingDrawn());
    // Compares with layers made afresh from the shown model at the present width, so layers and
    // inputs must belong together.
    EXPECT_EQ(*axis->drawn(), axis->inputs().model->drawn(axis->plotWidth())) << "the layers of the stretch shown";
    const auto drawn = axis->drawn();
    // The list is now one shorter, and its last entry is the earlier request for -60.
    port.release(port.jobs.size() - 1);
    QApplication::processEvents();
    EXPECT_EQ(level(), -70) << "the earlier one, made later, is dropped";
    EXPECT_EQ(axis->drawn(), drawn);

    // A stretch asked for while layers are made shows once its own are, with the inputs asked last.
    view->setInputs(inputs(denseModel(-50)));
    auto later = inputs(denseModel(-50));
    later.snapshot.now += 1;
    view->setInputs(later);
    // One more than at the start, as the two earlier jobs were released. The second setInputs
    // changed only the snapshot, so the job already waiting serves it too.
    EXPECT_EQ(port.held(StorePort::Work::build), held + 1) << "a new snapshot over the same stretch asks for nothing more";
    port.release(port.jobs.size() - 1);
    QApplication::processEvents();
    EXPECT_EQ(level(), -50);
    // The layers were asked for with the earlier inputs, but the snapshot shown with them is the
    // latest one.
    EXPECT_EQ(axis->inputs().snapshot.now, later.snapshot.now);

    // A small stretch is drawn at once and drops what was still being made.
    view->setInputs(inputs(denseModel(-40)));
    view->setInputs(inputs(fixtureModel()));
    // Drawn on the spot, so there is nothing to wait for, and the job for -40 still in the list
    // has lost its receiver.
    EXPECT_FALSE(axis->makingDrawn());
    EXPECT_EQ(level(), 0.0);
    port.release(port.jobs.size() - 1);
    QApplication::processEvents();
    // Releasing the dropped job must not bring its level back over the small stretch.
    EXPECT_EQ(level(), 0.0);

    // On screen, at the window's width: the dense stretch's signal once its layers arrive.
    view->setInputs(inputs(denseModel(-65)));
    // Showing replaces the assumed width of 1680 by the real 832, so the layers asked for while
    // hidden do not fit what is shown.
    showAndSettle();
    // From the last to the first, because a released job leaves the list and would shift the later
    // ones under a rising index.
    for (auto i = port.jobs.size(); i-- > 0;)
        if (port.jobs[i].work == StorePort::Work::build) port.release(i);
    QApplication::processEvents();
    EXPECT_EQ(level(), -65);
    EXPECT_EQ(*axis->drawn(), axis->inputs().model->drawn(axis->plotWidth()));
    // Coverage draws the signal points, so the picture shows the dense layers themselves.
    axis->choose(TimeAxisFocus::coverage);
    QApplication::processEvents();
    EXPECT_EQ(axis->shownFocus(), TimeAxisFocus::coverage);
    testing::saveShot(testing::grabbed(*host), "time-axis-dense.png");
}

// Layers that arrive together, as after a burst of snapshots faster than the build threads, dress
// the lanes once, for the last asked; one asked later still shows once its own arrive.
TEST_F(TimeAxisWidgets, LayersArrivingTogetherDressTheLanesOnceForTheLastAsked) {
    auto& port = dynamic_cast<HeldStorePort&>(store->port());
    auto* axis = view->axis();
    const auto level = [&] { return axis->inputs().model->signal.front().value; };
    for (const double dBm : {-60.0, -70.0, -80.0}) view->setInputs(inputs(denseModel(dBm)));
    // Index of the first of the three jobs just added. After a release the next one moves to this
    // place, which is why the loop releases the same index three times.
    const auto first = port.jobs.size() - 3;
    for (int i = 0; i < 3; ++i) port.release(first); // in the order asked
    // Taken before the event loop runs: by now the three results are finished but not yet taken
    // over.
    const int dressed = axis->stretchesShown();
    QApplication::processEvents();
    // One change of the lanes for three results. Changing them for -60 and -70 too would be work
    // for pictures that are replaced at once.
    EXPECT_EQ(axis->stretchesShown(), dressed + 1);
    EXPECT_EQ(level(), -80);
    EXPECT_FALSE(axis->makingDrawn());

    view->setInputs(inputs(denseModel(-50)));
    port.release(port.jobs.size() - 1);
    QApplication::processEvents();
    EXPECT_EQ(axis->stretchesShown(), dressed + 2);
    EXPECT_EQ(level(), -50);
}

// The view follows a window that was chosen as a fixed span, at the moment when the inputs bring a
// new one. The expected end comes from the window's middle: 130 + 150 = 280, held at 300.
TEST_F(TimeAxisWidgets, AChosenWindowOutsideTheStretchMovesIt) {
    showAndSettle();
    store->setWindow(WindowSelection::span(100, 160));
    view->setInputs(inputs(fixtureModel(PlotSpan{100, 160})));
    EXPECT_EQ(store->axisEnd(), 300.0) << "centred on 130, held at the first 300 s";
    // 120 to 170 lies within the shown 0 to 300, so the user keeps the stretch in view.
    view->setInputs(inputs(fixtureModel(PlotSpan{120, 170})));
    EXPECT_EQ(store->axisEnd(), 300.0) << "inside: not moved";
    store->setWindow(WindowSelection::trailing(60));
    // 940 to 1000 is outside the shown stretch, so it is the kind of selection, not the position,
    // that keeps the axis still.
    view->setInputs(inputs(fixtureModel(PlotSpan{940, 1000})));
    EXPECT_EQ(store->axisEnd(), 300.0) << "a trailing window never moves it";

    // The first value of a new view is not a change.
    TimeAxisView fresh(*store, nullptr);
    store->setWindow(WindowSelection::span(900, 960));
    // 900 to 960 is outside 0 to 300 and was chosen as a span, yet this is the first window the
    // new view gets. Without this rule, opening a second view on the store would move the stretch
    // for both.
    fresh.setInputs(inputs(fixtureModel(PlotSpan{900, 960})));
    EXPECT_EQ(store->axisEnd(), 300.0);
}

TEST_F(TimeAxisWidgets, TheFocusPickerAndTheHeaderRow) {
    showAndSettle();
    auto* picker = view->axis()->focusPicker();
    ASSERT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->accessibleName(), "Chart");
    // Counts over all focuses, so that a button left checked after a change is noticed as well as
    // one not checked.
    const auto checked = [&] {
        int n = 0;
        for (const auto focus : allTimeAxisFocuses) n += picker->button(focus)->isChecked();
        return n;
    };
    EXPECT_EQ(checked(), 1);
    QTest::mouseClick(picker->button(TimeAxisFocus::coverage), Qt::LeftButton);
    EXPECT_EQ(view->focus(), TimeAxisFocus::coverage);
    EXPECT_TRUE(picker->button(TimeAxisFocus::coverage)->isChecked());
    EXPECT_EQ(checked(), 1);
    EXPECT_TRUE(view->findChild<QLabel*>("overTime")->isVisible());
    EXPECT_TRUE(view->findChild<HousePicker*>()->isVisible());

    auto full = inputs(fixtureModel());
    // The layout is part of the inputs, so switching it goes the same way as new data. The title
    // and the window picker belong to the overview; the hint about dragging stays in both.
    full.overviewLayout = false;
    view->setInputs(full);
    EXPECT_FALSE(view->findChild<QLabel*>("overTime")->isVisible()) << "the full layout has no title";
    EXPECT_FALSE(view->findChild<HousePicker*>()->isVisible()) << "nor the window picker";
    EXPECT_TRUE(view->findChild<QLabel*>("dragHint")->isVisible());
}

// At exactly 300 s there is nothing to scroll, so the strip and the button have no use and are
// hidden.
TEST_F(TimeAxisWidgets, AShortReplayShowsItsWholeDomainWithoutAStrip) {
    auto model = fixtureModel();
    model.domain = {0, 300};
    view->setInputs(inputs(model));
    showAndSettle();
    EXPECT_EQ(view->shown().span, (PlotSpan{0, 300}));
    EXPECT_FALSE(view->sessionStrip()->isVisible());
    EXPECT_FALSE(view->toTheEnd()->isVisible());
    // Live, the stretch keeps 300 s although 120 exist, so the scale does not change while the
    // session fills it.
    model.domain = {0, 120};
    view->setInputs(inputs(model, true));
    EXPECT_EQ(view->shown().span, (PlotSpan{0, 300})) << "live: a fixed 300 s from the left";
}

TEST_F(TimeAxisWidgets, TheTooltipFollowsTheHoverAndLetsTheMouseThrough) {
    showAndSettle();
    auto* tooltip = view->axis()->tooltip();
    ASSERT_NE(tooltip, nullptr);
    EXPECT_FALSE(tooltip->isVisible());
    // The size used to place the card the first time, before its real size is known; the same 320
    // by 120 as in the placement test.
    EXPECT_EQ(tooltip->lastSize(), (AxisSize{320, 120})) << "before the first layout";
    auto* lane = lanes().front();
    moveTo(lane, {168 + 100, 12});
    // Events are handled inside moveTo, so the card is visible and placed without a turn of the
    // event loop.
    ASSERT_TRUE(tooltip->isVisible());
    const QPoint at = lane->mapTo(view->axis(), QPoint(168 + 100, 12));
    EXPECT_EQ(tooltip->pos(), at + QPoint(14, 14)) << "14 points right of and below the pointer";
    // The measured size takes over from the assumed one, so later edge checks use what is really
    // on screen.
    EXPECT_EQ(tooltip->lastSize(), (AxisSize{double(tooltip->width()), double(tooltip->height())}));
    EXPECT_TRUE(tooltip->testAttribute(Qt::WA_TransparentForMouseEvents));
    const auto& lines = tooltip->readout()->lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1].text(), "AP to client –");
    // The position is 700 + 100 × 300 / 832 = 736 s, inside the window from 690 to 750, so the
    // readout ends with a window line.
    EXPECT_EQ(lines.back().kind, ReadoutLine::Kind::window);
    // A press where the card lies still reaches the lane under it.
    QSignalSpy windows(store.get(), &SessionStore::windowChanged);
    // The card's middle in the lane's own coordinates, which is what the mouse events need.
    const QPointF inCard = lane->mapFrom(view->axis(), tooltip->geometry().center());
    send(lane, QEvent::MouseButtonPress, inCard, Qt::LeftButton, Qt::LeftButton);
    moveTo(lane, inCard + QPointF(40, 0), Qt::LeftButton);
    send(lane, QEvent::MouseButtonRelease, inCard + QPointF(40, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(windows.count(), 1);
    // The events above were handed to the lane directly and do not show what the mouse would hit.
    // This asks Qt which widget lies there, and it must look through the card.
    QWidget* under = QApplication::widgetAt(view->axis()->mapToGlobal(tooltip->geometry().center()));
    EXPECT_NE(under, tooltip);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(lane, &leave);
    EXPECT_FALSE(tooltip->isVisible());
}

// 1 pixel a second over 0...200, values 0...100 upward, on a white image at scale 1.
QImage rendered(const std::vector<LaneMark>& marks) {
    // The image's memory starts undefined, hence the fill before painting.
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Never shown; it is there so that colours can be resolved against a widget.
    QWidget widget;
    QPainter painter(&image);
    paintLaneMarks(painter, marks, LaneScale::of({0, 200}, 0, 200, 0, 200), {0, 100}, QRectF(0, 0, 200, 100),
                   Palette::secondary, &widget);
    return image;
}

TEST(LaneRenderer, TwoSeriesOfOneLayerLeaveTheGapBetweenThemEmpty) {
    LaneMark line;
    line.kind = LaneMark::Kind::line;
    line.color = MarkColor::of(MarkColor::Kind::blue);
    line.stroke.width = 2;
    // The third field names the series. The line must break where the name changes, from 80 to
    // 120, although the four points are in one mark.
    line.points = {{20, 50, "a", ""}, {80, 50, "a", ""}, {120, 50, "b", ""}, {180, 50, "b", ""}};
    const QImage image = rendered({line});
    EXPECT_NE(image.pixelColor(50, 50), QColor(Qt::white)) << "inside the first series";
    EXPECT_NE(image.pixelColor(150, 50), QColor(Qt::white)) << "inside the second";
    // Two pixels are left out at both ends of the gap for the caps and smoothed ends of the
    // stroke, which is 2 wide.
    for (int x = 82; x < 118; ++x) EXPECT_EQ(image.pixelColor(x, 50), QColor(Qt::white)) << "the gap at " << x;
}

TEST(LaneRenderer, ASymbolSizeIsAnArea) {
    LaneMark square;
    square.kind = LaneMark::Kind::points;
    square.symbol = LaneMark::Symbol::square;
    square.size = 100;
    square.color = MarkColor::of(MarkColor::Kind::red);
    // At (100, 50) a square with sides of 10 reaches from 95 to 105 and from 45 to 55. Its edges
    // lie on pixel borders, so there are no half-covered pixels and the count is exact.
    square.points = {{100, 50, "", ""}};
    const QImage image = rendered({square});
    const QWidget widget;
    EXPECT_EQ(testing::countPixels(image, resolve(Palette::red, &widget).rgb()), 100) << "a size-100 square is 10 × 10";
    square.size = 0;
    EXPECT_EQ(testing::countPixels(rendered({square}), QColor(Qt::white).rgb()), 200 * 100) << "size 0 draws nothing";
}

// A flood's failure rules, more than the plot has pixel columns, are painted a column at a time:
// the picture is the one the rules leave drawn one by one over one another, to rounding, at both
// pixel ratios, with a lone rule between two packed stretches and rules at fractional positions. A
// run no longer than the plot is wide is drawn rule by rule, pixel for pixel as before.
TEST(LaneRenderer, RulesOutnumberingThePixelColumnsLeaveThePictureOfEachRuleDrawn) {
    // An opacity of 0.35 makes the order and number of rules matter: a pixel's colour shows how
    // many lie over it, which a shortcut must reproduce.
    const auto rule = [](double time) {
        LaneMark mark;
        mark.kind = LaneMark::Kind::verticalRule;
        mark.from = mark.to = time;
        mark.color = MarkColor::of(MarkColor::Kind::red);
        mark.opacity = 0.35;
        return mark;
    };
    // 1500 + 5 + 900 = 2405 rules against 200 pixel columns, or 400 at ratio 2, so both ratios are
    // well above the point where columns are used.
    std::vector<LaneMark> packed;
    for (int i = 0; i < 1500; ++i) packed.push_back(rule(20 + 0.02 * i)); // 20 … 50 s: 30 columns
    for (int i = 0; i < 5; ++i) packed.push_back(rule(70.3 + 7.45 * i));  // lone, between pixels
    for (int i = 0; i < 900; ++i) packed.push_back(rule(140 + 0.0371 * i)); // 140 … 173 s
    // The five lone rules, cut out of the list by counting from its end; the offsets depend on the
    // 900 rules added last.
    const std::vector<LaneMark> sparse(packed.end() - 905, packed.end() - 900);
    const QWidget widget;
    const LaneScale scale = LaneScale::of({0, 200}, 0, 200, 0, 200);
    // The top at 10.5 puts the first and last pixel rows half inside the plot at ratio 1, so
    // partly covered edges are compared too.
    const QRectF plot(0, 10.5, 200, 80);
    // Makes one call of paintLaneMarks for each inner list. A list with all rules can take the way
    // by columns, while lists of one rule cannot, which gives the picture to compare with.
    const auto paint = [&](qreal ratio, const std::vector<std::vector<LaneMark>>& calls) {
        QImage image(QSize(200, 100) * ratio, QImage::Format_ARGB32_Premultiplied);
        // Set before the painter is made, so that the positions stay those of 200 by 100 points at
        // both ratios.
        image.setDevicePixelRatio(ratio);
        // On a transparent ground the alpha tells how much was painted, which the checks below
        // read.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        for (const auto& marks : calls) paintLaneMarks(painter, marks, scale, {0, 1}, plot, Palette::secondary, &widget);
        return image;
    };
    const auto oneByOne = [](const std::vector<LaneMark>& marks) {
        std::vector<std::vector<LaneMark>> calls;
        for (const auto& mark : marks) calls.push_back({mark});
        return calls;
    };
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage columns = paint(ratio, {packed});
        const QImage drawn = paint(ratio, oneByOne(packed));
        int largest = 0, painted = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb a = columns.pixel(x, y), b = drawn.pixel(x, y);
                // Counted in the picture drawn rule by rule, so two empty pictures cannot pass as
                // equal.
                painted += qAlpha(b) > 0;
                for (const int shift : {0, 8, 16, 24})
                    largest = std::max(largest, std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)));
            }
        // Blended rule after rule in eight bits, packed rules settle a few levels off their colour,
        // which the columns give: that is the most a channel moves.
        EXPECT_LE(largest, 6) << "the most any channel of a pixel moved, of 255";
        // A lower bound of 60 columns by 80 rows, 4,800 pixels at ratio 1 and four times that at
        // ratio 2; the packed stretches cover about 30 and 33 s.
        EXPECT_GT(painted, int(60 * ratio * 80 * ratio)) << "the packed stretches are painted";
        // About 50 rules fall on one point of width here, and 0.65 to the power of 50 lets
        // practically nothing through; 254 leaves one level for rounding.
        EXPECT_GE(qAlpha(drawn.pixel(QPoint(35, 50) * ratio)), 254) << "rules over one another hide what is under them";
        EXPECT_GE(qAlpha(columns.pixel(QPoint(35, 50) * ratio)), 254);
        // 60 s lies between the end of the first packed stretch at 50 and the first lone rule at
        // 70.3.
        EXPECT_EQ(qAlpha(columns.pixel(QPoint(60, 50) * ratio)), 0) << "nothing between the stretches and the lone rule";
        // Exact equality here, unlike above: five rules are fewer than the columns, so both calls
        // must take the same way.
        EXPECT_EQ(paint(ratio, {sparse}), paint(ratio, oneByOne(sparse))) << "a run no longer than the plot is wide";
    }
}

// Every lane content of a small synthetic session drawn by real lanes, for the eye: lanes-content.png.
TEST(LaneRenderer, EveryLaneContentInItsLane) {
    // Set by hand rather than taken from the fixture, so that each kind of lane content has
    // something to draw: gaps, thresholds, failed logins, roams, marks and a chosen window.
    TimeAxisModel model;
    model.domain = {0, 300};
    model.markWindowLength = 60;
    model.window = PlotSpan{120, 180};
    model.gaps = {{200, 215}};
    model.lossTop = 0.3;
    model.lossThresholds = {0.1, 0.25};
    model.trafficTop = 4;
    model.signalRange = {-90, -30};
    model.signalThresholds = {-65, -72};
    model.rateTop = 200;
    model.loadTop = 0.5;
    model.minimumCaptureShare = 0.8;
    // In steps of 5, which a double holds exactly, the loop reaches 300 and makes 61 samples.
    for (double t = 0; t <= 300; t += 5) {
        const bool lost = 60 <= t && t < 100;
        // Loss is high from 60 to 95 s and missing from 230 to 245, and the last field changes
        // from 0 to 1 after the hole, so the picture shows a peak and an interrupted line.
        model.loss.push_back({t, Direction::downlink, t >= 230 && t < 250 ? std::nullopt : std::optional(lost ? 0.22 : 0.02),
                              t >= 250 ? 1 : 0});
        model.loss.push_back({t, Direction::uplink, 0.01, 0});
        model.traffic.push_back({t, Direction::downlink, 2 + std::sin(t / 20), 0});
        model.traffic.push_back({t, Direction::uplink, 0.5 + 0.3 * std::cos(t / 30), 0});
        // 0.6 is below the minimum share of 0.8, which gives the lanes a badly captured stretch to
        // mark from 155 to 185 s.
        model.captured.push_back({t, Direction::downlink, t > 150 && t < 190 ? 0.6 : 0.95, 0});
        model.signal.push_back({t, 5180, -58 - 6 * std::sin(t / 40), 1});
        model.signal.push_back({t, 5200, -75 + 3 * std::sin(t / 25), 1});
        model.load.push_back({t, 0.2 + 0.1 * std::sin(t / 15), "load", "load"});
        model.rates.push_back({t, Direction::downlink, 150 + 20 * std::sin(t / 10), 9, 2, t < 150});
        model.rates.push_back({t, Direction::uplink, 80, 5, 1, true});
    }
    model.streamMarks = {{10, Direction::uplink, 1}, {10, Direction::downlink, 2}};
    model.connected = {{0, 140}, {145, 300}};
    model.logins = {{{140, 145}, false, false}, {{30, 30.2}, true, false}};
    model.roams = {{142, 2.5, TimeAxisModel::RoamMark::Kind::completed}, {210, std::nullopt, TimeAxisModel::RoamMark::Kind::unseen}};
    const auto marker = [](double time, TimelineEntry::Severity severity, bool mark, bool mist, std::string text) {
        TimeAxisModel::Marker m;
        m.time = time;
        m.severity = severity;
        m.mark = mark;
        m.mist = mist;
        m.text = std::move(text);
        return m;
    };
    using S = TimelineEntry::Severity;
    model.markers = {marker(30, S::failure, false, false, "Refused"), marker(80, S::notice, false, false, "Slow"),
                     marker(140, S::success, false, false, "Joined"), marker(250, S::failure, false, true, "Mist"),
                     marker(170, S::normal, true, false, "door")};
    OverviewModel::Flag flag;
    flag.number = 1;
    flag.span = {60, 100};
    flag.deciding = flag.worst = true;
    OverviewModel::Flag moment;
    moment.number = 2;
    moment.span = {30, 30};
    moment.event = true;
    moment.row = 1;
    const double width = 700;
    // Made for the same width that the lanes get below; layers for another width would not match
    // the picture's points.
    const auto drawn = model.drawn(width);
    const std::vector<TimeAxisModel::Heard> heard{{"a", -60, {{0, 100}, {150, 300}}}, {"b", -70, {{50, 250}}}};

    QWidget host;
    host.resize(int(168 + width), 600);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    TimeAxisPointer pointer;
    const auto shared = std::make_shared<const TimeAxisModel>(model);
    struct Lane {
        const char* title;
        PlotSpan y;
        std::vector<LaneMark> marks;
        std::vector<AxisTick> axis;
    };
    // The value ranges follow the tops and ranges of the model, such as 0 to 4 for traffic and -90
    // to -30 for signal. Some start below zero, which leaves room under the zero line.
    const std::vector<Lane> lanes{
        {"Findings", {-0.5, 1.5}, LaneMarks::findingMarks({flag, moment}, model.domain, 36000), {}},
        {"Events", {-1, 1}, LaneMarks::eventMarks(true, drawn), {}},
        {"Connection", {-1, 1}, LaneMarks::connectionMarks(model, false, 0, 3 * 300 / width), {}},
        {"Traffic", {0, 4}, LaneMarks::trafficMarks(model, drawn), LaneMarks::trafficAxis(model)},
        {"AP to client", {-0.036, 0.3}, LaneMarks::directionMarks(model, drawn, Direction::downlink), LaneMarks::lossAxis(model)},
        {"Coverage", {-90, -30}, LaneMarks::coverageMarks(model, drawn), LaneMarks::signalAxis(model)},
        {"Roaming", {-1, 1}, LaneMarks::roamingMarks(model, 36000, 0), {}},
        {"Rate", {0, 200}, LaneMarks::rateMarks(model, drawn), LaneMarks::rateAxis(model)},
        {"Channel", {-0.21, 0.5}, LaneMarks::channelMarks(model, drawn, MarkColor{MarkColor::Kind::band, Band::ghz5, 0}, heard, 0.07), LaneMarks::loadAxis(model)},
    };
    for (const auto& lane : lanes) {
        auto* widget = new TimeAxisLane(lane.title, 60, &host);
        LaneStyle style;
        style.model = shared;
        style.snapshot.now = 300;
        style.pointer = &pointer;
        // Recognises the last lane by its address, which works because the loop goes over
        // references into the vector. That lane gets the time labels and the others the grid.
        style.axis = &lane == &lanes.back();
        style.grid = !style.axis;
        widget->setStyle(style, width);
        widget->setMarks(lane.marks, lane.y, lane.axis, Ink(BannerColors::blue.ink));
        layout->addWidget(widget);
    }
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    testing::saveShot(testing::grabbed(host), "lanes-content.png");

    // The marks that name themselves are the lane's accessible children.
    auto* findings = host.findChildren<TimeAxisLane*>("TimeAxisLane").front();
    auto* access = QAccessible::queryAccessibleInterface(findings);
    ASSERT_NE(access, nullptr);
    QStringList children;
    // Children without a QObject are the marks; real child widgets have one and are passed over.
    for (int i = 0; i < access->childCount(); ++i)
        if (auto* child = access->child(i); child && child->object() == nullptr)
            children << child->text(QAccessible::Name) + ": " + child->text(QAccessible::Value);
    // The first finding starts at 36000 + 60 s, which is 10:01:00. The second, a moment at 30 s,
    // gives no element of its own.
    EXPECT_EQ(children, QStringList{"Finding 1: from 10:01:00"});
    auto* roaming = host.findChildren<TimeAxisLane*>("TimeAxisLane")[6];
    auto* roams = QAccessible::queryAccessibleInterface(roaming);
    QStringList names;
    for (int i = 0; i < roams->childCount(); ++i)
        if (auto* child = roams->child(i); child && child->object() == nullptr) {
            names << child->text(QAccessible::Name);
            // An accessible rectangle is in screen coordinates, so it is mapped back into the host
            // before the check. A wrong origin in the lane would put it outside.
            EXPECT_TRUE(host.rect().contains(host.mapFromGlobal(child->rect().center())));
        }
    EXPECT_EQ(names, (QStringList{"Search", "Roam", "Roam found by a search"}));
}

TEST_F(TimeAxisWidgets, TheOverviewsRowsByNameWithTheirHeightsAndBands) {
    showAndSettle();
    struct Row {
        const char* name;
        int height;
        bool filled;
    };
    // One flag on row 0: the findings row is still two rows high.
    const std::vector<Row> rows = {{"findingsLane", 46, true},  {"eventsLane", 26, false}, {"connectionLane", 50, true},
                                   {"downlinkRow", 30, false},  {"uplinkRow", 30, true},   {"coverageRow", 30, false},
                                   {"roamingLane", 50, true},   {"channelRow", 30, false}, {"focusedChart", 210, true}};
    // The order matters as well as the names: the filled bands alternate from row to row, and each
    // row must begin where the one before it ends.
    const auto all = lanes();
    ASSERT_EQ(all.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(all[i]->objectName().toStdString(), rows[i].name);
        EXPECT_EQ(all[i]->height(), rows[i].height) << rows[i].name;
        ASSERT_TRUE(all[i]->frame());
        EXPECT_EQ(all[i]->frame()->filled, rows[i].filled) << rows[i].name;
        if (i > 0) {
            // The header with the picker stands before the ninth lane, the chart, so its height is
            // added there alone.
            const int between = i == 8 ? view->axis()->focusHeader()->height() : 0;
            EXPECT_EQ(all[i]->y(), all[i - 1]->y() + all[i - 1]->height() + between) << rows[i].name;
        }
    }
    // The header row sits between the channel row and the focused chart.
    auto* header = view->axis()->focusHeader();
    EXPECT_TRUE(header->isVisible());
    EXPECT_EQ(header->y(), row("channelRow")->y() + row("channelRow")->height());
    // A grade row is one element: its title, valued by its windows.
    auto* access = QAccessible::queryAccessibleInterface(row("downlinkRow"));
    EXPECT_EQ(access->text(QAccessible::Name), "AP to client");
    EXPECT_EQ(access->text(QAccessible::Value), "7 Good, 3 Fair, 3 Poor, 3 untested");
    EXPECT_EQ(access->childCount(), 0);
    // A head that chooses a chart is a button; its press chooses, as the tap does.
    auto* head = QAccessible::queryAccessibleInterface(row("uplinkRow")->headButton());
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->role(), QAccessible::Button);
    // The same way as for a user of assistive technology: the action goes through the button and
    // not around it.
    head->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // A button's press action clicks it on the next turns of the event loop.
    QTRY_VERIFY(view->focus() == TimeAxisFocus::uplink);
}

// The chosen focus is kept in the view, and the row's mark, the chart's content and the picker
// follow it, whether a head or the picker changed it.
TEST_F(TimeAxisWidgets, AHeadOrThePickerChoosesTheFocusedChart) {
    showAndSettle();
    // The fixture grades downlink worst: its chart is the default, and its row carries the mark.
    EXPECT_EQ(view->axis()->shownFocus(), TimeAxisFocus::downlink);
    EXPECT_TRUE(row("downlinkRow")->frame()->focused);
    EXPECT_EQ(row("focusedChart")->frame()->kind, LanePlan::Kind::direction);

    // Kept over the change, to compare afterwards that the chart is still the same widget.
    auto* chart = row("focusedChart");
    QTest::mouseClick(row("coverageRow")->headButton(), Qt::LeftButton, {}, QPoint(40, 12));
    EXPECT_EQ(view->focus(), TimeAxisFocus::coverage);
    EXPECT_TRUE(row("coverageRow")->frame()->focused);
    EXPECT_FALSE(row("downlinkRow")->frame()->focused);
    EXPECT_EQ(row("focusedChart"), chart) << "the chart is updated in place, not made again";
    EXPECT_EQ(chart->frame()->kind, LanePlan::Kind::coverage);
    EXPECT_EQ(view->axis()->focusPicker()->selection(), TimeAxisFocus::coverage);
    EXPECT_EQ(row("coverageRow")->headButton()->toolTip(), plainToolTip("Chart Coverage under the rows"));

    // The connection and roaming heads choose nothing and carry no help.
    for (const char* name : {"connectionLane", "roamingLane"}) {
        auto* lane = row(name);
        EXPECT_EQ(lane->headButton(), nullptr) << name;
        EXPECT_TRUE(lane->toolTip().isEmpty()) << name;
        // 40 is left of the plot's start at 168, so the click lands in the head, where other rows
        // have their button.
        send(lane, QEvent::MouseButtonPress, {40, 20}, Qt::LeftButton, Qt::LeftButton);
        send(lane, QEvent::MouseButtonRelease, {40, 20}, Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(view->focus(), TimeAxisFocus::coverage) << name;
    }

    // Traffic has a chart but no row in the overview, so after this choice no row carries the
    // mark.
    view->axis()->focusPicker()->button(TimeAxisFocus::traffic)->click();
    EXPECT_EQ(view->focus(), TimeAxisFocus::traffic);
    for (auto* lane : lanes()) EXPECT_FALSE(lane->frame()->focused) << lane->objectName().toStdString();
    EXPECT_EQ(chart->frame()->kind, LanePlan::Kind::traffic);
    EXPECT_EQ(chart->frame()->head.title, "Traffic");
}

TEST_F(TimeAxisWidgets, EveryLaneInLinkOnlyWithTheWindowsPanes) {
    showAndSettle();
    auto* link = view->axis()->everyLane();
    EXPECT_FALSE(link->isVisible()) << "no pane choice, no link";
    PaneTabs tabs;
    // The five tabs get values of their own, so the comparison at the end shows whether the link
    // touched one that it should leave.
    tabs.timeline = TimelineTab::handshakes;
    tabs.client = ClientTab::reference;
    tabs.surroundings = SurroundingsTab::channels;
    tabs.link = LinkTab::signal;
    tabs.capture = CaptureTab::thresholds;
    PaneState panes(Pane::overview, tabs);
    // The link needs a place to switch to, so it appears only once the panes are set.
    view->setPanes(&panes);
    EXPECT_TRUE(link->isVisible());
    link->click();
    EXPECT_EQ(panes.pane(), Pane::link);
    auto expected = tabs;
    // Opening the link pane is not enough: its tab has to change to the one with the lanes as
    // well.
    expected.link = LinkTab::overTime;
    EXPECT_EQ(panes.tabs(), expected) << "the other four tabs kept";
}

TEST_F(TimeAxisWidgets, TheFullLayoutsLanesWithLabelsUnderTheRateLaneOnly) {
    // Head plus 1680 makes the plot exactly as wide as the width assumed before the first layout.
    host->resize(1680 + 168, 1200);
    auto in = inputs(fixtureModel());
    in.overviewLayout = false;
    view->setInputs(in);
    showAndSettle();
    EXPECT_FALSE(view->axis()->focusHeader()->isVisible());
    struct Lane {
        const char* name;
        int height;
    };
    const std::vector<Lane> expected = {{"findingsLane", 46},   {"eventsLane", 30},  {"connectionLane", 64},
                                        {"trafficLane", 130},   {"downlinkLane", 150}, {"uplinkLane", 150},
                                        {"coverageLane", 140},  {"roamingLane", 64}, {"channelLane", 110},
                                        {"rateLane", 140}};
    const auto all = lanes();
    ASSERT_EQ(all.size(), expected.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i]->objectName().toStdString(), expected[i].name);
        EXPECT_EQ(all[i]->height(), expected[i].height) << expected[i].name;
        // The time labels stand under the last lane alone; the lanes above share its scale.
        EXPECT_EQ(all[i]->style().axis, i + 1 == all.size()) << expected[i].name;
        EXPECT_FALSE(all[i]->style().cells) << expected[i].name;
    }
    // Thin strips where a question has gradings: the fixture grades both directions only.
    EXPECT_NE(row("downlinkLane")->findChild<GradeStrip*>("GradeStrip"), nullptr);
    EXPECT_NE(row("uplinkLane")->findChild<GradeStrip*>("GradeStrip"), nullptr);
    EXPECT_EQ(row("coverageLane")->findChild<GradeStrip*>("GradeStrip"), nullptr);
    // The fixture has no connected stretches, so the lane says so in words in place of an empty
    // band.
    EXPECT_EQ(row("connectionLane")->frame()->note->text, "Not connected.");
    EXPECT_EQ(row("channelLane")->accessibleName(), "Channel");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(row("channelLane"))->text(QAccessible::Value), "0 other APs");
    EXPECT_EQ(view->plotWidth(), 1680);
    // Set without a mouse, so there is no location, and the card hangs from the time's x.
    pointer->setHover(850);
    QApplication::processEvents();
    // The name depends on the platform, so a run on an X server does not overwrite the offscreen
    // picture.
    testing::saveShot(testing::grabbed(*host), QGuiApplication::platformName() == "xcb" ? "axis-full-fixture-x.png" : "axis-full-fixture.png");

    // A top below zero or not a number leaves a lane its window marks and note, no values or labels.
    auto broken = fixtureModel();
    // Two ways of being unusable as a scale: a range below zero, and NaN, for which comparisons
    // such as "greater than zero" are false.
    broken.trafficTop = -1;
    broken.lossTop = std::numeric_limits<double>::quiet_NaN();
    auto brokenInputs = inputs(broken);
    brokenInputs.overviewLayout = false;
    view->setInputs(brokenInputs);
    // The model the lanes hold, already cut to the shown stretch. Window marks made from the uncut
    // one would not have to be equal.
    const auto& shownModel = *row("trafficLane")->style().model;
    EXPECT_EQ(row("trafficLane")->marks(), LaneMarks::windowMarks(shownModel));
    EXPECT_EQ(row("downlinkLane")->marks(), LaneMarks::windowMarks(shownModel));
    EXPECT_TRUE(row("downlinkLane")->frame()->note) << "its note stays";
    // Makes sure that the two bad tops are handled lane by lane and do not empty the whole axis.
    EXPECT_NE(row("rateLane")->marks(), LaneMarks::windowMarks(shownModel)) << "the other lanes keep their values";

    // Back to the overview: its rows again, made anew for the other list.
    in.overviewLayout = true;
    view->setInputs(in);
    EXPECT_EQ(lanes().size(), 9u);
    // Asks whether the header would show within the view, independent of whether the window itself
    // is on screen.
    EXPECT_TRUE(view->axis()->focusHeader()->isVisibleTo(view));
}

TEST_F(TimeAxisWidgets, Screenshot) {
    host->resize(1100, 720);
    Environment::setVerdictOutcome(host.get(), Outcome::apSide);
    showAndSettle();
    // Shows 400 to 700, away from the end, so the button back to the end is in the picture too.
    store->setAxisEnd(700);
    auto* lane = row("downlinkRow");
    moveTo(lane, {168 + 500, 12});
    // The drag is started and not released before the picture is taken, so its band and the
    // pointer's line are both in it.
    send(lane, QEvent::MouseButtonPress, {168 + 100, 12}, Qt::LeftButton, Qt::LeftButton);
    // A move over another lane that got no press must not disturb the drag; the next move goes to
    // the lane where it began.
    moveTo(row("uplinkRow"), {168 + 200, 12}, Qt::LeftButton);
    moveTo(lane, {168 + 200, 12}, Qt::LeftButton);
    QApplication::processEvents();
    const QImage shot = testing::grabbed(*host);
    testing::saveShot(shot, QGuiApplication::platformName() == "xcb" ? "time-axis-x.png" : "time-axis.png");
    // The dragged span's accent band shows on every lane.
    const auto* marks = row("uplinkRow")->findChild<PointerMarks*>("PointerMarks");
    ASSERT_TRUE(marks->rects().drag);
    // Ends the gesture, so the widgets are not taken down with a drag still open.
    send(lane, QEvent::MouseButtonRelease, {168 + 200, 12}, Qt::LeftButton, Qt::NoButton);
}

} // namespace
} // namespace veltrane
