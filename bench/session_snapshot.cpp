// The snapshot's timeline and the client's joins over the generated session of GeneratedSession.hpp
// stretched to one hour (1,000,000 frames 3.6 ms apart), with the client's life told among its
// frames: a join, a BTM request before each of 12 roams between two APs, a key handshake every
// 20 min, an AP disconnect every 10 min followed by an SA Query and a rejoin, and 500 Mist events.
// Reports the cost of TimelineEntry::build and Join::joins after 10,000, 100,000 and 1,000,000
// frames, per row and per join (items are rows or joins): the cost of one should not grow with the
// session. Likewise Series::build per analysis interval of the client's link, and the copy of a
// whole snapshot (facts and verdict judged, timeline, series and story made), which should cost the
// same whatever the session's length, and Story::build per timeline row of that snapshot.
//
// Over the same hour as a recording: SnapshotBuild::live of the running session through a window
// scan warmed 5 s of frames earlier, and the replay engine's 0.25 s playback step near the end and
// its choice of a trailing minute. Each reports, as "judging_ms", what the same facts and judging
// through an equally warm scan cost alone; the rest of the build is the difference.
//
// A forged flood: Story::build of a session whose client joined and then got 1,000, 4,000 or 16,000
// deauthentications with its AP's address at the wrong signal, 2,000 a second, all in one phase,
// with no Mist rows, 10 Mist rows over the flood, or one Mist row every 20 frames (each a
// deauthentication Mist reports with the flood's reason, 0.3 s after its frame). Items are the
// deauthentications: the cost of one at 16,000 should be at most 1.5 times that at 1,000.
// TimelineEntry::build over the same floods guards the timeline's share of a snapshot. The same
// floods without Mist rows with an encrypted SA Query from the client's address after each
// deauthentication: each deauthentication's line follows the queries of its second, which the
// line of the one before took already; `entries` counts what the story holds, which should grow
// as the pairs do. The queried floods again with one deauthentication's row out of order in the
// timeline, and with one more deauthentication without a time: either took every later line into
// a walk of its own, each line holding a copy of every query an earlier one took. Exits non-zero
// when a queried flood's pair at 16,000 costs more than 1.5 times one at 1,000.
#include "hints/engine/Judging.hpp"
#include "hints/rules/DisconnectRules.hpp"
#include "hints/engine/WindowScan.hpp"
#include "snapshot/build/ReplayEngine.hpp"
#include "snapshot/build/SnapshotBuild.hpp"
#include "overview/Join.hpp"
#include "overview/story/Story.hpp"
#include "snapshot/SessionSnapshot.hpp"
#include "snapshot/TimelineEntry.hpp"

#include "../tests/VeltraneKit/analysis/FrameBuilder.hpp"
#include "../tests/VeltraneKit/hints/facts/SessionFeed.hpp"
#include "GeneratedSession.hpp"
#include "HourSession.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace veltrane {
namespace {

using namespace generatedsession;
using testing::FrameBuilder;
namespace FrameType = testing::FrameType;
using namespace hoursession;

void BM_TimelineBuild(benchmark::State& state) {
    const auto& analyzer = sessionAfter(state.range(0));
    const double now = analyzer.lastFrameTime().value_or(0);
    std::vector<MistClientEvent> mist;
    for (const auto& event : mistEvents())
        if (*event.timestamp <= now) mist.push_back(event);
    APNames names;
    names.byRadio[APNames::radioKey(otherAP)] = "Stairs";
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto timeline = TimelineEntry::build(analyzer, mist, {}, std::nullopt, now, 0.15, {}, {}, {}, names, 0,
                                                   true, ClockModel());
        rows = timeline.size();
        benchmark::DoNotOptimize(timeline.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows));
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_TimelineBuild)->Arg(10'000)->Arg(100'000)->Arg(lastFrame)->Unit(benchmark::kMicrosecond);

