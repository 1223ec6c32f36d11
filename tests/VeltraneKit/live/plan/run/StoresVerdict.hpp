#pragma once

// The verdict the session store gives a finished live session: its replayed analysis judged whole
// with the default thresholds.

#include "hints/engine/Judging.hpp"
#include "hints/facts/HintFacts.hpp"
#include "live/plan/run/LiveRun.hpp"

#include <optional>

namespace veltrane::testing {

inline LiveRun::Judgement storesVerdict(const LiveRun::Finished& finished) {
    const auto configuration = HintConfiguration::defaults();
    const auto& clock = finished.metadata.clock;
    const auto facts = HintFacts::forWindow(finished.analyzer, std::nullopt, std::nullopt, configuration, clock);
    LiveRun::Judgement judgement;
    judgement.report = HintEngine::judgeSession(facts, finished.analyzer, configuration, clock, false, nullptr);
    judgement.outcome = judgement.report.outcome;
    judgement.configuration = configuration;
    return judgement;
}

} // namespace veltrane::testing
