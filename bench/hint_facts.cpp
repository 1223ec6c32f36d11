// The facts history of a session and the facts of one window, after sessions of growing length:
// two APs beaconing, the client's data both ways, and a disconnect and rejoin every minute. The
// History is made once per judging run and may follow the session's length; one window's Context
// and builders should cost what the window holds, however long the session before it.
#include "hints/facts/History.hpp"

#include "../tests/VeltraneKit/session/SessionStory.hpp"

#include <benchmark/benchmark.h>

#include <memory>

namespace veltrane {
namespace {

using testing::FrameBuilder;
using testing::SessionStory;
using testing::storyAP1;
using testing::storyClient;

SessionStory session(double seconds) {
    SessionStory s;
    s.beacons(0.0, 1.0, -50, -60);
    s.join(1.0, storyAP1);
    for (double t = 1.1; t < seconds; t += 0.05) {
        const double inMinute = t - 60.0 * static_cast<int>(t / 60.0);
        if (inMinute < 0.05 && t > 2.0) {
            s.add(FrameBuilder::management(testing::FrameType::deauthentication, storyClient, storyAP1, storyAP1)
                      .reasonCode(4)
                      .time(t));
            s.join(t + 0.01, storyAP1);
            continue;
        }
        if (static_cast<int>(t * 20) % 2 == 0) s.beacons(t, t + 0.02, -50, -60);
        s.data(t, storyAP1, storyClient, storyAP1);
        s.data(t + 0.001, storyClient, storyAP1, storyAP1);
    }
    return s;
}

void HistoryOfASession(benchmark::State& state) {
    const auto s = session(static_cast<double>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(HintFacts::History::collect(s.analyzer));
}
BENCHMARK(HistoryOfASession)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond);

void OneWindowAtTheEnd(benchmark::State& state) {
    const double seconds = static_cast<double>(state.range(0));
    const auto s = session(seconds);
    const auto history = std::make_shared<const HintFacts::History>(HintFacts::History::collect(s.analyzer));
    const TimeWindow window{seconds - 10.0, seconds};
    for (auto _ : state) {
        const auto context = HintFacts::Context::collect(s.analyzer, window, std::nullopt,
                                                         HintConfiguration::defaults(), ClockModel{}, history);
        HintFacts facts;
        facts.collectDelivery(context);
        facts.collectServing(context);
        facts.collectConnection(context);
        facts.collectBands(context);
        facts.collectOthers(context);
        facts.collectGroupData(context);
        benchmark::DoNotOptimize(facts);
    }
}
BENCHMARK(OneWindowAtTheEnd)->Arg(60)->Arg(600)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace veltrane

BENCHMARK_MAIN();
