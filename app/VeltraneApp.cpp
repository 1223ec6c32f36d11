#include "VeltraneApp.hpp"

#include "InUse.hpp"
#include "NewSessionSheet.hpp"
#include "SensorUpdater.hpp"
#include "OpenRequests.hpp"
#include "SettingsView.hpp"
#include "StartView.hpp"

#include "probes/MacRadios.hpp"
#include "decode/check/TsharkCheck.hpp"
#include "host/Clock.hpp"
#include "host/Log.hpp"
#include "host/ReferenceFlow.hpp"
#include "recording/RecordingReservation.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <clocale>
#include <system_error>

namespace veltrane {

VeltraneApp::VeltraneApp(Services services, QObject* parent) : QObject(parent), services_(std::move(services)) {
    // The QApplication has taken the locale's numbers for the C library too: printf and stod would
    // write and read "2,5" under a German locale, and every file here is written with a point.
    std::setlocale(LC_NUMERIC, "C");
    if (!services_.backend) services_.backend = std::make_shared<QSettingsBackend>();
    if (!services_.arguments) services_.arguments = ArgumentDomain::launch();
    if (!services_.macWiFi) services_.macWiFi = [] { return MacRadios::current(); };
    if (!services_.thresholds)
        services_.thresholds = std::shared_ptr<ThresholdsFile>(&ThresholdsFile::shared(), [](ThresholdsFile*) {});
    // Read while the first window is made and shown; nothing waits for it until the first judgement.
    services_.thresholds->start(*StorePort::qt());
    // The stored appearance is on before any window exists, so that no window is drawn in the
    // wrong colours first.
    applyAppearance(storedAppearance(*services_.backend, *services_.arguments));
    settings_ = std::make_unique<AppSettings>(services_.backend, *services_.arguments);
    auto updateParts = UpdateChecker::Parts::application();
    if (services_.feed) updateParts.feed = services_.feed;
    updateParts.running = services_.version;
    updates_ = std::make_unique<UpdateChecker>(*settings_, std::move(updateParts));
    connect(settings_.get(), &AppSettings::appearanceChanged, this, [this] { applyAppearance(settings_->appearance()); });
    sweepLeftovers();
    commands_ = std::make_unique<SessionCommands>();
    commands_->openWindow = [this] { newWindow(); };
    commands_->quit = [this] { quit(); };
    connect(qApp, &QCoreApplication::aboutToQuit, this, &VeltraneApp::stopForQuit);
}

VeltraneApp::~VeltraneApp() {
    for (const auto& window : windows_)
        if (window) delete window.data();
    delete settingsView_.data();
}

SessionStore::Parameters VeltraneApp::storeParameters() const {
    SessionStore::Parameters p;
    p.macWiFi = services_.macWiFi;
    p.writesOutcome = true;
    p.clock = std::make_shared<SystemClock>();
    p.flow = std::make_shared<HTTPReferenceFlow>();
    // The store runs the check on its pool, never on the main thread.
    p.tsharkCheck = [](std::optional<std::string> path) {
        return TsharkCheck::run(std::move(path), std::nullopt, std::chrono::seconds(10));
    };
    p.thresholds = services_.thresholds;
    return p;
}

SessionWindow* VeltraneApp::newWindow() {
    SessionWindow::Hooks hooks;
    hooks.newWindow = [this] { newWindow(); };
    hooks.quit = [this] { quit(); };
    hooks.pickFolder = services_.pickFolder;
    hooks.showSettings = [this] { showSettings(); };
    hooks.importWork = services_.importWork;
    hooks.makeNewSessionSheet = [this](std::shared_ptr<NewSessionModel> model, std::optional<double> maxHeight,
                                       std::function<void(SessionStart)> start, std::function<void()> cancel, QWidget* parent) {
        auto* sheet = new NewSessionSheet(std::move(model), maxHeight, std::move(start), std::move(cancel), parent);
        // "Settings" in the Mist row opens the one settings window.
        sheet->setOpenSettings([self = QPointer<VeltraneApp>(this)] {
            if (self) self->showSettings();
        });
        return static_cast<QDialog*>(sheet);
    };
    auto* window = new SessionWindow(std::make_unique<SessionStore>(storeParameters()), *settings_, *commands_,
                                     std::move(hooks), Pane::overview, PaneTabs{});
    connect(window, &SessionWindow::firstShown, this, [this] {
        updates_->start();
        if (!appearanceShown_) {
            appearanceShown_ = true;
            applyAppearance(settings_->appearance());
        }
        if (!requestsAdded_) {
            requestsAdded_ = true;
            const QStringList line = services_.commandLine ? *services_.commandLine : QCoreApplication::arguments().mid(1);
            OpenRequests::shared().add(foldersToOpen(line));
        }
    });
    windows_.emplace_back(window);
    setUpdateChecker(window, updates_.get());
    window->show();
    return window;
}

std::vector<SessionWindow*> VeltraneApp::windows() const {
    std::vector<SessionWindow*> open;
    for (const auto& window : windows_)
        if (window) open.push_back(window.data());
    return open;
}

void VeltraneApp::launchedAgain(const std::vector<std::filesystem::path>& folders) {
    OpenRequests::shared().add(folders);
    const auto open = windows();
    if (open.empty()) {
        // Folders open in new windows of their own; a launch without any gets one that shows nothing.
        if (folders.empty()) newWindow();
        return;
    }
    SessionWindow* window = open.back();
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

SettingsView* VeltraneApp::showSettings() {
    if (!settingsView_) {
        settingsView_ = new SettingsView(*settings_, updates_.get());
        settingsView_->setAttribute(Qt::WA_DeleteOnClose);
        if (!appearanceShown_) {
            appearanceShown_ = true;
            applyAppearance(settings_->appearance());
        }
    }
    settingsView_->show();
    settingsView_->raise();
    settingsView_->activateWindow();
    return settingsView_;
}

void VeltraneApp::quit() {
    const auto open = windows();
    if (!Termination::mayTerminate(std::vector<QWidget*>(open.begin(), open.end()))) return;
    stopForQuit();
    QCoreApplication::quit();
}

void VeltraneApp::endNow() {
    stopForQuit();
    // exit, not quit: quit would ask the windows to close, and a window asks its questions then.
    QCoreApplication::exit(0);
}

void VeltraneApp::sweepLeftovers() {
    const std::filesystem::path folder = settings_->recordingFolder().toStdString();
    if (folder.empty()) return;
    const auto port = services_.port ? services_.port : StorePort::qt();
    // The folder may lie on a mount that hangs: a thread of its own.
    port->background(StorePort::Work::blocking, [folder] {
        const auto swept = RecordingReservation::sweep(folder);
        for (const auto& left : swept)
            Log::store().notice("removed what an earlier run left unfinished: {}", left.filename().string());
        if (swept.empty()) return;
        // Every list of recordings looks again.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { RecordingsInUse::shared().noteChange(); },
                                  Qt::QueuedConnection);
    });
}

void VeltraneApp::stopForQuit() {
    if (stoppedForQuit_) return;
    stoppedForQuit_ = true;
    Q_EMIT quitBegins();
    SessionWindow::endForQuit(windows(), 2.0);
    // An update gives the sensor back before the process goes: its step's ssh ends at once, the
    // release waits at most 3 s.
    SensorUpdater::endUpdatesForQuit(4.0);
}

std::vector<std::filesystem::path> VeltraneApp::foldersToOpen(const QStringList& commandLine) {
    // Read as the settings read it: "-recordingFolder <folder>" names a setting, not a recording.
    return OpenRequests::folderArguments(CommandLine::read(commandLine).names);
}

std::optional<std::filesystem::path> VeltraneApp::demoFolder() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    const auto here = program.parent_path();
    for (const auto& candidate : {here / "Demo", here.parent_path() / "share" / "veltrane" / "Demo"})
        if (std::filesystem::exists(candidate / "capA.pcap", error)) return candidate.lexically_normal();
    return std::nullopt;
}

} // namespace veltrane
