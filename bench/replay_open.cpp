// Opening a long recording as the app does (the replay link over the folder, the whole load with
// elements decoded) against bare tshark field passes over capA.pcap and then capB.pcap. Prints the
// best time of each, their ratio, and the peak memory the load adds per frame.

#include "decode/TsharkLocation.hpp"
#include "decode/fields/FrameFields.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "host/ProcessRunner.hpp"
#include "sensor/ReplaySensorLink.hpp"
#include "session/replay/ReplayRecording.hpp"

#include "kit/Capture.hpp"
#include "kit/Frame.hpp"
#include "kit/Radiotap.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <unistd.h>

using namespace veltrane;
namespace tk = veltrane::testkit;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t dataFramesPerRadio = 240'000;

tk::Bytes beaconBody(std::uint64_t timestamp, std::size_t index) {
    const std::string name = fmt::format("bench-ap-{}", index);
    tk::ByteWriter w;
    w.u64le(timestamp).u16le(100).u16le(0x0411);
    w.u8(0).u8(static_cast<std::uint8_t>(name.size())).bytes(name);
    w.bytes(tk::hex("01 08 8c 12 98 24 b0 48 60 6c 03 01 24"));
    w.u8(5).u8(4).u8(0).u8(3).u8(0).u8(0);
    w.bytes(tk::hex("30 14 0100 000fac04 0100 000fac04 0100 000fac02 0c00"));
    w.bytes(tk::hex("2d 1a ef01 1b ffff0000 00000000 00000000 0000 0000 00000000 00"));
    return w.take();
}

// One radio's file as the recorder writes it: radiotap records, QoS data both ways with a block
// ack after every eighth, and two APs beaconing every 102.4 ms.
std::size_t writeRadio(const fs::path& file, int channelMHz, std::uint64_t apBase) {
    tk::PcapWriter pcap;
    std::size_t frames = 0;
    const MACAddress aps[2] = {MACAddress{apBase}, MACAddress{apBase + 1}};
    const MACAddress client{0x021122330001ull};
    const double start = 1700000000.0;
    double nextBeacon[2] = {start, start + 0.05};
    std::uint16_t beaconSequence[2] = {0, 0};
    std::uint16_t sequence = 0;
    const auto beaconRadiotap =
        tk::Radiotap().tsft(1).flags(tk::radiotap_flags::fcs).rate(12).channel(channelMHz).antennaSignal(-50).bytes();
    const auto dataRadiotap = tk::Radiotap()
                                  .flags(tk::radiotap_flags::fcs)
                                  .channel(channelMHz)
                                  .antennaSignal(-48)
                                  .vht(tk::RadiotapVHT::singleUser(7, 2, 4))
                                  .bytes();
    const auto ackRadiotap = tk::Radiotap().flags(tk::radiotap_flags::fcs).rate(48).channel(channelMHz).antennaSignal(-55).bytes();
    const tk::Bytes payload = tk::hex("aaaa030000000800") + std::string(300, '\x5a');
    for (std::size_t n = 0; n < dataFramesPerRadio; ++n) {
        const double time = start + static_cast<double>(n) * 0.004;
        for (std::size_t i = 0; i < 2; ++i) {
            while (nextBeacon[i] <= time) {
                tk::Frame beacon(tk::FrameType::management, tk::mgmt::beacon);
                beacon.addresses = {tk::broadcast, aps[i], aps[i]};
                beacon.seq(beaconSequence[i]++);
                beacon.withBody(beaconBody(static_cast<std::uint64_t>((nextBeacon[i] - start) * 1e6), i));
                pcap.add(nextBeacon[i], beaconRadiotap + beacon.bytes(tk::Fcs::good));
                ++frames;
                nextBeacon[i] += 0.1024;
            }
        }
        tk::Frame data(tk::FrameType::data, tk::dataSub::qosData);
        if (n % 2 == 0) {
            data.fromDS();
            data.addresses = {client, aps[0], aps[0]};
        } else {
            data.toDS();
            data.addresses = {aps[0], client, aps[0]};
        }
        data.seq(sequence++);
        data.qos = tk::QoSControl{.tid = 5, .eosp = false, .ackPolicy = 0, .amsduPresent = false, .high = 0};
        data.withBody(payload);
        pcap.add(time, dataRadiotap + data.bytes(tk::Fcs::good));
        ++frames;
        if (n % 8 == 7) {
            tk::Frame ack(tk::FrameType::control, tk::ctrl::blockAck);
            ack.addresses = {aps[0], client};
            ack.withBody(tk::ByteWriter()
                             .u16le(0x5004)
                             .u16le(static_cast<std::uint16_t>(((sequence - 8) & 0xFFF) << 4))
                             .u8(0xff)
                             .zeros(7)
                             .take());
            pcap.add(time + 0.0001, ackRadiotap + ack.bytes(tk::Fcs::good));
            ++frames;
        }
    }
    tk::writeFile(file, pcap.bytes());
    return frames;
}

