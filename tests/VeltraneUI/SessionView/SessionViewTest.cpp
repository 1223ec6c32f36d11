// The playback controls, the session detail and the session view on a store over engines told in
// the test and scripted live runs, offscreen.

#include "LiveFixture.hpp"

#include "HouseControls.hpp"
#include "InkText.hpp"
#include "LeavingBar.hpp"
#include "LiveControls.hpp"
#include "LiveProgress.hpp"
#include "OverviewPane.hpp"
#include "PlaybackControls.hpp"
#include "SessionDetail.hpp"
#include "SessionView.hpp"

#include "Environment.hpp"

#include <QKeyEvent>
#include <QLayout>
#include <QProxyStyle>
#include <QSignalSpy>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using testing::Folder;
using testing::LiveFixture;
using testing::runState;
using Phase = LiveState::Phase;

// Opens a recording before the test body begins. The check is an EXPECT because GoogleTest's
// ASSERT macros return from the function, which a constructor does not allow.
struct Replayed : LiveFixture {
    Folder folder{"Office"};
    Replayed() {
        folder.recording(std::nullopt);
        EXPECT_TRUE(openReady(folder.path));
    }
};

TEST(PlaybackControls, ALengthOfZeroStillGivesARangeAndWholeSpeedsShowNoPoint) {
    LiveFixture f;
    PlaybackControls controls(*f.store);
    EXPECT_EQ(controls.positionText(), QStringLiteral("0:00 / 0:00"));
    EXPECT_EQ(controls.slider()->minimum(), 0);
    // The slider counts milliseconds. No recording is open, so the length is 0, and the maximum is
    // held at 1 to keep the range from being empty.
    EXPECT_EQ(controls.slider()->maximum(), 1);
    EXPECT_EQ(controls.speedPicker()->label(), QStringLiteral("1\u00d7"));
    EXPECT_EQ(PlaybackControls::speedLabel(2.5), QStringLiteral("2.5\u00d7"));
    // The picker sets the store's speed; the store's speed names the picker.
    controls.speedPicker()->setSelection(30.0);
    // Emitted by hand to stand for a user's choice; the speed reaches the store through this
    // signal.
    Q_EMIT controls.speedPicker()->selectionChanged(30.0);
    EXPECT_EQ(f.store->speed(), 30.0);
    EXPECT_EQ(controls.speedPicker()->label(), QStringLiteral("30\u00d7"));
    EXPECT_EQ(controls.playButton()->toolTip(), plainToolTip(QStringLiteral("Play the recording as it would come in live")));
}

TEST(PlaybackControls, ADragSeeksOnReleaseOnly) {
    Replayed f;
    PlaybackControls controls(*f.store);
    const double length = f.store->duration();
    // The drag below goes to 10 s, which has to lie well inside the recording for the seek to land
    // there.
    ASSERT_GT(length, 20);
    // Seconds become whole milliseconds by rounding: a length of 25.4 s gives a maximum of 25400.
    ASSERT_EQ(controls.slider()->maximum(), int(std::lround(length * 1000)));
    QSignalSpy shown(f.store.get(), &SessionStore::snapshotChanged);
    // Marks the knob as held, as a mouse press would. Position 10000 is then 10 s, and it is kept
    // as the scrub value while the store stays where it was.
    controls.slider()->setSliderDown(true);
    controls.slider()->setSliderPosition(10000);
    EXPECT_EQ(controls.scrub(), 10.0);
    EXPECT_TRUE(controls.positionText().startsWith(QStringLiteral("0:10 / "))) << controls.positionText().toStdString();
    // Nothing moves meanwhile.
    f.port->releaseAll();
    QCoreApplication::processEvents();
    // releaseAll() and processEvents() have let through whatever was pending, so a count of zero
    // shows that the drag started no seek, not merely that its result was still on the way.
    EXPECT_EQ(shown.count(), 0);
    // Letting go of the knob is what seeks. The scrub value is cleared at once, while the replay
    // arrives later, hence the wait below.
    controls.slider()->setSliderDown(false);
    EXPECT_FALSE(controls.scrub());
    ASSERT_TRUE(f.releaseUntil([&] { return std::abs(f.store->elapsed() - 10) < 0.5; }));
    EXPECT_EQ(controls.positionText().left(7), QStringLiteral("0:10 / "));
}

