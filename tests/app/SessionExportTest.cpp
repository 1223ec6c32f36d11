// The window's export of a session's report and capture: the save panel's name, the files written
// in their order into the chosen folder, the outcome's alert, and the toolbar button that offers it.

#include "WindowFixture.hpp"
#include "host/IsolatedText.hpp"

#include "ExportButton.hpp"
#include "FolderScans.hpp"
#include "InkText.hpp"
#include "VeltraneKit/hints/engine/RefusedJoinRecording.hpp"
#include "capturefiles/export/ExportFolder.hpp"
#include "support/AsWritten.hpp"
#include "support/Gate.hpp"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <set>
#include <thread>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

using testing::Folder;
using testing::runState;
using testing::shoot;
using testing::WindowFixture;
using Command = SessionCommands::Command;
using Phase = LiveState::Phase;
namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A window showing a replayed recording folder "Office" whose capA.pcap holds real frames.
struct Exporting : WindowFixture {
    Folder office{"Office"};
    Folder out{"Out"};
    explicit Exporting(const std::function<SessionWindow::Hooks()>& base = {}) : WindowFixture(true, base) {
        office.recording(testing::storyMetadata());
        testkit::writeFile(office.path / "capA.pcap", testing::RefusedJoinRecording{}.capture());
        settings.setRecordingFolder(QString::fromStdString(office.path.parent_path().string()));
    }
    // The store's files for the session shown, as the export must write them.
    SessionExport::Files expected() {
        std::optional<SessionStore::Loaded<SessionExport::Files>> made;
        st().exportFiles({}, [&](SessionStore::Loaded<SessionExport::Files> files) { made = std::move(files); });
        EXPECT_TRUE(releaseUntil([&] { return made.has_value(); }));
        return made && made->value ? *made->value : SessionExport::Files{};
    }
    // Runs the held jobs but those of `kind`, and what they post.
    void releaseAllBut(StorePort::Work kind) {
        for (std::size_t i = 0; i < port->jobs.size();) {
            if (port->jobs[i].work == kind) {
                ++i;
                continue;
            }
            port->release(i);
            i = 0;
        }
        QCoreApplication::processEvents();
    }
    // The export's scan and files made, its write held on its blocking thread.
    bool heldWrite() {
        return QTest::qWaitFor([&] {
            releaseAllBut(StorePort::Work::blocking);
            return port->held(StorePort::Work::blocking) == 1;
        }, 20000);
    }
    std::size_t heldIndex(StorePort::Work kind) const {
        for (std::size_t i = 0; i < port->jobs.size(); ++i)
            if (port->jobs[i].work == kind) return i;
        return port->jobs.size();
    }
    // Runs the export into `folder` through the window's action; its message. An earlier alert is
    // closed first unless it is `kept`, when the new message must differ from the one shown.
    QString exportInto(const fs::path& folder, bool kept = false) {
        const auto before = window->exportMessage();
        if (!kept && window->exportAlert()) window->exportAlert()->button(QMessageBox::Ok)->click();
        EXPECT_EQ(window->exportMessage().has_value(), kept);
        exportTo = folder;
        QAction* action = this->action(Command::exportReport);
        EXPECT_TRUE(action && action->isEnabled());
        if (action) action->trigger();
        EXPECT_TRUE(releaseUntil([&] { return window->exportMessage().has_value() && window->exportMessage() != before; }));
        return window->exportMessage().value_or(QString());
    }
};

// A quit that waits while another thread lets the held write go.
void quitAsTheHeldWriteIsLetGo(Exporting& f) {
    std::atomic<bool> quitting{false};
    const auto write = f.heldIndex(StorePort::Work::blocking);
    std::thread writer([&] {
        while (!quitting) std::this_thread::yield();
        f.port->release(write);
    });
    quitting = true;
    SessionWindow::endForQuit({f.window.data()}, 30);
    writer.join();
}

