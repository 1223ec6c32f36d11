// The time axis over a 20-minute recording written with the test kit, opened in the real session
// store through the replay engine and the pinned tshark: the AP refuses the client for half a
// minute, then lets it in and sends it block-acknowledged data to the end, of which the client
// acknowledges only half for two minutes. The session strip shows the judged windows by their worst
// grade and a click on it moves the shown stretch; a drag across a lane judges its span through the
// store, and the axis follows a judged window only when it lies outside; the findings lane's badge
// stands at its flag's start; the downlink chart holds the loss line over the lossy stretch, and the
// card there reads the loss and the poor grade. Writes time-axis-recording.png and
// time-axis-recording-tooltip.png into the screenshots folder.

#include "TimeAxisControls.hpp"
#include "TimeAxisLane.hpp"
#include "TimeAxisView.hpp"
#include "LaneMarks.hpp"

#include "Screens.hpp"
#include "SessionStore.hpp"

#include "kit/TestKit.hpp"
#include "VeltraneKit/session/SessionEndToEndCaptures.hpp"
#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "host/Notation.hpp"
#include "host/Reaper.hpp"
#include "overview/OverviewModel.hpp"
#include "recording/SessionDirectory.hpp"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>

#include <stdlib.h>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
namespace tk = veltrane::testkit;

// Writes a synthetic 20-minute capture, loads it through a real SessionStore and drives a
// TimeAxisView with mouse events, comparing what it shows with the model and with the frames
// written. Times below are seconds from the recording's start; t0 is the absolute start used in
// the metadata, and the store's judgeSpan() and the snapshot's window are absolute too. SetUp
// writes the recording, opens it and waits until it is ready. No pane passes snapshots on to the
// view here, so feed() builds its inputs and must be called again after a new snapshot.
constexpr double t0 = sessionendtoend::t0;
constexpr double length = 1200;
constexpr double joined = 31;
// The client acknowledges two frames of four.
constexpr double lossyFrom = 600, lossyTo = 720;

// capA of the story: beacons every half second, refusals every 5 s until 26 s, the join with its
// keys at 31 s, then four QoS data frames to the client and its block ack every half second.
void writeRecording(const fs::path& folder) {
    using sessionendtoend::client;
    const MACAddress ap = sessionendtoend::ap1;
    sessionendtoend::Script s(5180, sessionendtoend::Format::pcap);
    // Half seconds are exact in binary, so the running sum does not drift and the last beacon
    // falls on 1200.
    for (double t = 0; t <= length; t += 0.5) s.beacon(t, ap, -50);
    // One join is four frames a millisecond apart. The status goes into the association response
    // alone, so a refused join has the same authentication frames as an accepted one; a refusal
    // carries association ID 0.
    const auto join = [&](double t, std::uint16_t status) {
        s.management(t, client, tk::authentication({ap, client, ap}, {.algorithm = 0, .sequence = 1}));
        s.management(t + 0.001, ap, tk::authentication({client, ap, ap}, {.algorithm = 0, .sequence = 2}));
        s.management(t + 0.002, client, tk::associationRequest(ap, client, {}, sessionendtoend::requestElements()));
        s.management(t + 0.003, ap,
                     tk::associationResponse(client, ap, {.status = status, .aid = std::uint16_t(status == 0 ? 1 : 0)},
                                             {tk::rsn({.akms = {tk::suite::akmPsk}})}));
    };
    // Joins at 1, 6, 11, 16 and 21 s make five refusals; the client then does not try again until
    // 31 s.
    for (double t = 1; t < 26; t += 5) join(t, 17);
    join(joined, 0);
    // Starts 10 ms after the join begins, later than its association response at 3 ms.
    s.fourWay(joined + 0.01, ap, 1);
    std::uint16_t sequence = 0;
    // Runs from 31.5 to 1200 s: 2338 rounds of four frames, 9352 in all, which fits the 16-bit
    // counter.
    for (double t = joined + 0.5; t <= length; t += 0.5) {
        // Kept before the counter moves on, because the block ack's bitmap counts from the first
        // frame of its round.
        const std::uint16_t first = sequence;
        for (int i = 0; i < 4; ++i) s.qos(t + 0.001 * i, tk::Direction::fromAP, ap, sequence++);
        // The stretch is half open, so 240 rounds are lossy, from 600 to 719.5 s.
        const bool lossy = lossyFrom <= t && t < lossyTo;
        // 0x09 is binary 1001: the first and the last of the four frames are acknowledged and the
        // two between them are not, which is the loss of 0.5 expected below. 0x0F acknowledges all
        // four. The ack comes 5 ms into the round, after the last frame at 3 ms.
        s.control(t + 0.005, tk::blockAck(ap, client, 0, first, sessionendtoend::bitmap(lossy ? 0x09 : 0x0F)));
    }
    tk::writeFile(folder / "capA.pcap", s.bytes());
    // fmt turns the doubled braces into single ones. The end is set one second past length, so the
    // last block ack at 1200.005 s lies inside the recording.
    const auto json = fmt::format(R"({{
  "started": {start:.6f}, "ended": {ended:.6f},
  "clients": [{{"role":"client","address":"02:cc:dd:ee:00:01","linkAddresses":[]}}],
  "clock": {{"measurements":[{{"offset":0,"uncertainty":0.01,"measuredAt":{start:.6f}}}]}},
  "configuration": {{}}
}})",
                                  fmt::arg("start", t0), fmt::arg("ended", t0 + length + 1));
    SessionDirectory(folder).writeMetadata(nlohmann::json::parse(json).get<SessionMetadata>());
}

