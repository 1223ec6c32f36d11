// The replay link's capture over a recorded file of 64 MiB (the rate at which a recording reaches
// the decoder when nothing paces it), and the record number lookup of a stream whose recording has
// 100,000 runs (a recorder that was cut off and restarted that often).

#include "sensor/CaptureStatus.hpp"
#include "sensor/ReplaySensorLink.hpp"

#include "kit/Capture.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include <stdlib.h>

using namespace veltrane;
namespace tk = veltrane::testkit;
namespace fs = std::filesystem;

namespace {

// A recording of 1,500-byte frames; removed at exit.
struct Recording {
    Recording() {
        char pattern[] = "/tmp/veltrane-bench-replay-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        folder = pattern;
        tk::PcapWriter pcap;
        const std::string frame(1500, '\x5a');
        for (int i = 0; i < 64 * 1024 * 1024 / 1516; ++i) pcap.add(1700000000.0 + i * 1e-4, frame);
        pcap.writeFile(folder / "capA.pcap");
        bytes = static_cast<std::int64_t>(fs::file_size(folder / "capA.pcap"));
    }
    ~Recording() { fs::remove_all(folder); }
    fs::path folder;
    std::int64_t bytes = 0;
};

void BM_ReplayCapture(benchmark::State& state) {
    static const Recording recording;
    const auto link = std::make_shared<ReplaySensorLink>(recording.folder);
    for (auto _ : state) {
        auto capture = link->capture(Radio::capA, "");
        std::int64_t got = 0;
        while (auto chunk = capture.pcap.receive()) got += static_cast<std::int64_t>(chunk->size());
        if (got != recording.bytes) state.SkipWithError("the capture did not deliver the whole file");
        benchmark::DoNotOptimize(got);
    }
    state.SetBytesProcessed(state.iterations() * recording.bytes);
}
BENCHMARK(BM_ReplayCapture)->Unit(benchmark::kMillisecond);

void BM_RecordNumberLookup(benchmark::State& state) {
    RecordNumbers numbers;
    std::int64_t record = 1;
    for (int run = 0; run < 100'000; ++run) {
        numbers.add(record, record + 50);
        record += 60; // ten records of each run belong to no stream frame
    }
    std::mt19937_64 random(1);
    std::uniform_int_distribution<std::int64_t> stream(1, numbers.count());
    for (auto _ : state) benchmark::DoNotOptimize(numbers.recordNumber(stream(random)));
}
BENCHMARK(BM_RecordNumberLookup);

} // namespace

BENCHMARK_MAIN();
