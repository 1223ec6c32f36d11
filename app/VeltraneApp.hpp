#pragma once

// The application: for the whole process the user's settings, the release checker and the stored
// appearance put on before the first window; then any number of session windows, each with a
// store of its own, and one settings window raised on demand. Both follow the appearance setting.
// The session commands of every window's menu bar are one set. Folders on the command line open
// once the first window shows. At quit every window is asked first, then every window's live
// session is ended within one bounded wait. At its start it sweeps what runs cut short left in the
// recordings folder (RecordingReservation::sweep), off the main thread.
//
// Threads: the main thread only; made after the QApplication.

#include "AppSettings.hpp"
#include "ImportCaptureModel.hpp"
#include "SessionCommands.hpp"
#include "SessionWindow.hpp"
#include "SettingsBackend.hpp"
#include "StorePort.hpp"
#include "UpdateChecker.hpp"

#include "host/MacWiFi.hpp"

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {

class SettingsView;

class VeltraneApp final : public QObject {
    Q_OBJECT

public:
    // What the application reaches outside itself; each has the program's own form by default.
    struct Services {
        std::shared_ptr<SettingsBackend> backend;        // QSettings when absent
        std::optional<ArgumentDomain> arguments;         // the launch arguments when absent
        std::function<std::optional<MacWiFi>()> macWiFi; // this computer's radios when absent
        std::shared_ptr<const ReleaseFeed> feed;         // the release site's feed when absent
        std::optional<std::string> version;              // the running version; none: no release check
        // The folder picker of "Open Recording…"; the file dialog when absent.
        std::function<std::optional<std::filesystem::path>(QWidget*)> pickFolder;
        // The command line after the program's name; the launch's when absent. Its folders open
        // once the first window shows.
        std::optional<QStringList> commandLine;
        // The thresholds file every window judges with; the process's when absent. Its read
        // starts with the application, off the main thread.
        std::shared_ptr<ThresholdsFile> thresholds;
        // The threads of the start's sweep; the application's own (StorePort::qt) when absent.
        std::shared_ptr<StorePort> port;
        // What each window's import sheet runs of the kit; the kit's own when absent.
        std::function<ImportCaptureModel::Work()> importWork;
    };

    explicit VeltraneApp(Services services = {}, QObject* parent = nullptr);
    ~VeltraneApp() override;

    AppSettings& settings() { return *settings_; }
    UpdateChecker& updates() { return *updates_; }
    SessionCommands& commands() { return *commands_; }

    // A new session window with a fresh store, shown.
    SessionWindow* newWindow();
    // The open session windows, oldest first.
    std::vector<SessionWindow*> windows() const;
    // The one settings window, made on first use, shown and raised.
    SettingsView* showSettings();
    // A later launch on this display, with the folders its command line opens: they open as this
    // launch's own do (each in a window that shows nothing, else in a new one), and a session
    // window comes forward, un-minimised: the newest, or a new one when none is open (only the
    // settings window, say), so that a launch never shows nothing.
    void launchedAgain(const std::vector<std::filesystem::path>& folders);

    // The Quit command: every window's guard is asked in opening order; when none holds the quit,
    // every live session is ended (at most 2 s in all) and the application quits.
    void quit();
    // The end a signal asks for: the Quit command's without its questions (every import stopped and
    // cleaned, every live session ended in the same bound), then the event loops left.
    void endNow();
    // Stops every window's import and ends its live session, waiting for those and for what closed
    // windows left ending at most 2 s in all; once only, so that the Quit command's call and the
    // application's aboutToQuit after it share the one bound.
    void stopForQuit();

    // The folders of a command line to open: its names (the values of the settings it gives as
    // "-key value" left out; every argument after "--" is a name), each once. Whether each is a
    // folder is seen as it opens, in a window of its own, off the main thread.
    static std::vector<std::filesystem::path> foldersToOpen(const QStringList& commandLine);

    // The demo recording beside the program: "Demo" next to it in the build tree, or
    // "../share/veltrane/Demo" in the install tree; none when neither holds a capture.
    static std::optional<std::filesystem::path> demoFolder();

    // The arguments of a new window's store.
    SessionStore::Parameters storeParameters() const;

Q_SIGNALS:
    // The quit has begun (stopForQuit): the process takes no later launch's folders any more.
    void quitBegins();

private:
    void sweepLeftovers();

    Services services_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<UpdateChecker> updates_;
    std::unique_ptr<SessionCommands> commands_;
    bool requestsAdded_ = false;
    std::vector<QPointer<SessionWindow>> windows_;
    QPointer<SettingsView> settingsView_;
    bool appearanceShown_ = false;
    bool stoppedForQuit_ = false;
};

} // namespace veltrane
