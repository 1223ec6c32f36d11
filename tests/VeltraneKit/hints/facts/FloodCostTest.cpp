// A forged flood after one join costs the facts work in proportion to the frames it brought: twice
// the frames, about twice the work (events and positions looked at, search probes), never the square.

#include "hints/base/JudgingWork.hpp"
#include "hints/facts/History.hpp"

#include "Floods.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

void btmRequest(SessionFeed& s, double t, int k) {
    s.add(FrameBuilder::management(FrameType::action, storyClient, storyAP1, storyAP1)
              .action(10, 7)
              .dialogToken(k % 256)
              .time(t));
}

std::int64_t workOf(const std::function<void()>& step) {
    const auto before = JudgingWork::steps;
    step();
    return JudgingWork::steps - before;
}

HintFacts sessionFacts(const SessionFeed& s) {
    return HintFacts::forWindow(s.analyzer, std::nullopt, std::nullopt, HintConfiguration::defaults(), ClockModel{});
}

// Work for `count` frames and for twice as many.
std::pair<std::int64_t, std::int64_t> workFor(int count, const Forge& forge,
                                              const std::function<std::int64_t(const SessionFeed&)>& measure) {
    return {measure(flood(count, forge)), measure(flood(2 * count, forge))};
}

} // namespace

TEST(FloodCost, WholeSessionFactsGrowWithTheFrames) {
    struct Case {
        const char* name;
        Forge forge;
        std::function<std::int64_t(const HintFacts&)> found;
    };
    const Case cases[] = {
        {"deauthentications", deauthentication,
         [](const HintFacts& f) { return std::int64_t(f.disconnects.size() + f.disconnectsNotFromAP.size()); }},
        {"BTM requests", btmRequest, [](const HintFacts& f) { return f.btm.requests; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [single, twice] = workFor(16'000, c.forge, [&](const SessionFeed& s) {
            std::int64_t found = 0;
            const auto work = workOf([&] { found = c.found(sessionFacts(s)); });
            EXPECT_GE(found, 16'000);
            return work;
        });
        EXPECT_GT(single, 16'000) << "every event of the flood is looked at";
        EXPECT_LE(static_cast<double>(twice), 2.25 * static_cast<double>(single)) << single << " then " << twice;
    }
}
