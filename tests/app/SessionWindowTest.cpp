// The session window on its store (held port, engines told in the test, scripted live runs): what
// it shows by the store's state, its drops and its picker, its actions, and its close and the
// application's quit through the leave flow.

#include "WindowFixture.hpp"

#include "Appearance.hpp"

#include "LeavingBar.hpp"
#include "OpenRequests.hpp"
#include "OverviewPane.hpp"
#include "Placeholders.hpp"
#include "SessionDetail.hpp"
#include "SessionView.hpp"
#include "StartView.hpp"
#include "WindowCloseGuard.hpp"
#include "support/AsWritten.hpp"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include "StorePort.hpp"


#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using testing::capturing;
using testing::Folder;
using testing::runState;
using testing::shoot;
using testing::WindowFixture;
using Command = SessionCommands::Command;
using Phase = LiveState::Phase;
namespace fs = std::filesystem;

// A drag of `urls` entering the window; the folder look it starts is answered before the drop
// unless `dropAtOnce`. Whether the window took the drop.
bool dropped(WindowFixture& f, const QList<QUrl>& urls, bool dropAtOnce = false) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.window, &enter);
    if (!enter.isAccepted()) return false;
    if (!dropAtOnce) {
        // An earlier drag's look, answered, starts this one's.
        for (int round = 0; round < 3 && f.port->held(StorePort::Work::blocking) > 0; ++round) {
            f.port->releaseAll();
            QCoreApplication::sendPostedEvents();
        }
        QDragMoveEvent move(QPoint(12, 12), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(f.window, &move);
        if (!move.isAccepted()) return false;
    }
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.window, &drop);
    return drop.isAccepted();
}

QUrl url(const fs::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

QPushButton* button(QWidget& in, const char* name) { return in.findChild<QPushButton*>(QString::fromLatin1(name)); }

TEST(SessionWindow, ANewOneShowsTheStartViewAndOffersWhatItCan) {
    WindowFixture f;
    f.window->show();
    EXPECT_TRUE(qobject_cast<StartView*>(f.window->content()));
    EXPECT_EQ(f.window->windowTitle(), QStringLiteral("Veltrane"));
    EXPECT_EQ(f.window->locale().name(), QStringLiteral("en_US"));
    EXPECT_TRUE(f.action(Command::openRecording)->isEnabled());
    EXPECT_TRUE(f.action(Command::newSession)->isEnabled());
    EXPECT_FALSE(f.action(Command::copySummary)->isEnabled());
    EXPECT_FALSE(f.action(Command::mark)->isEnabled());
    // The content keeps its least size, however small the window is made.
    f.window->resize(300, 200);
    QCoreApplication::processEvents();
    EXPECT_GE(f.window->centralWidget()->width(), SessionWindow::minimumContentWidth);
    EXPECT_GE(f.window->centralWidget()->height(), SessionWindow::minimumContentHeight);
}

TEST(SessionWindow, ADropOpensItsFirstFolderAndAFileAloneIsRefused) {
    WindowFixture f;
    Folder a("a"), b("b"), c("c");
    for (auto* folder : {&a, &b, &c}) folder->recording(std::nullopt);
    // The window's thread looks at no dragged path: a drag entering leaves a job, and takes it.
    {
        QMimeData data;
        data.setUrls({url(a.path)});
        const auto before = f.port->held(StorePort::Work::blocking);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(f.window, &enter);
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_EQ(f.port->held(StorePort::Work::blocking), before + 1);
    }
    EXPECT_FALSE(dropped(f, {url(a.path / "capA.pcap")}));
    EXPECT_FALSE(dropped(f, {}));
    EXPECT_FALSE(dropped(f, {QUrl(QStringLiteral("https://example.com/a"))}));
    EXPECT_EQ(f.st().state(), SessionStore::State::empty());
    EXPECT_TRUE(dropped(f, {url(a.path / "capA.pcap"), url(b.path), url(c.path), url(a.path)}));
    EXPECT_EQ(f.st().state(), SessionStore::State::loading("b"));
    ASSERT_TRUE(f.releaseUntil([&] { return f.st().state() == SessionStore::State::ready(); }));
    EXPECT_EQ(f.opened, (std::vector<fs::path>{b.path}));
    ASSERT_TRUE(f.window->sessionView());
    EXPECT_EQ(f.window->content(), f.window->sessionView());
    EXPECT_TRUE(f.action(Command::copySummary)->isEnabled());
    // Dropped before the look answered: the folder opens once it has.
    EXPECT_TRUE(dropped(f, {url(c.path / "capA.pcap"), url(c.path)}, true));
    EXPECT_EQ(f.st().state(), SessionStore::State::ready());
    ASSERT_TRUE(f.releaseUntil([&] { return f.opened.size() == 2; }));
    EXPECT_EQ(f.opened.back(), c.path);
}

TEST(SessionWindow, TheDecodingAndTheFailurePagesAndThePickerFromThere) {
    WindowFixture f;
    Folder broken("broken");
    // No capture file: the store's own failure.
    f.st().open(broken.path);
    auto* decoding = f.window->findChild<QLabel*>(QStringLiteral("loadingText"));
    ASSERT_TRUE(decoding);
    EXPECT_EQ(decoding->text(), QStringLiteral("Decoding \u2068broken\u2069 with tshark\u2026"));
    EXPECT_EQ(stateText(f.st()), QStringLiteral("Opening \u2068broken\u2069"));
    ASSERT_TRUE(f.releaseUntil([&] { return f.st().state().kind == SessionStore::State::Kind::failed; }));
    auto* failure = f.window->findChild<EmptyState*>(QStringLiteral("failure"));
    ASSERT_TRUE(failure);
    QStringList texts;
    for (auto* label : failure->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("The session could not be opened"))) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QString::fromStdString(f.st().state().text))) << texts.join('|').toStdString();
    // "Open Recording…" there opens the picker; its folder opens here.
    Folder good("good");
    good.recording(std::nullopt);
    f.pick = good.path;
    auto* again = button(*failure, "openRecordingAgain");
    ASSERT_TRUE(again);
    QTest::mouseClick(again, Qt::LeftButton);
    EXPECT_EQ(f.picked, 1);
    ASSERT_TRUE(f.releaseUntil([&] { return f.st().state() == SessionStore::State::ready(); }));
    EXPECT_EQ(f.opened, (std::vector<fs::path>{good.path}));
    // A cancelled pick does nothing.
    f.pick.reset();
    f.window->openRecording();
    EXPECT_EQ(f.picked, 2);
    EXPECT_EQ(f.st().state(), SessionStore::State::ready());
}

