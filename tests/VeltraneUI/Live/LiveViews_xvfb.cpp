// The live views as a person sees them, on a real X server: the progress page while the session
// starts and after a failed start, the strip with its rows in the light and the dark look, the
// toolbar controls in each phase and the mark popover. The screenshots go to the build folder.

#include "LiveControls.hpp"
#include "LiveProgress.hpp"
#include "LiveStrip.hpp"

#include "Appearance.hpp"
#include "InkText.hpp"
#include "Palette.hpp"
#include "Theme/Screens.hpp"
#include "ViewFixture.hpp"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QTest>

namespace veltrane {
namespace {

using namespace testing;
using Phase = LiveState::Phase;

// Draws the live views on a real display, saves each picture and judges it mostly by counting
// pixels of a known colour. A test builds a ViewFixture, starts a scripted session, adds the view,
// passes a LiveRun::State through show() and grabs the host with shot(). The look is set outside
// the widgets and stripShot() can leave it dark, so light is applied before and after each test. A
// platform other than xcb is a fatal failure in SetUp, which keeps the test body from running.
class LiveScreens : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        applyAppearance(Appearance::light);
    }
    void TearDown() override { applyAppearance(Appearance::light); }
};

// A session midway through its start, shared by the progress page's normal and failed pictures.
// capB is copied from capA, so it is present too and differs just in name and type: capA is in
// monitor mode while capB is still managed.
LiveRun::State starting() {
    auto state = runState(Phase::Discovering{});
    SensorStatus::RadioLine capA;
    capA.radio = Radio::capA;
    capA.present = true;
    capA.type = "monitor";
    auto capB = capA;
    capB.radio = Radio::capB;
    capB.type = "managed";
    state.live.sensor = SensorStatus();
    state.live.sensor->radios = {capA, capB};
    state.live.clock = ClockOffset{-0.0123, 0.0004, 0};
    state.live.hops = 4;
    state.live.hop = SweepHop{};
    state.live.hop->frequency = 5500;
    return state;
}

QImage shot(ViewFixture& f) {
    // Runs the pending layout and state updates first; without this the grab could show the view
    // before the last show() took effect.
    QApplication::processEvents();
    return grabbed(*f.host);
}

TEST_F(LiveScreens, ProgressPage) {
    ViewFixture f;
    f.startLive();
    f.add<LiveProgress>();
    f.show(starting());
    f.showHost({820, 420});
    const QImage start = shot(f);
    saveShot(start, "live-progress.png");
    EXPECT_GT(countPixels(start, 0x0CA30C, 24), 30) << "the done steps' green marks";

    // Starts from the same state, so the radios, clock and hops stay filled in and the failure is
    // added to them. The same view gets it, which also covers the change from running to failed.
    auto failed = starting();
    failed.live.phase = Phase::failed("the radios are not ready: capB");
    failed.live.sensorFailure = SensorFailure::radios({Radio::capB});
    failed.live.heldBy = SensorHolder{"s-41", "lab-mac", std::nullopt, false};
    f.show(failed);
    const QImage failure = shot(f);
    saveShot(failure, "live-progress-failed.png");
    EXPECT_GT(countPixels(failure, 0xD03B3B, 24), 30) << "the failure in red";
}

// A strip over a stand-in for the panes, in either look.
QImage stripShot(Appearance appearance, int width = 1000) {
    // The look is applied before the fixture exists, so the strip is built in it. It stays in
    // force after the return, and each call therefore sets its own.
    applyAppearance(appearance);
    ViewFixture f;
    f.startLive();
    // False means the strip stands over the panes, not over the progress page.
    auto& strip = f.add<LiveStrip>(false);
    auto* panes = new QLabel("The panes");
    panes->setAlignment(Qt::AlignCenter);
    panes->setMinimumHeight(80);
    f.host->layout()->addWidget(panes);
    auto state = runState(Phase::Detached{});
    // Times are on the manual clock's scale, which starts at 36000 for 10:00:00, so 36005 is
    // 10:00:05 and the undervoltage at 36010 is 10:00:10.
    state.live.detached = LiveState::Detached{36005, false, false};
    SensorPower power;
    power.battery = SensorPower::Battery{3.31, std::nullopt, false};
    state.live.power = power;
    state.live.undervoltage = 36010;
    state.live.sensor = SensorStatus();
    state.live.sensor->linkSpeed = 100;
    state.live.lock = LockProposal{};
    state.live.lock->capA = LockProposal::Lock(Radio::capA, std::nullopt, ChannelInfo::make(Band::ghz24, 6, 20),
                                               LockProposal::Reason::Serving{});
    MacWiFi mac;
    mac.on = true;
    // 2437 MHz is 2.4 GHz channel 6, the channel capA is locked to above, so the Mac's own Wi-Fi
    // sits on the channel being listened to.
    mac.channel = ChannelSpan::make(2437, 20);
    mac.busy = true;
    mac.awdl = true;
    mac.bluetooth = true;
    state.live.macWiFi = mac;
    f.show(state);
    f.showHost({width, 560});
    // The count belongs to the conditions set above: adding or removing one of them may change it.
    // It is an EXPECT because gtest's ASSERT macros do not compile in a function that returns a
    // value.
    EXPECT_EQ(strip.shown().warnings.size(), 6u);
    return shot(f);
}

