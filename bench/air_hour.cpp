// An hour of a busy air through the session analyzer: 200 BSSs beaconing on both radios (100 on
// each, ten beacons a second each, with a BSS Load), 2,000 stations around the client probing every
// 30 s on either radio, and the client's data to its AP. A snapshot is built every second from a
// copy of the analyzer through one window scan, as a live session builds them, the one shown kept
// alive beside the one being built.
//
// Prints the memory held (the allocator's bytes in use after malloc_trim; for the snapshot runs the
// resident growth too) per BSS-second and per probing station, each measured
// as the difference of two runs of their own (the hour against its first tenth, 2,000 stations
// against 200), the snapshot build's time over the last minute against the first (and against the
// second, once the judged windows are as many as they stay), and Story::build of the last snapshot,
// both in the thread's processor time. Then a flood of 10,000 SSIDs, each its own BSSID beaconing
// ten times a second, for 60 s with a snapshot every second: the memory held at its end.
//
// Goals: at most 64 bytes a BSS-second, 256 bytes a station, the last minute's snapshots within 2
// times the first minute's, the flood below 200 MiB. Exits non-zero past any of them.
//
// Then what the rest of the air can grow, each priced the same way and printed without a goal: a
// neighbour on the client's AP whose uplink the AP's Block Acks answer ten times a second (a Block
// Ack tracker's second), a station the AP sends one Block Ack to and never again (a tracker and a
// served record made by one frame, as a forged flood of addresses makes them), and the serving
// BSS announcing a new channel in every beacon (the anomalies its announcements may add).
//
// Options: --seconds N shortens the hour (the goals stay); --flood-seconds N the flood; --part P
// runs one part only (bss, stations, hour, flood, others).

#include "hints/engine/WindowScan.hpp"
#include "overview/story/Story.hpp"
#include "snapshot/build/SnapshotBuild.hpp"

#include "../tests/VeltraneKit/analysis/FrameBuilder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <malloc.h>

