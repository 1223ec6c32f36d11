// A label given through a recording card's menu reaches every list of recordings: the start
// window's own and the sidebar of another window, both loading the same folder written by the store.
// Both lists are read again while a card's menu or its rename dialog is open (the real menu and
// dialog, driven from inside their own event loops), and an equal list keeps its cards.
#include "SessionSidebar.hpp"

#include "AppSettings.hpp"
#include "InUse.hpp"
#include "LoadsRecordings.hpp"
#include "RecordingMenu.hpp"
#include "SettingsBackend.hpp"
#include "StartFixtures.hpp"
#include "StartRecordings.hpp"
#include "StartView.hpp"
#include "StoreFixture.hpp"
#include "StorePort.hpp"

#include "recording/SessionDirectory.hpp"
#include "recording/SessionRecordLock.hpp"
#include "VeltraneUI/support/Gate.hpp"
#include "VeltraneUI/support/WhenUp.hpp"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

using uitest::whenUp;

std::vector<QString> heads(const QWidget& view) {
    std::vector<QString> found;
    for (auto* card : view.findChildren<RecentCard*>()) found.push_back(card->headText());
    return found;
}

std::vector<QString> titles(const QWidget& sidebar) {
    std::vector<QString> found;
    for (auto* row : sidebar.findChildren<SidebarRecent*>()) found.push_back(row->accessibleName());
    return found;
}

// The start window and, in a window of its own, a session window's sidebar, both on one folder of
// three recordings, newest first: 2023-11-12, 2023-11-11, 2023-11-10. Their menus use the
// application's own dialogs.
struct TwoLists {
    RecordingsFolder folder;
    AppSettings settings{std::make_shared<MemorySettingsBackend>(), ArgumentDomain()};
    RecordingsInUse inUse;
    QWidget first;
    StartView* start;
    StoreFixture fixture;
    PaneState panes;
    QWidget second;
    SessionSidebar* sidebar;

