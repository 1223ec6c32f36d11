/*
 * Checks what parsed() prepares from a series and what the views taken from it may show. parsed()
 * yields sorted lists plus an index that exists only for input in time order; view(at) answers for
 * a moment, and the longer form for a window as known at a moment. Two times run through the
 * tests: an event's own time places it in a window, while the time of the poll or fetch that
 * brought it decides whether it is known yet. Small builders make the inputs, and the last test
 * compares random series with a plain scan.
 */
#include "mist/MistSeries.hpp"

#include "MistPrinting.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <random>

namespace veltrane {
namespace {

// Two distinct APs, so that tests can check that reads of one are not mixed with reads of the
// other. readAt() uses the first unless told otherwise.
constexpr MACAddress apA(0x5c5b35000001);
constexpr MACAddress apB(0x5c5b35000002);

static MistJSON mist(std::string_view text) { return *MistJSON::decode(text); }

// Sets no readings, so by itself such a sample is no stats poll; tests add the fields they need.
static MistSample sampleAt(double time, std::vector<MistJSON> events = {}) {
    MistSample sample;
    sample.time = time;
    sample.events = std::move(events);
    return sample;
}

// A signal reading is enough to make the sample count as a stats poll. Passing nullopt gives the
// same sample as sampleAt().
static MistSample statsAt(double time, std::optional<double> rssi) {
    auto sample = sampleAt(time);
    sample.clientRSSI = rssi;
    return sample;
}

// `extra` is pasted in right after the timestamp, so it must begin with a comma, as in `,
// "text_codes": [514]`. The doubled braces are fmt's escape for literal ones.
static MistJSON eventOf(std::string_view type, double time, std::string_view extra = "") {
    return mist(fmt::format(R"({{"type": "{}", "timestamp": {}{}}})", type, time, extra));
}

static MistAPRead readAt(double time, std::optional<MACAddress> mac = apA) {
    MistAPRead read;
    read.time = time;
    read.mac = mac;
    return read;
}

static std::vector<double> timesOf(const std::vector<MistAPRead>& reads) {
    std::vector<double> times;
    for (const auto& r : reads) times.push_back(r.time);
    return times;
}

// An empty series still gets an index, but no view, since there is no poll to show. An index needs
// both samples and AP reads in non-decreasing time order: equal times such as 10, 10, 20 pass,
// while a step back in either list, 10 to 5 or 7 to 6, leaves the index out.
TEST(MistSeriesParsedTest, TheIndexNeedsTimeOrder) {
    const auto empty = MistSeries{}.parsed();
    ASSERT_TRUE(empty.index);
    EXPECT_TRUE(empty.index->times.empty());
    EXPECT_EQ(empty.index->longestCount, 0);
    EXPECT_EQ(empty.index->longestMinute, 0);
    EXPECT_EQ(empty.view(std::nullopt), std::nullopt);

    struct Case {
        std::vector<double> samples;
        std::vector<double> reads;
        bool indexed;
    };
    for (const auto& c : std::vector<Case>{{{10, 10, 20}, {5, 5}, true}, {{10, 5}, {}, false}, {{10, 20}, {7, 6}, false}}) {
        MistSeries series;
        for (const double t : c.samples) series.samples.push_back(statsAt(t, -60));
        series.apReads.emplace();
        for (const double t : c.reads) series.apReads->push_back(readAt(t));
        const auto parsed = series.parsed();
        EXPECT_EQ(parsed.index.has_value(), c.indexed);
        // Everything else is prepared all the same.
        EXPECT_EQ(parsed.samples.size(), c.samples.size());
        // There is one entry per sample even where nothing can be computed, so positions in this
        // list match positions in `samples`.
        EXPECT_EQ(parsed.sentAgain.size(), c.samples.size());
        EXPECT_EQ(parsed.apReads.size(), c.reads.size());
    }
}

// A stretch ends at the sample's time less its stats age and starts where the previous stats
// ended. The first sample ends at 100 - 10 = 90 but has no start, so its fraction gives no entry.
// The sample at 200 has age 0 and therefore covers 90 to 200. The one at 150 has no stats and
// leaves the start alone.
TEST(MistSeriesParsedTest, SentAgainRunsFromTheLastStatsTime) {
    MistSeries series;
    auto a = sampleAt(100);
    a.statsAge = 10;
    a.txRetryFraction = 0.2;
    auto c = sampleAt(200);
    c.statsAge = 0;
    c.txRetryFraction = 0.1;
    c.txPackets = 50;
    auto d = sampleAt(260);
    d.clientRSSI = -60; // stats without a fraction: an empty entry that moves the start
    auto e = sampleAt(300);
    e.statsAge = 5; // the age alone moves the start too, but is no stats poll for the index
    auto f = sampleAt(400);
    f.txRetryFraction = 0.3;
    series.samples = {a, sampleAt(150), c, d, e, f};
    const auto parsed = series.parsed();
    using S = MistView::SentAgain;
    // The last stretch starts at 295, not 260: the sample at 300 has an age of 5 and moves the
    // start to 300 - 5 although it has no fraction of its own.
    const std::vector<std::optional<S>> expected{std::nullopt, std::nullopt, S{90, 200, 0.1, 50},
                                                 std::nullopt, std::nullopt, S{295, 400, 0.3, std::nullopt}};
    EXPECT_EQ(parsed.sentAgain, expected);
    // For each sample, the position of the latest stats poll up to and including it. The sample at
    // 300 has just an age, so it still points to 3, the one at 260.
    EXPECT_EQ(parsed.index->lastStats, (std::vector<std::optional<std::size_t>>{0, 0, 2, 3, 3, 5}));
    // The longer of the two stretches: 200 - 90 = 110 against 400 - 295 = 105.
    EXPECT_EQ(parsed.index->longestCount, 110);
}

// A radio reading stands for the 60 seconds that end at `radioSeen`, not at the poll's time. Polls
// that find the same `radioSeen` on the same channel again add nothing, so seven samples give five
// minutes: 1001 and 1031 both report 940 to 1000, and 1061 and 1062 both report 1000 to 1060.
TEST(MistSeriesParsedTest, RadioMinutesPerChannel) {
    const auto radio = [](double time, double seen, std::int64_t channel) {
        auto s = sampleAt(time);
        s.radioSeen = seen;
        s.radioChannel = channel;
        s.utilAll = 30;
        return s;
    };
    MistSeries series;
    // The last poll reports 1150 after another has reported 1200, on a different channel. It is
    // still new for channel 40, so it counts, and it puts the list out of order by end.
    series.samples = {radio(1001, 1000, 36), radio(1031, 1000, 36), radio(1061, 1060, 36), radio(1062, 1060, 36),
                      radio(1100, 1090, 40), radio(1201, 1200, 36), radio(1210, 1150, 40)};
    const auto parsed = series.parsed();
    std::vector<std::tuple<double, double, std::int64_t>> minutes;
    for (const auto& m : parsed.radioMinutes) minutes.emplace_back(m.from, m.to, m.channel);
    const std::vector<std::tuple<double, double, std::int64_t>> expected{
        {940, 1000, 36}, {1000, 1060, 36}, {1030, 1090, 40}, {1140, 1200, 36}, {1090, 1150, 40}};
    EXPECT_EQ(minutes, expected);
    // Sorted by end in the index.
    EXPECT_EQ(parsed.index->minuteEnds, (std::vector<double>{1000, 1060, 1090, 1150, 1200}));
    EXPECT_EQ(parsed.index->longestMinute, 60);
}

// Timed lists are ordered by the events' own times, and `polls` remembers which sample brought
// each. The disconnect at 10 comes first although sample 2 reported it, after sample 1 had
// reported the one at 20. Without the sample position a window could not tell what was known at an
// earlier moment.
TEST(MistSeriesParsedTest, TimedListsKeepTheirPolls) {
    MistSeries series;
    series.samples = {
        sampleAt(100),
        sampleAt(200, {eventOf("CLIENT_DEAUTHENTICATED", 20)}),
        sampleAt(300, {eventOf("CLIENT_DEAUTHENTICATED", 30), eventOf("CLIENT_DISASSOCIATED_DEASSOC", 10),
                       eventOf("CLIENT_AUTH_FAILURE", 25, R"(, "text_codes": [768, 514])"),
                       mist(R"({"type": "CLIENT_ASSOCIATION", "bssid": "5c5b35000011"})")}),
    };
    const auto parsed = series.parsed();
    const auto& index = *parsed.index;
    EXPECT_EQ(index.disconnects.times, (std::vector<double>{10, 20, 30}));
    EXPECT_EQ(index.disconnects.polls, (std::vector<std::size_t>{2, 1, 2}));
    EXPECT_TRUE(index.disconnects.values[0].disassociation);
    // The auth failure with these text codes goes to the RADIUS timeouts and not to the
    // reauthentication failures.
    EXPECT_EQ(index.radiusTimeouts.times, std::vector<double>{25});
    EXPECT_TRUE(index.reauthFailures.times.empty());
    // Running values per sample: once one sample has brought an event, the flag stays true for
    // those after it.
    EXPECT_EQ(index.eventsSoFar, (std::vector<bool>{false, true, true}));
    // An event without a timestamp is in no timed list but still names its BSSID.
    EXPECT_EQ(index.bssidsSoFar[2], std::set<MACAddress>{MACAddress(0x5c5b35000011)});
    EXPECT_TRUE(index.bssidsSoFar[1].empty());
}

TEST(MistSeriesParsedTest, APEventsSortedAndReadsWithoutAnEndLeftOut) {
    MistSeries series;
    const auto event = [](double time, double seen, MistAPEvent::Kind kind) {
        MistAPEvent e;
        e.time = time;
        e.seen = seen;
        e.ap = apA;
        e.kind = kind;
        return e;
    };
    // Given out of order on purpose. The sort is by `time`; of the two at 10, the one seen at 100
    // comes out before the one seen at 200.
    series.apEvents = std::vector<MistAPEvent>{event(30, 100, MistAPEvent::Kind::restarted),
                                               event(10, 100, MistAPEvent::Kind::cloudLost),
                                               event(10, 200, MistAPEvent::Kind::cloudBack)};
    const auto parsed = series.parsed();
    std::vector<MistAPEvent::Kind> kinds;
    for (const auto& e : parsed.apEvents) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector<MistAPEvent::Kind>{MistAPEvent::Kind::cloudLost, MistAPEvent::Kind::cloudBack,
                                                     MistAPEvent::Kind::restarted}));
    // At 150 the two events seen at 100 are known, and the one seen at 200 is not, although its
    // own time is 10. Without a moment nothing is held back.
    EXPECT_EQ(parsed.apEventsKnownAt(150).size(), 2u);
    EXPECT_EQ(parsed.apEventsKnownAt(std::nullopt).size(), 3u);
}

