// The live plan's steps in focus, as the runner takes them for every decoded frame: a `frame` event
// before the analyzer and an `analyzed` event after it, each made from the frame. The analysis
// holds 20 APs and the client's link (its association and a stretch of traffic); the frames are the
// client's data both ways with block acks, other stations of its AP and the beacons of all 20 APs
// with their TSF. Only the plan's steps are timed: the analyzer, fed beforehand, is read, not fed.
// Reports events per second on one core.

#include "GeneratedSession.hpp"
#include "live/plan/LivePlan.hpp"

#include "elements/ManagementBody.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <set>
#include <vector>

namespace veltrane {
namespace {

using generatedsession::ap; // the first of the 20 APs
using generatedsession::base;
using generatedsession::client;
using generatedsession::everyone;
constexpr int apCount = 20;

// AP k on 5 GHz channel 36 + 4k (20 MHz), all of one network.
Frame beacon(int k, std::int64_t number, double time) {
    const MACAddress bssid(ap.rawValue() + static_cast<std::uint64_t>(k));
    const int channel = 36 + 4 * k;
    Frame frame = base(number, time, 8, 5000 + 5 * channel);
    frame.ra = everyone;
    frame.ta = bssid;
    frame.bssid = bssid;
    ManagementBody body;
    body.beaconInterval = 100;
    body.elements.dsChannel = channel;
    body.elements.ssid = SSID{{'l', 'a', 'b'}};
    frame.management = Indirect<ManagementBody>(std::move(body));
    return frame;
}

Frame data(std::int64_t number, double time, MACAddress ra, MACAddress ta) {
    return generatedsession::dataFrame(number, time, ra, ta, ap, 5180);
}

Frame blockAck(std::int64_t number, double time, MACAddress ra, MACAddress ta) {
    return generatedsession::blockAck(number, time, ra, ta, 5180);
}

// Frame i of the session in focus, 0.5 ms apart.
Frame frameAt(std::int64_t i, double start) {
    const double time = start + 0.0005 * static_cast<double>(i);
    const std::int64_t number = i + 1;
    if (i % 50 == 0) return beacon(static_cast<int>((i / 50) % apCount), number, time);
    const MACAddress station(0x0200'0000'1000ull + static_cast<std::uint64_t>(i % 30));
    switch (i % 8) {
    case 1:
        return data(number, time, ap, station);
    case 3:
        return blockAck(number, time, ap, client);
    case 5:
        return data(number, time, client, ap);
    case 7:
        return blockAck(number, time, client, ap);
    default:
        return data(number, time, ap, client);
    }
}

struct Focused {
    SessionAnalyzer analyzer{std::set<MACAddress>{client}, std::nullopt};
    ClockModel clock{std::vector<ClockOffset>{ClockOffset{0.25, 0.001, 0}}};
    LivePlan plan;
    double now = 1000;

    static LiveOptions options() {
        LiveOptions o(client);
        o.sweepChannels = {SweepChannel{5180, std::nullopt, std::nullopt}, SweepChannel{5500, std::nullopt, std::nullopt}};
        return o;
    }

    Focused()
        : plan(options(), {Radio::capA, Radio::capB},
               {SweepChannel{2412, std::nullopt, std::nullopt}, SweepChannel{5180, std::nullopt, std::nullopt},
                SweepChannel{5500, std::nullopt, std::nullopt}},
               {5975}) {
        std::int64_t number = 0;
        for (int k = 0; k < apCount; ++k) analyzer.add(beacon(k, ++number, now), Radio::capA);
        Frame request = data(++number, now, ap, client);
        request.typeSubtype = 0; // association request
        ManagementBody body;
        body.elements.ssid = SSID{{'l', 'a', 'b'}};
        request.management = Indirect<ManagementBody>(std::move(body));
        analyzer.add(request, Radio::capA);
        step(LivePlan::Event::Start{});
        step(LivePlan::Event::Reached{LivePlan::Milestone::discovery});
        for (int i = 0; i < 2000; ++i) {
            const auto frame = frameAt(i, now);
            step(LivePlan::Event::Frame{Radio::capA, frame});
            analyzer.add(frame, Radio::capA);
            step(LivePlan::Event::Analyzed{Radio::capA, frame});
        }
        step(LivePlan::Event::Reached{LivePlan::Milestone::focus});
    }

    void step(const LivePlan::Event& event) { plan.step(event, now, clock, analyzer); }
};

void BM_LivePlanFrameEvents(benchmark::State& state) {
    Focused session;
    if (!session.plan.focus) {
        state.SkipWithError("the plan never reached its focus");
        return;
    }
    std::vector<Frame> frames;
    for (std::int64_t i = 0; i < 20'000; ++i) frames.push_back(frameAt(2000 + i, session.now + 1));
    std::size_t next = 0;
    std::size_t commands = 0;
    for (auto _ : state) {
        const auto& frame = frames[next];
        next = (next + 1) % frames.size();
        commands += session.plan.step(LivePlan::Event::Frame{Radio::capA, frame}, session.now, session.clock, session.analyzer).size();
        commands += session.plan.step(LivePlan::Event::Analyzed{Radio::capA, frame}, session.now, session.clock, session.analyzer).size();
    }
    state.SetItemsProcessed(state.iterations() * 2);
    // The commands the steps returned, which also keeps the steps from being optimised away; in
    // focus with nothing changing there are none.
    state.counters["commands"] = static_cast<double>(commands);
}
BENCHMARK(BM_LivePlanFrameEvents);

} // namespace
} // namespace veltrane

BENCHMARK_MAIN();
