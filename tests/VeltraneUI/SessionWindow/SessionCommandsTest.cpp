/*
 * Checks the one set of menu actions that serves several windows, and the writing of diagnostics
 * behind one of them. A window publishes a SessionActions record and, while it shows a session, a
 * PaneState; SessionCommands looks up the active window through a callback, enables its items from
 * that window's record on refresh, and looks the record up again on a click. The Commands helper
 * replaces the active window with a plain pointer and logs what ran. The diagnostics tests call
 * writeDiagnostics directly, which reports through a callback once the write has ended, or stays
 * silent when the quit has closed the gate.
 */
#include "SessionCommands.hpp"

#include "Screens.hpp"
#include "StoreFixture.hpp"

#include "capturefiles/AtomicFile.hpp"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace veltrane {
namespace {

using Command = SessionCommands::Command;

// Commands whose active window is the test's choice, and actions that note their window's name.
struct Commands {
    SessionCommands commands;
    QWidget* active = nullptr;
    std::vector<std::string> ran;
    Commands() {
        // The callback reads the pointer at the time of the call, so a test changes the active
        // window by assigning active. It captures this object, which therefore has to stay where
        // it was built.
        commands.activeWindow = [this] { return active; };
    }
    SessionActions actions(const std::string& window, bool all = true) {
        auto noting = [this, window](const std::string& what) {
            return [this, window, what] { ran.push_back(window + " " + what); };
        };
        // The four empty places are the optional actions; an empty function means the window does
        // not offer that command, and its menu item is disabled. The other four are filled in
        // every record.
        SessionActions a{noting("open"), noting("newLive"), noting("import"), {}, {}, {}, {}, noting("diagnostics")};
        if (all) {
            a.exportReport = noting("export");
            a.shutDownSensor = noting("shutDown");
            a.mark = noting("mark");
            a.copySummary = noting("copy");
        }
        return a;
    }
    std::map<Command, bool> enabled() {
        // Assigning active tells nobody, so the items have to be brought up to date before they
        // are read.
        commands.refresh();
        std::map<Command, bool> all;
        for (auto c : {Command::newSession, Command::newWindow, Command::openRecording, Command::copySummary,
                       Command::close, Command::importCapture, Command::exportReport, Command::shutDownSensor,
                       Command::mark, Command::exportDiagnostics, Command::quit})
            all[c] = commands.action(c)->isEnabled();
        return all;
    }
};

// The expected state of the eleven commands. New window, close, diagnostics and quit stay enabled
// with no window at all; new session, open and import need some published record; the remaining
// four each depend on their own action.
std::map<Command, bool> enabling(bool any, bool exportReport, bool shutDown, bool mark, bool copy) {
    return {{Command::newSession, any},     {Command::newWindow, true},          {Command::openRecording, any},
            {Command::copySummary, copy},    {Command::close, true},              {Command::importCapture, any},
            {Command::exportReport, exportReport}, {Command::shutDownSensor, shutDown}, {Command::mark, mark},
            {Command::exportDiagnostics, true}, {Command::quit, true}};
}

TEST(SessionCommands, EnablingFollowsTheActiveWindowsActions) {
    Commands c;
    QWidget window, settings;
    EXPECT_EQ(c.enabled(), enabling(false, false, false, false, false)) << "no window";
    c.active = &settings; // a window that publishes nothing
    EXPECT_EQ(c.enabled(), enabling(false, false, false, false, false)) << "no actions";

    c.commands.publish(&window, c.actions("w"));
    c.active = &window;
    EXPECT_EQ(c.enabled(), enabling(true, true, true, true, true)) << "all";

    struct Absent {
        const char* name;
        // A pointer to member lets a table row name the one action to remove, so the same loop
        // body covers the four optional actions.
        std::function<void()> SessionActions::* member;
        std::map<Command, bool> expected;
    };
    const std::vector<Absent> absent{
        {"export", &SessionActions::exportReport, enabling(true, false, true, true, true)},
        {"shut down", &SessionActions::shutDownSensor, enabling(true, true, false, true, true)},
        {"mark", &SessionActions::mark, enabling(true, true, true, false, true)},
        {"copy", &SessionActions::copySummary, enabling(true, true, true, true, false)},
    };
    for (const auto& a : absent) {
        SCOPED_TRACE(a.name);
        QWidget other;
        auto actions = c.actions("other");
        actions.*a.member = {};
        c.commands.publish(&other, actions);
        c.active = &other;
        EXPECT_EQ(c.enabled(), a.expected);
        // A click on the item whose action is absent does nothing.
        c.ran.clear();
        for (auto command : {Command::exportReport, Command::shutDownSensor, Command::mark, Command::copySummary})
            c.commands.action(command)->trigger();
        // Four items are triggered and one has no action, which leaves three entries in the log.
        EXPECT_EQ(c.ran.size(), 3u);
    }
    // The windows of the loop are gone by now, and with no active window the items must fall back
    // to the state they had at the start.
    c.active = nullptr;
    EXPECT_EQ(c.enabled(), enabling(false, false, false, false, false)) << "window gone";
}

TEST(SessionCommands, AClickRunsTheRecordActiveAtThatMoment) {
    Commands c;
    QWidget first, second;
    c.commands.publish(&first, c.actions("first"));
    c.commands.publish(&second, c.actions("second"));
    c.active = &first;
    c.commands.refresh();
    c.commands.action(Command::mark)->trigger();
    c.active = &second; // no refresh between: the click itself reads the active record
    c.commands.action(Command::mark)->trigger();
    c.commands.action(Command::openRecording)->trigger();
    c.commands.action(Command::exportDiagnostics)->trigger();
    EXPECT_EQ(c.ran, (std::vector<std::string>{"first mark", "second mark", "second open", "second diagnostics"}));

    // An equal set of optional actions keeps the record; a new set renews it.
    c.ran.clear();
    // This record offers the same optional actions as the one before, so the earlier closures stay
    // in place and the click logs "second mark", not "second again mark". A window therefore
    // cannot count on a new publish to replace what its closures captured.
    c.commands.publish(&second, c.actions("second again"));
    c.commands.action(Command::mark)->trigger();
    auto fewer = c.actions("second renewed");
    // Taking one action away changes the set, so the whole record is replaced, including mark,
    // which was present both times.
    fewer.shutDownSensor = {};
    c.commands.publish(&second, fewer);
    c.commands.action(Command::mark)->trigger();
    EXPECT_EQ(c.ran, (std::vector<std::string>{"second mark", "second renewed mark"}));
}

TEST(SessionCommands, WithoutASessionWindowDiagnosticsGoWithoutAFolderAndCloseDoesNothing) {
    Commands c;
    int alone = 0;
    c.commands.exportDiagnosticsAlone = [&] { ++alone; };
    // No window is active, so there is no record to run and the command falls back to
    // exportDiagnosticsAlone.
    c.commands.action(Command::exportDiagnostics)->trigger();
    EXPECT_EQ(alone, 1);
    c.commands.action(Command::close)->trigger(); // no key window: nothing, no error

    QWidget window;
    window.show();
    c.active = &window;
    // The window has published no actions, yet it closes: this command acts on the active widget
    // itself and needs no record.
    c.commands.action(Command::close)->trigger();
    EXPECT_FALSE(window.isVisible());
    int windows = 0, quits = 0;
    c.commands.openWindow = [&] { ++windows; };
    c.commands.quit = [&] { ++quits; };
    c.commands.action(Command::newWindow)->trigger();
    c.commands.action(Command::quit)->trigger();
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(quits, 1);
}

TEST(SessionCommands, PaneItemsNeedASessionView) {
    Commands c;
    QWidget start, session;
    c.commands.publish(&start, c.actions("start"));
    c.commands.publish(&session, c.actions("session"));
    PaneState panes;
    c.commands.setPanes(&session, &panes);

    c.active = &start; // the start view: actions, no panes
    c.commands.refresh();
    EXPECT_FALSE(c.commands.paneAction(Pane::surroundings)->isEnabled());
    // The number follows the pane's place in the menu, surroundings being the fourth, and the
    // shortcut is there even while the item is disabled.
    EXPECT_EQ(c.commands.paneAction(Pane::surroundings)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_4));

