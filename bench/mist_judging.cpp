// A cold judgeSession of a session with a Mist series, polled every 10 s: the memory the judging
// adds must grow with the session, not with its square (each window's facts holding the whole
// series). Printed for 2,400 s and 9,600 s, with and without the series. Four times the session may
// take at most 4 times the extra memory (a square would take 16): the report the judging hands back
// holds a grade list per window, which grows with the session whatever the series. And the series
// may not make that growth steeper: with it, the ratio stays within a tenth of the ratio without.
#include "hints/engine/Judging.hpp"

#include "../tests/VeltraneKit/hints/engine/SessionStories.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <new>

// Every allocation counted, so that the peak of one call is known exactly.
namespace {
std::atomic<std::int64_t> heldBytes{0};
std::atomic<std::int64_t> peakBytes{0};

void* counted(std::size_t size) {
    void* block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    const auto now = heldBytes += static_cast<std::int64_t>(malloc_usable_size(block));
    auto peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
    return block;
}
void uncounted(void* block) noexcept {
    if (!block) return;
    heldBytes -= static_cast<std::int64_t>(malloc_usable_size(block));
    std::free(block);
}
} // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void operator delete(void* block) noexcept { uncounted(block); }
void operator delete[](void* block) noexcept { uncounted(block); }
void operator delete(void* block, std::size_t) noexcept { uncounted(block); }
void operator delete[](void* block, std::size_t) noexcept { uncounted(block); }

namespace veltrane {
namespace {

using testing::SessionTraffic;
using testing::storyAP1;

const HintConfiguration configuration = HintConfiguration::defaults();
constexpr double pollEvery = 10;

// A poll every 10 s with the client's readings and, every fifth, an event; an AP read every other.
MistSeries seriesOver(double seconds) {
    MistSeries series;
    series.apReads.emplace();
    for (double t = 0; t < seconds; t += pollEvery) {
        MistSample sample;
        sample.time = t;
        sample.clientRSSI = -60;
        sample.clientSNR = 30;
        sample.txRetryFraction = 0.02;
        sample.txPackets = 500;
        sample.utilAll = 30;
        sample.radioSeen = t - 2;
        sample.radioChannel = 36;
        sample.statsAge = 5;
        if (static_cast<std::int64_t>(t / pollEvery) % 5 == 0)
            sample.events.push_back(*MistJSON::decode(fmt::format(
                R"({{"type": "CLIENT_DNS_OK", "timestamp": {}, "bssid": "{}", "dns_latency": 12}})", t - 3,
                storyAP1.description())));
        series.samples.push_back(std::move(sample));
        if (static_cast<std::int64_t>(t / pollEvery) % 2 == 0) {
            MistAPRead read;
            read.time = t;
            read.bssid = storyAP1;
            read.mac = storyAP1;
            series.apReads->push_back(read);
        }
    }
    return series;
}

// The session's facts and the History they were collected from, which the judging reuses as the
// app's callers hand it on.
struct Session {
    SessionAnalyzer analyzer;
    HintFacts facts;
    std::shared_ptr<const HintFacts::History> history;
};

const Session& session(double seconds, bool mist) {
    static std::map<std::pair<double, bool>, Session> made;
    if (const auto found = made.find({seconds, mist}); found != made.end()) return found->second;
    auto traffic = SessionTraffic::healthy(seconds);
    const auto series = mist ? std::optional<MistSeries>(seriesOver(seconds)) : std::nullopt;
    Session fresh{traffic.analyzer, {}, nullptr};
    fresh.facts = HintFacts::forWindow(fresh.analyzer, std::nullopt, std::nullopt, series, configuration, ClockModel{},
                                       fresh.history);
    return made.emplace(std::make_pair(seconds, mist), std::move(fresh)).first->second;
}

std::map<std::pair<double, bool>, double> extraMiB;
// What grows with the session whatever the judging keeps: the report it hands back (a grade list
// per window), part of the peak, and the session's History, which every window reads, made with
// the facts before the judging.
std::map<std::pair<double, bool>, std::pair<double, double>> reportAndHistoryMiB;

double mebibytes(std::int64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

void JudgeSessionWithMist(benchmark::State& state) {
    const double seconds = static_cast<double>(state.range(0));
    const bool mist = state.range(1) != 0;
    const auto& s = session(seconds, mist);
    for (auto _ : state) {
        const auto before = heldBytes.load();
        peakBytes = before;
        std::int64_t reportBytes = 0;
        {
            const auto report =
                HintEngine::judgeSession(s.facts, s.analyzer, configuration, {}, false, nullptr, s.history);
            reportBytes = heldBytes.load() - before;
            benchmark::DoNotOptimize(report);
        }
        const double extra = mebibytes(peakBytes.load() - before);
        state.PauseTiming();
        const auto beforeHistory = heldBytes.load();
        {
            const auto history = HintEngine::sessionHistory(s.analyzer, s.facts);
            reportAndHistoryMiB[{seconds, mist}] = {mebibytes(reportBytes), mebibytes(heldBytes.load() - beforeHistory)};
        }
        state.ResumeTiming();
        auto [at, inserted] = extraMiB.emplace(std::make_pair(seconds, mist), extra);
        if (!inserted) at->second = std::min(at->second, extra);
        state.counters["extra MiB"] = extra;
    }
    state.counters["windows"] = static_cast<double>(HintEngine::judgedWindows(s.analyzer, configuration, false).size());
}
BENCHMARK(JudgeSessionWithMist)
    ->ArgsProduct({{2'400, 9'600}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(2);

} // namespace
} // namespace veltrane

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto& extra = veltrane::extraMiB;
    for (const auto& [key, mib] : extra)
        std::fputs(fmt::format("cold judgeSession of {:.0f} s {}: {:.2f} MiB extra at its peak\n", key.first,
                               key.second ? "with Mist polls every 10 s" : "without Mist", mib)
                       .c_str(),
                   stdout);
    for (const auto& [key, mib] : veltrane::reportAndHistoryMiB)
        std::fputs(fmt::format("  {:.0f} s {}: the report {:.2f} MiB of the peak; the History, made before, {:.2f} MiB\n", key.first,
                               key.second ? "with Mist" : "without Mist", mib.first, mib.second)
                       .c_str(),
                   stdout);
    // A missed goal fails the program, so that a run that only prints it cannot pass it by.
    bool met = true;
    std::map<bool, double> ratios;
    for (const bool mist : {false, true}) {
        const auto shorter = extra.find({2'400, mist});
        const auto longer = extra.find({9'600, mist});
        if (shorter == extra.end() || longer == extra.end() || !(shorter->second > 0)) continue;
        ratios[mist] = longer->second / shorter->second;
    }
    for (const bool mist : {true, false}) {
        const auto found = ratios.find(mist);
        if (found == ratios.end()) continue;
        const double ratio = found->second;
        std::string goal;
        if (mist) {
            const auto without = ratios.find(false);
            const double steeper = without == ratios.end() ? 4.0 : std::min(4.0, without->second * 1.1);
            const bool ok = ratio <= steeper;
            met = met && ok;
            goal = fmt::format(" (goal: at most {:.2f}, the lesser of 4 and a tenth above the ratio without Mist) {}", steeper,
                               ok ? "met" : "MISSED");
        }
        std::fputs(fmt::format("four times the session {}: {:.2f} times the memory{}\n", mist ? "with Mist" : "without Mist",
                               ratio, goal)
                       .c_str(),
                   stdout);
    }
    return met ? 0 : 1;
}
