// One client's link analyzer with its BSS table over a generated session: downlink data with the
// client's Block Acks, uplink data and the beacons of 20 APs. Reports frames per second on one
// core, and the cost of one snapshot copy followed by one frame after sessions of growing length.
#include "analysis/BSSTable.hpp"
#include "analysis/LinkAnalyzer.hpp"
#include "decode/Frame.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <vector>

namespace veltrane {
namespace {

const MACAddress client(0x0200'0000'0001ull);
const MACAddress ap(0x0200'0000'00AAull);

Frame base(std::int64_t number, double time, std::int64_t type) {
    Frame frame;
    frame.number = number;
    frame.time = time;
    frame.typeSubtype = type;
    frame.length = 1200;
    frame.capturedLength = 1200;
    frame.radiotapLength = 40;
    frame.frequency = 5180;
    frame.signal = -55;
    frame.tsf = static_cast<std::int64_t>(time * 1e6);
    frame.rate.phy = 11;
    frame.rate.heMCS = 7;
    frame.rate.heNSTS = 2;
    frame.rate.heBandwidthRU = 2;
    frame.rate.heGI = 0;
    return frame;
}

// Frame i of the generated session: 1 ms apart; every 16th frame a Block Ack from the client,
// every 50th a beacon of one of 20 APs, every 4th an uplink data frame, the rest downlink data.
Frame frameAt(std::int64_t i) {
    const double time = 1.0 + 0.001 * static_cast<double>(i);
    if (i % 50 == 0) {
        const MACAddress bssid(0x0200'0000'0100ull + static_cast<std::uint64_t>((i / 50) % 20));
        Frame beacon = base(i, time, 8);
        beacon.ra = MACAddress(0xFFFF'FFFF'FFFFull);
        beacon.ta = bssid;
        beacon.bssid = bssid;
        beacon.sequence = (i / 1000) % 4096;
        ManagementBody body;
        body.beaconInterval = 100;
        body.elements.dsChannel = 36;
        beacon.management = Indirect<ManagementBody>(std::move(body));
        return beacon;
    }
    if (i % 16 == 0) {
        Frame ack = base(i, time, 25);
        ack.ra = ap;
        ack.ta = client;
        ack.length = 60;
        ack.blockAckType = 2;
        ack.blockAckTID = 0;
        ack.blockAckStart = (i - 15) % 4096;
        ack.blockAckBitmap = std::vector<std::uint8_t>{0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
        return ack;
    }
    Frame data = base(i, time, 40);
    data.tid = 0;
    data.isProtected = true;
    data.sequence = i % 4096;
    if (i % 4 == 1) {
        data.ra = ap;
        data.ta = client;
    } else {
        data.ra = client;
        data.ta = ap;
    }
    data.bssid = ap;
    return data;
}

struct Session {
    BSSTable table;
    LinkAnalyzer analyzer{{client}, EngineConfiguration::defaults()};
    std::int64_t next = 0;

    void add(const Frame& frame) {
        table.add(frame, Radio::capA);
        analyzer.add(frame, Radio::capA, &table);
    }
    void run(std::int64_t count) {
        for (std::int64_t end = next + count; next < end; ++next) add(frameAt(next));
    }
};

void BM_LinkAnalyzerFrames(benchmark::State& state) {
    const auto count = state.range(0);
    std::vector<Frame> frames;
    frames.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) frames.push_back(frameAt(i));
    for (auto _ : state) {
        Session session;
        for (const auto& frame : frames) session.add(frame);
        benchmark::DoNotOptimize(session.analyzer.summary().frames);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_LinkAnalyzerFrames)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A snapshot copy of the analyzer, then one more frame through the original.
void BM_CopyThenFrame(benchmark::State& state) {
    Session session;
    session.run(state.range(0));
    std::int64_t next = session.next;
    for (auto _ : state) {
        const LinkAnalyzer snapshot = session.analyzer;
        const Frame frame = frameAt(next++);
        session.add(frame);
        benchmark::DoNotOptimize(snapshot.summary().frames);
    }
}
BENCHMARK(BM_CopyThenFrame)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace veltrane

BENCHMARK_MAIN();
