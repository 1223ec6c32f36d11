// The time axis over a 20-minute recording written with the test kit, opened in the real session
// store through the replay engine and the pinned tshark: the AP refuses the client for half a
// minute, then lets it in and sends it block-acknowledged data to the end. The session strip shows
// the judged windows by their worst grade and a click on it moves the shown stretch; a drag across a
// lane judges its span through the store, and the axis follows a judged window only when it lies
// outside; the findings lane's badge stands at its flag's start, and the card over the refusals
// names the poor grade. Writes time-axis-recording.png and time-axis-recording-tooltip.png into
// the screenshots folder.

#include "TimeAxisControls.hpp"
#include "TimeAxisLane.hpp"
#include "TimeAxisView.hpp"
#include "LaneMarks.hpp"

#include "Screens.hpp"
#include "SessionStore.hpp"

#include "kit/TestKit.hpp"
#include "VeltraneKit/decode/PinnedTshark.hpp"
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

constexpr double t0 = 1700000000.0;
constexpr double length = 1200;
constexpr double joined = 31;

// capA of the story: beacons every half second, refusals every 5 s until 26 s, the join at 31 s,
// then four QoS data frames and their block ack every half second.
void writeRecording(const fs::path& folder) {
    const MACAddress ap = tk::mac("02:aa:bb:00:00:01"), station = tk::mac("02:cc:dd:ee:00:01");
    const std::string ssid = "veltrane-axis";
    const auto rates = tk::supportedRates({0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c});
    const auto rsn = tk::rsn({.akms = {tk::suite::akmPsk}});
    std::uint16_t fromAP = 100, fromClient = 1;
    std::vector<std::pair<double, tk::Bytes>> records;
    const auto add = [&](double at, tk::Frame frame, std::uint16_t sequence) {
        frame.seq(sequence);
        records.emplace_back(at, tk::packet(tk::Radiotap().flags(tk::radiotap_flags::fcs).channel(5180).antennaSignal(-50).rate(12),
                                            frame, tk::Fcs::good));
    };
    for (double t = 0; t <= length; t += 0.5) add(t, tk::beacon(ap, {tk::ssid(ssid), rates, tk::dsParameter(36), rsn}), fromAP++);
    const auto join = [&](double t, std::uint16_t status) {
        add(t, tk::authentication({ap, station, ap}, {.algorithm = 0, .sequence = 1}), fromClient++);
        add(t + 0.001, tk::authentication({station, ap, ap}, {.algorithm = 0, .sequence = 2}), fromAP++);
        add(t + 0.002, tk::associationRequest(ap, station, {}, {tk::ssid(ssid), rates, rsn}), fromClient++);
        add(t + 0.003, tk::associationResponse(station, ap, {.status = status, .aid = std::uint16_t(status == 0 ? 1 : 0)}, {}),
            fromAP++);
    };
    for (double t = 1; t < 26; t += 5) join(t, 17);
    join(joined, 0);
    for (double t = joined + 0.5; t <= length; t += 0.5) {
        const std::uint16_t first = fromAP;
        for (int i = 0; i < 4; ++i)
            add(t + 0.001 * i, tk::qosData(tk::Direction::fromAP, station, ap, {.tid = 0}, tk::llcSnap(0x0800, "data")),
                fromAP++);
        add(t + 0.005, tk::blockAck(ap, station, 0, first, std::string("\x0f\0\0\0\0\0\0\0", 8)), 0);
    }
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    tk::PcapWriter pcap;
    for (const auto& [at, bytes] : records) pcap.add(t0 + at, bytes);
    pcap.writeFile(folder / "capA.pcap");
    const auto json = fmt::format(R"({{
  "started": {start:.6f}, "ended": {ended:.6f},
  "clients": [{{"role":"client","address":"02:cc:dd:ee:00:01","linkAddresses":[]}}],
  "clock": {{"measurements":[{{"offset":0,"uncertainty":0.01,"measuredAt":{start:.6f}}}]}},
  "configuration": {{}}
}})",
                                  fmt::arg("start", t0), fmt::arg("ended", t0 + length + 1));
    SessionDirectory(folder).writeMetadata(nlohmann::json::parse(json).get<SessionMetadata>());
}

