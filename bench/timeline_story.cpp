// A new snapshot applied to a shown Story tab of 1,000 lines, on the offscreen platform, inside a
// scrolling page as the Timeline pane shows it: the story's layout and the paint of what changed
// included. Cases:
// - newLine: the open last phase gains one line, the live session's usual second (the story of
//   1,000 lines is put back, untimed, before each round). `phases` 1 puts all lines in that one
//   phase, as a flood of deauthentications does; 50 spreads them over 50 phases of 20.
// - equal: a snapshot whose story holds the same phases in a box of its own (`shared` 0), or the
//   very same box (`shared` 1): nothing to draw.
// - flood: the open phase of a story of 10,000 lines gains 2,000 in one snapshot, as a live flood
//   of forged frames brings them, with the view at the story's top (`scrolled` 0) or at its end
//   (1). Target: at most 16 ms.
// - retime: a story of 10,000 lines over 50 phases written with a clock model whose offset moved
//   by 2 ms, then back. Target: a few milliseconds.
// Target: a few milliseconds for a new line, near zero for an equal story.

#include "OffscreenMain.hpp"
#include "TimelineStory.hpp"

#include "snapshot/SessionSnapshot.hpp"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <vector>

namespace veltrane {
namespace {

constexpr int lineCount = 1000;

StoryLine line(std::int64_t id, double time) {
    StoryLine l;
    l.id = id;
    l.time = time;
    l.text = id % 3 == 0 ? "Deauthenticated by the AP" : fmt::format("Roamed to AP-{} on channel 36", id % 17);
    if (id % 2 == 0) l.note = "reason 7 (class 3 frame received from nonassociated station)";
    l.severity = id % 3 == 0 ? TimelineEntry::Severity::failure : TimelineEntry::Severity::normal;
    l.mist = id % 5 == 0;
    l.entries = {id};
    return l;
}

// `lines` lines over `phases` phases, the last one open.
std::vector<StoryPhase> story(int phases, int lines) {
    std::vector<StoryPhase> story;
    const int per = lines / phases;
    std::int64_t id = 0;
    for (int p = 0; p < phases; ++p) {
        StoryPhase phase;
        phase.id = p;
        phase.title = p % 2 == 0 ? "Connected" : "While connected";
        phase.start = 1700000000 + p * 100.0;
        for (int i = 0; i < per; ++i, ++id) phase.lines.push_back(line(id, phase.start + i * 0.1));
        phase.end = phase.lines.back().time;
        story.push_back(std::move(phase));
    }
    story.back().ongoing = true;
    return story;
}

SessionSnapshot snapshotOf(std::vector<StoryPhase> phases) {
    SessionSnapshot snapshot;
    snapshot.start = 1700000000;
    snapshot.now = phases.back().end;
    snapshot.story = std::move(phases);
    return snapshot;
}

struct Shown {
    explicit Shown(const SessionSnapshot& first) {
        area.resize(1200, 800);
        area.setWidgetResizable(true);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view = new TimelineStory(first);
        area.setWidget(view);
        area.show();
        // Laid out and painted whole before any round: the first passes over a thousand fresh
        // lines belong to the build, not to the snapshot a round applies.
        settle();
    }
    // The new snapshot, and every pass of the event loop it takes to lay out and paint.
    void apply(const SessionSnapshot& snapshot) {
        view->setSnapshot(snapshot);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
    }
    static void settle() {
        for (int pass = 0; pass < 4; ++pass) QApplication::processEvents();
    }
    QScrollArea area;
    TimelineStory* view = nullptr;
};

void BM_TimelineStoryNewLine(benchmark::State& state) {
    const int phases = static_cast<int>(state.range(0));
    const SessionSnapshot before = snapshotOf(story(phases, lineCount));
    auto grown = *before.story;
    auto& open = grown.back();
    open.lines.push_back(line(lineCount, open.end + 1));
    open.end += 1;
    SessionSnapshot after = before;
    after.story = std::move(grown);
    after.now = open.end;
    Shown shown(before);
    for (auto _ : state) {
        state.PauseTiming();
        shown.apply(before);
        state.ResumeTiming();
        shown.apply(after);
    }
    state.counters["lines"] = lineCount;
}
BENCHMARK(BM_TimelineStoryNewLine)->ArgName("phases")->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_TimelineStoryEqual(benchmark::State& state) {
    const bool shared = state.range(0) != 0;
    const SessionSnapshot first = snapshotOf(story(50, lineCount));
    SessionSnapshot again = first;
    if (!shared) again.story = std::vector<StoryPhase>(*first.story);
    Shown shown(first);
    int round = 0;
    for (auto _ : state) shown.apply(++round % 2 ? again : first);
    state.counters["lines"] = lineCount;
}
BENCHMARK(BM_TimelineStoryEqual)->ArgName("shared")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TimelineStoryFlood(benchmark::State& state) {
    constexpr int shownLines = 10'000;
    constexpr int newLines = 2'000;
    const SessionSnapshot before = snapshotOf(story(1, shownLines));
    auto grown = *before.story;
    auto& open = grown.back();
    for (int i = 0; i < newLines; ++i) open.lines.push_back(line(shownLines + i, open.end + 0.0005 * (i + 1)));
    open.end = open.lines.back().time;
    SessionSnapshot after = before;
    after.story = std::move(grown);
    after.now = open.end;
    Shown shown(before);
    if (state.range(0) != 0) {
        auto* bar = shown.area.verticalScrollBar();
        bar->setValue(bar->maximum());
        Shown::settle();
    }
    for (auto _ : state) {
        state.PauseTiming();
        shown.apply(before);
        state.ResumeTiming();
        shown.apply(after);
    }
    state.counters["lines"] = shownLines;
    state.counters["newLines"] = newLines;
}
BENCHMARK(BM_TimelineStoryFlood)->ArgName("scrolled")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TimelineStoryRetime(benchmark::State& state) {
    constexpr int lines = 10'000;
    SessionSnapshot first = snapshotOf(story(50, lines));
    SessionSnapshot moved = first;
    for (const double offset : {0.0, 0.002}) {
        SessionMetadata::Client watched;
        auto metadata = SessionMetadata::starting({watched}, ClockModel({ClockOffset{offset, 0.001, 1700000000}}),
                                                  EngineConfiguration::defaults(), 0.5);
        (offset == 0 ? first : moved).metadata = std::optional<SessionMetadata>(std::move(metadata));
    }
    Shown shown(first);
    int round = 0;
    for (auto _ : state) shown.apply(++round % 2 ? moved : first);
    state.counters["lines"] = lines;
}
BENCHMARK(BM_TimelineStoryRetime)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace veltrane

int main(int argc, char** argv) { return veltrane::bench::offscreenMain(argc, argv); }