TEST(SessionExport, WritesBothFilesIntoTheChosenFolderAndSaysWhatItHolds) {
    Exporting f;
    ASSERT_TRUE(f.openReadyHere(f.office.path));
    const auto files = f.expected();
    ASSERT_GT(files.result.frames, 0);

    // An existing folder: both files replaced, anything else kept.
    const auto into = f.out.path / "Office-export";
    fs::create_directories(into);
    put(into / "report.md", "old report");
    put(into / "capture.pcapng", "old capture");
    put(into / "notes.txt", "mine");
    const auto message = f.exportInto(into);
    EXPECT_EQ(f.proposed, std::vector<QString>{QStringLiteral("Office-export")});
    EXPECT_EQ(message.toStdString(), "Saved in " + isolated(into.string()) + ". capture.pcapng holds " +
                                         std::to_string(files.result.frames) + " frames, " +
                                         std::to_string(files.result.shortened) + " of them truncated and " +
                                         std::to_string(files.result.left) + " left out.");
    EXPECT_EQ(contents(into / "capture.pcapng"), files.pcapng);
    EXPECT_EQ(contents(into / "report.md"), files.report);
    EXPECT_EQ(contents(into / "notes.txt"), "mine");
    EXPECT_EQ(f.revealed, std::vector<fs::path>{into});

    // The alert shows the message until OK; a later export's text replaces an earlier one's.
    QMessageBox* alert = f.window->exportAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowTitle(), "Export");
    EXPECT_EQ(testing::shownText(alert->informativeText()), message);
    const auto elsewhere = f.out.path / "a" / "b";
    const auto second = f.exportInto(elsewhere, true);
    EXPECT_NE(second, message);
    EXPECT_EQ(f.window->exportAlert(), alert);
    EXPECT_EQ(testing::shownText(alert->informativeText()), second);
    alert->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(f.window->exportMessage());

    // Closed with Esc, it clears the message too.
    f.exportInto(elsewhere);
    ASSERT_TRUE(f.window->exportAlert());
    QTest::keyClick(f.window->exportAlert(), Qt::Key_Escape);
    EXPECT_FALSE(f.window->exportMessage());
}

TEST(SessionExport, AFailureSaysTheSystemsTextAndKeepsWhatWasWritten) {
    Exporting f;
    ASSERT_TRUE(f.openReadyHere(f.office.path));
    put(f.out.path / "file", "x");
    const auto below = f.out.path / "file" / "export";
    const auto belowFile = f.exportInto(below);
    EXPECT_TRUE(belowFile.startsWith("The export failed: ")) << belowFile.toStdString();
    EXPECT_TRUE(belowFile.contains("Not a directory")) << belowFile.toStdString();

    // capture.pcapng refused, or report.md: neither is written, and the message says that the
    // folder holds what it held.
    for (const char* refused : {"capture.pcapng", "report.md"}) {
        SCOPED_TRACE(refused);
        const auto into = f.out.path / (std::string("no ") + refused);
        fs::create_directories(into / refused / "in the way");
        const auto message = f.exportInto(into);
        EXPECT_TRUE(message.startsWith("The export failed: ")) << message.toStdString();
        EXPECT_TRUE(message.endsWith("; nothing was saved: the folder holds what it held before")) << message.toStdString();
        for (const std::string name : {"capture.pcapng", "report.md"})
            EXPECT_TRUE(name == refused ? fs::is_directory(into / name) : !fs::exists(into / name)) << name;
    }
    EXPECT_TRUE(f.revealed.empty());
}

TEST(SessionExport, AnUnlistableRecordingFolderExportsWithoutEarlierSessions) {
    Exporting f;
    ASSERT_TRUE(f.openReadyHere(f.office.path));
    f.settings.setRecordingFolder(QString::fromStdString((f.out.path / "missing").string()));
    const auto into = f.out.path / "x";
    EXPECT_TRUE(f.exportInto(into).startsWith("Saved in ")) << f.window->exportMessage()->toStdString();
    EXPECT_TRUE(fs::is_regular_file(into / "report.md"));
}

TEST(SessionExport, ACancelledPanelOrNoFolderNameAndTheButtonsHelp) {
    WindowFixture f;
    // An empty window proposes "session-export"; nothing to export, nothing offered.
    EXPECT_EQ(SessionWindow::proposedExportName(f.st()), "session-export");
    EXPECT_FALSE(f.action(Command::exportReport)->isEnabled());
    f.window->exportReportAndCapture();
    f.settleEvents();
    EXPECT_EQ(f.proposed, std::vector<QString>{QStringLiteral("session-export")});
    EXPECT_FALSE(f.window->exportMessage());

    Folder record("Live");
    f.live(testing::capturing());
    auto* button = f.window->findChild<ExportButton*>();
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), plainToolTip("Only a recorded session can be exported"));

    auto awaiting = runState(Phase::Finished{}, record.path);
    awaiting.mist = testing::mistState();
    awaiting.mist->polling = true;
    awaiting.mist->stopped = 5;
    awaiting.finished = testing::finishedAnalysis(60);
    f.st().handleChange(testing::finishedChange(awaiting, 60), f.st().token());
    f.settle();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->toolTip(),
              plainToolTip("The report waits about a minute after Stop for Mist\u2019s late events and stats."));
    EXPECT_FALSE(f.action(Command::exportReport)->isEnabled());

    auto judged = awaiting;
    judged.mist->polling = false;
    f.show(judged);
    f.settle();
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), plainToolTip("report.md and capture.pcapng of the whole session"));
    EXPECT_TRUE(f.action(Command::exportReport)->isEnabled());
}