// A folder whose name turns right to left: our words around it keep their order, while it opens
// and once it is shown.
TEST(SessionWindow, ANameThatTurnsRightToLeftLeavesOurWordsInOrder) {
    WindowFixture f;
    Folder turned("Lab\u202Eevil");
    turned.recording(std::nullopt);
    f.window->resize(1100, 760);
    f.window->show();
    f.st().open(turned.path);
    auto* decoding = f.window->findChild<QLabel*>(QStringLiteral("loadingText"));
    ASSERT_TRUE(decoding);
    EXPECT_EQ(decoding->text(), QStringLiteral("Decoding \u2068Lab\u202Eevil\u2069 with tshark\u2026"));
    EXPECT_EQ(stateText(f.st()), QStringLiteral("Opening \u2068Lab\u202Eevil\u2069"));
    shoot(*f.window, "loading-right-to-left-name");
    ASSERT_TRUE(f.releaseUntil([&] { return f.st().state() == SessionStore::State::ready(); }));
    EXPECT_EQ(stateText(f.st()), QStringLiteral("Recording: \u2068Lab\u202Eevil\u2069"));
}

// Open Recording's own picker: its start folder is looked at on a blocking thread, once however
// often it is asked; the picker starts there when it is a folder that answered, else in the home
// folder, also when no answer came in time (a later answer opens no second picker).
TEST(SessionWindow, OpenRecordingLooksAtItsStartFolderOffTheWindowsThread) {
    const auto picker = [](WindowFixture& f) { return f.window->findChild<QFileDialog*>(QStringLiteral("folderPicker")); };
    const auto answer = [](WindowFixture& f) {
        f.port->releaseAll();
        QCoreApplication::sendPostedEvents();
    };
    Folder recordings("recordings");
    const QString home = QDir::homePath();
    const struct {
        const char* name;
        fs::path folder;
        bool answers;
        QString start;
    } cases[] = {
        {"a folder that answers", recordings.path, true, QString::fromStdString(recordings.path.string())},
        {"no such folder", recordings.path / "gone", true, home},
        {"a file", recordings.path / "file", true, home},
        {"no answer in time", recordings.path, false, home},
    };
    std::ofstream(recordings.path / "file") << "x";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture f(true, {}, false);
        f.settings.setRecordingFolder(QString::fromStdString(c.folder.string()));
        f.window->show();
        const auto before = f.port->held(StorePort::Work::blocking);
        f.window->openRecording();
        f.window->openRecording();
        EXPECT_TRUE(f.window->importing());
        EXPECT_EQ(f.port->held(StorePort::Work::blocking), before + 1);
        QCoreApplication::processEvents();
        EXPECT_EQ(picker(f), nullptr) << "the picker waits for the look";
        if (!c.answers) {
            // The window's wait is the newest pause.
            for (int i = 0; i < 10 && !f.port->pauses.empty(); ++i) f.port->wake(SessionWindow::pickerFolderWait);
            QCoreApplication::sendPostedEvents();
        }
        answer(f);
        ASSERT_NE(picker(f), nullptr);
        EXPECT_EQ(f.window->findChildren<QFileDialog*>(QStringLiteral("folderPicker")).size(), 1);
        EXPECT_EQ(QDir(picker(f)->directory()).absolutePath(), QDir(c.start).absolutePath());
        picker(f)->reject();
        QCoreApplication::processEvents();
        EXPECT_FALSE(f.window->importing());
    }
}

