#pragma once

// The application: for the whole process the user's settings, the release checker and the stored
// appearance put on before the first window; then any number of session windows, each with a
// store of its own, and one settings window raised on demand. Both follow the appearance setting.
// At quit every window's live session is ended, each waiting a bounded time.
//
// Threads: the main thread only; made after the QApplication.

#include "AppSettings.hpp"
#include "SessionWindow.hpp"
#include "SettingsBackend.hpp"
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
    };

    explicit VeltraneApp(Services services = {}, QObject* parent = nullptr);
    ~VeltraneApp() override;

    AppSettings& settings() { return *settings_; }
    UpdateChecker& updates() { return *updates_; }

    // A new session window with a fresh store, shown.
    SessionWindow* newWindow();
    // The open session windows, oldest first.
    std::vector<SessionWindow*> windows() const;
    // The one settings window, made on first use, shown and raised.
    SettingsView* showSettings();

    // Ends every window's live session, each waiting at most its bound; the application's
    // aboutToQuit calls it.
    void stopForQuit();

    // The demo recording beside the program: "Demo" next to it in the build tree, or
    // "../share/veltrane/Demo" in the install tree; none when neither holds a capture.
    static std::optional<std::filesystem::path> demoFolder();

    // The arguments of a new window's store.
    SessionStore::Parameters storeParameters() const;

private:

    Services services_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<UpdateChecker> updates_;
    std::vector<QPointer<SessionWindow>> windows_;
    QPointer<SettingsView> settingsView_;
    bool appearanceShown_ = false;
};

} // namespace veltrane
