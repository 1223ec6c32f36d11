// DirectionPlot over four hours of a per-direction series sampled every second (28,800 samples, a
// stretch of loss every ten minutes and a value cut at the top now and then), derived at a plot
// width of 1,200 points as a chart does on every resize step: it should run at least 100 times a
// second on one core. The counters report the most marks of one series in one pixel column
// (at most four) and the marks drawn.

#include "plots/DirectionPlot.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {
namespace {

constexpr double hours = 4;
constexpr double width = 1200;

DirectionPlot::Input fourHours() {
    DirectionPlot::Input in;
    const auto seconds = static_cast<std::int64_t>(hours * 3600);
    for (const Direction direction : allDirections) {
        std::int64_t segment = 0;
        for (std::int64_t s = 0; s < seconds; ++s) {
            const bool lost = s % 600 >= 590; // ten seconds without a value every ten minutes
            if (lost && s % 600 == 590) ++segment;
            const double t = static_cast<double>(s);
            const double value = 0.8 + 0.15 * std::sin(t / 37.0) + (s % 997 == 0 ? 0.5 : 0);
            in.points.push_back({t, direction, lost ? std::nullopt : std::optional<double>(value), segment});
        }
    }
    in.domain = {0, hours * 3600};
    in.ticks = ClockTicks{1.7e9};
    in.yDomain = PlotSpan{0, 1};
    in.thresholds = {0.9, 0.7};
    in.words = {{0.9, {"good", false}}, {0.7, {"poor", true}}};
    in.format = [](double v) { return fmt::format("{:.0f} %", v * 100); };
    return in;
}

std::int64_t mostPerColumn(const std::vector<PlotPoint>& points, PlotSpan domain) {
    std::map<std::pair<std::string, std::int64_t>, std::int64_t> counts;
    const double scale = width / (domain.upper - domain.lower);
    for (const auto& p : points) ++counts[{p.series, static_cast<std::int64_t>((p.time - domain.lower) * scale)}];
    std::int64_t most = 0;
    for (const auto& [key, n] : counts) most = std::max(most, n);
    return most;
}

void BM_DirectionChartFourHours(benchmark::State& state) {
    const DirectionPlot::Input in = fourHours();
    for (auto _ : state) {
        const DirectionPlot plot(in);
        auto drawn = plot.marks(width);
        benchmark::DoNotOptimize(drawn);
    }
    const auto drawn = DirectionPlot(in).marks(width);
    std::size_t marks = drawn.lines.size() + drawn.dots.size();
    for (const auto& direction : drawn.edges)
        for (const auto& edge : direction) marks += edge.size();
    const std::int64_t most = mostPerColumn(drawn.lines, in.domain);
    state.counters["marks"] = static_cast<double>(marks);
    state.counters["mostPerColumn"] = static_cast<double>(most);
}
BENCHMARK(BM_DirectionChartFourHours)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace veltrane

BENCHMARK_MAIN();