// A window's view holds the AP events of its own stretch that were fetched by then, as its other
// lists do; the view at a moment holds every one fetched by then.
TEST(MistSeriesParsedTest, AWindowHoldsItsOwnAPEventsKnownByThen) {
    MistSeries series;
    // The sample at 100 lies before the smallest `knownAt` used below, 250, so there is a view in
    // each case and the lambda may dereference it.
    series.samples = {statsAt(100, -60), statsAt(400, -62)};
    std::vector<MistAPEvent> events;
    for (const auto& [time, seen] : std::vector<std::pair<double, double>>{
             {10, 100}, {150, 200}, {200, 210}, {250, 300}, {260, 500}, {320, 330}, {600, 700}}) {
        MistAPEvent event;
        event.time = time;
        event.seen = seen;
        event.ap = apA;
        event.kind = MistAPEvent::Kind::portDown;
        events.push_back(event);
    }
    series.apEvents = events;
    const auto parsed = series.parsed();
    const auto times = [](const std::optional<MistView>& view) {
        std::vector<double> out;
        for (const auto& event : view->apEvents) out.push_back(event.time);
        return out;
    };
    struct Case {
        double from, to, knownAt;
        std::vector<double> held;
    };
    // Own time and fetch time are tested separately. With 0 to 1000 known at 250, the event at 200
    // is held because it was seen at 210, and the one at 250 is not because it was seen at 300.
    // The window 330 to 590 falls between the events at 320 and 600 and stays empty however much
    // is known.
    for (const auto& c : std::vector<Case>{
             {150, 300, 400, {150, 200, 250}}, // the one at 260 was fetched later
             {150, 300, 600, {150, 200, 250, 260}},
             {200, 200, 400, {200}},          // both ends belong to the window
             {0, 1000, 250, {10, 150, 200}},
             {330, 590, 800, {}},
         }) {
        SCOPED_TRACE(fmt::format("{}-{} known at {}", c.from, c.to, c.knownAt));
        EXPECT_EQ(times(parsed.view(c.from, c.to, c.knownAt, std::nullopt)), c.held);
    }
    // A view at a moment has no lower bound, so the event at 10 is back. Those at 260 and 600 were
    // seen at 500 and 700, too late for 400.
    EXPECT_EQ(times(parsed.view(400)), (std::vector<double>{10, 150, 200, 250, 320}));
}

