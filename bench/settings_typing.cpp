// The settings window while a host name is typed into its "SSH host" field over a slow settings
// file: each save of it takes 4 s, as the whole file's rewrite did over a 73 MB file.
//
// BM_TypingAHostOverASlowFile: ten keys into the field, each followed by a turn of the event loop,
// then Return. Prints the longest time the main thread's event loop stood still from the first key
// until the save has begun, and how many saves the ten keys cost. Goals: one save, no stall above
// 50 ms.

#include "AppSettings.hpp"
#include "SettingsBackend.hpp"
#include "SettingsView.hpp"

#include "VeltraneUI/support/StallWatch.hpp"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <stdlib.h>

using namespace veltrane;
namespace fs = std::filesystem;

namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_settings_typing";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static auto* app = new QApplication(argc, argv);
    return *app;
}

// Turns the event loop for `seconds`.
void turn(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

void key(QLineEdit& field, int code, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QApplication::sendEvent(&field, &press);
    QApplication::sendEvent(&field, &release);
}

void BM_TypingAHostOverASlowFile(benchmark::State& state) {
    application();
    char pattern[] = "/tmp/veltrane-bench-settings-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    const fs::path folder = pattern;
    std::atomic<int> saves{0};
    const auto file = QString::fromStdString((folder / "Veltrane.conf").string());
    for (auto _ : state) {
        saves = 0;
        const auto backend = std::make_shared<QSettingsBackend>(file, [&](const QString& path, const QSettingsBackend::Changes& changes) {
            ++saves;
            std::this_thread::sleep_for(std::chrono::seconds(4));
            return QSettingsBackend::saveToFile(path, changes);
        });
        AppSettings settings(backend, ArgumentDomain());
        SettingsView::Parts parts;
        parts.tsharkCheck = [] { return TsharkCheck{}; };
        parts.mistClient = [](const AppSettings::MistSetup&) { return std::shared_ptr<const MistClient>(); };
        SettingsView view(settings, nullptr, std::move(parts));
        view.show();
        turn(0.2);
        auto* field = view.findChild<QLineEdit*>(QStringLiteral("sensorHost"));
        field->clear();
        uitest::StallWatch watch;
        watch.restart();
        for (const QChar c : QStringLiteral("lab-pi-one")) {
            key(*field, c.unicode(), QString(c));
            turn(0.03);
        }
        key(*field, Qt::Key_Return, QString());
        // The save has begun on its thread; the window goes on turning.
        turn(0.3);
        const double longest = watch.longest();
        state.counters["longest stall ms"] = longest * 1000;
        state.counters["saves"] = saves.load();
        backend->waitForSaves(10);
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_TypingAHostOverASlowFile)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
