/*
 * Feeds a MistState by hand, one poll at a time, and checks what it derives: statistics kept
 * across polls, the radio picked from the serving AP, the host name, polling after a stop and the
 * view read from the series. Small helpers turn JSON text into statistics, updates and events, so
 * a test states just the poll it sets. The order of events is checked by itself, without a state.
 */
#include "mist/MistState.hpp"

#include "MistPrinting.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane {
namespace {

// The text must be valid JSON, since the decoded value is dereferenced without a check.
MistJSON json(std::string_view text) { return *MistJSON::decode(text); }

MistState fresh() {
    MistClientSummary client;
    client.mac = MACAddress(0x0200000000c1);
    return MistState(MistSite{"site-1", "Lab"}, client);
}

MistClientStats statsOf(std::string_view text) { return MistClientStats(json(text)); }

// Leaving the statistics empty stands for a poll that failed.
MistClientUpdate pollAt(double time, std::optional<MistClientStats> stats, std::optional<double> statsAge = {}) {
    MistClientUpdate update;
    update.polledAt = time;
    update.stats = std::move(stats);
    update.statsAge = statsAge;
    return update;
}

MistClientEvent eventAt(std::string type, std::optional<double> timestamp) {
    MistClientEvent event;
    event.type = std::move(type);
    event.timestamp = timestamp;
    return event;
}

TEST(MistStateTest, AFreshStateKnowsOnlyItsSiteAndClient) {
    const auto state = fresh();
    EXPECT_EQ(state.site, (MistSite{"site-1", "Lab"}));
    EXPECT_FALSE(state.update());
    EXPECT_FALSE(state.stats());
    EXPECT_FALSE(state.ap);
    EXPECT_TRUE(state.aps->empty());
    EXPECT_TRUE(state.events->empty());
    EXPECT_EQ(*state.series, MistSeries::of({}));
    EXPECT_FALSE(state.error);
    EXPECT_FALSE(state.polling);
    EXPECT_FALSE(state.stopped);
    EXPECT_EQ(state.view(), std::nullopt);
    EXPECT_FALSE(state.pollingAfterStop());
    EXPECT_FALSE(state.statsAge());
}

TEST(MistStateTest, StatisticsFollowTheUpdate) {
    auto state = fresh();
    // The update carries the age 4. The next poll gives none, so the age goes away while the old
    // statistics stay.
    state.setUpdate(pollAt(10, statsOf(R"({"hostname": "laptop", "rssi": -61})"), 4));
    ASSERT_TRUE(state.stats());
    EXPECT_EQ(state.stats()->rssi, -61);
    EXPECT_EQ(state.statsAge(), 4);

    // A failed poll brings no statistics: the last ones stay on show, the update itself changes.
    state.setUpdate(pollAt(20, std::nullopt));
    ASSERT_TRUE(state.stats());
    EXPECT_EQ(state.stats()->rssi, -61);
    EXPECT_EQ(state.update()->polledAt, 20);
    EXPECT_FALSE(state.statsAge());

    state.setUpdate(pollAt(30, statsOf(R"({"rssi": -70})")));
    EXPECT_EQ(state.stats()->rssi, -70);

    // Clearing the update differs from a poll without statistics: it drops the kept statistics
    // too.
    state.setUpdate(std::nullopt);
    EXPECT_FALSE(state.update());
    EXPECT_FALSE(state.stats());
}

TEST(MistStateTest, TheRadioIsTheServingAPsFirstOfTheStatisticsBand) {
    auto state = fresh();
    state.setUpdate(pollAt(10, statsOf(R"({"band": "5"})")));
    EXPECT_FALSE(state.radio()) << "no AP";

    MistDeviceStats ap;
    // The band 24 radio in front shows that the band is matched, and the two of band 5 show that
    // list order decides between equals: 36 comes before 149.
    ap.radios = {MistRadioStats("24", json(R"({"channel": 6})")), MistRadioStats("5", json(R"({"channel": 36})")),
                 MistRadioStats("5", json(R"({"channel": 149})"))};
    state.ap = ap;
    ASSERT_TRUE(state.radio());
    EXPECT_EQ(state.radio()->channel, 36);

    state.setUpdate(pollAt(20, statsOf(R"({"band": "6"})")));
    EXPECT_FALSE(state.radio()) << "no radio in that band";
    state.setUpdate(pollAt(30, statsOf(R"({"rssi": -60})")));
    EXPECT_FALSE(state.radio()) << "statistics without a band";
}

TEST(MistStateTest, TheHostNameComesFromTheSearchElseTheStatistics) {
    auto state = fresh();
    EXPECT_FALSE(state.hostname());
    state.setUpdate(pollAt(10, statsOf(R"({"hostname": "from-stats"})")));
    EXPECT_EQ(state.hostname(), "from-stats");
    // The statistics still carry their own name here, so this proves which of the two wins.
    state.client.hostname = "from-search";
    EXPECT_EQ(state.hostname(), "from-search");
}

TEST(MistStateTest, PollingAfterTheStopNeedsBoth) {
    auto state = fresh();
    state.stopped = 100;
    EXPECT_FALSE(state.pollingAfterStop());
    state.polling = true;
    EXPECT_TRUE(state.pollingAfterStop());
    // Now polling is set without a stop, the opposite half of the first check.
    state.stopped.reset();
    EXPECT_FALSE(state.pollingAfterStop());
}

TEST(MistStateTest, EventsInTimeOrderAreStableWithUnstampedFirst) {
    // Equal stamps and unstamped events keep their input order. NaN compares false with every
    // number, so a plain less-than would not be a valid sort order with it in the list; it gets a
    // fixed place at the end instead.
    const auto ordered = MistClientEvent::inTimeOrder({
        eventAt("late", 30),
        eventAt("first at 10", 10),
        eventAt("unstamped 1", std::nullopt),
        eventAt("second at 10", 10),
        eventAt("broken stamp", std::nan("")),
        eventAt("early", 5),
        eventAt("unstamped 2", std::nullopt),
    });
    std::vector<std::string> types;
    for (const auto& event : ordered) types.push_back(*event.type);
    EXPECT_EQ(types, (std::vector<std::string>{"unstamped 1", "unstamped 2", "early", "first at 10", "second at 10",
                                               "late", "broken stamp"}));
}

TEST(MistStateTest, TheViewReadsTheWholeSeries) {
    auto state = fresh();
    MistSample sample;
    sample.time = 50;
    sample.events = {json(R"({"type": "CLIENT_DEAUTHENTICATED", "timestamp": 40, "reason_code": 8})")};
    // Writing to the series goes through mutate(), while reads use the arrow. One sample is enough
    // for view() to have a value, which it lacks on a fresh state.
    state.series.mutate().samples.push_back(sample);
    const auto view = state.view();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->eventTypes, std::vector<std::string>{"CLIENT_DEAUTHENTICATED"});
    ASSERT_EQ(view->disconnects.size(), 1u);
    EXPECT_EQ(view->disconnects[0].reason, 8);
    // Compared with the series' own parsed result and not with a literal, so the two cannot drift
    // apart.
    EXPECT_EQ(view->clientLimit, state.series->parsed().clientLimit);
}

} // namespace
} // namespace veltrane
