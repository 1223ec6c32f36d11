#pragma once

// A generated session for the time axis's benchmarks, told in frames through the real analyzer:
// every second a beacon of each of the client's two APs, block acknowledged data both ways, and
// beacons of 100 other BSSs on the client's channel, each every 10 s; the client roams between the
// two APs 49 times. The snapshot adds 720 judged windows and 200 story lines.

#include "snapshot/SessionSnapshot.hpp"

#include "VeltraneModel/plots/GeneratedPlots.hpp"
#include "VeltraneModel/snapshot/SeriesStory.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace veltrane::bench {

using testing::SeriesStory;
using testing::storyAP1;
using testing::storyAP2;

struct Generated {
    SessionSnapshot snapshot;
    std::vector<StoryLine> lines;
};

inline Generated generate(int hours) {
    SeriesStory s;
    const int seconds = hours * 3600;
    std::vector<Elements> others;
    for (int i = 0; i < 100; ++i) others.push_back(testing::networkNamed("other-" + std::to_string(i)));
    const int roamEvery = seconds / 50;
    s.join(0.5, storyAP1);
    MACAddress serving = storyAP1;
    std::int64_t downlink = 100;
    std::int64_t uplink = 2000;
    for (int k = 1; k < seconds; ++k) {
        const double t = k;
        s.beacon(t, storyAP1, -50);
        s.beacon(t + 0.01, storyAP2, -60);
        for (int i = k % 10; i < 100; i += 10)
            s.beacon(t + 0.02 + 0.001 * (i / 10), MACAddress(0x02'00'00'00'40'00ULL + static_cast<std::uint64_t>(i) * 0x100),
                     -70 - i % 15, others[static_cast<std::size_t>(i)]);
        if (k % roamEvery == 0) {
            const MACAddress next = serving == storyAP1 ? storyAP2 : storyAP1;
            s.roam(t + 0.05, next, serving);
            serving = next;
        }
        downlink = s.acknowledgedBursts(t + 0.1, serving, downlink % 4000, 2);
        for (int i = 0; i < 4; ++i) s.add(s.qos(t + 0.6 + 0.01 * i, serving, false, uplink++ % 4096, 5, 1, 40));
        s.blockAck(t + 0.7, serving, false, (uplink - 4) % 4096, testing::bits({0, 1, 2, 3}));
    }

    Generated g{SessionSnapshot(s.analyzer, nullptr, false), {}};
    SessionSnapshot& snapshot = g.snapshot;
    snapshot.start = 0.5;
    snapshot.now = seconds;
    snapshot.series = Series::build(s.analyzer, std::nullopt, {}, snapshot.start);
    std::vector<WindowGrades> windows;
    const double every = seconds / 720.0;
    for (int i = 0; i < 720; ++i)
        windows.push_back({{i * every, i * every + 20}, {{Question::downlink, i % 3 ? Grade::good : Grade::fair},
                                                         {Question::connection, Grade::good}}});
    snapshot.windowGrades = ChunkedList<WindowGrades>(windows);
    snapshot.story = std::vector<StoryPhase>{{0, "Connected", 0.5, double(seconds), {}, true, true}};
    for (int i = 0; i < 200; ++i) {
        StoryLine line;
        line.id = i;
        line.time = seconds * i / 200.0;
        line.text = "line " + std::to_string(i);
        line.entries = {i};
        g.lines.push_back(line);
    }
    return g;
}

inline const Generated& session(int hours) {
    static std::map<int, Generated> made;
    auto it = made.find(hours);
    if (it == made.end()) it = made.emplace(hours, generate(hours)).first;
    return it->second;
}

} // namespace veltrane::bench
