/*
 * Runs one window around one session store: it shows the page that fits the store's state, gives
 * the menu bar its actions, and sends starting, opening, closing and quitting through the leave
 * flow. When nothing stands in the way of a start or an open, proceed carries it out at once;
 * otherwise the flow asks or waits and calls proceed itself. Slots on the store's signals keep
 * page, title and actions in step with it. Exports are written on another thread, and their end
 * comes back to the main thread, where the window may be gone by then.
 */
#include "SessionWindow.hpp"

#include "ExportButton.hpp"
#include "FolderScans.hpp"
#include "HouseControls.hpp"
#include "ImportCaptureModel.hpp"
#include "ImportCaptureSheet.hpp"
#include "InUse.hpp"
#include "InkText.hpp"
#include "NewSessionModel.hpp"
#include "OffMainTasks.hpp"
#include "OpenRequests.hpp"
#include "PanePage.hpp"
#include "Placeholders.hpp"
#include "RevealFile.hpp"
#include "SessionView.hpp"
#include "StartView.hpp"
#include "WindowCloseGuard.hpp"
#include "WindowLoops.hpp"

#include "capturefiles/export/ExportFolder.hpp"
#include "host/Error.hpp"
#include "host/Log.hpp"
#include "overview/OverviewModel.hpp"
#include "overview/WiresharkFilter.hpp"
#include "recording/SessionDirectory.hpp"
#include "sensor/SSHSensorLink.hpp"
#include "sensor/SensorCommand.hpp"
#include "sensor/SensorFailure.hpp"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QGridLayout>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace veltrane {

namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString fromStd(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

const QLocale& windowLocale() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// A simulated session is set: the real sensor is not used.
bool simulating(const AppSettings& settings) { return !settings.simulatedSession().trimmed().isEmpty(); }

// One house style for every window, for the application's life.
HouseStyle& houseStyle() {
    // QWidget::setStyle takes no ownership, so a window that closes leaves the style to the
    // others.
    static auto* style = new HouseStyle;
    return *style;
}

// The first local folder among dropped URLs; files are not recordings.
std::optional<std::filesystem::path> firstFolder(const QMimeData* data) {
    if (!data || !data->hasUrls()) return std::nullopt;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const std::filesystem::path path = url.toLocalFile().toStdString();
        // With an error code a path that cannot be examined counts as no folder; the other form
        // would throw out of a drag event.
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) return path;
    }
    return std::nullopt;
}

} // namespace

// The export writes of one window: one at a time, in the order asked, each started on the main
// thread once the one before has ended; they outlive the window.
struct SessionWindow::ExportWrites {
    // True from the start of a write until its end has come back to the main thread. Both fields
    // are touched on the main thread alone and need no lock; the writing thread just passes the
    // shared pointer on.
    bool writing = false;
    std::deque<std::function<void()>> waiting;
};

namespace {

// The export writes under way in the process, by folder, for the quit to name those it leaves out.
struct ExportsUnderWay {
    // The main thread adds and lists folders while the writing threads remove theirs.
    std::mutex mutex;
    // A multiset, because two windows may export into the same folder at once.
    std::multiset<std::string> folders;

    static ExportsUnderWay& shared() {
        // Never destroyed: a writer on a thread of its own may still end while the program exits.
        static auto* const exports = new ExportsUnderWay;
        return *exports;
    }
    void add(const std::string& folder) {
        std::lock_guard held(mutex);
        folders.insert(folder);
    }
    void remove(const std::string& folder) {
        std::lock_guard held(mutex);
        // Erases the one entry found. Erasing by value would also remove the entry of another
        // export into the same folder: with two under way and one ended, one must stay listed.
        if (const auto found = folders.find(folder); found != folders.end()) folders.erase(found);
    }
    std::multiset<std::string> now() {
        std::lock_guard held(mutex);
        return folders;
    }
};

} // namespace

QString stateText(const SessionStore& store) {
    const auto& state = store.state();
    switch (state.kind) {
    case SessionStore::State::Kind::empty:
        return QObject::tr("No session");
    case SessionStore::State::Kind::loading:
        return QObject::tr("Opening %1").arg(fromStd(state.text));
    case SessionStore::State::Kind::failed:
        return fromStd(state.text);
    case SessionStore::State::Kind::ready:
        break;
    }
    // A live session reads as its phase, followed by the folder's name once it has one. Whatever
    // else is ready reads as a recording.
    const QString name = fromStd(store.folderName().value_or(std::string()));
    if (store.mode() == SessionStore::Mode::live && store.live())
        return QObject::tr("Live: %1").arg(fromStd(store.live()->phase.title())) +
               (name.isEmpty() ? QString() : QStringLiteral(" · ") + name);
    return QObject::tr("Recording: %1").arg(name);
}

