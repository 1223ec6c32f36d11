/*
 * Keeps one set of menu actions in step with whichever window is active, and carries out the
 * diagnostics export. Windows deposit records in a map keyed by their pointer; refresh() reads the
 * active one to enable or disable actions, and a click looks the record up afresh. A record leaves
 * the map through withdraw(), called directly or by the window's destroyed signal. The export runs
 * its save dialog on the main thread, writes the text on a background thread and posts the result
 * back.
 */
#include "SessionCommands.hpp"

#include "InkText.hpp"
#include "SessionStore.hpp"
#include "StorePort.hpp"
#include "WindowLoops.hpp"

#include "capturefiles/AtomicFile.hpp"
#include "host/AppBuild.hpp"
#include "host/Error.hpp"
#include "host/Log.hpp"
#include "host/diagnostics/Diagnostics.hpp"
#include "snapshot/AppVersion.hpp"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QWindow>
#include <QWidget>

#include <future>
#include <memory>

namespace veltrane {

// Every action must be in its map before the last line, since refresh() looks each one up. No
// window has published yet, so that first call disables all commands that depend on a record.
SessionCommands::SessionCommands(QObject* parent) : QObject(parent) {
    activeWindow = [] { return QApplication::activeWindow(); };
    using C = Command;
    make(C::newSession, "New Session…", QKeySequence(Qt::CTRL | Qt::Key_N));
    make(C::newWindow, "New Window", QKeySequence(Qt::ALT | Qt::CTRL | Qt::Key_N));
    make(C::openRecording, "Open Recording…", QKeySequence(Qt::CTRL | Qt::Key_O));
    make(C::copySummary, "Copy Summary", QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_C));
    make(C::close, "Close", QKeySequence(Qt::CTRL | Qt::Key_W));
    make(C::importCapture, "Import Capture…", {});
    make(C::exportReport, "Export Report and Capture…", QKeySequence(Qt::CTRL | Qt::Key_E));
    make(C::shutDownSensor, "Shut Down Sensor…", {});
    make(C::mark, "Mark the Moment", QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_M));
    make(C::exportDiagnostics, "Export Diagnostics…", {});
    make(C::quit, "Quit", QKeySequence(Qt::CTRL | Qt::Key_Q));

    connect(action(C::newSession), &QAction::triggered, this, [this] { run(&SessionActions::newLive); });
    connect(action(C::openRecording), &QAction::triggered, this, [this] { run(&SessionActions::open); });
    connect(action(C::copySummary), &QAction::triggered, this, [this] { run(&SessionActions::copySummary); });
    connect(action(C::importCapture), &QAction::triggered, this, [this] { run(&SessionActions::importCapture); });
    connect(action(C::exportReport), &QAction::triggered, this, [this] { run(&SessionActions::exportReport); });
    connect(action(C::shutDownSensor), &QAction::triggered, this, [this] { run(&SessionActions::shutDownSensor); });
    connect(action(C::mark), &QAction::triggered, this, [this] { run(&SessionActions::mark); });
    // The callback is tested at the click, not here, because the owner can assign it only after
    // construction.
    connect(action(C::newWindow), &QAction::triggered, this, [this] {
        if (openWindow) openWindow();
    });
    connect(action(C::close), &QAction::triggered, this, [this] {
        // As if the window's close button were clicked: its guard applies.
        if (auto* window = activeWindow ? activeWindow() : nullptr) window->close();
    });
    // Tries the active window's own export first, as that one can know the session, then the
    // application's fallback, and finally an export with neither a session folder nor a tshark
    // path.
    connect(action(C::exportDiagnostics), &QAction::triggered, this, [this] {
        if (const auto* actions = activeActions(); actions && actions->exportDiagnostics)
            actions->exportDiagnostics();
        else if (exportDiagnosticsAlone)
            exportDiagnosticsAlone();
        else
            exportDiagnostics(std::nullopt, std::nullopt);
    });
    connect(action(C::quit), &QAction::triggered, this, [this] {
        if (quit) quit();
    });

    for (std::size_t i = 0; i < Panes::all.size(); ++i) {
        const Pane pane = Panes::all[i];
        auto* item = new QAction(plainButtonText(QString::fromUtf8(title(pane).data(), static_cast<int>(title(pane).size()))), this);
        item->setObjectName(QString("pane-") + QString::fromLatin1(rawValue(pane).data(), rawValue(pane).size()));
        // Shortcuts follow the position in Panes::all: index 0, the overview, gets Ctrl+1 and
        // index 5, the capture pane, gets Ctrl+6. Reordering that array moves the shortcuts too.
        item->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + static_cast<int>(i))));
        connect(item, &QAction::triggered, this, [this, pane] {
            if (const auto* record = activeRecord(); record && record->panes) record->panes->setPane(pane);
        });
        paneActions_[pane] = item;
    }
    connect(qApp, &QApplication::focusChanged, this, &SessionCommands::refresh);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &SessionCommands::refresh);
    refresh();
}

