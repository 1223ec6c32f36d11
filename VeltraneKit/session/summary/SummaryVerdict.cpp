#include "session/summary/SessionSummary.hpp"

#include "hints/engine/Judging.hpp"
#include "hints/facts/HintFacts.hpp"
#include "hints/facts/History.hpp"
#include "mist/MistSeries.hpp"
#include "sensor/ClockModel.hpp"
#include "session/SessionAnalyzer.hpp"

#include <memory>

namespace veltrane {

HintFacts SessionSummary::sessionFacts(const SessionAnalyzer& analyzer, const HintConfiguration& configuration,
                                       const std::optional<MistSeries>& mist, const ClockModel& clock) {
    const auto history = std::make_shared<const HintFacts::History>(HintFacts::History::collect(analyzer, mist));
    auto facts = HintFacts::collect(analyzer, std::nullopt, std::nullopt, mist, configuration, clock, history);
    facts.finish(analyzer, *history, configuration, clock);
    return facts;
}

SessionSummary SessionSummary::init(const SessionAnalyzer& analyzer,
                                    const std::optional<HintConfiguration>& configuration,
                                    const std::optional<MistSeries>& mist, const ClockModel& clock) {
    std::optional<HintReport> verdict;
    if (configuration) {
        // A digest judges the session as it stands, without the live runner's window-scan cache.
        const auto facts = sessionFacts(analyzer, *configuration, mist, clock);
        verdict = HintEngine::judgeSession(facts, analyzer, *configuration, clock, false, nullptr);
    }
    auto summary = describe(analyzer);
    if (verdict) summary.setVerdict(*verdict);
    return summary;
}

} // namespace veltrane