TEST(MistSeriesParsedTest, ViewAtAMoment) {
    MistSeries one;
    one.samples = {sampleAt(100, {eventOf("CLIENT_ASSOCIATION", 95)})};
    const auto single = one.parsed();
    // Before the first sample there is nothing to show, which is an absent view and not an empty
    // one.
    EXPECT_EQ(single.view(50), std::nullopt);
    const auto at150 = single.view(150);
    ASSERT_TRUE(at150);
    EXPECT_EQ(at150->eventTypes, std::vector<std::string>{"CLIENT_ASSOCIATION"});
    EXPECT_EQ(at150->clientRSSI, std::nullopt);

    MistSeries series;
    series.samples = {statsAt(100, -70), sampleAt(200, {eventOf("CLIENT_DEAUTHENTICATED", 190)})};
    series.apReads = std::vector<MistAPRead>{readAt(150), readAt(260)};
    const auto parsed = series.parsed();
    // Parts of the view may come from different polls: the signal is still the one from 100, as
    // the sample at 200 has no stats, while the event types are those of 200. The AP read at 260
    // is later than the moment and is left out.
    const auto view = parsed.view(250);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->clientRSSI, -70);
    EXPECT_EQ(view->eventTypes, std::vector<std::string>{"CLIENT_DEAUTHENTICATED"});
    EXPECT_EQ(view->disconnects.size(), 1u);
    EXPECT_EQ(timesOf(view->apReads), std::vector<double>{150});
    // The signal is carried into the window from the poll at 100, before its start, but events
    // must lie inside it. Moving the start from 200 back to 150 takes in the disconnect at 190.
    const auto window = parsed.view(200, 260, 250, std::nullopt);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->clientRSSI, -70);
    EXPECT_TRUE(window->eventTypes.empty());
    EXPECT_TRUE(window->sentAgain.empty());
    EXPECT_EQ(window->disconnects.size(), 0u); // the disconnect at 190 lies before the window
    EXPECT_EQ(parsed.view(150, 260, 250, std::nullopt)->disconnects.size(), 1u);
    // The window reaches the sample at 100, yet at 50 that sample had not been taken, so there is
    // no view.
    EXPECT_EQ(parsed.view(0, 100, 50, std::nullopt), std::nullopt);
}