    c.active = &session;
    c.commands.refresh();
    EXPECT_TRUE(c.commands.paneAction(Pane::surroundings)->isEnabled());
    c.commands.paneAction(Pane::surroundings)->trigger();
    EXPECT_EQ(panes.pane(), Pane::surroundings);
    // Capture is missing from the sidebar but can still be reached from the menu, as the sixth
    // item.
    c.commands.paneAction(Pane::capture)->trigger();
    EXPECT_EQ(panes.pane(), Pane::capture);
    // The session view goes (the window shows the start view again).
    c.commands.setPanes(&session, nullptr);
    // No refresh is called in between: taking the panes away has to update the items by itself, or
    // a click could reach a PaneState that no longer exists.
    EXPECT_FALSE(c.commands.paneAction(Pane::overview)->isEnabled());
    EXPECT_EQ(c.commands.paneAction(Pane::capture)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_6));
}

TEST(SessionCommands, TwoMenuBarsShareOneActionAndTheirMenusAreDrawn) {
    Commands c;
    QMainWindow first, second;
    c.commands.populate(*first.menuBar());
    c.commands.populate(*second.menuBar());
    auto* item = c.commands.action(Command::exportReport);
    // Both menus hold the very same QAction, so enabling it or changing its shortcut once shows in
    // both windows. A count of 1 also rules out that the second populate added it to the first
    // menu again.
    EXPECT_EQ(first.findChild<QMenu*>("fileMenu")->actions().count(item), 1);
    EXPECT_EQ(second.findChild<QMenu*>("fileMenu")->actions().count(item), 1);
    std::vector<QString> titles;
    for (auto* menu : first.menuBar()->actions()) titles.push_back(menu->text());
    EXPECT_EQ(titles, (std::vector<QString>{"File", "Edit", "View", "Help"}));

    QWidget session;
    auto actions = c.actions("session");
    // Leaves one item disabled so that the picture of the file menu shows both looks.
    actions.shutDownSensor = {};
    c.commands.publish(&first, actions);
    PaneState panes(Pane::timeline);
    c.commands.setPanes(&first, &panes);
    c.active = &first;
    c.commands.refresh();

    first.setCentralWidget(new QWidget);
    first.resize(480, 120);
    first.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&first));
    testing::saveShot(testing::grabbed(first), "session-menubar.png");
    for (const char* name : {"fileMenu", "viewMenu"}) {
        auto* menu = first.findChild<QMenu*>(name);
        // Unlike exec, popup returns at once, which lets the test wait for the menu to appear and
        // grab it.
        menu->popup(first.mapToGlobal(QPoint(0, first.menuBar()->height())));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        const auto shot = testing::grabbed(*menu);
        EXPECT_GT(shot.height(), 100) << name;
        testing::saveShot(shot, QString("session-menu-%1.png").arg(name));
        menu->hide();
    }
}

