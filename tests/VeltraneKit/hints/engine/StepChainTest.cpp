/*
 * Plays whole captures into a SessionTraffic, derives the facts, the judged report and the steps
 * from its analyzer, and compares the steps, needs and stop texts that come out. A story must be
 * fed completely before stepsOf reads it. From then on the analyzer is only read, so one story can
 * be judged under several contexts, live and finished.
 */
#include "hints/engine/Judging.hpp"
#include "hints/engine/Steps.hpp"

#include "SessionStories.hpp"

#include <gtest/gtest.h>

// Step reports of whole sessions told as frames through the real analyzer, the facts and the
// session judging, as the people at the sensor read them.

using namespace veltrane;
using namespace veltrane::testing;

namespace {

const HintConfiguration configuration = HintConfiguration::defaults();

StepReport stepsOf(const SessionAnalyzer& analyzer, const StepContext& context) {
    const auto facts = HintFacts::forWindow(analyzer, std::nullopt, std::nullopt, configuration, ClockModel{});
    // The context's finished flag, negated, also tells the judging whether the session still runs,
    // so that the report and the steps built from it agree.
    const auto report =
        HintEngine::judgeSession(facts, analyzer, configuration, ClockModel{}, !context.finished, nullptr);
    return StepReport::build(report, facts, context, configuration);
}

// A finished context carries no recent client signal; the live one below has −55 dBm, near enough
// that no placement step is asked for.
const StepContext finishedContext(false, false, false, false, std::nullopt, true);
const StepContext liveNear(false, false, false, false, -55, false);

} // namespace

TEST(StepChain, AHealthySessionIsReadyToStop) {
    const auto s = SessionTraffic::healthy(120);
    const auto live = stepsOf(s.analyzer, liveNear);
    EXPECT_TRUE(live.ready());
    EXPECT_TRUE(live.steps.empty());
    EXPECT_EQ(live.stopText(false, false),
              "Ready to stop: traffic both ways, a login and the client next to the sensor.");

    const auto done = stepsOf(s.analyzer, finishedContext);
    EXPECT_EQ(done.stopText(true, false),
              "The recording holds traffic both ways, a login and the client next to the sensor.");
}

TEST(StepChain, ARadioOnUSB2StopsTheSessionFirst) {
    SessionTraffic s;
    CaptureStart start;
    start.source = "mon0";
    start.usbSpeed = 480;
    // The start status goes in ahead of the frames and ties the port speed to capA, which the text
    // of the step then names.
    s.analyzer.addStatus(CaptureStatus{CaptureStatus::Started{start}}, Radio::capA);
    s.beacons(0, 1, -50, -65);
    s.join(1, storyAP1);
    s.traffic(2, 120);

    for (const auto& context : {liveNear, finishedContext}) {
        const auto steps = stepsOf(s.analyzer, context);
        ASSERT_FALSE(steps.steps.empty());
        EXPECT_EQ(steps.steps[0].text, "Stop, move capA\u2019s stick to a blue USB 3 port and start again.");
        EXPECT_TRUE(steps.steps[0].measurement);
        EXPECT_FALSE(steps.ready());
        ASSERT_TRUE(steps.measurementLimit);
        // The search is anchored at position 0, so this checks how the text begins and leaves open
        // which lacks follow.
        EXPECT_EQ(steps.stopText(false, false).rfind("Not ready to stop: " + *steps.measurementLimit, 0), 0u);
    }
}

// The AP refuses every association: the client never got on, so its traffic is no need and no
// step asks for it, while its attempts are the login the recording holds.
TEST(StepChain, ARefusedJoinAsksForNoTraffic) {
    SessionTraffic s;
    for (double t = 0; t < 90; t += 5) {
        s.beacons(t, t + 5, -50, -65);
        s.authentication(t + 1, storyClient, storyAP1, 1);
        s.authentication(t + 1.001, storyAP1, storyClient, 2);
        s.associationRequest(t + 1.002);
        s.add(FrameBuilder::management(FrameType::associationResponse, storyClient, storyAP1, storyAP1)
                  .statusCode(17)
                  .time(t + 1.003));
    }
    const auto steps = stepsOf(s.analyzer, finishedContext);
    for (const auto& step : steps.steps) EXPECT_NE(step.id, Step::ID::traffic);
    // Traffic is left out of the list instead of standing in it as not held, so the stop text does
    // not call it missing.
    EXPECT_EQ(steps.needs,
              (std::vector<StepReport::Need>{{"a login", true}, {"the client next to the sensor", true}}));
    EXPECT_EQ(steps.stopText(true, false), "The recording holds a login and the client next to the sensor.");
}
