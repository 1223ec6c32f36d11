// A short window over a long session: the probing search must cost the window's length in
// intervals, not the number of buckets held.

#include "analysis/IntervalBuckets.hpp"

#include <benchmark/benchmark.h>

namespace {

void shortWindowOverLongSession(benchmark::State& state) {
    veltrane::IntervalBuckets::Buckets<int> buckets;
    for (std::int64_t k = 0; k < state.range(0); ++k) buckets[k] = 1;
    const veltrane::TimeWindow window{1000.0, 1010.0};
    for (auto _ : state) {
        int total = 0;
        for (const int value : veltrane::IntervalBuckets::select(window, buckets, 1.0)) total += value;
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(shortWindowOverLongSession)->Arg(2'000)->Arg(20'000)->Arg(200'000);

} // namespace

BENCHMARK_MAIN();