TEST(PlaybackControls, AClickOnTheTrackAndTheKeysSeekAtOnce) {
    Replayed f;
    PlaybackControls controls(*f.store);
    controls.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&controls));
    f.store->seek(0);
    ASSERT_TRUE(f.releaseUntil([&] { return f.store->elapsed() < 0.5; }));
    auto* slider = controls.slider();
    // The steps below add up from here: 0 + 1 + 1 = 2 s after the arrows, then 2 + 10 = 12 s after
    // Page Up.
    ASSERT_EQ(slider->value(), 0);
    // Takes a position within 0.3 s as reached, which still tells one arrow step of 1 s from the
    // next.
    const auto near = [&](double seconds) {
        return f.releaseUntil([&] { return std::abs(f.store->elapsed() - seconds) < 0.3; });
    };

    // Two arrow presses before the replay has moved: the second goes on from the first.
    QTest::keyClick(slider, Qt::Key_Right);
    // The store has not been released between the presses, so its elapsed time is still near 0.
    // The step has to start from the slider's own value, or both presses would end at 1000.
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(slider->value(), 2000);
    EXPECT_EQ(controls.positionText().left(7).toStdString(), "0:02 / ");
    EXPECT_FALSE(controls.scrub()) << "not a drag";
    ASSERT_TRUE(near(2)) << f.store->elapsed();
    QTest::keyClick(slider, Qt::Key_PageUp);
    ASSERT_TRUE(near(12)) << f.store->elapsed();

    // A click on the track far right of the knob.
    QStyleOptionSlider option;
    // The slider's own way to fill this option is protected, so it is filled by hand with the same
    // range and position to ask the style where the groove lies.
    option.initFrom(slider);
    option.orientation = Qt::Horizontal;
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = option.sliderValue = slider->value();
    const QRect groove = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
    // Four pixels in from the right end keeps the click on the groove and clear of its edge.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(groove.right() - 4, groove.center().y()));
    EXPECT_GT(slider->value(), 12000);
    // How a pixel maps to a time depends on the style and the width, so the target is read back
    // from the slider instead of being worked out.
    const double clicked = slider->value() / 1000.0;
    ASSERT_TRUE(near(clicked)) << f.store->elapsed() << " for " << clicked;
    EXPECT_EQ(slider->value(), int(std::lround(f.store->elapsed() * 1000))) << "the knob stays where the replay is";
}

// An hour of recording: a minute of the client's traffic, then only beacons until the end.
std::shared_ptr<const ReplayRecording> hourRecording() {
    // Built on the first call and shared afterwards. The recording is const, so the engines can
    // read the same one without copying an hour of frames.
    static const auto recording = [] {
        std::vector<std::pair<Frame, Radio>> tape;
        testing::SessionTraffic s;
        // The traffic helper writes into `tape` through this pointer, so the tape has to live
        // until the last call on `s`.
        s.tape = &tape;
        s.beacons(0, 1, -50, -65);
        s.join(1, testing::storyAP1);
        s.traffic(2, 60);
        // These beacons put the end close to 3600 s; the test checks for more than 3590.
        s.beacons(3599, 3600, -50, -65);
        std::vector<RadioFrame> frames;
        // The frames are moved out, so the tape is used up here. The pair holds the frame first,
        // while RadioFrame takes the radio first.
        for (auto& [frame, radio] : tape) frames.push_back({radio, std::move(frame)});
        return ReplayRecording::init(std::move(frames), {}, {}, {}, {}, {});
    }();
    return recording;
}

