/*
 * Checks the sidebar's wording, colours, lists and clicks, from its static helpers up to a
 * rendered picture. The first tests call the helpers with hand-made states and recordings and need
 * no widget. Those on the SidebarOnStore fixture build a whole sidebar over a store and a
 * PaneState, then follow a click to the callback it runs or the pane it sets. Recordings reach a
 * sidebar either as a list given to its window or by a scan of the folder named in the settings,
 * which ends later and has to be waited for.
 */
#include "SessionSidebar.hpp"

#include "AppSettings.hpp"
#include "InUse.hpp"
#include "LoadsRecordings.hpp"
#include "SessionCommands.hpp"
#include "SettingsBackend.hpp"
#include "Theme.hpp"
#include "Palette.hpp"
#include "Screens.hpp"
#include "SnapshotRenderer.hpp"
#include "StartFixtures.hpp"
#include "StoreFixture.hpp"

#include "live/plan/run/LiveState.hpp"
#include "overview/CaptureHealth.hpp"

#include <QAction>
#include <QTest>
#include "StorePort.hpp"

#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <tuple>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

// Callers choose only the phase; the rates, lag and silence they need are set on the returned
// value. The name "pi-sensor" given here is the title the status line is expected to show.
LiveState liveIn(LiveState::Phase phase) {
    LiveState live(MACAddress(), std::nullopt, "pi-sensor", false, std::nullopt, 0);
    live.phase = std::move(phase);
    return live;
}

