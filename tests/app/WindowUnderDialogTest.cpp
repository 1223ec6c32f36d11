// A session window whose leave falls due while a dialog or a menu of its own runs its loop: the
// user closes or quits while the radios capture, chooses Stop and Leave, opens a dialog, and the
// radios stop while it is open. The window stays until the dialog has returned, what the user chose
// in it is done, and only then does the window close or the application quit. A window deleted
// under the rename dialog takes the rename along cleanly. The window's own dialogs, as the
// application has them.

#include "WindowFixture.hpp"

#include "HairlineTable.hpp"
#include "LeavingBar.hpp"
#include "OpenRequests.hpp"
#include "Panes.hpp"
#include "RecordingMenu.hpp"
#include "SessionDetail.hpp"
#include "SessionSidebar.hpp"
#include "SessionView.hpp"
#include "StorePort.hpp"

#include "recording/SessionDirectory.hpp"
#include "support/WhenUp.hpp"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fstream>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using uitest::whenUp;

using testing::capturing;
using testing::Folder;
using testing::runState;
using testing::WindowFixture;
using Command = SessionCommands::Command;
using Phase = LiveState::Phase;
namespace fs = std::filesystem;

// Runs `then` after the loop that runs now has turned a few more times: whatever fell due meanwhile
// (a close posted, a window's deferred deletion) has had its chance to run inside it.
void afterTurns(std::function<void()> then) {
    auto* turns = new QTimer(QCoreApplication::instance());
    auto left = std::make_shared<int>(5);
    QObject::connect(turns, &QTimer::timeout, turns, [turns, left, then = std::move(then)] {
        if (--*left > 0) return;
        turns->stop();
        turns->deleteLater();
        then();
    });
    turns->start(10);
}

// Right-clicks the view; its menu runs its own loop until it closes.
void rightClick(QWidget* view) {
    const QPoint at(10, 10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->mapToGlobal(at));
    QApplication::sendEvent(view, &event);
}

enum class Opened { exportDiagnostics, importCapture, rename };

const char* nameOf(Opened opened) {
    switch (opened) {
    case Opened::exportDiagnostics: return "Export Diagnostics";
    case Opened::importCapture: return "Import Capture";
    case Opened::rename: return "the sidebar's Rename";
    }
    return "";
}

// A window over a live session that captures, with the test's import sheet and, in its sidebar,
// one recording of the settings' folder.
struct Capturing : WindowFixture {
    Folder recordings{"recordings"};
    fs::path recording = recordings.path / "2026-01-02-lobby";
    std::vector<fs::path> imports; // the files the import sheets were made for

    static SessionWindow::Hooks withSheet(Capturing& self) {
        SessionWindow::Hooks hooks;
        hooks.makeImportSheet = [&self](ImportCaptureModel* model, std::function<void(fs::path)>, std::function<void()>,
                                        QWidget* parent) -> QDialog* {
            self.imports.push_back(model->url());
            return new QDialog(parent);
        };
        hooks.makeNewSessionSheet = [](std::shared_ptr<NewSessionModel>, std::optional<double>,
                                       std::function<void(SessionStart)>, std::function<void()>,
                                       QWidget* parent) -> QDialog* { return new QDialog(parent); };
        return hooks;
    }

    // `ownPicker`: "Open Recording…" shows the window's own folder picker.
    explicit Capturing(bool ownPicker = false) : WindowFixture(true, [this] { return withSheet(*this); }, !ownPicker) {
        fs::create_directories(recording);
        std::ofstream(recording / "capA.pcap") << "";
        SessionMetadata metadata = testing::storyMetadata();
        SessionDirectory(recording).writeMetadata(metadata);
        settings.setRecordingFolder(QString::fromStdString(recordings.path.string()));
        window->resize(1100, 760);
        window->show();
        live(capturing());
        show(capturing());
    }
    ~Capturing() { StorePort::qt()->waitForDone(); }

    SidebarRecent* row() const {
        if (!window || !window->sessionView()) return nullptr;
        const auto rows = window->sessionView()->sidebar()->findChildren<SidebarRecent*>();
        return rows.size() == 1 ? rows.front() : nullptr;
    }
    std::optional<std::string> label() const { return SessionDirectory(recording).readMetadata().value().label; }
    void settleAll() {
        settleEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settleEvents();
    }

    // Asks to close the window (or to quit) during the session and answers Stop and Leave; the
    // application's quit, once no window holds it, closes its windows. False when no question came.
    bool askToLeave(bool quitting);

