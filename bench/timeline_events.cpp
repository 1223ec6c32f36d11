// The events table's rows of a long session: which of 100,000 timeline entries a search and the
// filters keep, and the chips' counts over the whole timeline. Both run again on every keystroke
// in the search field and on every snapshot of a live session.

#include "TimelineTexts.hpp"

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

} // namespace

BENCHMARK_MAIN();