// A recording folder whose name takes all of a file name's 255 bytes: the save panel is offered a
// name that fits one too, cut before a whole character, and its own name when that fits.
TEST(SessionExport, TheProposedNameOfALongFolderFitsAFileName) {
    std::string longest = "R";
    while (longest.size() + 2 <= 255) longest += "\u00E9";
    ASSERT_EQ(longest.size(), 255u);
    std::string cut = "R";
    while (cut.size() + 2 + 7 <= 255) cut += "\u00E9";
    const struct {
        std::string folder;
        std::string proposed;
    } cases[] = {
        {longest, cut + "-export"},
        {std::string(248, 'a'), std::string(248, 'a') + "-export"},
        {std::string(249, 'a'), std::string(248, 'a') + "-export"},
    };
    for (const auto& c : cases) {
        WindowFixture f;
        Folder folder(c.folder);
        folder.recording(testing::storyMetadata());
        ASSERT_TRUE(f.openReadyHere(folder.path));
        f.window->exportReportAndCapture();
        f.settleEvents();
        ASSERT_EQ(f.proposed.size(), 1u);
        const std::string proposed = f.proposed.front().toStdString();
        EXPECT_EQ(proposed, c.proposed) << c.folder.size();
        EXPECT_LE(proposed.size(), 255u);
        // Whole characters only: it reads back as the same text.
        EXPECT_EQ(QString::fromUtf8(proposed).toStdString(), proposed);
    }
}

// A long session's capture takes a while to write: the window goes on turning meanwhile (a timer
// fires while the write is held on its blocking thread), and the files and their message follow
// the write.
TEST(SessionExport, AWriterThatWaitsLeavesTheWindowWorkingAndItsMessageFollows) {
    Exporting f;
    ASSERT_TRUE(f.openReadyHere(f.office.path));
    const auto into = f.out.path / "Office-export";
    f.exportTo = into;
    f.action(Command::exportReport)->trigger();
    ASSERT_TRUE(f.heldWrite());
    bool firedWhileWriting = false;
    QTimer::singleShot(10, f.window, [&] { firedWhileWriting = f.port->held(StorePort::Work::blocking) == 1; });
    QTRY_VERIFY(firedWhileWriting);
    EXPECT_FALSE(f.window->exportMessage()) << "the message came before the files";
    EXPECT_FALSE(fs::exists(into / "report.md"));

    ASSERT_TRUE(f.releaseUntil([&] { return f.window->exportMessage().has_value(); }));
    EXPECT_TRUE(f.window->exportMessage()->startsWith("Saved in " + QString::fromStdString(isolated(into.string())) + "."))
        << f.window->exportMessage()->toStdString();
    EXPECT_TRUE(fs::is_regular_file(into / "capture.pcapng"));
    EXPECT_TRUE(fs::is_regular_file(into / "report.md"));
    EXPECT_EQ(f.revealed, std::vector<fs::path>{into});

    // A writer that fails says so in the same alert.
    f.window->exportAlert()->button(QMessageBox::Ok)->click();
    put(f.out.path / "file", "x");
    f.exportTo = f.out.path / "file" / "export";
    f.action(Command::exportReport)->trigger();
    ASSERT_TRUE(f.releaseUntil([&] { return f.window->exportMessage().has_value(); }));
    EXPECT_TRUE(f.window->exportMessage()->startsWith("The export failed: ")) << f.window->exportMessage()->toStdString();
}

// Two exports asked one after the other are written one after the other: the later one's files are
// the ones the folder ends with.
TEST(SessionExport, AWindowWritesOneExportAtATime) {
    std::vector<fs::path> written;
    Exporting f([&] {
        SessionWindow::Hooks hooks;
        hooks.writeExport = [&](const SessionExport::Files& files, const fs::path& folder) {
            written.push_back(folder);
            SessionExport::write(files, folder);
        };
        return hooks;
    });
    ASSERT_TRUE(f.openReadyHere(f.office.path));
    for (const char* name : {"first", "second"}) {
        f.exportTo = f.out.path / name;
        f.action(Command::exportReport)->trigger();
        const std::size_t waiting = std::string(name) == "second";
        ASSERT_TRUE(QTest::qWaitFor([&] {
            f.releaseAllBut(StorePort::Work::blocking);
            return f.port->held(StorePort::Work::blocking) == 1 && f.window->exportWritesWaiting() == waiting;
        }, 20000));
    }
    EXPECT_EQ(f.port->held(StorePort::Work::blocking), 1u) << "both writes at once";
    EXPECT_EQ(written, std::vector<fs::path>{}) << "written on the main thread";
    ASSERT_TRUE(f.releaseUntil([&] { return written.size() == 2 && f.port->jobs.empty(); }));
    EXPECT_EQ(written, (std::vector<fs::path>{f.out.path / "first", f.out.path / "second"}));
}

