/*
 * Exercises how a MistSeries grows, is cut at a moment and is summed up. Records go in through the
 * add methods or by direct assignment, and the tests then compare the stored lists, the copies
 * that until makes and the answers of wlanReadAt, wlanChanged and clientLimit with worked values.
 * The lists are optional, so an absent list and an empty one are different states that the tests
 * keep apart. The helpers fill in just the fields a case depends on, with small times whose order
 * is easy to follow.
 */
#include "mist/MistSeries.hpp"

#include "mist/MistDeviceStats.hpp"

#include "MistPrinting.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

constexpr MACAddress ap(0x5c5b35000001);

// The result is dereferenced without a check, so the text must be something the decoder accepts.
static MistJSON mist(std::string_view text) { return *MistJSON::decode(text); }

// The access point is the same for all events built here, so two of them can differ in time, kind
// and seen alone.
static MistAPEvent apEvent(double time, double seen = 0, MistAPEvent::Kind kind = MistAPEvent::Kind::restarted) {
    MistAPEvent event;
    event.time = time;
    event.seen = seen;
    event.ap = ap;
    event.kind = kind;
    return event;
}

static MistSample sampleAt(double time, std::vector<MistJSON> events = {}) {
    MistSample sample;
    sample.time = time;
    sample.events = std::move(events);
    return sample;
}

// An absent list and an empty one both come out as an empty vector; a test that has to tell them
// apart checks the optional itself.
static std::vector<double> timesOf(const std::optional<std::vector<MistAPEvent>>& events) {
    std::vector<double> times;
    if (events)
        for (const auto& e : *events) times.push_back(e.time);
    return times;
}

TEST(MistSeriesUpkeepTest, APEventsMergeByKeyEachBatchSortedByTime) {
    MistSeries series;
    // An empty batch must not create the list.
    series.addAPEvents({});
    EXPECT_EQ(series.apEvents, std::nullopt);
    const auto e1 = apEvent(20, 100);
    const auto e2 = apEvent(10, 100);
    const auto e3 = apEvent(5, 200);
    series.addAPEvents({e1, e2});
    EXPECT_EQ(timesOf(series.apEvents), (std::vector<double>{10, 20}));
    // The same events fetched again later are dropped even though they were seen at another time.
    auto again = e1;
    again.seen = 200;
    series.addAPEvents({again, e3});
    // Sorting stays within a batch: 20 and 10 were stored as 10, 20, and the later batch is put
    // behind them, so 5 comes last.
    EXPECT_EQ(timesOf(series.apEvents), (std::vector<double>{10, 20, 5}));
    // Index 1 is the event at time 20. It keeps seen 100 from the first fetch, not the 200 of the
    // repeat.
    EXPECT_EQ(series.apEvents->at(1).seen, 100);

    MistSeries dup;
    auto first = apEvent(30, 1);
    auto second = apEvent(30, 2);
    // Duplicates are also dropped inside one batch. The first two share time and kind, so the
    // earlier one stays; the third has another kind at the same time and counts as a separate
    // event.
    dup.addAPEvents({first, second, apEvent(30, 3, MistAPEvent::Kind::cloudLost)});
    ASSERT_EQ(dup.apEvents->size(), 2u);
    EXPECT_EQ(dup.apEvents->at(0).seen, 1);
}

TEST(MistSeriesUpkeepTest, ReadsAreAppendedMakingTheirLists) {
    MistSeries series;
    MistDeviceStats device(mist(R"({"mac": "5c5b35000001", "status": "connected",
                                    "radio_stat": {"band_5": {"mac": "5c5b35000010"}}})"));
    series.addAPRead(device, MACAddress(0x5c5b35000011), 100);
    ASSERT_EQ(series.apReads->size(), 1u);
    EXPECT_EQ(series.apReads->at(0).mac, ap);
    // The radio comes from the device's radio_stat, not from the address ending in 11 that is
    // passed beside it.
    EXPECT_EQ(series.apReads->at(0).radios, std::vector<MACAddress>{MACAddress(0x5c5b35000010)});
    EXPECT_EQ(series.apReads->at(0).time, 100);

    MistRadioClients read;
    read.time = 100;
    series.addRadioClients(read);
    // Unlike AP events, an identical read is stored again, so the list holds two.
    series.addRadioClients(read);
    EXPECT_EQ(series.radioClients->size(), 2u);
    MistWLANSettings wlan;
    series.addWLANRead(wlan);
    EXPECT_EQ(series.wlanReads->size(), 1u);
}

TEST(MistSeriesUpkeepTest, SiteRadiosListEveryRadioUnlessTheSiteIsHuge) {
    // The second device has a radio without an address and adds nothing, so three devices give
    // two, zero and one addresses.
    std::vector<MistDeviceStats> aps{
        MistDeviceStats(mist(R"({"radio_stat": {"band_24": {"mac": "5c5b35000020"}, "band_5": {"mac": "5c5b35000021"}}})")),
        MistDeviceStats(mist(R"({"radio_stat": {"band_5": {}}})")),
        MistDeviceStats(mist(R"({"radio_stat": {"band_6": {"mac": "5c5b35000030"}}})")),
    };
    EXPECT_EQ(MistSeries::siteRadiosOf(aps), (std::vector<MACAddress>{MACAddress(0x5c5b35000020), MACAddress(0x5c5b35000021),
                                                                      MACAddress(0x5c5b35000030)}));
    aps.resize(999);
    EXPECT_TRUE(MistSeries::siteRadiosOf(aps));
    // 1000 is also the limit sent when the AP list is requested, so a list this long may be
    // incomplete, and no value is given instead of a partial one.
    aps.resize(1000);
    EXPECT_EQ(MistSeries::siteRadiosOf(aps), std::nullopt);
}