TEST_F(LiveScreens, StripRowsInBothLooks) {
    const QImage light = stripShot(Appearance::light);
    saveShot(light, "live-strip-light.png");
    EXPECT_GT(countPixels(light, 0xFCECE9), 2000) << "the rows' red fill";
    // Letters cover far less area than the rows' fill and have smoothed edges, hence the much
    // lower bound of 100 against 2000.
    EXPECT_GT(countPixels(light, 0xB42318, 40), 100) << "their red text";
    const QImage dark = stripShot(Appearance::dark);
    saveShot(dark, "live-strip-dark.png");
    EXPECT_GT(countPixels(dark, 0x331B17), 2000) << "the dark red fill";
    // Not one pixel of the light fill may remain, so a row that ignores the dark look fails here
    // even if the others are right.
    EXPECT_EQ(countPixels(dark, 0xFCECE9), 0);
    // Narrow: the texts wrap, the rows grow and the panes keep what is left.
    const QImage narrow = stripShot(Appearance::light, 520);
    saveShot(narrow, "live-strip-narrow.png");
    EXPECT_GT(countPixels(narrow, 0xFCECE9), 2000);
}

TEST_F(LiveScreens, StripFailureAndNote) {
    ViewFixture f;
    f.startLive();
    f.add<LiveStrip>(false);
    auto* panes = new QLabel("The panes");
    panes->setMinimumHeight(60);
    f.host->layout()->addWidget(panes);
    auto failed = runState(Phase::failed("the radios are not ready: capA"));
    failed.live.sensorFailure = SensorFailure::radios({Radio::capA});
    failed.live.heldBy = SensorHolder{"s-41", "lab-mac", std::nullopt, false};
    // This failure text is separate from the reason inside the failed phase. Both are set,
    // together with a record path, so the strip has to find room for all of them in a host 200
    // high.
    failed.live.failure = "the sensor stopped answering";
    failed.live.record = "/tmp/live";
    f.show(failed);
    f.showHost({900, 200});
    const QImage image = shot(f);
    saveShot(image, "live-strip-failure.png");
    EXPECT_GT(countPixels(image, 0xD03B3B, 24), 40);
}

// One toolbar's controls in a phase, on the window colour.
QImage controlsShot(const LiveRun::State& state, std::optional<MistState> mist = std::nullopt) {
    ViewFixture f;
    f.startLive();
    f.add<LiveControls>();
    auto shown = state;
    shown.mist = std::move(mist);
    // 754 s after a start at 36000 is 12 min 34 s. The clock is set before show(), so the controls
    // first read the state with that time already passed.
    f.clock->set(36000 + 754);
    f.show(shown);
    // 1265 s is 21 min 5 s, unlike the 12 min 34 s on the clock, so the picture tells which of the
    // two a control displays.
    f.store->setDuration(1265);
    f.showHost({760, 44});
    return shot(f);
}

TEST_F(LiveScreens, ControlsInEachPhase) {
    auto focusing = runState(Phase::Focusing{});
    focusing.live.started = 36000;
    focusing.live.detachRefusal.reset();
    auto connecting = runState();
    connecting.live.started = 36000;
    auto detached = runState(Phase::Detached{});
    detached.live.started = 36000;
    auto polled = mistState();
    polled.polling = true;
    polled.stopped = 5;
    auto finished = runState(Phase::Finished{}, "/tmp/live");
    auto early = finished;
    early.live.failure = "lost";
    // The order matters: the checks below take row 0 as connecting and row 1 as focusing.
    const std::vector<QImage> rows{controlsShot(connecting), controlsShot(focusing), controlsShot(detached),
                                   controlsShot(finished, polled), controlsShot(early)};
    // The sheet takes its size from the first row, which fits because controlsShot() gives every
    // host the same 760 by 44.
    QImage sheet(rows.front().width(), rows.front().height() * int(rows.size()), QImage::Format_RGB32);
    QPainter painter(&sheet);
    for (std::size_t i = 0; i < rows.size(); ++i) painter.drawImage(0, int(i) * rows.front().height(), rows[i]);
    // The painter must let go of the sheet before it is saved and while the image still exists.
    painter.end();
    saveShot(sheet, "live-controls.png");
    EXPECT_GT(countPixels(rows[1], 0xD03B3B, 24), 20) << "the recording dot";
    // The connecting row shows that the red counted in row 1 comes with the phase and is not part
    // of the controls in general.
    EXPECT_EQ(countPixels(rows[0], 0xD03B3B, 24), 0);
}

TEST_F(LiveScreens, MarkPopover) {
    ViewFixture f;
    f.startLive();
    auto& controls = f.add<LiveControls>();
    auto state = runState(Phase::Focusing{});
    state.live.started = 36000;
    f.show(state);
    f.showHost({760, 44});
    // Set before the mark is made, because the popover's time is checked against this moment: 125
    // s past 10:00:00 is 10:02:05.
    f.clock->set(36000 + 125);
    f.store->markMoment();
    auto* popover = controls.markButton()->popover();
    ASSERT_TRUE(popover->isVisible());
    QTest::keyClicks(popover->field(), "Call dropped at the door");
    QApplication::processEvents();
    // grab() renders the popover by itself, whatever covers it. The later grabWindow() reads the
    // real screen, so it also shows where the popover was placed.
    const QImage image = popover->grab().toImage();
    saveShot(image, "live-mark-popover.png");
    // As the screen shows it, under the button of the toolbar.
    QTest::qWait(50);
    // Both are top-level windows, so their geometries share screen coordinates and can be united.
    // The margin of 10 keeps some surroundings in the picture.
    const QRect around = popover->geometry().united(f.host->geometry()).adjusted(-10, -10, 10, 10);
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0, around.x(), around.y(), around.width(), around.height()).toImage();
    saveShot(screen, "live-mark-popover-screen.png");
    EXPECT_EQ(popover->time()->text(), "Marked at 10:02:05");
    EXPECT_GE(image.width(), 320 + 28);
}

} // namespace
} // namespace veltrane
