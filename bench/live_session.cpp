// The live path on one machine: two radios at 10,000 frames/s each for a minute, played in real
// time by the simulated sensor through the session's recorders (fsync), the pinned tshark decoding
// elements, the loop with the real plan in focus, the reorder buffer and the analyzer, with its
// ticks and snapshots. Reports per radio the frames per second analysed and recorded, the runner's
// decode lag over the seconds, the lag from a frame's arrival to the analyzer state a snapshot
// publishes and to the first snapshot that holds it, the buffer's late frames, the ticks' lateness,
// the loop thread's and the process's CPU share and the peak memory.
//
// Without the pinned tshark the benchmark is skipped.

#include "LiveCaptures.hpp"

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "capturefiles/PcapFile.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "host/Clock.hpp"
#include "host/Reaper.hpp"
#include "live/runner/LiveSession.hpp"
#include "recording/RecordingReservation.hpp"
#include "recording/SessionDirectory.hpp"
#include "sensor/SimulatedSensorLink.hpp"

#include "kit/TestKit.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

using namespace veltrane;
namespace tk = veltrane::testkit;
namespace fs = std::filesystem;

namespace {

using livecaptures::client;
using livecaptures::quantile;

constexpr double span = 60;      // s of recording
constexpr int perSecond = 10'000; // frames per radio

struct Folder {
    Folder() {
        char pattern[] = "/tmp/veltrane-bench-live-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        path = pattern;
        for (const Radio radio : {Radio::capA, Radio::capB}) livecaptures::write(path, radio, span, perSecond, "bench");
    }
    ~Folder() { fs::remove_all(path); }
    fs::path path;
};

double processCPU() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The CPU seconds so far of this process's thread of that name, if it runs.
std::optional<double> threadCPU(const std::string& name) {
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string threadName;
        if (!std::getline(comm, threadName) || threadName != name) continue;
        std::ifstream statFile(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
        // The name may hold spaces: the fields after it start past its closing parenthesis.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) return std::nullopt;
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) utime = std::stod(field);
            if (i == 15) stime = std::stod(field);
        }
        return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    return std::nullopt;
}

