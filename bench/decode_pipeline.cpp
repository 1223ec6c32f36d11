// The whole frame decoder over a generated capture of 100,000+ frames, against a bare tshark run of
// the same 82 fields over the same file: the decoder's cost is what it adds on top of tshark.
// After the runs it prints both times, their ratio, frames per second, the processor time of this
// process beside tshark's, the memory a held frame costs and peak memory.

#include "decode/TsharkLocation.hpp"
#include "decode/fields/FrameFields.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "elements/ManagementBody.hpp"
#include "host/ProcessRunner.hpp"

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
#include <set>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace veltrane;
namespace tk = veltrane::testkit;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t accessPoints = 4;
// At one data frame every 0.5 ms, 100,000 of them span 50 s. With 12,500 block acks and close to
// 490 beacons from each access point, the capture holds roughly 114,000 frames.
constexpr std::size_t dataFrames = 100'000;

// Builds the fixed fields and then the elements, each an id byte, a length byte and that many
// bytes of content. The interval of 100 time units is 102.4 ms, which must agree with the step
// that generateCapture adds to nextBeacon.
tk::Bytes beaconBody(std::uint64_t timestamp, std::uint8_t dtimCount, std::size_t index) {
    const std::string name = fmt::format("bench-ap-{}", index);
    tk::ByteWriter w;
    w.u64le(timestamp).u16le(100).u16le(0x0411);
    w.u8(0).u8(static_cast<std::uint8_t>(name.size())).bytes(name);
    w.bytes(tk::hex("01 08 8c 12 98 24 b0 48 60 6c 03 01 24"));
    // The TIM: count, a period of 3, bitmap control, and one bitmap byte. Masking the timestamp
    // with 0x0E leaves only bits 1 to 3, so the byte varies between beacons but names stations 1
    // to 3 alone: a timestamp ending in 0x0B gives 0x0A, stations 1 and 3.
    w.u8(5).u8(4).u8(dtimCount).u8(3).u8(0).u8(static_cast<std::uint8_t>(timestamp & 0x0E));
    // The length 0x14 counts the 20 bytes behind it, so adding a cipher or key management suite
    // means changing the length and that suite's count as well.
    w.bytes(tk::hex("30 14 0100 000fac04 0100 000fac04 0100 000fac02 0c00"));
    w.bytes(tk::hex("2d 1a ef01 1b ffff0000 00000000 00000000 0000 0000 00000000 00"));
    return w.take();
}

