/*
 * Builds BSS tables by hand and checks what the queries over them answer: whether two BSSIDs are
 * one access point, which neighbour is strongest, which BSSs share or overlap the serving channel,
 * and which links belong to an AP MLD. The Table fixture writes entries straight into the table
 * without parsing frames, so a test controls samples, channel history and sources. Later steps
 * often change the same table, which makes their order matter. Two tests keep a WindowSignalSums
 * across rounds and compare its answers with fresh reads.
 */
#include "analysis/BSSTableQueries.hpp"

#include "analysis/BSSTable.hpp"
#include "analysis/EngineConfiguration.hpp"
#include "events/ClientProfile.hpp"

#include "VeltraneKit/analysis/FrameBuilder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

// Apart from sameRadio, the BSSIDs differ from serving above the low nibble and count as radios of
// their own. They ascend from neighbor over farNeighbor, otherBand and mldLink to announced, the
// order expected in the lists below.
const MACAddress serving = mac("02:11:11:00:00:10");
const MACAddress sameRadio = mac("02:11:11:00:00:11"); // one radio with serving, by the low nibble
const MACAddress neighbor = mac("02:22:22:00:00:10");
const MACAddress farNeighbor = mac("02:33:33:00:00:10");
const MACAddress otherBand = mac("02:44:44:00:00:10");
const MACAddress mldLink = mac("02:55:55:00:00:10");
const MACAddress announced = mac("02:66:66:00:00:10");
const MACAddress apMLD = mac("02:11:11:00:00:f0");

const ChannelInfo ch36 = ChannelInfo::make(Band::ghz5, 36, 20);
const ChannelInfo ch44 = ChannelInfo::make(Band::ghz5, 44, 20);
const ChannelInfo ch6 = ChannelInfo::make(Band::ghz24, 6, 20);

SSID ssid(std::string_view name) { return SSID{std::vector<std::uint8_t>(name.begin(), name.end())}; }

struct Table {
    BSSTable table;
    EngineConfiguration configuration;

    // A BSS heard by its beacons, with a signal sample at each given time.
    BSSEntry& bss(MACAddress bssid, std::optional<SSID> name, std::optional<ChannelInfo> channel,
                  std::vector<std::pair<double, std::int64_t>> samples = {},
                  BSSEntry::Source source = BSSEntry::Source::beacon) {
        BSSEntry entry(bssid, samples.empty() ? 0.0 : samples.front().first);
        entry.ssid = std::move(name);
        entry.channel = channel;
        // Current channel and history are separate fields. A test that moves a BSS has to append
        // to channels and also set channel, since queries at a given time read the history.
        if (channel) entry.channels = {ChannelSince{entry.firstSeen, *channel}};
        entry.sources = {source};
        for (const auto& [time, dBm] : samples) {
            entry.lastSeen = std::max(entry.lastSeen, time);
            entry.recordSample(SignalSample{time, std::nullopt, dBm, {}}, Radio::capA);
        }
        // Calling bss() again for a BSSID replaces the whole entry, including its mld, history and
        // samples. The returned reference points into the table, so fields set through it reach
        // the queries.
        return table.entries.insert_or_assign(bssid, entry).first->second;
    }

    std::optional<StrongestNeighbor> strongest(std::optional<TimeWindow> window = std::nullopt,
                                               bool sameBand = true) const {
        return strongestNeighbor(table, serving, sameBand, configuration, window);
    }
};

// Keeps the order, so the comparisons below check how a result is sorted as well as what it holds.
std::vector<MACAddress> bssids(const std::vector<BSSEntry>& entries) {
    std::vector<MACAddress> out;
    for (const auto& e : entries) out.push_back(e.bssid);
    return out;
}

} // namespace