TEST(SessionWindow, WhileCapturingMarkIsOnAndTheTitleNamesTheSession) {
    {
        WindowFixture f;
        f.live(capturing(), "Lobby");
        f.show(capturing());
        EXPECT_EQ(f.window->windowTitle(), QStringLiteral("Lobby"));
        EXPECT_TRUE(f.action(Command::mark)->isEnabled());
        f.show(runState());
        EXPECT_FALSE(f.action(Command::mark)->isEnabled()) << "connecting does not capture yet";
    }
    WindowFixture f;
    f.live(capturing());
    EXPECT_EQ(f.window->windowTitle(), QStringLiteral("02:00:00:00:00:c1"));
}

// The title as the window system shows it. Qt takes "[*]" for the place of the modified mark and
// drops it: a label "Lab [*] 2 &Co" would read "Lab  2 &Co".
TEST(SessionWindow, TheTitleShowsTheLabelAsWritten) {
    WindowFixture f;
    Folder folder("2026-12-28 lab");
    auto metadata = testing::storyMetadata();
    metadata.label = "Lab [*] 2 &Co";
    folder.recording(metadata);
    f.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.window));
    ASSERT_TRUE(f.openReadyHere(folder.path));
    EXPECT_EQ(f.window->windowHandle()->title().toStdString(), "Lab [*] 2 &Co");

    WindowFixture live;
    live.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(live.window));
    live.live(capturing(), "Lobby [*]");
    live.show(capturing());
    EXPECT_EQ(live.window->windowHandle()->title().toStdString(), "Lobby [*]");
}

TEST(SessionWindow, ClosingWhileCapturingAsksAndStopsFirst) {
    WindowFixture f;
    f.window->show();
    auto& run = f.live(capturing());
    f.show(capturing());
    EXPECT_FALSE(f.window->close());
    ASSERT_TRUE(f.window->question());
    EXPECT_EQ(f.window->question()->text(), QStringLiteral("The radios are still capturing"));
    EXPECT_EQ(testing::shownText(f.window->question()->informativeText()), QStringLiteral("Leaving stops the recording now."));
    // Cancel keeps the window and the capture.
    QTest::mouseClick(button(*f.window->question(), "cancel"), Qt::LeftButton);
    f.settleEvents();
    EXPECT_FALSE(f.window->question());
    EXPECT_FALSE(f.st().leaveWait() == std::nullopt);
    EXPECT_EQ(run.count("stopToLeave"), 0u);
    ASSERT_TRUE(f.window);
    // Asked again, Stop and Leave: the bar waits for the sensor.
    EXPECT_FALSE(f.window->close());
    ASSERT_TRUE(f.window->question());
    QTest::mouseClick(button(*f.window->question(), "stopAndLeave"), Qt::LeftButton);
    EXPECT_EQ(run.count("stopToLeave"), 1u);
    f.settleEvents();
    EXPECT_FALSE(f.window->question());
    auto* bar = f.window->sessionView()->detail()->leavingBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->text(), QStringLiteral("Closing once the radios have stopped."));
    EXPECT_TRUE(f.window->isVisible());
    // The radios stop and the sensor is let go: the window closes.
    auto stopped = runState(Phase::Finished{});
    f.show(stopped);
    EXPECT_FALSE(f.st().holdsSensor());
    f.settleEvents();
    EXPECT_FALSE(f.window) << "the window closed";
}

