// Opening a long recording as the app does (the replay link over the folder, the whole load with
// elements decoded) against bare tshark field passes over capA.pcap and then capB.pcap. Prints the
// best time of each, their ratio, and the peak memory the load adds per frame.
//
// A second row loads an hour of a busy client (7 million frames over two radios, 2,000 a second)
// through a decoder that makes the frames in memory instead of tshark, and prints the peak memory
// of the load. `--generated_frames=N` sets its size (0 leaves the row out).

#include "decode/TsharkLocation.hpp"
#include "decode/fields/FrameFields.hpp"
#include "decode/pipeline/FrameDecoder.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "elements/ManagementBody.hpp"
#include "host/ProcessRunner.hpp"
#include "sensor/ReplaySensorLink.hpp"
#include "session/replay/ReplayRecording.hpp"

#include "kit/Capture.hpp"
#include "kit/Frame.hpp"
#include "kit/Radiotap.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace veltrane;
namespace tk = veltrane::testkit;
namespace fs = std::filesystem;

namespace {

// At 4 ms apart these cover 960 seconds. With 30,000 block acks and about 9,375 beacons from each
// of two APs, a radio's file holds close to 289,000 frames.
constexpr std::size_t dataFramesPerRadio = 240'000;

tk::Bytes beaconBody(std::uint64_t timestamp, std::size_t index) {
    const std::string name = fmt::format("bench-ap-{}", index);
    tk::ByteWriter w;
    // A beacon body opens with 12 fixed bytes: timestamp, interval and capabilities. The interval
    // counts units of 1,024 µs, so 100 is 102.4 ms, the step writeRadio uses between beacons.
    w.u64le(timestamp).u16le(100).u16le(0x0411);
    // An element is an id, a length and its data. The length is taken from the name, so a name
    // with more digits stays readable.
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
    // The second AP does nothing but beacon; the data and the block acks belong to the first.
    const MACAddress aps[2] = {MACAddress{apBase}, MACAddress{apBase + 1}};
    const MACAddress client{0x021122330001ull};
    const double start = 1700000000.0;
    // The 50 ms offset keeps the beacons of the two APs from falling due at the same data frame.
    double nextBeacon[2] = {start, start + 0.05};
    std::uint16_t beaconSequence[2] = {0, 0};
    // One counter serves both directions. It wraps at 65,536, a multiple of the 4,096 sequence
    // numbers, so its low 12 bits run on without a jump.
    std::uint16_t sequence = 0;
    // The radiotap headers are the same for all frames of a kind, so they are built once and not
    // inside the loop.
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
            // Writes the beacons due by this data frame's time ahead of it. Data frames are 4 ms
            // apart, so the loop runs at most once per AP here.
            while (nextBeacon[i] <= time) {
                tk::Frame beacon(tk::FrameType::management, tk::mgmt::beacon);
                beacon.addresses = {tk::broadcast, aps[i], aps[i]};
                beacon.seq(beaconSequence[i]++);
                // The timestamp is in microseconds since the start, so an AP's second beacon is
                // about 102,400 further on than its first.
                beacon.withBody(beaconBody(static_cast<std::uint64_t>((nextBeacon[i] - start) * 1e6), i));
                pcap.add(nextBeacon[i], beaconRadiotap + beacon.bytes(tk::Fcs::good));
                ++frames;
                nextBeacon[i] += 0.1024;
            }
        }
        tk::Frame data(tk::FrameType::data, tk::dataSub::qosData);
        // Even frames go from the AP to the client, odd ones back. Receiver and transmitter swap
        // places, and the third address stays the AP.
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
            // The starting sequence number sits above four fragment bits, hence the shift. At n =
            // 15 the counter is 16, the block starts at 8 and the field is 0x80. When the counter
            // has just wrapped to 0, the mask turns -8 into 4,088, which is still right. The 0xff
            // marks eight frames as received, and the seven zero bytes fill the 64-bit bitmap.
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
    // The file is put together in memory and written in one go. The returned count covers beacons,
    // data and block acks, and the benchmarks hold their decoded frames against it.
    tk::writeFile(file, pcap.bytes());
    return frames;
}