SessionWindow::SessionWindow(std::unique_ptr<SessionStore> store, AppSettings& settings, SessionCommands& commands,
                             Hooks hooks, Pane initialPane, PaneTabs initialTabs, QWidget* parent)
    : QMainWindow(parent), store_(std::move(store)), settings_(settings), commands_(commands),
      hooks_(std::move(hooks)), initialPane_(initialPane), initialTabs_(initialTabs) {
    setObjectName(QStringLiteral("sessionWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setStyle(&houseStyle());
    // The window reads and writes its numbers and dates one way, whatever the system's locale.
    setLocale(windowLocale());
    setAcceptDrops(true);

    auto& s = *store_;
    // The flow reaches the store through these functions and the window through the three below
    // them. They hold a reference and a plain pointer, so the flow must not be used after either
    // is gone.
    LeaveFlow::Store port{
        [&s] { return s.leaveWait(); },
        [&s] { return s.holdsSensor(); },
        [&s] { return s.mist() && s.mist()->polling; },
        [&s] { return s.mode() == SessionStore::Mode::live && s.liveSession() != nullptr; },
        [&s] { s.stopToLeave(); },
        [&s] { s.cutOffMist(); }};
    LeaveFlow::Window window{[this] { closeNewSessionSheet(); },
                             [this](const Leaving& leaving) { proceed(leaving); },
                             [this] { followFlow(); }};
    flow_ = std::make_unique<LeaveFlow>(std::move(port), std::move(window));
    tasks_ = std::make_unique<OffMainTasks>(*this);
    exportWrites_ = std::make_shared<ExportWrites>();

    commands_.populate(*menuBar());
    stack_ = new QStackedWidget(this);
    stack_->setObjectName(QStringLiteral("content"));
    stack_->setMinimumSize(minimumContentWidth, minimumContentHeight);
    // The filter hears of the content's resizes, from which the height limit of the new-session
    // sheet follows.
    stack_->installEventFilter(this);
    setCentralWidget(stack_);

    // The first function answers whether the window may close now. It says no under a running
    // loop, and also when the flow has something to ask or wait for; the flow then closes or quits
    // later through proceed.
    WindowCloseGuard::install(
        *this,
        [this](const WindowCloseGuard::Closing& closing) {
            const bool quitting = closing.kind == WindowCloseGuard::Closing::Kind::quit;
            // Under a dialog or menu of its own the window stays: the close or the quit is asked
            // again once the last of them has returned.
            if (WindowLoops::running(this)) {
                keepUntilLoopsEnd(quitting);
                return false;
            }
            return !flow_->ask(quitting ? Leaving::quitting()
                                        : Leaving::closing(reinterpret_cast<std::uintptr_t>(this)));
        },
        [this] {
            stopImport();
            store_->leaveNow();
        });
    new RecordingInUse(*store_, windowID_, this);

    // Qt runs the slots of a signal in the order they were connected. Of the window's own slots on
    // stateChanged, the flow therefore hears first, then the page is replaced, then the title is
    // set, and the actions are published last.
    for (auto signal : {&SessionStore::holdsSensorChanged, &SessionStore::liveChanged, &SessionStore::mistChanged,
                        &SessionStore::modeChanged, &SessionStore::stateChanged})
        connect(store_.get(), signal, this, [this] { flow_->storeChanged(); });
    connect(store_.get(), &SessionStore::stateChanged, this, &SessionWindow::showContent);
    for (auto signal : {&SessionStore::stateChanged, &SessionStore::labelChanged, &SessionStore::liveChanged,
                        &SessionStore::directoryChanged, &SessionStore::snapshotChanged})
        connect(store_.get(), signal, this, &SessionWindow::showTitle);
    for (auto signal : {&SessionStore::stateChanged, &SessionStore::liveChanged, &SessionStore::modeChanged,
                        &SessionStore::snapshotChanged, &SessionStore::directoryChanged, &SessionStore::mistChanged})
        connect(store_.get(), signal, this, &SessionWindow::publish);
    connect(&settings_, &AppSettings::simulatedSessionChanged, this, &SessionWindow::publish);
    connect(store_.get(), &SessionStore::thresholdsRead, this, &SessionWindow::showNotices);
    // Signals tell of changes alone, so what the store already holds is shown once by hand.
    showContent();
    showTitle();
    publish();
}

SessionWindow::~SessionWindow() {
    // The window no longer follows its store: what the store does from here on shows nowhere.
    disconnect(store_.get(), nullptr, this, nullptr);
    flow_->contentGone();
    commands_.withdraw(this);
    // What follows the store goes before it; a shut-down still running is let go. An export's
    // write goes on without the window.
    tasks_.reset();
    stopImport();
    // These are plain pointers, all taken before the first delete. The leave question may be a
    // child of the new-session sheet and so must stand before it: deleting the sheet first would
    // delete the question too and leave its pointer here dangling.
    for (QDialog* dialog : {static_cast<QDialog*>(question_.data()), static_cast<QDialog*>(exportAlert_.data()),
                            static_cast<QDialog*>(shutdownQuestion_.data()), static_cast<QDialog*>(shutdownAlert_.data()),
                            newSessionSheet_.data(), importSheet_.data()}) {
        if (!dialog) continue;
        // Cut off first, so that nothing a dialog emits while it goes calls back into a window
        // half destroyed.
        disconnect(dialog, nullptr, this, nullptr);
        delete dialog;
    }
    // Left to the base class, the children would be deleted after the members, store_ among them.
    // The pages, the taker and the in-use marks were all made with a reference to the store, so
    // they go here, while it still exists.
    delete takeCentralWidget();
    delete taker_;
    qDeleteAll(findChildren<RecordingInUse*>(Qt::FindDirectChildrenOnly));
    // A live session's run ends in the background; nothing of it outlives its work.
    store_->leaveNow();
}

void SessionWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A window can be shown several times, for instance after it was hidden. One taker is made,
    // and firstShown is emitted once.
    if (shown_once_) return;
    shown_once_ = true;
    taker_ = new OpenRequestTaker(*store_, windowID_, [this](const std::filesystem::path& folder) { requestOpen(folder); },
                                  hooks_.newWindow, this);
    Q_EMIT firstShown();
}

void SessionWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // A window made active without a focus change still takes the menu bar's commands.
    if (event->type() == QEvent::ActivationChange) commands_.refresh();
}