// Mostly QoS data with a block ack after every eighth, each AP beaconing every 102.4 ms.
std::string generateCapture(std::size_t& frames) {
    tk::PcapWriter pcap;
    // Each pcap.add below is paired with one increment of this count. The benchmarks compare their
    // output with it exactly, so a frame added without counting it makes every run report an
    // error.
    frames = 0;
    std::vector<MACAddress> aps, clients;
    for (std::size_t i = 0; i < accessPoints; ++i) {
        // Client i talks only to access point i, so both lists must have the same length and
        // order.
        aps.push_back(MACAddress{0x02aabbcc0000ull + i});
        clients.push_back(MACAddress{0x021122330000ull + i});
    }
    const double start = 1700000000.0;
    std::vector<double> nextBeacon(accessPoints);
    // Staggers the first beacons by 11.3 ms, so access point 3 starts 33.9 ms in and the four do
    // not beacon at the same instant.
    for (std::size_t i = 0; i < accessPoints; ++i) nextBeacon[i] = start + 0.0113 * static_cast<double>(i);
    std::vector<std::uint16_t> beaconSequence(accessPoints), dataSequence(accessPoints);
    // The radiotap headers are the same for all frames of a kind and are built once. Their fcs
    // flag says that a checksum ends the frame, which holds because the frames are serialized with
    // Fcs::good.
    const auto beaconRadiotap = tk::Radiotap().tsft(1).flags(tk::radiotap_flags::fcs).rate(12).channel(5180).antennaSignal(-50).bytes();
    const auto dataRadiotap = tk::Radiotap()
                                  .flags(tk::radiotap_flags::fcs)
                                  .channel(5180)
                                  .antennaSignal(-48)
                                  .vht(tk::RadiotapVHT::singleUser(7, 2, 4))
                                  .chain(0, -49)
                                  .chain(1, -51)
                                  .bytes();
    const auto ackRadiotap = tk::Radiotap().flags(tk::radiotap_flags::fcs).rate(48).channel(5180).antennaSignal(-55).bytes();
    // An 8-byte LLC/SNAP header announcing IPv4, then 400 filler bytes.
    const tk::Bytes payload = tk::hex("aaaa030000000800") + std::string(400, '\x5a');

    for (std::size_t n = 0; n < dataFrames; ++n) {
        const double time = start + static_cast<double>(n) * 0.0005;
        for (std::size_t i = 0; i < accessPoints; ++i) {
            // Writes the beacons due by now ahead of the data frame, stamped with their own due
            // time. The loop would also catch up on several beacons if data frames were spaced
            // further apart than the beacon interval.
            while (nextBeacon[i] <= time) {
                tk::Frame beacon(tk::FrameType::management, tk::mgmt::beacon);
                beacon.addresses = {tk::broadcast, aps[i], aps[i]};
                beacon.seq(beaconSequence[i]++);
                // Microseconds since the start of the capture: a beacon due 0.1024 s in carries
                // about 102,400.
                const auto tsf = static_cast<std::uint64_t>((nextBeacon[i] - start) * 1e6);
                // The sequence number has already been advanced, so the first beacon has sequence
                // 0 and DTIM count 1. The remainder stays between 0 and 2, below the period of 3
                // in the TIM.
                beacon.withBody(beaconBody(tsf, static_cast<std::uint8_t>(beaconSequence[i] % 3), i));
                pcap.add(nextBeacon[i], beaconRadiotap + beacon.bytes(tk::Fcs::good));
                ++frames;
                nextBeacon[i] += 0.1024;
            }
        }
        const std::size_t i = n % accessPoints;
        tk::Frame data(tk::FrameType::data, tk::dataSub::qosData);
        data.fromDS();
        // For a frame from the distribution system the order is receiver, BSSID, source; here the
        // access point is both of the last two.
        data.addresses = {clients[i], aps[i], aps[i]};
        data.seq(dataSequence[i]++);
        data.qos = tk::QoSControl{.tid = 5, .eosp = false, .ackPolicy = 0, .amsduPresent = false, .high = 0};
        data.withBody(payload);
        pcap.add(time, dataRadiotap + data.bytes(tk::Fcs::good));
        ++frames;
        if (n % 8 == 7) {
            tk::Frame ack(tk::FrameType::control, tk::ctrl::blockAck);
            ack.addresses = {aps[i], clients[i]};
            // 0x5004 is a compressed block ack for TID 5, the TID of the data frames. The start is
            // eight frames back, wrapped to 12 bits and shifted past the fragment number. At n = 7
            // the pair at index 3 has sent two frames, so (2 - 8) & 0xFFF = 4090, written as
            // 65440. The 0xff then acknowledges eight frames from there.
            ack.withBody(tk::ByteWriter()
                             .u16le(0x5004)
                             .u16le(static_cast<std::uint16_t>(((dataSequence[i] - 8) & 0xFFF) << 4))
                             .u8(0xff)
                             .zeros(7)
                             .take());
            pcap.add(time + 0.0001, ackRadiotap + ack.bytes(tk::Fcs::good));
            ++frames;
        }
    }
    return pcap.bytes();
}

// The same capture in two forms: bare tshark reads the file, the pipeline is fed the bytes from
// memory.
struct Fixture {
    std::string tshark;
    fs::path file;
    std::string bytes;
    std::size_t frames = 0;
};

// Made on the first call and kept until the process ends. A missing tshark is remembered as null,
// so callers must check the result; main removes the temporary file.
const Fixture* fixture() {
    static const Fixture* made = [] () -> Fixture* {
        const auto tshark = locateTshark();
        if (!tshark) return nullptr;
        auto f = new Fixture;
        f->tshark = *tshark;
        f->bytes = generateCapture(f->frames);
        f->file = fs::temp_directory_path() / fmt::format("veltrane-bench-{}.pcap", ::getpid());
        tk::writeFile(f->file, f->bytes);
        return f;
    }();
    return made;
}

// The best run of each benchmark: wall time, and the processor time of this process and of its
// tshark children during that run.
struct Run {
    double seconds = 0;
    double selfCPU = 0;
    // The system counts a child here only once it has ended and been waited for.
    double childCPU = 0;
};
std::map<std::string, Run> bestRuns;

// What the frames of one run cost while held: each frame's own size, the heap it owns, and its
// share of the boxes it shares with other frames. A management body counts its record once, shared
// out over its frames; what the body's own lists hold is not counted.
struct HeldCost {
    double bytes = 0;
    std::size_t frames = 0;
};
std::map<std::string, HeldCost> heldCosts;

// Capacity rather than size, since spare room is heap memory too. Heap owned by the items
// themselves is not included.
template <class T>
double listBytes(const std::vector<T>& items) {
    return static_cast<double>(items.capacity() * sizeof(T));
}