struct Fixture {
    std::string tshark;
    fs::path folder;
    std::map<Radio, std::size_t> frames;
    std::size_t total() const { return frames.at(Radio::capA) + frames.at(Radio::capB); }
};

// Made on the first call and kept. A failed search for tshark is remembered as null, so callers
// have to check the result. The object is not freed, and main removes its folder.
const Fixture* fixture() {
    static const Fixture* made = []() -> Fixture* {
        const auto tshark = locateTshark();
        if (!tshark) return nullptr;
        auto f = new Fixture;
        f->tshark = *tshark;
        // The process id keeps runs at the same time out of each other's folder.
        f->folder = fs::temp_directory_path() / fmt::format("veltrane-bench-replay-{}", ::getpid());
        fs::create_directories(f->folder);
        f->frames[Radio::capA] = writeRadio(f->folder / "capA.pcap", 5180, 0x02aabbcc0000ull);
        f->frames[Radio::capB] = writeRadio(f->folder / "capB.pcap", 2437, 0x02aabbdd0000ull);
        return f;
    }();
    return made;
}

// Global because a repetition calls the benchmark function anew, while main wants the best time
// over all repetitions.
std::map<std::string, double> best;
double peakPerFrame = 0;

// Reads the clock first, so what a caller does after this call is not timed. emplace leaves an
// existing entry alone, which is why the shorter time is then stored by hand.
void record(const std::string& name, std::chrono::steady_clock::time_point begun, benchmark::State& state) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    state.SetIterationTime(seconds);
    auto [at, inserted] = best.emplace(name, seconds);
    if (!inserted) at->second = std::min(at->second, seconds);
}

// Resident and peak resident memory in KiB; writing 5 to clear_refs resets the peak.
std::pair<long, long> residentKiB() {
    // Both labels are six characters long, and stol skips the blanks behind them and stops at the
    // unit. If the file can't be read, both values stay 0.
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
            // Built anew for each radio, because the loop below replaces the "-" input with that
            // radio's file.
            auto arguments = fieldsArguments<FrameField>();
            for (auto& argument : arguments)
                if (argument == "-") argument = (f->folder / fmt::format("{}.pcap", rawValue(radio))).string();
            // The callback shares ownership of the counter, so the counter lives as long as any
            // copy of the callback. Being atomic, it can also be raised from another thread.
            auto lines = std::make_shared<std::atomic<std::size_t>>(0);
            const int status = run(
                f->tshark, arguments, std::nullopt, tsharkEnvironment(),
                [lines](std::string_view chunk) {
                    // Counts newlines, so it doesn't matter where a chunk cuts a line. The local
                    // sum makes it one atomic addition per chunk and not one per frame.
                    std::size_t count = 0;
                    for (const char c : chunk) count += c == '\n';
                    *lines += count;
                },
                nullptr);
            if (status != 0) state.SkipWithError("tshark failed");
            printed += *lines;
        }
        record("bare tshark, capA then capB", begun, state);
        // A quick run that skipped frames would make a false yardstick, so the count has to equal
        // what writeRadio wrote.
        if (printed != f->total()) state.SkipWithError("tshark did not print every frame");
    }
}

void openRecording(benchmark::State& state) {
    const auto* f = fixture();
    if (!f) return state.SkipWithError("no tshark found (run tools/tshark-bundle)");
    // Made outside the loop, so setting up the decoder is not part of the measured open.
    const TsharkDecoder decoder(f->tshark, true);
    for (auto _ : state) {
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        // The block above closes its stream, which sends the 5 to the kernel before this reading.
        // What is resident now is subtracted from the peak, leaving what the load added.
        const auto before = residentKiB().first;
        const auto begun = std::chrono::steady_clock::now();
        const ReplaySensorLink link(f->folder);
        const auto recording = ReplayRecording::load(link, decoder);
        record("replay load, elements", begun, state);
        // The peak includes memory the load used for a while and gave back, not just what the
        // recording keeps. It is that of this process, without the memory of child processes.
        const auto peak = residentKiB().second;
        // The largest of the runs: a run that reuses memory the previous one freed would look smaller.
        peakPerFrame = std::max(peakPerFrame, static_cast<double>(peak - before) * 1024.0 / static_cast<double>(f->total()));
        if (recording->frames.size() != f->total()) state.SkipWithError("the load lost frames");
    }
}