// Stop and Leave while the session still connects: no sensor is held yet, but the run captures
// until the stop reaches it. The close or the quit waits for that and is asked once.
TEST(SessionWindow, LeavingASessionThatStillConnectsAsksOnce) {
    for (const bool quitting : {false, true}) {
        SCOPED_TRACE(quitting ? "quit" : "close");
        WindowFixture f;
        f.window->show();
        auto& run = f.live(runState());
        ASSERT_EQ(f.st().leaveWait(), LiveRun::Wait::capture);
        ASSERT_FALSE(f.st().holdsSensor());
        int questions = 0;
        const auto ask = [&] {
            if (quitting) return Termination::mayTerminate({f.window.data()});
            return f.window->close();
        };
        bool quitted = false;
        f.onQuit = [&] { quitted = ask(); };
        EXPECT_FALSE(ask());
        ASSERT_TRUE(f.window->question());
        ++questions;
        QTest::mouseClick(button(*f.window->question(), "stopAndLeave"), Qt::LeftButton);
        EXPECT_EQ(run.count("stopToLeave"), 1u);
        f.settleEvents();
        if (f.window && f.window->question()) ++questions;
        EXPECT_EQ(questions, 1) << "asked again while the stop was on its way";
        ASSERT_TRUE(f.window);
        auto* bar = f.window->sessionView()->detail()->leavingBar();
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->text(), quitting ? QStringLiteral("Quitting once the radios have stopped.")
                                        : QStringLiteral("Closing once the radios have stopped."));
        // The stop reaches the run: it ends before it ran, and the request goes through.
        f.show(runState(Phase::Failed{"Ended before the session ran"}));
        f.settleEvents();
        EXPECT_FALSE(f.window && f.window->question());
        if (quitting) {
            EXPECT_EQ(f.quits, 1);
            EXPECT_TRUE(quitted);
        } else {
            EXPECT_FALSE(f.window) << "the window closed";
        }
    }
}

TEST(SessionWindow, ClosingWhileTheBarWaitsToStartTakesThePlaceOfTheStart) {
    WindowFixture f;
    f.window->show();
    f.live(capturing());
    f.show(capturing());
    f.window->requestStart(testing::LiveFixture::start());
    ASSERT_TRUE(f.window->question());
    QTest::mouseClick(button(*f.window->question(), "stopAndLeave"), Qt::LeftButton);
    f.settleEvents();
    auto* bar = f.window->sessionView()->detail()->leavingBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->text(), QStringLiteral("Starting the new session once the radios have stopped."));
    EXPECT_FALSE(f.window->close());
    EXPECT_FALSE(f.window->question()) << "no second question while stopping";
    EXPECT_EQ(bar->text(), QStringLiteral("Closing once the radios have stopped."));
    f.show(runState(Phase::Finished{}));
    f.settleEvents();
    EXPECT_FALSE(f.window);
    EXPECT_EQ(f.runs.size(), 1u) << "no new session started";
}

TEST(SessionWindow, TheMistWaitShowsItsBarAndLeaveNowOrCancel) {
    auto polled = testing::mistState();
    polled.polling = true;
    polled.stopped = 5;
    auto waiting = runState(Phase::Finished{});
    waiting.mist = polled;
    auto in = waiting;
    in.mist->polling = false;
    {
        WindowFixture f;
        f.window->show();
        auto& run = f.live(capturing());
        f.show(waiting);
        ASSERT_EQ(f.st().leaveWait(), LiveRun::Wait::mist);
        EXPECT_FALSE(f.window->close());
        EXPECT_FALSE(f.window->question()) << "nothing to ask while Mist is awaited";
        auto* bar = f.window->sessionView()->detail()->leavingBar();
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->text(),
                  QStringLiteral("Closing once Mist\u2019s late events are in, about a minute after Stop."));
        // Cancel: the bar goes, the window stays.
        QTest::mouseClick(bar->cancelButton(), Qt::LeftButton);
        EXPECT_FALSE(f.window->sessionView()->detail()->leavingBar());
        EXPECT_TRUE(f.window->isVisible());
        // Asked again, Leave Now cuts Mist off; once its events are in, the window closes.
        EXPECT_FALSE(f.window->close());
        bar = f.window->sessionView()->detail()->leavingBar();
        ASSERT_TRUE(bar);
        QTest::mouseClick(bar->leaveNowButton(), Qt::LeftButton);
        EXPECT_EQ(run.count("cutOffMist"), 1u);
        f.show(in);
        f.settleEvents();
        EXPECT_FALSE(f.window);
    }
    // A finished session that waits for nothing closes at once.
    WindowFixture f;
    f.window->show();
    f.live(capturing());
    f.show(in);
    EXPECT_TRUE(f.window->close());
    f.settleEvents();
    EXPECT_FALSE(f.window);
}