// One frame's share of a shared list. A list with room for four 2-byte items held by two frames
// adds 4 bytes to each, so the frames together add up to the 8 bytes once. No holders means
// nothing is stored, and returning early avoids dividing by zero.
template <class T>
double sharedListBytes(const SharedList<T>& list) {
    const auto holders = list.box().holders();
    if (holders == 0) return 0;
    return list.box().sharedBytes() + listBytes(list.items()) / static_cast<double>(holders);
}

// The shares add up to the whole only if every holder of a box is in `frames`; a copy of a frame
// kept elsewhere would lower the total.
double heldBytes(const std::vector<Frame>& frames) {
    double bytes = 0;
    std::map<const ManagementBody*, std::size_t> bodies;
    for (const auto& f : frames) {
        bytes += sizeof(Frame) + listBytes(f.chainSignals);
        bytes += f.operatingMode.box().sharedBytes() + f.authBox().sharedBytes() + f.eapolBox().sharedBytes();
        if (f.blockAckBitmap)
            bytes += f.blockAckBitmap.box().sharedBytes()
                     + listBytes(*f.blockAckBitmap) / static_cast<double>(f.blockAckBitmap.box().holders());
        if (f.tim)
            bytes += f.tim.box().sharedBytes() + listBytes(f.tim->bitmap) / static_cast<double>(f.tim.box().holders());
        bytes += sharedListBytes(f.multiSTAAIDs) + sharedListBytes(f.multiSTA) + sharedListBytes(f.triggerAIDs)
                 + sharedListBytes(f.akmSuites);
        // Keyed by the body's address, so frames that share one record make one entry, and the sum
        // below goes by the number of entries.
        if (f.management) ++bodies[&f.management->value()];
    }
    // The shared_ptr's block: the body and two counts.
    bytes += static_cast<double>(bodies.size() * (sizeof(ManagementBody) + 16));
    return bytes;
}

double cpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto of = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return of(usage.ru_utime) + of(usage.ru_stime);
}

// Takes its starting figures when constructed and subtracts them in stop, so it must be created
// right before the work and stopped once. The processor time of this process covers all of its
// threads, the decoder's included.
class RunClock {
public:
    RunClock()
        : begun_(std::chrono::steady_clock::now()), self_(cpuSeconds(RUSAGE_SELF)), children_(cpuSeconds(RUSAGE_CHILDREN)) {}
    // Records the run under `name` and gives its wall time.
    double stop(const std::string& name) {
        const Run run{std::chrono::duration<double>(std::chrono::steady_clock::now() - begun_).count(),
                      cpuSeconds(RUSAGE_SELF) - self_, cpuSeconds(RUSAGE_CHILDREN) - children_};
        auto [at, inserted] = bestRuns.emplace(name, run);
        // Replaces the whole record, so the processor times printed belong to the run with the
        // best wall time and are not minimums of their own.
        if (!inserted && run.seconds < at->second.seconds) at->second = run;
        return run.seconds;
    }

private:
    std::chrono::steady_clock::time_point begun_;
    double self_;
    double children_;
};

void bareTshark(benchmark::State& state) {
    const auto* f = fixture();
    if (!f) return state.SkipWithError("no tshark found (run tools/tshark-bundle)");
    // These arguments name standard input as "-", which is swapped for the path below so that
    // tshark reads the file directly.
    auto arguments = fieldsArguments<FrameField>();
    for (auto& argument : arguments)
        if (argument == "-") argument = f->file.string(); // the file itself, no pipe
    for (auto _ : state) {
        // The output callback holds its own reference to the count, so the count lives as long as
        // the callback does.
        auto lines = std::make_shared<std::atomic<std::size_t>>(0);
        RunClock clock;
        const int status = run(
            f->tshark, arguments, std::nullopt, tsharkEnvironment(),
            [lines](std::string_view chunk) {
                // Adds up the chunk locally and touches the atomic once per chunk. Counting
                // newlines works wherever a chunk splits a line.
                std::size_t count = 0;
                for (const char c : chunk) count += c == '\n';
                *lines += count;
            },
            nullptr);
        state.SetIterationTime(clock.stop("bare tshark"));
        if (status != 0 || *lines != f->frames) state.SkipWithError("tshark did not print every frame");
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(f->frames), benchmark::Counter::kIsIterationInvariantRate);
}