// Manual time makes the library use what record() set. One iteration in each of three repetitions
// lets main's interleaving option mix the runs of the two benchmarks.
BENCHMARK(bareTshark)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(openRecording)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// The frames of one radio of a busy hour, made in memory as tshark would have decoded them: QoS
// data both ways every millisecond with a block ack after every eighth (each with a bitmap of its
// own), and two APs beaconing every 102.4 ms (a body shared by each AP's beacons, as the decoder
// shares repeated bodies). The radio is told by the first byte of the file's first record.
class GeneratedFrames final : public FrameDecoder {
public:
    explicit GeneratedFrames(std::size_t perRadio) : perRadio_(perRadio) {}

    // Reads just enough of the file to tell the radio, then hands back a channel that a thread
    // fills while the caller is already reading from it.
    Channel<Frame> decodeFrames(Channel<std::string> pcap, std::shared_ptr<UnreadableLines>) const override {
        std::string head;
        // The wanted byte may arrive in a later chunk, so chunks are gathered until it is there. A
        // stream that ends sooner counts as capA.
        while (head.size() <= radioByte)
            if (auto chunk = pcap.receive()) head += *chunk;
            else break;
        pcap.cancel();
        const bool capB = head.size() > radioByte && head[radioByte] == 'B';
        Channel<Frame> frames(4096); // the maker waits for the load rather than run ahead of it
        // The detached thread may outlive this decoder, so it gets copies of what it needs, and
        // make is static and can't reach the object.
        std::thread([sender = frames.sender(), capB, count = perRadio_] { make(sender, capB, count); }).detach();
        return frames;
    }

