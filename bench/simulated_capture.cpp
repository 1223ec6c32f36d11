// The simulated capture catching up: a recording of 64 MiB whose frames all fell due at once (the
// computer slept, or the consumer was slow) goes out in one step, not one wait per frame. Measures
// the rate at which such a backlog reaches the consumer.

#include "host/Clock.hpp"
#include "sensor/SimulatedSensorLink.hpp"

#include "kit/Capture.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>

#include <stdlib.h>

using namespace veltrane;
namespace tk = veltrane::testkit;
namespace fs = std::filesystem;

namespace {

constexpr double macStart = 1000;

// A recording of 1,500-byte frames 0.1 ms apart; removed at exit.
struct Recording {
    Recording() {
        char pattern[] = "/tmp/veltrane-bench-simulated-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        folder = pattern;
        tk::PcapWriter pcap;
        const std::string frame(1500, '\x5a');
        for (int i = 0; i < 64 * 1024 * 1024 / 1516; ++i) pcap.add(1700000000.0 + i * 1e-4, frame);
        pcap.writeFile(folder / "capA.pcap");
        // The stream carries a header of the same size and the same records: as many bytes as the file.
        bytes = static_cast<std::int64_t>(fs::file_size(folder / "capA.pcap"));
    }
    ~Recording() { fs::remove_all(folder); }
    fs::path folder;
    std::int64_t bytes = 0;
};

void BM_SimulatedCatchUp(benchmark::State& state) {
    static const Recording recording;
    const auto clock = std::make_shared<ManualClock>(macStart);
    const auto link = std::make_shared<SimulatedSensorLink>(recording.folder, false, clock, 1);
    for (auto _ : state) {
        clock->set(macStart);
        auto capture = link->capture(Radio::capA, "");
        clock->set(macStart + 1e6); // every frame is due
        std::int64_t got = 0;
        while (got < recording.bytes) {
            auto chunk = capture.pcap.receive();
            if (!chunk) break;
            got += static_cast<std::int64_t>(chunk->size());
        }
        capture.pcap.cancel();
        if (got != recording.bytes) state.SkipWithError("the capture did not deliver every frame");
        benchmark::DoNotOptimize(got);
    }
    state.SetBytesProcessed(state.iterations() * recording.bytes);
}
BENCHMARK(BM_SimulatedCatchUp)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