// Closing the last window right after Stop quits the application at once, with no live session
// left in any window; the run that window left still gets the quit's bound to end, and what it
// writes on its way out is on disk when the quit goes on.
TEST(SessionWindow, AQuitAwaitsTheRunOfAWindowClosedJustBefore) {
    using Clock = std::chrono::steady_clock;
    Folder recording("recorded");
    const auto judged = recording.path / "judged.json";
    WindowFixture f;
    f.window->show();
    auto& run = f.live(capturing());
    f.show(runState(Phase::Finished{}));
    run.hangs = true;
    EXPECT_TRUE(f.window->close()) << "a finished session waits for nothing";
    f.settleEvents();
    ASSERT_FALSE(f.window);
    EXPECT_EQ(run.count("end"), 1u);
    const auto began = Clock::now();
    SessionWindow::endForQuit({}, 0.2);
    EXPECT_GE(Clock::now() - began, std::chrono::milliseconds(200)) << "the run's end was not waited for";
    // The run's last work, then its end, on its own thread.
    std::thread executor([&] {
        std::ofstream(judged) << "{}";
        run.finishEnd();
    });
    SessionWindow::endForQuit({}, 60);
    EXPECT_TRUE(fs::exists(judged));
    executor.join();
}

// The quit's end stops the sensor's work it waits for as it begins, and closes the diagnostics'
// gate once its wait is over: a write through it then places nothing and leaves nothing.
TEST(SessionWindow, TheQuitStopsTheSensorsWorkAndClosesTheDiagnosticsGate) {
    Folder chosen("chosen");
    WindowFixture f;
    EXPECT_FALSE(SessionStore::quitStop().stop_requested());
    SessionWindow::endForQuit({f.window.data()}, 0);
    EXPECT_TRUE(SessionStore::quitStop().stop_requested());
    EXPECT_THROW(writeFileAtomically(chosen.path / "d.txt", "diagnostics", TemporaryGate::shared()), CancellationError);
    EXPECT_TRUE(fs::is_empty(chosen.path));
}

TEST(SessionWindow, AQuitWithTwoCapturingWindowsAsksInTurn) {
    WindowFixture one, two;
    for (auto* f : {&one, &two}) {
        f->window->show();
        f->live(capturing());
        f->show(capturing());
    }
    const auto ask = [&] { return Termination::mayTerminate({one.window.data(), two.window.data()}); };
    bool quitted = false;
    one.onQuit = two.onQuit = [&] { quitted = ask(); };
    EXPECT_FALSE(ask());
    ASSERT_TRUE(one.window->question());
    EXPECT_FALSE(two.window->question()) << "the second is not asked before the first lets go";
    QTest::mouseClick(button(*one.window->question(), "stopAndLeave"), Qt::LeftButton);
    one.settleEvents();
    EXPECT_EQ(one.window->sessionView()->detail()->leavingBar()->text(),
              QStringLiteral("Quitting once the radios have stopped."));
    one.show(runState(Phase::Finished{}));
    one.settleEvents();
    EXPECT_EQ(one.quits, 1);
    EXPECT_FALSE(quitted);
    ASSERT_TRUE(two.window->question()) << "now the second window holds the quit";
    QTest::mouseClick(button(*two.window->question(), "stopAndLeave"), Qt::LeftButton);
    two.show(runState(Phase::Finished{}));
    two.settleEvents();
    EXPECT_EQ(two.quits, 1);
    EXPECT_TRUE(quitted);
}

