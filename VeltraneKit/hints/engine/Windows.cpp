#include "hints/engine/Judging.hpp"

#include "analysis/IntervalBuckets.hpp"
#include "session/SessionAnalyzer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltrane::HintEngine {

namespace {

// mergeWindows of `spans` with `fresh` added, both already merged: one pass, no sort. Of spans
// starting together either may come first; the merged stretch is the same.
void joinStretches(std::vector<TimeWindow>& spans, const std::vector<TimeWindow>& fresh) {
    const auto middle = static_cast<std::ptrdiff_t>(spans.size());
    spans.insert(spans.end(), fresh.begin(), fresh.end());
    std::inplace_merge(spans.begin(), spans.begin() + middle, spans.end(),
                       [](const TimeWindow& a, const TimeWindow& b) { return a.start < b.start; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (kept > 0 && spans[i].start <= spans[kept - 1].end)
            spans[kept - 1].end = std::max(spans[kept - 1].end, spans[i].end);
        else
            spans[kept++] = spans[i];
    }
    spans.resize(kept);
}

// The stretches of the session where something was heard or reported: the seconds the BSSs were
// heard in, the client's and reference's counted intervals and events, the first and last frame of
// each radio, and the side inputs. Sorted and merged; what it holds grows with the frames, not
// with the time between them.
std::vector<TimeWindow> heardStretches(const SessionAnalyzer& analyzer) {
    std::vector<TimeWindow> spans;
    // Most sources come in time order, one second or interval after the other: a span that starts
    // within the one before joins it at once, so the sort below sees runs rather than seconds.
    const auto add = [&](double from, double to) {
        if (!spans.empty() && from >= spans.back().start && from <= spans.back().end)
            spans.back().end = std::max(spans.back().end, to);
        else
            spans.push_back({from, to});
    };
    const auto point = [&](double t) {
        if (std::isfinite(t)) add(t, t);
    };
    const auto span = [&](double from, double to) {
        if (std::isfinite(from) && std::isfinite(to)) add(std::min(from, to), std::max(from, to));
    };
    for (const auto& slot : analyzer.frames.slots)
        if (slot) {
            if (slot->firstTime) point(*slot->firstTime);
            if (slot->lastTime) point(*slot->lastTime);
        }
    for (const auto* link : {analyzer.client ? &*analyzer.client : nullptr,
                             analyzer.reference ? &*analyzer.reference : nullptr}) {
        if (!link) continue;
        const LinkMetrics& metrics = link->metrics();
        const double interval = metrics.configuration.interval;
        const auto& buckets = metrics.buckets;
        const auto bucketSpan = [&](std::int64_t key) {
            const double start = IntervalBuckets::start(key, interval);
            span(start, start + interval);
        };
        if (buckets.unbroken()) {
            // A link counted in every interval since its first: its keys are known without reading
            // its buckets, which a long session's builds would touch every one of at each build.
            // Where every interval's start is exact, each one starts where the one before ends and
            // the run is one span, made without a step per interval.
            constexpr double exactBelow = 0x1p53;
            const double first = IntervalBuckets::start(buckets.firstKey(), interval);
            const double last = IntervalBuckets::start(buckets.lastKey(), interval);
            if (std::floor(interval) == interval && std::abs(first) < exactBelow &&
                std::abs(last) + interval < exactBelow) {
                span(first, last + interval);
            } else {
                for (std::int64_t key = buckets.firstKey();; ++key) {
                    bucketSpan(key);
                    if (key == buckets.lastKey()) break;
                }
            }
        } else {
            // Leaf by leaf: the keys lie side by side there, and an hour holds thousands of intervals.
            buckets.forEachRun([&](const auto& run) {
                for (const auto& bucket : run) bucketSpan(bucket.first);
            });
        }
        for (const auto& event : link->events()) point(event.time);
    }
    for (const auto& search : analyzer.searches) span(search.lost, search.found.value_or(search.lost));
    for (const auto& sleep : analyzer.sleeps) span(sleep.start, sleep.end);
    for (const auto& away : analyzer.away) span(away.start, away.end);
    for (const auto& deaf : analyzer.deaf) span(deaf.window.start, deaf.window.end);
    for (const auto& slot : analyzer.captureGrowth.slots)
        if (slot)
            for (const auto& growth : *slot) point(growth.time);

    spans = mergeWindows(std::move(spans));

    // The BSSs last: each heard for an hour has 3,600 seconds, and this runs at every snapshot. A
    // second inside a stretch already known adds nothing, so the walk jumps over every such run of
    // seconds, and a BSS heard while the client's link or another BSS was costs a few steps.
    std::vector<TimeWindow> fresh;
    for (const auto& [bssid, entry] : analyzer.table.entries) {
        const auto& seconds = entry.signalBySecond;
        if (seconds.empty()) continue;
        fresh.clear();
        // A BSS heard in every second since its first is one stretch, found without a walk; one
        // within a stretch already known adds nothing, and most BSSs of a long session are heard
        // throughout it.
        if (seconds.unbroken()) {
            const TimeWindow whole{static_cast<double>(seconds.firstKey()), static_cast<double>(seconds.lastKey()) + 1};
            const auto after = std::upper_bound(spans.begin(), spans.end(), whole.start,
                                                [](double t, const TimeWindow& w) { return t < w.start; });
            if (after != spans.begin() && std::prev(after)->end >= whole.end) continue;
            fresh.push_back(whole);
        }
        for (auto it = fresh.empty() ? seconds.begin() : seconds.end(); it != seconds.end();) {
            const double from = static_cast<double>(it->first);
            const double to = from + 1;
            const auto after = std::upper_bound(spans.begin(), spans.end(), from,
                                                [](double t, const TimeWindow& w) { return t < w.start; });
            if (after != spans.begin() && std::prev(after)->end >= to) {
                // The first second whose span reaches past the stretch's end.
                const double next = std::floor(std::prev(after)->end);
                if (!(next < 0x1p63)) break;
                it = seconds.lower_bound(static_cast<std::int64_t>(next));
                continue;
            }
            if (!fresh.empty() && from <= fresh.back().end)
                fresh.back().end = std::max(fresh.back().end, to);
            else
                fresh.push_back({from, to});
            ++it;
        }
        if (fresh.empty()) continue;
        joinStretches(spans, fresh);
    }
    return spans;
}

// The stride's windows that hold some of the stretches (touching counts); the stride jumps over
// the gaps between them.
std::vector<TimeWindow> heardWindows(const HintConfiguration& configuration, double firstStart, double lastStart,
                                     double step, const std::vector<TimeWindow>& stretches) {
    std::vector<TimeWindow> windows;
    if (!(step > 0) || !std::isfinite(firstStart) || !std::isfinite(lastStart)) return windows;
    const double length = configuration.windowLength;
    auto next = stretches.begin();
    for (std::int64_t k = 0;;) {
        const double start = std::fma(static_cast<double>(k), step, firstStart);
        if (start > lastStart) break;
        while (next != stretches.end() && next->end < start) ++next;
        if (next == stretches.end()) break;
        if (next->start <= start + length) {
            windows.push_back({start, start + length});
            ++k;
            continue;
        }
        // The first stride step whose window reaches the next stretch.
        const double jump = std::ceil((next->start - length - firstStart) / step);
        k = std::max(k + 1, jump < 9.0e15 ? static_cast<std::int64_t>(jump) : std::numeric_limits<std::int64_t>::max() / 2);
    }
    return windows;
}

} // namespace

std::vector<TimeWindow> strideWindows(const HintConfiguration& configuration, double firstStart, double lastStart,
                                      double step) {
    std::vector<TimeWindow> windows;
    if (!(step > 0) || !std::isfinite(firstStart) || !std::isfinite(lastStart)) return windows;
    // Each start from the first in one rounding, so a long session does not drift off the stride.
    for (std::int64_t k = 0;; ++k) {
        const double start = std::fma(static_cast<double>(k), step, firstStart);
        if (start > lastStart) break;
        windows.push_back({start, start + configuration.windowLength});
    }
    return windows;
}

std::vector<TimeWindow> judgedWindows(const SessionAnalyzer& analyzer, const HintConfiguration& configuration,
                                      bool live) {
    std::optional<double> first;
    std::optional<double> last;
    for (const auto& slot : analyzer.frames.slots) {
        if (!slot) continue;
        if (slot->firstTime) first = first ? std::min(*first, *slot->firstTime) : *slot->firstTime;
        if (slot->lastTime) last = last ? std::max(*last, *slot->lastTime) : *slot->lastTime;
    }
    if (!first || !last) return {};
    if (!(*last - *first > configuration.windowLength) || !(configuration.windowStep > 0)) return {};
    const double interval = analyzer.configuration.interval;
    const double start = std::floor(*first / interval) * interval;
    auto windows = heardWindows(configuration, start, *last - configuration.windowLength, configuration.windowStep,
                                heardStretches(analyzer));
    if (!live && !windows.empty() && std::ceil(*last / interval) * interval > windows.back().end) {
        const TimeWindow back = windows.back();
        windows.push_back({back.start + configuration.windowStep, back.end + configuration.windowStep});
    }
    return windows;
}

std::shared_ptr<const HintFacts::History> sessionHistory(const SessionAnalyzer& analyzer, const HintFacts& sessionFacts) {
    return std::make_shared<const HintFacts::History>(HintFacts::History::collect(analyzer, sessionFacts.mistSeries.get(), nullptr, nullptr));
}

// With the session's series each window reads what the polls up to its end knew; the whole
// session's view would tell a window what only later polls brought.
const std::shared_ptr<const MistView>& windowView(const HintFacts& sessionFacts) {
    static const std::shared_ptr<const MistView> none;
    return sessionFacts.mistSeries ? none : sessionFacts.mist;
}

HintFacts factsForWindow(const TimeWindow& window, const SessionAnalyzer& analyzer, const HintFacts& sessionFacts,
                         const HintConfiguration& configuration, const ClockModel& clock,
                         std::shared_ptr<const HintFacts::History> history) {
    const HintFacts::History& held = *history;
    // No series: it reaches the window through the History, and a copy of it in every window's
    // facts would make the memory of a judging grow with the session's square.
    HintFacts facts = HintFacts::collect(analyzer, window, windowView(sessionFacts), std::nullopt, configuration,
                                         clock, std::move(history));
    facts.finish(analyzer, held, configuration, clock);
    return facts;
}

bool isExcluded(const HintFacts& facts) {
    return facts.clientSearched || facts.macAsleep || facts.sensorAway || facts.radioDeaf || facts.clientAbsent ||
           facts.awaitingWindow;
}

bool isUsable(const HintFacts& facts) {
    return !isExcluded(facts) && (facts.downlinkSuccess || facts.uplinkSuccess);
}

bool awaitsWindow(const HintFacts& facts, const std::vector<HintFacts>& windowFacts) {
    if (!facts.downlinkSuccess && !facts.uplinkSuccess) return false;
    return std::none_of(windowFacts.begin(), windowFacts.end(), isUsable);
}

HintReport judgeWindow(const HintFacts& facts, const SessionAnalyzer& analyzer, const HintConfiguration& configuration,
                       const ClockModel& clock, bool search) {
    bool awaiting = false;
    if (search && (facts.downlinkSuccess || facts.uplinkSuccess)) {
        const auto history = sessionHistory(analyzer, facts);
        awaiting = true;
        for (const TimeWindow& window : judgedWindows(analyzer, configuration, true))
            if (isUsable(factsForWindow(window, analyzer, facts, configuration, clock, history))) {
                awaiting = false;
                break;
            }
    }
    HintFacts judged = facts;
    judged.awaitingWindow = awaiting;
    return judge(judged, configuration);
}

} // namespace veltrane::HintEngine