// Hands the event straight to the widget and returns once it was handled, so the effect can be
// checked on the next line. button is the one that changed and buttons are those held afterwards:
// a release passes none as held, and a move passes none as changed.
void send(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Each test gets its own recording, store and view, since the tests move the axis and the judged
// window.
class TimeAxisOfRecording : public ::testing::Test {
protected:
    void SetUp() override {
        tshark = testing::pinnedTshark();
        if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
        char pattern[] = "/tmp/veltrane-timeaxis-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = fs::path(pattern) / "2026-12-28 Twenty minutes";
        fs::create_directories(folder);
        writeRecording(folder);
        SessionStore::Parameters p;
        p.tsharkPath = tshark;
        store = std::make_unique<SessionStore>(std::move(p));
        host.resize(1200, 320);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new TimeAxisView(*store, nullptr);
        layout->addWidget(view);
        host.show();
        store->open(folder);
        // Any state but loading ends the wait, so the check for ready after it is what catches a
        // failed opening.
        ASSERT_TRUE(QTest::qWaitFor([&] { return store->state().kind != SessionStore::State::Kind::loading; }, 120000));
        ASSERT_EQ(store->state(), SessionStore::State::ready()) << store->state().text;
        feed();
    }
    void TearDown() override {
        host.hide();
        // The store is released before the folder it opened is removed. folder is empty when SetUp
        // skipped, and then there is nothing to remove.
        store.reset();
        if (!folder.empty()) fs::remove_all(folder.parent_path());
        Reaper::shared().drain();
    }
    // What the Overview pane hands the view from the store's snapshot.
    void feed() {
        // Model and flags are built from the same snapshot that is handed over with them, so the
        // three agree.
        const auto& snapshot = *store->snapshot();
        const auto model = OverviewModel::build(snapshot, nullptr);
        TimeAxisInputs in;
        in.model = model.timeAxis.axis;
        in.snapshot = snapshot;
        in.store = store.get();
        in.flags = model.flags;
        view->setInputs(std::move(in));
        QApplication::processEvents();
    }
    // The snapshot is fetched anew on each poll, as a judged window arrives with a later one. The
    // exact comparison of doubles expects the caller to pass the very value it gave to
    // judgeSpan().
    bool waitForWindowStart(double start) {
        return QTest::qWaitFor([&] { return store->snapshot()->window && store->snapshot()->window->start == start; },
                               60000);
    }

    std::optional<std::string> tshark;
    fs::path folder;
    std::unique_ptr<SessionStore> store;
    QWidget host;
    TimeAxisView* view = nullptr;
};

TEST_F(TimeAxisOfRecording, TheStripShowsTheWindowsByWorstGradeAndMovesTheStretch) {
    const auto& whole = *view->inputs()->model;
    EXPECT_GT(whole.domain.upper, 1100);
    auto* strip = view->sessionStrip();
    ASSERT_TRUE(strip->isVisible());
    // Before anything is chosen the view shows the last 300 s.
    EXPECT_EQ(view->shown().span, (PlotSpan{whole.domain.upper - 300, whole.domain.upper}));
    const auto worst = whole.worstGradings();
    const auto rects = strip->rects();
    ASSERT_FALSE(worst.empty()) << "the session was judged window by window";
    // Checked before the loop, which indexes both lists with the same i.
    ASSERT_EQ(rects.windows.size(), worst.size());
    bool poorWhileRefused = false, goodOnceIn = false, poorWhileLossy = false;
    for (std::size_t i = 0; i < worst.size(); ++i) {
        EXPECT_EQ(rects.windows[i].grade, worst[i].grade);
        // A window is classed by its middle, so one that crosses a border counts for the side its
        // middle lies on.
        const double middle = (worst[i].span.lower + worst[i].span.upper) / 2;
        const bool lossy = lossyFrom < middle && middle < lossyTo;
        // These flags record that at least one such window exists, not that all have the grade.
        // The good ones are looked for from 10 s after the join, clear of the change.
        if (middle < joined && worst[i].grade == Grade::poor) poorWhileRefused = true;
        if (lossy && worst[i].grade == Grade::poor) poorWhileLossy = true;
        if (!lossy && middle > joined + 10 && worst[i].grade == Grade::good) goodOnceIn = true;
        // The last window is compared with itself, which keeps the index in range.
        EXPECT_LE(rects.windows[i].rect.x, rects.windows[std::min(i + 1, worst.size() - 1)].rect.x) << "in time order";
    }
    EXPECT_TRUE(poorWhileRefused) << "the AP refused every join there";
    EXPECT_TRUE(poorWhileLossy) << "half the frames to the client were lost there";
    EXPECT_TRUE(goodOnceIn);

    auto* canvas = strip->strip();
    // A click a quarter along the strip means a quarter along the session, and the 300 s stretch
    // is centred there. For a session of 1200 s that is 150 to 450 s, clear of both ends, so the
    // stretch is not pushed back at either.
    const double x = canvas->width() * 0.25;
    send(canvas, QEvent::MouseButtonPress, {x, 14}, Qt::LeftButton, Qt::LeftButton);
    send(canvas, QEvent::MouseButtonRelease, {x, 14}, Qt::LeftButton, Qt::NoButton);
    const double t = whole.domain.lower + 0.25 * (whole.domain.upper - whole.domain.lower);
    ASSERT_TRUE(store->axisEnd());
    EXPECT_DOUBLE_EQ(*store->axisEnd(), t + 150);
    EXPECT_EQ(view->shown().span, (PlotSpan{t - 150, t + 150}));
    // The lanes get a model cut to the shown stretch, while view->inputs() keeps the whole
    // session.
    EXPECT_EQ(view->axis()->inputs().model->domain, view->shown().span);
    QApplication::processEvents();
    testing::saveShot(testing::grabbed(host), "time-axis-recording.png");
}

TEST_F(TimeAxisOfRecording, ADragAcrossALaneJudgesItsSpanAndTheAxisFollowsOnlyFromOutside) {
    store->setAxisEnd(700);
    const auto shown = view->shown().span;
    ASSERT_EQ(shown, (PlotSpan{400, 700}));
    auto* lane = view->axis()->lanes().front();
    // Taken before the drag, so the expected times come from the scale that the mouse positions
    // refer to.
    const auto scale = lane->scale();
    // The plot starts 168 px into the lane, so the drag runs from 200 to 320 px within the plot.
    send(lane, QEvent::MouseButtonPress, {168 + 200, 12}, Qt::LeftButton, Qt::LeftButton);
    send(lane, QEvent::MouseMove, {168 + 260, 12}, Qt::NoButton, Qt::LeftButton);
    send(lane, QEvent::MouseMove, {168 + 320, 12}, Qt::NoButton, Qt::LeftButton);
    send(lane, QEvent::MouseButtonRelease, {168 + 320, 12}, Qt::LeftButton, Qt::NoButton);
    const double from = *scale.time(168 + 200), to = *scale.time(168 + 320);
    // The selection is set at once, in seconds from the start. The judged window follows with a
    // later snapshot and in absolute time, hence start + from further down.
    const auto* judged = std::get_if<WindowSelection::Span>(&store->window().value);
    ASSERT_NE(judged, nullptr);
    EXPECT_NEAR(judged->start, from, 1e-6);
    EXPECT_NEAR(judged->end, to, 1e-6);
    const double start = store->snapshot()->start;
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->snapshot()->window.has_value(); }, 60000))
        << "the next snapshot judges the span";
    EXPECT_NEAR(store->snapshot()->window->start, start + from, 1e-6);
    EXPECT_NEAR(store->snapshot()->window->end, start + to, 1e-6);
    // Handing the judged window to the view is what could move the axis, so the unchanged end is
    // checked after this call.
    feed();
    ASSERT_TRUE(view->inputs()->model->window);
    EXPECT_NEAR(view->inputs()->model->window->lower, from, 1e-6);
    EXPECT_EQ(store->axisEnd(), 700.0) << "the span lay inside the shown stretch";

    // A window judged elsewhere (a finding's time link) lies outside: the axis centres it.
    store->judgeSpan(start + 100, start + 160);
    ASSERT_TRUE(waitForWindowStart(start + 100));
    feed();
    // The middle of 100 to 160 s is 130, and an end of 130 + 150 = 280 would start the stretch at
    // -20, so the end is raised to 300.
    EXPECT_EQ(store->axisEnd(), 300.0) << "centred on 130 s, no earlier than the first 300 s";
    EXPECT_EQ(view->shown().span, (PlotSpan{0, 300}));
}

