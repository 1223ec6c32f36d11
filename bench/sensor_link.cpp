// The replay link's capture over a recorded file of 64 MiB (the rate at which a recording reaches
// the decoder when nothing paces it), and the record number lookup of a stream whose recording has
// 100,000 runs (a recorder that was cut off and restarted that often).
//
// As root, with the test sshd: the ssh link's live capture of two TUN radiotap interfaces, each fed
// 10,000 frames/s, through the loopback sshd and the real capture program with a client filter.
// Target: 20,000 frames/s in all, none lost, the 99th percentile of the lag under 1 s.

#include "sensor/CaptureStatus.hpp"
#include "sensor/ReplaySensorLink.hpp"

#include "kit/Capture.hpp"

#ifdef VELTRANE_BENCH_SSH
#include "CapFrames.hpp"
#include "TunRadiotap.hpp"
#include "sensor/CaptureFilter.hpp"
#include "sensor/SSHSensorLink.hpp"
#include "support/SensorSshd.hpp"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <thread>
#endif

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
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/veltrane-bench-replay-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        folder = pattern;
        tk::PcapWriter pcap;
        const std::string frame(1500, '\x5a');
        // A record takes 1,516 bytes in the file, 16 of header and 1,500 of frame, so 67,108,864 /
        // 1,516 gives 44,267 records, stamped 0.1 ms apart.
        for (int i = 0; i < 64 * 1024 * 1024 / 1516; ++i) pcap.add(1700000000.0 + i * 1e-4, frame);
        pcap.writeFile(folder / "capA.pcap");
        bytes = static_cast<std::int64_t>(fs::file_size(folder / "capA.pcap"));
    }
    ~Recording() { fs::remove_all(folder); }
    fs::path folder;
    std::int64_t bytes = 0;
};

void BM_ReplayCapture(benchmark::State& state) {
    // Static because the benchmark library may call this function several times while it settles
    // the iteration count; the file is written once.
    static const Recording recording;
    const auto link = std::make_shared<ReplaySensorLink>(recording.folder);
    for (auto _ : state) {
        auto capture = link->capture(Radio::capA, "");
        std::int64_t got = 0;
        while (auto chunk = capture.pcap.receive()) got += static_cast<std::int64_t>(chunk->size());
        // Only the byte total is compared, against the size on disk, which counts the pcap file
        // header too.
        if (got != recording.bytes) state.SkipWithError("the capture did not deliver the whole file");
        benchmark::DoNotOptimize(got);
    }
    state.SetBytesProcessed(state.iterations() * recording.bytes);
}
BENCHMARK(BM_ReplayCapture)->Unit(benchmark::kMillisecond);

void BM_RecordNumberLookup(benchmark::State& state) {
    RecordNumbers numbers;
    std::int64_t record = 1;
    // Run 0 holds records 1 to 50 and run 1 starts at 61, so stream number 51 maps to record 61:
    // each lookup must find its run before it can add an offset.
    for (int run = 0; run < 100'000; ++run) {
        numbers.add(record, record + 50);
        record += 60; // ten records of each run belong to no stream frame
    }
    // The fixed seed repeats the same lookups from one execution to the next. Drawing the number
    // is part of the measured time.
    std::mt19937_64 random(1);
    std::uniform_int_distribution<std::int64_t> stream(1, numbers.count());
    for (auto _ : state) benchmark::DoNotOptimize(numbers.recordNumber(stream(random)));
}
BENCHMARK(BM_RecordNumberLookup);

#ifdef VELTRANE_BENCH_SSH

// Counts the records of one capture's pcap stream as its chunks arrive, and how late each arrived
// after the kernel stamped it.
struct RecordCounter {
    // Bytes received but not yet parsed: at most an incomplete file header or one incomplete
    // record once feed returns.
    std::string pending;
    bool headerSeen = false;
    bool nanoseconds = false;
    std::int64_t records = 0;
    std::vector<double> lags; // seconds

