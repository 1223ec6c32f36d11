// The judges of a window flooded with forged disconnects or refusals group their evidence in one
// pass: twice the frames, about twice the comparisons, never the square.

#include "hints/base/JudgingWork.hpp"
#include "hints/engine/HintEngine.hpp"
#include "hints/engine/Judging.hpp"

#include "../facts/Floods.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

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

// The client's data flipping frame by frame between two unrelated APs, 100 a second with no join
// seen, adds a serving change and a traffic change with every frame; twice the frames make a
// session twice as long with twice the windows. Every window asks where the client was served and
// when its traffic last moved there: looked up, a cold judgement costs about twice the work, where
// walking the changes per window would cost four times.
TEST(FloodJudgingCost, DataFlippingBetweenTwoAPsCostsEachWindowALookUp) {
    const auto flipping = [](int count) {
        // Onto a tape first, so that the analyzer gets the frames in time order.
        std::vector<std::pair<Frame, Radio>> tape;
        SessionFeed s;
        s.tape = &tape;
        s.beacons(0, 4 + count / 100.0, -50, -65);
        for (int k = 0; k < count; ++k) {
            const MACAddress ap = k % 2 == 0 ? storyAP2 : storyAP1;
            s.data(2 + k / 100.0, ap, storyClient, ap);
        }
        std::stable_sort(tape.begin(), tape.end(), [](const auto& a, const auto& b) { return a.first.time < b.first.time; });
        for (const auto& [frame, radio] : tape) s.analyzer.add(frame, radio);
        return s;
    };
    const auto work = [](const SessionFeed& s, int count) {
        EXPECT_GE(s.analyzer.client->connection().servingChanges.size(), std::size_t(count));
        const auto configuration = HintConfiguration::defaults();
        const auto before = JudgingWork::steps;
        const auto facts = HintFacts::forWindow(s.analyzer, std::nullopt, std::nullopt, configuration, ClockModel{});
        (void)HintEngine::judgeSession(facts, s.analyzer, configuration, {}, false, nullptr);
        const auto spent = JudgingWork::steps - before;
        EXPECT_GE(HintEngine::judgedWindows(s.analyzer, configuration, false).size(), std::size_t(count / 1000));
        return spent;
    };
    const auto single = work(flipping(8'000), 8'000);
    const auto twice = work(flipping(16'000), 16'000);
    EXPECT_GT(single, 8'000) << "every change is indexed once";
    EXPECT_LE(static_cast<double>(twice), 2.25 * static_cast<double>(single)) << single << " then " << twice;
}
