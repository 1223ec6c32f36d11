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

#include "VeltraneModel/plots/GeneratedPlots.hpp"
#include "VeltraneModel/snapshot/SeriesStory.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using testing::SeriesStory;
using testing::storyAP1;
using testing::storyAP2;

struct Generated {
    SessionSnapshot snapshot;
    std::vector<StoryLine> lines;
};

Generated generate(int hours) {
    SeriesStory s;
    const int seconds = hours * 3600;
    std::vector<Elements> others;
    for (int i = 0; i < 100; ++i) others.push_back(testing::networkNamed("other-" + std::to_string(i)));
    const int roamEvery = seconds / 50;
    s.join(0.5, storyAP1);
    MACAddress serving = storyAP1;
    std::int64_t downlink = 100;
    std::int64_t uplink = 2000;
    for (int k = 1; k < seconds; ++k) {
        const double t = k;
        s.beacon(t, storyAP1, -50);
        s.beacon(t + 0.01, storyAP2, -60);
        for (int i = k % 10; i < 100; i += 10)
            s.beacon(t + 0.02 + 0.001 * (i / 10), MACAddress(0x02'00'00'00'40'00ULL + static_cast<std::uint64_t>(i) * 0x100),
                     -70 - i % 15, others[static_cast<std::size_t>(i)]);
        if (k % roamEvery == 0) {
            const MACAddress next = serving == storyAP1 ? storyAP2 : storyAP1;
            s.roam(t + 0.05, next, serving);
            serving = next;
        }
        downlink = s.acknowledgedBursts(t + 0.1, serving, downlink % 4000, 2);
        for (int i = 0; i < 4; ++i) s.add(s.qos(t + 0.6 + 0.01 * i, serving, false, uplink++ % 4096, 5, 1, 40));
        s.blockAck(t + 0.7, serving, false, (uplink - 4) % 4096, testing::bits({0, 1, 2, 3}));
    }

    Generated g{SessionSnapshot(s.analyzer, nullptr, false), {}};
    SessionSnapshot& snapshot = g.snapshot;
    snapshot.start = 0.5;
    snapshot.now = seconds;
    snapshot.series = Series::build(s.analyzer, std::nullopt, {}, snapshot.start);
    std::vector<WindowGrades> windows;
    const double every = seconds / 720.0;
    for (int i = 0; i < 720; ++i)
        windows.push_back({{i * every, i * every + 20}, {{Question::downlink, i % 3 ? Grade::good : Grade::fair},
                                                         {Question::connection, Grade::good}}});
    snapshot.windowGrades = windows;
    snapshot.story = std::vector<StoryPhase>{{0, "Connected", 0.5, double(seconds), {}, true, true}};
    for (int i = 0; i < 200; ++i) {
        StoryLine line;
        line.id = i;
        line.time = seconds * i / 200.0;
        line.text = "line " + std::to_string(i);
        line.entries = {i};
        g.lines.push_back(line);
    }
    return g;
}

const Generated& session(int hours) {
    static std::map<int, Generated> made;
    auto it = made.find(hours);
    if (it == made.end()) it = made.emplace(hours, generate(hours)).first;
    return it->second;
}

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