// A store whose recordings open onto the hour; the test reads its engine's count of seeks.
struct HourReplayed : testing::StoreFixture {
    Folder folder{"Hour"};
    HourReplayed()
        : StoreFixture(true, "/bin/true", [this](SessionStore::Parameters& p) {
              // This is handed to the base constructor before `folder` exists, so it may only
              // store the function here and must not read `folder`.
              p.engineOpen = [this](const std::filesystem::path& opened, const std::string&, bool, const HintConfiguration& configuration,
                                    std::stop_token) {
                  this->opened.push_back(opened);
                  auto engine = ReplayEngine::make(hourRecording(), testing::storyMetadata(), configuration, std::nullopt);
                  engines.push_back(engine);
                  // Waits for the replay to reach the end, so a recording opens with its last
                  // snapshot. That is why the tests seek back to 0 first.
                  auto snapshot = engine->toEnd().get();
                  return ReplayEngine::Opened{engine, std::move(snapshot)};
              };
          }) {
        folder.recording(std::nullopt);
        EXPECT_TRUE(openReady(folder.path));
    }
};

// A held arrow key asks for a new position on every repeat. While one seek replays, only the newest
// position waits: after forty steps at most two seeks have run, and the knob shows the last target.
TEST(PlaybackControls, AHeldArrowKeyRunsOnlyTheNewestSeek) {
    HourReplayed f;
    ASSERT_GT(f.store->duration(), 3590);
    PlaybackControls controls(*f.store);
    controls.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&controls));
    f.store->seek(0);
    ASSERT_TRUE(f.releaseUntil([&] { return f.store->elapsed() < 0.5; }));
    // The fixture keeps only weak references to its engines, so lock() succeeds only while
    // something else, such as the store, still owns the engine.
    const auto engine = f.engines.back().lock();
    ASSERT_TRUE(engine);
    // Read once the seek to 0 has arrived, so that seek is not counted among those of the held
    // key.
    const auto before = engine->seeks();
    auto* slider = controls.slider();
    // Forty repeats come in before the main thread hears back from the engine.
    for (int step = 0; step < 40; ++step) {
        // The last argument marks the event as an auto-repeat. sendEvent() delivers it at once, so
        // no event loop runs between the forty steps and no answer from the engine can slip in.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(slider, &repeat);
    }
    EXPECT_EQ(slider->value(), 40000);
    EXPECT_EQ(controls.positionText().left(7).toStdString(), "0:40 / ");
    // Forty steps of 1 s. The narrow tolerance accepts only the last target; stopping at 39 s
    // would not do.
    ASSERT_TRUE(f.releaseUntil([&] { return std::abs(f.store->elapsed() - 40) < 0.01; })) << f.store->elapsed();
    EXPECT_GE(engine->seeks() - before, 1u);
    // One seek may already be replaying when the newest position comes in, and that position then
    // runs as the second. The 38 in between are never replayed.
    EXPECT_LE(engine->seeks() - before, 2u) << "every repeat replayed in turn";
    EXPECT_EQ(slider->value(), 40000);
    EXPECT_EQ(controls.positionText().left(7).toStdString(), "0:40 / ");
}

TEST(PlaybackControls, BackWhilePlayingPlaysOnFromTheStart) {
    Replayed f;
    PlaybackControls controls(*f.store);
    f.store->seek(12);
    ASSERT_TRUE(f.releaseUntil([&] { return std::abs(f.store->elapsed() - 12) < 0.5; }));
    QTest::mouseClick(controls.playButton(), Qt::LeftButton);
    ASSERT_TRUE(f.store->isPlaying());
    EXPECT_EQ(controls.playButton()->toolTip(), plainToolTip(QStringLiteral("Pause")));
    QTest::mouseClick(controls.backButton(), Qt::LeftButton);
    // Both are awaited together: the position has to go back to the start and the playing has to
    // go on, without a second press on the play button.
    ASSERT_TRUE(f.releaseUntil([&] { return f.store->isPlaying() && f.store->elapsed() < 1; }));
    EXPECT_EQ(controls.playButton()->toolTip(), plainToolTip(QStringLiteral("Pause")));
    QTest::mouseClick(controls.playButton(), Qt::LeftButton);
    EXPECT_FALSE(f.store->isPlaying());
}