bool SessionWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == stack_ && event->type() == QEvent::Resize) {
        const double height = stack_->height();
        // A change of width alone leaves the sheet's limit as it is.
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
    // Before the first resize there is no height to measure against, and the sheet gets no limit
    // rather than a negative one.
    if (height_ <= 0) return std::nullopt;
    return height_ - sheetMargin;
}

QWidget* SessionWindow::content() const { return stack_->currentWidget(); }

SessionActions SessionWindow::actions() {
    // An action that depends on the store's state is filled in only while it can be used. The set
    // is a snapshot, so publish has to run again whenever one of the conditions below may have
    // changed.
    SessionActions a;
    a.open = [this] { openRecording(); };
    a.newLive = [this] { newSession(); };
    a.importCapture = [this] { importCapture(); };
    if (store_->isCapturing()) a.mark = [this] { store_->markMoment(); };
    if (store_->state() == SessionStore::State::ready()) a.copySummary = [this] { store_->copySummary(); };
    if (store_->canExport()) a.exportReport = [this] { exportReportAndCapture(); };
    // The shut-down is offered neither with a simulated session set, where no real sensor is used,
    // nor while a live session is running.
    if (!simulating(settings_) && !(store_->live() && store_->live()->isRunning()))
        a.shutDownSensor = [this] { confirmShutdown(); };
    a.exportDiagnostics = [this] { exportDiagnostics(store_->shownDirectory(), store_->tsharkPath(), this); };
    return a;
}

void SessionWindow::publish() { commands_.publish(this, actions()); }

void SessionWindow::showNotices() {
    // The thresholds may be read before or after the start page is made, so this runs both from
    // showContent and on thresholdsRead. Without a start page there is nowhere to show the
    // notices; the next page made asks for them again.
    if (!startView_) return;
    QStringList notices;
    if (const auto& problem = settings_.readProblem()) notices << *problem;
    if (const auto problem = store_->thresholdsNote()) notices << fromStd(ThresholdsFile::notice(*problem));
    startView_->setNotices(notices);
}

void SessionWindow::showTitle() {
    const auto title = store_->title();
    setWindowTitle(title ? plainWindowTitle(fromStd(*title)) : QStringLiteral("Veltrane"));
}

QWidget* SessionWindow::makeLoading() {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setSpacing(12);
    auto* spinner = new QProgressBar(holder);
    // A range from 0 to 0 makes the bar show activity without a percentage, as the length of the
    // decoding is not known here.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    auto* text = new QLabel(tr("Decoding %1 with tshark\u2026").arg(fromStd(store_->state().text)), holder);
    text->setObjectName(QStringLiteral("loadingText"));
    // The text holds a name from outside the program, which must not be read as rich text.
    text->setTextFormat(Qt::PlainText);
    text->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    layout->addWidget(text, 0, Qt::AlignHCenter);
    return new CanvasPage(true, holder);
}

QWidget* SessionWindow::makeFailed() {
    auto* actions = new QWidget;
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    auto* again = new QPushButton(tr("Open Recording\u2026"), actions);
    again->setObjectName(QStringLiteral("openRecordingAgain"));
    row->addWidget(again);
    connect(again, &QPushButton::clicked, this, &SessionWindow::openRecording);
    auto* empty = new EmptyState(QStringLiteral("exclamationmark.triangle"), tr("The session could not be opened"),
                                 fromStd(store_->state().text), actions);
    empty->setObjectName(QStringLiteral("failure"));
    return new CanvasPage(true, empty);
}

