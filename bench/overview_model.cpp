// OverviewModel::build over the hour session of HourSession.hpp after 10,000, 100,000 and
// 1,000,000 frames: cold, over a snapshot it has not seen, and as the pane's refresh, a new live
// state over the same snapshot. Goals: a refresh within 16 ms after 1,000,000 frames, and at most
// 1.5 times its cost after 100,000. The cold build reports, as "readouts_ms" and "steps_ms", what
// the readouts and the step report cost alone. Also WiresharkFilter::summary of the model.
#include "overview/OverviewModel.hpp"
#include "overview/WiresharkFilter.hpp"
#include "plots/TimeAxisModel.hpp"

#include "live/plan/run/LiveState.hpp"

#include "HourSession.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

namespace veltrane {
namespace {

using namespace hoursession;

// The finished snapshot after so many frames with its time axis, as the builders leave it.
const SessionSnapshot& overviewSnapshotAfter(std::int64_t frames) {
    static std::map<std::int64_t, SessionSnapshot> kept;
    if (const auto found = kept.find(frames); found != kept.end()) return found->second;
    SessionSnapshot snapshot = snapshotAfter(frames);
    std::vector<StoryLine> lines;
    for (const auto& phase : *snapshot.story) lines.insert(lines.end(), phase.lines.begin(), phase.lines.end());
    snapshot.timeAxis = std::make_shared<const TimeAxisModel>(TimeAxisModel::build(snapshot, lines));
    return kept.emplace(frames, std::move(snapshot)).first->second;
}

LiveState focusing(double silence) {
    LiveState live(client, std::nullopt, "bench-pi", false, std::nullopt, 0);
    live.phase = LiveState::Phase::Focusing{};
    live.captureKinds[Radio::capA] = SessionMetadata::Capture::Kind::focus;
    live.silence = silence;
    return live;
}

double milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void BM_OverviewCold(benchmark::State& state) {
    const auto& snapshot = overviewSnapshotAfter(state.range(0));
    const auto live = focusing(0);
    OverviewCache cache;
    double readouts = 0, steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A report of its own makes the snapshot one the builder has not seen.
        SessionSnapshot fresh = snapshot;
        fresh.report = HintReport(*snapshot.report);
        state.ResumeTiming();
        benchmark::DoNotOptimize(OverviewModel::build(fresh, &live, &cache));
        state.PauseTiming();
        auto began = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Readout::Maker::readouts(
            *fresh.report, *fresh.facts, Readout::Inputs::fromFacts(*fresh.facts, fresh.links), *fresh.analyzer,
            *fresh.mistSeries, *fresh.hintConfiguration, fresh.clockModel()));
        readouts += milliseconds(std::chrono::steady_clock::now() - began);
        began = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(
            StepReport::build(fresh.wholeReport(), fresh.wholeFacts(), StepContext{}, *fresh.hintConfiguration));
        steps += milliseconds(std::chrono::steady_clock::now() - began);
        state.ResumeTiming();
    }
    state.counters["readouts_ms"] = readouts / static_cast<double>(state.iterations());
    state.counters["steps_ms"] = steps / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OverviewCold)->Arg(10'000)->Arg(100'000)->Arg(lastFrame)->Unit(benchmark::kMillisecond);

void BM_OverviewRefresh(benchmark::State& state) {
    const auto& snapshot = overviewSnapshotAfter(state.range(0));
    OverviewCache cache;
    benchmark::DoNotOptimize(OverviewModel::build(snapshot, nullptr, &cache));
    double silence = 0;
    for (auto _ : state) {
        const auto live = focusing(silence);
        silence += 0.25;
        benchmark::DoNotOptimize(OverviewModel::build(snapshot, &live, &cache));
    }
}
BENCHMARK(BM_OverviewRefresh)->Arg(10'000)->Arg(100'000)->Arg(lastFrame)->Unit(benchmark::kMillisecond);

void BM_FindingsSummary(benchmark::State& state) {
    const auto model = OverviewModel::build(overviewSnapshotAfter(state.range(0)), nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(WiresharkFilter::summary(model));
    state.counters["findings"] = static_cast<double>(model.verdict.findings.size());
}
BENCHMARK(BM_FindingsSummary)->Arg(lastFrame)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace veltrane

BENCHMARK_MAIN();