// A recordings folder whose scan never answers, as on a hung disk: past its short wait the export
// goes on, its report naming no earlier sessions.
TEST(SessionExport, AScanThatDoesNotAnswerLeavesOutTheEarlierSessions) {
    auto hung = std::make_shared<HeldStorePort>();
    FolderScans scans(hung);
    Exporting f([&] {
        SessionWindow::Hooks hooks;
        hooks.scans = &scans;
        return hooks;
    });
    ASSERT_TRUE(f.openReadyHere(f.office.path));
    const auto since = testing::lastLogID();
    f.exportTo = f.out.path / "x";
    f.action(Command::exportReport)->trigger();
    EXPECT_EQ(hung->held(StorePort::Work::blocking), 1u);
    ASSERT_EQ(f.port->pauses.size(), 1u);
    EXPECT_EQ(f.port->pauses.front().seconds, SessionWindow::exportScanWait);
    f.port->wake(SessionWindow::exportScanWait);
    ASSERT_TRUE(f.releaseUntil([&] { return f.window->exportMessage().has_value(); }));
    EXPECT_TRUE(f.window->exportMessage()->startsWith("Saved in ")) << f.window->exportMessage()->toStdString();
    EXPECT_TRUE(fs::is_regular_file(f.out.path / "x" / "report.md"));
    const auto lines = testing::storeLines(since);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const LogEntry& line) {
        return line.message.find("were not read in time: the report names no earlier sessions") != std::string::npos;
    }));
    // Its answer, when it comes, starts no second export.
    hung->releaseAll();
    f.window->exportAlert()->button(QMessageBox::Ok)->click();
    f.settleEvents();
    EXPECT_FALSE(f.window->exportMessage());
}

// The window closes while its export is held in the write: the export is written whole, and its
// outcome logged, though no window is left to show it.
TEST(SessionExport, AWindowClosedDuringTheWriteStillWritesItWholeAndLogsIt) {
    Exporting f;
    ASSERT_TRUE(f.openReadyHere(f.office.path));
    const auto files = f.expected();
    const auto into = f.out.path / "closed";
    f.exportTo = into;
    f.action(Command::exportReport)->trigger();
    ASSERT_TRUE(f.heldWrite());
    const auto since = testing::lastLogID();
    delete f.window.data();
    f.port->releaseAll();
    f.settleEvents();
    EXPECT_TRUE(contents(into / "capture.pcapng") == files.pcapng) << "not the export's capture";
    EXPECT_TRUE(contents(into / "report.md") == files.report) << "not the export's report";
    const auto lines = testing::storeLines(since);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const LogEntry& line) {
        return line.message == "exported to " + into.string() + ": capture.pcapng holds " + std::to_string(files.result.frames) +
                                   " frames, " + std::to_string(files.result.shortened) + " truncated, " +
                                   std::to_string(files.result.left) + " left out";
    })) << "the outcome was not logged";
}

// A quit during a held write ends with the folder holding a whole export or none: a quit whose
// bound comes first leaves the earlier pair and says so; a quit that waits sees the write through.
TEST(SessionExport, AQuitDuringTheWriteLeavesAWholeExportOrNone) {
    Exporting f;
    ASSERT_TRUE(f.openReadyHere(f.office.path));
    const auto files = f.expected();
    const auto into = f.out.path / "quit";
    fs::create_directories(into);
    put(into / "capture.pcapng", "earlier capture");
    put(into / "report.md", "earlier report");
    f.exportTo = into;
    f.action(Command::exportReport)->trigger();
    ASSERT_TRUE(f.heldWrite());
    const auto since = testing::lastLogID();
    SessionWindow::endForQuit({f.window.data()}, 0);
    auto lines = testing::storeLines(since);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const LogEntry& line) {
        return line.message == "export to " + into.string() + " left out: the application quit before it was written";
    }));
    // The write ends after the quit: it replaces nothing.
    f.port->releaseAll();
    f.settleEvents();
    EXPECT_EQ(contents(into / "capture.pcapng"), "earlier capture");
    EXPECT_EQ(contents(into / "report.md"), "earlier report");
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(into)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"capture.pcapng", "report.md"})) << "a temporary file stayed";
    SessionExport::Placing::shared().reopen();
    TemporaryGate::shared().reopen();

    // A quit that waits: the held write is let go on another thread while the quit waits for it.
    f.action(Command::exportReport)->trigger();
    ASSERT_TRUE(f.heldWrite());
    quitAsTheHeldWriteIsLetGo(f);
    EXPECT_TRUE(contents(into / "capture.pcapng") == files.pcapng) << "the quit did not wait for the write";
    EXPECT_TRUE(contents(into / "report.md") == files.report) << "the quit did not wait for the write";
    SessionExport::Placing::shared().reopen();
    TemporaryGate::shared().reopen();
    f.settleEvents();
}

