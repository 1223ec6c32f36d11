// The facts history of a session and the facts of one window, after sessions of growing length:
// two APs beaconing, the client's data both ways, and a disconnect and rejoin every minute. The
// History is made once per judging run and may follow the session's length; one window's Context
// and builders should cost what the window holds, however long the session before it.
#include "hints/facts/History.hpp"

#include "../tests/VeltraneKit/session/SessionStory.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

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
        const auto context = HintFacts::Context::collect(s.analyzer, window, nullptr,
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

// The facts of one 60 s window of a long session: a generated session of 1,000,000 frames over
// 1,000 s (the client's data both ways with block acks, its AP's beacons, a rejoin every 100 s),
// its History made once, then collect and finish of a window near the start and one near the end.
// A window's cost should follow what it holds, so the two should cost about the same.


const MACAddress benchClient(0x0200'0000'0001ull);
const MACAddress benchAP(0x0200'0000'0100ull);
const MACAddress benchEveryone(0xFFFF'FFFF'FFFFull);

constexpr std::int64_t frameCount = 1'000'000;
constexpr double step = 0.001; // s between frames

Frame base(std::int64_t number, double time, std::int64_t type) {
    Frame frame;
    frame.number = number;
    frame.time = time;
    frame.typeSubtype = type;
    frame.length = 1200;
    frame.capturedLength = 1200;
    frame.radiotapLength = 40;
    frame.frequency = 5180;
    frame.signal = -55;
    frame.tsf = static_cast<std::int64_t>(time * 1e6);
    frame.rate.phy = 11;
    frame.rate.heMCS = 7;
    frame.rate.heNSTS = 2;
    frame.rate.heBandwidthRU = 2;
    frame.rate.heGI = 0;
    return frame;
}

Frame management(std::int64_t number, double time, std::int64_t type, MACAddress ra, MACAddress ta) {
    Frame frame = base(number, time, type);
    frame.ra = ra;
    frame.ta = ta;
    frame.bssid = benchAP;
    frame.length = 100;
    frame.capturedLength = 100;
    return frame;
}

Frame frameAt(std::int64_t i) {
    const double time = 1.0 + step * static_cast<double>(i);
    const std::int64_t number = i + 1;
    if (i % 100 == 0) {
        Frame beacon = management(number, time, 8, benchEveryone, benchAP);
        Elements elements;
        elements.ssid = SSID{{'l', 'a', 'b'}};
        elements.dsChannel = 36;
        elements.rsn = RSN{4, {4}, {2}, std::nullopt, false, false, 0};
        ManagementBody body;
        body.elements = std::move(elements);
        beacon.management = Indirect<ManagementBody>(std::move(body));
        return beacon;
    }
    // A rejoin every 100 s: authentication and association both ways.
    const std::int64_t inCycle = i % 100'000;
    if (inCycle >= 1 && inCycle <= 4) {
        const bool fromClient = inCycle % 2 == 1;
        Frame frame = management(number, time, inCycle <= 2 ? 11 : (fromClient ? 0 : 1), fromClient ? benchAP : benchClient,
                                 fromClient ? benchClient : benchAP);
        frame.mutableAuth().statusCode = 0;
        if (inCycle <= 2) {
            frame.mutableAuth().authAlgorithm = 0;
            frame.mutableAuth().authSequence = fromClient ? 1 : 2;
        }
        return frame;
    }
    if (i % 10 == 9) {
        Frame ack = base(number, time, 25);
        ack.ra = i % 20 == 9 ? benchAP : benchClient;
        ack.ta = i % 20 == 9 ? benchClient : benchAP;
        ack.length = 60;
        ack.blockAckType = 2;
        ack.blockAckTID = 0;
        ack.blockAckStart = (i - 9) % 4096;
        ack.blockAckBitmap = std::vector<std::uint8_t>{0xFF, 0x03, 0, 0, 0, 0, 0, 0};
        return ack;
    }
    const bool up = i % 20 < 10;
    Frame data = base(number, time, 40);
    data.tid = 0;
    data.isProtected = true;
    data.sequence = i % 4096;
    data.ra = up ? benchAP : benchClient;
    data.ta = up ? benchClient : benchAP;
    data.bssid = benchAP;
    return data;
}

struct GeneratedSession {
    SessionAnalyzer analyzer{std::set<MACAddress>{benchClient}, std::nullopt};
    std::shared_ptr<const HintFacts::History> history;
    GeneratedSession() {
        for (std::int64_t i = 0; i < frameCount; ++i) analyzer.add(frameAt(i), Radio::capA);
        history = std::make_shared<const HintFacts::History>(HintFacts::History::collect(analyzer));
    }
};

const GeneratedSession& generated() {
    static const GeneratedSession built;
    return built;
}

void windowAt(benchmark::State& state, double start) {
    const GeneratedSession& s = generated();
    const auto configuration = HintConfiguration::defaults();
    const ClockModel clock({ClockOffset{1.5, 0.01, 0}});
    const TimeWindow window{start, start + 60};
    HintFacts facts;
    for (auto _ : state) {
        facts = HintFacts::collect(s.analyzer, window, std::nullopt, configuration, clock, s.history);
        facts.finish(s.analyzer, *s.history, configuration, clock);
        benchmark::DoNotOptimize(facts);
    }
    // What the window held, so that a generator that stopped producing traffic shows.
    state.counters["events"] = static_cast<double>(s.analyzer.client ? s.analyzer.client->events().size() : 0);
    state.counters["joins"] = facts.joins ? static_cast<double>(facts.joins->kinds.size()) : 0;
    state.counters["downlink"] = facts.downlinkSuccess.value_or(-1);
    state.counters["uplink"] = facts.uplinkSuccess.value_or(-1);
}

void BM_HistoryOnce(benchmark::State& state) {
    const GeneratedSession& s = generated();
    for (auto _ : state) benchmark::DoNotOptimize(HintFacts::History::collect(s.analyzer));
}
BENCHMARK(BM_HistoryOnce)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WindowNearStart(benchmark::State& state) { windowAt(state, 40); }
BENCHMARK(BM_WindowNearStart)->Unit(benchmark::kMillisecond);

void BM_WindowNearEnd(benchmark::State& state) { windowAt(state, 930); }
BENCHMARK(BM_WindowNearEnd)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace veltrane

BENCHMARK_MAIN();
