// The windows' main thread while the application works, on its own threads and the pinned tshark.
//
// BM_LiveWindowBesideALongOpen: a live session in one session window through the simulated sensor
// (two radios, 1,000 frames a second each for a minute), while a second window opens a long
// recording beside it (600,000 frames) a few seconds in. Prints the longest time the main thread's
// event loop stood still and how many stalls passed 50 ms, how far the live window's snapshot lags
// behind its session (the simulated sensor's time less the newest frame the shown snapshot holds,
// sampled every 50 ms once it shows one) at most and at the 95th percentile, and how long the long
// recording took to open, then how long the main thread takes to leave the finished live session and
// to close each window (the second with the long recording's replay in its store). Goals: no stall
// above 50 ms, the lag never above 1.5 s.
//
// BM_SheetRoundsOverALargeSimulatedCapture: the new-session sheet's sensor check, round after
// round, over a simulated session whose capA.pcap holds 150 MB. Prints the main thread's CPU time
// per round (the first one, which makes the sheet's link, apart) and the longest stall. Goal: under
// 5 ms a round.
//
// BM_StartThroughTheSheetOverALargeSimulatedCapture: a session window's new-session sheet over the
// same simulated session, its form typed in; Start pressed once the sheet is ready, which makes the
// session's own link (reading and sorting the 150 MB capture) and starts the live session in the
// window. Prints the longest stall of the main thread from the press until the window shows the
// session's first snapshot, and how long that took. Goal: no stall above 50 ms.
//
// BM_DroppedLinksOverALargeSimulatedCapture: a link to the same simulated session (its 150 MB
// capture read and sorted) made and then let go of by the sheet's model, three ways: the sheet
// closed while Start made the session's link, a start refused once its link was made (the form
// emptied meanwhile), and the sensor setting changed while a round's link was made. Prints the
// longest stall of the main thread from the ask until the link is freed, for each. Goal: under
// 50 ms each.
//
// BM_FolderLooksUnderASlowStat: a start window over a recordings folder whose every stat, access
// and listing takes 2 s (the slow_stat library put before the C library; without it the benchmark
// is skipped and says how to run it). Prints the main thread's longest stall for "show the folder"
// (until the folder opens), for a drag of the folder entering the window, and for Open Recording…
// (until its picker shows). Goal: under 50 ms each.
//
// Without the pinned tshark the first and the fourth benchmark are skipped.

#include "LiveCaptures.hpp"

#include "AppSettings.hpp"
#include "EntryRows.hpp"
#include "NewSessionModel.hpp"
#include "NewSessionSheet.hpp"
#include "SessionCommands.hpp"
#include "SessionStore.hpp"
#include "SessionWindow.hpp"
#include "SettingsBackend.hpp"
#include "StartView.hpp"
#include "StorePort.hpp"

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "VeltraneUI/support/StallWatch.hpp"
#include "host/Clock.hpp"
#include "host/Reaper.hpp"
#include "sensor/SimulatedSensorLink.hpp"

#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QEventLoop>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

using namespace veltrane;
namespace fs = std::filesystem;

namespace {

using livecaptures::client;
using livecaptures::quantile;

bool runUntil(const std::function<bool()>& done, double seconds);

// The application, its platform made ready by a first turn of the loop: what that costs once is
// no window's. Never destroyed: at the exit, Qt's own globals may be gone before it.
QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_window_threads";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static auto* app = new QApplication(argc, argv);
    static const bool ready = runUntil([] { return false; }, 0.1);
    (void)ready;
    return *app;
}

// A folder of the captures of `radios` (see LiveCaptures.hpp), each data frame's body `body` bytes.
struct Captures {
    Captures(const char* name, std::vector<Radio> radios, double span, int perSecond, std::size_t body) {
        std::string pattern = std::string("/tmp/veltrane-bench-") + name + "-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        path = pattern;
        for (const Radio radio : radios) livecaptures::write(path, radio, span, perSecond, std::string(body, 'b'));
    }
    ~Captures() { fs::remove_all(path); }
    fs::path path;
};

struct TempFolder {
    TempFolder() {
        char pattern[] = "/tmp/veltrane-bench-windows-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        path = pattern;
    }
    ~TempFolder() { fs::remove_all(path); }
    fs::path path;
};

double threadCPU() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Runs the event loop until `done` holds or `seconds` have passed; whether it held.
bool runUntil(const std::function<bool()>& done, double seconds) {
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start();
    bound.start(static_cast<int>(seconds * 1000));
    if (!done()) loop.exec();
    return done();
}

std::unique_ptr<SessionStore> store(const std::string& tshark) {
    SessionStore::Parameters p;
    p.tsharkPath = tshark;
    p.writesOutcome = true;
    p.macWiFi = [] { return std::optional<MacWiFi>(); };
    return std::make_unique<SessionStore>(std::move(p));
}