// An export asked while another is written is in the quit's wait as well: a quit whose bound comes
// first names both as left out and places neither; a quit that waits sees both through, though the
// main thread that queued the second is the one blocked in the quit.
TEST(SessionExport, AQuitWaitsForAnExportQueuedBehindTheOneWritten) {
    Exporting f;
    ASSERT_TRUE(f.openReadyHere(f.office.path));
    const auto files = f.expected();
    const auto first = f.out.path / "first";
    const auto second = f.out.path / "second";
    fs::create_directories(second);
    put(second / "capture.pcapng", "earlier capture");
    put(second / "report.md", "earlier report");
    const auto queueBoth = [&] {
        for (const auto& folder : {first, second}) {
            f.exportTo = folder;
            f.action(Command::exportReport)->trigger();
            const std::size_t waiting = folder == second;
            EXPECT_TRUE(QTest::qWaitFor([&] {
                f.releaseAllBut(StorePort::Work::blocking);
                return f.port->held(StorePort::Work::blocking) == 1 && f.window->exportWritesWaiting() == waiting;
            }, 20000));
        }
    };

    queueBoth();
    auto since = testing::lastLogID();
    SessionWindow::endForQuit({f.window.data()}, 0);
    const auto lines = testing::storeLines(since);
    for (const auto& folder : {first, second})
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const LogEntry& line) {
            return line.message == "export to " + folder.string() + " left out: the application quit before it was written";
        })) << folder;
    f.port->releaseAll();
    f.settleEvents();
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(contents(second / "capture.pcapng"), "earlier capture");
    EXPECT_EQ(contents(second / "report.md"), "earlier report");
    SessionExport::Placing::shared().reopen();
    TemporaryGate::shared().reopen();

    queueBoth();
    quitAsTheHeldWriteIsLetGo(f);
    for (const auto& folder : {first, second}) {
        EXPECT_TRUE(contents(folder / "capture.pcapng") == files.pcapng) << "the quit did not wait for " << folder;
        EXPECT_TRUE(contents(folder / "report.md") == files.report) << "the quit did not wait for " << folder;
    }
    SessionExport::Placing::shared().reopen();
    TemporaryGate::shared().reopen();
    f.settleEvents();
}

TEST(SessionExport, Screenshots) {
    WindowFixture f(false);
    f.window->resize(1000, 700);
    f.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.window));
    f.window->exportReportAndCapture();
    auto* panel = f.window->findChild<QFileDialog*>(QStringLiteral("exportPanel"));
    ASSERT_TRUE(panel);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    EXPECT_EQ(panel->windowTitle(), "Export Report and Capture");
    auto* message = panel->findChild<QLabel*>(QStringLiteral("exportMessage"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), "A folder with report.md and capture.pcapng. The capture keeps management and control "
                               "frames whole, and with them key handshakes (enough for an offline guess of a PSK "
                               "network\u2019s passphrase) and EAP identities (the login, in clear); of other frames only "
                               "their headers.");
    EXPECT_EQ(message->text(), SessionWindow::exportPanelText());
    EXPECT_EQ(panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(), "session-export");
    shoot(*panel, "export-panel");
    panel->reject();

    // An empty window's export fails with the store's text.
    f.window->exportTo(fs::temp_directory_path() / "never-written");
    ASSERT_TRUE(f.releaseUntil([&] { return f.window->exportAlert() && f.window->exportAlert()->isVisible(); }));
    EXPECT_EQ(f.window->exportMessage(), "The export failed: no session is open");
    EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "never-written"));
    shoot(*f.window->exportAlert(), "export-alert");
}

} // namespace
} // namespace veltrane
