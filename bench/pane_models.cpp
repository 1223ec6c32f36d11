// The Surroundings pane's models over a long session: 500 BSSs (100 AP radios of five BSSIDs on
// the 2.4 and 5 GHz primaries) and 5,000 or 20,000 captures with as many tunes. The views rebuild
// both for every snapshot, so each must stay far below a frame's time, and the cost must grow no
// faster than the metadata it walks.
//
// Target: at least 60 builds of each a second on one core at 20,000, and the 20,000 cost at most
// 4.4 times the 5,000 one.
//
// The serving cards, redrawn with the Surroundings pane: two serving links (a 20 MHz BSS on 2.4 GHz
// channel 1 and one on 5 GHz channel 36 at 80 MHz) over the same session at 20,000, each card
// searching the 100 BSSs of its network and the radios on and over its channel. Target: at least
// 60 builds of both cards a second on one core.
//
// The chain gap of a capture radio, redrawn with the Capture pane: 500 BSSs of 500 APs, each with
// five co-located neighbours that none shares, so every candidate is compared with every group
// member under all five rules (the worst case). Target: at least 60 searches a second on one core.

#include "panes/ChainGap.hpp"
#include "panes/ChannelLoad.hpp"
#include "panes/ContextRow.hpp"
#include "panes/ServingSummary.hpp"
#include "snapshot/SessionSnapshot.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

namespace veltrane {
namespace {

constexpr double t0 = 1767261600;

SessionSnapshot session(int captures) {
    using Kind = SessionMetadata::Capture::Kind;
    using Reason = SessionMetadata::Tune::Reason;
    constexpr std::array<int, 8> primaries{1, 6, 11, 36, 44, 100, 149, 161};
    const double length = captures * 2.0;

    SessionSnapshot snapshot;
    auto& table = snapshot.analyzer.mutate().table;
    for (int radio = 0; radio < 100; ++radio) {
        const int primary = primaries[static_cast<std::size_t>(radio) % primaries.size()];
        const auto band = primary < 14 ? Band::ghz24 : Band::ghz5;
        const auto channel = band == Band::ghz5 && radio % 3 == 0
                                 ? ChannelInfo::make(band, 36, 80, 5210)
                                 : ChannelInfo::make(band, primary, 20);
        for (int bss = 0; bss < 5; ++bss) {
            const MACAddress bssid(0x02'00'00'00'00'00ull + (static_cast<std::uint64_t>(radio) << 8) + static_cast<std::uint64_t>(bss));
            BSSEntry entry(bssid, t0);
            entry.sources = {BSSEntry::Source::beacon};
            entry.ssid = SSID{{'n', 'e', 't', static_cast<std::uint8_t>('0' + bss)}};
            entry.channel = channel;
            entry.lastSeen = t0 + length * (radio + 1) / 101.0;
            entry.signal.record(-50 - radio % 40);
            if (bss == 0) entry.bssLoad = BSSLoad{.stations = 3, .utilization = static_cast<std::int64_t>(radio), .availableCapacity = 0};
            table.entries.emplace(bssid, std::move(entry));
        }
    }
    SessionMetadata metadata;
    for (int i = 0; i < captures; ++i) {
        const double at = t0 + i * 2.0;
        const auto radio = i % 2 ? Radio::capB : Radio::capA;
        const auto kind = i % 3 == 0 ? Kind::discovery : i % 3 == 1 ? Kind::focus : Kind::context;
        SessionMetadata::Tune tune;
        tune.time = at - 0.2;
        tune.radio = radio;
        tune.primaryMHz = i % 2 ? 5180 : 2437;
        tune.widthMHz = 20;
        tune.reason = kind == Kind::discovery ? Reason::discovery() : Reason::serving();
        metadata.tunes.push_back(tune);
        SessionMetadata::Capture capture;
        capture.radio = radio;
        capture.kind = kind;
        capture.filter = "wlan addr2 02:00:00:00:00:00 or wlan addr1 02:cc:dd:ee:00:01";
        capture.started = at;
        capture.ended = at + 1.5;
        metadata.captures.push_back(capture);
    }
    snapshot.metadata = std::optional<SessionMetadata>(std::move(metadata));
    snapshot.start = t0;
    snapshot.now = t0 + length;
    return snapshot;
}

void networksTable(benchmark::State& state) {
    const auto snapshot = session(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(ContextRow::all(snapshot));
}
BENCHMARK(networksTable)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void channelChart(benchmark::State& state) {
    const auto snapshot = session(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(ChannelLoad::all(snapshot));
}
BENCHMARK(channelChart)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void servingCards(benchmark::State& state) {
    auto snapshot = session(static_cast<int>(state.range(0)));
    for (const std::uint64_t radio : {0ull, 3ull}) {
        ServingLink link;
        link.client = MACAddress(0x02'cc'dd'ee'00'01ull);
        link.bssid = MACAddress(0x02'00'00'00'00'00ull + (radio << 8));
        snapshot.links.push_back(link);
    }
    for (auto _ : state) benchmark::DoNotOptimize(ServingSummary::cards(snapshot));
}
BENCHMARK(servingCards)->Arg(20000)->Unit(benchmark::kMillisecond);

BSSTable chainTable() {
    BSSTable table;
    for (std::uint64_t ap = 0; ap < 500; ++ap) {
        const MACAddress bssid(0x02'00'00'00'00'00ull + (ap << 8));
        BSSEntry entry(bssid, t0);
        for (std::uint64_t k = 0; k < 5; ++k) {
            ReducedNeighbor neighbor;
            neighbor.bssid = MACAddress(0x0a'00'00'00'00'00ull + ((ap * 5 + k) << 8));
            neighbor.colocatedAP = true;
            entry.elements.mutate().reducedNeighbors.push_back(neighbor);
        }
        auto& chains = entry.chainSignal[Radio::capA];
        for (int i = 0; i < 30; ++i) {
            chains[0].record(-50);
            chains[1].record(-63);
        }
        table.entries.emplace(bssid, std::move(entry));
    }
    return table;
}

void chainGap(benchmark::State& state) {
    const auto table = chainTable();
    for (auto _ : state) benchmark::DoNotOptimize(ChainGap::find(Radio::capA, table));
}
BENCHMARK(chainGap)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace veltrane

BENCHMARK_MAIN();
