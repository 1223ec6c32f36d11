#pragma once

// One session window: it owns its store for its whole life and is deleted when closed. What it
// shows follows the store's state: the start view, the decoding page, the failure page or the
// session view, which is made anew each time the store becomes ready. It carries the window's
// dialogs, publishes its actions to the application's commands, takes part in the open requests
// and the registries of what windows use, and guards its close and the application's quit with
// its leave flow while a live session captures.
//
// Threads: the main thread only.

#include "AppSettings.hpp"
#include "ExportWrites.hpp"
#include "ImportCaptureModel.hpp"
#include "LeaveFlow.hpp"
#include "Panes.hpp"
#include "SessionCommands.hpp"
#include "SessionStore.hpp"

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QUuid>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

class QDialog;
class QLabel;
class QLocale;
class QStackedWidget;

namespace veltrane {

class FolderScans;
class NewSessionModel;
class SensorLink;
class SSHSensorLink;
class OpenRequestTaker;
class SessionView;
class StartView;
struct OverviewModel;

class SessionWindow final : public QMainWindow {
    Q_OBJECT

public:
    // What the window asks of the application.
    struct Hooks {
        std::function<void()> newWindow;
        // Asks the application to quit: every window's guard is asked again.
        std::function<void()> quit;
        // The folder picker of "Open Recording…", in place of the file dialog; none when cancelled.
        std::function<std::optional<std::filesystem::path>(QWidget*)> pickFolder;
        // The save panel of the export, in place of the file dialog: the destination folder, none
        // when cancelled. Given the proposed folder name.
        std::function<std::optional<std::filesystem::path>(QWidget*, const QString&)> chooseExportFolder;
        // Shows an exported folder in the file manager.
        std::function<void(const std::filesystem::path&)> reveal;
        // Writes the export's files into its folder, off the main thread; SessionExport::write when
        // empty.
        std::function<void(const SessionExport::Files&, const std::filesystem::path&)> writeExport;
        // The scans of the recordings folder the export's report names earlier sessions from; the
        // process's when none. It must outlive the window.
        FolderScans* scans = nullptr;
        // The new-session sheet over a model made for this opening: `maxHeight` is the most it may
        // grow to (none before the window is measured; later changes reach its slot
        // setMaxHeight(double), where a value <= 0 means none), `start` hands the form's start to
        // the window, `cancel` closes it. The window opens and deletes it. Without one, "New
        // Session…" starts the settings' simulated session at once.
        using NewSessionSheetFactory = std::function<QDialog*(
            std::shared_ptr<NewSessionModel> model, std::optional<double> maxHeight,
            std::function<void(SessionStart)> start, std::function<void()> cancel, QWidget* parent)>;
        NewSessionSheetFactory makeNewSessionSheet;
        // The import sheet over its model, which it takes as its child: `finished` with the new
        // recording's folder, `cancel` closes it. The window opens and deletes it. The
        // ImportCaptureSheet when empty.
        using ImportSheetFactory =
            std::function<QDialog*(ImportCaptureModel* model, std::function<void(std::filesystem::path)> finished,
                                   std::function<void()> cancel, QWidget* parent)>;
        ImportSheetFactory makeImportSheet;
        // What the import sheet's model runs of the kit; the kit's own (Work::standard) when empty.
        std::function<ImportCaptureModel::Work()> importWork;
        // The capture file panel "Import Capture", in place of the file dialog; none when cancelled.
        std::function<std::optional<std::filesystem::path>()> chooseCaptureFile;
        // The link the sensor's power-off goes over, given the one built from the settings for
        // this shut-down; that one itself when empty.
        std::function<std::shared_ptr<const SensorLink>(const SSHSensorLink&)> shutdownLink;
        // Shows the application's one settings window.
        std::function<void()> showSettings;
    };

    SessionWindow(std::unique_ptr<SessionStore> store, AppSettings& settings, SessionCommands& commands, Hooks hooks,
                  Pane initialPane = Pane::overview, PaneTabs initialTabs = {}, QWidget* parent = nullptr);
    ~SessionWindow() override;

    SessionStore& store() { return *store_; }
    AppSettings& settings() { return settings_; }
    const QUuid& windowID() const { return windowID_; }
    LeaveFlow& leaveFlow() { return *flow_; }