// Sharing a radio does not make two BSSs one access point. An equal BSSID, a common AP MLD in the
// table, or both being links of the client's mapping does.
TEST(BSSTableQueries, SameAccessPoint) {
    Table t;
    t.bss(serving, ssid("Campus"), ch36);
    t.bss(sameRadio, ssid("Guests"), ch36);
    t.bss(mldLink, ssid("Campus"), ch6).mld = apMLD;
    t.table.entries.at(serving).mld = apMLD;

    // The mapping ties farNeighbor to announced although the table holds neither. Its last link
    // has no BSSID, which must not disturb matching the other two.
    MLOMapping mapping;
    mapping.links = {{0, mac("02:00:00:00:00:01"), farNeighbor, 0, true},
                     {1, mac("02:00:00:00:00:02"), announced, 0, false},
                     {2, mac("02:00:00:00:00:03"), std::nullopt, 0, false}};

    struct Case {
        std::string what;
        MACAddress a, b;
        const MLOMapping* mapping;
        bool same;
    };
    const std::vector<Case> cases{
        {"equal, unknown to the table", otherBand, otherBand, nullptr, true},
        {"one radio, no AP MLD", sameRadio, serving, nullptr, false},
        {"one AP MLD", serving, mldLink, nullptr, true},
        {"links of the client's mapping, unknown to the table", farNeighbor, announced, &mapping, true},
        {"only one of them in the mapping", farNeighbor, neighbor, &mapping, false},
        {"mapping without it", farNeighbor, announced, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(isSameAP(t.table, c.a, c.b, c.mapping), c.same);
        // Swapped arguments have to give the same answer.
        EXPECT_EQ(isSameAP(t.table, c.b, c.a, c.mapping), c.same);
    }
}

// A candidate needs serving's SSID and, unless switched off, its band, and must have been heard
// itself. The margin is its mean signal minus serving's: serving averages (-70 - 72) / 2 = -71
// dBm, so sameRadio at -60 leads by 11 dB.
TEST(BSSTableQueries, TheStrongestNeighbourOfTheSameSSIDAndBand) {
    Table t;
    t.bss(serving, ssid("Campus"), ch36, {{10.0, -70}, {11.0, -72}});
    t.bss(sameRadio, ssid("Campus"), ch36, {{10.0, -60}});  // same radio, outside any AP MLD: counts
    t.bss(neighbor, ssid("Campus"), ch44, {{10.0, -66}});
    t.bss(otherBand, ssid("Campus"), ch6, {{10.0, -40}});   // another band
    t.bss(farNeighbor, ssid("Campus-5"), ch44, {{10.0, -30}}); // another SSID
    // The loudest sample in the table, but the entry stems from a neighbour report alone, so it
    // may not win.
    t.bss(announced, ssid("Campus"), ch44, {{10.0, -20}}, BSSEntry::Source::reducedNeighborReport);

    const auto best = t.strongest();
    ASSERT_TRUE(best);
    EXPECT_EQ(best->entry.bssid, sameRadio);
    EXPECT_DOUBLE_EQ(best->margin, 11.0);
    // Without the same-band rule the 2.4 GHz BSS wins.
    const auto anyBand = t.strongest(std::nullopt, false);
    ASSERT_TRUE(anyBand);
    EXPECT_EQ(anyBand->entry.bssid, otherBand);

    // Affiliated with the serving BSS's AP MLD: never a neighbour.
    t.table.entries.at(serving).mld = apMLD;
    t.table.entries.at(sameRadio).mld = apMLD;
    // With sameRadio out, neighbor is next: -66 - (-71) = 5 dB.
    const auto outsideMLD = t.strongest();
    ASSERT_TRUE(outsideMLD);
    EXPECT_EQ(outsideMLD->entry.bssid, neighbor);
    EXPECT_DOUBLE_EQ(outsideMLD->margin, 5.0);

    // The band's signal offset counts on both sides: 2.4 GHz readings lifted by 3 dB.
    t.configuration.rssiOffset["2.4"] = 3.0;
    const auto lifted = t.strongest(std::nullopt, false);
    ASSERT_TRUE(lifted);
    // otherBand counts as -37 dBm after the offset. Serving is on 5 GHz, has no offset here and
    // stays at -71, which gives 34 dB.
    EXPECT_DOUBLE_EQ(lifted->margin, -40.0 + 3.0 - (-71.0));
}

// A weaker neighbour is still reported, with a negative margin: -64 - (-50) = -14 dB. Callers have
// to look at the sign, as a present result does not mean a better BSS.
TEST(BSSTableQueries, EveryNeighbourWeakerStillGivesAnAnswer) {
    Table t;
    t.bss(serving, ssid("Campus"), ch36, {{10.0, -50}});
    t.bss(neighbor, ssid("Campus"), ch44, {{10.0, -64}});
    const auto best = t.strongest();
    ASSERT_TRUE(best);
    EXPECT_DOUBLE_EQ(best->margin, -14.0);
}

TEST(BSSTableQueries, NoNeighbourForAHiddenOrSilentServingBSS) {
    struct Case {
        std::string what;
        std::optional<SSID> name;
        std::vector<std::pair<double, std::int64_t>> samples;
        std::optional<TimeWindow> window;
    };
    const std::vector<Case> cases{
        {"empty SSID", SSID{}, {{10.0, -70}}, std::nullopt},
        {"all-zero SSID", SSID{{0, 0, 0}}, {{10.0, -70}}, std::nullopt},
        {"no SSID", std::nullopt, {{10.0, -70}}, std::nullopt},
        {"no samples", ssid("Campus"), {}, std::nullopt},
        {"no samples in the window", ssid("Campus"), {{10.0, -70}}, TimeWindow{20.0, 30.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Table t;
        t.bss(serving, c.name, ch36, c.samples);
        // The neighbour takes serving's name where there is one, even a hidden one, and has a
        // sample at 25 s inside the window from 20 to 30. So neither a differing name nor a silent
        // neighbour explains the empty answer.
        t.bss(neighbor, c.name.value_or(ssid("Campus")), ch44, {{10.0, -50}, {25.0, -50}});
        EXPECT_FALSE(t.strongest(c.window));
    }
    Table t;
    t.bss(serving, ssid("Campus"), ch36, {{10.0, -70}});
    EXPECT_FALSE(t.strongest()); // no candidate at all
}

TEST(BSSTableQueries, InAWindowANeighbourCompetesWithWhatItShowedBefore) {
    Table t;
    t.bss(serving, ssid("Campus"), ch36, {{20.0, -70}, {21.0, -70}});
    // Heard only before the window: its running mean competes.
    t.bss(neighbor, ssid("Campus"), ch44, {{5.0, -62}, {6.0, -64}});
    // Heard only after the window's end: left out.
    t.bss(farNeighbor, ssid("Campus"), ch44, {{40.0, -30}});
    const TimeWindow window{20.0, 22.0};
    const auto best = t.strongest(window);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->entry.bssid, neighbor);
    // The mean of -62 and -64 is -63, so the margin is -63 - (-70) = 7 dB.
    EXPECT_DOUBLE_EQ(best->margin, 7.0);

    // A neighbour that moved to the serving band only after the window is judged by its band then.
    BSSEntry& mover = t.bss(otherBand, ssid("Campus"), ch6, {{20.5, -40}, {50.0, -40}});
    mover.channels.push_back(ChannelSince{30.0, ch44});
    mover.channel = ch44;
    EXPECT_EQ(t.strongest(window)->entry.bssid, neighbor);
    // This window ends at 35 s, after the move at 30 s, so the mover is in serving's band and its
    // -40 dBm wins, although the sample inside the window was taken on the old channel.
    // farNeighbor, first heard at 40 s, stays out.
    EXPECT_EQ(t.strongest(TimeWindow{20.0, 35.0})->entry.bssid, otherBand);
}

// Co-channel BSSs have the same primary as serving. The SSID plays no part, while serving's own
// radio and BSSs known from reports alone are left out.
TEST(BSSTableQueries, CoChannelBSSs) {
    Table t;
    t.bss(serving, ssid("Campus"), ch36);
    t.bss(sameRadio, ssid("Guests"), ch36);
    t.bss(farNeighbor, ssid("Other"), ch36);
    t.bss(neighbor, ssid("Other"), ch36);
    t.bss(announced, ssid("Other"), ch36, {}, BSSEntry::Source::reducedNeighborReport);
    // Duplicated beacons heard on 36, but its own primary is 40.
    BSSEntry& duplicating = t.bss(otherBand, ssid("Wide"), ChannelInfo::make(Band::ghz5, 40, 80, 5210));
    // Its 80 MHz around 5210 MHz cover channel 36, yet the differing primary keeps it off the
    // list.
    duplicating.duplicateBeacon = true;
    // On 44 now, on 36 at first.
    BSSEntry& moved = t.bss(mldLink, ssid("Mover"), ch44);
    moved.channels = {ChannelSince{5.0, ch36}, ChannelSince{30.0, ch44}};

    EXPECT_EQ(bssids(coChannel(t.table, serving, std::nullopt)), (std::vector<MACAddress>{neighbor, farNeighbor}));
    // Before the mover's first history element its first known channel counts.
    EXPECT_EQ(bssids(coChannel(t.table, serving, 1.0)), (std::vector<MACAddress>{neighbor, farNeighbor, mldLink}));
    // At 40 s the move of 30 s has taken effect, so the mover is gone again.
    EXPECT_EQ(bssids(coChannel(t.table, serving, 40.0)), (std::vector<MACAddress>{neighbor, farNeighbor}));
    // A BSSID the table does not hold yields an empty list rather than an error. So does a BSS
    // without a channel, which is what announced becomes next.
    EXPECT_TRUE(coChannel(t.table, mac("02:77:77:00:00:10"), std::nullopt).empty());
    t.bss(announced, ssid("Other"), std::nullopt);
    EXPECT_TRUE(coChannel(t.table, announced, std::nullopt).empty());

    // Two BSSs of one neighbouring radio form one group.
    t.bss(mac("02:22:22:00:00:11"), ssid("Other-guests"), ch36);
    const auto radios = coChannelRadios(t.table, serving, std::nullopt);
    ASSERT_EQ(radios.size(), 2u);
    EXPECT_EQ(bssids(radios[0]), (std::vector<MACAddress>{neighbor, mac("02:22:22:00:00:11")}));
    EXPECT_EQ(bssids(radios[1]), (std::vector<MACAddress>{farNeighbor}));
}

// A live judging's sums answer for the windows of one build from the answer of the first while
// no BSS has moved, and read the table at each window's end once one has.
TEST(BSSTableQueries, KeptSumsAnswerAsTheTableDoesAtEveryWindow) {
    Table t;
    t.bss(serving, ssid("Campus"), ch36, {{20.0, -70}, {21.0, -70}, {33.0, -70}});
    t.bss(neighbor, ssid("Campus"), ch36, {{5.0, -62}, {21.0, -64}, {33.0, -60}});
    t.bss(farNeighbor, ssid("Campus"), ch36, {{21.0, -66}, {33.0, -50}});
    t.bss(sameRadio, ssid("Guests"), ch36, {{21.0, -40}});
    // The last window ends at 10 s, before serving's first sample, so there both ways have to
    // agree on no answer. It also follows later ones, so the ends asked for do not simply rise.
    const std::vector<TimeWindow> windows{{20.0, 22.0}, {20.0, 35.0}, {0.0, 10.0}};
    const auto agree = [&](WindowSignalSums& sums) {
        for (const TimeWindow& window : windows) {
            SCOPED_TRACE(window.end);
            for (const MACAddress bssid : {serving, neighbor}) {
                // coChannel returns copies, while the kept sums return pointers into the table.
                // Looking each copy up again by BSSID gives pointers that can be compared
                // directly.
                std::vector<const BSSEntry*> fresh;
                for (const BSSEntry& entry : coChannel(t.table, bssid, window.end))
                    fresh.push_back(&t.table.entries.at(entry.bssid));
                EXPECT_EQ(sums.coChannelOf(t.table, bssid, window.end), fresh);
            }
            const auto kept = strongestNeighbor(t.table, serving, true, t.configuration, window, &sums);
            const auto plain = t.strongest(window);
            // A failing ASSERT returns from the lambda alone: the remaining windows and prune()
            // are skipped, but the test goes on.
            ASSERT_EQ(kept.has_value(), plain.has_value());
            if (plain) {
                EXPECT_EQ(kept->entry.bssid, plain->entry.bssid);
                EXPECT_DOUBLE_EQ(kept->margin, plain->margin);
            }
        }
        // Ends one build. The same object goes into the next round, so whatever outlives prune()
        // is checked against a changed table.
        sums.prune();
    };
    WindowSignalSums sums;
    agree(sums);
    // Here farNeighbor averages (-66 - 50) / 2 = -58 dBm against -62 for neighbor. The winner
    // differs from the first window's, so an answer reused for the wrong window would show.
    EXPECT_EQ(t.strongest(windows[1])->entry.bssid, farNeighbor);

    // Moved from 2.4 GHz onto the serving channel at 30 s: out of the first window's answers, in
    // the second's.
    BSSEntry& mover = t.bss(otherBand, ssid("Campus"), ch6, {{20.5, -30}, {33.0, -30}});
    mover.channels.push_back(ChannelSince{30.0, ch36});
    mover.channel = ch36;
    agree(sums);
    EXPECT_EQ(t.strongest(windows[0])->entry.bssid, neighbor);
    EXPECT_EQ(t.strongest(windows[1])->entry.bssid, otherBand);
    EXPECT_EQ(bssids(coChannel(t.table, serving, 22.0)), (std::vector<MACAddress>{neighbor, farNeighbor}));
    EXPECT_EQ(bssids(coChannel(t.table, serving, 35.0)), (std::vector<MACAddress>{neighbor, farNeighbor, otherBand}));
}

// A live judging's co-channel answers come back for a window of an earlier build only while the
// radios, their offsets and their records in the window's seconds are as they were: each build's
// answers against ones read afresh, after a late sample in some windows' seconds, a sample after
// them, an offset, a new radio and another serving BSS.
TEST(BSSTableQueries, KeptCoChannelSignalsAnswerAsTheTableDoes) {
    Table t;
    t.bss(serving, ssid("Campus"), ch36, {{20.0, -70}, {33.0, -70}});
    t.bss(neighbor, ssid("Campus"), ch36, {{21.0, -64}, {33.0, -60}});
    t.bss(mac("02:22:22:00:00:11"), ssid("Guests"), ch36, {{22.0, -58}}); // the neighbour's radio
    t.bss(farNeighbor, ssid("Campus"), ch36, {{22.0, -66}});
    // Neighbouring windows among the first three overlap by 5 s, so one sample can fall into two
    // of them. The last window lies before every sample of the test.
    const std::vector<TimeWindow> windows{{20.0, 30.0}, {25.0, 35.0}, {30.0, 40.0}, {0.0, 10.0}};
    WindowSignalSums sums;
    // One build: each window for each serving BSS, in turn.
    const auto agree = [&](const char* step, std::vector<MACAddress> servings) {
        SCOPED_TRACE(step);
        for (const TimeWindow& window : windows)
            for (const MACAddress bssid : servings) {
                SCOPED_TRACE(window.start);
                // Passing no kept sums makes this a plain reading of the table, the yardstick for
                // the kept answer.
                const auto fresh = strongestOfRadios(coChannelRadioEntries(t.table, bssid, window.end), window,
                                                     t.configuration, nullptr);
                EXPECT_EQ(sums.coChannelSignals(t.table, bssid, window, t.configuration), fresh);
            }
        sums.prune();
    };
    const auto sample = [&](MACAddress bssid, double time, std::int64_t dBm) {
        BSSEntry& entry = t.table.entries.at(bssid);
        entry.lastSeen = std::max(entry.lastSeen, time);
        entry.recordSample(SignalSample{time, std::nullopt, dBm, {}}, Radio::capA);
    };
    agree("first", {serving});
    agree("again", {serving});
    // 26.5 s is earlier than neighbor's sample at 33 s, so lastSeen does not move, yet the answers
    // for 20-30 and 25-35 are both out of date.
    sample(neighbor, 26.5, -20);
    agree("a late sample in the first two windows", {serving});
    sample(farNeighbor, 38.5, -10);
    agree("a sample in the last window only", {serving});
    // The key is the band's raw value. The radios here are all on 5 GHz, so the offset shifts
    // every signal while no record changes.
    t.configuration.rssiOffset[std::string(rawValue(Band::ghz5))] = 3;
    agree("an offset", {serving});
    t.bss(otherBand, ssid("New"), ch36, {{24.0, -15}});
    agree("a new radio", {serving});
    // The answer depends on who is asking: neighbor's own radio drops out of its list and
    // serving's comes in.
    agree("another serving BSS", {neighbor});
    agree("the first again", {serving});
    agree("two serving BSSs in one build", {serving, neighbor});
    agree("and again", {neighbor, serving});
    // neighbor and its guest BSS share a radio and give one signal; farNeighbor and otherBand make
    // it 3. Serving's own radio is not among them.
    EXPECT_EQ(sums.coChannelSignals(t.table, serving, windows[0], t.configuration).size(), 3u);
}

TEST(BSSTableQueries, OverlappingBSSsCoverTheServingPrimaryWithAnotherPrimary) {
    struct Case {
        std::string what;
        ChannelInfo other;
        bool overlaps;
    };
    // 80 MHz around 5210 MHz hold channels 36, 40, 44 and 48, and bit 0 of the puncturing bitmap
    // is the lowest. 0x4 is bit 2 and removes 44, so serving's primary is not covered, while 0x1
    // removes 36 and leaves 44 in use.
    const std::vector<Case> cases{
        {"36 at 80 MHz covers 44", ChannelInfo::make(Band::ghz5, 36, 80, 5210), true},
        {"44 at 80 MHz is co-channel instead", ChannelInfo::make(Band::ghz5, 44, 80, 5210), false},
        {"44 punctured", ChannelInfo::make(Band::ghz5, 36, 80, 5210, std::nullopt, 0x4), false},
        {"40 punctured elsewhere", ChannelInfo::make(Band::ghz5, 40, 80, 5210, std::nullopt, 0x1), true},
        {"52 at 80 MHz is beside it", ChannelInfo::make(Band::ghz5, 52, 80, 5290), false},
        {"36 at 20 MHz", ch36, false},
        {"the same number in 2.4 GHz", ChannelInfo::make(Band::ghz24, 1, 40, 2422), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Table t;
        t.bss(serving, ssid("Campus"), ch44);
        t.bss(neighbor, ssid("Other"), c.other);
        EXPECT_EQ(bssids(overlapping(t.table, serving)),
                  c.overlaps ? std::vector<MACAddress>{neighbor} : std::vector<MACAddress>{});
    }

    Table t;
    t.bss(serving, ssid("Campus"), ch44);
    const ChannelInfo wide = ChannelInfo::make(Band::ghz5, 36, 80, 5210);
    t.bss(sameRadio, ssid("Guests"), wide);                 // the serving BSS's own radio
    t.bss(announced, ssid("Other"), wide, {}, BSSEntry::Source::reducedNeighborReport);
    t.bss(farNeighbor, ssid("Other"), wide);
    // Differs from farNeighbor in the low nibble alone, so the three overlapping BSSs make two
    // radios.
    t.bss(mac("02:33:33:00:00:12"), ssid("Other-guests"), wide);
    t.bss(neighbor, ssid("Other"), ChannelInfo::make(Band::ghz5, 48, 80, 5210));
    EXPECT_EQ(bssids(overlapping(t.table, serving)),
              (std::vector<MACAddress>{neighbor, farNeighbor, mac("02:33:33:00:00:12")}));
    const auto radios = overlappingRadios(t.table, serving);
    ASSERT_EQ(radios.size(), 2u);
    EXPECT_EQ(bssids(radios[1]), (std::vector<MACAddress>{farNeighbor, mac("02:33:33:00:00:12")}));

    // Replacing serving's entry without a channel leaves no primary that could be covered.
    t.bss(serving, ssid("Campus"), std::nullopt);
    EXPECT_TRUE(overlapping(t.table, serving).empty());
}

TEST(BSSTableQueries, OtherLinksOfAnAPMLDInLinkOrder) {
    Table t;
    t.bss(serving, ssid("Campus"), ch36).mld = apMLD;
    t.bss(neighbor, ssid("Campus"), ch6).mld = apMLD;
    t.bss(farNeighbor, ssid("Campus"), ChannelInfo::make(Band::ghz6, 37, 160, 6185)).mld = apMLD;
    // bss() does not fill mlds, so the record is written here. The links are listed out of order,
    // and the result has to follow the link ID: 1 for neighbor, then 2 for farNeighbor.
    t.table.mlds[apMLD] = APMLD{apMLD, {{2, farNeighbor}, {0, serving}, {1, neighbor}, {3, announced}}};
    // The link whose BSS the table does not hold is left out.
    EXPECT_EQ(bssids(otherLinks(t.table, serving)), (std::vector<MACAddress>{neighbor, farNeighbor}));
    EXPECT_EQ(bssids(otherLinks(t.table, farNeighbor)), (std::vector<MACAddress>{serving, neighbor}));

    Table alone;
    alone.bss(serving, ssid("Campus"), ch36).mld = apMLD;
    EXPECT_TRUE(otherLinks(alone.table, serving).empty()); // the AP MLD is not known
    alone.table.mlds[apMLD] = APMLD{apMLD, {{0, serving}}};
    EXPECT_TRUE(otherLinks(alone.table, serving).empty());
    alone.bss(neighbor, ssid("Campus"), ch36);
    EXPECT_TRUE(otherLinks(alone.table, neighbor).empty()); // no AP MLD of its own
}

TEST(BSSTableQueries, SignalDifferenceTexts) {
    struct Case {
        double difference;
        std::string text;
    };
    // The size is rounded to one decimal, and a zero decimal is dropped. The word goes by the sign
    // before rounding, so -0.04 reads as 0 dB weaker. Without a finite value a placeholder
    // replaces number and unit; NaN is not below zero and reads as stronger.
    const std::vector<Case> cases{
        {4.26, "4.3 dB stronger"},
        {-3, "3 dB weaker"},
        {0, "0 dB stronger"},
        {-0.04, "0 dB weaker"},
        {12.0, "12 dB stronger"},
        {std::numeric_limits<double>::infinity(), "\xE2\x80\x93 stronger"},
        {-std::numeric_limits<double>::infinity(), "\xE2\x80\x93 weaker"},
        {std::nan(""), "\xE2\x80\x93 stronger"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(signalDifferenceText(c.difference), c.text);
    }
}
