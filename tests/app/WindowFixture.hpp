#pragma once

// A session window over a store on the held port, whose recordings open into engines told in the
// test and whose live sessions run on scripted runs; its menu bar on a set of commands of its own.

#include "LiveFixture.hpp"

#include "AppSettings.hpp"
#include "SessionCommands.hpp"
#include "SessionWindow.hpp"
#include "SettingsBackend.hpp"

#include "capturefiles/AtomicFile.hpp"

#include <QPointer>
#include <QTest>

namespace veltrane::testing {

struct WindowFixture : LiveFixture {
    AppSettings settings{std::make_shared<MemorySettingsBackend>(), ArgumentDomain::parse({})};
    SessionCommands commands;
    int picked = 0;           // the scripted picker's calls
    std::optional<std::filesystem::path> pick; // what it answers
    std::optional<std::filesystem::path> exportTo; // the save panel's answer
    std::vector<QString> proposed;                 // the names it was offered
    std::vector<std::filesystem::path> revealed;
    int quits = 0;
    int settingsShown = 0;
    std::function<void()> onQuit;
    QPointer<SessionWindow> window;
    SessionStore* s = nullptr;

    // `scriptedExport`: the export's save panel and reveal are the test's, else the window's own.
    // `base`: hooks of the test's own, to which the fixture adds its. `scriptedPicker`: Open
    // Recording's picker is the test's, else the window's own.
    explicit WindowFixture(bool scriptedExport = true, const std::function<SessionWindow::Hooks()>& base = {},
                           bool scriptedPicker = true) {
        SessionWindow::Hooks hooks = base ? base() : SessionWindow::Hooks{};
        if (scriptedPicker)
            hooks.pickFolder = [this](QWidget*) {
                ++picked;
                return pick;
            };
        if (scriptedExport) {
            hooks.chooseExportFolder = [this](QWidget*, const QString& name) {
                proposed.push_back(name);
                return exportTo;
            };
            hooks.reveal = [this](const std::filesystem::path& folder) { revealed.push_back(folder); };
        }
        hooks.showSettings = [this] { ++settingsShown; };
        hooks.quit = [this] {
            ++quits;
            if (onQuit) onQuit();
        };
        s = store.get();
        window = new SessionWindow(std::move(store), settings, commands, std::move(hooks));
        // As a widget: asked while the window is being destroyed, it is no SessionWindow any more.
        commands.activeWindow = [active = QPointer<QWidget>(window.data())] { return active.data(); };
    }
    ~WindowFixture() {
        commands.activeWindow = nullptr;
        delete window.data();
        // The pages the window let go of go with it, as the event loop would take them: none may
        // follow the recordings of a later test with these settings gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A quit of this test closed the exports' placing and the diagnostics' gate for the process
        // and asked its stop; the next test exports and writes again.
        SessionExport::Placing::shared().reopen();
        TemporaryGate::shared().reopen();
        SessionStore::reopenAfterQuit();
    }

    SessionStore& st() { return *s; }
    ScriptedRun& live(LiveRun::State state, std::optional<std::string> label = std::nullopt) {
        firstState = std::move(state);
        s->startLive(LiveFixture::start(std::move(label)));
        return *runs.back();
    }
    void show(LiveRun::State state) { s->handleChange({std::move(state), std::nullopt}, s->token()); }
    bool openReadyHere(const std::filesystem::path& folder) {
        s->open(folder);
        return releaseUntil([&] { return s->state() == SessionStore::State::ready(); });
    }
    // Runs whatever the window queued (its closes and quits) and the store posted.
    static void settleEvents() {
        for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    QAction* action(SessionCommands::Command command) {
        commands.refresh();
        return commands.action(command);
    }
};

// A face of the window, as a person sees it, saved to the build folder.
inline void shoot(QWidget& widget, const char* name) {
    QCoreApplication::processEvents();
    const QString folder = qEnvironmentVariable("VELTRANE_WINDOW_SHOTS", QStringLiteral(VELTRANE_WINDOW_SHOTS));
    std::filesystem::create_directories(folder.toStdString());
    const QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(folder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png")));
}

inline LiveRun::State capturing(bool holds = true) {
    auto state = runState(LiveState::Phase::Searching{});
    state.holdsSensor = holds;
    return state;
}

} // namespace veltrane::testing