    // What the window can do now, as the menu bar offers it.
    SessionActions actions();
    // "New Session…": the new-session sheet; without a sheet to make, a live session on the
    // simulated sensor of the settings, through the leave flow.
    void newSession();
    // "Import Capture…": the capture file panel; a chosen file opens the import sheet for it.
    void importCapture();
    // The import sheet for `file`, with a new model; another file's sheet shown closes first.
    void openImport(const std::filesystem::path& file);
    // "Open Recording…": the folder picker, whose folder goes through the leave flow.
    void openRecording();
    // Every way of opening a recording here: through the leave flow.
    void requestOpen(const std::filesystem::path& folder);
    void requestStart(SessionStart start);
    // "Export Report and Capture…": the save panel, then the export into the chosen folder.
    void exportReportAndCapture();
    // The export into `folder`: the library scan off the main thread (past exportScanWait the
    // report names no earlier sessions), then the store's files, written on a blocking thread after
    // any earlier export of the window; its outcome is logged, and becomes the export message while
    // the window exists. A quit waits for the write within its bound.
    void exportTo(const std::filesystem::path& folder);
    static constexpr double exportScanWait = 2.0;
    // Open Recording's look at the recordings folder: the picker starts there when the folder
    // answered within pickerFolderAnswer (the picker stats, lists and checks it some thirty times
    // on the window's thread, which has 50 ms to spare: a folder answering in 4 ms held it 110 ms),
    // and in the home folder once pickerFolderWait has passed without an answer.
    static constexpr double pickerFolderAnswer = 0.001;
    static constexpr double pickerFolderWait = 1.0;
    // The exports whose files wait for an earlier write of the window.
    std::size_t exportWritesWaiting() const { return exportWrites_->waiting(); }
    // The outcome of the last export while its alert is shown.
    const std::optional<QString>& exportMessage() const { return exportMessage_; }
    QMessageBox* exportAlert() const { return exportAlert_; }
    // The folder name the save panel proposes.
    static QString proposedExportName(const SessionStore& store);
    // The export panel's message: what the folder holds and what its capture keeps whole.
    static QString exportPanelText();
    // "Shut Down Sensor…": asks first.
    void confirmShutdown();
    // Sends the sensor its power-off over a link built afresh from the settings; the outcome
    // becomes the shut-down message. It runs to its end though the window closes meanwhile, and the
    // outcome is then logged.
    void shutDownSensor();
    bool confirmingShutdown() const { return static_cast<bool>(shutdownQuestion_); }
    QMessageBox* shutdownQuestion() const { return shutdownQuestion_; }
    const std::optional<QString>& shutdownMessage() const { return shutdownMessage_; }
    QMessageBox* shutdownAlert() const { return shutdownAlert_; }
    // The link a shut-down goes over: the settings' sensor host as every link takes it
    // (AppSettings::sensorDestination), /usr/bin/ssh, the default options, no session.
    static SSHSensorLink shutdownLinkFor(const AppSettings& settings);
    // The shut-down's sentence for the power-off run over `link`; blocks, never throws.
    static std::string shutDownText(const SensorLink& link, std::stop_token stop = {});

    // Stops the import of the sheet shown, if it runs; a quit waits for its clean-up.
    void stopImport();
    // What the application does at quit once no window holds it: asks the quit's stop
    // (SessionStore::quitStop), stops every window's import and ends its live session, then waits
    // for those ends and for the ends of the runs, imports, export writes and sensor actions that
    // closed windows and sheets left, at most `wait` seconds in all. An export whose files
    // are not in place by then stays out (SessionExport::Placing), and is logged as left out; a
    // diagnostics file not in place by then stays out too; the temporaries of both go (TemporaryGate).
    static void endForQuit(const std::vector<SessionWindow*>& windows, double wait);

    // Whether another window's session holds the real sensor; never while a simulated session is set.
    static bool sensorHeldElsewhere(const AppSettings& settings, const QUuid& window);
    // The new-session sheet and the import sheet, while shown.
    bool startingLive() const { return startingLive_; }
    QDialog* newSessionSheet() const { return newSessionSheet_; }
    QDialog* importSheet() const { return importSheet_; }
    const std::optional<std::filesystem::path>& importedFile() const { return importedFile_; }
    // The measured height of the content; 0 until measured.
    double contentHeight() const { return height_; }
    // How tall the new-session sheet may grow: the content less a margin, none while unmeasured.
    std::optional<double> sheetMaxHeight() const;
    static constexpr double sheetMargin = 24;

