// The session analyzer over a generated session of two radios: on capA the client's traffic with
// its AP (data both ways, block acks, group data) beside other stations of that AP, on capB a
// reference client on 2.4 GHz; the beacons of 20 APs on both and a status line per radio every
// second. capB's frames reach the reorder buffer in batches, late against capA's, as a second
// decoder would deliver them. Reports frames per second on one core, and the cost of one snapshot
// copy followed by one frame after sessions of growing length.
#include "session/ReorderBuffer.hpp"
#include "session/SessionAnalyzer.hpp"
#include "session/replay/ReplayPlayer.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace veltrane {
namespace {

const MACAddress client(0x0200'0000'0001ull);
const MACAddress reference(0x0200'0000'0002ull);
const MACAddress ap(0x0200'0000'0100ull);   // the first of the 5 GHz APs
const MACAddress ap24(0x0200'0000'010Aull); // the first of the 2.4 GHz APs
const MACAddress everyone(0xFFFF'FFFF'FFFFull);

constexpr double step = 0.0005; // s between frames

Frame base(std::int64_t number, double time, std::int64_t type, std::int64_t frequency) {
    Frame frame;
    frame.number = number;
    frame.time = time;
    frame.typeSubtype = type;
    frame.length = 1200;
    frame.capturedLength = 1200;
    frame.radiotapLength = 40;
    frame.frequency = frequency;
    frame.signal = -55;
    frame.tsf = static_cast<std::int64_t>(time * 1e6);
    frame.rate.phy = 11;
    frame.rate.heMCS = 7;
    frame.rate.heNSTS = 2;
    frame.rate.heBandwidthRU = 2;
    frame.rate.heGI = 0;
    return frame;
}

Frame dataFrame(std::int64_t i, double time, MACAddress ra, MACAddress ta, MACAddress bssid, std::int64_t frequency) {
    Frame data = base(i, time, 40, frequency);
    data.tid = 0;
    data.isProtected = true;
    data.sequence = i % 4096;
    data.ra = ra;
    data.ta = ta;
    data.bssid = bssid;
    return data;
}

Frame blockAck(std::int64_t i, double time, MACAddress ra, MACAddress ta, std::int64_t frequency) {
    Frame ack = base(i, time, 25, frequency);
    ack.ra = ra;
    ack.ta = ta;
    ack.length = 60;
    ack.blockAckType = 2;
    ack.blockAckTID = 0;
    ack.blockAckStart = (i - 15) % 4096;
    ack.blockAckBitmap = std::vector<std::uint8_t>{0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    return ack;
}

// Frame i of the generated session, 0.5 ms apart, with the radio that hears it.
RadioFrame frameAt(std::int64_t i) {
    const double time = 1.0 + step * static_cast<double>(i);
    const std::int64_t number = i + 1;
    if (i % 50 == 0) {
        const auto index = static_cast<std::uint64_t>((i / 50) % 20);
        const bool low = index >= 10;
        const MACAddress bssid(ap.rawValue() + index);
        Frame beacon = base(number, time, 8, low ? 2412 : 5180);
        beacon.ra = everyone;
        beacon.ta = bssid;
        beacon.bssid = bssid;
        beacon.sequence = (i / 1000) % 4096;
        beacon.signal = -40 - static_cast<std::int64_t>(index);
        ManagementBody body;
        body.beaconInterval = 100;
        body.elements.dsChannel = low ? 1 : 36;
        body.elements.ssid = SSID{{'l', 'a', 'b'}};
        beacon.management = Indirect<ManagementBody>(std::move(body));
        return {low ? Radio::capB : Radio::capA, std::move(beacon)};
    }
    // 50 other stations of the client's AP and of the 2.4 GHz AP.
    const MACAddress station(0x0200'0000'1000ull + static_cast<std::uint64_t>((i / 10) % 50));
    switch (i % 10) {
    case 3:
        return {Radio::capB, dataFrame(number, time, ap24, reference, ap24, 2412)};
    case 5:
        return {Radio::capB, blockAck(number, time, i % 20 == 5 ? reference : station, ap24, 2412)};
    case 7: {
        Frame group = dataFrame(number, time, everyone, ap, ap, 5180);
        group.isProtected = false;
        return {Radio::capA, std::move(group)};
    }
    case 9:
        return {Radio::capA, i % 20 == 9 ? dataFrame(number, time, ap, station, ap, 5180)
                                         : blockAck(number, time, station, ap, 5180)};
    default:
        break;
    }
    if (i % 16 == 0) return {Radio::capA, blockAck(number, time, ap, client, 5180)};
    if (i % 4 == 1) return {Radio::capA, dataFrame(number, time, ap, client, ap, 5180)};
    return {Radio::capA, dataFrame(number, time, client, ap, ap, 5180)};
}

CaptureStatus statusAt(std::int64_t i) {
    CaptureStats stats;
    stats.time = 1.0 + step * static_cast<double>(i);
    stats.received = i / 2;
    stats.dropped = i / 20000;
    stats.interfaceDropped = 0;
    return {CaptureStatus::Stats{stats}};
}

struct Session {
    SessionAnalyzer analyzer{std::set<MACAddress>{client}, std::set<MACAddress>{reference}};
    ReorderBuffer buffer{0.5, 5.0};
    std::vector<RadioFrame> capB; // waiting for their decoder's next batch
    std::int64_t next = 0;

    Session() { buffer.setRadios({Radio::capA, Radio::capB}); }

    // As the live runner hands them over: released frames go to the analyzer from the buffer's
    // slots, with no list in between.
    void deliver(RadioFrame&& frame) {
        buffer.add(std::move(frame), [this](const RadioFrame& out) { analyzer.add(out.frame, out.radio); });
    }
    void run(std::int64_t count) {
        run(count, [](std::int64_t i) { return frameAt(i); });
    }
    // Frames from `source`, as two decoders would hand them over.
    template <typename Source>
    void run(std::int64_t count, Source source) {
        for (std::int64_t end = next + count; next < end; ++next) {
            RadioFrame frame = source(next);
            if (next % 2000 == 0) {
                analyzer.addStatus(statusAt(next), Radio::capA, 1);
                analyzer.addStatus(statusAt(next), Radio::capB, 1);
            }
            if (frame.radio == Radio::capA) {
                deliver(std::move(frame));
                continue;
            }
            capB.push_back(std::move(frame));
            if (capB.size() < 64) continue;
            for (auto& waiting : capB) deliver(std::move(waiting));
            capB.clear();
        }
    }
    void finish() {
        for (auto& waiting : capB) deliver(std::move(waiting));
        capB.clear();
        buffer.drain([this](const RadioFrame& out) { analyzer.add(out.frame, out.radio); });
    }
};

void BM_SessionAnalyzerFrames(benchmark::State& state) {
    const auto count = state.range(0);
    // Generated beforehand: the decoders' work is not the analyzer's.
    std::vector<RadioFrame> frames;
    frames.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) frames.push_back(frameAt(i));
    for (auto _ : state) {
        Session session;
        session.run(count, [&](std::int64_t i) { return std::move(frames[static_cast<std::size_t>(i)]); });
        session.finish();
        benchmark::DoNotOptimize(session.analyzer.client->summary().frames);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SessionAnalyzerFrames)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A snapshot copy of the analyzer, then one more frame through the original.
void BM_SessionCopyThenFrame(benchmark::State& state) {
    Session session;
    session.run(state.range(0));
    session.finish();
    std::int64_t next = session.next;
    for (auto _ : state) {
        const SessionAnalyzer snapshot = session.analyzer;
        const RadioFrame frame = frameAt(next++);
        session.analyzer.add(frame.frame, frame.radio);
        benchmark::DoNotOptimize(snapshot.anomalies.size());
    }
}
BENCHMARK(BM_SessionCopyThenFrame)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

// A recording of `count` frames as the loader builds it: all of capA's frames, then all of
// capB's, with a status line per radio every 2000 frames, and searches, sleeps, deaf stretches and
// 1,000 detachments spread over the session.
std::shared_ptr<const ReplayRecording> recordingOf(std::int64_t count) {
    FrameStore frames;
    for (const auto radio : allRadios)
        for (std::int64_t i = 0; i < count; ++i)
            if (auto frame = frameAt(i); frame.radio == radio) frames.push_back(std::move(frame));
    std::vector<RadioStatus> statuses;
    for (const auto radio : allRadios)
        for (std::int64_t i = 0; i < count; i += 2000) {
            auto status = statusAt(i);
            statuses.push_back({radio, status, std::get<CaptureStatus::Stats>(status.value).stats.time, 1});
        }
    const double length = step * static_cast<double>(count);
    std::vector<SessionAnalyzer::ClientSearch> searches;
    std::vector<TimeWindow> sleeps;
    std::vector<SessionAnalyzer::DeafStretch> deaf;
    for (int k = 0; k < 100; ++k) {
        const double at = 1.0 + length * k / 100;
        searches.push_back({at, at + 0.1, at + 0.2, ap, false});
        sleeps.push_back({at + 0.3, at + 0.4});
        deaf.push_back({k % 2 ? Radio::capA : Radio::capB, {at + 0.5, at + 0.6}, false});
    }
    std::vector<TimeWindow> detachments;
    for (int k = 0; k < 1000; ++k) {
        const double at = 1.0 + length * k / 1000;
        detachments.push_back({at, at + length / 2000});
    }
    return ReplayRecording::init(std::move(frames), std::move(statuses), std::move(searches), std::move(sleeps),
                                 std::move(detachments), std::move(deaf));
}

// A recording played to its end in steps of 0.25 s with a snapshot copy of the analyzer at every
// step, as the replay engine plays it (making the recording not counted).
void BM_ReplayPlayedInSteps(benchmark::State& state) {
    const auto count = state.range(0);
    const auto recording = recordingOf(count);
    for (auto _ : state) {
        ReplayPlayer player(recording, std::set<MACAddress>{client}, std::set<MACAddress>{reference});
        for (double t = *recording->start(); !player.atEnd(); t += 0.25) {
            player.play(t);
            const SessionAnalyzer snapshot = player.analyzer();
            benchmark::DoNotOptimize(snapshot.anomalies.size());
        }
        player.finish();
        benchmark::DoNotOptimize(player.analyzer().client->summary().frames);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ReplayPlayedInSteps)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// One step of 0.25 s and a snapshot copy, after a replay of the given number of frames.
void BM_ReplayCopyThenStep(benchmark::State& state) {
    const auto played = state.range(0);
    const auto recording = recordingOf(played + 200'000);
    ReplayPlayer player(recording, std::set<MACAddress>{client}, std::set<MACAddress>{reference});
    double t = recording->frames[static_cast<std::size_t>(played)].frame.time;
    player.play(t);
    for (auto _ : state) {
        t += 0.25;
        player.play(t);
        const SessionAnalyzer snapshot = player.analyzer();
        benchmark::DoNotOptimize(snapshot.anomalies.size());
    }
}
BENCHMARK(BM_ReplayCopyThenStep)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond)->Iterations(300);

// Kilobytes of one line of /proc/self/status ("VmRSS", "VmHWM"); 0 when it cannot be read.
double statusKilobytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(key + ":")) return std::stod(line.substr(key.size() + 1));
    return 0;
}

// Making the recording, sorting included, from frames in the loader's order. peakOverFrames is the
// resident peak while making it against the memory of the frames alone (both above the resident
// size before the frames were made).
void BM_ReplayRecordingInit(benchmark::State& state) {
    double peakOverFrames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double before = statusKilobytes("VmRSS");
        FrameStore frames;
        for (const auto radio : allRadios)
            for (std::int64_t i = 0; i < state.range(0); ++i)
                if (auto frame = frameAt(i); frame.radio == radio) frames.push_back(std::move(frame));
        const double framesAlone = statusKilobytes("VmRSS") - before;
        std::ofstream("/proc/self/clear_refs") << "5"; // resets the resident peak to the present size
        state.ResumeTiming();
        const auto recording = ReplayRecording::init(std::move(frames), {}, {}, {}, {}, {});
        benchmark::DoNotOptimize(recording->frames.size());
        state.PauseTiming();
        if (framesAlone > 0) peakOverFrames = (statusKilobytes("VmHWM") - before) / framesAlone;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["peakOverFrames"] = peakOverFrames;
}
BENCHMARK(BM_ReplayRecordingInit)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace veltrane

BENCHMARK_MAIN();
