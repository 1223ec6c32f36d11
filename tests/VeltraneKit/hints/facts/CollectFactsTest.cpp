// Collecting a window's facts: the builders in their order on frames through the analyzer, the
// caller's Mist view, and the Mist facts collect writes itself.

#include "hints/facts/History.hpp"

#include "SessionFeed.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

// Sensor clock 4 s ahead of the Mac's.
ClockModel ahead() { return ClockModel({ClockOffset{4.0, 0.01, 0}}); }

// A client that joins AP1, sends data, and roams to AP2.
SessionFeed roamingSession() {
    SessionFeed s;
    s.beacons(0, 40, -50, -45);
    s.join(1, storyAP1);
    for (double t = 2; t < 20; t += 0.5) s.data(t, storyAP1, storyClient, storyAP1);
    s.authentication(20, storyClient, storyAP2, 1);
    s.authentication(20.001, storyAP2, storyClient, 2);
    s.reassociate(20.002, storyAP2, storyAP1);
    s.add(FrameBuilder::management(FrameType::reassociationResponse, storyClient, storyAP2, storyAP2)
              .statusCode(0)
              .aid(2)
              .time(20.003));
    s.fourWay(20.01, storyClient, storyAP2);
    for (double t = 21; t < 39; t += 0.5) s.data(t, storyAP2, storyClient, storyAP2);
    return s;
}

HintFacts facts(const SessionFeed& s, std::optional<TimeWindow> window, std::optional<MistView> view = std::nullopt) {
    const auto history = std::make_shared<const HintFacts::History>(s.history());
    auto facts = HintFacts::collect(s.analyzer, window, view, HintConfiguration::defaults(), ahead(), history);
    facts.finish(s.analyzer, *history, HintConfiguration::defaults(), ahead());
    return facts;
}

MistAPRead read(double time, double uptime, MACAddress ap = storyAP1) {
    MistAPRead r;
    r.time = time;
    r.mac = ap;
    r.bssid = ap;
    r.uptime = uptime;
    return r;
}

} // namespace

TEST(CollectFacts, TheWholeSessionAndAWindowAroundTheRoam) {
    const auto s = roamingSession();
    const auto whole = facts(s, std::nullopt);
    EXPECT_EQ(whole.serving, storyAP2.description());
    ASSERT_EQ(whole.roams.size(), 1u);
    EXPECT_EQ(whole.roams[0].to, storyAP2.description());
    EXPECT_EQ(whole.roams[0].outcome, "completed");
    EXPECT_DOUBLE_EQ(*whole.roams[0].signalChange, 5.0);
    EXPECT_EQ(whole.roamCountText(), "1 roam");
    EXPECT_EQ(whole.keyHandshakes, 2);
    EXPECT_TRUE(whole.connected);
    EXPECT_TRUE(whole.roamed);
    EXPECT_TRUE(whole.accessCategories);
    EXPECT_EQ(whole.window, std::nullopt);

    const auto around = facts(s, TimeWindow{15, 25});
    EXPECT_EQ(around.window, (TimeWindow{15, 25}));
    EXPECT_EQ(around.roams.size(), 1u);
    EXPECT_EQ(around.keyHandshakes, 1);
    EXPECT_TRUE(around.roamed);

    const auto before = facts(s, TimeWindow{5, 15});
    EXPECT_TRUE(before.roams.empty());
    EXPECT_EQ(before.roamCountText(), "no roam");
    EXPECT_TRUE(before.roamed); // a roam after the window's start counts for it
    EXPECT_EQ(before.serving, storyAP1.description());

    // One History serves every window: the same facts as a fresh one per window.
    EXPECT_EQ(HintFacts::forWindow(s.analyzer, TimeWindow{15, 25}, std::nullopt, HintConfiguration::defaults(),
                                   ahead()),
              around);
}