    // Chunks may end anywhere, even inside a header. Whatever is incomplete stays in `pending` and
    // is parsed again from its start when the next chunk arrives.
    void feed(std::string_view chunk, double arrival) {
        pending.append(chunk);
        std::size_t at = 0;
        if (!headerSeen) {
            if (pending.size() < 24) return;
            std::uint32_t magic = 0;
            std::memcpy(&magic, pending.data(), 4);
            // This magic marks stamps with nanosecond fractions; with any other value the fraction
            // is taken as microseconds. Fields are read in host byte order, so the stream has to
            // come from a machine of the same endianness.
            nanoseconds = magic == 0xa1b23c4du;
            headerSeen = true;
            at = 24;
        }
        // `at` moves only past records that are wholly present, so it never exceeds the size and
        // the unsigned subtraction cannot wrap.
        while (pending.size() - at >= 16) {
            std::uint32_t seconds = 0, fraction = 0, caplen = 0;
            std::memcpy(&seconds, pending.data() + at, 4);
            std::memcpy(&fraction, pending.data() + at + 4, 4);
            std::memcpy(&caplen, pending.data() + at + 8, 4);
            if (pending.size() - at - 16 < caplen) break;
            const double stamp = seconds + fraction / (nanoseconds ? 1e9 : 1e6);
            // All records completed by one chunk share its arrival time, and a record split over
            // two chunks is charged to the later one.
            lags.push_back(arrival - stamp);
            ++records;
            at += 16 + caplen;
        }
        pending.erase(0, at);
    }
};

// The realtime clock, because the lag is taken against packet stamps in seconds since the epoch; a
// steady clock has another zero point.
double wallClock() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

// Nearest rank over a sorted copy, hence the parameter by value. With 100 values and p = 0.99 the
// index is 0.99 * 99 + 0.5 = 98.51, cut to 98, the 99th smallest. An empty input gives 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

std::optional<std::string> loopbackUp() {
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq flags{};
    std::strncpy(flags.ifr_name, "lo", IFNAMSIZ - 1);
    // The comma expression adds IFF_UP to the flags just read and yields true, so the other flags
    // are written back unchanged. A failed socket makes the first ioctl fail and ends the chain.
    const bool ok = ioctl(sock, SIOCGIFFLAGS, &flags) == 0 && (flags.ifr_flags |= IFF_UP, true) &&
                    ioctl(sock, SIOCSIFFLAGS, &flags) == 0;
    close(sock);
    if (!ok) return "cannot bring the loopback up";
    return std::nullopt;
}

