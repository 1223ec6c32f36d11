#pragma once

// Sessions flooded with forged frames after one join, for the tests that count the work of judging
// every window of them: the flood goes onto a tape first, so that the analyzer gets the frames in
// time order, and a cold judgement of the whole session counts its steps.

#include "hints/base/JudgingWork.hpp"
#include "hints/engine/Judging.hpp"

#include "../facts/SessionFeed.hpp"

#include <gtest/gtest.h>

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

// Judges both sessions whole, `twice` with twice the frames of `single`: the flood spreads over many
// windows, each entry is indexed once (at least `indexed` steps), and twice the frames cost at most
// `bound` times the work; walking the lists per window would cost up to four times.
inline void expectWorkTwiceAtMost(const SessionFeed& single, const SessionFeed& twice, std::size_t windows,
                                  std::int64_t indexed, double bound = 2.25) {
    ASSERT_GE(HintEngine::judgedWindows(single.analyzer, HintConfiguration::defaults(), false).size(), windows);
    const auto singleWork = wholeJudgingWork(single);
    const auto twiceWork = wholeJudgingWork(twice);
    EXPECT_GT(singleWork, indexed) << "every entry is indexed once";
    EXPECT_LE(static_cast<double>(twiceWork), bound * static_cast<double>(singleWork))
        << singleWork << " then " << twiceWork;
}

} // namespace veltrane::testing