void BM_Joins(benchmark::State& state) {
    const auto& link = *sessionAfter(state.range(0)).client;
    std::size_t joins = 0;
    for (auto _ : state) {
        const auto made = Join::joins(link.events(), link.eapExchanges(), link.keyHandshakes());
        joins = made.size();
        benchmark::DoNotOptimize(made.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(joins));
    state.counters["joins"] = static_cast<double>(joins);
}
BENCHMARK(BM_Joins)->Arg(10'000)->Arg(100'000)->Arg(lastFrame)->Unit(benchmark::kMicrosecond);

// Series::build of the session after `frames` frames, each build after `before()` (not timed);
// items are the client link's analysis intervals.
template <typename Before>
void seriesBuild(benchmark::State& state, Before before) {
    const auto& analyzer = sessionAfter(state.range(0));
    const double start = analyzer.frames.find(Radio::capA)->firstTime.value_or(0);
    const auto intervals = static_cast<std::int64_t>(analyzer.client->metrics().intervals().size());
    for (auto _ : state) {
        before(state);
        const auto series = Series::build(analyzer, std::nullopt, {}, start);
        benchmark::DoNotOptimize(series.airtime.size());
    }
    state.SetItemsProcessed(state.iterations() * intervals);
    state.counters["intervals"] = static_cast<double>(intervals);
}

void BM_SeriesBuild(benchmark::State& state) {
    seriesBuild(state, [](benchmark::State&) {});
}
BENCHMARK(BM_SeriesBuild)->Arg(10'000)->Arg(100'000)->Arg(lastFrame)->Unit(benchmark::kMicrosecond);

// The same with the caches emptied before each build, as a build finds them after the analyzer and
// everything else have run: the hot loop above keeps a short session's buckets in the cache and a
// long one's, megabytes spread over the heap, not.
void BM_SeriesBuildCold(benchmark::State& state) {
    std::vector<std::uint64_t> sweep(64u << 17); // 64 MB, beyond any last-level cache here
    std::uint64_t sum = 0;
    seriesBuild(state, [&](benchmark::State& timed) {
        timed.PauseTiming();
        for (auto& word : sweep) sum += ++word;
        benchmark::DoNotOptimize(sum);
        timed.ResumeTiming();
    });
}
BENCHMARK(BM_SeriesBuildCold)->Arg(10'000)->Arg(100'000)->Arg(lastFrame)->Unit(benchmark::kMicrosecond);


void BM_SnapshotCopy(benchmark::State& state) {
    const auto& snapshot = snapshotAfter(state.range(0));
    for (auto _ : state) {
        SessionSnapshot copy = snapshot;
        benchmark::DoNotOptimize(&copy);
    }
    state.counters["rows"] = static_cast<double>(snapshot.timeline->size());
}
BENCHMARK(BM_SnapshotCopy)->Arg(10'000)->Arg(100'000)->Arg(lastFrame)->Unit(benchmark::kNanosecond);

void BM_StoryBuild(benchmark::State& state) {
    const auto& snapshot = snapshotAfter(state.range(0));
    const auto rows = static_cast<std::int64_t>(snapshot.timeline->size());
    std::size_t phases = 0;
    for (auto _ : state) {
        const auto story = Story::build(snapshot);
        phases = story.size();
        benchmark::DoNotOptimize(story.data());
    }
    state.SetItemsProcessed(state.iterations() * rows);
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["phases"] = static_cast<double>(phases);
}
BENCHMARK(BM_StoryBuild)->Arg(10'000)->Arg(100'000)->Arg(lastFrame)->Unit(benchmark::kMicrosecond);

// ---- builds of the running session and of its recording ----

// The hour as a recording: every frame of the script, the statistics lines every 2000 frames.
const std::shared_ptr<const ReplayRecording>& hourRecording() {
    static const auto recording = [] {
        const auto frames = script();
        FrameStore store;
        std::vector<RadioStatus> statuses;
        for (std::int64_t i = 0; i < lastFrame; ++i) {
            const auto found = frames.frames().find(i);
            store.push_back(found != frames.frames().end() ? found->second : frameAt(i, spacing));
            if (i % 2000 == 0)
                for (const Radio radio : allRadios) statuses.push_back({radio, statusAt(i, spacing), timeOf(i), 1});
        }
        return ReplayRecording::init(std::move(store), std::move(statuses), {}, {}, {}, {});
    }();
    return recording;
}

const SessionMetadata& hourMetadata() {
    static const auto metadata = [] {
        SessionMetadata::Client watched;
        watched.address = client;
        return SessionMetadata::starting({watched}, ClockModel({{0.5, 0.01, 1.0}}), EngineConfiguration::defaults(),
                                         0.5);
    }();
    return metadata;
}

ReplayPlayer hourPlayer() {
    return ReplayPlayer(hourRecording(), std::set<MACAddress>{client}, std::nullopt, hourMetadata().configuration);
}

double milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The judging of a live build alone: the facts of the window and the whole session's report
// through the scan, and beside a window the whole session's facts and report too.
double judgingMilliseconds(const SessionAnalyzer& analyzer, const std::optional<TimeWindow>& window, WindowScan& scan) {
    const auto configuration = HintConfiguration::defaults();
    const ClockModel& clock = hourMetadata().clock;
    const auto began = std::chrono::steady_clock::now();
    const auto facts = HintFacts::collectWithMist(analyzer, window, std::nullopt, configuration, clock);
    benchmark::DoNotOptimize(HintEngine::judgeSession(facts, analyzer, configuration, clock, true, &scan));
    if (window) {
        const auto whole = HintFacts::collectWithMist(analyzer, std::nullopt, std::nullopt, configuration, clock);
        benchmark::DoNotOptimize(HintEngine::judgeSession(whole, analyzer, configuration, clock, true, &scan));
    }
    return milliseconds(std::chrono::steady_clock::now() - began);
}

// live() of the running session at its last frame, through a scan that last judged it 5 s of
// frames earlier (made again, untimed, for each build).
void BM_LiveWarmScan(benchmark::State& state) {
    const double end = timeOf(lastFrame - 1);
    auto player = hourPlayer();
    player.play(end - 5);
    const SessionAnalyzer earlier = player.analyzer();
    player.play(end);
    const SessionAnalyzer& analyzer = player.analyzer();
    const auto configuration = HintConfiguration::defaults();
    double judging = 0;
    for (auto _ : state) {
        state.PauseTiming();
        WindowScan scan;
        WindowScan alone;
        for (WindowScan* warmed : {&scan, &alone})
            SnapshotBuild::live(earlier, hourMetadata(), configuration, std::nullopt, WindowSelection::whole(), false,
                                warmed);
        judging += judgingMilliseconds(analyzer, std::nullopt, alone);
        state.ResumeTiming();
        const auto snapshot = SnapshotBuild::live(analyzer, hourMetadata(), configuration, std::nullopt,
                                                  WindowSelection::whole(), false, &scan);
        benchmark::DoNotOptimize(snapshot.timeline->data());
    }
    state.counters["judging_ms"] = judging / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LiveWarmScan)->Iterations(5)->Unit(benchmark::kMillisecond);

// An engine made from the recording and played to 30 s before its end, with a player and a scan
// beside it that have seen the same, for the judging share.
struct PlayedEngine {
    std::shared_ptr<ReplayEngine> engine =
        ReplayEngine::make(hourRecording(), hourMetadata(), HintConfiguration::defaults(), std::nullopt);
    ReplayPlayer player = hourPlayer();
    WindowScan scan;
    double at = timeOf(lastFrame - 1) - 30;

    PlayedEngine() {
        engine->seek(at).get();
        player.play(at);
        judgingMilliseconds(player.analyzer(), std::nullopt, scan);
    }
};

// One playback step: 0.25 s more of the recording played and the snapshot built.
void BM_ReplaySeekForward(benchmark::State& state) {
    PlayedEngine played;
    double judging = 0;
    for (auto _ : state) {
        played.at += 0.25;
        const auto snapshot = played.engine->seek(played.at).get();
        benchmark::DoNotOptimize(snapshot.timeline->data());
        state.PauseTiming();
        played.player.play(played.at);
        judging += judgingMilliseconds(played.player.analyzer(), std::nullopt, played.scan);
        state.ResumeTiming();
    }
    state.counters["judging_ms"] = judging / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReplaySeekForward)->Iterations(40)->UseRealTime()->Unit(benchmark::kMillisecond);

// The trailing minute chosen at the engine's position: nothing played, one build.
void BM_ReplaySelectTrailing(benchmark::State& state) {
    PlayedEngine played;
    const auto window = WindowSelection::trailing(60).window(played.engine->start(), played.at);
    double judging = 0;
    for (auto _ : state) {
        const auto snapshot = played.engine->select(WindowSelection::trailing(60)).get();
        benchmark::DoNotOptimize(snapshot.timeline->data());
        state.PauseTiming();
        judging += judgingMilliseconds(played.player.analyzer(), window, played.scan);
        state.ResumeTiming();
    }
    state.counters["judging_ms"] = judging / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReplaySelectTrailing)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- a forged deauthentication flood ----

constexpr double floodRate = 2000; // deauthentications a second
enum MistRows : std::int64_t { noMist, tenRows, everyTwentieth };
// What the flood holds beside its frames in time order: nothing more, one deauthentication's row
// moved to the flood's end in the timeline, or one more deauthentication that has no time.
enum OddEvent : std::int64_t { allInOrder, oneOutOfOrder, oneWithoutTime };

// The flood's snapshot, finished, with every member the story reads; and its Mist rows.
struct Flood {
    SessionSnapshot snapshot{SessionAnalyzer(std::nullopt, std::nullopt), nullptr, false};
    std::vector<MistClientEvent> mist;
};

const Flood& flood(std::int64_t deauths, std::int64_t rows, bool queries = false, std::int64_t odd = allInOrder) {
    static std::map<std::tuple<std::int64_t, std::int64_t, bool, std::int64_t>, Flood> made;
    const auto key = std::make_tuple(deauths, rows, queries, odd);
    if (const auto found = made.find(key); found != made.end()) return found->second;
    using testing::storyAP1;
    using testing::storyClient;
    std::vector<std::pair<Frame, Radio>> tape;
    testing::SessionFeed s;
    s.tape = &tape;
    const double floodEnd = 2 + static_cast<double>(deauths) / floodRate;
    s.beacons(0, floodEnd + 1, -50, -65);
    s.join(1, storyAP1);
    for (double t = 1.5; t < 2; t += 0.1) s.data(t, storyAP1, storyClient, storyAP1);
    Flood flood;
    const std::int64_t every = rows == everyTwentieth ? 20 : rows == tenRows ? std::max<std::int64_t>(1, deauths / 10) : 0;
    for (std::int64_t k = 0; k < deauths; ++k) {
        const double t = 2 + static_cast<double>(k) / floodRate;
        s.add(FrameBuilder::management(FrameType::deauthentication, storyClient, storyAP1, storyAP1)
                  .reasonCode(7)
                  .signal(-85)
                  .time(t));
        // An SA Query request's encrypted size: a 4-byte body behind CCMP's header and MIC.
        if (queries)
            s.add(FrameBuilder::management(FrameType::action, storyAP1, storyClient, storyAP1)
                      .isProtected()
                      .length(24 + 8 + 4 + 8)
                      .time(t + 0.0001));
        if (every && k % every == 0) {
            MistClientEvent event;
            event.type = "CLIENT_DEAUTHENTICATION";
            event.reasonCode = 7;
            event.bssid = storyAP1;
            event.timestamp = t + 0.3;
            flood.mist.push_back(event);
        }
    }
    std::stable_sort(tape.begin(), tape.end(), [](const auto& a, const auto& b) { return a.first.time < b.first.time; });
    if (odd == oneWithoutTime)
        tape.emplace_back(FrameBuilder::management(FrameType::deauthentication, storyClient, storyAP1, storyAP1)
                              .reasonCode(7)
                              .signal(-85)
                              .time(std::nan("")),
                          Radio::capA);
    for (const auto& [frame, radio] : tape) s.analyzer.add(frame, radio);

    const auto configuration = HintConfiguration::defaults();
    const ClockModel clock;
    SessionSnapshot snapshot(s.analyzer, nullptr, false);
    snapshot.hintConfiguration = configuration;
    snapshot.facts = HintFacts::collectWithMist(s.analyzer, std::nullopt, std::nullopt, configuration, clock);
    snapshot.report = HintEngine::judgeSession(*snapshot.facts, s.analyzer, configuration, clock, false);
    std::set<MACAddress> mistBSSIDs{storyAP1};
    snapshot.logoffs = HintEngine::endedDisconnects(s.analyzer, mistBSSIDs);
    snapshot.start = s.analyzer.frames.find(Radio::capA)->firstTime.value_or(0);
    snapshot.now = s.analyzer.lastFrameTime().value_or(snapshot.start);
    snapshot.finished = true;
    snapshot.timeline = TimelineEntry::build(s.analyzer, flood.mist, {}, *snapshot.logoffs, std::nullopt,
                                             configuration.slowRoam, {}, snapshot.facts->disconnectsNotFromAP,
                                             snapshot.facts->roams, {}, snapshot.now, false, clock);
    if (odd == oneOutOfOrder) {
        // The flood's first deauthentication row after its last one.
        auto rows = *snapshot.timeline;
        const auto isDeauth = [](const TimelineEntry& row) {
            return row.source == TimelineEntry::Source::ap && row.time >= 2;
        };
        const auto first = std::find_if(rows.begin(), rows.end(), isDeauth);
        const auto last = std::find_if(rows.rbegin(), rows.rend(), isDeauth).base();
        if (first != rows.end() && first < last) std::rotate(first, first + 1, last);
        snapshot.timeline = std::move(rows);
    }
    flood.snapshot = std::move(snapshot);
    return made.emplace(key, std::move(flood)).first->second;
}

void floodArguments(benchmark::internal::Benchmark* b) {
    for (const std::int64_t rows : {noMist, tenRows, everyTwentieth})
        for (const std::int64_t deauths : {1'000, 4'000, 16'000}) b->Args({deauths, rows});
    b->ArgNames({"deauths", "mist"});
}

void BM_StoryOfAFlood(benchmark::State& state) {
    const auto& snapshot = flood(state.range(0), state.range(1)).snapshot;
    std::size_t phases = 0;
    std::size_t lines = 0;
    for (auto _ : state) {
        const auto story = Story::build(snapshot);
        phases = story.size();
        lines = 0;
        for (const auto& phase : story) lines += phase.lines.size();
        benchmark::DoNotOptimize(story.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["phases"] = static_cast<double>(phases);
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["notFromAP"] = static_cast<double>(snapshot.facts->disconnectsNotFromAP.size());
}
BENCHMARK(BM_StoryOfAFlood)->Apply(floodArguments)->Unit(benchmark::kMillisecond);

void BM_TimelineOfAFlood(benchmark::State& state) {
    const auto& made = flood(state.range(0), state.range(1));
    const auto& snapshot = made.snapshot;
    const auto configuration = HintConfiguration::defaults();
    for (auto _ : state) {
        const auto timeline = TimelineEntry::build(*snapshot.analyzer, made.mist, {}, *snapshot.logoffs, std::nullopt,
                                                   configuration.slowRoam, {}, snapshot.facts->disconnectsNotFromAP,
                                                   snapshot.facts->roams, {}, snapshot.now, false, ClockModel());
        benchmark::DoNotOptimize(timeline.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["rows"] = static_cast<double>(snapshot.timeline->size());
}
BENCHMARK(BM_TimelineOfAFlood)->Apply(floodArguments)->Unit(benchmark::kMillisecond);

// The fastest story build of each queried flood a pair, by (pairs, odd event), for the goal: in the
// thread's processor time, which other programs on a loaded machine leave as it is.
std::map<std::pair<std::int64_t, std::int64_t>, double> queriedFloodSeconds;

double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_StoryOfAQueriedFlood(benchmark::State& state) {
    const auto& snapshot = flood(state.range(0), noMist, true, state.range(1)).snapshot;
    std::size_t lines = 0;
    std::size_t entries = 0;
    std::size_t queried = 0;
    double fastest = 0;
    for (auto _ : state) {
        const double begun = threadSeconds();
        const auto story = Story::build(snapshot);
        const double took = threadSeconds() - begun;
        fastest = fastest > 0 ? std::min(fastest, took) : took;
        lines = entries = queried = 0;
        for (const auto& phase : story)
            for (const auto& line : phase.lines) {
                ++lines;
                entries += line.entries.size();
                queried += line.note && line.note->str().find("SA Query from the client") != std::string::npos;
            }
        benchmark::DoNotOptimize(story.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["entriesPerPair"] = static_cast<double>(entries) / static_cast<double>(state.range(0));
    state.counters["queriedLines"] = static_cast<double>(queried);
    queriedFloodSeconds[{state.range(0), state.range(1)}] = fastest / static_cast<double>(state.range(0));
}
// Items are the pairs: linear when the time of one at 16,000 is at most 1.5 times that at 1,000,
// also with one event out of order (odd 1) or without a time (odd 2).
BENCHMARK(BM_StoryOfAQueriedFlood)
    ->ArgsProduct({{1'000, 2'000, 4'000, 8'000, 16'000}, {allInOrder, oneOutOfOrder, oneWithoutTime}})
    ->ArgNames({"pairs", "odd"})
    ->Unit(benchmark::kMillisecond);

// Whether the story of the queried floods stayed linear: a pair at 16,000 costs at most 1.5 times a
// pair at 1,000, for each kind of odd event measured at both ends.
bool queriedFloodsLinear() {
    bool met = true;
    static const char* const odds[] = {"all in order", "one out of order", "one without a time"};
    for (const std::int64_t odd : {allInOrder, oneOutOfOrder, oneWithoutTime}) {
        const auto small = queriedFloodSeconds.find({1'000, odd});
        const auto large = queriedFloodSeconds.find({16'000, odd});
        if (small == queriedFloodSeconds.end() || large == queriedFloodSeconds.end() || !(small->second > 0)) continue;
        const double ratio = large->second / small->second;
        const bool ok = ratio <= 1.5;
        met = met && ok;
        std::fputs(fmt::format("story of the queried flood, {}: a pair at 16,000 costs {:.2f} times one at 1,000 "
                               "(goal: at most 1.5) {}\n",
                               odds[odd], ratio, ok ? "met" : "MISSED")
                       .c_str(),
                   stdout);
    }
    return met;
}

} // namespace
} // namespace veltrane

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return veltrane::queriedFloodsLinear() ? 0 : 1;
}
