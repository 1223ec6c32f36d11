#pragma once

// Sessions flooded with forged frames after one join, for the tests that count the work of judging
// every window of them: the flood goes onto a tape first, so that the analyzer gets the frames in
// time order, and a cold judgement of the whole session counts its steps.

#include "hints/base/JudgingWork.hpp"
#include "hints/engine/Judging.hpp"

#include "../facts/SessionFeed.hpp"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace veltrane::testing {

// Beacons over the flood's `seconds` and 4 more, the client's join at 1 s, then what `forge` sends.
inline SessionFeed tapedFlood(double seconds, const std::function<void(SessionFeed&)>& forge) {
    std::vector<std::pair<Frame, Radio>> tape;
    SessionFeed s;
    s.tape = &tape;
    s.beacons(0, 4 + seconds, -50, -60);
    s.join(1.0, storyAP1);
    forge(s);
    std::stable_sort(tape.begin(), tape.end(),
                     [](const auto& a, const auto& b) { return a.first.time < b.first.time; });
    for (const auto& [frame, radio] : tape) s.analyzer.add(frame, radio);
    return s;
}

// The work of a cold judgement of the whole session, every window included.
inline std::int64_t wholeJudgingWork(const SessionFeed& s) {
    const auto configuration = HintConfiguration::defaults();
    const auto before = JudgingWork::steps;
    const auto facts = HintFacts::forWindow(s.analyzer, std::nullopt, std::nullopt, configuration, ClockModel{});
    (void)HintEngine::judgeSession(facts, s.analyzer, configuration, {}, false, nullptr);
    return JudgingWork::steps - before;
}

} // namespace veltrane::testing
