// The six readouts and the step report beside the report of a generated one-hour session whose every question leads
// with a finding that carries a window, so that each readout is remade over its window's facts;
// beside it the one facts build of such a window that the remakes are measured against.
#include "hints/engine/Judging.hpp"
#include "hints/engine/Readout.hpp"
#include "hints/engine/Steps.hpp"

#include "../tests/VeltraneKit/hints/engine/SessionStories.hpp"

#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

namespace veltrane {
namespace {

using testing::SessionTraffic;
using testing::storyAP1;

constexpr double hour = 3600;
const HintConfiguration configuration = HintConfiguration::defaults();
const TimeWindow findingWindow{1800, 1830};
const std::optional<MistSeries> noMist;

const SessionTraffic& session() {
    static const SessionTraffic s = [] {
        SessionTraffic story;
        story.beacons(0, 1, -50, -65);
        story.join(1, storyAP1);
        story.traffic(2, hour);
        return story;
    }();
    return s;
}

// The session's report with one windowed finding leading every question.
HintReport reportWithWindows(const HintReport& judged) {
    HintReport report = judged;
    report.answers.clear();
    report.hints.clear();
    for (const Question question : allQuestions) {
        const RuleName rule(fmt::format("finding-{}", rawValue(question)));
        Hint hint;
        hint.rule = rule;
        hint.title = "A finding";
        hint.window = findingWindow;
        report.hints.push_back(hint);
        report.answers.push_back(Answer{question, Grade::fair, {rule}, {}, {}});
    }
    return report;
}

void OneWindowFacts(benchmark::State& state) {
    const auto& analyzer = session().analyzer;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            HintFacts::forWindow(analyzer, findingWindow, std::nullopt, noMist, configuration, ClockModel{}));
}
BENCHMARK(OneWindowFacts)->Unit(benchmark::kMillisecond);

void SixReadoutsRemade(benchmark::State& state) {
    const auto& analyzer = session().analyzer;
    const auto facts = HintFacts::forWindow(analyzer, std::nullopt, std::nullopt, configuration, ClockModel{});
    const auto report =
        reportWithWindows(HintEngine::judgeSession(facts, analyzer, configuration, ClockModel{}, false));
    const auto inputs = Readout::Inputs::fromFacts(facts, ServingLink::derive(analyzer));
    const StepContext context(false, false, false, false, std::nullopt, true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            Readout::Maker::readouts(report, facts, inputs, analyzer, noMist, configuration, ClockModel{}));
        benchmark::DoNotOptimize(StepReport::build(report, facts, context, configuration));
    }
}
BENCHMARK(SixReadoutsRemade)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace veltrane

BENCHMARK_MAIN();