TEST(MistSeriesUpkeepTest, TheCutKeepsWhatThePollsHadBrought) {
    MistSeries series;
    series.samples = {sampleAt(10), sampleAt(20), sampleAt(30)};
    series.failures = std::vector<MistFailure>{{MistFailure::Kind::unreachable, 10, 40}};
    // cutOff and open are set here so that the loop can show a cut copy carries neither.
    series.cutOff = 100;
    series.open = true;
    // Time and seen deliberately disagree: the event at 10 was seen at 50, the one at 25 was seen
    // at 20. The cut goes by seen, so at 20 the later event is already there and the earlier one
    // is not.
    series.apEvents = std::vector<MistAPEvent>{apEvent(10, 50), apEvent(25, 20, MistAPEvent::Kind::cloudLost)};
    MistAPRead read;
    read.time = 15;
    series.apReads = std::vector<MistAPRead>{read};
    series.siteRadios = std::vector<MACAddress>{ap};
    MistWLANSettings wlan;
    wlan.time = 35;
    series.wlanReads = std::vector<MistWLANSettings>{wlan};

    struct Case {
        double at;
        std::size_t samples;
        std::vector<MistFailure> failures;
        std::vector<double> apEvents;
        std::size_t apReads;
        std::size_t wlanReads;
    };
    // Bounds are inclusive: at 20 the sample taken at 20 stays. A failure from 10 to 40 has no end
    // until the cut reaches 40, and is missing altogether at 5. The WLAN read of time 35 first
    // shows up at 40.
    const std::vector<Case> cases{
        {5, 0, {}, {}, 0, 0},
        {20, 2, {{MistFailure::Kind::unreachable, 10, std::nullopt}}, {25}, 1, 0},
        {25, 2, {{MistFailure::Kind::unreachable, 10, std::nullopt}}, {25}, 1, 0},
        {30, 3, {{MistFailure::Kind::unreachable, 10, std::nullopt}}, {25}, 1, 0},
        {40, 3, {{MistFailure::Kind::unreachable, 10, 40}}, {25}, 1, 1},
        {200, 3, {{MistFailure::Kind::unreachable, 10, 40}}, {10, 25}, 1, 1},
    };
    for (const auto& c : cases) {
        const auto cut = series.until(c.at);
        EXPECT_EQ(cut.samples.size(), c.samples) << c.at;
        EXPECT_EQ(cut.failures, c.failures) << c.at;
        EXPECT_EQ(timesOf(cut.apEvents), c.apEvents) << c.at;
        // A list that was present stays present when the cut empties it, so its size can be read
        // even at 5.
        EXPECT_EQ(cut.apReads->size(), c.apReads) << c.at;
        EXPECT_EQ(cut.wlanReads->size(), c.wlanReads) << c.at;
        // The radio addresses carry no time and are kept whole at any cut.
        EXPECT_EQ(cut.siteRadios, series.siteRadios);
        EXPECT_EQ(cut.cutOff, std::nullopt);
        EXPECT_EQ(cut.open, std::nullopt);
        EXPECT_EQ(cut.radioClients, std::nullopt);
    }
}

TEST(MistSeriesUpkeepTest, AllEventsListsEverySampleInOrder) {
    MistSeries series;
    // The middle sample has no events and leaves no gap, so the three results come from the first
    // and last samples.
    series.samples = {sampleAt(10, {mist(R"({"type": "A"})"), mist(R"({"type": "B"})")}), sampleAt(20),
                      sampleAt(30, {mist(R"(7)")})};
    const auto events = series.allEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].type, "A");
    EXPECT_EQ(events[1].type, "B");
    EXPECT_EQ(events[2].type, std::nullopt); // a stored value that is no record still counts
}

TEST(MistSeriesUpkeepTest, WLANReadInForceChangeAndClientLimit) {
    MistSeries series;
    EXPECT_EQ(series.wlanReadAt(100), std::nullopt);
    EXPECT_FALSE(series.wlanChanged());
    EXPECT_EQ(series.clientLimit(), std::nullopt);
    MistWLANSettings first;
    first.time = 100;
    first.clientLimit = MistWLANSettings::Limit{5000, std::nullopt};
    MistWLANSettings second = first;
    second.time = 200;
    series.addWLANRead(first);
    series.addWLANRead(second);
    // The read in force is the latest one not after the moment, with 200 itself giving the read of
    // 200. A moment before the first read, such as 50, falls back to that first read, and no
    // moment at all means the last.
    for (const auto& [at, expected] : std::vector<std::pair<std::optional<double>, double>>{
             {150, 100}, {250, 200}, {50, 100}, {std::nullopt, 200}, {200, 200}})
        EXPECT_EQ(series.wlanReadAt(at)->time, expected);
    EXPECT_FALSE(series.wlanChanged()); // only the time differs
    EXPECT_FALSE(series.clientLimit()->changed);

    MistWLANSettings third = first;
    third.time = 300;
    third.clientLimit.reset();
    MistSeries changed;
    changed.addWLANRead(first);
    changed.addWLANRead(third);
    // Reads stay in the order of the calls, not of their times: the read of 200 ends up behind the
    // read of 300 and is the one compared with the first.
    changed.addWLANRead(second);
    EXPECT_FALSE(changed.wlanChanged()); // first and last alike
    // The read in the middle has no limit, which is enough for changed here, although wlanChanged
    // sees no difference between the two ends.
    EXPECT_TRUE(changed.clientLimit()->changed);
    EXPECT_EQ(changed.clientLimit()->limit, first.clientLimit);
    changed.wlanReads->back().roamMode = "11r";
    EXPECT_TRUE(changed.wlanChanged());
}

} // namespace
} // namespace veltrane
