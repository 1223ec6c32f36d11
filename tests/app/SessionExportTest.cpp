// The window's export of a session's report and capture: the save panel's name, the files written
// in their order into the chosen folder, the outcome's alert, and the toolbar button that offers it.

#include "WindowFixture.hpp"

#include "ExportButton.hpp"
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

#include <atomic>
#include <fstream>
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
    EXPECT_EQ(message.toStdString(), "Saved in " + into.string() + ". capture.pcapng holds " +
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

    // capture.pcapng refused: nothing written; report.md refused: the capture stays.
    const auto noCapture = f.out.path / "noCapture";
    fs::create_directories(noCapture / "capture.pcapng" / "in the way");
    EXPECT_TRUE(f.exportInto(noCapture).startsWith("The export failed: "));
    EXPECT_FALSE(fs::exists(noCapture / "report.md"));
    const auto noReport = f.out.path / "noReport";
    fs::create_directories(noReport / "report.md" / "in the way");
    EXPECT_TRUE(f.exportInto(noReport).startsWith("The export failed: "));
    EXPECT_TRUE(fs::is_regular_file(noReport / "capture.pcapng"));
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

// The window's own save panel, its message above the file list, and the outcome's alert.
// A long session's capture takes a while to write: the window goes on turning meanwhile (a timer
// fires while the writer still waits), and the files and their message follow the writer.
TEST(SessionExport, AWriterThatWaitsLeavesTheWindowWorkingAndItsMessageFollows) {
    auto gate = std::make_shared<uitest::Gate>();
    gate->close();
    std::atomic<bool> offMain{false};
    Exporting f([gate, &offMain] {
        SessionWindow::Hooks hooks;
        hooks.writeExport = [gate, &offMain](const SessionExport::Files& files, const fs::path& folder) {
            offMain = QThread::currentThread() != QCoreApplication::instance()->thread();
            gate->pass();
            SessionExport::write(files, folder);
        };
        return hooks;
    });
    const uitest::OpensLater unstick(gate);
    ASSERT_TRUE(f.openReadyHere(f.office.path));
    const auto into = f.out.path / "Office-export";
    f.exportTo = into;
    f.action(Command::exportReport)->trigger();
    ASSERT_TRUE(f.releaseUntil([&] { return gate->waiting() == 1; })) << "the writer ran on the window's thread";
    EXPECT_TRUE(offMain);
    bool firedWhileWriting = false;
    QTimer::singleShot(10, f.window, [&] { firedWhileWriting = gate->waiting() == 1; });
    QTRY_VERIFY(firedWhileWriting);
    EXPECT_FALSE(f.window->exportMessage()) << "the message came before the files";
    EXPECT_FALSE(fs::exists(into / "report.md"));

    gate->open();
    QTRY_VERIFY(f.window->exportMessage().has_value());
    EXPECT_TRUE(f.window->exportMessage()->startsWith("Saved in " + QString::fromStdString(into.string()) + "."))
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
    EXPECT_EQ(message->text(), "A folder with report.md and capture.pcapng (headers only, truncated per frame type).");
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