void SessionWindow::showContent() {
    const auto& state = store_->state();
    using Kind = SessionStore::State::Kind;
    // The session view lives while the store stays ready; the other pages show the state's text.
    if (shownKind_ == Kind::ready && state.kind == Kind::ready) return;
    // The start page shows none of the state's text and can stay. A repeated loading or failed
    // state gets a new page, because its text may differ.
    if (shownKind_ == Kind::empty && state.kind == Kind::empty) return;
    QWidget* page = nullptr;
    // Both view pointers are cleared before the old page goes, as showNotices and followFlow use
    // them whenever they are set. The menu bar also has to let go of the old view's panes here.
    startView_ = nullptr;
    if (sessionView_) {
        sessionView_ = nullptr;
        commands_.setPanes(this, nullptr);
    }
    switch (state.kind) {
    case Kind::empty:
        page = startView_ = new StartView(settings_, {[this] { openRecording(); }, [this] { newSession(); },
                                                      [this](const std::filesystem::path& folder) { requestOpen(folder); }});
        showNotices();
        break;
    case Kind::loading:
        page = makeLoading();
        break;
    case Kind::failed:
        page = makeFailed();
        break;
    case Kind::ready: {
        SessionView::Setup setup;
        setup.initialPane = initialPane_;
        setup.initialTabs = initialTabs_;
        setup.actions = {[this] { newSession(); }, [this] { openRecording(); },
                         [this](const std::filesystem::path& folder) { requestOpen(folder); }};
        setup.leaveNow = [this] { flow_->leaveNow(); };
        setup.cancelLeaving = [this] { flow_->cancelLeaving(); };
        setup.settings = &settings_;
        setup.openSettings = hooks_.showSettings;
        page = sessionView_ = new SessionView(*store_, std::move(setup));
        sessionView_->primarySlot()->addWidget(new ExportButton(*store_, [this] { exportReportAndCapture(); }));
        // followFlow tells the view about later changes; a view made while a leave is already
        // waiting has to be told once here.
        sessionView_->setLeaving(flow_->waiting());
        commands_.setPanes(this, &sessionView_->panes());
        break;
    }
    }
    shownKind_ = state.kind;
    // The old page may be the sender of what led here (the failure page's button): it goes later.
    if (shown_) {
        stack_->removeWidget(shown_);
        shown_->hide();
        shown_->setParent(nullptr);
        shown_->deleteLater();
    }
    shown_ = page;
    // The new page is added after the old one was taken out, so the stack holds one page at a
    // time.
    stack_->addWidget(page);
    stack_->setCurrentWidget(page);
}

// Makes the dialog match the flow, which calls this whenever it changes. A question is opened when
// the flow asks and none is shown, and taken away when the flow no longer asks. While one is open,
// a further call leaves it alone and only passes on the waiting state and the actions.
void SessionWindow::followFlow() {
    const Leaving* asking = flow_->asking();
    if (asking && !question_) {
        // A start asked from the new-session sheet is asked there.
        QWidget* over = asking->kind == Leaving::Kind::start && newSessionSheet_ ? newSessionSheet_.data()
                                                                                 : static_cast<QWidget*>(this);
        auto* box = new QMessageBox(over);
        box->setObjectName(QStringLiteral("leaveQuestion"));
        box->setWindowModality(Qt::WindowModal);
        box->setIcon(QMessageBox::Warning);
        box->setWindowTitle(QString::fromUtf8(LeaveFlow::questionTitle));
        box->setText(QString::fromUtf8(LeaveFlow::questionTitle));
        setPlainInformativeText(*box, QString::fromStdString(flow_->questionMessage()));
        auto* stop = box->addButton(QString::fromUtf8(LeaveFlow::stopAndLeaveTitle), QMessageBox::AcceptRole);
        stop->setObjectName(QStringLiteral("stopAndLeave"));
        auto* cancel = box->addButton(QString::fromUtf8(LeaveFlow::cancelTitle), QMessageBox::RejectRole);
        cancel->setObjectName(QStringLiteral("cancel"));
        // Return and Escape both mean Cancel, so a stray key does not stop a session.
        box->setDefaultButton(cancel);
        box->setEscapeButton(cancel);
        // The leave is read from the flow at the click instead of being kept from when the box was
        // made: it may have ended or changed since. The click is reported before finished, so
        // "Stop" reaches the flow before questionDismissed could answer "no".
        connect(box, &QMessageBox::buttonClicked, this, [this, stop](QAbstractButton* button) {
            if (button != stop) return;
            if (const Leaving* presented = flow_->asking()) flow_->stopAndLeave(*presented);
        });
        // However it closes, a question still asked is answered "no".
        connect(box, &QMessageBox::finished, this, [this] { flow_->questionDismissed(); });
        question_ = box;
        box->open();
    } else if (!asking && question_) {
        QMessageBox* box = question_;
        question_ = nullptr;
        // Disconnected before it closes: the flow has already moved on, and this closing must not
        // reach it as a dismissal by the user.
        disconnect(box, nullptr, this, nullptr);
        box->close();
        box->deleteLater();
    }
    if (sessionView_) sessionView_->setLeaving(flow_->waiting());
    publish();
}

void SessionWindow::keepUntilLoopsEnd(bool quitting) {
    // One flag for the close and one for the quit, so that each is repeated once however often it
    // was asked meanwhile, and neither hides the other.
    bool& kept = quitting ? quitKept_ : closeKept_;
    if (kept) return;
    kept = true;
    // kept refers to a member of the window, not to a local variable, so the capture by reference
    // still holds after this method has returned.
    WindowLoops::after(this, [this, quitting, &kept] {
        // Cleared before the new attempt, which may meet another dialog and has to be able to wait
        // again.
        kept = false;
        if (!quitting)
            close();
        else if (hooks_.quit)
            hooks_.quit();
    });
}