void BM_LiveWindowBesideALongOpen(benchmark::State& state) {
    application();
    const auto tshark = testing::pinnedTshark();
    if (!tshark) {
        state.SkipWithError("the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle");
        return;
    }
    constexpr double span = 60;
    static const Captures live("live", {Radio::capA, Radio::capB}, span, 1000, 200);
    static const Captures recording("long", {Radio::capA, Radio::capB}, 300, 1000, 200);
    for (auto _ : state) {
        const TempFolder recordings;
        AppSettings settings(std::make_shared<MemorySettingsBackend>(), ArgumentDomain::parse({}));
        settings.setRecordingFolder(QString::fromStdString(recordings.path.string()));
        SessionCommands commands;
        auto* liveWindow = new SessionWindow(store(*tshark), settings, commands, {});
        auto* openWindow = new SessionWindow(store(*tshark), settings, commands, {});
        liveWindow->show();
        openWindow->show();
        QApplication::processEvents();

        const auto clock = std::make_shared<SystemClock>();
        const auto link = std::make_shared<SimulatedSensorLink>(live.path, true, clock, 1);
        LiveOptions options(client());
        options.claim.session = "bench";
        options.channel = SweepChannel{5180, 20, std::nullopt};
        options.sweepChannels = {{5180, 20, std::nullopt}, {5500, 20, std::nullopt}};
        options.duration = span - 3;
        SessionStart start(options, link, "simulated: bench", true, std::nullopt);
        start.record = recordings.path / "live";

        uitest::StallWatch watch;
        std::vector<double> lags;
        int shown = 0;
        QObject::connect(&liveWindow->store(), &SessionStore::snapshotChanged, [&] { ++shown; });
        QTimer sampler;
        sampler.setInterval(50);
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            const auto& snapshot = liveWindow->store().snapshot();
            if (!snapshot || snapshot->finished || !link->start->value()) return;
            if (const auto newest = snapshot->analyzer->lastFrameTime()) lags.push_back(link->now() - *newest);
        });
        std::optional<double> openStarted, openEnded;
        QTimer opener;
        opener.setSingleShot(true);
        QObject::connect(&opener, &QTimer::timeout, [&] {
            openStarted = clock->now();
            openWindow->requestOpen(recording.path);
        });
        QObject::connect(&openWindow->store(), &SessionStore::stateChanged, [&] {
            if (openStarted && openWindow->store().state() == SessionStore::State::ready()) openEnded = clock->now();
        });

        watch.restart();
        liveWindow->requestStart(std::move(start));
        sampler.start();
        opener.start(5000);
        const bool finished = runUntil(
            [&] {
                const auto& s = liveWindow->store();
                return openEnded && s.live() && s.live()->phase.is<LiveState::Phase::Finished>() && s.snapshot() &&
                       s.snapshot()->finished;
            },
            span + 240);
        const double longest = watch.longest();
        const auto over = watch.over();
        sampler.stop();

        // What the main thread holds up in letting go: the finished live session's snapshots and
        // run, then each window with what its store still holds (the long recording's replay).
        const auto took = [](const std::function<void()>& step) {
            const auto began = std::chrono::steady_clock::now();
            step();
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
        };
        const double left = took([&] { liveWindow->store().leaveNow(); });
        const double liveClosed = took([&] { delete liveWindow; });
        const double openClosed = took([&] { delete openWindow; });
        StorePort::qt()->waitForDone();
        Reaper::shared().drain();
        if (!finished) {
            state.SkipWithError("the live session or the open did not finish in time");
            return;
        }
        state.counters["longest stall ms"] = longest * 1000;
        state.counters["stalls over 50 ms"] = static_cast<double>(over);
        state.counters["snapshot lag p95 s"] = quantile(lags, 0.95);
        state.counters["snapshot lag max s"] = quantile(lags, 1.0);
        state.counters["live snapshots shown"] = shown;
        state.counters["long open s"] = *openEnded - *openStarted;
        state.counters["leaving the live session ms"] = left;
        state.counters["closing the live window ms"] = liveClosed;
        state.counters["closing the long recording's window ms"] = openClosed;
    }
}
BENCHMARK(BM_LiveWindowBesideALongOpen)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// About 150 MB of capA: 600,000 frames of about 250 bytes, the client's on channel 36.
const Captures& largeCapture() {
    static const Captures large("sheet", {Radio::capA}, 600, 1000, 232);
    return large;
}