void send(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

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
        ASSERT_TRUE(QTest::qWaitFor([&] { return store->state().kind != SessionStore::State::Kind::loading; }, 120000));
        ASSERT_EQ(store->state(), SessionStore::State::ready()) << store->state().text;
        feed();
    }
    void TearDown() override {
        host.hide();
        store.reset();
        if (!folder.empty()) fs::remove_all(folder.parent_path());
        Reaper::shared().drain();
    }
    // What the Overview pane hands the view from the store's snapshot.
    void feed() {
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
    EXPECT_EQ(view->shown().span, (PlotSpan{whole.domain.upper - 300, whole.domain.upper}));
    const auto worst = whole.worstGradings();
    const auto rects = strip->rects();
    ASSERT_FALSE(worst.empty()) << "the session was judged window by window";
    ASSERT_EQ(rects.windows.size(), worst.size());
    bool poorWhileRefused = false, goodOnceIn = false;
    for (std::size_t i = 0; i < worst.size(); ++i) {
        EXPECT_EQ(rects.windows[i].grade, worst[i].grade);
        const double middle = (worst[i].span.lower + worst[i].span.upper) / 2;
        if (middle < joined && worst[i].grade == Grade::poor) poorWhileRefused = true;
        if (middle > joined + 10 && worst[i].grade == Grade::good) goodOnceIn = true;
        EXPECT_LE(rects.windows[i].rect.x, rects.windows[std::min(i + 1, worst.size() - 1)].rect.x) << "in time order";
    }
    EXPECT_TRUE(poorWhileRefused) << "the AP refused every join there";
    EXPECT_TRUE(goodOnceIn);

    auto* canvas = strip->strip();
    const double x = canvas->width() * 0.25;
    send(canvas, QEvent::MouseButtonPress, {x, 14}, Qt::LeftButton, Qt::LeftButton);
    send(canvas, QEvent::MouseButtonRelease, {x, 14}, Qt::LeftButton, Qt::NoButton);
    const double t = whole.domain.lower + 0.25 * (whole.domain.upper - whole.domain.lower);
    ASSERT_TRUE(store->axisEnd());
    EXPECT_DOUBLE_EQ(*store->axisEnd(), t + 150);
    EXPECT_EQ(view->shown().span, (PlotSpan{t - 150, t + 150}));
    EXPECT_EQ(view->axis()->inputs().model->domain, view->shown().span);
    QApplication::processEvents();
    testing::saveShot(testing::grabbed(host), "time-axis-recording.png");
}

TEST_F(TimeAxisOfRecording, ADragAcrossALaneJudgesItsSpanAndTheAxisFollowsOnlyFromOutside) {
    store->setAxisEnd(700);
    const auto shown = view->shown().span;
    ASSERT_EQ(shown, (PlotSpan{400, 700}));
    auto* lane = view->axis()->lanes().front();
    const auto scale = lane->scale();
    send(lane, QEvent::MouseButtonPress, {168 + 200, 12}, Qt::LeftButton, Qt::LeftButton);
    send(lane, QEvent::MouseMove, {168 + 260, 12}, Qt::NoButton, Qt::LeftButton);
    send(lane, QEvent::MouseMove, {168 + 320, 12}, Qt::NoButton, Qt::LeftButton);
    send(lane, QEvent::MouseButtonRelease, {168 + 320, 12}, Qt::LeftButton, Qt::NoButton);
    const double from = *scale.time(168 + 200), to = *scale.time(168 + 320);
    const auto* judged = std::get_if<WindowSelection::Span>(&store->window().value);
    ASSERT_NE(judged, nullptr);
    EXPECT_NEAR(judged->start, from, 1e-6);
    EXPECT_NEAR(judged->end, to, 1e-6);
    const double start = store->snapshot()->start;
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->snapshot()->window.has_value(); }, 60000))
        << "the next snapshot judges the span";
    EXPECT_NEAR(store->snapshot()->window->start, start + from, 1e-6);
    EXPECT_NEAR(store->snapshot()->window->end, start + to, 1e-6);
    feed();
    ASSERT_TRUE(view->inputs()->model->window);
    EXPECT_NEAR(view->inputs()->model->window->lower, from, 1e-6);
    EXPECT_EQ(store->axisEnd(), 700.0) << "the span lay inside the shown stretch";

    // A window judged elsewhere (a finding's time link) lies outside: the axis centres it.
    store->judgeSpan(start + 100, start + 160);
    ASSERT_TRUE(waitForWindowStart(start + 100));
    feed();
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
    const auto marks = LaneMarks::findingMarks(inputs.flags, shown.domain, inputs.snapshot.macTime(inputs.snapshot.start));
    const auto badge = std::find_if(marks.begin(), marks.end(), [](const LaneMark& m) {
        return m.annotation && m.annotation->badge == 1;
    });
    ASSERT_NE(badge, marks.end());
    EXPECT_DOUBLE_EQ(badge->points.front().time, std::max(first->span.lower, shown.domain.lower))
        << "the badge stands at its flag's start";

    // Hover 15 s in, while the AP refused every join.
    auto* lane = view->axis()->lanes().front();
    const double x = 168 + view->plotWidth() * 15 / 300;
    send(lane, QEvent::MouseMove, {x, 12}, Qt::NoButton, Qt::NoButton);
    auto* tooltip = view->axis()->tooltip();
    ASSERT_TRUE(tooltip->isVisible());
    const auto& lines = tooltip->readout()->lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().kind, ReadoutLine::Kind::window);
    EXPECT_NE(lines.back().text().find("Connection Poor"), std::string::npos) << lines.back().text();
    const auto expected = AxisReadout::lines(shown, inputs.snapshot.macTime(inputs.snapshot.start), *view->pointer()->hover());
    EXPECT_EQ(lines, expected) << "the card shows the readout of the hovered time";
    QApplication::processEvents();
    testing::saveShot(testing::grabbed(host), "time-axis-recording-tooltip.png");
}

} // namespace
} // namespace veltrane
