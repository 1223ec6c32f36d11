// The channel chart's bars: radios counted once, wider channels over other primaries, the floor,
// QBSS, the channels listened on and held, and the hover and legend texts.

#include "panes/ChannelLoad.hpp"

#include "PaneFixtures.hpp"
#include "panes/SensorListening.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace veltrane {
namespace {

using namespace panes_test;
using Channel = ChannelLoad::Channel;

// radios, weakRadios, covered, weakCovered, heardOn
using Counts = std::tuple<int, int, int, int, int>;
// A missing channel becomes −1 in each place, so a case can tell "not drawn" from "drawn with zero
// radios".
Counts countsOf(const Channel* channel) {
    if (!channel) return {-1, -1, -1, -1, -1};
    return {channel->radios, channel->weakRadios, channel->covered, channel->weakCovered, channel->heardOn};
}

BSSEntry at(std::string_view bssid, ChannelInfo channel, std::optional<double> signal = std::nullopt) {
    auto entry = heardEntry(bssid, channel);
    // One sample whose sum is the signal makes the mean equal to it exactly, which the floor cases
    // at −82 and −82.1 rely on.
    if (signal) entry.signal = SignalStats{.count = 1, .sum = *signal, .minimum = std::nullopt, .maximum = std::nullopt};
    return entry;
}

// Each case lists entries and the counts expected on some primaries. The three BSSIDs ending in
// 10, 11 and 12 differ only in their low bits and so make one radio. A radio is counted under
// radios or weakRadios on its own primary, and under covered or weakCovered on the other channels
// it spans.
TEST(ChannelLoad, CountsRadiosCoveredAndWeak) {
    const auto ch36 = ChannelInfo::make(Band::ghz5, 36, 20);
    const auto wide36 = ChannelInfo::make(Band::ghz5, 36, 80, 5210);
    // Bit 0 of the puncturing mask is the lowest 20 MHz of the 80 MHz block, channel 36, so 0b0010
    // takes out channel 40 and leaves 44 covered.
    const auto punctured36 = ChannelInfo::make(Band::ghz5, 36, 80, 5210, std::nullopt, 0b0010);
    auto heardOn = heardEntry("0a:00:00:00:00:01", ch36);
    // With no channel known, the frequency of the last sample has to place the radio: 2437 MHz is
    // 2407 + 5 × 6, channel 6. It then counts in radios and in heardOn as well, so heardOn is a
    // part of radios and not an addition.
    heardOn.channel.reset();
    heardOn.lastSample = SignalSample{ten, 2437, -50, {}};
    struct Case {
        const char* name;
        std::vector<BSSEntry> entries;
        std::vector<std::tuple<Band, int, Counts>> counts;
    };
    // The floor is −82 dBm per 20 MHz. A signal of −80 split evenly over four 20 MHz parts loses
    // about 6 dB and lands near −86, so the covered channels count as weak, while −60 lands near
    // −66 and does not. The radio's own primary still takes −80 as it is. A radio without a sample
    // is not called weak, which gives 2 and 1 in the floor case.
    const std::vector<Case> cases{
        {"three BSSIDs of one radio and another radio on 36",
         {at("02:aa:bb:00:00:10", ch36), at("02:aa:bb:00:00:11", ch36), at("02:aa:bb:00:00:12", ch36),
          at("06:11:22:33:44:55", ch36)},
         {{Band::ghz5, 36, {2, 0, 0, 0, 0}}, {Band::ghz5, 40, {0, 0, 0, 0, 0}}}},
        {"an 80 MHz radio at 36 covers 40, 44 and 48",
         {at("02:aa:bb:00:00:10", wide36, -60)},
         {{Band::ghz5, 36, {1, 0, 0, 0, 0}}, {Band::ghz5, 40, {0, 0, 1, 0, 0}}, {Band::ghz5, 44, {0, 0, 1, 0, 0}},
          {Band::ghz5, 48, {0, 0, 1, 0, 0}}, {Band::ghz5, 52, {0, 0, 0, 0, 0}}}},
        {"a punctured subchannel gets nothing",
         {at("02:aa:bb:00:00:10", punctured36, -60)},
         {{Band::ghz5, 40, {0, 0, 0, 0, 0}}, {Band::ghz5, 44, {0, 0, 1, 0, 0}}}},
        {"-80 on 80 MHz is weak per 20 MHz",
         {at("02:aa:bb:00:00:10", wide36, -80)},
         {{Band::ghz5, 36, {1, 0, 0, 0, 0}}, {Band::ghz5, 40, {0, 0, 0, 1, 0}}, {Band::ghz5, 48, {0, 0, 0, 1, 0}}}},
        {"-82 is at the floor, -82.1 below it, no sample unknown",
         {at("02:aa:bb:00:00:10", ch36, -82), at("06:11:00:00:00:20", ch36, -82.1), at("0e:22:00:00:00:30", ch36)},
         {{Band::ghz5, 36, {2, 1, 0, 0, 0}}}},
        {"a BSS only reported counts nowhere",
         {reportedEntry("02:aa:bb:00:00:10", wide36), at("06:00:00:00:00:10", ChannelInfo::make(Band::ghz24, 1, 20))},
         {{Band::ghz5, 36, {-1, -1, -1, -1, -1}}, {Band::ghz24, 1, {1, 0, 0, 0, 0}}}},
        {"a radio heard on 2.4 GHz ch 6", {heardOn}, {{Band::ghz24, 6, {1, 0, 0, 0, 1}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto charts = ChannelLoad::all(snapshotOf(c.entries));
        for (const auto& [band, primary, counts] : c.counts) {
            SCOPED_TRACE(primary);
            // channelIn may find nothing, as for 5 GHz when its one BSS was only reported;
            // countsOf turns that into the −1 values.
            EXPECT_EQ(countsOf(channelIn(charts, band, primary)), counts);
        }
    }
    // With neither entries nor capture metadata no chart is made at all.
    EXPECT_TRUE(ChannelLoad::all(SessionSnapshot()).empty());
}

// Utilization is a byte scaled by 255, so the loads 100 and 200 on channel 36 must give 200/255,
// neither their mean nor their sum. Channel 40 has a radio but no load element and must stay null,
// not become zero.
TEST(ChannelLoad, QBSSIsTheHighestOfTheRadiosOnThePrimary) {
    const auto ch36 = ChannelInfo::make(Band::ghz5, 36, 20);
    auto a = at("02:aa:bb:00:00:10", ch36);
    a.bssLoad = BSSLoad{};
    a.bssLoad->utilization = 100;
    auto b = at("06:00:00:00:00:10", ch36);
    b.bssLoad = BSSLoad{};
    b.bssLoad->utilization = 200;
    const auto charts = ChannelLoad::all(snapshotOf({a, b, at("0a:00:00:00:00:10", ChannelInfo::make(Band::ghz5, 40, 20))}));
    EXPECT_EQ(channelIn(charts, Band::ghz5, 36)->qbss, 200.0 / 255.0);
    EXPECT_EQ(channelIn(charts, Band::ghz5, 40)->qbss, std::nullopt);
    // Every standard primary of the band is drawn, and none of another band.
    ASSERT_EQ(charts.size(), 1u);
    EXPECT_EQ(charts[0].channels.size(), SensorListening::standardChannels().at(Band::ghz5).size());
}

TEST(ChannelLoad, ListenedAndHeldChannels) {
    using Kind = SessionMetadata::Capture::Kind;
    using Reason = SessionMetadata::Tune::Reason;
    // Both captures start after their radio was tuned, so the tune already in force has to be
    // carried into the capture: capB is set to 5180 MHz, channel 36, at ten + 5.5 and starts at
    // ten + 6. At ten + 7 it moves to 5745 MHz, channel 149. Its capture has no end time and so is
    // still open.
    const auto meta = metadata(
        {capture(Radio::capA, Kind::context, ten, ten + 5), capture(Radio::capB, Kind::focus, ten + 6, std::nullopt)},
        {tune(ten - 5, Radio::capA, 5180, Reason::discovery()), tune(ten + 5.5, Radio::capB, 5180, Reason::serving()),
         tune(ten + 7, Radio::capB, 5745, Reason::serving())});
    // There are no BSS entries here; the metadata alone is enough to bring up the charts of three
    // bands.
    const auto charts = ChannelLoad::all(snapshotOf({}, meta, ten + 9));
    ASSERT_EQ(charts.size(), 3u);
    const auto& sixGHz = charts[2];
    EXPECT_EQ(sixGHz.band, Band::ghz6);
    // The 6 GHz primaries run from 1 to 93 in steps of 4, which makes 92 / 4 + 1 = 24.
    ASSERT_EQ(sixGHz.channels.size(), 24u);
    EXPECT_EQ(sixGHz.channels.front().primary, 1);
    EXPECT_EQ(sixGHz.channels.back().primary, 93);
    std::vector<int> listened;
    for (const auto& channel : sixGHz.channels)
        if (channel.listened) listened.push_back(channel.primary);
    // On 6 GHz only every fourth primary counts as listened, starting at 5 and 16 apart: the
    // preferred scanning channels within the drawn range.
    EXPECT_EQ(listened, (std::vector<int>{5, 21, 37, 53, 69, 85}));
    // capA's discovery tune holds nothing; capB held 36 even after it moved on to 149.
    EXPECT_EQ(channelIn(charts, Band::ghz5, 36)->held, std::vector<Radio>{Radio::capB});
    EXPECT_EQ(channelIn(charts, Band::ghz5, 149)->held, std::vector<Radio>{Radio::capB});
    EXPECT_TRUE(channelIn(charts, Band::ghz5, 36)->listened);
}

// Kept as a plain function so that the same checks can run under the default locale and under a
// German one.
void expectTexts() {
    Channel channel;
    channel.primary = 36;
    channel.radios = 2;
    channel.covered = 1;
    channel.weakRadios = 1;
    channel.weakCovered = 2;
    channel.beacons = 0.0123;
    EXPECT_EQ(channel.label(), "2 + 1 wider \u00b7 3 below \u221282 dBm \u00b7 beacons 1.2%");
    // 0.0004 is 0.04%, which would show as 0.0% with one decimal, so the beacon part is left out.
    // 0.0123 above gives 1.2%.
    channel.beacons = 0.0004;
    EXPECT_EQ(channel.label(), "2 + 1 wider \u00b7 3 below \u221282 dBm");
    // The total adds solid and weak alike, 2 + 1 + 1 + 2, while the label joins the two weak
    // counts into "3 below".
    EXPECT_EQ(channel.total(), 6);
    EXPECT_TRUE(channel.hasRadios());
    Channel empty;
    EXPECT_EQ(empty.label(), "0");

    // The title is matched against the bare channel number; a prefix such as "ch" finds no
    // channel.
    EXPECT_EQ(ChannelLoad::channelTitled("36", {empty, channel}), channel);
    EXPECT_EQ(ChannelLoad::channelTitled("ch 36", {empty, channel}), std::nullopt);

    const auto legend = ChannelLoad::legend(SensorListening());
    EXPECT_TRUE(legend.starts_with("Per primary channel the AP radios, one radio\u2019s BSSIDs once: solid those with this "
                                   "primary at or above the co-channel floor of \u221282 dBm (per 20 MHz"));
    EXPECT_TRUE(legend.ends_with("from the beacons decoded. capA and capB under a channel held it outside a sweep. "
                                 "Shaded: not listened for neighbors."));
    SensorListening known;
    // Known listening with no sweep or discovery in it adds two sentences between the beacon text
    // and the capA and capB text, which is why the middle of the legend is searched and not its
    // start or end.
    known.known = true;
    EXPECT_NE(ChannelLoad::legend(known).find("decoded. No sweep or discovery in the session. The capture kept the "
                                              "client\u2019s AP alone. capA and capB"),
              std::string::npos);
}

TEST(ChannelLoad, Texts) { expectTexts(); }
// A decimal comma would turn "1.2%" into "1,2%" and fail here.
TEST(ChannelLoad, TextsUnderAGermanLocale) { underGermanLocale(expectTexts); }

} // namespace
} // namespace veltrane
