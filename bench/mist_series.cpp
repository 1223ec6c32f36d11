// The prepared Mist series answers a judged window by binary searches and bounded scans: a window
// view over a long session must cost about what it costs over a short one, and preparing grows with
// the polls no faster than linearly (plus the sorts).

#include "mist/MistSeries.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace {

using namespace veltrane;

constexpr double start = 1'700'000'000;
constexpr double pollInterval = 30;

// Every value follows from the poll's index, so two series of the same length hold the same data
// and a longer one only continues the shorter.
MistSeries sessionOf(std::int64_t polls) {
    MistSeries series;
    // The list is optional and starts out absent; the loop's push_back through it needs it to
    // exist.
    series.apReads.emplace();
    series.samples.reserve(static_cast<std::size_t>(polls));
    for (std::int64_t p = 0; p < polls; ++p) {
        const double time = start + pollInterval * static_cast<double>(p);
        MistSample sample;
        sample.time = time;
        sample.clientRSSI = -60 - static_cast<double>(p % 10);
        sample.txRetryFraction = 0.01 * static_cast<double>(p % 7);
        sample.txPackets = 500;
        sample.statsAge = 5;
        sample.utilAll = 30;
        sample.radioSeen = time - 2;
        // One poll in 50 reports another channel, so 1,000 polls hold 20 on channel 40.
        sample.radioChannel = p % 50 == 0 ? 40 : 36;
        if (p % 5 == 0) {
            const char* type = p % 10 == 0 ? "CLIENT_DEAUTHENTICATED" : "CLIENT_DNS_OK";
            // Dated 20 s before its poll, an event falls after the previous poll, 30 s back, so
            // event times rise along the series.
            sample.events.push_back(*MistJSON::decode(fmt::format(
                R"({{"type": "{}", "timestamp": {}, "bssid": "5c5b350000{:02x}", "dns_latency": 12}})", type,
                time - 20, p % 3)));
        }
        series.samples.push_back(std::move(sample));
        if (p % 2 == 0) {
            MistAPRead read;
            read.time = time;
            read.mac = MACAddress(0x5c5b35000001);
            series.apReads->push_back(read);
        }
    }
    return series;
}

void windowView(benchmark::State& state) {
    // Prepared once outside the loop, so only the three queries are timed.
    const auto parsed = sessionOf(state.range(0)).parsed();
    const double end = start + pollInterval * static_cast<double>(state.range(0));
    double from = start + (end - start) / 2;
    for (auto _ : state) {
        auto view = parsed.view(from, from + 20, from + 10, std::nullopt);
        auto sentAgain = parsed.sentAgainIn(from, from + 10);
        auto minutes = parsed.radioMinutesIn(from, from + 10);
        benchmark::DoNotOptimize(view);
        benchmark::DoNotOptimize(sentAgain);
        benchmark::DoNotOptimize(minutes);
        from += 10;
        // Starts again from the middle before a view would pass the end: 1,000 polls span 30,000
        // s, which gives 1,499 different windows.
        if (from + 20 > end) from = start + (end - start) / 2;
    }
}
BENCHMARK(windowView)->Arg(1'000)->Arg(10'000)->Arg(100'000);

void preparation(benchmark::State& state) {
    const auto series = sessionOf(state.range(0));
    for (auto _ : state) {
        // Built anew in each iteration from the same series; its destruction is timed too.
        MistSeries::Parsed parsed(series);
        benchmark::DoNotOptimize(parsed);
    }
    // Complexity() below fits its growth curve to this count.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(preparation)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Complexity()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