// Cuts the watches while the maps still exist, so a window that outlives this object does not call
// withdraw() on it.
SessionCommands::~SessionCommands() {
    for (auto& [window, connection] : watched_) disconnect(connection);
}

QAction* SessionCommands::make(Command command, const QString& text, const QKeySequence& shortcut) {
    auto* item = new QAction(plainButtonText(text), this);
    item->setShortcut(shortcut);
    // One object name a command, for finding it in any window's menu bar.
    static const char* names[] = {"newSession",    "newWindow", "openRecording",  "copySummary",
                                  "close",         "importCapture", "exportReport", "shutDownSensor",
                                  "mark",          "exportDiagnostics", "quit"};
    // The names are indexed by the enumerator's value, so the array must keep the order of
    // Command: close has value 4 and finds "close" there. A command inserted in one list alone
    // shifts the names after it.
    item->setObjectName(names[static_cast<int>(command)]);
    actions_[command] = item;
    return item;
}

// Throws std::out_of_range for a command that the constructor did not make.
QAction* SessionCommands::action(Command command) const { return actions_.at(command); }
QAction* SessionCommands::paneAction(Pane pane) const { return paneActions_.at(pane); }

// Null when no window is active or the active one has no record, as with a window that never
// published. The pointer goes into records_ and is good only until that window is withdrawn.
const SessionCommands::Record* SessionCommands::activeRecord() const {
    auto* window = activeWindow ? activeWindow() : nullptr;
    if (!window) return nullptr;
    const auto found = records_.find(window);
    return found == records_.end() ? nullptr : &found->second;
}

const SessionActions* SessionCommands::activeActions() const {
    const auto* record = activeRecord();
    return record && record->actions ? record->actions.get() : nullptr;
}

// The pointer to member selects which action of the record to call, so the lookup is written once
// for every command that goes through here.
void SessionCommands::run(std::function<void()> SessionActions::* member) const {
    // The record active at the click: an action it no longer offers does nothing.
    const auto* record = activeRecord();
    if (!record || !record->actions) return;
    const auto keep = record->actions; // the action may replace the window's record
    if (const auto& function = (*keep).*member) function();
}

// The first call creates the record and the watch on the window's destruction; setPanes() does the
// same, so the two may come in either order.
void SessionCommands::publish(QWidget* window, SessionActions actions) {
    if (!window) return;
    auto& record = records_[window];
    // One watch a window, however often it publishes. By the time destroyed is emitted the widget
    // part is gone, so withdraw() may use the pointer only as a map key.
    if (!watched_.count(window))
        watched_[window] = connect(window, &QObject::destroyed, this, [this, window] { withdraw(window); });
    // Only the four actions in Offered are compared. If mark was missing and is now present, the
    // record is replaced; if the same four are present or missing as before, the new functions are
    // dropped and the old ones go on being called.
    if (record.actions && record.actions->offered() == actions.offered()) return;
    // A fresh object rather than a change to the old one: run() may still be inside a function of
    // the old record, which its own shared pointer keeps alive.
    record.actions = std::make_shared<const SessionActions>(std::move(actions));
    refresh();
}

