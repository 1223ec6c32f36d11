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

class QLabel;
class QStackedWidget;

namespace veltrane {

class OffMainTasks;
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
    // "New Session…": a live session on the simulated sensor of the settings, through the leave flow.
    void newSession();
    // "Open Recording…": the folder picker, whose folder goes through the leave flow.
    void openRecording();
    // Every way of opening a recording here: through the leave flow.
    void requestOpen(const std::filesystem::path& folder);
    void requestStart(SessionStart start);
    // "Export Report and Capture…": the save panel, then the export into the chosen folder.
    void exportReportAndCapture();
    // The export into `folder`: the library scan off the main thread, then the store's files,
    // written here; its outcome becomes the export message.
    void exportTo(const std::filesystem::path& folder);
    // The outcome of the last export while its alert is shown.
    const std::optional<QString>& exportMessage() const { return exportMessage_; }
    QMessageBox* exportAlert() const { return exportAlert_; }
    // The folder name the save panel proposes.
    static QString proposedExportName(const SessionStore& store);
    // The first line of the Overview's summary of the shown snapshot; empty without one.
    QString verdict() const;

    // What the window shows now.
    QWidget* content() const;
    StartView* startView() const { return startView_; }
    SessionView* sessionView() const { return sessionView_; }
    // The question of the leave flow, while it is shown.
    QMessageBox* question() const { return question_; }
    // The folder picker is shown.
    bool importing() const { return importing_; }
    // Why the last start failed; empty when it did not.
    QString startFailure() const { return startFailure_; }

    static constexpr int minimumContentWidth = 980;
    static constexpr int minimumContentHeight = 640;

Q_SIGNALS:
    // The first time the window is shown.
    void firstShown();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void showContent();
    void showTitle();
    void publish();
    void followFlow();
    void proceed(const Leaving& leaving);
    QWidget* makeLoading();
    QWidget* makeFailed();
    void finishExport(const std::filesystem::path& folder, SessionStore::Loaded<SessionExport::Files> loaded);
    void showExportMessage();

    std::unique_ptr<SessionStore> store_;
    AppSettings& settings_;
    SessionCommands& commands_;
    Hooks hooks_;
    Pane initialPane_;
    PaneTabs initialTabs_;
    QUuid windowID_ = QUuid::createUuid();
    std::unique_ptr<LeaveFlow> flow_;
    bool importing_ = false;
    bool startingLive_ = false;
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
    std::unique_ptr<OffMainTasks> tasks_;
};


// The verdict line of the Overview's summary (its line after the client's).
QString verdictLine(const OverviewModel& model);
// The text of the store's state, as a line.
QString stateText(const SessionStore& store);

} // namespace veltrane
