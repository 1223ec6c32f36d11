// Rewriting session.json of a four-hour session (20,000 tunes and captures, 500 marks, 50
// detachments) over the file the previous write left: reading and decoding it for the label,
// carrying a newer build's key, encoding, and the synced atomic replacement. The live runner
// rewrites the file often, so it must take well under 50 ms. "fsyncShare" is the part of a write
// that the syncs of the file and the folder take, measured on the same bytes. The timed part of
// each iteration is the write alone.

#include "recording/SessionDirectory.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace veltrane;
using M = SessionMetadata;

namespace {

fs::path scratch() {
    char pattern[] = "/tmp/veltrane-bench-session-folder-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    return pattern;
}

M fourHourSession() {
    M::Client client;
    client.address = *MACAddress::parse("02:00:00:00:00:c1");
    auto m = M::starting({client}, ClockModel({{1.5, 0.01, 10}}), EngineConfiguration{}, 1'760'000'000);
    const double hours = 4 * 3600;
    for (int k = 0; k < 20'000; ++k) {
        const double t = m.started + hours * k / 20'000;
        const auto radio = k % 2 ? Radio::capA : Radio::capB;
        m.tunes.push_back({t, radio, 5180 + 20 * (k % 8), 80, 5210, M::Tune::Reason::serving()});
        m.captures.push_back({radio, M::Capture::Kind::focus, "wlan addr1 02:00:00:00:00:c1 or wlan addr2 02:00:00:00:00:c1",
                              t, t + 0.5, client.address});
    }
    m.marks.emplace();
    for (int k = 0; k < 500; ++k) m.marks->push_back({m.started + 28.8 * k, "mark " + std::to_string(k)});
    m.detachments.emplace();
    for (int k = 0; k < 50; ++k) {
        auto d = M::Detachment::beginning(m.started + 288.0 * k, m.started + 288.0 * k + 1.5);
        d.end = d.start + 60;
        d.piEnd = d.piStart + 60;
        d.recorder = "stopped";
        d.radios = std::vector<M::Detachment::Fetched>{{Radio::capA, 2, 1000, 3}, {Radio::capB, 2, 900, 0}};
        m.detachments->push_back(d);
    }
    m.label = "Hall";
    return m;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The syncs of a write of `bytes`: the file's and, after the rename, the folder's.
double syncSeconds(const fs::path& folder, const std::string& bytes) {
    const auto file = folder / ".sync-probe";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    const auto start = std::chrono::steady_clock::now();
    ::fsync(fd);
    auto spent = std::chrono::steady_clock::now() - start;
    ::close(fd);
    ::rename(file.c_str(), (folder / "sync-probe").c_str());
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const auto again = std::chrono::steady_clock::now();
    ::fsync(dir);
    spent += std::chrono::steady_clock::now() - again;
    ::close(dir);
    return seconds(spent);
}

// `foreign`: before each write another writer touches the file (a byte appended), so the old file
// is parsed and decoded in full instead of being recognised as the one this process wrote.
void writeMetadataOfAFourHourSession(benchmark::State& state, bool foreign) {
    const auto folder = scratch();
    const SessionDirectory directory(folder);
    const auto record = fourHourSession();
    directory.writeMetadata(record);
    // A key of a newer build, so the carry-over runs too.
    {
        auto stored = nlohmann::json::parse(std::ifstream(directory.metadataURL()));
        stored["futureKey"] = {{"kept", true}};
        std::ofstream(directory.metadataURL()) << stored.dump(2);
    }
    double written = 0;
    for (auto _ : state) {
        if (foreign) std::ofstream(directory.metadataURL(), std::ios::app) << ' ';
        const auto start = std::chrono::steady_clock::now();
        directory.writeMetadata(record);
        written += seconds(std::chrono::steady_clock::now() - start);
    }
    const std::string bytes = [&] {
        std::ifstream in(directory.metadataURL(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    double synced = 0;
    const int probes = 5;
    for (int k = 0; k < probes; ++k) synced += syncSeconds(folder, bytes);
    state.SetItemsProcessed(state.iterations());
    state.counters["fileBytes"] = static_cast<double>(bytes.size());
    state.counters["fsyncShare"] = (synced / probes) / (written / static_cast<double>(state.iterations()));
    fs::remove_all(folder);
}
void BM_WriteMetadataOverItsOwnFile(benchmark::State& state) { writeMetadataOfAFourHourSession(state, false); }
void BM_WriteMetadataOverAnotherWritersFile(benchmark::State& state) { writeMetadataOfAFourHourSession(state, true); }
BENCHMARK(BM_WriteMetadataOverItsOwnFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteMetadataOverAnotherWritersFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