TEST(SessionCommands, DiagnosticsAreWrittenOrTheirFailureTold) {
    namespace fs = std::filesystem;
    // The process id keeps test binaries that run at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("veltrane-diagnostics-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // The outer optional says whether the callback has run, the inner one carries the failure
    // text. A successful write thus gives an engaged outer value holding nullopt, which differs
    // from not having been told yet.
    std::optional<std::optional<std::string>> written, failed;
    writeDiagnostics(folder / "Veltrane diagnostics.txt", std::nullopt, std::nullopt,
                     [&](std::optional<std::string> failure) { written = failure; });
    writeDiagnostics(folder / "missing" / "d.txt", std::nullopt, std::nullopt,
                     [&](std::optional<std::string> failure) { failed = failure; });
    // The waiting macro keeps the event loop turning, which the callbacks may need to arrive, and
    // both results must be in before either is read.
    QTRY_VERIFY_WITH_TIMEOUT(written && failed, 60000);
    EXPECT_EQ(*written, std::nullopt);
    std::ifstream in(folder / "Veltrane diagnostics.txt");
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(text.find("# Veltrane diagnostics"), std::string::npos);
    ASSERT_TRUE(*failed);
    EXPECT_NE((*failed)->find("d.txt"), std::string::npos) << **failed;
    // A missing parent folder is reported as a failure and must not be created on the way.
    EXPECT_FALSE(fs::exists(folder / "missing"));
    fs::remove_all(folder);
}

// Past the quit's wait (its gate closed) the diagnostics are left out of the folder the user chose,
// named in the log: neither the file nor its temporary is there, and no alert is asked for.
TEST(SessionCommands, DiagnosticsAskedAtTheQuitAreLeftOutAndLogged) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("veltrane-diagnostics-quit-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // Log lines are read from this id on, so entries of earlier tests cannot satisfy the search
    // below.
    const auto since = testing::lastLogID();
    // The gate is closed before the write is asked for, so the write cannot slip through ahead of
    // it.
    TemporaryGate::shared().close();
    bool told = false;
    writeDiagnostics(folder / "d.txt", std::nullopt, std::nullopt, [&](std::optional<std::string>) { told = true; });
    // The quit's wait holds the write's end: it has ended once this returns.
    SessionStore::awaitQuit({}, std::chrono::steady_clock::now() + std::chrono::seconds(60));
    // Gives a callback that was wrongly posted the chance to run; without this, told would be
    // false simply because nothing had been delivered.
    QCoreApplication::processEvents();
    // The gate is shared by the whole process, and left closed it would make later writes in this
    // test binary be left out too.
    TemporaryGate::shared().reopen();
    EXPECT_FALSE(told);
    EXPECT_TRUE(fs::is_empty(folder)) << "a file or a temporary stayed";
    const auto lines = testing::storeLines(since);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const LogEntry& line) {
        return line.message == "diagnostics to " + (folder / "d.txt").string() +
                                   " left out: the application quit before they were written";
    }));
    fs::remove_all(folder);
}

} // namespace
} // namespace veltrane