// A style whose scroll bars float over the content and take no width.
class OverlayBars : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        // Qt asks this hint to learn whether scroll bars are transient. Every other hint goes on
        // to the base style.
        if (hint == SH_ScrollBar_Transient) return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

TEST(SessionDetail, ScrollWidthsFollowTheColumnAndTheBarsStyle) {
    using W = SessionDetail::ScrollWidths;
    // The arguments are the detail's width, the column's reported width, whether bars take width,
    // and a bar's extent. The result is the bar seen and the reserve to keep. With 785 of 800 the
    // bar is 15; with 900 the difference is negative and counts as 0; with 780 the bar of 20 wins
    // over the extent of 14.
    EXPECT_EQ(SessionDetail::scrollWidths(800, std::nullopt, false, 14), (W{0, 0}));
    EXPECT_EQ(SessionDetail::scrollWidths(800, 800, false, 14), (W{0, 0}));
    EXPECT_EQ(SessionDetail::scrollWidths(800, 785, false, 14), (W{15, 15}));
    EXPECT_EQ(SessionDetail::scrollWidths(800, 900, true, 14), (W{0, 14}));
    EXPECT_EQ(SessionDetail::scrollWidths(800, std::nullopt, true, 14), (W{0, 14}));
    EXPECT_EQ(SessionDetail::scrollWidths(800, 780, true, 14), (W{20, 20}));

    LiveFixture f;
    PaneState panes;
    SessionDetail detail(*f.store, panes);
    detail.resize(800, 600);
    // This platform's bars take width: the reserve is a bar before any pane has reported.
    const double extent = detail.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &detail);
    ASSERT_TRUE(detail.legacyBars());
    // No column has reported, so no bar is seen yet, but the reserve already holds its place.
    EXPECT_EQ(detail.published(), (W{0, extent}));
    EXPECT_EQ(Environment::paneScrollReserve(&detail), extent);
    // The style changes to floating bars while the detail is open.
    OverlayBars overlay;
    detail.setStyle(&overlay);
    EXPECT_FALSE(detail.legacyBars());
    EXPECT_EQ(detail.published(), (W{0, 0}));
    // A column as wide as the detail reports its width.
    QWidget column(&detail);
    // The column is a child on the stack, declared after the detail, so it is destroyed first and
    // takes itself out of its parent. In the other order the parent would delete it too.
    Environment::reportPaneScrollWidth(&column, 800);
    EXPECT_EQ(detail.published(), (W{0, 0}));
    Environment::reportPaneScrollWidth(&column, 786);
    EXPECT_EQ(detail.published(), (W{14, 14}));
    EXPECT_EQ(Environment::paneScrollBar(&column), 14);
    // A widget does not own its style, and `overlay` is destroyed before `detail`, so the style
    // has to be taken off while it still exists.
    detail.setStyle(nullptr);
}