    // The radios stop with `shown` up over the window: the window, and `shown`, must stay, and
    // nothing quits. False when `shown` went.
    bool radiosStopUnder(const QPointer<QWidget>& shown, const char* what) {
        show(runState(Phase::Finished{}));
        EXPECT_FALSE(st().holdsSensor());
        settleAll();
        EXPECT_TRUE(window && window->isVisible()) << "the window went under its " << what;
        EXPECT_TRUE(shown && shown->isVisible()) << "the " << what << " went";
        EXPECT_EQ(quits, 0);
        return shown != nullptr;
    }
};

QPushButton* button(QWidget& in, const char* name) { return in.findChild<QPushButton*>(QString::fromLatin1(name)); }

bool Capturing::askToLeave(bool quitting) {
    onQuit = [this] {
        if (window && Termination::mayTerminate({window.data()})) window->close();
    };
    EXPECT_FALSE(quitting ? Termination::mayTerminate({window.data()}) : window->close());
    if (!window->question()) return false;
    QTest::mouseClick(button(*window->question(), "stopAndLeave"), Qt::LeftButton);
    settleEvents();
    return true;
}

TEST(WindowUnderItsDialog, ALeaveDueWhileADialogIsOpenWaitsForItAndItsOutcomeStands) {
    for (const bool quitting : {false, true}) {
        for (const Opened opened : {Opened::exportDiagnostics, Opened::importCapture, Opened::rename}) {
            SCOPED_TRACE(std::string(quitting ? "quit, " : "close, ") + nameOf(opened));
            Capturing f;
            Folder elsewhere("elsewhere");
            const fs::path diagnostics = elsewhere.path / "diagnostics.txt";
            const fs::path capture = elsewhere.path / "capture.pcap";
            std::ofstream(capture) << "";
            ASSERT_TRUE(QTest::qWaitFor([&] { return f.row() != nullptr; }, 10000)) << "the sidebar lists the recording";
            // Stop and Leave: the bar waits for the radios.
            ASSERT_TRUE(f.askToLeave(quitting));
            auto* bar = f.window->sessionView()->detail()->leavingBar();
            ASSERT_TRUE(bar);
            EXPECT_EQ(bar->text(), quitting ? QStringLiteral("Quitting once the radios have stopped.")
                                            : QStringLiteral("Closing once the radios have stopped."));

            // Inside the dialog's loop the run finishes and the leave falls due; the loop turns, then
            // the user answers the dialog.
            bool stayed = false;
            const auto finishThen = [&](std::function<void()> answer) {
                f.show(runState(Phase::Finished{}));
                EXPECT_FALSE(f.st().holdsSensor());
                afterTurns([&, answer] {
                    stayed = f.window && f.window->isVisible();
                    answer();
                });
            };
            const auto answerPanel = [&](const fs::path& file) {
                whenUp<QFileDialog>([&, file](QFileDialog* shown) {
                    finishThen([panel = QPointer<QFileDialog>(shown), file] {
                        if (!panel) return;
                        // Typed as the user types it: the panel keeps the name field's text while it has focus.
                        panel->setDirectory(QString::fromStdString(file.parent_path().string()));
                        auto* name = panel->findChild<QLineEdit*>("fileNameEdit");
                        ASSERT_NE(name, nullptr);
                        name->setText(QString::fromStdString(file.filename().string()));
                        static_cast<QDialog*>(panel.data())->accept(); // as its Save or Open button does
                    });
                });
            };
            switch (opened) {
            case Opened::exportDiagnostics:
                answerPanel(diagnostics);
                f.action(Command::exportDiagnostics)->trigger();
                break;
            case Opened::importCapture:
                answerPanel(capture);
                f.action(Command::importCapture)->trigger();
                break;
            case Opened::rename:
                whenUp<QMenu>([&](QMenu* menu) {
                    auto* rename = menu->findChild<QAction*>("rename");
                    ASSERT_NE(rename, nullptr);
                    whenUp<RenameDialog>([&](RenameDialog* shown) {
                        finishThen([dialog = QPointer<RenameDialog>(shown)] {
                            if (!dialog) return;
                            dialog->findChild<QLineEdit*>("label")->setText("Kitchen desk");
                            QTest::mouseClick(dialog->findChild<QPushButton*>("rename"), Qt::LeftButton);
                        });
                    });
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(rename).center());
                });
                rightClick(f.row());
                break;
            }
            EXPECT_TRUE(stayed) << "the window stayed while its dialog was open";

            // The dialog has returned: what the user chose is done, and the leave goes on.
            switch (opened) {
            case Opened::exportDiagnostics:
                EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(diagnostics); }, 10000)) << "the diagnostics are written";
                break;
            case Opened::importCapture:
                EXPECT_EQ(f.imports, std::vector<fs::path>{capture}) << "the chosen file's import sheet opened";
                // The sheet in its turn holds the window until the user is done with it.
                f.settleAll();
                EXPECT_TRUE(f.window && f.window->isVisible()) << "the window closed under the import sheet";
                if (f.window && f.window->importSheet()) f.window->importSheet()->reject();
                break;
            case Opened::rename:
                // The rename changes the folder on a blocking thread.
                EXPECT_TRUE(QTest::qWaitFor([&] { return f.label() == "Kitchen desk"; }, 10000))
                    << "the confirmed label is written";
                break;
            }
            f.settleAll();
            EXPECT_FALSE(f.window) << "the window closed once its dialog had returned";
            EXPECT_EQ(f.quits, quitting ? 1 : 0);
        }
    }
}

