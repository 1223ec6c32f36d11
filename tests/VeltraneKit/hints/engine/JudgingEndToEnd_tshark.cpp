// A recorded session in which AP1 refuses every association with status 17, decoded by the pinned
// tshark through the replay link and judged whole: the AP is at fault, in every window.

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "hints/engine/Judging.hpp"
#include "sensor/ReplaySensorLink.hpp"
#include "session/replay/ReplayPlayer.hpp"

#include "RefusedJoinRecording.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include <stdlib.h>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using testing::RefusedJoinRecording;

const RefusedJoinRecording story{"veltrane-judging"};
const MACAddress client = RefusedJoinRecording::client();
constexpr double t0 = RefusedJoinRecording::t0;


// Each test gets a temporary folder of its own, made in SetUp and removed with its contents in
// TearDown.
class JudgingEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the six X's in place, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/veltrane-judging-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST_F(JudgingEndToEnd, RefusalsWithStatus17PutTheAPAtFault) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    // The replay link reads the folder, so the capture and the session description must both be
    // written before it is built.
    testkit::writeFile(folder / "capA.pcap", story.capture());
    testkit::writeFile(folder / "session.json", story.sessionJSON());

    const ReplaySensorLink link(folder);
    const TsharkDecoder decoder(*tshark, true);
    const auto recording = ReplayRecording::load(link, decoder);
    ReplayPlayer player(recording, std::set<MACAddress>{client}, std::nullopt);
    // finish() has to run before the analyzer is read: judging a recording that is only partly
    // played would miss refusals. The analyzer is a reference into the player, which therefore
    // must outlive the report.
    player.finish();
    const SessionAnalyzer& session = player.analyzer();

    const auto configuration = HintConfiguration::defaults();
    const ClockModel clock({ClockOffset{0, 0.01, t0}});
    const auto facts = HintFacts::forWindow(session, std::nullopt, std::nullopt, configuration, clock);
    const auto report = HintEngine::judgeSession(facts, session, configuration, clock, false, nullptr);

    EXPECT_EQ(report.outcome, Outcome::apSide);
    EXPECT_EQ(report.headline(), "The AP refused with status 17");
    ASSERT_FALSE(report.hints.empty());
    const Hint& lead = report.hints.front();
    EXPECT_EQ(lead.rule, RuleNames::associationRefused);
    // The finding is told by moments: it carries no window, and its times say when the refusals
    // happened.
    EXPECT_FALSE(lead.window);
    ASSERT_FALSE(lead.times.empty());
    const auto expected = story.refusals();
    // The recording counts its refusals from t0 while the hint's times are absolute, so t0 is
    // added before comparing, with 1 ms of tolerance. The check goes one way: each reported time
    // must be a refusal, but a refusal may go unreported.
    for (const double time : lead.times)
        EXPECT_TRUE(std::any_of(expected.begin(), expected.end(),
                                [&](double t) { return std::abs(t0 + t - time) < 1e-3; }))
            << fmt::format("{:.3f}", time - t0);
    EXPECT_TRUE(std::is_sorted(lead.times.begin(), lead.times.end()));

    const auto windows = HintEngine::judgedWindows(session, configuration, false);
    ASSERT_GE(windows.size(), 8u);
    // The grades must match the judged windows in number, and there are at least eight, so the
    // loop below can't pass by having nothing to visit.
    ASSERT_EQ(report.windowGrades.size(), windows.size());
    for (const auto& grades : report.windowGrades) {
        ASSERT_TRUE(grades.grades.contains(Question::connection)) << grades.window.start - t0;
        EXPECT_EQ(grades.grades.at(Question::connection), Grade::poor) << grades.window.start - t0;
    }
}

} // namespace
} // namespace veltrane
