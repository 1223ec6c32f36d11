// The session window's sheets: the new-session sheet, the import sheet and its file panel, the
// folder picker of "Open Recording…", a folder dropped on the window, and the simulated start.
#include "SessionWindow.hpp"

#include "WindowLoops.hpp"

#include "ImportCaptureSheet.hpp"
#include "InUse.hpp"
#include "NewSessionModel.hpp"

#include "recording/SessionDirectory.hpp"

#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QStackedWidget>
#include <QStatusBar>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace veltrane {

namespace {

// The first local folder among dropped URLs; files are not recordings.
std::optional<std::filesystem::path> firstFolder(const QMimeData* data) {
    if (!data || !data->hasUrls()) return std::nullopt;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const std::filesystem::path path = url.toLocalFile().toStdString();
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) return path;
    }
    return std::nullopt;
}

} // namespace

bool SessionWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == stack_ && event->type() == QEvent::Resize) {
        const double height = stack_->height();
        if (height != height_) {
            height_ = height;
            // A sheet that cannot be limited goes without.
            if (newSessionSheet_ && newSessionSheet_->metaObject()->indexOfSlot("setMaxHeight(double)") >= 0)
                QMetaObject::invokeMethod(newSessionSheet_, "setMaxHeight", Q_ARG(double, sheetMaxHeight().value_or(0)));
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

std::optional<double> SessionWindow::sheetMaxHeight() const {
    if (height_ <= 0) return std::nullopt;
    return height_ - sheetMargin;
}

bool SessionWindow::sensorHeldElsewhere(const AppSettings& settings, const QUuid& window) {
    if (!settings.simulatedSession().trimmed().isEmpty()) return false;
    const auto& holding = SensorInUse::shared().holding();
    return std::any_of(holding.begin(), holding.end(), [&](const QUuid& holder) { return holder != window; });
}

void SessionWindow::newSession() {
    if (!hooks_.makeNewSessionSheet) {
        startSimulated();
        return;
    }
    if (startingLive_) return;
    auto model = NewSessionModel::make(settings_);
    model->heldElsewhere = [&settings = settings_, window = windowID_] { return sensorHeldElsewhere(settings, window); };
    QPointer<SessionWindow> self(this);
    QDialog* sheet = hooks_.makeNewSessionSheet(
        std::move(model), sheetMaxHeight(),
        [self](SessionStart start) {
            if (self) self->requestStart(std::move(start));
        },
        [self] {
            if (self) self->closeNewSessionSheet();
        },
        this);
    if (!sheet) return;
    sheet->setLocale(windowLocale());
    startingLive_ = true;
    newSessionSheet_ = sheet;
    // However the sheet closes, it is no longer shown.
    connect(sheet, &QDialog::finished, this, [this] { closeNewSessionSheet(); });
    // Up, it holds the window as a dialog's loop would: a close or a leave meanwhile waits until it
    // has gone. The start it asks for takes it away first (proceed).
    WindowLoops::hold(sheet, this);
    sheet->open();
}

void SessionWindow::dropSheet(QPointer<QDialog>& sheet) {
    QDialog* dialog = sheet;
    sheet = nullptr;
    if (!dialog) return;
    // A question asked on the sheet goes with it, unanswered: what took the sheet away decides.
    if (question_ && question_->parent() == dialog) {
        QMessageBox* box = question_;
        question_ = nullptr;
        disconnect(box, nullptr, this, nullptr);
        box->hide();
    }
    disconnect(dialog, nullptr, this, nullptr);
    // Hidden, not closed: closing would run the sheet's own cancel again. It may be the caller.
    dialog->hide();
    dialog->deleteLater();
}

void SessionWindow::closeNewSessionSheet() {
    startingLive_ = false;
    dropSheet(newSessionSheet_);
}

void SessionWindow::importCapture() {
    const QPointer<SessionWindow> self(this);
    const auto chooser = hooks_.chooseCaptureFile;
    const auto file = ImportCaptureModel::chooseCaptureFile(chooser, this);
    // The file panel ran a loop of its own: the window may have gone meanwhile.
    if (file && self) openImport(*file);
}

void SessionWindow::openImport(const std::filesystem::path& file) {
    if (importSheet_ && importedFile_ == file) return;
    closeImportSheet();
    // The folder's date; the model may outlive the window by a moment.
    static const SystemClock clock;
    auto* model = new ImportCaptureModel(file, settings_, ImportCaptureModel::defaultMistClient, clock,
                                         hooks_.importWork ? hooks_.importWork() : ImportCaptureModel::Work::standard());
    QPointer<SessionWindow> self(this);
    auto finished = [self](std::filesystem::path folder) {
        if (self) self->importFinished(folder);
    };
    auto cancel = [self] {
        if (self) self->closeImportSheet();
    };
    QDialog* sheet = hooks_.makeImportSheet ? hooks_.makeImportSheet(model, std::move(finished), std::move(cancel), this)
                                            : new ImportCaptureSheet(model, std::move(finished), std::move(cancel), this);
    if (!sheet) {
        delete model;
        return;
    }
    if (!model->parent()) model->setParent(sheet);
    sheet->setLocale(windowLocale());
    importedFile_ = file;
    importSheet_ = sheet;
    importModel_ = model;
    connect(sheet, &QDialog::finished, this, [this] { closeImportSheet(); });
    // Up, it holds the window: a close meanwhile waits until the import has ended or been cancelled.
    // The recording it made is opened once the sheet has gone (importFinished).
    WindowLoops::hold(sheet, this);
    sheet->open();
}

void SessionWindow::closeImportSheet() {
    stopImport();
    importedFile_.reset();
    dropSheet(importSheet_);
}

void SessionWindow::stopImport() {
    if (!importModel_) return;
    importModel_->cancelImport();
    SessionStore::awaitAtQuit(importModel_->importEnd());
}

void SessionWindow::importFinished(const std::filesystem::path& folder) {
    closeImportSheet();
    // Every list of recordings looks again, and the new one shows there.
    RecordingsInUse::shared().noteChange();
    requestOpen(folder);
}

void SessionWindow::startSimulated() {
    startFailure_.clear();
    try {
        const QString simulated = settings_.simulatedSession().trimmed();
        if (simulated.isEmpty()) throw std::runtime_error("No simulated session is set: start with -simulatedSession <folder>.");
        auto made = settings_.makeSensorLink();
        const auto metadata = SessionDirectory(std::filesystem::absolute(simulated.toStdString())).readMetadata();
        if (!metadata || metadata->clients.empty())
            throw std::runtime_error("The simulated session names no client in its session.json.");
        const auto now = store_->now();
        LiveOptions options(metadata->clients.front().address);
        SessionStart start(std::move(options), std::move(made.link), made.name.toStdString(), made.simulated, std::nullopt);
        // Named after the client, as the new-session form names a sensor-only session.
        auto base = metadata->clients.front().address.description();
        std::erase(base, ':');
        start.record = settings_.recordingURL(QString::fromStdString(base), now);
        requestStart(std::move(start));
    } catch (const std::exception& error) {
        startFailure_ = QString::fromUtf8(error.what());
        statusBar()->showMessage(startFailure_);
    }
}

void SessionWindow::openRecording() {
    if (hooks_.pickFolder) {
        // A picker of its own may run a loop that the window does not outlive.
        const QPointer<SessionWindow> self(this);
        const auto pick = hooks_.pickFolder;
        if (auto folder = pick(this); folder && self) requestOpen(*folder);
        return;
    }
    if (importing_) return;
    importing_ = true;
    auto* picker = new QFileDialog(this, tr("Open Recording"), settings_.recordingFolder());
    picker->setObjectName(QStringLiteral("folderPicker"));
    picker->setFileMode(QFileDialog::Directory);
    picker->setOption(QFileDialog::ShowDirsOnly);
    picker->setWindowModality(Qt::WindowModal);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    connect(picker, &QFileDialog::fileSelected, this, [this](const QString& picked) {
        if (!picked.isEmpty()) requestOpen(picked.toStdString());
    });
    connect(picker, &QFileDialog::finished, this, [this] { importing_ = false; });
    // Up, it holds the window as a dialog's loop would: a close or a leave meanwhile waits until it has gone.
    WindowLoops::hold(picker, this);
    picker->open();
}

void SessionWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (firstFolder(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void SessionWindow::dropEvent(QDropEvent* event) {
    const auto folder = firstFolder(event->mimeData());
    if (!folder) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    requestOpen(*folder);
}

} // namespace veltrane