enum class Sheet { openRecording, importCapture, newSession };

const char* nameOf(Sheet sheet) {
    switch (sheet) {
    case Sheet::openRecording: return "Open Recording";
    case Sheet::importCapture: return "the import sheet";
    case Sheet::newSession: return "New Session";
    }
    return "";
}

// A leave due while a sheet of the window is up, which runs no loop of its own: the radios stop
// under it, and the window stays, sheet and all, until the user has closed the sheet; only then does
// the window close or the application quit.
TEST(WindowUnderItsDialog, ALeaveDueWhileASheetIsUpWaitsUntilItCloses) {
    for (const bool quitting : {false, true}) {
        for (const Sheet sheet : {Sheet::openRecording, Sheet::importCapture, Sheet::newSession}) {
            SCOPED_TRACE(std::string(quitting ? "quit, " : "close, ") + nameOf(sheet));
            Capturing f(sheet == Sheet::openRecording);
            ASSERT_TRUE(f.askToLeave(quitting));

            QPointer<QDialog> shown;
            switch (sheet) {
            case Sheet::openRecording:
                f.action(Command::openRecording)->trigger();
                // The picker opens once its start folder has been looked at off the window's thread:
                // that look is the newest blocking job.
                for (std::size_t i = f.port->jobs.size(); i-- > 0;)
                    if (f.port->jobs[i].work == StorePort::Work::blocking) {
                        f.port->release(i);
                        break;
                    }
                QCoreApplication::sendPostedEvents();
                shown = f.window->findChild<QFileDialog*>(QStringLiteral("folderPicker"));
                break;
            case Sheet::importCapture:
                f.window->openImport(f.recordings.path / "air.pcap");
                shown = f.window->importSheet();
                break;
            case Sheet::newSession:
                f.window->newSession();
                shown = f.window->newSessionSheet();
                break;
            }
            ASSERT_TRUE(shown && shown->isVisible());

            if (!f.radiosStopUnder(QPointer<QWidget>(shown.data()), "sheet")) continue;

            shown->reject();
            f.settleAll();
            EXPECT_FALSE(f.window) << "the window closed once its sheet had gone";
            EXPECT_EQ(f.quits, quitting ? 1 : 0);
        }
    }
}

enum class Popup { pathClientMenu, findingMenu, eventsTableMenu, markPopover };

const char* nameOf(Popup popup) {
    switch (popup) {
    case Popup::pathClientMenu: return "the Overview path's client menu";
    case Popup::findingMenu: return "the Overview finding's menu";
    case Popup::eventsTableMenu: return "the Timeline events table's row menu";
    case Popup::markPopover: return "the Mark popover";
    }
    return "";
}

