// The judges of a window flooded with forged disconnects or refusals group their evidence in one
// pass: twice the frames, about twice the comparisons, never the square.

#include "hints/base/JudgingWork.hpp"
#include "hints/engine/HintEngine.hpp"

#include "../facts/Floods.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

// Refusals with the statuses the two refusal rules name.
void refusal(SessionFeed& s, double t, int k) {
    constexpr std::int64_t statuses[] = {17, 37, 53, 54, 55, 82, 10, 13, 18, 31, 40, 72};
    s.add(FrameBuilder::management(FrameType::associationResponse, storyClient, storyAP1, storyAP1)
              .statusCode(statuses[k % 12])
              .time(t));
}

// The comparisons of judging the window that holds the flood.
std::int64_t judgingWork(const SessionFeed& s) {
    const auto configuration = HintConfiguration::defaults();
    const auto facts = HintFacts::forWindow(s.analyzer, TimeWindow{1, 21}, std::nullopt, configuration, ClockModel{});
    const auto before = JudgingWork::steps;
    (void)HintEngine::judge(facts, configuration);
    return JudgingWork::steps - before;
}

} // namespace

TEST(FloodJudgingCost, AFloodedWindowGroupsItsEvidenceInOnePass) {
    struct Case {
        const char* name;
        Forge forge;
    };
    // 8,000 frames in 4 s; every disconnect with a reason of its own, so that the evidence has as
    // many groups.
    const Case cases[] = {{"disconnects", deauthentication}, {"refusals", refusal}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto single = judgingWork(flood(4'000, c.forge));
        const auto twice = judgingWork(flood(8'000, c.forge));
        EXPECT_GT(single, 4'000) << "the grouping compares every item";
        EXPECT_LE(static_cast<double>(twice), 2.25 * static_cast<double>(single)) << single << " then " << twice;
    }
}