void BM_SSHLiveCapture(benchmark::State& state) {
    // Evaluated once per process; an empty optional means the benchmark can run. The loopback
    // comes last because it must be raised in the network that isolateNetwork leaves the process
    // in.
    static const auto unavailable = []() -> std::optional<std::string> {
        if (auto reason = sshtest::SensorSshd::unavailable()) return reason;
        if (auto reason = captest::isolateNetwork()) return reason;
        return loopbackUp();
    }();
    if (unavailable) {
        state.SkipWithError(unavailable->c_str());
        return;
    }
    constexpr int rate = 10'000;  // frames a second and radio
    constexpr double seconds = 3;
    const Radio radios[] = {Radio::capA, Radio::capB};
    const auto filter = CaptureFilter::expression({captest::capSta}, {captest::capAP}, {});
    const auto frame = captest::keptCases().front().packet; // the AP's beacon: the filter keeps it

    for (auto _ : state) {
        captest::TunRadiotap tunA("capA"), tunB("capB");
        const captest::TunRadiotap* tuns[] = {&tunA, &tunB};
        sshtest::SensorSshd sshd;
        const auto link = sshd.link();

        RecordCounter counters[2];
        std::atomic<int> started{0};
        std::optional<CaptureStats> lastStats[2];
        std::vector<CaptureStream> streams;
        // Declared after the counters and stats its threads write to, so on every way out the
        // jthreads are joined before those are destroyed.
        std::vector<std::jthread> readers;
        for (int r = 0; r < 2; ++r) {
            streams.push_back(link->capture(radios[r], filter));
            // `r` and the stream are copied: the loop variable changes, and a later push_back may
            // move the vector's elements.
            readers.emplace_back([&, r, stream = streams.back()] {
                while (auto status = stream.status.receive()) {
                    if (std::holds_alternative<CaptureStatus::Started>(status->value)) ++started;
                    if (const auto* s = std::get_if<CaptureStatus::Stats>(&status->value)) lastStats[r] = s->stats;
                    if (const auto* s = std::get_if<CaptureStatus::Ended>(&status->value)) lastStats[r] = s->stats;
                }
            });
            readers.emplace_back([&, r, stream = streams.back()] {
                // An exception leaving a thread would terminate the process. Here it just ends the
                // reader, and the records it did not count show up as lost.
                try {
                    while (auto chunk = stream.pcap.receive()) counters[r].feed(*chunk, wallClock());
                } catch (...) {
                }
            });
        }
        // Writing waits until both captures report that they started, since frames sent earlier
        // could be missed and would count as lost.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (started < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (started < 2) {
            state.SkipWithError("the captures did not start");
            // Returning joins the readers, so the streams are cancelled first to let their receive
            // loops end.
            for (auto& stream : streams) stream.pcap.cancel();
            return;
        }

        // Paced writers: a batch every millisecond.
        const std::int64_t perRadio = std::int64_t(rate * seconds);
        const auto begin = std::chrono::steady_clock::now();
        {
            std::vector<std::jthread> writers;
            for (int r = 0; r < 2; ++r)
                writers.emplace_back([&, r] {
                    for (std::int64_t sent = 0; sent < perRadio;) {
                        // The due time follows from the number already sent, not from the last
                        // wake-up, so a late batch is caught up instead of slowing the rate. After
                        // 10 frames it is 1,000 microseconds past `begin`.
                        const auto due = begin + std::chrono::microseconds(sent * 1'000'000 / rate);
                        std::this_thread::sleep_until(due);
                        for (int i = 0; i < rate / 1000 && sent < perRadio; ++i, ++sent) tuns[r]->send(frame);
                    }
                });
        }
        // The writers were joined at the end of the block above, so this spans all sends but not
        // the settling wait below, which would lower the rates.
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while ((counters[0].records < perRadio || counters[1].records < perRadio) &&
               std::chrono::steady_clock::now() < settle)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Cancelling lets the readers finish and clear() joins them; the last stats and the lags
        // are read only after that.
        for (auto& stream : streams) stream.pcap.cancel();
        readers.clear();

        std::vector<double> lags;
        for (int r = 0; r < 2; ++r) {
            const auto name = std::string(rawValue(radios[r]));
            state.counters[name + "_frames_per_s"] = double(counters[r].records) / elapsed;
            // Lost is what was written minus what arrived, 30,000 - 29,990 = 10 for example. The
            // drop counter next to it is the capture's own figure, and 0 also when it reported
            // none.
            state.counters[name + "_lost"] = double(perRadio - counters[r].records);
            state.counters[name + "_drop"] =
                double(lastStats[r] && lastStats[r]->dropped ? *lastStats[r]->dropped : 0);
            lags.insert(lags.end(), counters[r].lags.begin(), counters[r].lags.end());
        }
        state.counters["written_per_s"] = double(2 * perRadio) / elapsed;
        state.counters["lag_median_ms"] = percentile(lags, 0.5) * 1000;
        state.counters["lag_p99_ms"] = percentile(lags, 0.99) * 1000;
        state.counters["lag_max_ms"] = percentile(lags, 1.0) * 1000;
    }
}
// Real time, because the work happens in other threads and processes while this one mostly sleeps.
BENCHMARK(BM_SSHLiveCapture)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

#endif

} // namespace

BENCHMARK_MAIN();
