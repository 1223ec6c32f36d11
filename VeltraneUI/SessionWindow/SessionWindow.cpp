// The session window's shell: its content for each state of the store, its title, its actions, the
// leave flow's question and what it does once the flow lets the window go.
#include "SessionWindow.hpp"

#include "ExportButton.hpp"
#include "HouseControls.hpp"
#include "InUse.hpp"
#include "InkText.hpp"
#include "OpenRequests.hpp"
#include "PanePage.hpp"
#include "Placeholders.hpp"
#include "SessionView.hpp"
#include "StartView.hpp"
#include "WindowCloseGuard.hpp"
#include "WindowLoops.hpp"

#include "capturefiles/AtomicFile.hpp"
#include "overview/OverviewModel.hpp"
#include "overview/WiresharkFilter.hpp"

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <utility>

namespace veltrane {

namespace {

QString fromStd(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A simulated session is set: the real sensor is not used.
bool simulating(const AppSettings& settings) { return !settings.simulatedSession().trimmed().isEmpty(); }

// One house style for every window, for the application's life.
HouseStyle& houseStyle() {
    static auto* style = new HouseStyle;
    return *style;
}

} // namespace

const QLocale& SessionWindow::windowLocale() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

QString stateText(const SessionStore& store) {
    const auto& state = store.state();
    switch (state.kind) {
    case SessionStore::State::Kind::empty:
        return QObject::tr("No session");
    case SessionStore::State::Kind::loading:
        return QObject::tr("Opening %1").arg(isolatedName(fromStd(state.text)));
    case SessionStore::State::Kind::failed:
        return fromStd(state.text);
    case SessionStore::State::Kind::ready:
        break;
    }
    const QString name = fromStd(store.folderName().value_or(std::string()));
    if (store.mode() == SessionStore::Mode::live && store.live())
        return QObject::tr("Live: %1").arg(fromStd(store.live()->phase.title())) +
               (name.isEmpty() ? QString() : QStringLiteral(" · ") + isolatedName(name));
    return QObject::tr("Recording: %1").arg(isolatedName(name));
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
    exportWrites_ = ExportWrites::make();

    commands_.populate(*menuBar());
    stack_ = new QStackedWidget(this);
    stack_->setObjectName(QStringLiteral("content"));
    stack_->setMinimumSize(minimumContentWidth, minimumContentHeight);
    stack_->installEventFilter(this);
    setCentralWidget(stack_);

    WindowCloseGuard::install(
        *this,
        [this](const WindowCloseGuard::Closing& closing) {
            const bool quitting = closing.kind == WindowCloseGuard::Closing::Kind::quit;
            // The new-session sheet that asks whether to leave for its start loses the request to
            // the close, as the leave flow takes any newer one: the sheet goes, and the close is
            // asked on the window. A sheet that merely is up holds the window as below.
            if (const Leaving* asking = flow_->asking(); asking && asking->kind == Leaving::Kind::start)
                closeNewSessionSheet();
            // Under a dialog, menu or sheet of its own the window stays: the close or the quit is
            // asked again once the last of them has gone.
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
    connect(&settings_, &AppSettings::saveProblemChanged, this, &SessionWindow::showNotices);
    showContent();
    showTitle();
    publish();
}

SessionWindow::~SessionWindow() {
    // The window no longer follows its store: what the store does from here on shows nowhere.
    disconnect(store_.get(), nullptr, this, nullptr);
    flow_->contentGone();
    commands_.withdraw(this);
    // What follows the store goes before it. A shut-down of the sensor and an export's write go on
    // without the window.
    stopImport();
    for (QDialog* dialog : {static_cast<QDialog*>(question_.data()), static_cast<QDialog*>(exportAlert_.data()),
                            static_cast<QDialog*>(shutdownQuestion_.data()), static_cast<QDialog*>(shutdownAlert_.data()),
                            newSessionSheet_.data(), importSheet_.data()}) {
        if (!dialog) continue;
        disconnect(dialog, nullptr, this, nullptr);
        delete dialog;
    }
    delete takeCentralWidget();
    delete taker_;
    qDeleteAll(findChildren<RecordingInUse*>(Qt::FindDirectChildrenOnly));
    // A live session's run ends in the background; nothing of it outlives its work.
    store_->leaveNow();
}

void SessionWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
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

QWidget* SessionWindow::content() const { return stack_->currentWidget(); }

SessionActions SessionWindow::actions() {
    SessionActions a;
    a.open = [this] { openRecording(); };
    a.newLive = [this] { newSession(); };
    a.importCapture = [this] { importCapture(); };
    if (store_->isCapturing()) a.mark = [this] { store_->markMoment(); };
    if (store_->state() == SessionStore::State::ready()) a.copySummary = [this] { store_->copySummary(); };
    if (store_->canExport()) a.exportReport = [this] { exportReportAndCapture(); };
    if (!simulating(settings_) && !(store_->live() && store_->live()->isRunning()))
        a.shutDownSensor = [this] { confirmShutdown(); };
    a.exportDiagnostics = [this] { exportDiagnostics(store_->shownDirectory(), store_->tsharkPath(), this); };
    return a;
}

void SessionWindow::publish() { commands_.publish(this, actions()); }

void SessionWindow::showNotices() {
    if (!startView_) return;
    QStringList notices;
    if (const auto& problem = settings_.readProblem()) notices << *problem;
    // A change made anywhere that could not be kept is said here too, until a save keeps it.
    if (const auto& problem = settings_.saveProblem()) notices << *problem;
    // A file not used, or used only in part, says what of it was left out.
    if (const auto said = store_->thresholdsSaid()) notices << fromStd(*said);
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
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    auto* text = new QLabel(tr("Decoding %1 with tshark\u2026").arg(isolatedName(fromStd(store_->state().text))), holder);
    text->setObjectName(QStringLiteral("loadingText"));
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
    if (shownKind_ == Kind::empty && state.kind == Kind::empty) return;
    QWidget* page = nullptr;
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
    stack_->addWidget(page);
    stack_->setCurrentWidget(page);
}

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
        box->setDefaultButton(cancel);
        box->setEscapeButton(cancel);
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
        disconnect(box, nullptr, this, nullptr);
        box->close();
        box->deleteLater();
    }
    if (sessionView_) sessionView_->setLeaving(flow_->waiting());
    publish();
}

void SessionWindow::keepUntilLoopsEnd(bool quitting) {
    bool& kept = quitting ? quitKept_ : closeKept_;
    if (kept) return;
    kept = true;
    WindowLoops::after(this, [this, quitting, &kept] {
        kept = false;
        if (!quitting)
            close();
        else if (hooks_.quit)
            hooks_.quit();
    });
}

void SessionWindow::proceed(const Leaving& leaving) {
    // The new-session sheet that asked for the start has done its part, and holds the window while
    // it is up: it goes first, or the start would wait for it for good.
    if (leaving.kind == Leaving::Kind::start) closeNewSessionSheet();
    // A dialog or menu of this window still runs its own loop: the leave is carried out once the
    // last of them has returned, so that nothing is taken from under it.
    if (WindowLoops::running(this)) return WindowLoops::after(this, [this, leaving] { proceed(leaving); });
    switch (leaving.kind) {
    case Leaving::Kind::start:
        closeNewSessionSheet();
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
    if (!flow_->ask(leaving)) proceed(leaving);
}

void SessionWindow::requestStart(SessionStart start) {
    auto leaving = Leaving::starting(std::move(start));
    if (!flow_->ask(leaving)) proceed(leaving);
}

void SessionWindow::endForQuit(const std::vector<SessionWindow*>& windows, double wait) {
    SessionStore::stopAtQuit();
    std::vector<SessionStore*> stores;
    for (auto* window : windows) {
        if (!window) continue;
        window->stopImport();
        stores.push_back(&window->store());
    }
    Termination::endLiveSessions(stores, wait);
    ExportWrites::leaveOutAtQuit();
    // An export or a diagnostics file still being written leaves no temporary in the folder the
    // user chose.
    TemporaryGate::shared().close();
}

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

QString verdictLine(const OverviewModel& model) {
    const std::string summary = WiresharkFilter::summary(model);
    std::string_view rest = summary;
    // The summary names the client first when it knows it.
    if (model.client) rest = rest.substr(std::min(rest.size(), rest.find('\n') + 1));
    return fromStd(rest.substr(0, rest.find('\n')));
}

QString SessionWindow::verdict() const {
    const auto model = store_->overviewModel();
    return model ? verdictLine(*model) : QString();
}

} // namespace veltrane
