// Playback of a generated one-hour recording (1,000,000 frames, the client's life told among them)
// through the session store's loop, the real replay engine and the Qt timer, at speeds 10 and 100.
// The decoding is left out: the engine is made over frames already in memory. Prints how far the
// position moved per second of wall time against the speed (the loop must keep at least 0.95 of
// it whatever each engine step costs) and how many snapshots were shown.

#include "SessionStore.hpp"

#include "HourSession.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace veltrane {
namespace {

using namespace hoursession;
namespace fs = std::filesystem;

std::shared_ptr<const ReplayRecording> hourRecording() {
    static const auto recording = [] {
        const auto told = script();
        FrameStore frames;
        for (std::int64_t i = 0; i <= lastFrame; ++i) {
            const auto found = told.frames().find(i);
            frames.push_back(found != told.frames().end() ? found->second : frameAt(i, spacing));
        }
        return ReplayRecording::init(std::move(frames), {}, {}, {}, {}, {});
    }();
    return recording;
}

// Runs the event loop until `done` holds.
template <class Done>
void waitFor(Done done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
}

SessionMetadata hourMetadata() {
    return nlohmann::json::parse(R"({"started": 1, "clients": [{"role": "client", "address": ")" +
                                 client.description() + R"(", "linkAddresses": []}], "clock": {"measurements": []},
        "tunes": [], "captures": [], "configuration": {}})")
        .get<SessionMetadata>();
}

void BM_StorePlayback(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "bench_replay_playback";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    const double speed = static_cast<double>(state.range(0));
    const double seconds = 10; // of wall time per run

    const auto folder = fs::temp_directory_path() / ("veltrane-bench-playback-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "capA.pcap") << "";
    const auto recording = hourRecording();

    for (auto _ : state) {
        state.PauseTiming();
        SessionStore::Parameters p;
        p.tsharkPath = "/bin/true";
        p.tsharkCheck = [](std::optional<std::string>) { return TsharkCheck{}; };
        p.engineOpen = [&](const fs::path&, const std::string&, bool, const HintConfiguration& configuration, std::stop_token) {
            auto engine = ReplayEngine::make(recording, hourMetadata(), configuration, std::nullopt);
            return ReplayEngine::Opened{engine, engine->toEnd().get()};
        };
        SessionStore store(std::move(p));
        store.open(folder);
        waitFor([&] { return store.state() == SessionStore::State::ready(); });
        store.setSpeed(speed);
        store.play(); // from the start: the opened recording shows its end
        waitFor([&] { return store.elapsed() == 0; });
        int shown = 0;
        QObject::connect(&store, &SessionStore::snapshotChanged, [&] { ++shown; });
        state.ResumeTiming();
        const auto began = std::chrono::steady_clock::now();
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        const double moved = store.elapsed();
        state.PauseTiming();
        store.stopPlayback();
        state.counters["position_per_wall_second"] = moved / wall;
        state.counters["share_of_speed"] = moved / wall / speed;
        state.counters["snapshots_per_second"] = shown / wall;
        state.ResumeTiming();
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_StorePlayback)->Arg(10)->Arg(100)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
} // namespace veltrane

BENCHMARK_MAIN();