// Independent of publish(): passing null takes away the pane choice and leaves the window's
// actions in place.
void SessionCommands::setPanes(QWidget* window, PaneState* panes) {
    if (!window) return;
    auto& record = records_[window];
    if (!watched_.count(window))
        watched_[window] = connect(window, &QObject::destroyed, this, [this, window] { withdraw(window); });
    if (record.panes == panes) return;
    if (record.panes) disconnect(record.panes, nullptr, this, nullptr);
    record.panes = panes;
    refresh();
}

// Also fine for a window that is unknown or already withdrawn: both lookups miss and only the
// refresh happens. Dropping the watch with the record lets a later publish() set up a new one.
void SessionCommands::withdraw(QWidget* window) {
    if (const auto found = records_.find(window); found != records_.end()) {
        if (found->second.panes) disconnect(found->second.panes, nullptr, this, nullptr);
        records_.erase(found);
    }
    if (const auto found = watched_.find(window); found != watched_.end()) {
        disconnect(found->second);
        watched_.erase(found);
    }
    refresh();
}

// New Window, Close, Export Diagnostics and Quit are not touched here, so they stay enabled
// without any record. The rest are disabled when the active window has none, which also stops
// their shortcuts.
void SessionCommands::refresh() {
    const auto* record = activeRecord();
    const SessionActions* actions = record && record->actions ? record->actions.get() : nullptr;
    const bool any = actions != nullptr;
    using C = Command;
    // These three need only a record with actions, as Offered does not track them.
    action(C::newSession)->setEnabled(any);
    action(C::openRecording)->setEnabled(any);
    action(C::importCapture)->setEnabled(any);
    // The test of any comes first because actions is null without a record.
    action(C::copySummary)->setEnabled(any && actions->copySummary);
    action(C::exportReport)->setEnabled(any && actions->exportReport);
    action(C::shutDownSensor)->setEnabled(any && actions->shutDownSensor);
    action(C::mark)->setEnabled(any && actions->mark);
    // Null also when the PaneState has been destroyed, since the record holds it by QPointer; the
    // pane items are then all disabled together.
    const PaneState* panes = record ? record->panes.data() : nullptr;
    for (const auto& [pane, item] : paneActions_) item->setEnabled(panes != nullptr);
}

// Adding an action to a menu does not hand over ownership, so a window's menu bar can be destroyed
// while the same actions go on serving the others.
void SessionCommands::populate(QMenuBar& bar) const {
    using C = Command;
    auto* file = bar.addMenu("File");
    file->setObjectName("fileMenu");
    file->addAction(action(C::newSession));
    file->addAction(action(C::newWindow));
    file->addAction(action(C::openRecording));
    file->addSeparator();
    file->addAction(action(C::close));
    file->addSeparator();
    file->addAction(action(C::importCapture));
    file->addAction(action(C::exportReport));
    file->addSeparator();
    file->addAction(action(C::shutDownSensor));
    file->addAction(action(C::mark));
    file->addSeparator();
    file->addAction(action(C::quit));
    auto* edit = bar.addMenu("Edit");
    edit->setObjectName("editMenu");
    edit->addAction(action(C::copySummary));
    auto* view = bar.addMenu("View");
    view->setObjectName("viewMenu");
    for (const Pane pane : Panes::all) view->addAction(paneAction(pane));
    auto* help = bar.addMenu("Help");
    help->setObjectName("helpMenu");
    help->addAction(action(C::exportDiagnostics));
}

