// Judging a generated one-hour session (a client with data and block acks both ways, beacons of
// three APs): the rules, grades, merge and summary over prebuilt window facts; a whole cold
// judgeSession; and a live re-judge with a warm window scan after 5 s more frames, with the memory
// a cached window costs.
#include "hints/engine/Judging.hpp"

#include "../tests/VeltraneKit/hints/engine/SessionStories.hpp"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>
#include <utility>
#include <vector>

namespace veltrane {
namespace {

using testing::FrameBuilder;
using testing::SessionTraffic;
using testing::storyAP1;

const MACAddress thirdAP = testing::mac("02:00:00:00:0e:03");
constexpr double hour = 3600;
const HintConfiguration configuration = HintConfiguration::defaults();

using Tape = std::vector<std::pair<Frame, Radio>>;

// The session's frames in time order.
const Tape& tape() {
    static const Tape frames = [] {
        Tape recorded;
        SessionTraffic s;
        s.tape = &recorded;
        s.beacons(0, 1, -50, -65);
        s.join(1, storyAP1);
        for (double t = 2; t < hour; t += 1) {
            s.traffic(t, t + 1);
            s.beacon(t + 0.7, thirdAP, -70);
        }
        std::stable_sort(recorded.begin(), recorded.end(),
                         [](const auto& a, const auto& b) { return a.first.time < b.first.time; });
        return recorded;
    }();
    return frames;
}

// An analyzer fed with the frames before `until`; returns the index of the next frame.
std::size_t feed(SessionAnalyzer& analyzer, std::size_t from, double until) {
    const Tape& frames = tape();
    for (; from < frames.size() && frames[from].first.time < until; ++from)
        analyzer.add(frames[from].first, frames[from].second);
    return from;
}

SessionAnalyzer newAnalyzer() { return SessionAnalyzer(std::set<MACAddress>{testing::storyClient}, std::nullopt); }

const SessionAnalyzer& wholeSession() {
    static const SessionAnalyzer analyzer = [] {
        auto a = newAnalyzer();
        feed(a, 0, hour + 1);
        return a;
    }();
    return analyzer;
}

HintFacts sessionFacts(const SessionAnalyzer& analyzer) {
    return HintFacts::forWindow(analyzer, std::nullopt, std::nullopt, configuration, ClockModel{});
}

void RulesGradesMergeSummary(benchmark::State& state) {
    const auto& analyzer = wholeSession();
    const auto session = sessionFacts(analyzer);
    const auto history = std::make_shared<const HintFacts::History>(HintFacts::History::collect(analyzer));
    std::vector<HintFacts> windowFacts;
    for (const auto& window : HintEngine::judgedWindows(analyzer, configuration, false))
        windowFacts.push_back(HintEngine::factsForWindow(window, analyzer, session, configuration, {}, history));
    for (auto _ : state) {
        auto found = HintEngine::windowFindings(windowFacts, nullptr, analyzer, configuration);
        const auto merged = HintEngine::mergeWindowFindings(HintEngine::runRules(session, configuration),
                                                            found.hintsByRule, found.othersLosing);
        auto report = HintEngine::summary(merged, session, configuration);
        report.windowGrades = std::move(found.grades);
        benchmark::DoNotOptimize(report);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(windowFacts.size()));
    state.counters["windows"] = static_cast<double>(windowFacts.size());
}
BENCHMARK(RulesGradesMergeSummary)->Unit(benchmark::kMillisecond);

void JudgeSessionCold(benchmark::State& state) {
    const auto& analyzer = wholeSession();
    const auto session = sessionFacts(analyzer);
    const auto windows = HintEngine::judgedWindows(analyzer, configuration, false).size();
    for (auto _ : state)
        benchmark::DoNotOptimize(HintEngine::judgeSession(session, analyzer, configuration, {}, false, nullptr));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(windows));
    state.counters["windows"] = static_cast<double>(windows);
}
BENCHMARK(JudgeSessionCold)->Unit(benchmark::kMillisecond);

// Each iteration feeds the next 5 s of frames (untimed) and re-judges live with the warm scan.
void LiveRejudgeWarm(benchmark::State& state) {
    auto analyzer = newAnalyzer();
    double until = hour - 200;
    std::size_t next = feed(analyzer, 0, until);
    WindowScan scan;
    const std::size_t before = mallinfo2().uordblks;
    HintEngine::judgeSession(sessionFacts(analyzer), analyzer, configuration, {}, true, &scan);
    const std::size_t after = mallinfo2().uordblks;
    const auto entries = scan.entryCount();
    for (auto _ : state) {
        state.PauseTiming();
        until += 5;
        next = feed(analyzer, next, until);
        const auto facts = sessionFacts(analyzer);
        state.ResumeTiming();
        benchmark::DoNotOptimize(HintEngine::judgeSession(facts, analyzer, configuration, {}, true, &scan));
    }
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["bytes/window"] =
        entries ? static_cast<double>(after > before ? after - before : 0) / static_cast<double>(entries) : 0;
}
BENCHMARK(LiveRejudgeWarm)->Iterations(20)->Unit(benchmark::kMillisecond);

// The session facts of the live re-judge, which every judging builds before the windows.
void SessionFactsOnly(benchmark::State& state) {
    const auto& analyzer = wholeSession();
    for (auto _ : state) benchmark::DoNotOptimize(sessionFacts(analyzer));
}
BENCHMARK(SessionFactsOnly)->Unit(benchmark::kMillisecond);

// The parts every judging pays for whatever the scan holds.
void HistoryOfTheSession(benchmark::State& state) {
    const auto& analyzer = wholeSession();
    for (auto _ : state) benchmark::DoNotOptimize(HintFacts::History::collect(analyzer));
}
BENCHMARK(HistoryOfTheSession)->Unit(benchmark::kMillisecond);

void WindowLayout(benchmark::State& state) {
    const auto& analyzer = wholeSession();
    for (auto _ : state) benchmark::DoNotOptimize(HintEngine::judgedWindows(analyzer, configuration, true));
}
BENCHMARK(WindowLayout)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace veltrane

BENCHMARK_MAIN();
