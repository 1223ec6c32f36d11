// A forged flood after one join: 32,000 deauthentications (or BSS transition requests) at 2,000 a
// second from the AP, with beacons and the client's data around them over 40 s; or the client's
// data alternating frame by frame between two unrelated APs, 100 a second so that twice the frames
// make a session twice as long with twice the windows, after a join (a new traffic change each
// frame) or with no join seen (a new serving change each frame too). The whole-session facts and
// a cold judgeSession must stay under a second each, never growing with the square. Feeding the
// analyzer each flood, probe requests from the client's address among them, doubles with it too.
#include "hints/engine/Judging.hpp"

#include "../tests/VeltraneKit/hints/facts/SessionFeed.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace veltrane {
namespace {

using testing::FrameBuilder;
namespace FrameType = testing::FrameType;
using testing::SessionFeed;
using testing::storyAP1;
using testing::storyAP2;
using testing::storyClient;

constexpr double floodRate = 2000;
constexpr double switchRate = 100;
const HintConfiguration configuration = HintConfiguration::defaults();

enum class Forged { deauthentication, btmRequest, dataSwitch, dataSwitchUnjoined, probeRequest };

using Tape = std::vector<std::pair<Frame, Radio>>;

// Frames go onto a tape first, so that the analyzer gets them in time order.
Tape tapeOf(Forged forged, int frames) {
    Tape tape;
    SessionFeed s;
    s.tape = &tape;
    const bool switches = forged == Forged::dataSwitch || forged == Forged::dataSwitchUnjoined;
    const double end = switches ? 4 + frames / switchRate : 40;
    s.beacons(0, end, -50, -65);
    if (forged != Forged::dataSwitchUnjoined) s.join(1, storyAP1);
    for (double t = 1.5; t < end; t += 0.5) s.data(t, storyAP1, storyClient, storyAP1);
    for (int k = 0; k < frames; ++k) {
        const double t = 2 + k / (switches ? switchRate : floodRate);
        if (forged == Forged::deauthentication) {
            s.disconnect(t, false, 7);
        } else if (switches) {
            const MACAddress ap = k % 2 == 0 ? storyAP2 : storyAP1;
            s.data(t, ap, storyClient, ap);
        } else if (forged == Forged::probeRequest) {
            const MACAddress broadcast(0xFFFF'FFFF'FFFFull);
            s.add(FrameBuilder::management(FrameType::probeRequest, broadcast, storyClient, broadcast).time(t));
        } else {
            s.add(FrameBuilder::management(FrameType::action, storyClient, storyAP1, storyAP1)
                      .action(10, 7)
                      .dialogToken(k % 256)
                      .time(t));
        }
    }
    std::stable_sort(tape.begin(), tape.end(), [](const auto& a, const auto& b) { return a.first.time < b.first.time; });
    return tape;
}

SessionAnalyzer fed(const Tape& tape) {
    SessionFeed s;
    for (const auto& [frame, radio] : tape) s.analyzer.add(frame, radio);
    return std::move(s.analyzer);
}

const SessionAnalyzer& flooded(Forged forged, int frames) {
    static std::map<std::pair<Forged, int>, SessionAnalyzer> made;
    const auto key = std::make_pair(forged, frames);
    if (const auto found = made.find(key); found != made.end()) return found->second;
    return made.emplace(key, fed(tapeOf(forged, frames))).first->second;
}

HintFacts sessionFacts(const SessionAnalyzer& analyzer) {
    return HintFacts::forWindow(analyzer, std::nullopt, std::nullopt, configuration, ClockModel{});
}

std::map<std::string, double> best;

void record(const std::string& name, std::chrono::steady_clock::time_point begun) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    auto [at, inserted] = best.emplace(name, seconds);
    if (!inserted) at->second = std::min(at->second, seconds);
}

std::string nameOf(Forged forged, int frames, const char* what) {
    const char* names[] = {"deauthentications", "BTM requests", "data switches after a join",
                           "data switches, no join seen", "probe requests"};
    return fmt::format("{} {:>6} {}", what, frames, names[static_cast<int>(forged)]);
}

void FeedTheAnalyzer(benchmark::State& state) {
    const auto forged = static_cast<Forged>(state.range(0));
    const auto frames = static_cast<int>(state.range(1));
    const auto tape = tapeOf(forged, frames);
    for (auto _ : state) {
        const auto begun = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(fed(tape));
        record(nameOf(forged, frames, "feed,          "), begun);
    }
}
BENCHMARK(FeedTheAnalyzer)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {16'000, 32'000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

void WholeSessionFacts(benchmark::State& state) {
    const auto forged = static_cast<Forged>(state.range(0));
    const auto frames = static_cast<int>(state.range(1));
    const auto& analyzer = flooded(forged, frames);
    for (auto _ : state) {
        const auto begun = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sessionFacts(analyzer));
        record(nameOf(forged, frames, "session facts,"), begun);
    }
}
BENCHMARK(WholeSessionFacts)
    ->ArgsProduct({{0, 1, 2, 3}, {16'000, 32'000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

void JudgeSessionCold(benchmark::State& state) {
    const auto forged = static_cast<Forged>(state.range(0));
    const auto frames = static_cast<int>(state.range(1));
    const auto& analyzer = flooded(forged, frames);
    for (auto _ : state) {
        const auto begun = std::chrono::steady_clock::now();
        const auto facts = sessionFacts(analyzer);
        benchmark::DoNotOptimize(HintEngine::judgeSession(facts, analyzer, configuration, {}, false, nullptr));
        record(nameOf(forged, frames, "judgeSession,  "), begun);
    }
    state.counters["windows"] = static_cast<double>(HintEngine::judgedWindows(analyzer, configuration, false).size());
    if (analyzer.client) {
        state.counters["serving changes"] = static_cast<double>(analyzer.client->connection().servingChanges.size());
        state.counters["traffic changes"] = static_cast<double>(analyzer.client->connection().trafficChanges.size());
    }
}
BENCHMARK(JudgeSessionCold)
    ->ArgsProduct({{0, 1, 2, 3}, {16'000, 32'000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

} // namespace
} // namespace veltrane

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The session facts double with the flood; judgeSession more, since twice the flood lasts twice
    // as long and so lies in more of the overlapping windows.
    std::fputs("\nbest of the repetitions (goal: under 1 s at 32,000 frames)\n", stdout);
    for (const auto& [name, seconds] : veltrane::best)
        std::fputs(fmt::format("{} {:.4f} s\n", name, seconds).c_str(), stdout);
    return 0;
}
