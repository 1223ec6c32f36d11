#include "hints/engine/Judging.hpp"

#include "hints/rules/Losses.hpp"
#include "session/SessionAnalyzer.hpp"

#include <algorithm>

namespace veltrane::HintEngine {

namespace {

struct WindowInputs {
    std::vector<HintFacts> facts;
    std::optional<std::vector<std::optional<WindowScan::Judged>>> judged;
    std::vector<std::uint64_t> generations;
};

WindowInputs windowInputs(const HintFacts& facts, const SessionAnalyzer& analyzer,
                          const HintConfiguration& configuration, const ClockModel& clock, bool live,
                          WindowScan* scan) {
    WindowInputs inputs;
    if (scan && live) {
        auto windows = scan->scan(facts, analyzer, configuration, clock);
        inputs.judged.emplace();
        inputs.facts.reserve(windows.size());
        for (auto& window : windows) {
            inputs.facts.push_back(std::move(window.facts));
            inputs.judged->push_back(std::move(window.judged));
            inputs.generations.push_back(window.generation);
        }
        return inputs;
    }
    const auto history = sessionHistory(analyzer, facts);
    for (const TimeWindow& window : judgedWindows(analyzer, configuration, live))
        inputs.facts.push_back(factsForWindow(window, analyzer, facts, configuration, clock, history));
    return inputs;
}

WindowFindings findingsOf(const HintFacts& facts, const SessionAnalyzer& analyzer,
                          const HintConfiguration& configuration, const ClockModel& clock, bool live,
                          WindowScan* scan, std::vector<HintFacts>* windowFactsOut) {
    WindowInputs inputs = windowInputs(facts, analyzer, configuration, clock, live, scan);
    WindowFindings found = windowFindings(inputs.facts, inputs.judged ? &*inputs.judged : nullptr, analyzer,
                                          configuration);
    if (scan && live) {
        std::vector<TimeWindow> windows;
        std::vector<std::uint64_t> generations;
        for (std::size_t i = 0; i < inputs.facts.size(); ++i)
            if (inputs.facts[i].window) {
                windows.push_back(*inputs.facts[i].window);
                generations.push_back(inputs.generations[i]);
            }
        scan->record(windows, found.judged, generations);
    }
    if (windowFactsOut) *windowFactsOut = std::move(inputs.facts);
    return found;
}

} // namespace

WindowFindings windowFindings(const std::vector<HintFacts>& windowFacts,
                              const std::vector<std::optional<WindowScan::Judged>>* judged,
                              const SessionAnalyzer& analyzer, const HintConfiguration& configuration) {
    WindowFindings result;
    std::optional<UsualLevels> levels;
    for (std::size_t i = 0; i < windowFacts.size(); ++i) {
        const HintFacts& facts = windowFacts[i];
        if (!facts.window) continue;
        const TimeWindow& window = *facts.window;
        if (Losses::othersLoseUplink(facts, configuration)) result.othersLosing.push_back(window);

        std::vector<Hint> hints;
        std::map<Question, Grade> grades;
        bool fresh = false;
        const bool excluded = isExcluded(facts);
        if (!excluded && needsUsualLevel(facts, configuration)) {
            if (!levels) levels = UsualLevels::collect(windowFacts, analyzer, configuration);
            HintFacts levelled = facts;
            levelled.usualLevel = UsualLevels::level(facts.serving, configuration, *levels, window.start, window.end);
            fresh = true;
            const auto checks = runRules(levelled, configuration);
            for (const Check& check : checks)
                if (const Hint* hint = check.finding()) hints.push_back(*hint);
            grades = windowGrades(checks, levelled, configuration);
        } else if (judged && i < judged->size() && (*judged)[i]) {
            hints = (*judged)[i]->hints;
            grades = (*judged)[i]->grades;
        } else {
            const auto checks = runRules(facts, configuration);
            for (const Check& check : checks)
                if (const Hint* hint = check.finding()) hints.push_back(*hint);
            grades = windowGrades(checks, facts, configuration);
        }
        for (Hint& hint : hints) hint.window = window;

        for (const Hint& hint : hints) result.hintsByRule[hint.rule].push_back(hint);
        result.grades.push_back({window, grades});
        if (fresh)
            result.judged.emplace_back(std::nullopt);
        else
            result.judged.emplace_back(WindowScan::Judged{std::move(hints), std::move(grades)});
    }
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

    std::vector<HintFacts> windowFacts;
    WindowFindings found = findingsOf(facts, analyzer, configuration, clock, live, scan, &windowFacts);
    HintFacts session = facts;
    session.awaitingWindow = live && awaitsWindow(facts, windowFacts);
    const auto merged = mergeWindowFindings(runRules(session, configuration), found.hintsByRule, found.othersLosing);
    HintReport report = summary(merged, session, configuration);
    report.windowGrades = std::move(found.grades);
    return report;
}

std::vector<WindowGrades> judgeEachWindow(const HintFacts& facts, const SessionAnalyzer& analyzer,
                                          const HintConfiguration& configuration, const ClockModel& clock, bool live,
                                          WindowScan* scan) {
    return findingsOf(facts, analyzer, configuration, clock, live, scan, nullptr).grades;
}

} // namespace veltrane::HintEngine