void BM_SheetRoundsOverALargeSimulatedCapture(benchmark::State& state) {
    application();
    const auto& large = largeCapture();
    const auto size = static_cast<double>(fs::file_size(large.path / "capA.pcap"));
    for (auto _ : state) {
        AppSettings settings(std::make_shared<MemorySettingsBackend>(), ArgumentDomain::parse({}));
        settings.setSimulatedSession(QString::fromStdString(large.path.string()));
        auto model = NewSessionModel::make(settings);
        // Its timer's turns are main-thread time too: it watches the rounds after the first, which
        // waits for the sheet's link to be made.
        std::optional<uitest::StallWatch> watch;
        std::vector<double> costs;
        double first = 0;
        bool failed = false;
        for (int round = 0; round < 11 && !failed; ++round) {
            if (round == 1) watch.emplace();
            bool done = false;
            const double before = threadCPU();
            model->checkSensor([&] { done = true; });
            failed = !runUntil([&] { return done; }, 120);
            const double cost = threadCPU() - before;
            if (round == 0)
                first = cost;
            else
                costs.push_back(cost);
        }
        const double longest = watch ? watch->longest() : 0;
        if (failed || model->sensorLine().ok != true) {
            state.SkipWithError(("the rounds did not end ready: " + model->sensorLine().text).c_str());
            return;
        }
        model.reset();
        StorePort::qt()->waitForDone();
        state.counters["capA MB"] = size / 1e6;
        state.counters["first round main ms"] = first * 1000;
        state.counters["round main ms mean"] = std::accumulate(costs.begin(), costs.end(), 0.0) / static_cast<double>(costs.size()) * 1000;
        state.counters["round main ms max"] = quantile(costs, 1.0) * 1000;
        state.counters["longest stall ms"] = longest * 1000;
    }
}
BENCHMARK(BM_SheetRoundsOverALargeSimulatedCapture)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_StartThroughTheSheetOverALargeSimulatedCapture(benchmark::State& state) {
    application();
    const auto tshark = testing::pinnedTshark();
    if (!tshark) {
        state.SkipWithError("the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle");
        return;
    }
    const auto& large = largeCapture();
    for (auto _ : state) {
        const TempFolder recordings;
        AppSettings settings(std::make_shared<MemorySettingsBackend>(), ArgumentDomain::parse({}));
        settings.setRecordingFolder(QString::fromStdString(recordings.path.string()));
        settings.setSimulatedSession(QString::fromStdString(large.path.string()));
        SessionCommands commands;
        SessionWindow::Hooks hooks;
        QPointer<NewSessionSheet> sheet;
        hooks.makeNewSessionSheet = [&sheet](std::shared_ptr<NewSessionModel> model, std::optional<double> maxHeight,
                                             std::function<void(SessionStart)> start, std::function<void()> cancel,
                                             QWidget* parent) {
            sheet = new NewSessionSheet(std::move(model), maxHeight, std::move(start), std::move(cancel), parent);
            return static_cast<QDialog*>(sheet.data());
        };
        auto* window = new SessionWindow(store(*tshark), settings, commands, std::move(hooks));
        window->show();
        QApplication::processEvents();
        window->newSession();
        bool failed = !sheet;
        if (!failed) {
            sheet->model().setMac(client().description());
            sheet->model().setChannel("36");
            // The sheet's own link, its first round and the decoder check.
            failed = !runUntil([&] { return sheet && sheet->model().canStart(); }, 120);
        }
        double longest = 0;
        double took = 0;
        qint64 over = 0;
        if (!failed) {
            uitest::StallWatch watch;
            const double pressed = SystemClock().now();
            sheet->footer()->start()->click();
            failed = !runUntil(
                [&] {
                    const auto& s = window->store();
                    return s.live() && s.snapshot() && !window->newSessionSheet();
                },
                120);
            longest = watch.longest();
            over = watch.over();
            took = SystemClock().now() - pressed;
        }
        window->store().leaveNow();
        delete window;
        StorePort::qt()->waitForDone();
        Reaper::shared().drain();
        if (failed) {
            state.SkipWithError("the sheet did not start the live session in time");
            return;
        }
        state.counters["longest stall ms"] = longest * 1000;
        state.counters["stalls over 50 ms"] = static_cast<double>(over);
        state.counters["press to first snapshot s"] = took;
    }
}
BENCHMARK(BM_StartThroughTheSheetOverALargeSimulatedCapture)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_DroppedLinksOverALargeSimulatedCapture(benchmark::State& state) {
    application();
    const auto& large = largeCapture();
    for (auto _ : state) {
        AppSettings settings(std::make_shared<MemorySettingsBackend>(), ArgumentDomain::parse({}));
        settings.setSimulatedSession(QString::fromStdString(large.path.string()));
        // The settings' own link, watched: made on a blocking thread, so the handle is guarded.
        std::mutex guard;
        std::vector<std::weak_ptr<const SensorLink>> made;
        NewSessionModel::Operations operations;
        operations.sensor = [&settings, &guard, &made] {
            auto link = AppSettings::makeSensorLink(settings.sensorHost(), settings.simulatedSession());
            const std::lock_guard lock(guard);
            made.push_back(link.link);
            return NewSessionSensor{std::move(link.link), link.name.toStdString(), link.simulated};
        };
        const auto freed = [&](std::size_t index) {
            const std::lock_guard lock(guard);
            return made.size() > index && made[index].expired();
        };
        const auto ready = [&] {
            auto model = NewSessionModel::make(settings, operations, std::make_shared<SystemClock>(), StorePort::qt());
            model->setMac(client().description());
            return model;
        };
        const auto ignore = [](NewSessionModel&, std::optional<SessionStart>, std::exception_ptr) {};
        bool failed = false;
        const auto measure = [&](const char* name, std::size_t index, const std::function<void()>& drop) {
            if (failed) return;
            uitest::StallWatch watch;
            drop();
            failed = !runUntil([&] { return freed(index); }, 120);
            state.counters[std::string(name) + " longest stall ms"] = watch.longest() * 1000;
        };

        auto model = ready();
        measure("sheet closed while starting", 0, [&] {
            model->start(SystemClock().now(), ignore);
            model.reset();
        });
        model = ready();
        bool refused = false;
        measure("start refused after its link", 1, [&] {
            model->start(SystemClock().now(), [&](NewSessionModel&, std::optional<SessionStart> start, std::exception_ptr) {
                refused = !start;
            });
            model->setMac("");
        });
        failed = failed || !refused;
        bool checked = false;
        measure("setting changed while its link was made", 2, [&] {
            model->checkSensor([&] { checked = true; });
            settings.setSensorHost("another-sensor");
        });
        if (!failed) failed = !runUntil([&] { return checked; }, 120);
        model.reset();
        StorePort::qt()->waitForDone();
        Reaper::shared().drain();
        if (failed) {
            state.SkipWithError("a link was not made and freed in time");
            return;
        }
        state.counters["capA MB"] = static_cast<double>(fs::file_size(large.path / "capA.pcap")) / 1e6;
    }
}
BENCHMARK(BM_DroppedLinksOverALargeSimulatedCapture)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