namespace veltrane {
namespace {

using testing::FrameBuilder;
namespace FrameType = testing::FrameType;

const MACAddress broadcast(0xFFFF'FFFF'FFFFull);
const MACAddress client(0x02'00'00'00'00'01ull);
constexpr std::uint64_t bssBase = 0x0A'00'00'00'00'00ull;
constexpr std::uint64_t stationBase = 0x06'00'00'00'00'00ull;
constexpr std::int64_t capAMHz = 5180; // channel 36
constexpr std::int64_t capBMHz = 2437; // channel 6

// Bytes resident after the allocator gave back what it could.
double residentBytes() {
    ::malloc_trim(0);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) * 1024.0;
    return 0;
}

// Bytes the allocator has handed out and not got back: what the state holds, without the pages a
// freed frame leaves resident among live ones, which make the resident size of a few megabytes
// say little about one station.
double heldBytes() {
    ::malloc_trim(0);
    const auto info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// The thread's processor time: the builds run on this thread, and other programs on a loaded machine
// would otherwise stretch some minutes of the hour more than others.
double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

Elements beaconElements(std::uint64_t index, bool fiveGHz, std::int64_t second,
                        std::optional<std::int64_t> announced = std::nullopt) {
    Elements e;
    const auto name = fmt::format("office-{}", index);
    e.ssid = SSID{std::vector<std::uint8_t>(name.begin(), name.end())};
    e.dsChannel = fiveGHz ? 36 : 6;
    e.bssLoad = BSSLoad{static_cast<std::int64_t>(index % 20), (second * 7 + static_cast<std::int64_t>(index)) % 256, 0};
    if (announced) e.channelSwitch = ChannelSwitch{1, *announced, std::nullopt, 5};
    return e;
}

// One beacon of BSS `index` (even ones on capA at 5 GHz, odd ones on capB at 2.4 GHz).
RadioFrame beacon(std::uint64_t index, double time, std::int64_t second, std::int64_t sequence,
                  std::int64_t beaconsPerSecond, bool announcing = false) {
    const bool fiveGHz = index % 2 == 0;
    const MACAddress bssid(bssBase + index);
    // The client's AP announces in every beacon a channel other than the one before.
    std::optional<std::int64_t> announced;
    if (announcing && index == 0) announced = 40 + 4 * (sequence % 8);
    // The beacon interval of the rate: a beacon missed is a gap, and none is missed here.
    Frame frame = FrameBuilder::beacon(bssid, beaconElements(index, fiveGHz, second, announced))
                      .beaconInterval(1'000 / beaconsPerSecond)
                      .time(time)
                      .frequency(fiveGHz ? capAMHz : capBMHz)
                      .signal(-40 - static_cast<std::int64_t>((index * 7 + static_cast<std::uint64_t>(second)) % 50))
                      .sequence(sequence % 4096)
                      .length(300);
    return {fiveGHz ? Radio::capA : Radio::capB, std::move(frame)};
}

RadioFrame probe(std::uint64_t station, double time, std::int64_t sequence) {
    const bool fiveGHz = station % 2 == 0;
    Elements e;
    e.ssid = SSID{};
    Frame frame = FrameBuilder::management(FrameType::probeRequest, broadcast, MACAddress(stationBase + station), broadcast,
                                           std::move(e))
                      .time(time)
                      .frequency(fiveGHz ? capAMHz : capBMHz)
                      .signal(-75)
                      .sequence(sequence % 4096)
                      .length(120);
    return {fiveGHz ? Radio::capA : Radio::capB, std::move(frame)};
}

RadioFrame clientData(double time, std::int64_t sequence) {
    const MACAddress ap(bssBase);
    Frame frame = FrameBuilder::data(ap, client, ap).time(time).frequency(capAMHz).signal(-50).sequence(sequence % 4096).length(600);
    return {Radio::capA, std::move(frame)};
}

struct Air {
    std::int64_t bsss = 0;
    std::int64_t beaconsPerSecond = 1;
    std::int64_t stations = 0;
    std::int64_t seconds = 0;
    bool clientTraffic = true;
    std::int64_t neighbours = 0;      ///< stations on the client's AP, ten Block Acks a second each
    std::int64_t onceAcked = 0;       ///< stations the client's AP sends one Block Ack to, spread over the air
    bool announcing = false;          ///< the client's AP announces another channel in every beacon
};

// A compressed Block Ack of the client's AP (BSS 0) to `station` for eight MPDUs of TID 0, one of
// every eighth Block Ack's missing.
RadioFrame neighbourBlockAck(MACAddress station, double time, std::int64_t count) {
    std::vector<std::uint8_t> bitmap(8, 0);
    bitmap[0] = count % 8 == 0 ? 0x7F : 0xFF;
    Frame frame = FrameBuilder(FrameType::blockAck)
                      .ta(MACAddress(bssBase))
                      .ra(station)
                      .compressedBlockAck(0, (count * 8) % 4096, std::move(bitmap))
                      .time(time)
                      .frequency(capAMHz)
                      .signal(-50)
                      .length(60);
    return {Radio::capA, std::move(frame)};
}

// The Block Acks of second `s` to the neighbours and to the once-acked stations, in time order,
// between `start` and the second's end.
std::vector<RadioFrame> blockAcksOf(const Air& air, std::int64_t s, double start) {
    std::vector<RadioFrame> out;
    const auto onceEach = air.onceAcked / std::max<std::int64_t>(1, air.seconds);
    const auto perSecond = air.neighbours * 10 + onceEach;
    out.reserve(static_cast<std::size_t>(perSecond));
    std::int64_t n = 0;
    const auto timeOf = [&] { return start + (static_cast<double>(n++) + 0.5) / static_cast<double>(perSecond + 1); };
    for (std::int64_t round = 0; round < 10; ++round)
        for (std::int64_t i = 0; i < air.neighbours; ++i)
            out.push_back(neighbourBlockAck(MACAddress(stationBase + 0x10'0000ull + static_cast<std::uint64_t>(i)), timeOf(),
                                            s * 10 + round));
    for (std::int64_t i = 0; i < onceEach; ++i)
        out.push_back(neighbourBlockAck(MACAddress(stationBase + 0x20'0000ull + static_cast<std::uint64_t>(s * onceEach + i)),
                                        timeOf(), 1));
    return out;
}

// Every frame of second `s` in time order.
void feedSecond(SessionAnalyzer& analyzer, const Air& air, std::int64_t s) {
    const double start = 1'000.0 + static_cast<double>(s);
    const auto perSecond = air.bsss * air.beaconsPerSecond;
    const std::int64_t probesEach = 30; // s between one station's probes
    const auto probers = air.stations / probesEach + (air.stations % probesEach > s % probesEach ? 1 : 0);
    const auto total = perSecond + probers + (air.clientTraffic ? 10 : 0);
    std::int64_t slot = 0;
    const auto timeOf = [&] { return start + static_cast<double>(slot++) / static_cast<double>(total + 1); };
    std::int64_t prober = s % probesEach;
    std::int64_t k = 0;
    // The Block Acks go in among the rest by time, each before the first later frame.
    const auto blockAcks = air.neighbours > 0 || air.onceAcked > 0 ? blockAcksOf(air, s, start) : std::vector<RadioFrame>{};
    std::size_t nextBlockAck = 0;
    const auto upTo = [&](double time) {
        for (; nextBlockAck < blockAcks.size() && blockAcks[nextBlockAck].frame.time <= time; ++nextBlockAck)
            analyzer.add(blockAcks[nextBlockAck].frame, blockAcks[nextBlockAck].radio);
    };
    const auto add = [&](const RadioFrame& frame) {
        upTo(frame.frame.time);
        analyzer.add(frame.frame, frame.radio);
    };
    for (std::int64_t b = 0; b < perSecond; ++b) {
        const auto index = static_cast<std::uint64_t>(b % air.bsss);
        const auto round = b / air.bsss;
        add(beacon(index, timeOf(), s, s * air.beaconsPerSecond + round, air.beaconsPerSecond, air.announcing));
        // The stations' probes and the client's data between the beacons.
        while (k * perSecond < (b + 1) * (probers + 10) && k < probers + 10) {
            if (k < probers && prober < air.stations) {
                add(probe(static_cast<std::uint64_t>(prober), timeOf(), s));
                prober += probesEach;
            } else if (k >= probers && air.clientTraffic) {
                add(clientData(timeOf(), s * 10 + k));
            }
            ++k;
        }
    }
    for (; k < probers; ++k, prober += probesEach) {
        add(probe(static_cast<std::uint64_t>(prober), timeOf(), s));
    }
    upTo(start + 1.0);
}

SessionAnalyzer freshAnalyzer() { return SessionAnalyzer(std::set<MACAddress>{client}, std::nullopt); }

// The records that a BSS's seconds and a station's frames leave in the state, counted after a feed:
// which containers the held bytes lie in.
struct Records {
    std::size_t entries = 0;         ///< the BSS table's
    std::size_t signalSeconds = 0;   ///< every entry's signalBySecond
    std::size_t loadSeconds = 0;     ///< utilizationBySecond
    std::size_t signalBlocks = 0;    ///< signalBeforeBlock
    std::size_t groupSeconds = 0;    ///< GroupTraffic's seconds
    std::size_t groupHeard = 0;      ///< the APs heard in them, every second's
    std::size_t transmitters = 0;    ///< FrameSummary's, both radios
    std::size_t listening = 0;       ///< the table's beacon listening, last frames and listening starts
    std::size_t served = 0;
    std::size_t trackers = 0;        ///< other stations' Block Ack trackers
    std::size_t anomalies = 0;
};

Records recordsOf(const SessionAnalyzer& analyzer) {
    Records r;
    r.entries = analyzer.table.entries.size();
    for (const auto& [bssid, entry] : analyzer.table.entries) {
        r.signalSeconds += entry.signalBySecond.size();
        r.loadSeconds += entry.utilizationBySecond.size();
        r.signalBlocks += entry.signalBeforeBlock.size();
    }
    r.groupSeconds = analyzer.groupTraffic.seconds.size();
    for (const auto& second : analyzer.groupTraffic.seconds) r.groupHeard += second.heard->size() + second.counts->size();
    for (const auto& slot : analyzer.frames.slots)
        if (slot) r.transmitters += slot->transmitters->size();
    r.listening = analyzer.table.beaconListening->size() + analyzer.table.lastFrame.size() +
                  analyzer.table.listeningSince.size();
    r.served = analyzer.served.size();
    r.trackers = analyzer.others.trackers->size();
    r.anomalies = analyzer.anomalies.size();
    return r;
}

std::string describe(const Records& r) {
    return fmt::format("table entries {}, signal seconds {}, load seconds {}, signal blocks {}, group-traffic seconds {} "
                       "with {} APs listed, transmitters {}, listening records {}, served {}, Block Ack trackers {}, "
                       "anomalies {}",
                       r.entries, r.signalSeconds, r.loadSeconds, r.signalBlocks, r.groupSeconds, r.groupHeard,
                       r.transmitters, r.listening, r.served, r.trackers, r.anomalies);
}

// Bytes the air's state holds after `air.seconds` seconds, without snapshots, against what it held
// before; `records`, when given, gets what the state counts then.
double heldAfter(const Air& air, Records* records = nullptr) {
    const double before = heldBytes();
    auto analyzer = std::make_unique<SessionAnalyzer>(freshAnalyzer());
    for (std::int64_t s = 0; s < air.seconds; ++s) feedSecond(*analyzer, air, s);
    const double after = heldBytes();
    if (records) *records = recordsOf(*analyzer);
    return after - before;
}

struct SnapshotRun {
    double held = 0;
    double resident = 0;
    double firstMinute = 0; ///< mean build time, s
    double lastMinute = 0;
    double secondMinute = 0; ///< once the judged windows are as many as they stay; 0 in a short air
    double story = 0;       ///< Story::build of the last snapshot, s
};

// The air with a snapshot every second, the last two alive.
SnapshotRun withSnapshots(const Air& air) {
    SnapshotRun run;
    const double before = heldBytes();
    const double residentBefore = residentBytes();
    auto analyzer = std::make_unique<SessionAnalyzer>(freshAnalyzer());
    // A live session's builds judge its windows through one scan, which keeps the windows judged
    // before.
    WindowScan scan;
    std::deque<SessionSnapshot> alive;
    const std::int64_t minute = std::min<std::int64_t>(60, std::max<std::int64_t>(1, air.seconds / 2));
    double first = 0;
    double second = 0;
    double last = 0;
    for (std::int64_t s = 0; s < air.seconds; ++s) {
        feedSecond(*analyzer, air, s);
        const double begun = threadSeconds();
        alive.push_back(SnapshotBuild::build(*analyzer, std::nullopt, HintConfiguration::defaults(), std::nullopt,
                                             std::nullopt, std::nullopt, 1'000.0, 1'001.0 + static_cast<double>(s),
                                             false, false, &scan));
        const double took = threadSeconds() - begun;
        if (s < minute) first += took;
        if (s >= minute && s < 2 * minute) second += took;
        if (s >= air.seconds - minute) last += took;
        if (alive.size() > 2) alive.pop_front();
    }
    run.firstMinute = first / static_cast<double>(minute);
    run.lastMinute = last / static_cast<double>(minute);
    if (air.seconds >= 3 * minute) run.secondMinute = second / static_cast<double>(minute);
    const double begun = threadSeconds();
    const auto story = Story::build(alive.back());
    run.story = threadSeconds() - begun;
    std::size_t lines = 0;
    for (const auto& phase : story) lines += phase.lines.size();
    std::fputs(fmt::format("  story: {} phases, {} lines\n", story.size(), lines).c_str(), stdout);
    run.held = heldBytes() - before;
    run.resident = residentBytes() - residentBefore;
    return run;
}

std::int64_t option(int argc, char** argv, const std::string& name, std::int64_t fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == name) return std::atoll(argv[i + 1]);
    return fallback;
}

bool runs(int argc, char** argv, const std::string& part) {
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == std::string("--part")) return argv[i + 1] == part;
    return true;
}

} // namespace
} // namespace veltrane

int main(int argc, char** argv) {
    using namespace veltrane;
    const auto seconds = option(argc, argv, "--seconds", 3'600);
    const auto floodSeconds = option(argc, argv, "--flood-seconds", 60);
    bool met = true;
    const auto verdict = [&](bool ok) {
        met = met && ok;
        return ok ? "met" : "MISSED";
    };
    const auto print = [](const std::string& line) { std::fputs((line + "\n").c_str(), stdout); };
    constexpr double mebibyte = 1024.0 * 1024.0;

    // What one more second of a BSS costs: the whole air against its first tenth, so that what a
    // BSS costs once does not count as its seconds'.
    if (runs(argc, argv, "bss")) {
        const Air air{200, 10, 0, seconds, false};
        Records records;
        const double held = heldAfter(air, &records);
        const double early = heldAfter(Air{200, 10, 0, seconds / 10, false});
        const double perSecond = (held - early) / static_cast<double>(air.bsss * (seconds - seconds / 10));
        print(fmt::format("200 BSSs for {} s: {:.1f} MiB held, {:.1f} MiB after {} s; {:.1f} bytes a BSS-second (goal: at "
                          "most 64) {}",
                          seconds, held / mebibyte, early / mebibyte, seconds / 10, perSecond, verdict(perSecond <= 64)));
        print("  records: " + describe(records));
    }
    // What one more station costs: the stations of the hour against 200 of them over as long.
    if (runs(argc, argv, "stations")) {
        const Air air{0, 1, 2'000, seconds, false};
        Records records;
        const double held = heldAfter(air, &records);
        const double few = heldAfter(Air{0, 1, 200, seconds, false});
        const double perStation = (held - few) / static_cast<double>(air.stations - 200);
        print(fmt::format("2,000 probing stations for {} s: {:.1f} MiB held, {:.1f} MiB with 200; {:.0f} bytes a station "
                          "(goal: at most 256) {}",
                          seconds, held / mebibyte, few / mebibyte, perStation, verdict(perStation <= 256)));
        print("  records: " + describe(records));
    }
    if (runs(argc, argv, "hour")) {
        const auto run = withSnapshots(Air{200, 10, 2'000, seconds, true});
        const double ratio = run.firstMinute > 0 ? run.lastMinute / run.firstMinute : 0;
        print(fmt::format("the air with a snapshot a second, 2 alive: {:.1f} MiB held, {:.1f} MiB more resident",
                          run.held / mebibyte, run.resident / mebibyte));
        print(fmt::format("snapshot build: {:.2f} ms in the first minute, {:.2f} ms in the last, ratio {:.2f} (goal: at "
                          "most 2) {}",
                          run.firstMinute * 1e3, run.lastMinute * 1e3, ratio, verdict(ratio <= 2.0)));
        // The first minute judges fewer windows than any later one: a window is judged from its
        // 20 s on, and one is kept for the next build only a minute after its end.
        if (run.secondMinute > 0)
            print(fmt::format("  the second minute: {:.2f} ms, the last against it {:.2f}", run.secondMinute * 1e3,
                              run.lastMinute / run.secondMinute));
        print(fmt::format("story build of the last snapshot: {:.1f} ms", run.story * 1e3));
    }
    if (runs(argc, argv, "flood")) {
        const auto run = withSnapshots(Air{10'000, 10, 0, floodSeconds, true});
        const double held = std::max(run.held, run.resident);
        print(fmt::format("10,000 SSIDs beaconing 10 times a second for {} s, a snapshot a second: {:.1f} MiB held, {:.1f} "
                          "MiB more resident (goal: below 200) {}; snapshot build {:.0f} ms at the start, {:.0f} ms at the end",
                          floodSeconds, run.held / mebibyte, run.resident / mebibyte, verdict(held < 200.0 * mebibyte),
                          run.firstMinute * 1e3, run.lastMinute * 1e3));
    }
    // The rest of the air, around the client on its AP (BSS 0, its beacons and the client's data).
    if (runs(argc, argv, "others")) {
        const Air plain{1, 10, 0, seconds, true};
        const double base = heldAfter(plain);
        Air neighbours = plain;
        neighbours.neighbours = 50;
        Records records;
        const double held = heldAfter(neighbours, &records);
        Air early = neighbours;
        early.seconds = seconds / 10;
        const double heldEarly = heldAfter(early);
        const double perSecond = (held - heldEarly) / static_cast<double>(neighbours.neighbours * (seconds - seconds / 10));
        print(fmt::format("50 neighbours on the client's AP, 10 Block Acks a second each, for {} s: {:.1f} MiB held over "
                          "the client's air alone ({:.1f} MiB); {:.1f} bytes a tracker-second",
                          seconds, (held - base) / mebibyte, base / mebibyte, perSecond));
        print("  records: " + describe(records));

        Air once = plain;
        once.onceAcked = 100'000;
        const double heldOnce = heldAfter(once, &records);
        const auto sent = static_cast<double>(once.onceAcked / seconds * seconds);
        print(fmt::format("{:.0f} stations sent one Block Ack each by the client's AP over {} s: {} trackers kept, {:.1f} "
                          "MiB held over the client's air alone; {:.0f} bytes a station",
                          sent, seconds, records.trackers, (heldOnce - base) / mebibyte, (heldOnce - base) / sent));
        print("  records: " + describe(records));

        Air announcing = plain;
        announcing.announcing = true;
        const double heldAnnouncing = heldAfter(announcing, &records);
        const auto anomalies = static_cast<double>(records.anomalies);
        print(fmt::format("the client's AP announcing another channel in every beacon for {} s: {:.0f} anomalies, {:.1f} MiB "
                          "held over the client's air alone; {:.0f} bytes an anomaly",
                          seconds, anomalies, (heldAnnouncing - base) / mebibyte,
                          anomalies > 0 ? (heldAnnouncing - base) / anomalies : 0.0));
        print("  records: " + describe(records));
    }
    return met ? 0 : 1;
}