TEST(CollectFacts, TheCallersViewIsUsedAsItIs) {
    const auto s = roamingSession();
    MistView view;
    view.clientRSSI = -61;
    view.apReads = {read(10, 5000), read(12, 5000, storyAP2)};
    const auto collected = facts(s, std::nullopt, view);
    ASSERT_TRUE(collected.mist);
    EXPECT_EQ(*collected.mist, view);
    ASSERT_TRUE(collected.apReads);
    // Only the serving AP's reads.
    EXPECT_EQ(collected.apReads->size(), 1u);
    EXPECT_EQ(collected.apReads->front().mac, storyAP2);
    ASSERT_TRUE(collected.ipServices);
    EXPECT_TRUE(collected.ipServices->empty());
    EXPECT_FALSE(collected.siteAP);

    const auto without = facts(s, std::nullopt);
    EXPECT_FALSE(without.mist);
    EXPECT_FALSE(without.apReads);
    EXPECT_FALSE(without.ipServices);
    EXPECT_TRUE(without.apRestarts.empty());
}

TEST(CollectFacts, APRestartsTwoMinutesApartAreTwo) {
    struct Case {
        double apart;
        std::vector<double> restarts;
    };
    const Case cases[] = {{119, {10}}, {120, {10, 130}}};
    for (const auto& c : cases) {
        SessionFeed s;
        s.beacon(0.5, storyAP1, -50);
        s.join(1, storyAP1);
        s.data(400, storyAP1, storyClient, storyAP1);
        // Restarts at 10 s and 10 s + apart on the sensor clock, i.e. 6 s and 6 s + apart on the Mac's.
        std::vector<MistAPRead> reads{read(106, 100), read(306, 300 - c.apart), read(206, 200)};
        // A read of another AP, and one whose restart lies before the session's first frame.
        reads.push_back(read(306, 250, storyAP2));
        reads.push_back(read(100, 103.6));
        MistView view;
        view.apReads = reads;
        const auto history = std::make_shared<const HintFacts::History>(s.history());
        const auto collected =
            HintFacts::collect(s.analyzer, std::nullopt, view, HintConfiguration::defaults(), ahead(), history);
        std::vector<double> times;
        for (const auto& restart : collected.apRestarts) times.push_back(restart.time);
        EXPECT_EQ(times, c.restarts) << c.apart << " s apart";
    }
}

TEST(CollectFacts, AccessCategoriesAndTheCallSpan) {
    SessionFeed none(std::nullopt);
    none.beacon(1, storyAP1, -50);
    HintFacts without;
    HintFacts::collectAccessCategories(none.context(), without);
    EXPECT_FALSE(without.accessCategories);

    // Voice both ways on a 20 ms beat for 2 s.
    SessionFeed s;
    s.beacon(0.5, storyAP1, -50);
    s.join(1, storyAP1);
    for (int k = 0; k < 100; ++k) {
        const double t = 2 + 0.02 * k;
        s.add(FrameBuilder::data(storyClient, storyAP1, storyAP1).tid(6).length(200).time(t));
        s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1).tid(6).length(200).time(t + 0.005));
    }
    const auto categories = [&](std::optional<TimeWindow> window) {
        HintFacts facts;
        facts.serving = storyAP1.description();
        HintFacts::collectAccessCategories(s.context(window), facts);
        return facts.accessCategories;
    };
    const auto call = categories(TimeWindow{2, 4});
    ASSERT_TRUE(call);
    ASSERT_TRUE(call->call);
    EXPECT_EQ(call->call->rhythm.downlink.category, AccessCategory::voice);
    EXPECT_EQ(call->call->text(Direction::uplink).value.substr(0, 19), "voice (TID 6 or 7),");
    // The AP's beacons carry no EDCA set.
    EXPECT_FALSE(call->call->edca);
    // A window after the last frame captured nothing: counts, but no call.
    const auto after = categories(TimeWindow{10, 20});
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->call);
    EXPECT_TRUE(after->counts.empty());

    // The same call again a day later: judged whole, the session holds a call, its day of
    // silence between the two no time that the client called at a lower pace.
    for (int k = 0; k < 100; ++k) {
        const double t = 86'400 + 2 + 0.02 * k;
        s.add(FrameBuilder::data(storyClient, storyAP1, storyAP1).tid(6).length(200).time(t));
        s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1).tid(6).length(200).time(t + 0.005));
    }
    const auto whole = categories(std::nullopt);
    ASSERT_TRUE(whole);
    ASSERT_TRUE(whole->call);
    EXPECT_EQ(whole->call->rhythm.downlink.category, AccessCategory::voice);
}