void BM_LiveSession(benchmark::State& state) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) {
        state.SkipWithError("the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle");
        return;
    }
    static const Folder folder;
    for (auto _ : state) {
        char pattern[] = "/tmp/veltrane-bench-live-rec-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        const fs::path recording = pattern;

        const auto clock = std::make_shared<SystemClock>();
        const auto link = std::make_shared<SimulatedSensorLink>(folder.path, true, clock, 1);
        LiveOptions options(client());
        options.claim.session = "bench";
        options.channel = SweepChannel{5180, 20, std::nullopt};
        options.sweepChannels = {{5180, 20, std::nullopt}, {5500, 20, std::nullopt}};
        options.record = RecordingReservation::create(recording / "live");
        options.duration = span - 3;

        std::vector<double> lags, analyzerLags, snapshotLags, tickGaps;
        std::optional<double> loopCPU;
        std::map<Radio, std::int64_t> late;
        std::optional<double> previousNewest, previousTick;
        std::optional<LiveUpdate::Finished> finished;
        const double cpuBefore = processCPU();
        const double started = clock->now();
        {
            LiveSession session(link, std::make_shared<TsharkDecoder>(*tshark, true), options, clock);
            auto stream = session.updates();
            // A loop that falls behind would reach the plan's finish only once it caught up: the
            // owner stops the session a few seconds after the recording's end instead.
            std::jthread stopper([&session, clock, started](std::stop_token stop) {
                try {
                    clock->sleepUntil(started + span + 5, stop);
                } catch (const std::exception&) {
                    return;
                }
                if (!stop.stop_requested()) session.stop();
            });
            while (auto update = stream.receive()) {
                // Read while the loop still runs: its thread is gone once the stream ends.
                if (const auto cpu = threadCPU("live-session")) loopCPU = cpu;
                if (const auto* second = std::get_if<LiveUpdate::Second>(&update->value)) {
                    // The first second carries the start's backlog.
                    if (previousTick)
                        for (const auto& [radio, lag] : second->second.lag) lags.push_back(lag);
                    if (previousTick) tickGaps.push_back(second->second.time - *previousTick - 1);
                    previousTick = second->second.time;
                    late = second->second.late;
                } else if (const auto* snapshot = std::get_if<LiveUpdate::Snapshot>(&update->value)) {
                    // A frame that arrived just after the previous snapshot's newest frame waits the
                    // longest for this one.
                    const auto newest = snapshot->analyzer.lastFrameTime();
                    if (previousTick && link->start->value()) {
                        const double now = clock->now();
                        const auto arrival = [&](double time) { return *link->start->value() + (time - link->origin); };
                        // Frames reach the loop ten thousand a second: the one after the newest in
                        // the published state came a tenth of a millisecond later and is not in it,
                        // so the newest's age is the lag from arrival to the analyzer.
                        if (newest) analyzerLags.push_back(now - arrival(*newest));
                        if (previousNewest) snapshotLags.push_back(now - arrival(*previousNewest));
                    }
                    if (newest) previousNewest = newest;
                } else if (auto* end = std::get_if<LiveUpdate::Finished>(&update->value)) {
                    finished = std::move(*end);
                }
            }
        }
        const double wall = clock->now() - started;
        const double cpu = processCPU() - cpuBefore;
        Reaper::shared().drain();
        if (!finished) {
            state.SkipWithError("the session did not finish");
            fs::remove_all(recording);
            return;
        }
        const SessionDirectory written(recording / "live");
        // A stopped capture's decode is cut short: frames already in a file but still in tshark at
        // that moment never reach the analyzer. The session's end does that to every radio, and
        // the focus to the capture it replaces: the records after the last analysed frame, and
        // those of captures replaced during the session, are counted apart.
        std::int64_t lost = 0, cut = 0, replaced = 0, missing = 0;
        const double linkStart = link->start->value().value_or(started);
        for (const Radio radio : {Radio::capA, Radio::capB}) {
            const auto* analyzed = finished->analyzer.frames.find(radio);
            const std::int64_t frames = analyzed ? analyzed->frames : 0;
            const auto pcap = written.readPcap(radio);
            const auto recorded = pcap ? static_cast<std::int64_t>(pcap->records.size()) : 0;
            std::int64_t withinSpan = 0;
            if (pcap && analyzed && analyzed->lastTime)
                withinSpan = std::count_if(pcap->records.begin(), pcap->records.end(),
                                           [&](const auto& record) {
                                               // A double of this size keeps a quarter microsecond.
                                               return static_cast<double>(record.nanoseconds) / 1e9 <=
                                                      *analyzed->lastTime + 5e-7;
                                           });
            lost += std::abs(withinSpan - frames);
            cut += recorded - withinSpan;
            // The files against what the sensor sent: after the first second (the start's captures
            // replaced by the focus, the records on their way at each stop left out), every frame
            // the sensor played up to the file's last record is in it.
            if (pcap && !pcap->records.empty()) {
                std::vector<std::int64_t> kept;
                kept.reserve(pcap->records.size());
                for (const auto& record : pcap->records) kept.push_back(record.nanoseconds);
                std::sort(kept.begin(), kept.end());
                const auto sent = PcapFile::read(folder.path / (std::string(rawValue(radio)) + ".pcap"));
                for (const auto& record : sent.records) {
                    const std::int64_t at = record.nanoseconds;
                    const double arrived = linkStart + (static_cast<double>(at) / 1e9 - link->origin);
                    if (arrived < started + 1 || at > kept.back()) continue;
                    if (!std::binary_search(kept.begin(), kept.end(), at)) ++missing;
                }
            }
            const auto& captures = finished->metadata.captures;
            for (std::size_t i = 0; pcap && i < captures.size(); ++i) {
                const auto& capture = captures[i];
                const bool later = std::any_of(captures.begin() + static_cast<std::ptrdiff_t>(i) + 1, captures.end(),
                                               [&](const auto& next) { return next.radio == radio; });
                if (capture.radio != radio || !later || !capture.ended) continue;
                replaced += std::count_if(pcap->records.begin(), pcap->records.end(), [&](const auto& record) {
                    const double arrived = linkStart + (static_cast<double>(record.nanoseconds) / 1e9 - link->origin);
                    return arrived >= capture.started && arrived <= *capture.ended;
                });
            }
            const std::string name(rawValue(radio));
            state.counters[name + " analysed/s"] = static_cast<double>(frames) / wall;
            state.counters[name + " recorded/s"] = static_cast<double>(recorded) / wall;
            state.counters[name + " late"] = static_cast<double>(late[radio]);
        }
        state.counters["lost"] = static_cast<double>(lost);
        state.counters["cut at stop"] = static_cast<double>(cut);
        state.counters["in replaced captures"] = static_cast<double>(replaced);
        state.counters["missing from files after 1 s"] = static_cast<double>(missing);
        state.counters["lag median s"] = quantile(lags, 0.5);
        state.counters["lag p99 s"] = quantile(lags, 0.99);
        state.counters["lag max s"] = quantile(lags, 1.0);
        state.counters["to analyzer p99 s"] = quantile(analyzerLags, 0.99);
        state.counters["to analyzer max s"] = quantile(analyzerLags, 1.0);
        state.counters["to snapshot p99 s"] = quantile(snapshotLags, 0.99);
        state.counters["to snapshot max s"] = quantile(snapshotLags, 1.0);
        state.counters["tick late max s"] = quantile(tickGaps, 1.0);
        state.counters["cpu share"] = cpu / wall;
        if (loopCPU) state.counters["loop cpu share"] = *loopCPU / wall;
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        state.counters["peak MiB"] = static_cast<double>(usage.ru_maxrss) / 1024;
        fs::remove_all(recording);
    }
}
BENCHMARK(BM_LiveSession)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