TEST(MistSeriesParsedTest, AWindowSeesOnlyWhatThePollsHadBrought) {
    MistSeries series;
    series.samples = {statsAt(100, -60), statsAt(200, -65)};
    // The event happened at 120 but arrived with the poll at 200. The same window therefore holds
    // no disconnect when known at 150 and one when known at 200.
    series.samples[1].events = {eventOf("CLIENT_DEAUTHENTICATED", 120)};
    const auto parsed = series.parsed();
    EXPECT_TRUE(parsed.view(100, 150, 150, std::nullopt)->disconnects.empty());
    EXPECT_EQ(parsed.view(100, 150, 200, std::nullopt)->disconnects.size(), 1u);
    EXPECT_EQ(parsed.view(100, 150, 150, std::nullopt)->clientRSSI, -60);
}

TEST(MistSeriesParsedTest, WindowSelectionOfEqualTimes) {
    // Each pair is a value and the position of the poll that brought it; for a double the value is
    // its own time. The pairs are unsorted, with 20 occurring twice from polls 1 and 3.
    const auto timed = MistSeries::Parsed::Timed<double>::fromPairs({{30, 0}, {20, 1}, {10, 0}, {20, 3}});
    EXPECT_EQ(timed.times, (std::vector<double>{10, 20, 20, 30}));
    EXPECT_EQ(timed.select(20, 20, 4), (std::vector<double>{20, 20}));
    // Both ends are inclusive, so a window of zero length finds the values at 20. The last
    // argument limits the polls: 4 admits both, 2 admits poll 1 but not poll 3.
    EXPECT_EQ(timed.select(20, 20, 2), (std::vector<double>{20}));
    EXPECT_TRUE(MistSeries::Parsed::Timed<double>::fromPairs({}).select(0, 100, 10).empty());
}

