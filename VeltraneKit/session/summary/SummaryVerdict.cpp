/*
 * Joins the plain description of a session with an optional verdict: facts are gathered, the hint
 * engine judges them, and the result is set on the summary last. Without a configuration the
 * judging is skipped and the summary has no verdict.
 */
#include "session/summary/SessionSummary.hpp"

#include "hints/engine/Judging.hpp"
#include "hints/facts/HintFacts.hpp"
#include "hints/facts/History.hpp"
#include "mist/MistSeries.hpp"
#include "sensor/ClockModel.hpp"
#include "session/SessionAnalyzer.hpp"

#include <memory>

namespace veltrane {

// Gathers facts with the same window arguments as init() does, but judges nothing.
HintFacts SessionSummary::sessionFacts(const SessionAnalyzer& analyzer, const HintConfiguration& configuration,
                                       const std::optional<MistSeries>& mist, const ClockModel& clock) {
    return HintFacts::forWindow(analyzer, std::nullopt, std::nullopt, mist, configuration, clock);
}

SessionSummary SessionSummary::init(const SessionAnalyzer& analyzer,
                                    const std::optional<HintConfiguration>& configuration,
                                    const std::optional<MistSeries>& mist, const ClockModel& clock) {
    std::optional<HintReport> verdict;
    if (configuration) {
        // A digest judges the session as it stands, without the live runner's window-scan cache.
        std::shared_ptr<const HintFacts::History> collected;
        const auto facts =
            HintFacts::forWindow(analyzer, std::nullopt, std::nullopt, mist, *configuration, clock, collected);
        // Takes the same pointer that forWindow was given, so the facts must be gathered first.
        verdict = HintEngine::judgeSession(facts, analyzer, *configuration, clock, false, nullptr, collected);
    }
    auto summary = describe(analyzer);
    if (verdict) summary.setVerdict(*verdict);
    return summary;
}

} // namespace veltrane
