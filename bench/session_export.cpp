// The pcapng export of a recording and its atomic write, its bytes made as they are written, against
// a plain copy of the recording's bytes into one file: MB/s, frames/s, their ratio and peak memory.

#include "capturefiles/AtomicFile.hpp"
#include "capturefiles/import/PcapngExport.hpp"

#include "kit/Capture.hpp"
#include "kit/Control.hpp"
#include "kit/Data.hpp"
#include "kit/Elements.hpp"
#include "kit/Management.hpp"
#include "kit/Radiotap.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace veltrane;
namespace tk = veltrane::testkit;
namespace fs = std::filesystem;

namespace {

// At 0.2 ms a frame this is 100 s of capture per radio.
constexpr std::size_t framesPerRadio = 500'000;

// Mostly 1,500-byte QoS data, a block ack after every 32nd, a beacon every 100 frames.
std::size_t writeRadio(const fs::path& file, int channelMHz) {
    const auto ap = testkit::mac("02:00:00:00:00:0a");
    const auto sta = testkit::mac("02:00:00:00:00:01");
    const tk::Bytes radiotap = tk::Radiotap().flags(0).channel(static_cast<std::uint16_t>(channelMHz)).antennaSignal(-50).bytes();
    const tk::Bytes data = radiotap + tk::qosData(tk::Direction::fromAP, sta, ap, {}, tk::llcSnap(0x0800, tk::Bytes(1450, 'p'))).bytes();
    const tk::Bytes beacon = radiotap + tk::beacon(ap, {tk::ssid("net")}).bytes();
    const tk::Bytes ack = radiotap + tk::ack(ap).bytes();
    std::ofstream out(file, std::ios::binary);
    tk::PcapWriter header;
    out << header.header();
    std::size_t frames = 0;
    for (std::size_t n = 0; n < framesPerRadio; ++n) {
        // A new writer for each frame keeps one record in memory instead of the whole file, which
        // would raise the peak memory printed at the end.
        tk::PcapWriter one;
        const double t = 1'700'000'000.0 + static_cast<double>(n) * 0.0002;
        // The two conditions never meet: multiples of 100 are even, while n % 32 == 31 holds only
        // for odd n.
        const tk::Bytes& bytes = n % 100 == 0 ? beacon : (n % 32 == 31 ? ack : data);
        one.add(t, bytes);
        const auto record = one.bytes();
        // Each writer's bytes begin with the 24-byte pcap file header, already written once above,
        // so only the record after it is appended.
        out.write(record.data() + 24, static_cast<std::streamsize>(record.size() - 24));
        ++frames;
    }
    return frames;
}

struct Fixture {
    fs::path folder;
    std::size_t frames = 0;
    std::uintmax_t bytes = 0;
};

// Built on the first call and shared by both benchmarks and main. The benchmarks call it before
// their loops, so making the recording is not timed. Outputs go beside `rec`, not into it, which
// keeps the recording unchanged between runs.
const Fixture& fixture() {
    static const Fixture made = [] {
        Fixture f;
        f.folder = fs::temp_directory_path() / fmt::format("veltrane-bench-export-{}", ::getpid());
        fs::create_directories(f.folder / "rec");
        f.frames = writeRadio(f.folder / "rec" / "capA.pcap", 5180) + writeRadio(f.folder / "rec" / "capB.pcap", 2437);
        f.bytes = fs::file_size(f.folder / "rec" / "capA.pcap") + fs::file_size(f.folder / "rec" / "capB.pcap");
        return f;
    }();
    return made;
}

// Shortest time in seconds by benchmark name, kept over the repetitions for the summary in main.
std::map<std::string, double> best;

// Reads the clock before anything else, so its own bookkeeping is not counted. With UseManualTime
// the library reports only what SetIterationTime is given.
void record(const std::string& name, std::chrono::steady_clock::time_point begun, benchmark::State& state) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    state.SetIterationTime(seconds);
    // emplace leaves an existing entry alone, so times of 2.0, 1.8 and 1.9 s end as 1.8.
    auto [at, inserted] = best.emplace(name, seconds);
    if (!inserted) at->second = std::min(at->second, seconds);
}

void exportPcapng(benchmark::State& state) {
    const auto& f = fixture();
    for (auto _ : state) {
        const auto begun = std::chrono::steady_clock::now();
        const auto made = SessionExport::preparePcapng(f.folder / "rec", nullptr);
        // The sink callback refers to `made`, which therefore has to live until the content is
        // written.
        StagedFile staged(f.folder / "capture.pcapng", [&](const StagedFile::Sink& sink) { made.content.writeTo(sink); });
        staged.place();
        syncFolderOf(f.folder / "capture.pcapng");
        // Timed up to here, after the file is placed and its folder synced, as the copy is timed
        // past its fsync; the frame check below is outside.
        record("export", begun, state);
        if (made.result.frames != static_cast<std::int64_t>(f.frames)) state.SkipWithError("frames lost");
    }
}

void plainCopy(benchmark::State& state) {
    const auto& f = fixture();
    std::string buffer(1 << 20, '\0');
    for (auto _ : state) {
        const auto begun = std::chrono::steady_clock::now();
        const int out = ::open((f.folder / "copy").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // The files are appended whole, second file header included: the result is a measure of
        // bytes moved, not a readable capture.
        for (const char* name : {"capA.pcap", "capB.pcap"}) {
            const int in = ::open((f.folder / "rec" / name).c_str(), O_RDONLY | O_CLOEXEC);
            for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) > 0;)
                benchmark::DoNotOptimize(::write(out, buffer.data(), static_cast<std::size_t>(n)));
            ::close(in);
        }
        ::fsync(out);
        ::close(out);
        record("plain copy", begun, state);
    }
}

BENCHMARK(exportPcapng)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(plainCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace

int main(int argc, char** argv) {
    // Written out instead of BENCHMARK_MAIN because the ratio needs the results of both benchmarks
    // after they ran.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto& f = fixture();
    // The recording's size is the base for both speeds, so the export's MB/s counts bytes read,
    // not the size of the pcapng.
    const double megabytes = static_cast<double>(f.bytes) / 1e6;
    std::fputs(fmt::format("\nrecording: {} frames, {:.0f} MB in two radios\n", f.frames, megabytes).c_str(), stdout);
    for (const auto& [name, seconds] : best)
        std::fputs(fmt::format("{:<12} best {:.3f} s, {:.0f} MB/s, {:.0f} frames/s\n", name, seconds, megabytes / seconds,
                               static_cast<double>(f.frames) / seconds)
                       .c_str(),
                   stdout);
    // A command-line filter may leave one benchmark out; without this check operator[] would
    // insert a 0 and the ratio would mean nothing.
    if (best.contains("export") && best.contains("plain copy"))
        std::fputs(fmt::format("export / copy: {:.2f} (goal: at most 1.5)\n", best["export"] / best["plain copy"]).c_str(),
                   stdout);
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    // Linux gives ru_maxrss in KiB. It is the peak of the whole process, with the making of the
    // recording and the copy included.
    std::fputs(fmt::format("peak memory: {} MiB\n", self.ru_maxrss / 1024).c_str(), stdout);
    fs::remove_all(f.folder);
    return 0;
}
