// The Handshakes tab over a flood of forged associations: after the client joined, 1,000, 4,000 or
// 16,000 pairs of an accepted association response with the AP's address and a message 1 of the
// 4-way handshake, 2,000 pairs a second, each pair a join of its own.
// - BM_JoinsOfAFlood: Join::joins of the link; items are the pairs, whose cost should not grow with
//   their number.
// - BM_HandshakesTabNextSnapshot: the tab shown on the offscreen platform takes the next snapshot of
//   the running flood, one pair more (the snapshot of one pair less put back, untimed, before each
//   round); the joins made again, the rows brought up to date, laid out and painted: the whole step,
//   from the snapshot given to the last pass of the event loop it takes, timed by the clock around
//   it. `open` rows of those made are open, their lines read from the link's events. Goal at 16,000
//   pairs with 20 rows open: at most 16 ms; the program prints it and exits with 1 past it.
// - BM_HandshakesTabSameJoins: a snapshot whose analysis is a copy of the shown one's, as a live
//   session brings it every second between two frames of the link: nothing made again.

#include "HouseControls.hpp"
#include "OffscreenMain.hpp"
#include "TimelineEvents.hpp"
#include "TimelineJoins.hpp"

#include "overview/Join.hpp"
#include "snapshot/SessionSnapshot.hpp"

#include "../tests/VeltraneKit/analysis/FrameBuilder.hpp"
#include "../tests/VeltraneKit/hints/facts/SessionFeed.hpp"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <utility>

namespace veltrane {
namespace {

using testing::FrameBuilder;
using testing::storyAP1;
using testing::storyClient;
namespace FrameType = testing::FrameType;

constexpr double pairRate = 2000; // pairs a second

// One pair of the flood at `t`.
void forgedPair(testing::SessionFeed& s, double t) {
    s.add(FrameBuilder::management(FrameType::associationResponse, storyClient, storyAP1, storyAP1)
              .statusCode(0)
              .aid(1)
              .signal(-85)
              .time(t));
    s.add(FrameBuilder::data(storyClient, storyAP1, storyAP1).tid(7).eapolKey(0x008A, 1).signal(-85).time(t + 0.0001));
}

// The analysis after the join and `pairs` pairs, and after one pair more.
struct Flood {
    SessionSnapshot shorter;
    SessionSnapshot longer;
};

const Flood& flood(std::int64_t pairs) {
    static std::map<std::int64_t, Flood> made;
    if (const auto found = made.find(pairs); found != made.end()) return found->second;
    testing::SessionFeed s;
    s.beacons(0, 2 + static_cast<double>(pairs + 1) / pairRate + 1, -50, -65);
    s.join(1, storyAP1);
    const auto at = [](std::int64_t k) { return 2 + static_cast<double>(k) / pairRate; };
    for (std::int64_t k = 0; k < pairs; ++k) forgedPair(s, at(k));
    Flood flood;
    flood.shorter = SessionSnapshot(s.analyzer, nullptr, true);
    forgedPair(s, at(pairs));
    flood.longer = SessionSnapshot(s.analyzer, nullptr, true);
    return made.emplace(pairs, std::move(flood)).first->second;
}

void pairArguments(benchmark::internal::Benchmark* b) {
    b->ArgName("pairs")->Arg(1'000)->Arg(4'000)->Arg(16'000);
}

void BM_JoinsOfAFlood(benchmark::State& state) {
    const auto& link = *flood(state.range(0)).longer.analyzer->client;
    std::size_t joins = 0;
    for (auto _ : state) {
        const auto made = Join::joins(link.events(), link.eapExchanges(), link.keyHandshakes());
        joins = made.size();
        benchmark::DoNotOptimize(made.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["joins"] = static_cast<double>(joins);
}
BENCHMARK(BM_JoinsOfAFlood)->Apply(pairArguments)->Unit(benchmark::kMillisecond);

void settle() {
    for (int pass = 0; pass < 4; ++pass) QApplication::processEvents();
}

// The mean step of the goal's case, once measured.
double goalStep = -1;
constexpr double goalMilliseconds = 16;

void BM_HandshakesTabNextSnapshot(benchmark::State& state) {
    const auto& made = flood(state.range(0));
    const auto open = static_cast<std::size_t>(state.range(1));
    TimelineKeys tab(made.shorter);
    tab.resize(1200, 800);
    tab.show();
    settle();
    std::size_t opened = 0;
    for (auto* row : tab.joins()->rows())
        if (row && opened < open) {
            row->setExpanded(true);
            ++opened;
        }
    settle();
    double total = 0;
    for (auto _ : state) {
        tab.setSnapshot(made.shorter);
        settle();
        const auto begun = std::chrono::steady_clock::now();
        tab.setSnapshot(made.longer);
        settle();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.counters["joins"] = static_cast<double>(tab.joins()->joins().size());
    state.counters["open"] = static_cast<double>(opened);
    if (state.range(0) == 16'000 && open == 20 && state.iterations() > 0)
        goalStep = 1000 * total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HandshakesTabNextSnapshot)
    ->ArgNames({"pairs", "open"})
    ->ArgsProduct({{1'000, 4'000, 16'000}, {0, 20}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_HandshakesTabSameJoins(benchmark::State& state) {
    const auto& made = flood(state.range(0));
    TimelineKeys tab(made.longer);
    tab.resize(1200, 800);
    tab.show();
    settle();
    // The same analysis in boxes of its own, as a later snapshot's copy of the running analysis.
    SessionSnapshot copies[2] = {made.longer, made.longer};
    for (auto& copy : copies) copy.analyzer = SessionAnalyzer(*made.longer.analyzer);
    int round = 0;
    for (auto _ : state) {
        tab.setSnapshot(copies[++round % 2]);
        settle();
    }
    state.counters["joins"] = static_cast<double>(tab.joins()->joins().size());
}
BENCHMARK(BM_HandshakesTabSameJoins)->Apply(pairArguments)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace veltrane

int main(int argc, char** argv) {
    const int run = veltrane::bench::offscreenMain(argc, argv);
    if (run != 0 || veltrane::goalStep < 0) return run;
    const bool missed = veltrane::goalStep > veltrane::goalMilliseconds;
    std::printf("\nthe tab's step at 16,000 pairs with 20 rows open: %.2f ms (goal: at most %.0f ms)%s\n",
                veltrane::goalStep, veltrane::goalMilliseconds, missed ? " MISSED" : "");
    return missed ? 1 : 0;
}
