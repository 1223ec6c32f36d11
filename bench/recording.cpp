// The capture recorder against the plain file operations it adds to: recording a stream with the
// fsync policy against appending the same chunks to a file, and adding a fetched file of which half
// is known against copying it.

#include "capturefiles/PcapFile.hpp"
#include "recording/CaptureRecorder.hpp"
#include "recording/RecordingReservation.hpp"

#include "kit/TestKit.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <chrono>
#include <thread>

namespace fs = std::filesystem;
namespace tk = veltrane::testkit;
using namespace veltrane;

namespace {

// mkdtemp replaces the X's in place, so the pattern has to be a writable array, not a pointer to a
// literal. The directory exists on return, and removing it is left to the caller.
fs::path scratch() {
    char pattern[] = "/tmp/veltrane-bench-recording-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    return pattern;
}

// Gives 200 to 1,499 bytes, since the random part adds 0 to 1,299. The lower bound also leaves
// room for the eight bytes of the index copied over the start.
std::string frame(std::mt19937& random, std::uint64_t index) {
    std::string bytes(200 + random() % 1300, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(random());
    std::memcpy(bytes.data(), &index, sizeof index); // every frame differs
    return bytes;
}

// Builds a 16-byte little-endian pcap record header with the frame behind it, one frame per
// millisecond. Index 1500 gives second 1'760'000'001 and fraction 500'000'000, in nanoseconds. The
// two equal lengths, captured and original, say that the frame was not cut.
std::string recordOf(std::uint64_t index, const std::string& data) {
    tk::ByteWriter writer;
    writer.u32le(static_cast<std::uint32_t>(1'760'000'000 + index / 1000))
        .u32le(static_cast<std::uint32_t>(index % 1000) * 1'000'000)
        .u32le(static_cast<std::uint32_t>(data.size()))
        .u32le(static_cast<std::uint32_t>(data.size()));
    return writer.take() + data;
}

// The file header with no record behind it, so a stream can start with it once and then repeat the
// record chunks as often as it likes.
std::string sensorHeader() { return tk::PcapWriter({tk::LinkType::radiotap, tk::ByteOrder::little, true, 262'144}).header(); }

// 64 MiB of records cut into chunks as ssh delivers them; played `rounds` times after one header.
const std::vector<std::string>& bodyChunks() {
    // Built on the first call and kept until exit. The fixed seed gives both recording benchmarks,
    // and later runs, the same bytes.
    static const auto chunks = [] {
        std::mt19937 random(1);
        std::string body;
        for (std::uint64_t i = 0; body.size() < (64u << 20); ++i) body += recordOf(i, frame(random, i));
        std::vector<std::string> cut;
        for (std::size_t at = 0; at < body.size();) {
            // Chunks are 16,384 to 131,071 bytes and ignore record boundaries, so a record can be
            // split across two of them. substr shortens the last one, and `at` passing the end
            // stops the loop.
            const std::size_t size = 16'384 + random() % 114'688;
            cut.push_back(body.substr(at, size));
            at += size;
        }
        return cut;
    }();
    return chunks;
}

// Rounds repeat the same bytes, so the record times jump back to the first second when a new round
// begins.
constexpr int rounds = 16; // 1 GiB

// Where the time goes: until the consumer has every chunk, then the last sync (and close).
void reportPhases(benchmark::State& state, double streamMs, double lastSyncMs) {
    // kAvgIterations divides by the iteration count, so callers pass sums over their iterations,
    // not averages.
    state.counters["streamMs"] = benchmark::Counter(streamMs, benchmark::Counter::kAvgIterations);
    state.counters["lastSyncMs"] = benchmark::Counter(lastSyncMs, benchmark::Counter::kAvgIterations);
}

void BM_RecordWithFsync(benchmark::State& state) {
    bodyChunks(); // made before the clock runs: whichever benchmark came first paid for it
    const auto folder = scratch();
    std::int64_t bytes = 0;
    double streamMs = 0, lastSyncMs = 0;
    for (auto _ : state) {
        // The iteration removes this directory at its end, so the next one can create it again
        // under the same name.
        const auto reservation = RecordingReservation::create(folder / "rec");
        auto recorder = CaptureRecorder::init(reservation, Radio::capA, RecordingSync::fsync);
        CaptureStream input;
        auto output = recorder->record(input, 1);
        // The lambda holds its own copy of the stream handles while this thread reads the
        // recorder's output, so sending and receiving run at the same time.
        std::thread producer([input] {
            input.pcap.send(sensorHeader());
            for (int round = 0; round < rounds; ++round)
                for (const auto& chunk : bodyChunks()) input.pcap.send(chunk);
            // Ends the stream. The receive loop below has no exit other than a receive that
            // returns nothing.
            input.pcap.finish();
            input.status.finish();
        });
        // Setting up the reservation and the recorder falls before t0: it counts in the
        // iteration's time but not in streamMs.
        const auto t0 = std::chrono::steady_clock::now();
        while (auto chunk = output.pcap.receive()) bytes += static_cast<std::int64_t>(chunk->size());
        // Joined after the output has run dry. Destroying a std::thread that is still joinable
        // would terminate the program.
        producer.join();
        const auto t1 = std::chrono::steady_clock::now();
        recorder.reset(); // the last sync
        const auto t2 = std::chrono::steady_clock::now();
        streamMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
        lastSyncMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
        // Deleting about 1 GiB is cleanup and would distort the result if it were timed.
        state.PauseTiming();
        fs::remove_all(folder / "rec");
        state.ResumeTiming();
    }
    // The bytes counted are those that came out of the recorder, header included, summed over the
    // iterations.
    state.SetBytesProcessed(bytes);
    reportPhases(state, streamMs, lastSyncMs);
    fs::remove_all(folder);
}
// Real time, because much of the work and waiting happens outside the benchmark's own thread,
// whose CPU time would miss it. The fixed count keeps the library from choosing more iterations of
// 1 GiB.
BENCHMARK(BM_RecordWithFsync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The same chunks, arriving the same way, appended to a file as they come.
void BM_PlainAppend(benchmark::State& state) {
    bodyChunks();
    const auto folder = scratch();
    std::int64_t bytes = 0;
    double streamMs = 0, lastSyncMs = 0;
    for (auto _ : state) {
        const auto file = folder / "plain.pcap";
        // O_TRUNC starts the iteration with an empty file.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        Channel<std::string> input;
        std::thread producer([input] {
            input.send(sensorHeader());
            for (int round = 0; round < rounds; ++round)
                for (const auto& chunk : bodyChunks()) input.send(chunk);
            input.finish();
        });
        const auto t0 = std::chrono::steady_clock::now();
        while (auto chunk = input.receive()) bytes += ::write(fd, chunk->data(), chunk->size());
        producer.join();
        const auto t1 = std::chrono::steady_clock::now();
        ::fsync(fd);
        // write can return with the data still in the page cache, so the fsync between t1 and t2
        // is timed apart from the stream. The close that follows counts in the iteration's time
        // alone.
        const auto t2 = std::chrono::steady_clock::now();
        streamMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
        lastSyncMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
        ::close(fd);
        state.PauseTiming();
        fs::remove(file);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(bytes);
    reportPhases(state, streamMs, lastSyncMs);
    fs::remove_all(folder);
}
BENCHMARK(BM_PlainAppend)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// A fetched file of 512 MiB, every other frame of which the recording already holds.
struct FetchedFile {
    // Members are initialised in the order declared, so `folder` has to stay above `file`, whose
    // path is built from it.
    fs::path folder = scratch();
    fs::path file = folder / "fetched.pcap";
    KnownFrames known;
    std::int64_t size = 0;
    FetchedFile() {
        std::mt19937 random(2);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::string block = sensorHeader();
        // `size` grows when a block is written, not when a record is added, so the loop ends right
        // after a flush. With blocks just over 4 MiB that is the 128th, which puts the file
        // slightly above 512 MiB.
        for (std::uint64_t i = 0; size < (512ll << 20); ++i) {
            const auto data = frame(random, i);
            // The frame goes in without its record header, so it is known by its content and not
            // by its time.
            if (i % 2 == 0) known.insert(data);
            block += recordOf(i, data);
            if (block.size() > (4u << 20)) {
                size += ::write(fd, block.data(), block.size());
                block.clear();
            }
        }
        size += ::write(fd, block.data(), block.size());
        ::close(fd);
    }
    // Also removes whatever the benchmarks have left in the folder.
    ~FetchedFile() { fs::remove_all(folder); }
};

// Both fetched-file benchmarks share this file. It is built on the first call, which they make
// ahead of their timed loops, and deleted at exit.
FetchedFile& fetchedFile() {
    static FetchedFile file;
    return file;
}

void BM_AppendFetchedHalfKnown(benchmark::State& state) {
    auto& fetched = fetchedFile();
    for (auto _ : state) {
        const auto reservation = RecordingReservation::create(fetched.folder / "rec");
        auto recorder = CaptureRecorder::init(reservation, Radio::capA, RecordingSync::fsync);
        benchmark::DoNotOptimize(recorder->appendFetched(fetched.file, fetched.known));
        // Destroying the recorder is inside the timed part, so work it leaves for its end is
        // counted.
        recorder.reset();
        state.PauseTiming();
        fs::remove_all(fetched.folder / "rec");
        state.ResumeTiming();
    }
    // Counts the size of the fetched file, not what was added to the recording, so the rate can be
    // set against that of the plain copy.
    state.SetBytesProcessed(fetched.size * state.iterations());
}
BENCHMARK(BM_AppendFetchedHalfKnown)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_CopyFetched(benchmark::State& state) {
    auto& fetched = fetchedFile();
    // Allocated once outside the loop, so the copy's time holds no allocation of the 1 MiB buffer.
    std::string buffer(1 << 20, '\0');
    for (auto _ : state) {
        const int in = ::open(fetched.file.c_str(), O_RDONLY | O_CLOEXEC);
        const auto copy = fetched.folder / "copy.pcap";
        const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // read returns 0 at the end of the file and a negative value on an error, and either ends
        // the loop. The last block is usually short, so n bytes are written and not the whole
        // buffer.
        for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) > 0;) benchmark::DoNotOptimize(::write(out, buffer.data(), static_cast<std::size_t>(n)));
        ::close(in);
        ::close(out);
        state.PauseTiming();
        fs::remove(copy);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(fetched.size * state.iterations());
}
BENCHMARK(BM_CopyFetched)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

BENCHMARK_MAIN();
