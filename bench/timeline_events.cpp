// The events table's rows of a long session: which of 100,000 timeline entries a search and the
// filters keep, and the chips' counts over the whole timeline. Both run again on every keystroke
// in the search field. And the Events tab shown on the offscreen platform taking the snapshot a
// live session brings every second, at 100,000 and 1,000,000 rows, with no search or with one:
// the same entries again, or one more at the end; the layout and paint included. Target: at most
// 4 ms, the same at both sizes.

#include "OffscreenMain.hpp"
#include "SessionStore.hpp"
#include "TimelineEvents.hpp"
#include "TimelineTexts.hpp"
#include "snapshot/build/SnapshotBuild.hpp"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <fmt/format.h>

namespace {

using namespace veltrane;

// A session's worth of entries: joins, keys, roams and data stalls with their words, some of them
// not in ASCII (an SSID, an AP's name).
std::vector<TimelineEntry> entries(std::int64_t count) {
    static const char* titles[] = {"Association request", "4-way M1", "Roamed", "Deauthentication", "EAP success",
                                   "Block Ack setup", "Search started", "Mist: Client roam"};
    std::vector<TimelineEntry> timeline;
    timeline.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        TimelineEntry e;
        e.id = i;
        e.time = 1000 + 0.05 * static_cast<double>(i);
        e.frame = 10 * i + 3;
        e.radio = i % 3 == 0 ? Radio::capB : Radio::capA;
        e.category = TimelineEntry::allCategories[static_cast<std::size_t>(i % 8)];
        e.severity = static_cast<TimelineEntry::Severity>(i % 4);
        e.title = titles[i % 8];
        e.detail = i % 5 == 0 ? fmt::format("to Café Ñandú {} · 10 dB weaker", i % 97)
                              : fmt::format("status 0 (success), AID {}", i % 2007);
        e.raw = fmt::format("wlan.fc.type_subtype == {}", i % 64);
        timeline.push_back(std::move(e));
    }
    return timeline;
}

void shownEntriesWithASearchAndTheChipCounts(benchmark::State& state) {
    const auto timeline = entries(state.range(0));
    TimelineRows::Filter filter;
    filter.categories.erase(TimelineEntry::Category::action);
    for (auto _ : state) {
        auto shown = TimelineRows::shownEntries(timeline, filter, " ñandú 4");
        auto counts = TimelineRows::chipCounts(timeline);
        benchmark::DoNotOptimize(shown.data());
        benchmark::DoNotOptimize(counts.data());
    }
}
BENCHMARK(shownEntriesWithASearchAndTheChipCounts)->Arg(100'000)->Unit(benchmark::kMillisecond);

void shownEntriesWithAnASCIISearch(benchmark::State& state) {
    const auto timeline = entries(state.range(0));
    const TimelineRows::Filter filter;
    for (auto _ : state) {
        auto shown = TimelineRows::shownEntries(timeline, filter, "ROAM");
        benchmark::DoNotOptimize(shown.data());
    }
}
BENCHMARK(shownEntriesWithAnASCIISearch)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The tab taking a snapshot after another, the timelines given their generations by the build's
// own step as a live session's builds give them: `added` 0 is a timeline made anew with the same
// entries, 1 one with one more entry at its end. Both at 100,000 and 1,000,000 rows, so that a cost
// growing with the session shows.
void nextSnapshotOnTheEventsTab(benchmark::State& state) {
    const auto count = state.range(0);
    const bool search = state.range(1) != 0;
    const bool added = state.range(2) != 0;
    SessionSnapshot before;
    before.timeline = entries(count);
    SnapshotBuild::followShown(before, std::nullopt);
    SessionSnapshot after = before;
    after.timeline = entries(count + (added ? 1 : 0));
    SnapshotBuild::followShown(after, SnapshotBuild::ShownTimeline{before.timeline, before.timelineChange});
    SessionStore::Parameters parameters;
    parameters.tsharkPath = "/bin/true";
    parameters.tsharkCheck = [](std::optional<std::string>) { return TsharkCheck{}; };
    SessionStore store(std::move(parameters));
    TimelineEvents view(store, before, search ? QStringLiteral("ñandú 4") : QString());
    view.resize(1200, 800);
    view.show();
    const auto settle = [] {
        for (int pass = 0; pass < 4; ++pass) QApplication::processEvents();
    };
    settle();
    for (auto _ : state) {
        state.PauseTiming();
        view.setSnapshot(before);
        settle();
        state.ResumeTiming();
        view.setSnapshot(after);
        settle();
    }
    state.counters["rows"] = static_cast<double>(count);
    state.counters["shown"] = static_cast<double>(view.shown().size());
}
BENCHMARK(nextSnapshotOnTheEventsTab)
    ->ArgNames({"rows", "search", "added"})
    ->ArgsProduct({{100'000, 1'000'000}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return veltrane::bench::offscreenMain(argc, argv); }
