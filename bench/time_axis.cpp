// TimeAxisModel::build over generated sessions of one, two and four hours told in frames through the
// real analyzer: every second a beacon of each of the client's two APs, block acknowledged data
// both ways (so loss, traffic and rates both ways with one-second analysis intervals), and beacons
// of 100 other BSSs on the client's channel, each every 10 s; the client roams between the two APs
// 49 times (50 serving spans). The snapshot adds 720 judged windows and 200 story lines. A build
// runs with every snapshot: it should take well under 100 ms at four hours, and four hours should
// cost at most about four times one hour (no search inside a loop).
//
// The same build with the caches flushed before each build: the pair to read the 4 h / 1 h ratio
// from when the one-hour session's buckets would otherwise stay cached between builds.
//
// PlotPoint::thin over a million points of a few series: points per second.
//
// The drawn layers at a plot width of 1200 points, which the views ask for on every resize step (at
// least 60 a second each, four hours at most about 4.4 times one hour): TimeAxisModel::drawn of the
// built model above; NetworkSignalPlot::drawn and APFramesPlot::drawn over a made-up link series
// of 40 network lines sampled every second and per-link AP frames every 5 s.

#include "plots/APFramesPlot.hpp"
#include "plots/NetworkSignalPlot.hpp"
#include "plots/PlotPoint.hpp"
#include "plots/TimeAxisModel.hpp"
#include "snapshot/SessionSnapshot.hpp"

#include "TimeAxisSession.hpp"
#include "VeltraneModel/plots/GeneratedPlots.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using bench::Generated;
using bench::session;

void BM_TimeAxisBuild(benchmark::State& state) {
    const auto& g = session(static_cast<int>(state.range(0)));
    std::size_t points = 0;
    for (auto _ : state) {
        const auto model = TimeAxisModel::build(g.snapshot, g.lines);
        points = model.loss.size() + model.traffic.size() + model.rates.size() + model.signal.size() + model.load.size();
        benchmark::DoNotOptimize(model);
    }
    state.counters["points"] = static_cast<double>(points);
    state.counters["spans"] = static_cast<double>(g.snapshot.analyzer->client->servingSpans().size());
    state.counters["coChannel"] = static_cast<double>(TimeAxisModel::build(g.snapshot, g.lines).coChannel.size());
}
BENCHMARK(BM_TimeAxisBuild)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// The same build with the caches flushed before each one (untimed), as a snapshot build finds them
// after the rest of its work. Built again and again on one snapshot, a one-hour session's buckets
// stay in the cache while a four-hour one's do not, so the warm ratio above also measures that
// falloff; this pair compares like with like.
void BM_TimeAxisBuildCold(benchmark::State& state) {
    const auto& g = session(static_cast<int>(state.range(0)));
    std::vector<std::int64_t> flush(64 << 17); // 64 MB, four times the largest last-level cache here
    std::int64_t sum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& word : flush) sum += ++word;
        benchmark::DoNotOptimize(sum);
        state.ResumeTiming();
        const auto model = TimeAxisModel::build(g.snapshot, g.lines);
        benchmark::DoNotOptimize(model);
    }
}
BENCHMARK(BM_TimeAxisBuildCold)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_Thin(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<PlotPoint> points;
    points.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) * 0.01;
        points.push_back({t, std::sin(t) * 20 - 60, "5180-" + std::to_string(i / (count / 4)), "5 GHz ch 36"});
    }
    const PlotSpan domain{0, static_cast<double>(count) * 0.01};
    for (auto _ : state) benchmark::DoNotOptimize(PlotPoint::thin(points, 1200, domain));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_Thin)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

constexpr double drawnWidth = 1200;

void BM_TimeAxisDrawn(benchmark::State& state) {
    const auto& g = session(static_cast<int>(state.range(0)));
    const auto model = TimeAxisModel::build(g.snapshot, g.lines);
    std::size_t points = 0;
    for (auto _ : state) {
        const auto drawn = model.drawn(drawnWidth);
        points = drawn.pointCount();
        benchmark::DoNotOptimize(drawn);
    }
    state.counters["points"] = static_cast<double>(points);
    state.counters["markers"] = static_cast<double>(model.markers.size());
}
BENCHMARK(BM_TimeAxisDrawn)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

const Series& linkSeries(int hours) {
    static std::map<int, Series> made;
    auto it = made.find(hours);
    if (it == made.end()) it = made.emplace(hours, testing::generatedLinkSeries(hours)).first;
    return it->second;
}

// The drawn layers of a link plot made by `init` over the series of that many hours.
template <typename Init>
void drawnOfLinkPlot(benchmark::State& state, Init init) {
    const int hours = static_cast<int>(state.range(0));
    const auto plot = init(linkSeries(hours), PlotSpan{0, hours * 3600.0});
    std::size_t points = 0;
    for (auto _ : state) {
        const auto drawn = plot.drawn(drawnWidth);
        points = drawn.pointCount();
        benchmark::DoNotOptimize(drawn);
    }
    state.counters["points"] = static_cast<double>(points);
}

void BM_NetworkSignalDrawn(benchmark::State& state) {
    drawnOfLinkPlot(state, [](const Series& series, PlotSpan domain) {
        return NetworkSignalPlot::init(series, {}, {-67, -70}, domain);
    });
}
BENCHMARK(BM_NetworkSignalDrawn)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_APFramesDrawn(benchmark::State& state) {
    drawnOfLinkPlot(state, [](const Series& series, PlotSpan domain) {
        return APFramesPlot::init(series, {-67}, domain, 0.5);
    });
}
BENCHMARK(BM_APFramesDrawn)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace veltrane

BENCHMARK_MAIN();