TEST(SessionDetail, ALiveSessionShowsItsProgressUntilTheFirstSnapshot) {
    LiveFixture f;
    auto& run = f.startLive();
    (void)run;
    PaneState panes;
    SessionDetail detail(*f.store, panes);
    ASSERT_TRUE(detail.liveStrip());
    EXPECT_TRUE(detail.stripProgress());
    EXPECT_TRUE(qobject_cast<LiveProgress*>(detail.content()));
    f.handle(testing::snapshotChange(runState(Phase::Searching{}), 20));
    ASSERT_TRUE(f.releaseUntil([&] { return f.store->snapshot().has_value(); }));
    EXPECT_FALSE(detail.stripProgress());
    ASSERT_TRUE(qobject_cast<OverviewPane*>(detail.content()));
    EXPECT_EQ(Environment::verdictOutcome(detail.content()), (*f.store->snapshot()).report->outcome);
    // The same pane takes the next snapshot in place; another pane is made afresh.
    QPointer<QWidget> overview = detail.content();
    f.handle(testing::snapshotChange(runState(Phase::Searching{}), 25));
    f.settle();
    EXPECT_EQ(detail.content(), overview.data());
    panes.setPane(Pane::link);
    // The old pane goes by deferred deletion. Those events are sent here so that the QPointer can
    // show at once that the pane is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(overview);
    EXPECT_EQ(detail.content()->objectName(), QStringLiteral("LinkPane"));
    // A pane takes the detail's whole height, down to its bottom edge.
    detail.resize(800, 600);
    detail.show();
    // Has the layout place the pane now, so its geometry can be read without waiting for the event
    // loop.
    detail.layout()->activate();
    EXPECT_EQ(detail.content()->geometry().bottom(), detail.rect().bottom());
    // Neither snapshot nor live: an empty detail.
    f.store->leaveNow();
    EXPECT_FALSE(detail.liveStrip());
    EXPECT_FALSE(detail.content());
}

TEST(SessionView, TheControlsFollowTheModeAndTheSidebarButtonSaysWhatItDoes) {
    {
        // In a scope of its own, so the view and its store are gone before the live ones are made.
        Replayed f;
        SessionView view(*f.store, {});
        EXPECT_TRUE(qobject_cast<PlaybackControls*>(view.controls()->controls()));
    }
    LiveFixture f;
    f.startLive();
    SessionView view(*f.store, {Pane::timeline, PaneTabs{}, {}, {}, {}, nullptr, {}});
    view.resize(1000, 640);
    view.show();
    EXPECT_TRUE(qobject_cast<LiveControls*>(view.controls()->controls()));
    EXPECT_EQ(view.panes().pane(), Pane::timeline);
    EXPECT_EQ(view.sidebarButton()->toolTip(), plainToolTip(QStringLiteral("Hide the sidebar")));
    EXPECT_EQ(view.sidebarButton()->accessibleName(), QStringLiteral("Hide Sidebar"));
    EXPECT_NEAR(view.sidebar()->width(), SessionView::sidebarIdeal, 1);
    QTest::mouseClick(view.sidebarButton(), Qt::LeftButton);
    EXPECT_EQ(view.sidebarButton()->toolTip(), plainToolTip(QStringLiteral("Show the sidebar")));
    EXPECT_EQ(view.sidebarButton()->accessibleName(), QStringLiteral("Show Sidebar"));
    // Hiding slides the sidebar out, so it stays visible for a while; the label on the button has
    // already changed above.
    QTRY_VERIFY(!view.sidebar()->isVisible());
    QTest::mouseClick(view.sidebarButton(), Qt::LeftButton);
    EXPECT_TRUE(view.sidebar()->isVisible()) << "it slides in";
    // Visible comes first and the full width later, at the end of the slide, so the width has to
    // be awaited.
    QTRY_COMPARE(view.sidebar()->width(), SessionView::sidebarIdeal);
    EXPECT_EQ(view.sidebarButton()->toolTip(), plainToolTip(QStringLiteral("Hide the sidebar")));
    // The leaving bar is set in place.
    view.setLeaving(LeavingWaiting{"Closing", LeavingWaiting::Wait::stop});
    ASSERT_TRUE(view.detail()->leavingBar());
    // Set over a bar that is already there: both the request and what it waits for have to change
    // in the text.
    view.setLeaving(LeavingWaiting{"Quitting", LeavingWaiting::Wait::mist});
    EXPECT_EQ(view.detail()->leavingBar()->text(),
              QStringLiteral("Quitting once Mist\u2019s late events are in, about a minute after Stop."));
    view.setLeaving(std::nullopt);
    EXPECT_FALSE(view.detail()->leavingBar());
}

} // namespace
} // namespace veltrane