constexpr const char* slowPrefix = "/tmp/veltrane-bench-slow";

void BM_FolderLooksUnderASlowStat(benchmark::State& state) {
    application();
    if (!dlsym(RTLD_DEFAULT, "veltrane_slow_stat_present") || qEnvironmentVariable("VELTRANE_SLOW_PREFIX") != slowPrefix) {
        state.SkipWithError((std::string("run under LD_PRELOAD=") + VELTRANE_SLOW_STAT + " VELTRANE_SLOW_PREFIX=" +
                             slowPrefix + " VELTRANE_SLOW_SECONDS=2")
                                .c_str());
        return;
    }
    for (auto _ : state) {
        std::string pattern = std::string(slowPrefix) + "-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        const fs::path folder = pattern;
        AppSettings settings(std::make_shared<MemorySettingsBackend>(), ArgumentDomain::parse({}));
        settings.setRecordingFolder(QString::fromStdString(folder.string()));
        SessionCommands commands;
        auto* window = new SessionWindow(store(""), settings, commands, {});
        window->show();
        // The first scan of the folder runs on its blocking thread; what the window does itself is
        // measured from here.
        runUntil([] { return false; }, 0.5);
        int opened = 0;
        window->startView()->setFolderOpener([&opened](const QUrl&) { ++opened; });

        uitest::StallWatch watch;
        window->startView()->showRecordingFolder();
        const bool shown = runUntil([&] { return opened == 1; }, 30);
        state.counters["show the folder longest stall ms"] = watch.longest() * 1000;

        watch.restart();
        QMimeData dragged;
        dragged.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder.string()))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &enter);
        runUntil([] { return false; }, 0.1);
        state.counters["drag enter longest stall ms"] = watch.longest() * 1000;

        watch.restart();
        window->openRecording();
        const bool picked = runUntil(
            [&] {
                auto* picker = window->findChild<QWidget*>("folderPicker");
                return picker && picker->isVisible();
            },
            60);
        state.counters["open recording longest stall ms"] = watch.longest() * 1000;
        if (auto* picker = window->findChild<QDialog*>("folderPicker")) picker->reject();
        runUntil([] { return false; }, 0.1);
        delete window;
        StorePort::qt()->waitForDone();
        Reaper::shared().drain();
        fs::remove_all(folder);
        if (!shown || !picked) {
            state.SkipWithError("the folder did not open, or the picker did not show, in time");
            return;
        }
    }
}
BENCHMARK(BM_FolderLooksUnderASlowStat)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