// Nothing is written to disk: the paths only name the recordings. Each start lies 3,600 s before
// the one ahead of it, so rec-0 at 1,700,000,000 is followed by rec-1 at 1,699,996,400 and the
// list is newest first as built.
std::vector<RecentRecording> recordings(const fs::path& folder, int count) {
    std::vector<RecentRecording> out;
    for (int i = 0; i < count; ++i)
        out.push_back(RecentRecording::make(folder / ("rec-" + std::to_string(i)), session(1'700'000'000 - i * 3600)));
    return out;
}

} // namespace

TEST(SidebarStatus, LiveRatesPhasesAndColours) {
    auto focusing = liveIn(LiveState::Phase::Focusing{});
    EXPECT_EQ(SidebarFooter::statusLine(focusing, std::nullopt), (SidebarStatus{"pi-sensor", "Recording", Palette::green}));
    EXPECT_EQ(SessionSidebar::paneHeading(focusing), "Recording");
    EXPECT_EQ(SessionSidebar::paneHeading(liveIn(LiveState::Phase::Finished{})), "This recording");
    EXPECT_EQ(SessionSidebar::paneHeading(std::nullopt), "This recording");
    // A known rate takes the place of the phase word: "Recording" becomes "capB 87/s".
    focusing.framesPerSecond[Radio::capB] = 87;
    EXPECT_EQ(SidebarFooter::statusLine(focusing, std::nullopt).detail, "capB 87/s");
    // capA is added after capB yet stands first in the text, so the order is not that of
    // insertion. The value 1204 also brings in the thousands separator.
    focusing.framesPerSecond[Radio::capA] = 1204;
    EXPECT_EQ(SidebarFooter::statusLine(focusing, std::nullopt).detail, "capA 1,204/s \u00B7 capB 87/s");
    focusing.simulated = true;
    EXPECT_EQ(SidebarFooter::statusLine(focusing, std::nullopt).title, "Simulated sensor");

    struct Case {
        const char* name;
        LiveState::Phase phase;
        bool capturing;
        double silence;
        double lag;
        QString detail;
        std::optional<ColorPair> color;
    };
    // The silence of 9 that turns a searching session red leaves connecting and detached without a
    // colour, so the phase decides whether the numbers count. For lag the limit is inclusive: 1.0
    // is amber and 0.99 still green.
    for (const Case& c : {
             Case{"silent beats lag", LiveState::Phase::Discovering{}, true, 9, 0.2, "Looking for the client", Palette::red},
             Case{"silent searching", LiveState::Phase::Searching{}, true, 9, 3, "Searching again", Palette::red},
             Case{"lagging", LiveState::Phase::Focusing{}, true, 0, 1.0, "Recording", Palette::amber},
             Case{"on time", LiveState::Phase::Focusing{}, true, 0, 0.99, "Recording", Palette::green},
             Case{"connecting", LiveState::Phase::Connecting{}, true, 9, 3, "Connecting", std::nullopt},
             Case{"detached", LiveState::Phase::Detached{}, true, 9, 3, "Sensor detached", std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        auto live = liveIn(c.phase);
        if (c.capturing) live.captureKinds[Radio::capA] = SessionMetadata::Capture::Kind{};
        live.silence = c.silence;
        // The lag sits on capB while the capture kind is given for capA, so the amber row also
        // shows that lag counts for a radio that has no kind of its own.
        live.lag[Radio::capB] = c.lag;
        const auto status = SidebarFooter::statusLine(live, std::nullopt);
        EXPECT_EQ(status.detail, c.detail);
        EXPECT_EQ(status.color, c.color);
    }
    // A finished session falls back to the capture: without a snapshot, a dash.
    EXPECT_EQ(SidebarFooter::statusLine(liveIn(LiveState::Phase::Finished{}), std::nullopt),
              (SidebarStatus{"Capture", "\u2013", std::nullopt}));
    EXPECT_EQ(SidebarFooter::statusLine(std::nullopt, std::nullopt).detail, "\u2013");
}

TEST(SidebarStatus, CaptureHealthTexts) {
    CaptureHealth unknown;
    // The drop count is left as in the clean case below, so this flag alone separates the amber
    // "drops unknown" from the green "no drops".
    unknown.dropsKnown = false;
    EXPECT_EQ(SidebarFooter::captureStatus(unknown), (SidebarStatus{"Capture", "imported, drops unknown", Palette::amber}));
    CaptureHealth clean;
    EXPECT_EQ(SidebarFooter::captureStatus(clean), (SidebarStatus{"Capture", "no drops", Palette::green}));
    CaptureHealth slow;
    // A slow port keeps the words "no drops" but turns the green to amber. The port text is read
    // from the same health value, so a new wording there does not break this test.
    slow.slowPorts = {Radio::capB};
    const auto slowStatus = SidebarFooter::captureStatus(slow);
    EXPECT_EQ(slowStatus.detail, "no drops, " + QString::fromStdString(*slow.slowPortsText()));
    EXPECT_EQ(slowStatus.color, Palette::amber);
    CaptureHealth dropping;
    dropping.dropped = 12'345;
    dropping.reliable = false;
    EXPECT_EQ(SidebarFooter::captureStatus(dropping), (SidebarStatus{"Capture", "12,345 dropped", Palette::amber}));
}

TEST(SidebarRecent, TitleAndChannel) {
    // A channel counts only as "ch", a space and a number: the first of two wins, and "ch36" gives
    // nothing.
    EXPECT_EQ(SidebarRecent::channelPart("5 GHz ch 36, 80 MHz"), "ch 36");
    EXPECT_EQ(SidebarRecent::channelPart("ch 1 then ch 6"), "ch 1");
    EXPECT_EQ(SidebarRecent::channelPart("no lock"), std::nullopt);
    EXPECT_EQ(SidebarRecent::channelPart("ch36"), std::nullopt);

    // The title is taken from the label if there is one, else from the client's address in
    // capitals, and without metadata from the folder's name.
    auto metadata = session(1'700'000'000, "a4:83:e7:11:22:33");
    const auto withClient = RecentRecording::make("/r/2023-11-14 Office", metadata);
    EXPECT_EQ(SidebarRecent::title(withClient), "A4:83:E7:11:22:33");
    metadata.label = "Desk by the window";
    EXPECT_EQ(SidebarRecent::title(RecentRecording::make("/r/2023-11-14 Office", metadata)), "Desk by the window");
    EXPECT_EQ(SidebarRecent::title(RecentRecording::make("/r/2023-11-14 Office", std::nullopt)), "2023-11-14 Office");
    EXPECT_EQ(SidebarRecent::markColor(std::nullopt), Theme::muted);
    EXPECT_EQ(SidebarRecent::markColor(Outcome::clientSide), BannerColors::violet.ink);
}

TEST(SidebarRecent, SixOthersAndNeverTheShownOne) {
    const auto seven = recordings("/r/x", 7);
    EXPECT_EQ(SessionSidebar::recent(seven, std::nullopt).size(), 6u);
    // The extra "/./" makes this path differ as text from the listed "/r/x/rec-1". Compared as
    // plain strings the shown recording would stay in the list and three would come back.
    const auto shownOut = SessionSidebar::recent(recordings("/r/x", 3), fs::path("/r/x/./rec-1"));
    ASSERT_EQ(shownOut.size(), 2u);
    EXPECT_EQ(shownOut[0]->name, "rec-0");
    EXPECT_EQ(shownOut[1]->name, "rec-2");
    EXPECT_TRUE(SessionSidebar::recent({}, std::nullopt).empty());
}

// Members are destroyed in reverse order, so the window, and with it a sidebar it owns, goes
// before the panes and the store that the sidebar was given. Keep the window declared after both.
struct SidebarOnStore : ::testing::Test {
    StoreFixture fixture;
    PaneState panes;
    QWidget window;
    int newLive = 0;
    std::vector<fs::path> opened;
    SidebarActions actions() {
        // The second action is left empty; the other two record into the fixture, so a test reads
        // what a click did from newLive and opened.
        return {[this] { ++newLive; }, {}, [this](const fs::path& url) { opened.push_back(url); }};
    }
};

TEST_F(SidebarOnStore, RowsRecentListAndTheCapturePaneThroughTheFooter) {
    setRecentRecordings(&window, recordings("/r/x", 7));
    auto* sidebar = new SessionSidebar(*fixture.store, panes, actions(), &window);
    window.resize(230, 700);
    window.show();
    const auto rows = sidebar->findChildren<SidebarRecent*>();
    ASSERT_EQ(rows.size(), 6);
    // Three pixels from the right edge, so the row must take the click out to its side and not
    // just on its text.
    QTest::mouseClick(rows[2], Qt::LeftButton, {}, QPoint(rows[2]->width() - 3, rows[2]->height() / 2));
    EXPECT_EQ(opened, std::vector<fs::path>{"/r/x/rec-2"});
    EXPECT_EQ(sidebar->findChild<InkLabel*>("paneHeading")->text(), "THIS RECORDING");

    QTest::mouseClick(sidebar->findChild<SidebarRow*>("newSessionRow"), Qt::LeftButton);
    EXPECT_EQ(newLive, 1);
    auto* timeline = sidebar->findChild<SidebarRow*>("paneRowTimeline");
    QTest::mouseClick(timeline, Qt::LeftButton);
    EXPECT_EQ(panes.pane(), Pane::timeline);
    EXPECT_TRUE(timeline->selected());

    auto* footer = sidebar->findChild<SidebarFooter*>();
    QTest::mouseClick(footer->findChild<QWidget*>("footerStatus"), Qt::LeftButton);
    EXPECT_EQ(panes.pane(), Pane::capture);
    EXPECT_TRUE(footer->selected());
    // The capture pane is chosen through the footer, so no row may stay selected; the timeline row
    // picked above must have given its selection up.
    for (auto* row : sidebar->findChildren<SidebarRow*>()) EXPECT_FALSE(row->selected()) << row->objectName().toStdString();
    EXPECT_EQ(footer->findChild<InkLabel*>("footerDetail")->text(), "\u2013");
}

TEST_F(SidebarOnStore, TheShortcutTextsAreTheMenusKeysAsThisPlatformWritesThem) {
    SessionCommands commands;
    auto* sidebar = new SessionSidebar(*fixture.store, panes, actions(), &window);
    using Command = SessionCommands::Command;
    // Each row is held against the literal text and against the menu action's own shortcut, so a
    // key changed in only one of the two places fails here.
    for (const auto& [row, command, text] : {std::tuple{"newSessionRow", Command::newSession, "Ctrl+N"},
                                             std::tuple{"openRecordingRow", Command::openRecording, "Ctrl+O"}}) {
        SCOPED_TRACE(row);
        auto* shortcut = sidebar->findChild<SidebarRow*>(row)->findChild<InkLabel*>("rowShortcut");
        ASSERT_NE(shortcut, nullptr);
        EXPECT_EQ(shortcut->text().toStdString(), text);
        EXPECT_EQ(shortcut->text().toStdString(), commands.action(command)->shortcut().toString(QKeySequence::NativeText).toStdString());
    }
}

TEST_F(SidebarOnStore, AListGivenToTheWindowReachesASidebarBuiltBeforeIt) {
    // As the session view builds it: without a window, put into one later.
    auto sidebar = std::make_unique<SessionSidebar>(*fixture.store, panes, actions());
    // The sidebar has no parent yet, so it can find this list only once the layout puts it into
    // the window. That step also makes the window its owner, which is why the unique_ptr releases
    // it.
    setRecentRecordings(&window, recordings("/r/x", 2));
    (new QVBoxLayout(&window))->addWidget(sidebar.release());
    window.show();
    EXPECT_EQ(window.findChildren<SidebarRecent*>().size(), 2);
}

TEST_F(SidebarOnStore, NoRecordingsNoRecentHeading) {
    setRecentRecordings(&window, std::vector<RecentRecording>{});
    auto* sidebar = new SessionSidebar(*fixture.store, panes, actions(), &window);
    window.show();
    EXPECT_TRUE(sidebar->findChildren<SidebarRecent*>().isEmpty());
    // The heading must not exist at all; one that was merely hidden would still be found.
    EXPECT_EQ(sidebar->findChild<InkLabel*>("recentHeading"), nullptr);
}

TEST_F(SidebarOnStore, LoadsTheFolderWithoutTheShownRecording) {
    RecordingsFolder folder;
    for (int i = 0; i < 3; ++i) folder.recording("2023-11-1" + std::to_string(i), session(1'700'000'000 + i * 86400));
    AppSettings settings(std::make_shared<MemorySettingsBackend>(), ArgumentDomain());
    settings.setRecordingFolder(QString::fromStdString(folder.path.string()));
    RecordingsInUse inUse;
    // The recording is opened through a path with an extra ".", so leaving it out of the list
    // cannot rest on equal path strings.
    ASSERT_TRUE(fixture.openReady(folder.path / "." / "2023-11-11"));
    auto* sidebar = new SessionSidebar(*fixture.store, panes, actions(), &window, &settings, &inUse);
    window.show();
    QTRY_COMPARE(sidebar->findChildren<SidebarRecent*>().size(), 2);
    std::vector<QString> titles;
    for (auto* row : sidebar->findChildren<SidebarRecent*>()) titles.push_back(row->accessibleName());
    // Both rows show the fixture's default address, so the count of two, not the titles, tells
    // that the open recording was left out.
    EXPECT_EQ(titles, (std::vector<QString>{"A4:83:E7:11:22:33", "A4:83:E7:11:22:33"}));
    StorePort::qt()->waitForDone();
}

TEST(SidebarShots, LightAndDark) {
    StoreFixture fixture;
    PaneState panes;
    QImage light;
    // Light comes first because the dark picture is compared with it; in the other order there
    // would be nothing to compare against.
    for (const bool dark : {false, true}) {
        auto window = std::make_unique<QWidget>();
        auto list = recordings("/r/x", 4);
        list[0].edit([](auto& fields) {
            fields.label = "Desk by the window";
            fields.outcome = Outcome::apSide;
            fields.channel = "5 GHz ch 36, 80 MHz";
            fields.length = 1820;
        });
        setRecentRecordings(window.get(), list);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new SessionSidebar(*fixture.store, panes, {}, window.get()));
        const auto png = SnapshotRenderer::render(std::move(window), dark, false, 230, 560, 0.05);
        ASSERT_TRUE(png.has_value());
        QImage shot;
        ASSERT_TRUE(shot.loadFromData(*png, "PNG"));
        // Both pictures are brought to one pixel format, so that a difference between them comes
        // from their colours and not from how they were stored.
        shot = shot.convertToFormat(QImage::Format_RGB32);
        saveShot(shot, dark ? "sidebar-dark.png" : "sidebar.png");
        EXPECT_EQ(shot.size(), QSize(230, 560) * shot.devicePixelRatio());
        if (!dark) light = shot;
        else EXPECT_NE(shot, light);
    }
}