TEST_F(TimeAxisOfRecording, TheFindingsBadgeAndTheTooltipOverTheRefusals) {
    store->setAxisEnd(300);
    const auto& inputs = *view->inputs();
    const auto& shown = *view->axis()->inputs().model;
    ASSERT_EQ(shown.domain, (PlotSpan{0, 300}));
    const auto first = std::find_if(inputs.flags.begin(), inputs.flags.end(), [](const auto& f) { return f.number == 1; });
    ASSERT_NE(first, inputs.flags.end()) << "the refusals make a finding";
    // The marks are built here from the same flags and the shown domain, not read from the lane.
    const auto marks = LaneMarks::findingMarks(inputs.flags, shown.domain, inputs.snapshot.macTime(inputs.snapshot.start));
    const auto badge = std::find_if(marks.begin(), marks.end(), [](const LaneMark& m) {
        return m.annotation && m.annotation->badge == 1;
    });
    ASSERT_NE(badge, marks.end());
    // A flag that began before the shown stretch has its badge at the stretch's left edge.
    EXPECT_DOUBLE_EQ(badge->points.front().time, std::max(first->span.lower, shown.domain.lower))
        << "the badge stands at its flag's start";

    // Hover 15 s in, while the AP refused every join.
    auto* lane = view->axis()->lanes().front();
    // 15 of 300 s is a twentieth of the plot's width, added to the 168 px in front of it.
    const double x = 168 + view->plotWidth() * 15 / 300;
    send(lane, QEvent::MouseMove, {x, 12}, Qt::NoButton, Qt::NoButton);
    auto* tooltip = view->axis()->tooltip();
    ASSERT_TRUE(tooltip->isVisible());
    const auto& lines = tooltip->readout()->lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().kind, ReadoutLine::Kind::window);
    EXPECT_NE(lines.back().text().find("Connection Poor"), std::string::npos) << lines.back().text();
    // The time is read back from the pointer and not taken as 15, so the comparison holds whatever
    // the pixel position comes to.
    const auto expected = AxisReadout::lines(shown, inputs.snapshot.macTime(inputs.snapshot.start), *view->pointer()->hover());
    EXPECT_EQ(lines, expected) << "the card shows the readout of the hovered time";
    QApplication::processEvents();
    testing::saveShot(testing::grabbed(host), "time-axis-recording-tooltip.png");
}