    // 24 bytes of pcap file header and 16 of record header come first, so the byte sits at index
    // 40.
    static constexpr std::size_t radioByte = 24 + 16; // the first record's first byte

private:
    // Sends exactly `count` frames unless the receiver goes away: beacons, data and block acks all
    // count towards it, which is why each place that adds one checks `made` first.
    static void make(const Channel<Frame>::Sender& out, bool capB, std::size_t count) {
        const std::uint64_t apBase = capB ? 0x02aabbdd0000ull : 0x02aabbcc0000ull;
        const MACAddress aps[2] = {MACAddress{apBase}, MACAddress{apBase + 1}};
        const MACAddress client{0x021122330001ull};
        const std::int64_t frequency = capB ? 2437 : 5180;
        // Filled once before the loop; the beacons take a copy of the handle instead of building a
        // body of their own.
        std::optional<Indirect<ManagementBody>> bodies[2];
        for (std::size_t i = 0; i < 2; ++i) {
            ManagementBody body;
            body.beaconInterval = 100;
            body.capabilities = 0x0411;
            body.elements.ssid = SSID{{'b', 'e', 'n', 'c', 'h', static_cast<std::uint8_t>('0' + i)}};
            body.elements.dsChannel = capB ? 6 : 36;
            bodies[i] = Indirect<ManagementBody>(std::move(body));
        }
        const double start = 1700000000.0;
        double nextBeacon[2] = {start, start + 0.05};
        std::int64_t number = 0;
        std::uint16_t sequence = 0;
        std::vector<Frame> batch;
        // Fills in what the three kinds of frame share and takes the next frame number, so it has
        // to be called in the order the frames are sent. The type joins 802.11 type and subtype as
        // type × 16 + subtype: QoS data, type 2 and subtype 8, is 40.
        const auto base = [&](double time, std::int64_t type, std::int64_t length) {
            Frame frame;
            frame.number = ++number;
            frame.time = time;
            frame.typeSubtype = type;
            frame.length = length;
            frame.capturedLength = length;
            frame.radiotapLength = 36;
            frame.frequency = frequency;
            frame.signal = -50;
            frame.fcsIncluded = true;
            return frame;
        };
        for (std::size_t made = 0; made < count;) {
            // Time follows the number of frames made, whatever their kind, so a radio runs at
            // 1,000 frames a second. The default 3.5 million per radio span 3,500 seconds, nearly
            // an hour.
            const double time = start + static_cast<double>(made) * 0.001;
            for (std::size_t i = 0; i < 2 && made < count; ++i) {
                // One beacon per AP and pass is enough, as a pass moves time on by a few
                // milliseconds and beacons are 102.4 ms apart.
                if (nextBeacon[i] > time) continue;
                Frame beacon = base(nextBeacon[i], 8, 180);
                beacon.ra = MACAddress{0xFFFF'FFFF'FFFFull};
                beacon.ta = aps[i];
                beacon.bssid = aps[i];
                beacon.sequence = static_cast<std::int64_t>(made % 4096);
                beacon.tsf = static_cast<std::int64_t>((nextBeacon[i] - start) * 1e6);
                beacon.rate.dataRate = 6.0;
                beacon.management = bodies[i];
                batch.push_back(std::move(beacon));
                ++made;
                nextBeacon[i] += 0.1024;
            }
            // The beacons just added may have used up the count.
            if (made >= count) break;
            // Goes by the parity of all frames made, so a single beacon or block ack in between
            // makes two data frames in a row go the same way.
            const bool down = made % 2 == 0;
            Frame data = base(time, 40, 380);
            data.ra = down ? client : aps[0];
            data.ta = down ? aps[0] : client;
            data.bssid = aps[0];
            data.sequence = sequence++ % 4096;
            data.tid = 5;
            data.rate.phy = 8;
            data.rate.vhtMCS = 7;
            data.rate.vhtNSS = 2;
            data.rate.vhtBandwidth = 4;
            data.rate.dataRate = 351.0;
            batch.push_back(std::move(data));
            ++made;
            // `sequence` has already moved on, so this holds after the 8th, 16th and later eighth
            // data frames.
            if (sequence % 8 == 0 && made < count) {
                Frame ack = base(time + 0.0001, 25, 68);
                ack.ra = aps[0];
                ack.ta = client;
                ack.blockAckType = 2;
                ack.blockAckTID = 5;
                ack.blockAckStart = (sequence - 8) % 4096;
                ack.blockAckBitmap = std::vector<std::uint8_t>{0xFF, 0, 0, 0, 0, 0, 0, 0};
                ack.rate.dataRate = 24.0;
                batch.push_back(std::move(ack));
                ++made;
            }
            if (batch.size() >= 1024) {
                // Handing over 1,024 frames or slightly more at a time saves a channel operation
                // per frame. A false result means that nobody is receiving any more, so the thread
                // stops.
                if (!out.sendAll(std::move(batch))) return;
                // A moved-from vector has no promised content, so the batch is set to empty before
                // it is filled again.
                batch = {};
            }
        }
        // Sends the rest, which may be empty, before finish tells the receiver that no more will
        // come.
        out.sendAll(std::move(batch));
        out.finish();
    }

    std::size_t perRadio_;
};

// Covers both radios together. main may replace it from the command line, which has to happen
// before the benchmark is registered with it.
std::size_t generatedFrames = 7'000'000;
double generatedPeakGB = 0;
double generatedSeconds = 0;