// The same for a popup of the live window, up when the radios stop: a menu shown with popup() and
// the Mark popover run no loop of their own either. The window stays, popup and all, until the
// popup has closed.
TEST(WindowUnderItsDialog, ALeaveDueWhileAPopupIsUpWaitsUntilItCloses) {
    for (const bool quitting : {false, true}) {
        for (const Popup popup : {Popup::pathClientMenu, Popup::findingMenu, Popup::eventsTableMenu, Popup::markPopover}) {
            SCOPED_TRACE(std::string(quitting ? "quit, " : "close, ") + nameOf(popup));
            Capturing f;
            // The live Overview and Timeline show what the first snapshot holds.
            f.s->handleChange(testing::snapshotChange(capturing(), 20), f.s->token());
            ASSERT_TRUE(f.releaseUntil([&] { return f.st().snapshot().has_value(); }));
            f.settleAll();
            ASSERT_TRUE(f.askToLeave(quitting));

            switch (popup) {
            case Popup::pathClientMenu: {
                auto* client = f.window->findChild<QWidget*>(QStringLiteral("PathClient"));
                ASSERT_TRUE(client && client->isVisible()) << "the live path shows no client";
                rightClick(client);
                break;
            }
            case Popup::findingMenu: {
                auto* finding = f.window->findChild<QWidget*>(QStringLiteral("OverviewFinding"));
                ASSERT_TRUE(finding && finding->isVisible()) << "the live Overview shows no finding";
                rightClick(finding);
                break;
            }
            case Popup::eventsTableMenu: {
                auto& panes = f.window->sessionView()->panes();
                PaneTabs tabs = panes.tabs();
                tabs.timeline = TimelineTab::events;
                panes.setTabs(tabs);
                panes.setPane(Pane::timeline);
                f.settleAll();
                HairlineTableCore* table = nullptr;
                for (auto* shown : f.window->findChildren<HairlineTableCore*>())
                    if (shown->isVisible() && shown->rowCount() > 0) table = shown;
                ASSERT_TRUE(table) << "the live Timeline shows no events";
                // Just below the head: the first row.
                const QPoint at(12, HairlineTableCore::headHeight + 6);
                QContextMenuEvent event(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
                QApplication::sendEvent(table->viewport(), &event);
                break;
            }
            case Popup::markPopover: {
                auto* mark = f.window->findChild<QPushButton*>(QStringLiteral("mark"));
                ASSERT_TRUE(mark && mark->isVisible()) << "the live controls show no Mark";
                QTest::mouseClick(mark, Qt::LeftButton);
                f.settleEvents();
                if (auto* words = f.window->findChild<QLineEdit*>(QStringLiteral("markWords"))) words->setText("Microwave on");
                break;
            }
            }
            const QPointer<QWidget> shown = QApplication::activePopupWidget();
            ASSERT_TRUE(shown && shown->isVisible()) << "no popup is up";

            if (!f.radiosStopUnder(shown, "popup")) continue;

            shown->close();
            f.settleAll();
            if (popup == Popup::markPopover) {
                const auto said = f.runs.back()->commands();
                EXPECT_NE(std::find(said.begin(), said.end(), "markText 0 Microwave on"), said.end())
                    << "the words typed were not named: " << ::testing::PrintToString(said);
            }
            EXPECT_FALSE(f.window) << "the window closed once its popup had gone";
            EXPECT_EQ(f.quits, quitting ? 1 : 0);
        }
    }
}

// A close or a quit asked from outside while the window's dialog is open (another window's Quit, the
// Close command): refused for now, asked once again when the dialog has returned.
TEST(WindowUnderItsDialog, ACloseOrQuitAskedMeanwhileIsAskedAgainAfterwards) {
    for (const bool quitting : {false, true}) {
        SCOPED_TRACE(quitting ? "quit" : "close");
        WindowFixture f;
        f.window->show();
        f.onQuit = [&] {
            if (f.window && Termination::mayTerminate({f.window.data()})) f.window->close();
        };
        bool refused = false;
        whenUp<QFileDialog>([&](QFileDialog* shown) {
            const QPointer<QFileDialog> panel(shown);
            refused = true;
            for (int asked = 0; asked < 2; ++asked)
                refused = refused && !(quitting ? Termination::mayTerminate({f.window.data()}) : f.window->close());
            afterTurns([&, panel] {
                refused = refused && f.window && f.window->isVisible();
                if (panel) panel->reject();
            });
        });
        f.action(Command::exportDiagnostics)->trigger();
        EXPECT_TRUE(refused) << "the window stayed under its dialog";
        EXPECT_TRUE(QTest::qWaitFor([&] { return !f.window; }, 5000)) << "asked again, it closed";
        EXPECT_EQ(f.quits, quitting ? 1 : 0) << "the quit is asked again once, however often it was asked";
    }
}

TEST(WindowUnderItsDialog, AWindowDeletedUnderTheRenameDialogTakesTheRenameAlong) {
    Capturing f;
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.row() != nullptr; }, 10000));
    bool deleted = false;
    whenUp<QMenu>([&](QMenu* menu) {
        auto* rename = menu->findChild<QAction*>("rename");
        ASSERT_NE(rename, nullptr);
        whenUp<RenameDialog>([&](RenameDialog* dialog) {
            dialog->findChild<QLineEdit*>("label")->setText("Kitchen desk");
            // The window goes from under the open dialog, which goes with it.
            delete f.window.data();
            deleted = true;
        });
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(rename).center());
    });
    rightClick(f.row());
    ASSERT_TRUE(deleted);
    f.settleAll();
    EXPECT_FALSE(f.window);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(f.label(), std::nullopt) << "a label never confirmed is not written";
}

} // namespace
} // namespace veltrane
