#pragma once

// The verdict the session store gives a finished live session, with the default thresholds.

#include "hints/engine/Judging.hpp"
#include "hints/facts/HintFacts.hpp"
#include "live/plan/run/LiveRun.hpp"

#include <optional>

namespace veltrane::testing {

// Its analysis judged whole, with the Mist series where there is one.
inline LiveRun::Judgement verdictOf(const SessionAnalyzer& analyzer, const ClockModel& clock,
                                    const std::optional<MistState>& mist = std::nullopt) {
    const auto configuration = HintConfiguration::defaults();
    const auto facts = HintFacts::forWindow(analyzer, std::nullopt, std::nullopt,
                                            mist ? std::optional<MistSeries>(*mist->series) : std::nullopt,
                                            configuration, clock);
    LiveRun::Judgement judgement;
    judgement.report = HintEngine::judgeSession(facts, analyzer, configuration, clock, false, nullptr);
    judgement.outcome = judgement.report.outcome;
    judgement.configuration = configuration;
    return judgement;
}

inline LiveRun::Judgement storesVerdict(const LiveRun::Finished& finished) {
    return verdictOf(finished.analyzer, finished.metadata.clock);
}

} // namespace veltrane::testing