TEST_F(TimeAxisOfRecording, TheLossLineAndTheCardOverTheLossyStretch) {
    // 500 to 800 s holds the whole lossy stretch, with fully acknowledged data on both sides.
    store->setAxisEnd(800);
    const auto& shown = *view->axis()->inputs().model;
    ASSERT_EQ(shown.domain, (PlotSpan{500, 800}));
    const auto marks = LaneMarks::directionMarks(shown, *view->axis()->drawn(), Direction::downlink);
    // The loss line is the direction chart's solid line of width 1.5.
    const auto loss = std::find_if(marks.begin(), marks.end(), [](const LaneMark& m) {
        return m.kind == LaneMark::Kind::line && m.stroke.width == 1.5 && m.plotted[1] == "Loss";
    });
    ASSERT_NE(loss, marks.end());
    int lossy = 0, clean = 0;
    for (const auto& point : loss->points) {
        // Each comparison adds 0 or 1, so these are counts of points. Those near the borders, up
        // to 5 s inside and 10 s outside, enter neither count, which leaves room for values that
        // mix both sides.
        if (lossyFrom + 5 < point.time && point.time < lossyTo - 5) lossy += std::abs(point.value - 0.5) < 1e-9;
        if (point.time < lossyFrom - 10 || point.time > lossyTo + 10) clean += point.value < 0.01;
    }
    EXPECT_GT(lossy, 10) << "half lost over the lossy stretch";
    EXPECT_GT(clean, 5);

    // Hover the lane at 650 s.
    auto* lane = view->axis()->lanes().front();
    // 150 of 300 s is the middle of the plot, and 500 + 150 = 650.
    send(lane, QEvent::MouseMove, {168 + view->plotWidth() * 150 / 300, 12}, Qt::NoButton, Qt::NoButton);
    ASSERT_TRUE(view->pointer()->hover());
    const double hover = *view->pointer()->hover();
    auto* tooltip = view->axis()->tooltip();
    ASSERT_TRUE(tooltip->isVisible());
    // Computed again for the hovered time with the readout's own tolerance, so the card's text can
    // be held against the model. The fixed 50.0% further down ties it to the two of four frames
    // left unacknowledged.
    const auto readout = shown.readout(hover, AxisReadout::tolerance(shown));
    ASSERT_TRUE(readout.loss.count(Direction::downlink));
    const auto& lines = tooltip->readout()->lines();
    const auto down = std::find_if(lines.begin(), lines.end(), [](const ReadoutLine& l) {
        return l.kind == ReadoutLine::Kind::direction && l.text().starts_with("AP to client");
    });
    ASSERT_NE(down, lines.end());
    EXPECT_NE(down->text().find("loss " + Notation::percent(readout.loss.at(Direction::downlink), 1)), std::string::npos)
        << down->text();
    EXPECT_NE(down->text().find("loss 50.0%"), std::string::npos) << down->text();
    ASSERT_EQ(lines.back().kind, ReadoutLine::Kind::window);
    // The loss above is the value at the hovered time, while this grade belongs to the judged
    // window around it.
    EXPECT_NE(lines.back().text().find("AP to client Poor"), std::string::npos) << lines.back().text();
}

} // namespace
} // namespace veltrane