// Carries out a leave once nothing stands against it. The flow calls it at the end of a wait,
// requestOpen and requestStart when there was none. The leave is copied into the postponed call,
// because the caller's object may be gone by then.
void SessionWindow::proceed(const Leaving& leaving) {
    // A dialog or menu of this window still runs its own loop: the leave is carried out once the
    // last of them has returned, so that nothing is taken from under it.
    if (WindowLoops::running(this)) return WindowLoops::after(this, [this, leaving] { proceed(leaving); });
    switch (leaving.kind) {
    case Leaving::Kind::start:
        closeNewSessionSheet();
        // A leave of kind start must carry its SessionStart, as the ones made by Leaving::starting
        // do; it is dereferenced without a test.
        store_->startLive(*leaving.start);
        break;
    case Leaving::Kind::open:
        store_->open(leaving.folder);
        break;
    case Leaving::Kind::quit:
        // Asked again of every window, once this step is over.
        if (hooks_.quit) QTimer::singleShot(0, qApp, hooks_.quit);
        break;
    case Leaving::Kind::close:
        // Through the guard again, which now finds nothing to wait for.
        QTimer::singleShot(0, this, [this] { close(); });
        break;
    }
}

void SessionWindow::requestOpen(const std::filesystem::path& folder) {
    auto leaving = Leaving::opening(folder);
    // ask returns true when the flow has taken the leave over and will call proceed itself.
    // Calling proceed in that case as well would leave before the question is answered.
    if (!flow_->ask(leaving)) proceed(leaving);
}

void SessionWindow::requestStart(SessionStart start) {
    auto leaving = Leaving::starting(std::move(start));
    if (!flow_->ask(leaving)) proceed(leaving);
}

void SessionWindow::newSession() {
    if (!hooks_.makeNewSessionSheet) {
        startSimulated();
        return;
    }
    // One sheet at a time. closeNewSessionSheet clears the flag, whichever way the sheet ends.
    if (startingLive_) return;
    auto model = NewSessionModel::make(settings_);
    // Takes the window's id by value and not the window itself, so the model can ask without a
    // pointer to it.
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
    // Without a sheet the flag is still false, so the command can be tried again.
    if (!sheet) return;
    sheet->setLocale(windowLocale());
    startingLive_ = true;
    newSessionSheet_ = sheet;
    // However the sheet closes, it is no longer shown.
    connect(sheet, &QDialog::finished, this, [this] { closeNewSessionSheet(); });
    sheet->open();
}

