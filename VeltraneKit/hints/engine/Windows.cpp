#include "hints/engine/Judging.hpp"

#include "session/SessionAnalyzer.hpp"

#include <cmath>

namespace veltrane::HintEngine {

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
    auto windows = strideWindows(configuration, start, *last - configuration.windowLength, configuration.windowStep);
    if (!live && !windows.empty() && std::ceil(*last / interval) * interval > windows.back().end) {
        const TimeWindow back = windows.back();
        windows.push_back({back.start + configuration.windowStep, back.end + configuration.windowStep});
    }
    return windows;
}

HintFacts factsForWindow(const TimeWindow& window, const SessionAnalyzer& analyzer, const HintFacts& sessionFacts,
                         const HintConfiguration& configuration, const ClockModel& clock,
                         std::shared_ptr<const HintFacts::History> history) {
    const HintFacts::History& held = *history;
    HintFacts facts = HintFacts::collect(analyzer, window, sessionFacts.mist, configuration, clock, std::move(history));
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
        const auto history = std::make_shared<const HintFacts::History>(HintFacts::History::collect(analyzer));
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
