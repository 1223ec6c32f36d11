// The session analyzer over the generated session of GeneratedSession.hpp, frames 0.5 ms apart.
// Reports frames per second on one core, and the cost of one snapshot copy followed by one frame
// after sessions of growing length.
#include "session/replay/ReplayPlayer.hpp"

#include "GeneratedSession.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using namespace generatedsession;

void BM_SessionAnalyzerFrames(benchmark::State& state) {
    const auto count = state.range(0);
    // Generated beforehand: the decoders' work is not the analyzer's.
    std::vector<RadioFrame> frames;
    frames.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) frames.push_back(frameAt(i));
    for (auto _ : state) {
        Session session;
        session.run(count, [&](std::int64_t i) { return std::move(frames[static_cast<std::size_t>(i)]); });
        session.finish();
        benchmark::DoNotOptimize(session.analyzer.client->summary().frames);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SessionAnalyzerFrames)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A snapshot copy of the analyzer, then one more frame through the original.
void BM_SessionCopyThenFrame(benchmark::State& state) {
    Session session;
    session.run(state.range(0));
    session.finish();
    std::int64_t next = session.next;
    for (auto _ : state) {
        const SessionAnalyzer snapshot = session.analyzer;
        const RadioFrame frame = frameAt(next++);
        session.analyzer.add(frame.frame, frame.radio);
        benchmark::DoNotOptimize(snapshot.anomalies.size());
    }
}
BENCHMARK(BM_SessionCopyThenFrame)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

// A recording of `count` frames as the loader builds it: all of capA's frames, then all of
// capB's, with a status line per radio every 2000 frames, and searches, sleeps, deaf stretches and
// 1,000 detachments spread over the session.
std::shared_ptr<const ReplayRecording> recordingOf(std::int64_t count) {
    FrameStore frames;
    for (const auto radio : allRadios)
        for (std::int64_t i = 0; i < count; ++i)
            if (auto frame = frameAt(i); frame.radio == radio) frames.push_back(std::move(frame));
    std::vector<RadioStatus> statuses;
    for (const auto radio : allRadios)
        for (std::int64_t i = 0; i < count; i += 2000) {
            auto status = statusAt(i);
            statuses.push_back({radio, status, std::get<CaptureStatus::Stats>(status.value).stats.time, 1});
        }
    const double length = step * static_cast<double>(count);
    std::vector<SessionAnalyzer::ClientSearch> searches;
    std::vector<TimeWindow> sleeps;
    std::vector<SessionAnalyzer::DeafStretch> deaf;
    for (int k = 0; k < 100; ++k) {
        const double at = 1.0 + length * k / 100;
        searches.push_back({at, at + 0.1, at + 0.2, ap, false});
        sleeps.push_back({at + 0.3, at + 0.4});
        deaf.push_back({k % 2 ? Radio::capA : Radio::capB, {at + 0.5, at + 0.6}, false});
    }
    std::vector<TimeWindow> detachments;
    for (int k = 0; k < 1000; ++k) {
        const double at = 1.0 + length * k / 1000;
        detachments.push_back({at, at + length / 2000});
    }
    return ReplayRecording::init(std::move(frames), std::move(statuses), std::move(searches), std::move(sleeps),
                                 std::move(detachments), std::move(deaf));
}

// A recording played to its end in steps of 0.25 s with a snapshot copy of the analyzer at every
// step, as the replay engine plays it (making the recording not counted).
void BM_ReplayPlayedInSteps(benchmark::State& state) {
    const auto count = state.range(0);
    const auto recording = recordingOf(count);
    for (auto _ : state) {
        ReplayPlayer player(recording, std::set<MACAddress>{client}, std::set<MACAddress>{reference});
        for (double t = *recording->start(); !player.atEnd(); t += 0.25) {
            player.play(t);
            const SessionAnalyzer snapshot = player.analyzer();
            benchmark::DoNotOptimize(snapshot.anomalies.size());
        }
        player.finish();
        benchmark::DoNotOptimize(player.analyzer().client->summary().frames);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ReplayPlayedInSteps)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// One step of 0.25 s and a snapshot copy, after a replay of the given number of frames.
void BM_ReplayCopyThenStep(benchmark::State& state) {
    const auto played = state.range(0);
    const auto recording = recordingOf(played + 200'000);
    ReplayPlayer player(recording, std::set<MACAddress>{client}, std::set<MACAddress>{reference});
    double t = recording->frames[static_cast<std::size_t>(played)].frame.time;
    player.play(t);
    for (auto _ : state) {
        t += 0.25;
        player.play(t);
        const SessionAnalyzer snapshot = player.analyzer();
        benchmark::DoNotOptimize(snapshot.anomalies.size());
    }
}
BENCHMARK(BM_ReplayCopyThenStep)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond)->Iterations(300);

// Kilobytes of one line of /proc/self/status ("VmRSS", "VmHWM"); 0 when it cannot be read.
double statusKilobytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(key + ":")) return std::stod(line.substr(key.size() + 1));
    return 0;
}

// Making the recording, sorting included, from frames in the loader's order. peakOverFrames is the
// resident peak while making it against the memory of the frames alone (both above the resident
// size before the frames were made).
void BM_ReplayRecordingInit(benchmark::State& state) {
    double peakOverFrames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double before = statusKilobytes("VmRSS");
        FrameStore frames;
        for (const auto radio : allRadios)
            for (std::int64_t i = 0; i < state.range(0); ++i)
                if (auto frame = frameAt(i); frame.radio == radio) frames.push_back(std::move(frame));
        const double framesAlone = statusKilobytes("VmRSS") - before;
        std::ofstream("/proc/self/clear_refs") << "5"; // resets the resident peak to the present size
        state.ResumeTiming();
        const auto recording = ReplayRecording::init(std::move(frames), {}, {}, {}, {}, {});
        benchmark::DoNotOptimize(recording->frames.size());
        state.PauseTiming();
        if (framesAlone > 0) peakOverFrames = (statusKilobytes("VmHWM") - before) / framesAlone;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["peakOverFrames"] = peakOverFrames;
}
BENCHMARK(BM_ReplayRecordingInit)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace veltrane

BENCHMARK_MAIN();