TEST(SessionWindow, ThePaneCommandsReachTheViewAndANewReadyStartsAtTheOverview) {
    WindowFixture f;
    Folder a("a"), b("b");
    a.recording(std::nullopt);
    b.recording(std::nullopt);
    ASSERT_TRUE(f.openReadyHere(a.path));
    auto* surroundings = f.commands.paneAction(Pane::surroundings);
    ASSERT_TRUE(surroundings);
    EXPECT_EQ(surroundings->shortcut(), QKeySequence(QStringLiteral("Ctrl+4")));
    f.commands.refresh();
    surroundings->trigger();
    EXPECT_EQ(f.window->sessionView()->panes().pane(), Pane::surroundings);
    EXPECT_EQ(f.window->sessionView()->detail()->content()->objectName(), QStringLiteral("SurroundingsPane"));
    QPointer<SessionView> first = f.window->sessionView();
    // A change of the store while ready keeps the view and its choice.
    f.st().setLabel("renamed");
    EXPECT_EQ(f.window->sessionView(), first.data());
    // Another recording: a new view, at the Overview again.
    f.window->requestOpen(b.path);
    EXPECT_FALSE(f.window->sessionView());
    ASSERT_TRUE(f.releaseUntil([&] { return f.st().state() == SessionStore::State::ready(); }));
    ASSERT_TRUE(f.window->sessionView());
    EXPECT_NE(f.window->sessionView(), first.data());
    EXPECT_EQ(f.window->sessionView()->panes().pane(), Pane::overview);
    EXPECT_EQ(f.window->sessionView()->detail()->content()->objectName(), QStringLiteral("OverviewPane"));
}

TEST(SessionWindow, TheSidebarListsTheSettingsFolderAndItsLinkShowsTheSettings) {
    WindowFixture f;
    const auto startedAt = [](double started) {
        SessionMetadata metadata;
        metadata.started = started;
        return metadata;
    };
    Folder a("a");
    a.recording(startedAt(1'700'000'000));
    const auto other = a.path.parent_path() / "other";
    std::filesystem::create_directories(other);
    SessionDirectory(other).writeMetadata(startedAt(1'700'086'400));
    f.settings.setRecordingFolder(QString::fromStdString(a.path.parent_path().string()));
    ASSERT_TRUE(f.openReadyHere(a.path));
    f.window->show();
    auto* sidebar = f.window->sessionView()->sidebar();
    // The recording on screen is not among the recent ones.
    QTRY_COMPARE(sidebar->findChildren<SidebarRecent*>().size(), 1);
    QTest::mouseClick(sidebar->findChild<QAbstractButton*>("footerSettings"), Qt::LeftButton);
    EXPECT_EQ(f.settingsShown, 1);
    // The Overview looks for earlier recordings in the same folder.
    auto* overview = qobject_cast<OverviewPane*>(f.window->sessionView()->detail()->content());
    ASSERT_TRUE(overview);
    EXPECT_EQ(overview->settings(), &f.settings);
    StorePort::qt()->waitForDone();
}

TEST(SessionWindow, Screenshots) {
    WindowFixture f;
    f.window->resize(1000, 700);
    f.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.window));
    shoot(*f.window, "window-empty");
    Folder a("Office-2026-01-02");
    a.recording(std::nullopt);
    f.st().open(a.path);
    shoot(*f.window, "window-loading");
    f.st().open(a.path.parent_path() / "missing");
    ASSERT_TRUE(f.releaseUntil([&] { return f.st().state().kind == SessionStore::State::Kind::failed; }));
    shoot(*f.window, "window-failed");
    ASSERT_TRUE(f.openReadyHere(a.path));
    shoot(*f.window, "window-ready-light");
    applyAppearance(Appearance::dark);
    shoot(*f.window, "window-ready-dark");
    applyAppearance(Appearance::light);
    f.live(capturing(), "Lobby");
    f.show(capturing());
    // The live controls take the playback controls' place in the view that stays.
    auto* controls = f.window->sessionView()->controls()->controls();
    ASSERT_TRUE(controls);
    EXPECT_EQ(controls->objectName(), QStringLiteral("LiveControls"));
    EXPECT_TRUE(controls->isVisible());
    QTRY_VERIFY(controls->width() > 100);
    shoot(*f.window, "window-live-before-snapshot");
    f.show(capturing());
    f.s->handleChange(testing::snapshotChange(capturing(), 20), f.s->token());
    ASSERT_TRUE(f.releaseUntil([&] { return f.st().snapshot().has_value(); }));
    shoot(*f.window, "window-live-after-snapshot");
    EXPECT_FALSE(f.window->close());
    ASSERT_TRUE(f.window->question());
    QTest::mouseClick(button(*f.window->question(), "stopAndLeave"), Qt::LeftButton);
    f.settleEvents();
    shoot(*f.window, "window-leaving-bar");
    applyAppearance(Appearance::system);
}

} // namespace
} // namespace veltrane