void openGeneratedRecording(benchmark::State& state) {
    const auto total = static_cast<std::size_t>(state.range(0));
    const auto folder = fs::temp_directory_path() / fmt::format("veltrane-bench-generated-{}", ::getpid());
    fs::create_directories(folder);
    // The link needs a file per radio; the decoder reads only the radio's letter from it.
    for (const char radio : {'A', 'B'}) {
        tk::PcapWriter pcap;
        // The letter is the record's first byte, where GeneratedFrames looks for it; the 19 bytes
        // behind it are filler.
        pcap.add(1.0, std::string(1, radio) + std::string(19, '\x01'));
        tk::writeFile(folder / fmt::format("cap{}.pcap", radio), pcap.bytes());
    }
    // Each radio gets half, rounded down. An odd total of 7 makes 3 and 3, so the check after the
    // load expects 6.
    const GeneratedFrames decoder(total / 2);
    for (auto _ : state) {
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        // Taken after the peak was reset, as in openRecording, so that the difference is what this
        // load added.
        const auto before = residentKiB().first;
        const auto begun = std::chrono::steady_clock::now();
        const ReplaySensorLink link(folder);
        const auto recording = ReplayRecording::load(link, decoder);
        generatedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        state.SetIterationTime(generatedSeconds);
        // Read while `recording` is still alive, and after the time was taken so that parsing the
        // status file isn't timed.
        const auto peak = residentKiB().second;
        generatedPeakGB = static_cast<double>(peak - before) * 1024.0 / 1e9;
        state.counters["peakGB"] = generatedPeakGB;
        state.counters["peakBytesPerFrame"] = static_cast<double>(peak - before) * 1024.0 / static_cast<double>(total);
        if (recording->frames.size() != total / 2 * 2) state.SkipWithError("the load lost frames");
    }
    fs::remove_all(folder);
}

} // namespace

int main(int argc, char** argv) {
    // A copy of the argument pointers, so that one can be removed and another added without
    // touching the caller's array.
    std::vector<char*> arguments(argv, argv + argc);
    const std::string sizeFlag = "--generated_frames=";
    // Takes out this program's own flag, which the benchmark library would otherwise report as
    // unrecognized and end the run.
    std::erase_if(arguments, [&](const char* argument) {
        if (!std::string_view(argument).starts_with(sizeFlag)) return false;
        // strtoull gives 0 for text that isn't a number, which leaves the generated row out just
        // as an explicit 0 does.
        generatedFrames = static_cast<std::size_t>(std::strtoull(argument + sizeFlag.size(), nullptr, 10));
        return true;
    });
    // Registered here and not by macro, because its argument is known only once the flag has been
    // read.
    if (generatedFrames > 0)
        benchmark::RegisterBenchmark("openGeneratedRecording", openGeneratedRecording)
            ->Arg(static_cast<std::int64_t>(generatedFrames))
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    // A named, non-const string, because the argument list holds char pointers into it, and it has
    // to live as long as they are used. It goes right behind the program name, ahead of the user's
    // own flags.
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave.data());
    argc = static_cast<int>(arguments.size());
    argv = arguments.data();
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows, so anything left besides the program name is a
    // mistake, and the run ends before a benchmark starts.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Null when there is no tshark, and then this part of the report is left out.
    if (const auto* f = fixture()) {
        fs::remove_all(f->folder);
        std::fputs(fmt::format("\nrecording: {} frames on capA, {} on capB\n", f->frames.at(Radio::capA),
                               f->frames.at(Radio::capB))
                       .c_str(),
                   stdout);
        for (const auto& [name, seconds] : best)
            std::fputs(fmt::format("{:<28} best {:.3f} s\n", name, seconds).c_str(), stdout);
        // These names have to match the ones passed to record(). When a filter left one of the two
        // benchmarks out, its entry is missing and no ratio is printed.
        const auto bare = best.find("bare tshark, capA then capB");
        const auto load = best.find("replay load, elements");
        if (bare != best.end() && load != best.end())
            std::fputs(fmt::format("load / bare tshark: {:.3f} (goal: at most 0.9)\n", load->second / bare->second).c_str(),
                       stdout);
        std::fputs(fmt::format("peak memory the load adds: {:.0f} bytes per frame, the largest of the runs (goal: at most 400)\n", peakPerFrame).c_str(), stdout);
    }
    // Stays 0 when the generated row did not run, so no line is printed for it.
    if (generatedPeakGB > 0)
        std::fputs(fmt::format("generated recording of {} frames: loaded in {:.1f} s, peak memory {:.2f} GB (goal: at most 3)\n",
                               generatedFrames, generatedSeconds, generatedPeakGB)
                       .c_str(),
                   stdout);
    return 0;
}
