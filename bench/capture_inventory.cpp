// The capture inventory over a generated pcapng of a million frames (mostly 1,500-byte QoS data,
// with Block Acks and beacons), against a pass that reads every byte of the same mapping once.
// Reports frames/s and MB/s of the inventory and its time as a multiple of the plain read's
// (target: at most 2).
//
// And the read's memory over a capture that names a million transmitters, two frames each (a crowd
// of random addresses, or a damaged file): the peak resident memory of opening and inventorying it,
// less the file's own mapping (goal: at most 200 MB), with the inventory's bound on the addresses
// and, for comparison, without it. Each is measured in a process of its own, so that no run reuses
// what another freed.
//
// And the inventory's time per frame over the most interfaces a file may declare, every station
// heard on all of them in turn, at a quarter of a million and a million frames, against one
// interface: the time is linear in frames (goal: the million's time per frame at most 1.5 times the
// quarter's), whatever the interfaces.
#include "capturefiles/CaptureInventory.hpp"
#include "capturefiles/PcapngWriter.hpp"

#include "kit/Control.hpp"
#include "kit/Memory.hpp"
#include "kit/Data.hpp"
#include "kit/Elements.hpp"
#include "kit/Management.hpp"
#include "kit/Packet.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace veltrane {
namespace {

constexpr std::int64_t frameCount = 1'000'000;

// The Enhanced Packet Block of one frame on `interface` at `nanoseconds`.
void block(std::string& out, std::uint64_t nanoseconds, const std::string& bytes, std::uint32_t interface = 0) {
    const auto word = [&](std::uint32_t v) {
        for (int s = 0; s < 32; s += 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
    };
    const std::size_t padded = (bytes.size() + 3) / 4 * 4;
    const auto total = static_cast<std::uint32_t>(12 + 20 + padded);
    word(6);
    word(total);
    word(interface);
    word(static_cast<std::uint32_t>(nanoseconds >> 32));
    word(static_cast<std::uint32_t>(nanoseconds));
    word(static_cast<std::uint32_t>(bytes.size()));
    word(static_cast<std::uint32_t>(bytes.size()));
    out += bytes;
    out.append(padded - bytes.size(), '\0');
    word(total);
}

const std::filesystem::path& generated() {
    static const std::filesystem::path path = [] {
        using namespace testkit;
        const auto file = std::filesystem::temp_directory_path() /
                          ("veltrane-bench-inventory-" + std::to_string(::getpid()) + ".pcapng");
        const MACAddress client = testkit::mac("02:00:00:00:00:01");
        const MACAddress ap = testkit::mac("02:00:00:00:00:aa");
        const auto radiotap = [] {
            return Radiotap().tsft(1).flags(0).channel(5180).antennaSignal(-55).chain(0, -56).chain(1, -57);
        };
        const std::string data = packet(radiotap().he(RadiotapHE::make(0, 7, 2, 0, 2)),
                                        qosData(Direction::fromAP, client, ap, {},
                                                llcSnap(0x0800, std::string(1500 - 26 - 8, 'd'))));
        const std::string ba = packet(radiotap(), blockAck(ap, client, 0, 100, std::string(8, '\xff')));
        std::vector<std::string> beacons;
        for (int i = 0; i < 20; ++i)
            beacons.push_back(packet(radiotap(), beacon(MACAddress(ap.rawValue() + i), {ssid("net" + std::to_string(i))})));

        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        const auto head = veltrane::PcapngWriter::header({}, {{"capA", 127, {}}});
        out.write(head.data().data(), static_cast<std::streamsize>(head.data().size()));
        std::string chunk;
        for (std::int64_t i = 0; i < frameCount; ++i) {
            const auto time = 1'700'000'000'000'000'000ull + static_cast<std::uint64_t>(i) * 100'000;
            block(chunk, time, i % 50 == 0 ? beacons[static_cast<std::size_t>(i / 50 % 20)] : i % 8 == 0 ? ba : data);
            if (chunk.size() > (1 << 22)) {
                out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                chunk.clear();
            }
        }
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        out.close();
        std::atexit([] { std::filesystem::remove(generated()); });
        return file;
    }();
    return path;
}

// Every byte of the mapping once, eight at a time.
std::uint64_t plainRead(std::string_view bytes) {
    std::uint64_t sum = 0;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        sum += word;
    }
    for (; i < bytes.size(); ++i) sum += static_cast<unsigned char>(bytes[i]);
    return sum;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_InventoryAgainstPlainRead(benchmark::State& state) {
    const auto file = CaptureFile::init(generated());
    const auto size = static_cast<double>(file.data().size());
    benchmark::DoNotOptimize(plainRead(file.data())); // into the page cache
    double inventoryTime = 0, plainTime = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto inventory = CaptureInventory::init(file);
        const auto middle = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(plainRead(file.data()));
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(inventory.frames);
        if (inventory.frames != frameCount) state.SkipWithError("the inventory missed frames");
        inventoryTime += seconds(middle - start);
        plainTime += seconds(end - middle);
        state.SetIterationTime(seconds(middle - start));
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["frames/s"] = static_cast<double>(frameCount) * n / inventoryTime;
    state.counters["MB/s"] = size * n / inventoryTime / 1e6;
    state.counters["plain MB/s"] = size * n / plainTime / 1e6;
    state.counters["ratio"] = inventoryTime / plainTime;
}
BENCHMARK(BM_InventoryAgainstPlainRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr std::int64_t crowd = 1'000'000;

// A pcapng of `crowd` stations, each sending two small data frames to one AP, and the AP's beacons.
const std::filesystem::path& crowdFile() {
    static const std::filesystem::path path = [] {
        using namespace testkit;
        const auto file = std::filesystem::temp_directory_path() /
                          ("veltrane-bench-crowd-" + std::to_string(::getpid()) + ".pcapng");
        const MACAddress ap = testkit::mac("02:00:00:00:00:aa");
        const std::string radiotap = Radiotap().flags(0).channel(5180).antennaSignal(-55).bytes();
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        const auto head = veltrane::PcapngWriter::header({}, {{"capA", 127, {}}});
        out.write(head.data().data(), static_cast<std::streamsize>(head.data().size()));
        std::string chunk;
        std::uint64_t time = 1'700'000'000'000'000'000ull;
        for (std::int64_t i = 0; i < crowd; ++i) {
            // Locally administered, as random addresses are.
            const MACAddress station(0x020000000000ull + static_cast<std::uint64_t>(i) * 7 + 1);
            const std::string frame = radiotap + data(Direction::toAP, station, ap, llcSnap(0x0800, "x")).bytes();
            if (i % 100 == 0) block(chunk, time += 1000, radiotap + beacon(ap, {ssid("crowd")}).bytes());
            block(chunk, time += 1000, frame);
            block(chunk, time += 1000, frame);
            if (chunk.size() > (1 << 22)) {
                out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                chunk.clear();
            }
        }
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        out.close();
        std::atexit([] { std::filesystem::remove(crowdFile()); });
        return file;
    }();
    return path;
}

struct ReadMemory {
    double peakOverMapping = 0; // bytes
    double listed = 0;
    double unlisted = 0;
};

// Opens and inventories the crowd in a child process, which reports its peak.
ReadMemory readInChild(std::size_t most) {
    const auto report = testkit::measuredInChild(3, [most](std::span<double> figures) {
        const double before = double(testkit::resetPeakResident());
        const auto file = CaptureFile::init(crowdFile());
        const auto inventory = CaptureInventory::init(file, {}, most);
        const double peak = double(testkit::memoryFigure("VmHWM"));
        // Every byte of the mapping was read, and counts as resident: the file's size comes off.
        figures[0] = peak - before - static_cast<double>(file.data().size());
        figures[1] = static_cast<double>(inventory.transmitters.size());
        figures[2] = static_cast<double>(inventory.unlistedFrames);
    });
    if (!report) return {};
    const auto& r = *report;
    return {r[0], r[1], r[2]};
}

void BM_ReadMemoryOfAMillionTransmitters(benchmark::State& state) {
    const bool bounded = state.range(0) != 0;
    (void)crowdFile(); // made before any child, once
    ReadMemory memory;
    for (auto _ : state) {
        const auto begun = std::chrono::steady_clock::now();
        memory = readInChild(bounded ? CaptureInventory::mostTransmitters : std::numeric_limits<std::size_t>::max());
        state.SetIterationTime(seconds(std::chrono::steady_clock::now() - begun));
        if (memory.listed == 0) state.SkipWithError("the child's read failed");
    }
    state.SetLabel(bounded ? "bounded" : "without the bound");
    state.counters["peak MB over the mapping"] = memory.peakOverMapping / 1e6;
    state.counters["listed"] = memory.listed;
    state.counters["unlisted frames"] = memory.unlisted;
}
BENCHMARK(BM_ReadMemoryOfAMillionTransmitters)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// A pcapng of `frames` small data frames from 16 stations to one AP, the interfaces taken in turn.
std::filesystem::path interfacesFile(std::int64_t frames, std::size_t interfaces) {
    using namespace testkit;
    const auto file = std::filesystem::temp_directory_path() /
                      fmt::format("veltrane-bench-interfaces-{}-{}-{}.pcapng", ::getpid(), frames, interfaces);
    const MACAddress ap = testkit::mac("02:00:00:00:00:aa");
    const std::string radiotap = Radiotap().flags(0).channel(5180).antennaSignal(-55).bytes();
    std::vector<std::string> sent;
    for (std::uint64_t i = 0; i < 16; ++i)
        sent.push_back(radiotap +
                       data(Direction::toAP, MACAddress(0x020000000100ull + i), ap, llcSnap(0x0800, "x")).bytes());
    std::vector<PcapngWriter::Interface> declared;
    for (std::size_t i = 0; i < interfaces; ++i) declared.push_back({"cap" + std::to_string(i), 127, {}});
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    const auto head = PcapngWriter::header({}, declared);
    out.write(head.data().data(), static_cast<std::streamsize>(head.data().size()));
    std::string chunk;
    std::uint64_t time = 1'700'000'000'000'000'000ull;
    for (std::int64_t i = 0; i < frames; ++i) {
        const auto n = static_cast<std::size_t>(i);
        block(chunk, time += 1000, sent[n % sent.size()], static_cast<std::uint32_t>(n / sent.size() % interfaces));
        if (chunk.size() > (1 << 22)) {
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            chunk.clear();
        }
    }
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    return file;
}

// Nanoseconds per frame of the fastest of three inventories of the file.
double inventoryNanosecondsPerFrame(const std::filesystem::path& path, std::int64_t frames, benchmark::State& state) {
    const auto file = CaptureFile::init(path);
    benchmark::DoNotOptimize(plainRead(file.data())); // into the page cache
    double best = std::numeric_limits<double>::max();
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const auto inventory = CaptureInventory::init(file);
        best = std::min(best, seconds(std::chrono::steady_clock::now() - start));
        if (inventory.frames != frames) state.SkipWithError("the inventory missed frames");
    }
    return best * 1e9 / static_cast<double>(frames);
}

void BM_InventoryTimeOverTheMostInterfaces(benchmark::State& state) {
    const auto interfaces = static_cast<std::size_t>(state.range(0));
    constexpr std::int64_t quarter = 250'000, million = 1'000'000;
    const auto small = interfacesFile(quarter, interfaces);
    const auto large = interfacesFile(million, interfaces);
    double atQuarter = 0, atMillion = 0;
    for (auto _ : state) {
        const auto begun = std::chrono::steady_clock::now();
        atQuarter = inventoryNanosecondsPerFrame(small, quarter, state);
        atMillion = inventoryNanosecondsPerFrame(large, million, state);
        state.SetIterationTime(seconds(std::chrono::steady_clock::now() - begun));
    }
    std::filesystem::remove(small);
    std::filesystem::remove(large);
    state.SetLabel(fmt::format("{} interface{}", interfaces, interfaces == 1 ? "" : "s"));
    state.counters["ns/frame at 250k"] = atQuarter;
    state.counters["ns/frame at 1M"] = atMillion;
    state.counters["growth"] = atMillion / atQuarter;
    if (atMillion > 1.5 * atQuarter) state.SkipWithError("the inventory's time grows faster than its frames");
}
BENCHMARK(BM_InventoryTimeOverTheMostInterfaces)
    ->Arg(1)
    ->Arg(static_cast<std::int64_t>(CaptureFile::mostInterfaces))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
} // namespace veltrane

BENCHMARK_MAIN();
