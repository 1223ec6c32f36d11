#include "hints/engine/Judging.hpp"

#include "hints/rules/Losses.hpp"
#include "session/SessionAnalyzer.hpp"

#include <algorithm>
#include <memory>

namespace veltrane::HintEngine {

namespace {

using SharedJudged = std::vector<std::shared_ptr<const WindowScan::Judged>>;

// The findings over window facts held anywhere; `cached` holds a judgment (or none) per window
// facts. `judgedOut` gets, per judged window, its judgment when it may be cached (a cached one is
// handed on as it is) and none when it needed the usual levels.
WindowFindings findingsOver(const std::vector<const HintFacts*>& windowFacts, const SharedJudged* cached,
                            const SessionAnalyzer& analyzer, const HintConfiguration& configuration,
                            SharedJudged& judgedOut) {
    WindowFindings result;
    std::optional<UsualLevels> levels;
    for (std::size_t i = 0; i < windowFacts.size(); ++i) {
        const HintFacts& facts = *windowFacts[i];
        if (!facts.window) continue;
        const TimeWindow& window = *facts.window;
        if (Losses::othersLoseUplink(facts, configuration)) result.othersLosing.push_back(window);

        const bool excluded = isExcluded(facts);
        const bool levelled = !excluded && needsUsualLevel(facts, configuration);
        if (!levelled && cached && i < cached->size() && (*cached)[i]) {
            auto judgment = (*cached)[i];
            // Recorded judgments come from here, with their window on every hint; one given
            // without is placed on a copy.
            if (!std::all_of(judgment->hints.begin(), judgment->hints.end(),
                             [&](const Hint& hint) { return hint.window == window; })) {
                auto placed = *judgment;
                for (Hint& hint : placed.hints) hint.window = window;
                judgment = std::make_shared<const WindowScan::Judged>(std::move(placed));
            }
            for (const Hint& hint : judgment->hints) result.hintsByRule[hint.rule].push_back(hint);
            result.grades.push_back({window, judgment->grades});
            judgedOut.push_back(judgment);
            continue;
        }

        std::vector<Hint> hints;
        std::map<Question, Grade> grades;
        if (levelled) {
            if (!levels) levels = UsualLevels::collect(windowFacts, analyzer, configuration);
            HintFacts withLevel = facts;
            withLevel.usualLevel = UsualLevels::level(facts.serving, configuration, *levels, window.start, window.end);
            const auto checks = runRules(withLevel, configuration);
            for (const Check& check : checks)
                if (const Hint* hint = check.finding()) hints.push_back(*hint);
            grades = windowGrades(checks, withLevel, configuration);
        } else {
            const auto checks = runRules(facts, configuration);
            for (const Check& check : checks)
                if (const Hint* hint = check.finding()) hints.push_back(*hint);
            grades = windowGrades(checks, facts, configuration);
        }
        for (Hint& hint : hints) hint.window = window;

        for (const Hint& hint : hints) result.hintsByRule[hint.rule].push_back(hint);
        result.grades.push_back({window, grades});
        if (levelled)
            judgedOut.emplace_back(nullptr);
        else
            judgedOut.push_back(std::make_shared<const WindowScan::Judged>(
                WindowScan::Judged{std::move(hints), std::move(grades)}));
    }
    return result;
}

bool awaits(const HintFacts& facts, const std::vector<const HintFacts*>& windowFacts) {
    if (!facts.downlinkSuccess && !facts.uplinkSuccess) return false;
    return std::none_of(windowFacts.begin(), windowFacts.end(), [](const HintFacts* each) { return isUsable(*each); });
}

struct Judging {
    WindowFindings found;
    std::vector<const HintFacts*> windowFacts;
    // What `windowFacts` point into: the facts built here, or the scan's windows.
    std::vector<HintFacts> built;
    std::vector<WindowScan::SharedWindow> scanned;
};

Judging findingsOf(const HintFacts& facts, const SessionAnalyzer& analyzer, const HintConfiguration& configuration,
                   const ClockModel& clock, bool live, WindowScan* scan) {
    Judging judging;
    SharedJudged judged;
    if (scan && live) {
        judging.scanned = scan->scanShared(facts, analyzer, configuration, clock);
        SharedJudged cached;
        cached.reserve(judging.scanned.size());
        judging.windowFacts.reserve(judging.scanned.size());
        for (const auto& window : judging.scanned) {
            judging.windowFacts.push_back(window.facts.get());
            cached.push_back(window.judged);
        }
        judging.found = findingsOver(judging.windowFacts, &cached, analyzer, configuration, judged);
        // A cached judgment handed back as it was needs no recording: its entry holds it still, or
        // holds newer facts and would refuse it.
        std::vector<TimeWindow> windows;
        std::vector<std::uint64_t> generations;
        SharedJudged fresh;
        std::size_t k = 0;
        for (const auto& window : judging.scanned) {
            if (!window.facts->window) continue;
            if (k < judged.size() && judged[k] != window.judged) {
                windows.push_back(*window.facts->window);
                generations.push_back(window.generation);
                fresh.push_back(std::move(judged[k]));
            }
            ++k;
        }
        scan->record(windows, fresh, generations);
        return judging;
    }
    const auto history = sessionHistory(analyzer, facts);
    for (const TimeWindow& window : judgedWindows(analyzer, configuration, live))
        judging.built.push_back(factsForWindow(window, analyzer, facts, configuration, clock, history));
    judging.windowFacts.reserve(judging.built.size());
    for (const HintFacts& each : judging.built) judging.windowFacts.push_back(&each);
    judging.found = findingsOver(judging.windowFacts, nullptr, analyzer, configuration, judged);
    return judging;
}

} // namespace

WindowFindings windowFindings(const std::vector<HintFacts>& windowFacts,
                              const std::vector<std::optional<WindowScan::Judged>>* judged,
                              const SessionAnalyzer& analyzer, const HintConfiguration& configuration) {
    std::vector<const HintFacts*> pointers;
    pointers.reserve(windowFacts.size());
    for (const HintFacts& facts : windowFacts) pointers.push_back(&facts);
    SharedJudged cached;
    if (judged)
        for (const auto& judgment : *judged)
            cached.push_back(judgment ? std::make_shared<const WindowScan::Judged>(*judgment) : nullptr);
    SharedJudged out;
    WindowFindings result = findingsOver(pointers, judged ? &cached : nullptr, analyzer, configuration, out);
    result.judged.reserve(out.size());
    for (const auto& judgment : out)
        result.judged.push_back(judgment ? std::optional<WindowScan::Judged>(*judgment) : std::nullopt);
    return result;
}

HintReport judgeSession(const HintFacts& facts, const SessionAnalyzer& analyzer,
                        const HintConfiguration& configuration, const ClockModel& clock, bool live,
                        WindowScan* scan) {
    if (facts.window) {
        HintFacts judged = facts;
        if (!isExcluded(facts) && needsUsualLevel(facts, configuration)) {
            const auto history = sessionHistory(analyzer, facts);
            std::vector<HintFacts> windowFacts;
            for (const TimeWindow& window : judgedWindows(analyzer, configuration, live))
                windowFacts.push_back(factsForWindow(window, analyzer, facts, configuration, clock, history));
            const auto levels = UsualLevels::collect(windowFacts, analyzer, configuration);
            judged.usualLevel =
                UsualLevels::level(facts.serving, configuration, levels, facts.window->start, facts.window->end);
        }
        HintReport report = summary(runRules(judged, configuration), judged, configuration);
        report.window = facts.window;
        return report;
    }

    Judging judging = findingsOf(facts, analyzer, configuration, clock, live, scan);
    HintFacts session = facts;
    session.awaitingWindow = live && awaits(facts, judging.windowFacts);
    const auto merged = mergeWindowFindings(runRules(session, configuration), judging.found.hintsByRule,
                                            judging.found.othersLosing);
    HintReport report = summary(merged, session, configuration);
    report.windowGrades = std::move(judging.found.grades);
    return report;
}

std::vector<WindowGrades> judgeEachWindow(const HintFacts& facts, const SessionAnalyzer& analyzer,
                                          const HintConfiguration& configuration, const ClockModel& clock, bool live,
                                          WindowScan* scan) {
    return findingsOf(facts, analyzer, configuration, clock, live, scan).found.grades;
}

} // namespace veltrane::HintEngine