// Besides the reads inside 150 to 180, the result holds an earlier read of the same AP as an
// anchor for comparison. In the first case the read at 180 needs one from 70 or before, so 60 is
// taken and 120 is too recent. In the second no read is that old, and the AP's first, at 100,
// stands in.
TEST(MistSeriesParsedTest, APReadsOfAWindowWithTheirAnchors) {
    struct Case {
        const char* name;
        std::vector<MistAPRead> reads;
        std::optional<std::vector<std::size_t>> serving;
        std::vector<double> expected;
    };
    // The serving list holds positions in `reads`, not times: 0 and 2 are the reads of the second
    // AP at 0 and 150. A read after the window's end is not used, so a lone read at 200 gives
    // nothing.
    const std::vector<Case> cases{
        {"the latest read at least 110 s older", {readAt(0), readAt(60), readAt(120), readAt(180)}, std::nullopt,
         {60, 180}},
        {"no read old enough: the AP's first", {readAt(100), readAt(180)}, std::nullopt, {100, 180}},
        {"the other AP's read is skipped", {readAt(0), readAt(30, apB), readAt(60, apB), readAt(180)}, std::nullopt,
         {0, 180}},
        {"a serving list anchors on its AP", {readAt(0, apB), readAt(10), readAt(150, apB), readAt(190)},
         std::vector<std::size_t>{0, 2}, {0, 150}},
        {"nothing known yet", {readAt(200)}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        MistSeries series;
        series.apReads = c.reads;
        const auto parsed = series.parsed();
        EXPECT_EQ(timesOf(parsed.windowAPReads(150, 180, c.serving)), c.expected) << c.name;
    }
}

TEST(MistSeriesParsedTest, OverlappingStretches) {
    MistSeries series;
    const auto stats = [](double time, double fraction) {
        auto s = sampleAt(time);
        s.txRetryFraction = fraction;
        return s;
    };
    series.samples = {stats(0, 0.1), stats(50, 0.1), stats(90, 0.2), stats(140, 0.3)};
    // Stretches [0, 50], [50, 90], [90, 140]; longest 50.
    const auto parsed = series.parsed();
    std::vector<std::pair<double, double>> found;
    for (const auto& s : parsed.sentAgainIn(60, 100)) found.emplace_back(s.from, s.to);
    EXPECT_EQ(found, (std::vector<std::pair<double, double>>{{50, 90}, {90, 140}}));
    // Touching is not overlapping: the stretch from 90 to 140 ends exactly where this window
    // starts and is left out.
    EXPECT_TRUE(parsed.sentAgainIn(140, 200).empty());

    // Out of time order: no index, and every entry comes back.
    auto unordered = series;
    // Swapping the first and last samples breaks the time order. Three of the four samples still
    // have a predecessor with stats, hence three entries, returned although 1000 to 2000 lies far
    // from all of them. A window view likewise falls back to the view at its moment.
    std::swap(unordered.samples[0], unordered.samples[3]);
    const auto plain = unordered.parsed();
    ASSERT_FALSE(plain.index);
    EXPECT_EQ(plain.sentAgainIn(1000, 2000).size(), 3u);
    EXPECT_EQ(plain.view(0, 10, 100, std::nullopt), plain.view(100));
}

// Random series, in time order or not: the view at any moment equals the view of the series cut
// there, and every indexed window view equals a brute-force selection of what was known.
TEST(MistSeriesParsedTest, ViewsNeverLookAhead) {
    // The seed is fixed, but the standard leaves the algorithm of uniform_real_distribution to the
    // library, so another standard library may produce other series.
    std::mt19937 random(1341);
    const std::vector<std::string> types{"CLIENT_DEAUTHENTICATED", "CLIENT_DNS_OK", "CLIENT_AUTH_FAILURE",
                                         "CLIENT_ASSOCIATION", "MARVIS_EVENT_CLIENT_DHCP_NAK"};
    const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    for (int round = 0; round < 60; ++round) {
        // Rounds 0, 3, 6 and so on may step back in time and so may lack an index; the others must
        // have one.
        const bool ordered = round % 3 != 0;
        MistSeries series;
        double time = 1000;
        const int polls = 1 + static_cast<int>(random() % 25);
        for (int p = 0; p < polls; ++p) {
            // Whole-second steps from 0 to 39 make equal sample times possible in ordered rounds,
            // which exercises ties.
            time += ordered ? std::floor(uniform(0, 40)) : uniform(-60, 60);
            auto sample = sampleAt(time);
            if (random() % 2) sample.clientRSSI = -uniform(40, 90);
            if (random() % 2) sample.txRetryFraction = uniform(0, 1);
            for (auto n = random() % 3; n > 0; --n) {
                // Events logged up to two minutes before the poll that reports them.
                const double at = std::floor(time - uniform(0, 120));
                const auto& type = types[random() % types.size()];
                sample.events.push_back(eventOf(type, at,
                                                fmt::format(R"(, "text_codes": [514], "bssid": "5c5b350000{:02x}")",
                                                            random() % 4)));
            }
            series.samples.push_back(sample);
            if (random() % 3 == 0) {
                // The list becomes present with its first read, so some series keep it absent.
                series.apReads = series.apReads.value_or(std::vector<MistAPRead>{});
                series.apReads->push_back(readAt(time, random() % 2 ? apA : apB));
            }
        }
        const auto parsed = series.parsed();
        if (ordered) { EXPECT_TRUE(parsed.index); }
        for (int probe = 0; probe < 20; ++probe) {
            const double at = std::floor(uniform(900, time + 100));
            auto view = parsed.view(at);
            // Cutting the series at the moment before parsing removes all later knowledge. An
            // equal view shows that nothing later leaked into the one taken from the whole series.
            auto cutView = series.until(at).parsed().view(at);
            EXPECT_EQ(view, cutView) << "round " << round << " at " << at;
            // Without an index a window view is the view at the moment, so the comparison with a
            // selection by time would not apply.
            if (!parsed.index) continue;

            const double from = std::floor(uniform(800, time));
            const double to = from + std::floor(uniform(0, 120));
            const auto window = parsed.view(from, to, at, std::nullopt);
            if (!view) {
                EXPECT_EQ(window, std::nullopt);
                continue;
            }
            ASSERT_TRUE(window);
            // Brute force: the events of the polls not after `at` whose own time lies in the window.
            std::vector<MistClientEvent> known;
            // Two separate conditions: the poll must not be later than `at`, and the event's own
            // time must lie in the window, ends included. The timestamps can be dereferenced
            // because eventOf() writes one into each event.
            for (std::size_t p = 0; p < series.samples.size(); ++p)
                if (series.samples[p].time <= at)
                    for (const auto& e : parsed.events[p])
                        if (*e.timestamp >= from && *e.timestamp <= to) known.push_back(e);
            auto expectedServices = MistView::collectIPServices(known);
            EXPECT_EQ(window->ipServices.size(), expectedServices.size());
            std::vector<double> disconnectTimes;
            for (const auto& d : window->disconnects) disconnectTimes.push_back(d.time);
            std::vector<double> expectedTimes;
            for (const auto& d : MistView::collectDisconnects(known)) expectedTimes.push_back(d.time);
            // `known` was gathered poll by poll, while the window lists disconnects by their own
            // time, so the expected times need sorting first.
            std::sort(expectedTimes.begin(), expectedTimes.end());
            EXPECT_EQ(disconnectTimes, expectedTimes);
            EXPECT_EQ(window->radiusTimeouts, MistView::collectRadiusTimeouts(known));
            // BSSIDs and signal are not narrowed to the window; they equal those of the view at
            // the same moment.
            EXPECT_EQ(window->bssids, view->bssids);
            EXPECT_EQ(window->clientRSSI, view->clientRSSI);
        }
    }
}

} // namespace
} // namespace veltrane