    // The first line of the Overview's summary of the shown snapshot; empty without one.
    QString verdict() const;

    // What the window shows now.
    QWidget* content() const;
    StartView* startView() const { return startView_; }
    SessionView* sessionView() const { return sessionView_; }
    // The question of the leave flow, while it is shown.
    QMessageBox* question() const { return question_; }
    // The folder picker is shown, or its start folder is being looked at.
    bool importing() const { return importing_; }
    // Why the last start failed; empty when it did not.
    QString startFailure() const { return startFailure_; }

    static constexpr int minimumContentWidth = 980;
    static constexpr int minimumContentHeight = 640;

Q_SIGNALS:
    // The first time the window is shown.
    void firstShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The window's numbers and dates read one way, whatever the system's locale; its sheets too.
    static const QLocale& windowLocale();
    void showContent();
    void showTitle();
    // What the settings file and the thresholds file came to, in the start view.
    void showNotices();
    void publish();
    void followFlow();
    void proceed(const Leaving& leaving);
    // A close or a quit asked while a dialog or menu of the window runs its loop: asked again once
    // the last of them has returned, once however often it was asked meanwhile.
    void keepUntilLoopsEnd(bool quitting);
    QWidget* makeLoading();
    QWidget* makeFailed();
    void finishExport(const std::filesystem::path& folder, SessionStore::Loaded<SessionExport::Files> loaded);
    void exportWritten(const std::filesystem::path& folder, const SessionExport::Files& files,
                       const std::optional<std::string>& failure);
    // Shows `message` in the result alert held in `alert`, made on first use; closing it in any
    // way clears `message`.
    void showResult(QPointer<QMessageBox>& alert, const char* name, const QString& title, std::optional<QString>& message);
    void startSimulated();
    void closeNewSessionSheet();
    void closeImportSheet();
    void importFinished(const std::filesystem::path& folder);
    // Closes a sheet without its own cancel being called again.
    void dropSheet(QPointer<QDialog>& sheet);
    // The Open Recording picker, starting in `folder`, once that has been looked at.
    void showFolderPicker(const QString& folder);
    // Looks on a blocking thread for the first folder among the dragged URLs, one look at a time.
    void lookAtDragged();
    void draggedLooked(const QList<QUrl>& urls, const std::optional<std::filesystem::path>& folder);

    std::unique_ptr<SessionStore> store_;
    AppSettings& settings_;
    SessionCommands& commands_;
    Hooks hooks_;
    Pane initialPane_;
    PaneTabs initialTabs_;
    QUuid windowID_ = QUuid::createUuid();
    std::unique_ptr<LeaveFlow> flow_;
    bool importing_ = false;
    // The URLs of the drag over the window, and once looked at, the first folder among them.
    QList<QUrl> dragged_;
    std::optional<std::optional<std::filesystem::path>> draggedFolder_;
    bool lookingAtDrag_ = false;
    // Dropped before the look answered: the folder opens when it does.
    bool dropWaits_ = false;
    bool startingLive_ = false;
    bool closeKept_ = false;
    bool quitKept_ = false;
    QString startFailure_;

    QStackedWidget* stack_ = nullptr;
    QPointer<QWidget> shown_;
    std::optional<SessionStore::State::Kind> shownKind_;
    StartView* startView_ = nullptr;
    SessionView* sessionView_ = nullptr;
    QPointer<QMessageBox> question_;
    OpenRequestTaker* taker_ = nullptr;
    bool shown_once_ = false;
    std::optional<QString> exportMessage_;
    QPointer<QMessageBox> exportAlert_;
    QPointer<QMessageBox> shutdownQuestion_;
    std::optional<QString> shutdownMessage_;
    QPointer<QMessageBox> shutdownAlert_;
    QPointer<QDialog> newSessionSheet_;
    QPointer<QDialog> importSheet_;
    QPointer<ImportCaptureModel> importModel_;
    std::optional<std::filesystem::path> importedFile_;
    double height_ = 0;
    // The window's export writes, one at a time; they outlive the window.
    std::shared_ptr<ExportWrites> exportWrites_;
};


// The verdict line of the Overview's summary (its line after the client's).
QString verdictLine(const OverviewModel& model);
// The text of the store's state, as a line.
QString stateText(const SessionStore& store);

} // namespace veltrane
