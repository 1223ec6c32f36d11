// The whole-session facts of a long session that roams all day: every roam judge must stay linear
// in the number of roams, also when the client goes back and forth all along.

#include "hints/rules/RoamRules.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace veltrane;

HintFacts roamingAllDay(std::int64_t count) {
    HintFacts facts;
    const std::string a = "aa:aa:aa:aa:aa:01";
    const std::string b = "bb:bb:bb:bb:bb:02";
    for (std::int64_t i = 0; i < count; ++i) {
        HintFacts::RoamFact roam;
        roam.time = 10.0 * static_cast<double>(i);
        roam.from = i % 2 == 0 ? a : b;
        roam.to = i % 2 == 0 ? b : a;
        roam.method = Roam::Method::ft;
        // Every tenth attempt is refused and retried: the counted roams look back at it.
        roam.outcome = i % 10 == 9 ? "refused" : "completed";
        roam.duration = 0.05 + 0.001 * static_cast<double>(i % 7);
        facts.roams.push_back(std::move(roam));
    }
    return facts;
}

void roamJudges(benchmark::State& state) {
    const HintFacts facts = roamingAllDay(state.range(0));
    const HintConfiguration configuration;
    for (auto _ : state) {
        benchmark::DoNotOptimize(HintEngine::pingPong(facts, configuration));
        benchmark::DoNotOptimize(HintEngine::slowRoam(facts, configuration));
        benchmark::DoNotOptimize(HintEngine::roamFullLogin(facts, configuration));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(roamJudges)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
