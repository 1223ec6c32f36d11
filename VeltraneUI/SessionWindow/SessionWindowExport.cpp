// The session window's export: the save panel, the library scan the report names earlier sessions
// from, and the outcome's alert; the writes themselves are the store's (ExportWrites).
#include "SessionWindow.hpp"
#include "host/IsolatedText.hpp"

#include "WindowLoops.hpp"

#include "FolderScans.hpp"
#include "InUse.hpp"
#include "InkText.hpp"
#include "RevealFile.hpp"

#include "capturefiles/Truncation.hpp"
#include "capturefiles/export/ExportFolder.hpp"
#include "host/Error.hpp"
#include "host/Log.hpp"

#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>

#include <fmt/format.h>

#include <exception>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

namespace veltrane {

// Told before the user exports: what the capture keeps whole is what a reader of it may not
// expect to find there.
QString SessionWindow::exportPanelText() {
    return QStringLiteral("A folder with report.md and capture.pcapng. The capture keeps management and control frames "
                          "whole, and with them ") +
           QString::fromUtf8(Truncation::keptWhole.data(), static_cast<qsizetype>(Truncation::keptWhole.size())) +
           QStringLiteral("; of other frames only their headers.");
}

QString SessionWindow::proposedExportName(const SessionStore& store) {
    return QString::fromStdString(SessionExport::proposedFolderName(store.folderName().value_or(std::string())));
}

void SessionWindow::exportReportAndCapture() {
    const QString proposed = proposedExportName(*store_);
    if (hooks_.chooseExportFolder) {
        const QPointer<SessionWindow> self(this);
        const auto choose = hooks_.chooseExportFolder;
        if (auto folder = choose(this, proposed); folder && self) exportTo(*folder);
        return;
    }
    auto* panel = new QFileDialog(this, tr("Export Report and Capture"));
    panel->setObjectName(QStringLiteral("exportPanel"));
    // The desktop's own dialog would not show the message.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setDirectory(QDir::homePath());
    panel->selectFile(proposed);
    panel->setWindowModality(Qt::WindowModal);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    if (auto* grid = qobject_cast<QGridLayout*>(panel->layout())) {
        auto* message = new QLabel(exportPanelText(), panel);
        message->setObjectName(QStringLiteral("exportMessage"));
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        // Above every row of the dialog.
        QList<std::tuple<QLayoutItem*, int, int, int, int>> items;
        while (grid->count() > 0) {
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(0, &row, &column, &rows, &columns);
            items.append({grid->takeAt(0), row, column, rows, columns});
        }
        grid->addWidget(message, 0, 0, 1, -1);
        for (auto& [item, row, column, rows, columns] : items) grid->addItem(item, row + 1, column, rows, columns);
    }
    connect(panel, &QFileDialog::fileSelected, this, [this](const QString& picked) {
        if (!picked.isEmpty()) exportTo(picked.toStdString());
    });
    // Up, it holds the window as a dialog's loop would: a close or a leave meanwhile waits until it has gone.
    WindowLoops::hold(panel, this);
    panel->open();
}

void SessionWindow::exportTo(const std::filesystem::path& folder) {
    const std::filesystem::path recordings = settings_.recordingFolder().toStdString();
    QPointer<SessionWindow> self(this);
    // The report names earlier sessions from a scan of the recordings folder, which a folder on a
    // hung disk never ends: past a short wait the export goes on without them.
    auto begun = std::make_shared<bool>(false);
    const auto go = [self, folder, begun](std::vector<RecentRecording> library) {
        if (*begun || !self) return;
        *begun = true;
        self->store_->exportFiles(std::move(library), [self, folder](SessionStore::Loaded<SessionExport::Files> loaded) {
            if (self) self->finishExport(folder, std::move(loaded));
        });
    };
    auto& scans = hooks_.scans ? *hooks_.scans : FolderScans::shared();
    // With the live sessions that still record into the folder the setting named when they began.
    scans.askWith(recordings, RecordingsInUse::shared().recordingsAlso(recordings), this,
                  [go](const std::vector<RecentRecording>& found) { go(found); });
    store_->port().sleep(exportScanWait, this, [go, begun, recordings] {
        if (*begun) return;
        Log::store().noticePublic("the recordings in " + recordings.string() +
                                  " were not read in time: the report names no earlier sessions");
        go({});
    });
}

void SessionWindow::finishExport(const std::filesystem::path& folder, SessionStore::Loaded<SessionExport::Files> loaded) {
    if (loaded.error) {
        std::string text = "unknown error";
        try {
            std::rethrow_exception(loaded.error);
        } catch (const std::exception& error) {
            text = error.what();
        } catch (...) {
        }
        Log::store().errorPublic("export to " + folder.string() + " failed: " + text);
        return exportWritten(folder, {}, text);
    }
    // A long session's capture and its syncs take a while: written on a thread of its own, after
    // the window's earlier export, so that two exports into one folder end as the later asked.
    auto files = std::make_shared<const SessionExport::Files>(std::move(*loaded.value));
    const QPointer<SessionWindow> self(this);
    exportWrites_->write(store_->sharedPort(), files, folder, hooks_.writeExport,
                         [self, files, folder](const std::optional<std::string>& failure) {
                             if (self) self->exportWritten(folder, *files, failure);
                         });
}

void SessionWindow::exportWritten(const std::filesystem::path& folder, const SessionExport::Files& files,
                                  const std::optional<std::string>& failure) {
    if (failure) {
        exportMessage_ = tr("The export failed: ") + QString::fromStdString(*failure);
        showResult(exportAlert_, "exportAlert", tr("Export"), exportMessage_);
        return;
    }
    const auto& counts = files.result;
    exportMessage_ = QString::fromStdString(fmt::format("Saved in {}. capture.pcapng holds {} frames, {} of them truncated and {} left out.",
                                                        isolated(folder.string()), counts.frames, counts.shortened, counts.left));
    showResult(exportAlert_, "exportAlert", tr("Export"), exportMessage_);
    if (hooks_.reveal)
        hooks_.reveal(folder);
    else
        revealFile(folder, openFolderWithDesktop);
}

} // namespace veltrane
