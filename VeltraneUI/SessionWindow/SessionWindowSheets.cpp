// The session window's sheets: the new-session sheet, the import sheet and its file panel, the
// folder picker of "Open Recording…", a folder dropped on the window, and the simulated start.
#include "SessionWindow.hpp"

#include "WindowLoops.hpp"

#include "ImportCaptureSheet.hpp"
#include "InUse.hpp"
#include "NewSessionModel.hpp"

#include "StorePort.hpp"
#include "recording/SessionDirectory.hpp"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QStackedWidget>
#include <QStatusBar>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {

namespace {

// The local paths among dragged URLs, not yet looked at.
std::vector<std::filesystem::path> localPaths(const QList<QUrl>& urls) {
    std::vector<std::filesystem::path> paths;
    for (const QUrl& url : urls)
        if (url.isLocalFile()) paths.emplace_back(url.toLocalFile().toStdString());
    return paths;
}

QList<QUrl> draggedURLs(const QMimeData* data) { return data && data->hasUrls() ? data->urls() : QList<QUrl>(); }

// The first folder among `paths`; files are not recordings. On a blocking thread: a path on a hung
// mount holds the thread that looks at it.
std::optional<std::filesystem::path> firstFolder(const std::vector<std::filesystem::path>& paths) {
    for (const auto& path : paths) {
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
    // The recordings folder may be on a mount that is slow or does not answer, and the picker looks
    // at its start folder on the window's thread, several times: it starts there only when a look
    // off that thread found a folder that answered at once, else in the home folder.
    const QString folder = settings_.recordingFolder();
    const QPointer<SessionWindow> self(this);
    const auto decided = std::make_shared<bool>(false);
    const auto decide = [self, decided](const QString& start) {
        if (*decided || !self) return;
        *decided = true;
        self->showFolderPicker(start);
    };
    store_->port().background(StorePort::Work::blocking, [decide, folder] {
        const auto began = std::chrono::steady_clock::now();
        std::error_code error;
        const bool isFolder = !folder.isEmpty() && std::filesystem::is_directory(folder.toStdString(), error);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
        const bool answered = isFolder && took.count() <= pickerFolderAnswer;
        auto* application = QCoreApplication::instance();
        if (!application) return;
        QMetaObject::invokeMethod(
            application, [decide, start = answered ? folder : QDir::homePath()] { decide(start); }, Qt::QueuedConnection);
    });
    store_->port().sleep(pickerFolderWait, this, [decide] { decide(QDir::homePath()); });
}

void SessionWindow::showFolderPicker(const QString& folder) {
    auto* picker = new QFileDialog(this, tr("Open Recording"), folder);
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

// A drag is taken while its URLs are looked at; once the look says no folder is among them it is
// refused, and a drop before the look answered opens the folder when it does.
void SessionWindow::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = draggedURLs(event->mimeData());
    if (localPaths(urls).empty()) {
        event->ignore();
        return;
    }
    if (urls != dragged_) {
        dragged_ = urls;
        draggedFolder_.reset();
        dropWaits_ = false;
        lookAtDragged();
    }
    if (draggedFolder_ && !*draggedFolder_)
        event->ignore();
    else
        event->acceptProposedAction();
}

void SessionWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (draggedURLs(event->mimeData()) == dragged_ && draggedFolder_ && !*draggedFolder_)
        event->ignore();
    else
        event->acceptProposedAction();
}

void SessionWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = draggedURLs(event->mimeData());
    if (localPaths(urls).empty() || urls != dragged_ || (draggedFolder_ && !*draggedFolder_)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    if (draggedFolder_)
        requestOpen(**draggedFolder_);
    else
        dropWaits_ = true;
}

void SessionWindow::lookAtDragged() {
    // One look at a time, however many drags pass over the window while a mount hangs.
    if (lookingAtDrag_) return;
    lookingAtDrag_ = true;
    store_->port().background(StorePort::Work::blocking, [self = QPointer<SessionWindow>(this), urls = dragged_] {
        const auto folder = firstFolder(localPaths(urls));
        auto* application = QCoreApplication::instance();
        if (!application) return;
        QMetaObject::invokeMethod(
            application,
            [self, urls, folder] {
                if (self) self->draggedLooked(urls, folder);
            },
            Qt::QueuedConnection);
    });
}

void SessionWindow::draggedLooked(const QList<QUrl>& urls, const std::optional<std::filesystem::path>& folder) {
    lookingAtDrag_ = false;
    if (urls != dragged_) {
        // Another drag came meanwhile: it is looked at now.
        if (!dragged_.isEmpty() && !draggedFolder_) lookAtDragged();
        return;
    }
    draggedFolder_ = folder;
    if (dropWaits_) {
        dropWaits_ = false;
        if (folder) requestOpen(*folder);
    }
}

} // namespace veltrane