void writeDiagnostics(const std::filesystem::path& target, const std::optional<std::filesystem::path>& sessionFolder,
                      const std::optional<std::string>& tsharkPath,
                      std::function<void(std::optional<std::string>)> done) {
    // The text reads files of the session and the log: on a thread of its own, as any disk may hang.
    // A quit waits for the file within its bound, and past it takes the temporary out of the folder
    // the user chose (TemporaryGate), which no sweep of ours reaches; a failure is logged as well,
    // as the window that would show its alert may have gone.
    auto ended = std::make_shared<std::promise<void>>();
    // Registered before the work is started, so a quit that comes right after the start already
    // knows of this write. The job shares the promise, which therefore outlives this call.
    SessionStore::awaitAtQuit(ended->get_future().share());
    StorePort::qt()->background(StorePort::Work::blocking, [target, sessionFolder, tsharkPath, done = std::move(done),
                                                            ended] {
        std::optional<std::string> failure;
        try {
            writeFileAtomically(target, Diagnostics::report(sessionFolder, tsharkPath, AppVersion::current()),
                                TemporaryGate::shared());
        } catch (const CancellationError&) {
            // A cancelled write is logged but does not call done, so no alert is raised while the
            // application is quitting. The promise is still fulfilled, or the quit would wait for
            // an end that has already come.
            Log::store().errorPublic("diagnostics to " + target.string() +
                                     " left out: the application quit before they were written");
            ended->set_value();
            return;
        } catch (const std::exception& error) {
            failure = error.what();
            Log::store().errorPublic("diagnostics to " + target.string() + " failed: " + *failure);
        }
        // Marks the end of the write, not of the report to the user: done has yet to run on the
        // main thread, which may be the one waiting.
        ended->set_value();
        // The application object lives on the main thread, so the queued call runs there, as the
        // message box opened by exportDiagnostics() requires.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done, failure] { done(failure); }, Qt::QueuedConnection);
    });
}

void exportDiagnostics(const std::optional<std::filesystem::path>& sessionFolder,
                       const std::optional<std::string>& tsharkPath, QWidget* parent) {
    // Held by QPointer because the dialog is the parent's child and is deleted with it if the
    // window goes while the dialog is open.
    const QPointer<QFileDialog> dialog = new QFileDialog(parent, "Export Diagnostics");
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // Qt's own dialog has a layout the explanatory label can be added to; a native one has not.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setNameFilter("Plain text (*.txt)");
    dialog->setDefaultSuffix("txt");
    dialog->selectFile("Veltrane diagnostics " + QDate::currentDate().toString("yyyy-MM-dd") + ".txt");
    auto* message = new QLabel("The app’s log since it started, the versions, the sensor’s last status and the open "
                               "session’s session.json, to send when something failed.");
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    // rowCount() is the first free row below the existing ones, and a column span of -1 reaches
    // the right edge: in a grid of 4 rows the label goes into row 4, counted from 0. If the layout
    // is of another kind, the label is not added.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) grid->addWidget(message, grid->rowCount(), 0, 1, -1);
    // Only locals from here on: the window may have gone while the panel was open, the panel with it,
    // and the store that gave the folder and the tshark path with the window.
    const QPointer<QWidget> owner(parent);
    const auto folder = sessionFolder;
    const auto tshark = tsharkPath;
    const auto answer = WindowLoops::exec(dialog, parent);
    // Without an answer, or with the dialog already destroyed, there is nothing to read and the
    // export ends silently.
    if (!answer || !dialog) return;
    // Read before the dialog is deleted, and the deletion comes before the test of the answer, so
    // that a cancelled dialog is freed too.
    const QStringList files = dialog->selectedFiles();
    delete dialog.data();
    if (*answer != QDialog::Accepted || files.isEmpty()) return;
    const std::filesystem::path target = files.front().toStdString();
    writeDiagnostics(target, folder, tshark, [owner](std::optional<std::string> failure) {
        if (!failure) return;
        // The failure names the chosen file: as written. Opened, not run: no loop waits on it.
        auto* box = new QMessageBox(QMessageBox::Warning, "Export Diagnostics", QString(), QMessageBox::Ok, owner);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setTextFormat(Qt::PlainText);
        box->setText(QString::fromStdString(*failure));
        box->open();
    });
}

} // namespace veltrane