// Times the decoder from the first chunk sent to the last frame received, with or without parsed
// management elements.
void pipeline(benchmark::State& state, bool elements) {
    const auto* f = fixture();
    if (!f) return state.SkipWithError("no tshark found (run tools/tshark-bundle)");
    const TsharkDecoder decoder(f->tshark, elements);
    for (auto _ : state) {
        RunClock clock;
        Channel<std::string> pcap;
        // Chunks as a sensor link or file reader hands them over.
        for (std::size_t at = 0; at < f->bytes.size(); at += 64 * 1024) pcap.send(f->bytes.substr(at, 64 * 1024));
        // The whole capture is queued before decodeFrames gets the channel, so this relies on send
        // never waiting for a receiver; a channel with a limit would block here.
        pcap.finish();
        auto frames = decoder.decodeFrames(pcap, std::make_shared<UnreadableLines>());
        // Held as a replayed recording holds them.
        std::vector<Frame> held;
        // Reserved up front so that growing the vector does not add copies to the timed run.
        held.reserve(f->frames);
        std::size_t bodies = 0;
        // An empty result marks the end of the stream. The body is counted before the frame is
        // moved from.
        while (auto frame = frames.receive()) {
            bodies += frame->management.has_value();
            held.push_back(std::move(*frame));
        }
        const std::string name = elements ? "pipeline, elements" : "pipeline, fields";
        // The clock stops before heldBytes walks the frames, which keeps that walk out of the
        // measured time.
        state.SetIterationTime(clock.stop(name));
        // Must run while `held` is alive, since the shares depend on the current holders. Each run
        // overwrites the last, so the printed cost is that of the latest run, not the fastest.
        heldCosts[name] = HeldCost{heldBytes(held), held.size()};
        const auto count = held.size();
        if (count != f->frames) state.SkipWithError("the pipeline lost frames");
        // Guards against a fast result that comes from skipping the element parsing this form is
        // meant to measure.
        if (elements && bodies == 0) state.SkipWithError("no management bodies");
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(f->frames), benchmark::Counter::kIsIterationInvariantRate);
}

// One run an iteration, three repetitions each, interleaved at random (see main) so that a change
// in the machine's load touches every form alike.
BENCHMARK(bareTshark)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
// The second argument only labels the form in the output and in filters; the bool is what pipeline
// receives as `elements`.
BENCHMARK_CAPTURE(pipeline, fields, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK_CAPTURE(pipeline, elements, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> arguments(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    // Goes right after the program name. Both the string and the vector must outlive Initialize,
    // because argv now points into them.
    arguments.insert(arguments.begin() + 1, interleave.data()); // a later flag of the caller's wins
    argc = static_cast<int>(arguments.size());
    argv = arguments.data();
    benchmark::Initialize(&argc, argv);
    // Leaves before any fixture exists, so there is no temporary file to remove.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Null without tshark, which skips all but the memory line. If no benchmark has run, this call
    // generates the capture itself.
    if (const auto* f = fixture()) {
        fs::remove(f->file);
        std::fputs(fmt::format("\ncapture: {} frames, {} bytes\n", f->frames, f->bytes.size()).c_str(), stdout);
        // Absent when a filter left the bare run out; the ratio is then omitted.
        const auto bare = bestRuns.find("bare tshark");
        for (const auto& [name, best] : bestRuns) {
            std::string line = fmt::format("{:<20} best {:.3f} s, {:.0f} frames/s, CPU: this process {:.2f} s, tshark {:.2f} s",
                                           name, best.seconds, static_cast<double>(f->frames) / best.seconds,
                                           best.selfCPU, best.childCPU);
            // A best of 1.5 s against 1.2 s for bare tshark prints as 1.250 x.
            if (bare != bestRuns.end() && name != bare->first)
                line += fmt::format(", {:.3f} x bare tshark", best.seconds / bare->second.seconds);
            if (name != "bare tshark" && best.childCPU > 0)
                line += fmt::format(", our CPU {:.1f}% of tshark's", 100 * best.selfCPU / best.childCPU);
            // Only the pipeline forms record a held cost, and the frame check keeps an empty run
            // from dividing by zero.
            if (const auto cost = heldCosts.find(name); cost != heldCosts.end() && cost->second.frames > 0)
                line += fmt::format(", {:.0f} bytes per held frame (sizeof {})",
                                    cost->second.bytes / static_cast<double>(cost->second.frames), sizeof(Frame));
            std::fputs((line + "\n").c_str(), stdout);
        }
    }
    rusage self{}, children{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    // Linux gives ru_maxrss in KiB, hence the division. This process's peak spans all runs plus
    // the capture kept in memory, so it cannot be put down to one form.
    std::fputs(fmt::format("peak memory: this process {} MiB, largest child {} MiB\n", self.ru_maxrss / 1024,
                           children.ru_maxrss / 1024)
                   .c_str(),
               stdout);
    return 0;
}
