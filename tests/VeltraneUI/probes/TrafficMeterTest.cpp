#include "probes/TrafficMeter.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {
namespace {

struct Add {
    std::uint32_t counter;
    double time;
};

struct MeterCase {
    std::string name;
    std::vector<Add> adds;
    bool busy; // the last add's answer
    std::uint64_t total; // the latest reading's total
};

TEST(TrafficMeter, JudgesTheMeanRateOverItsWindow) {
    constexpr std::uint32_t nearTop = 0xFFFF'FFFFu - 999; // 2^32 − 1000
    const std::vector<MeterCase> cases = {
        {"the first reading", {{123'456, 0}}, false, 0},
        // 1,000 bytes up to the wrap and 500 after it.
        {"a counter that wraps", {{nearTop, 0}, {500, 1}}, false, 1'500},
        // 625,000 bytes in 5 s are 1,000,000 bit/s: busy, and the span of 5 s is judged.
        {"exactly 1,000,000 bit/s over 5 s", {{0, 0}, {625'000, 5}}, true, 625'000},
        {"one byte short of it", {{0, 0}, {624'999, 5}}, false, 624'999},
        {"a span just under 5 s", {{0, 0}, {100'000'000, 4.999}}, false, 100'000'000},
        // Over the pause only the last reading before it stays: 3 s at 1 MB/s, then 11 s with
        // 1,375,000 bytes, a mean of exactly 1,000,000 bit/s since that reading.
        {"after a pause of 11 s", {{0, 0}, {1'000'000, 1}, {2'000'000, 2}, {3'000'000, 3}, {4'375'000, 14}},
         true, 4'375'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrafficMeter meter;
        bool busy = false;
        for (const auto& add : c.adds) busy = meter.add(add.counter, add.time);
        EXPECT_EQ(busy, c.busy);
        ASSERT_FALSE(meter.readings.empty());
        EXPECT_EQ(meter.readings.back().total, c.total);
        EXPECT_EQ(meter.last, c.adds.back().counter);
    }
}

TEST(TrafficMeter, KeepsTheLastReadingBeforeAPause) {
    TrafficMeter meter;
    for (const double time : {0.0, 1.0, 2.0, 3.0}) meter.add(static_cast<std::uint32_t>(time * 1000), time);
    meter.add(10'000, 14);
    const std::vector<TrafficMeter::Reading> expected = {{3, 3'000}, {14, 10'000}};
    EXPECT_EQ(std::vector<TrafficMeter::Reading>(meter.readings.begin(), meter.readings.end()), expected);

    // A reading exactly 10 s after the second one drops the first.
    meter.add(10'500, 24);
    EXPECT_EQ(meter.readings.front().time, 14);
}

TEST(TrafficSampler, AddsOnlyTheCountersItCanRead) {
    std::optional<std::uint32_t> counter;
    double now = 0;
    std::vector<std::string> asked;
    TrafficSampler sampler(
        [&](const std::string& name) {
            asked.push_back(name);
            return counter;
        },
        [&] { return now; });

    EXPECT_FALSE(sampler.sample("wlan0"));
    EXPECT_TRUE(sampler.meter().readings.empty());
    counter = 0;
    EXPECT_FALSE(sampler.sample("wlan0"));
    counter = 625'000;
    now = 5;
    EXPECT_TRUE(sampler.sample("wlan0"));
    EXPECT_EQ(sampler.meter().readings.size(), 2u);
    EXPECT_EQ(asked, (std::vector<std::string>{"wlan0", "wlan0", "wlan0"}));
}

} // namespace
} // namespace veltrane