void SessionWindow::dropSheet(QPointer<QDialog>& sheet) {
    QDialog* dialog = sheet;
    // Cleared before anything else happens, so that a nested call finds no sheet and does nothing.
    sheet = nullptr;
    if (!dialog) return;
    // A question asked on the sheet goes with it, unanswered: what took the sheet away decides.
    if (question_ && question_->parent() == dialog) {
        QMessageBox* box = question_;
        question_ = nullptr;
        // The flow must not hear of this as an answer. The box needs no delete of its own: it is
        // the sheet's child and goes with it.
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
    // A copy: should the window be destroyed while the chooser runs, hooks_ goes with it, and the
    // function being run must not.
    const auto chooser = hooks_.chooseCaptureFile;
    const auto file = ImportCaptureModel::chooseCaptureFile(chooser, this);
    // The file panel ran a loop of its own: the window may have gone meanwhile.
    if (file && self) openImport(*file);
}

void SessionWindow::openImport(const std::filesystem::path& file) {
    // Asking again for the file already on the sheet keeps that sheet and whatever it is doing.
    // Another file replaces it.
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
    // No sheet was made to take the model, so it is still this method's to delete.
    if (!sheet) {
        delete model;
        return;
    }
    // The sheet becomes the owner unless the model already has one, so the model goes when the
    // sheet goes.
    if (!model->parent()) model->setParent(sheet);
    sheet->setLocale(windowLocale());
    importedFile_ = file;
    importSheet_ = sheet;
    importModel_ = model;
    // A sheet closed by the user comes through the same method as one closed by its callbacks, so
    // the import is stopped there too.
    connect(sheet, &QDialog::finished, this, [this] { closeImportSheet(); });
    sheet->open();
}

void SessionWindow::closeImportSheet() {
    // Before the sheet is dropped, since the model normally belongs to it and is deleted with it.
    stopImport();
    importedFile_.reset();
    dropSheet(importSheet_);
}

// Cancels the import and puts its end among those a quit waits for. Closing the sheet, closing the
// window and quitting all come through here; with no model left it does nothing.
void SessionWindow::stopImport() {
    if (!importModel_) return;
    importModel_->cancelImport();
    SessionStore::awaitAtQuit(importModel_->importEnd());
}

void SessionWindow::importFinished(const std::filesystem::path& folder) {
    // The sheet goes first, so that a question raised by opening the folder is not asked over a
    // sheet that is finished.
    closeImportSheet();
    // Every list of recordings looks again, and the new one shows there.
    RecordingsInUse::shared().noteChange();
    requestOpen(folder);
}

void SessionWindow::endForQuit(const std::vector<SessionWindow*>& windows, double wait) {
    std::vector<SessionStore*> stores;
    for (auto* window : windows) {
        if (!window) continue;
        // The imports of all windows are cancelled before the wait below begins, so they can end
        // during it.
        window->stopImport();
        stores.push_back(&window->store());
    }
    Termination::endLiveSessions(stores, wait);
    // What is not in place by now stays out: the folder keeps its earlier files, never a new capture
    // beside an older report.
    SessionExport::Placing::shared().close();
    // now() gives a copy, so the mutex is not held while logging and a writer that ends meanwhile
    // can still remove its folder.
    for (const auto& folder : ExportsUnderWay::shared().now())
        Log::store().errorPublic("export to " + folder + " left out: the application quit before it was written");
}

bool SessionWindow::sensorHeldElsewhere(const AppSettings& settings, const QUuid& window) {
    if (simulating(settings)) return false;
    const auto& holding = SensorInUse::shared().holding();
    // The window's own hold does not count. Asked for window A, holders A and B give true, A alone
    // gives false, and so does an empty list.
    return std::any_of(holding.begin(), holding.end(), [&](const QUuid& holder) { return holder != window; });
}

void SessionWindow::startSimulated() {
    startFailure_.clear();
    // Whatever fails on the way, from a missing setting to an unreadable folder, is thrown to the
    // one handler below, which keeps the text and shows it in the status bar. No session is
    // started then.
    try {
        const QString simulated = settings_.simulatedSession().trimmed();
        if (simulated.isEmpty()) throw std::runtime_error("No simulated session is set: start with -simulatedSession <folder>.");
        auto made = settings_.makeSensorLink();
        const auto metadata = SessionDirectory(std::filesystem::absolute(simulated.toStdString())).readMetadata();
        if (!metadata || metadata->clients.empty())
            throw std::runtime_error("The simulated session names no client in its session.json.");
        const auto now = store_->now();
        // The first client in the recording's metadata is the one followed; the test above made
        // sure there is one.
        LiveOptions options(metadata->clients.front().address);
        SessionStart start(std::move(options), std::move(made.link), made.name.toStdString(), made.simulated, std::nullopt);
        // Named after the client, as the new-session form names a sensor-only session.
        auto base = metadata->clients.front().address.description();
        // The colons are taken out for the folder's name: 02:00:00:00:00:01 becomes 020000000001.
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
        // Copied for the same reason as the chooser in importCapture: the picker may outlive
        // hooks_.
        const auto pick = hooks_.pickFolder;
        if (auto folder = pick(this); folder && self) requestOpen(*folder);
        return;
    }
    // Asking again while the picker is open does nothing. finished clears the flag on a choice as
    // well as on a cancel.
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
    picker->open();
}

void SessionWindow::dragEnterEvent(QDragEnterEvent* event) {
    // The same test as on the drop, so the pointer shows acceptance only for something dropEvent
    // can open.
    if (firstFolder(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void SessionWindow::dropEvent(QDropEvent* event) {
    // Nothing is kept from the drag's entry. The folder is looked for again, and one that has
    // disappeared since is refused.
    const auto folder = firstFolder(event->mimeData());
    if (!folder) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    requestOpen(*folder);
}

QString SessionWindow::proposedExportName(const SessionStore& store) {
    const auto name = store.folderName();
    // A folder named "lab" gives "lab-export"; a store without a folder name gives
    // "session-export".
    return fromStd(name && !name->empty() ? *name : std::string("session")) + QStringLiteral("-export");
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
    // The export's folder need not exist yet, so a name that matches nothing must be accepted.
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setDirectory(QDir::homePath());
    panel->selectFile(proposed);
    panel->setWindowModality(Qt::WindowModal);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // Relies on Qt's own dialog being laid out as a grid. With another layout the panel opens
    // without the message.
    if (auto* grid = qobject_cast<QGridLayout*>(panel->layout())) {
        auto* message = new QLabel(tr("A folder with report.md and capture.pcapng (headers only, truncated per frame type)."),
                                   panel);
        message->setObjectName(QStringLiteral("exportMessage"));
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        // Above every row of the dialog.
        QList<std::tuple<QLayoutItem*, int, int, int, int>> items;
        while (grid->count() > 0) {
            int row = 0, column = 0, rows = 0, columns = 0;
            // The position is read before the item is taken out, as the grid forgets it then.
            // Taking index 0 each time moves the rest up until the grid is empty; afterwards an
            // item from row 0 goes to row 1, below the message.
            grid->getItemPosition(0, &row, &column, &rows, &columns);
            items.append({grid->takeAt(0), row, column, rows, columns});
        }
        grid->addWidget(message, 0, 0, 1, -1);
        for (auto& [item, row, column, rows, columns] : items) grid->addItem(item, row + 1, column, rows, columns);
    }
    connect(panel, &QFileDialog::fileSelected, this, [this](const QString& picked) {
        if (!picked.isEmpty()) exportTo(picked.toStdString());
    });
    panel->open();
}

void SessionWindow::exportTo(const std::filesystem::path& folder) {
    const std::filesystem::path recordings = settings_.recordingFolder().toStdString();
    QPointer<SessionWindow> self(this);
    // The report names earlier sessions from a scan of the recordings folder, which a folder on a
    // hung disk never ends: past a short wait the export goes on without them.
    auto begun = std::make_shared<bool>(false);
    // Called both by the scan's answer and by the timer. The first to come sets begun and starts
    // the export, the other finds it set and returns. The flag is shared because both callbacks
    // outlive exportTo.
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
    // The timer is not stopped when the scan answers in time; it then sees begun and stays silent,
    // without the notice in the log.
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
            // An exception_ptr gives its text only by being thrown again. An exception of a type
            // not derived from std::exception keeps "unknown error".
            std::rethrow_exception(loaded.error);
        } catch (const std::exception& error) {
            text = error.what();
        } catch (...) {
        }
        Log::store().errorPublic("export to " + folder.string() + " failed: " + text);
        // Empty files are enough here: with a failure given, exportWritten does not look at them.
        return exportWritten(folder, {}, text);
    }
    // A long session's capture and its syncs take a while: written on a thread of its own, after
    // the window's earlier export, so that two exports into one folder end as the later asked.
    auto files = std::make_shared<const SessionExport::Files>(std::move(*loaded.value));
    auto write = hooks_.writeExport ? hooks_.writeExport : [](const SessionExport::Files& files, const std::filesystem::path& folder) {
        SessionExport::write(files, folder);
    };
    const QPointer<SessionWindow> self(this);
    // The queue and the port are held by shared pointers of their own, so the writes still waiting
    // go on after the window and its store are gone.
    const auto writes = exportWrites_;
    const auto port = store_->sharedPort();
    // Starts one write and, at its end, the next one waiting. It runs on the main thread, either
    // directly below or from the end of the write before it.
    auto start = [self, writes, port, files, folder, write = std::move(write)] {
        writes->writing = true;
        ExportsUnderWay::shared().add(folder.string());
        // A quit waits for the write within its bound.
        auto ended = std::make_shared<std::promise<void>>();
        // Registered before the work is handed over, so there is no moment at which a quit could
        // miss it.
        SessionStore::awaitAtQuit(ended->get_future().share());
        port->background(StorePort::Work::blocking, [self, writes, files, folder, write, ended] {
            std::optional<std::string> failure;
            bool leftOut = false;
            try {
                write(*files, folder);
            } catch (const CancellationError&) {
                // A write cut off this way is neither logged as a failure nor shown as a result.
                leftOut = true; // the quit has said so
            } catch (const std::exception& error) {
                failure = error.what();
            } catch (...) {
                failure = "unknown error";
            }
            // Logged here, which a closed window's export and one at a quit reach as well.
            const auto& counts = files->result;
            if (failure)
                Log::store().errorPublic("export to " + folder.string() + " failed: " + *failure);
            else if (!leftOut)
                Log::store().noticePublic(fmt::format("exported to {}: capture.pcapng holds {} frames, {} truncated, {} left out",
                                                      folder.string(), counts.frames, counts.shortened, counts.left));
            // Removed before the promise is kept: a quit that waited for this write must not then
            // find its folder in the list and report it as left out.
            ExportsUnderWay::shared().remove(folder.string());
            ended->set_value();
            auto* application = QCoreApplication::instance();
            if (!application) return;
            // Sent to the application and not to the window, because the queue has to move on even
            // when the window is gone. The window, if it still exists, gets the result first.
            QMetaObject::invokeMethod(
                application,
                [self, writes, files, folder, failure, leftOut] {
                    writes->writing = false;
                    if (self && !leftOut) self->exportWritten(folder, *files, failure);
                    if (writes->waiting.empty()) return;
                    // Taken off the queue before it runs, as it sets writing again and belongs to
                    // the writes under way from then on. It runs whether the one before succeeded
                    // or failed.
                    auto next = std::move(writes->waiting.front());
                    writes->waiting.pop_front();
                    next();
                },
                Qt::QueuedConnection);
        });
    };
    // A later export by this window waits here until the earlier one's end has been handled on the
    // main thread.
    if (writes->writing) {
        writes->waiting.push_back(std::move(start));
        return;
    }
    start();
}

std::size_t SessionWindow::exportWritesWaiting() const { return exportWrites_->waiting.size(); }

void SessionWindow::exportWritten(const std::filesystem::path& folder, const SessionExport::Files& files,
                                  const std::optional<std::string>& failure) {
    if (failure) {
        exportMessage_ = tr("The export failed: ") + QString::fromStdString(*failure);
        showResult(exportAlert_, "exportAlert", tr("Export"), exportMessage_);
        return;
    }
    const auto& counts = files.result;
    exportMessage_ = QString::fromStdString(fmt::format("Saved in {}. capture.pcapng holds {} frames, {} of them truncated and {} left out.",
                                                        folder.string(), counts.frames, counts.shortened, counts.left));
    showResult(exportAlert_, "exportAlert", tr("Export"), exportMessage_);
    // The folder is shown after a success only; a failure has returned above.
    if (hooks_.reveal)
        hooks_.reveal(folder);
    else
        revealFile(folder, openFolderWithDesktop);
}

// Shows a result in the alert given. An alert still open gets the new text instead of a second box
// on top. message has to be a member of the window, not a local, because the box clears it through
// the reference when it closes, long after this method has returned.
void SessionWindow::showResult(QPointer<QMessageBox>& alert, const char* name, const QString& title,
                               std::optional<QString>& message) {
    if (!alert) {
        auto* box = new QMessageBox(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setWindowModality(Qt::WindowModal);
        box->setWindowTitle(plainWindowTitle(title));
        box->setTextFormat(Qt::PlainText);
        box->setText(title);
        box->setStandardButtons(QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // OK or any other way of closing it clears the message.
        connect(box, &QMessageBox::finished, this, [&message] { message.reset(); });
        alert = box;
    }
    setPlainInformativeText(*alert, message.value_or(QString()));
    alert->open();
}

void SessionWindow::confirmShutdown() {
    if (shutdownQuestion_) return;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("shutdownQuestion"));
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(tr("Shut down the sensor?"));
    box->setText(tr("Shut down the sensor?"));
    setPlainInformativeText(*box, tr("The sensor powers off two seconds after it answers. It starts again only when its "
                                     "power is cut and connected again."));
    auto* shutDown = box->addButton(tr("Shut Down"), QMessageBox::DestructiveRole);
    shutDown->setObjectName(QStringLiteral("shutDown"));
    auto* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::buttonClicked, this, [this, shutDown](QAbstractButton* button) {
        if (button == shutDown) shutDownSensor();
    });
    // The box deletes itself a little later; clearing the pointer here lets the question be asked
    // again right away.
    connect(box, &QMessageBox::finished, this, [this] { shutdownQuestion_ = nullptr; });
    shutdownQuestion_ = box;
    box->open();
}

SSHSensorLink SessionWindow::shutdownLinkFor(const AppSettings& settings) {
    return SSHSensorLink(AppSettings::sensorDestination(settings.sensorHost()).toStdString(), "/usr/bin/ssh",
                         SSHSensorLink::defaultOptions());
}

// Runs off the main thread and so is static: it works from the link and the stop token alone, and
// turns the outcomes caught below into a sentence to show.
std::string SessionWindow::shutDownText(const SensorLink& link, std::stop_token stop) {
    const std::string failed = "The sensor did not shut down: ";
    try {
        link.run(SensorCommand::PowerOff{}, stop);
        return "The sensor is shutting down. Its power can be cut in ten seconds.";
    } catch (const SensorError& error) {
        // 255 is ssh's own status: the sensor was not reached, its output is ssh's.
        if (error.kind() == SensorError::Kind::commandFailed && error.status() != 255) return failed + error.output();
        return failed + SensorFailure(error).description() + ".";
    } catch (const std::exception& error) {
        return failed + SensorFailure(error).description() + ".";
    } catch (...) {
        return failed + SensorFailure::connection("unknown error").description() + ".";
    }
}

void SessionWindow::shutDownSensor() {
    // Built for each shut-down: the host setting may have changed since the last.
    const SSHSensorLink made = shutdownLinkFor(settings_);
    std::shared_ptr<const SensorLink> link =
        hooks_.shutdownLink ? hooks_.shutdownLink(made) : std::make_shared<const SSHSensorLink>(made);
    QPointer<SessionWindow> self(this);
    // The task itself does the slow call and leaves the window alone. The step it returns is what
    // touches the window, after a look at whether it still exists.
    tasks_->run([self, link = std::move(link)](std::stop_token stop) -> OffMainTasks::Step {
        auto text = QString::fromStdString(shutDownText(*link, stop));
        return [self, text = std::move(text)] {
            if (!self) return;
            self->shutdownMessage_ = text;
            self->showResult(self->shutdownAlert_, "shutdownAlert", tr("Shut Down Sensor"), self->shutdownMessage_);
        };
    });
}

QString verdictLine(const OverviewModel& model) {
    const std::string summary = WiresharkFilter::summary(model);
    // With a known client, "AP\nGood\nMore" has its first line break at index 2, so rest begins at
    // 3 and the result is "Good". A summary without a line break stays whole, since npos + 1 is 0.
    // rest points into summary, which therefore has to live until the return.
    std::string_view rest = summary;
    // The summary names the client first when it knows it.
    if (model.client) rest = rest.substr(std::min(rest.size(), rest.find('\n') + 1));
    return fromStd(rest.substr(0, rest.find('\n')));
}

QString SessionWindow::verdict() const {
    const auto& snapshot = store_->snapshot();
    // Empty until the store has a snapshot. After that the overview is built on each call, with
    // the store's own cache, and with a null pointer for the live part when there is none.
    if (!snapshot) return {};
    return verdictLine(
        OverviewModel::build(*snapshot, store_->live() ? &*store_->live() : nullptr, &store_->overviewCache()));
}

} // namespace veltrane