struct Fixture {
    std::string tshark;
    fs::path folder;
    std::map<Radio, std::size_t> frames;
    std::size_t total() const { return frames.at(Radio::capA) + frames.at(Radio::capB); }
};

const Fixture* fixture() {
    static const Fixture* made = []() -> Fixture* {
        const auto tshark = locateTshark();
        if (!tshark) return nullptr;
        auto f = new Fixture;
        f->tshark = *tshark;
        f->folder = fs::temp_directory_path() / fmt::format("veltrane-bench-replay-{}", ::getpid());
        fs::create_directories(f->folder);
        f->frames[Radio::capA] = writeRadio(f->folder / "capA.pcap", 5180, 0x02aabbcc0000ull);
        f->frames[Radio::capB] = writeRadio(f->folder / "capB.pcap", 2437, 0x02aabbdd0000ull);
        return f;
    }();
    return made;
}

std::map<std::string, double> best;
double peakPerFrame = 0;

void record(const std::string& name, std::chrono::steady_clock::time_point begun, benchmark::State& state) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    state.SetIterationTime(seconds);
    auto [at, inserted] = best.emplace(name, seconds);
    if (!inserted) at->second = std::min(at->second, seconds);
}

// Resident and peak resident memory in KiB; writing 5 to clear_refs resets the peak.
std::pair<long, long> residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    long rss = 0, peak = 0;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) rss = std::stol(line.substr(6));
        if (line.starts_with("VmHWM:")) peak = std::stol(line.substr(6));
    }
    return {rss, peak};
}

void bareTshark(benchmark::State& state) {
    const auto* f = fixture();
    if (!f) return state.SkipWithError("no tshark found (run tools/tshark-bundle)");
    for (auto _ : state) {
        const auto begun = std::chrono::steady_clock::now();
        std::size_t printed = 0;
        for (const auto radio : allRadios) {
            auto arguments = fieldsArguments<FrameField>();
            for (auto& argument : arguments)
                if (argument == "-") argument = (f->folder / fmt::format("{}.pcap", rawValue(radio))).string();
            auto lines = std::make_shared<std::atomic<std::size_t>>(0);
            const int status = run(
                f->tshark, arguments, std::nullopt, tsharkEnvironment(),
                [lines](std::string_view chunk) {
                    std::size_t count = 0;
                    for (const char c : chunk) count += c == '\n';
                    *lines += count;
                },
                nullptr);
            if (status != 0) state.SkipWithError("tshark failed");
            printed += *lines;
        }
        record("bare tshark, capA then capB", begun, state);
        if (printed != f->total()) state.SkipWithError("tshark did not print every frame");
    }
}

void openRecording(benchmark::State& state) {
    const auto* f = fixture();
    if (!f) return state.SkipWithError("no tshark found (run tools/tshark-bundle)");
    const TsharkDecoder decoder(f->tshark, true);
    for (auto _ : state) {
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        const auto before = residentKiB().first;
        const auto begun = std::chrono::steady_clock::now();
        const ReplaySensorLink link(f->folder);
        const auto recording = ReplayRecording::load(link, decoder);
        record("replay load, elements", begun, state);
        const auto peak = residentKiB().second;
        peakPerFrame = static_cast<double>(peak - before) * 1024.0 / static_cast<double>(f->total());
        if (recording->frames.size() != f->total()) state.SkipWithError("the load lost frames");
    }
}

BENCHMARK(bareTshark)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(openRecording)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> arguments(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave.data());
    argc = static_cast<int>(arguments.size());
    argv = arguments.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (const auto* f = fixture()) {
        fs::remove_all(f->folder);
        std::fputs(fmt::format("\nrecording: {} frames on capA, {} on capB\n", f->frames.at(Radio::capA),
                               f->frames.at(Radio::capB))
                       .c_str(),
                   stdout);
        for (const auto& [name, seconds] : best)
            std::fputs(fmt::format("{:<28} best {:.3f} s\n", name, seconds).c_str(), stdout);
        const auto bare = best.find("bare tshark, capA then capB");
        const auto load = best.find("replay load, elements");
        if (bare != best.end() && load != best.end())
            std::fputs(fmt::format("load / bare tshark: {:.3f} (goal: at most 0.9)\n", load->second / bare->second).c_str(),
                       stdout);
        std::fputs(fmt::format("peak memory the load adds: {:.0f} bytes per frame\n", peakPerFrame).c_str(), stdout);
    }
    return 0;
}
