// A forged flood after one join costs the facts work in proportion to the frames it brought: twice
// the frames, about twice the work (events and positions looked at, search probes), never the square.

#include "hints/base/JudgingWork.hpp"
#include "hints/facts/History.hpp"

#include "Floods.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

// The client's association requests to AP1, each filing a profile of it, between the AP's
// deauthentications: every disconnect asks for the profile in force at its time.
void associationAndDeauthentication(SessionFeed& s, double t, int k) {
    if (k % 2 == 1) return deauthentication(s, t, k);
    Elements request;
    request.rsn = RSN{4, {4}, {2}, std::nullopt, true, false, 0};
    s.associationRequest(t, storyAP1, request);
}

// AP1 announces 802.1X, then sends short protected frames, each taken for a reauthentication
// request, between its deauthentications: every disconnect asks for the series before it.
void reauthenticationAndDeauthentication(SessionFeed& s, double t, int k) {
    if (k == 0) {
        Elements enterprise = networkElements();
        enterprise.rsn->akms = {1};
        s.beacon(t, storyAP1, -50, enterprise);
        return;
    }
    if (k % 2 == 1) return deauthentication(s, t, k);
    s.add(FrameBuilder::data(storyClient, storyAP1, storyAP1).isProtected().tid(0).length(26 + 8 + 40).time(t));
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

// Each disconnect looks up the client's profile and the reauthentication series before it, and each
// roam a refused fast transition before it, in what lies before it, not in every profile, request
// or roam of the session: walking those would make each flood cost the square of its frames.
TEST(FloodCost, DisconnectsAndRoamsLookUpOnlyWhatLiesBeforeThem) {
    struct Case {
        const char* name;
        Forge forge;
        // How many of the flood's frames made what the look-ups search, and were asked about.
        std::function<std::size_t(const SessionFeed&, const HintFacts&)> found;
    };
    const auto disconnects = [](const HintFacts& f) { return f.disconnects.size() + f.disconnectsNotFromAP.size(); };
    const Case cases[] = {
        {"association requests between deauthentications", associationAndDeauthentication,
         [&](const SessionFeed& s, const HintFacts& f) { return std::min(s.analyzer.client->profiles().size(), disconnects(f)); }},
        {"reauthentication requests between deauthentications", reauthenticationAndDeauthentication,
         [&](const SessionFeed& s, const HintFacts& f) {
             return std::min(s.analyzer.client->reauthRequests().requests->size(), disconnects(f));
         }},
        {"refused fast transitions", refusedFastTransition,
         [](const SessionFeed&, const HintFacts& f) {
             return std::size_t(std::count_if(f.roams.begin(), f.roams.end(), [](const auto& roam) { return roam.fallback; }));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [single, twice] = workFor(16'000, c.forge, [&](const SessionFeed& s) {
            std::size_t found = 0;
            const auto work = workOf([&] { found = c.found(s, sessionFacts(s)); });
            EXPECT_GE(found, 7'999u);
            return work;
        });
        EXPECT_GT(single, 16'000) << "every event of the flood is looked at";
        EXPECT_LE(static_cast<double>(twice), 2.25 * static_cast<double>(single)) << single << " then " << twice;
    }
}