    TwoLists() {
        for (int i = 0; i < 3; ++i) folder.recording("2023-11-1" + std::to_string(i), session(1'700'000'000 + i * 86400));
        settings.setRecordingFolder(QString::fromStdString(folder.path.string()));
        start = new StartView(settings, {}, &first, &inUse);
        (new QVBoxLayout(&first))->addWidget(start);
        first.resize(1200, 800);
        first.show();
        sidebar = new SessionSidebar(*fixture.store, panes, {}, &second, &settings, &inUse);
        second.resize(230, 700);
        second.show();
    }
    ~TwoLists() { StorePort::qt()->waitForDone(); }
    bool loaded(std::size_t count) const {
        return QTest::qWaitFor([&] {
            return std::size_t(start->findChildren<RecentCard*>().size()) == count &&
                   std::size_t(sidebar->findChildren<SidebarRecent*>().size()) == count;
        }, 10000);
    }
    // The middle recording's view in either list.
    QWidget* middle(bool inSidebar) const {
        if (inSidebar) return sidebar->findChildren<SidebarRecent*>().at(1);
        return start->findChildren<RecentCard*>().at(1);
    }
    // A recording arrives (another window's import ended) and every list reads the folder again.
    void arrive() {
        folder.recording("2023-11-20", session(1'700'000'000 + 10 * 86400));
        inUse.noteChange();
    }
    std::optional<std::string> label(const char* name) const {
        return SessionDirectory(folder.path / name).readMetadata().value().label;
    }
};

// Right-clicks the view; the menu runs its own event loop until it closes.
void rightClick(QWidget* view) {
    const QPoint at(10, 10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->mapToGlobal(at));
    QApplication::sendEvent(view, &event);
}

QMenu* openMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

} // namespace

TEST(RenameEndToEnd, BothListsReadAgainUnderAnOpenRenameDialog) {
    struct Case {
        const char* name;
        bool fromSidebar;
        bool removed; // the recording itself went meanwhile (another window moved it to the trash)
    };
    for (const auto& c : {Case{"start window", false, false}, Case{"sidebar", true, false},
                          Case{"start window, recording gone", false, true}}) {
        SCOPED_TRACE(c.name);
        TwoLists f;
        ASSERT_TRUE(f.loaded(3));
        QPointer<QWidget> card = f.middle(c.fromSidebar);
        bool rebuilt = false;
        std::optional<QString> failure;
        whenUp<QMenu>([&](QMenu* menu) {
            auto* rename = menu->findChild<QAction*>("rename");
            ASSERT_NE(rename, nullptr);
            // Inside the dialog's loop: both lists are read again, then "Rename" is pressed.
            whenUp<RenameDialog>([&](RenameDialog* dialog) {
                if (c.removed) {
                    fs::remove_all(f.folder.path / "2023-11-11");
                    f.inUse.noteChange();
                } else {
                    f.arrive();
                }
                rebuilt = f.loaded(c.removed ? 2 : 4) && !card;
                dialog->findChild<QLineEdit*>("label")->setText("Kitchen desk");
                if (c.removed)
                    whenUp<QMessageBox>([&](QMessageBox* box) {
                        failure = box->informativeText();
                        box->accept();
                    });
                QTest::mouseClick(dialog->findChild<QPushButton*>("rename"), Qt::LeftButton);
            });
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(rename).center());
        });
        rightClick(card);
        EXPECT_TRUE(rebuilt) << "the lists were made again while the dialog was open";
        if (c.removed) {
            QTRY_VERIFY2(failure, "the failure alert, on the window");
            EXPECT_TRUE(failure->contains("No such file or directory")) << failure->toStdString();
            EXPECT_FALSE(fs::exists(f.folder.path / "2023-11-11"));
            continue;
        }
        QTRY_COMPARE(f.label("2023-11-11"), std::optional<std::string>("Kitchen desk"));
        EXPECT_FALSE(failure);
        const std::vector<QString> shown = {"A4:83:E7:11:22:33", "A4:83:E7:11:22:33", "Kitchen desk", "A4:83:E7:11:22:33"};
        QTRY_COMPARE(heads(*f.start), shown);
        QTRY_COMPARE(titles(*f.sidebar), shown);
    }
}

TEST(RenameEndToEnd, BothListsReadAgainUnderAnOpenMenu) {
    for (const bool fromSidebar : {false, true}) {
        SCOPED_TRACE(fromSidebar ? "sidebar" : "start window");
        TwoLists f;
        ASSERT_TRUE(f.loaded(3));
        QPointer<QWidget> card = f.middle(fromSidebar);
        bool rebuilt = false;
        bool leftOpen = false;
        QPointer<QMenu> menu;
        whenUp<QMenu>([&](QMenu* open) {
            menu = open;
            f.arrive();
            rebuilt = f.loaded(4) && !card;
            // Its card is gone: the menu closed with it, and nothing is left open. Looked at before
            // anything is closed here; the close only keeps a failing run from waiting in the menu.
            leftOpen = openMenu() != nullptr || (menu && menu->isVisible());
            if (openMenu()) openMenu()->close();
        });
        rightClick(card);
        EXPECT_TRUE(rebuilt);
        EXPECT_FALSE(leftOpen) << "the menu stayed open after its card went";
        EXPECT_FALSE(menu) << "the menu does not outlive its opening";
        EXPECT_EQ(openMenu(), nullptr);
        EXPECT_EQ(f.inUse.changes(), 1) << "nothing chosen, nothing changed";
    }
}

TEST(RenameEndToEnd, AnEqualListKeepsEveryCardAndRow) {
    TwoLists f;
    ASSERT_TRUE(f.loaded(3));
    std::vector<QPointer<QWidget>> views;
    for (auto* card : f.start->findChildren<RecentCard*>()) views.emplace_back(card);
    for (auto* row : f.sidebar->findChildren<SidebarRecent*>()) views.emplace_back(row);
    ASSERT_EQ(views.size(), 6u);
    // Handed to both windows as a scan gives it: the same summaries, each in a box of its own.
    const auto shown = f.start->recordings();
    const auto again = [&] {
        std::vector<RecentRecording> list;
        for (const auto& recording : shown) list.emplace_back(*recording);
        return list;
    };
    setRecentRecordings(&f.first, again());
    setRecentRecordings(&f.second, again());
    f.inUse.noteChange();
    ASSERT_EQ(f.start->recordings(), again());
    for (const auto& view : views) EXPECT_TRUE(view) << "an equal list rebuilds nothing";
    // One summary that differs makes the lists anew.
    auto changed = again();
    changed[1].edit([](auto& fields) { fields.label = "Hall"; });
    setRecentRecordings(&f.first, changed);
    setRecentRecordings(&f.second, changed);
    f.inUse.noteChange();
    for (const auto& view : views) EXPECT_FALSE(view);
    EXPECT_EQ(heads(*f.start)[1], "Hall");
    EXPECT_EQ(titles(*f.sidebar)[1], "Hall");
}

TEST(RenameEndToEnd, ANewLabelReloadsTheStartWindowAndAnotherWindowsSidebar) {
    RecordingsFolder folder;
    const char* clients[] = {"a4:83:e7:00:00:01", "a4:83:e7:00:00:02", "a4:83:e7:00:00:03"};
    for (int i = 0; i < 3; ++i)
        folder.recording("2023-11-1" + std::to_string(i), session(1'700'000'000 + i * 86400, clients[i]));
    AppSettings settings(std::make_shared<MemorySettingsBackend>(), ArgumentDomain());
    settings.setRecordingFolder(QString::fromStdString(folder.path.string()));
    RecordingsInUse inUse;
    ScriptedDialogs dialogs;

    QWidget first;
    auto* start = new StartView(settings, {}, &first, &inUse, &dialogs);
    (new QVBoxLayout(&first))->addWidget(start);
    first.resize(1200, 800);
    first.show();

    StoreFixture fixture;
    PaneState panes;
    QWidget second;
    auto* sidebar = new SessionSidebar(*fixture.store, panes, {}, &second, &settings, &inUse);
    second.resize(230, 700);
    second.show();

    const std::vector<QString> newestFirst = {"A4:83:E7:00:00:03", "A4:83:E7:00:00:02", "A4:83:E7:00:00:01"};
    QTRY_COMPARE(heads(*start), newestFirst);
    QTRY_COMPARE(titles(*sidebar), newestFirst);

    // The middle one renamed through its card's menu.
    auto* card = start->findChildren<RecentCard*>()[1];
    auto* menu = card->findChild<RecordingMenu*>();
    ASSERT_TRUE(menu);
    dialogs.answer = "Kitchen desk";
    const auto popup = menu->makeMenu();
    auto* rename = popup->findChild<QAction*>("rename");
    ASSERT_TRUE(rename);
    menu->choose(rename);
    QTRY_COMPARE(inUse.changes(), 1);
    const auto written = SessionDirectory(folder.path / "2023-11-11").readMetadata();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->label, "Kitchen desk");

    const std::vector<QString> renamed = {"A4:83:E7:00:00:03", "Kitchen desk", "A4:83:E7:00:00:01"};
    QTRY_COMPARE(heads(*start), renamed);
    QTRY_COMPARE(titles(*sidebar), renamed);
    StorePort::qt()->waitForDone();
}

// Another folder's session.json write held in its sync, as a slow disk holds it: a rename leaves
// the window turning, and its label shows in both lists while that write still waits.
TEST(RenameEndToEnd, ARenameWaitsForNoOtherFoldersWrite) {
    TwoLists f;
    ASSERT_TRUE(f.loaded(3));
    RecordingsFolder elsewhere;
    const auto held = elsewhere.recording("held", session(1'700'000'000));
    auto gate = std::make_shared<uitest::Gate>();
    gate->close();
    std::atomic<bool> holding{false};
    std::jthread writer([&, gate] {
        const SessionRecordLock lock(held);
        holding = true;
        gate->pass();
    });
    // Should the rename wait for that write on the window's thread, the test fails instead of hanging.
    const uitest::OpensLater unstick(gate, std::chrono::seconds(20));
    QTRY_VERIFY(holding);

    ScriptedDialogs dialogs;
    dialogs.answer = "Kitchen desk";
    QWidget view;
    RecordingMenu menu(&view, f.start->recordings().at(1), f.inUse, dialogs);
    menu.rename();
    bool turned = false;
    QTimer::singleShot(0, &view, [&] { turned = gate->waiting() == 1; });
    QTRY_VERIFY2(turned, "the window stood still");
    const std::vector<QString> renamed = {"A4:83:E7:11:22:33", "Kitchen desk", "A4:83:E7:11:22:33"};
    QTRY_COMPARE(heads(*f.start), renamed);
    QTRY_COMPARE(titles(*f.sidebar), renamed);
    EXPECT_EQ(gate->waiting(), 1) << "the other folder's write ended first";
    EXPECT_TRUE(dialogs.failures.empty());
    gate->open();
}
