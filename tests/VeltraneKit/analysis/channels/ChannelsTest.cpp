/*
 * Checks the channel arithmetic and text forms against tables of literals, from frequency to band
 * and channel number, then on to centres, operating classes and the ChannelInfo that combines
 * them. Expected values are written out rather than computed by a second formula, so a changed
 * constant fails in its own row, which SCOPED_TRACE names. The ChannelInfo tests rest on the
 * mappings checked before them, so read an earlier failure first. The tests share no state.
 */
#include "analysis/channels/ChannelInfo.hpp"
#include "analysis/channels/Channels.hpp"
#include "analysis/channels/PHY.hpp"
#include "host/Error.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <unordered_set>

namespace veltrane {
namespace {

// Both limits belong to their band. The 5 and 6 GHz ranges touch: 5925 is the last 5 GHz value and
// 5926 the first 6 GHz one, with no gap between them.
TEST(BandTest, FrequencyRangesAreInclusive) {
    const std::vector<std::pair<int, std::optional<Band>>> cases = {
        {2400, std::nullopt}, {2401, Band::ghz24}, {2495, Band::ghz24}, {2496, std::nullopt},
        {5149, std::nullopt}, {5150, Band::ghz5},  {5925, Band::ghz5},  {5926, Band::ghz6},
        {7125, Band::ghz6},   {7126, std::nullopt}, {0, std::nullopt},  {-5180, std::nullopt},
    };
    for (const auto& [mhz, band] : cases) {
        SCOPED_TRACE(mhz);
        EXPECT_EQ(bandFromFrequency(mhz), band);
    }
}

TEST(BandTest, RawTextsAndOrder) {
    EXPECT_EQ(rawValue(Band::ghz24), "2.4");
    EXPECT_EQ(rawValue(Band::ghz5), "5");
    EXPECT_EQ(rawValue(Band::ghz6), "6");
    for (const auto band : allBands) EXPECT_EQ(bandFromRaw(rawValue(band)), band);
    EXPECT_EQ(bandFromRaw("2,4"), std::nullopt);
    EXPECT_EQ(bandFromRaw("5 "), std::nullopt);
    EXPECT_LT(Band::ghz24, Band::ghz5);
    EXPECT_LT(Band::ghz5, Band::ghz6);

    // In JSON a band is a string, so the bare number 5 is refused, and a text that bandFromRaw
    // would answer with nullopt becomes a JSONDecodingError.
    EXPECT_EQ(nlohmann::json(Band::ghz24).dump(), "\"2.4\"");
    EXPECT_EQ(nlohmann::json::parse("\"6\"").get<Band>(), Band::ghz6);
    EXPECT_THROW(nlohmann::json::parse("\"2.5\"").get<Band>(), JSONDecodingError);
    EXPECT_THROW(nlohmann::json::parse("5").get<Band>(), JSONDecodingError);
}

TEST(PHYTest, RawValuesNamesAndJSON) {
    const std::vector<std::tuple<PHY, int, std::string>> cases = {
        {PHY::legacy, 0, "legacy"}, {PHY::ht, 1, "HT"}, {PHY::vht, 2, "VHT"}, {PHY::he, 3, "HE"}, {PHY::eht, 4, "EHT"},
    };
    for (const auto& [phy, raw, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(rawValue(phy), raw);
        EXPECT_EQ(name(phy), text);
        EXPECT_EQ(nlohmann::json(phy).dump(), std::to_string(raw));
        EXPECT_EQ(nlohmann::json(raw).get<PHY>(), phy);
    }
    EXPECT_LT(PHY::legacy, PHY::eht);
    // 18446744073709551615 is 2^64 - 1, which would turn into -1 if narrowed to a signed type; 1.0
    // is a float although its value is whole.
    for (const auto* bad : {"5", "-1", "18446744073709551615", "1.0", "\"HT\""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(nlohmann::json::parse(bad).get<PHY>(), JSONDecodingError);
    }
}

TEST(ChannelsTest, FrequencyAndChannelNumber) {
    struct Case {
        int channel;
        Band band;
        int mhz;
    };
    // Channels lie 5 MHz apart from a base per band: 2407 + 5 * 13 = 2472, 5000 + 5 * 36 = 5180,
    // 5950 + 5 * 233 = 7115. Two rows break the pattern in both directions: channel 14 at 2484,
    // where the formula gives 2477, and 6 GHz channel 2 at 5935, where it gives 5960.
    const std::vector<Case> roundTrips = {
        {1, Band::ghz24, 2412}, {13, Band::ghz24, 2472}, {14, Band::ghz24, 2484}, {36, Band::ghz5, 5180},
        {165, Band::ghz5, 5825}, {2, Band::ghz6, 5935},  {1, Band::ghz6, 5955},   {233, Band::ghz6, 7115},
    };
    for (const auto& c : roundTrips) {
        SCOPED_TRACE(c.mhz);
        EXPECT_EQ(Channels::frequencyMHz(c.channel, c.band), c.mhz);
        EXPECT_EQ(Channels::channel(c.mhz), c.channel);
    }
    // Division truncates toward zero, also below the first channel of a band.
    const std::vector<std::pair<int, std::optional<int>>> inverse = {
        {2405, 0}, {2401, -1}, {5940, -2}, {5183, 36}, {2400, std::nullopt}, {7126, std::nullopt},
    };
    // From the base 2407, 2405 gives -2 / 5 = 0 and 2401 gives -6 / 5 = -1. A result inside a band
    // can thus be zero or negative; nullopt means the frequency is in no band.
    for (const auto& [mhz, channel] : inverse) {
        SCOPED_TRACE(mhz);
        EXPECT_EQ(Channels::channel(mhz), channel);
    }
}

TEST(ChannelsTest, CenterOfAWiderChannel) {
    // The centre is the middle of the fixed block that holds the primary. 5180 at 80 falls in 5170
    // to 5250, centre 5210; 5240 at 160 falls in 5170 to 5330, centre 5250. A new grid starts at
    // 5735, which is why 5745 at 80 gives 5775 and not 5770.
    const std::vector<std::tuple<int, int, std::optional<int>>> cases = {
        {5180, 80, 5210},  {5500, 160, 5570}, {5745, 80, 5775},         {5785, 40, 5795},
        {5955, 80, 5985},  {5955, 320, std::nullopt}, {2412, 40, std::nullopt}, {2412, 20, 2412},
        {5180, 20, 5180},  {6115, 160, 6185}, {5200, 40, 5190},         {5180, 0, std::nullopt},
        {5180, -40, std::nullopt}, {2300, 20, std::nullopt}, {5240, 160, 5250},
    };
    // No centre is given for 40 MHz in 2.4 GHz, where the second half can lie on either side, nor
    // for 320 MHz. Width 20 returns the primary itself but still needs a known band, as 2300
    // shows.
    for (const auto& [primary, width, center] : cases) {
        SCOPED_TRACE(testing::Message() << primary << " at " << width);
        EXPECT_EQ(Channels::centerMHz(primary, width), center);
    }
}

TEST(ChannelsTest, OperatingClassesAndDFS) {
    const std::vector<std::tuple<int, std::optional<Band>, int>> cases = {
        {81, Band::ghz24, 20}, {83, Band::ghz24, 40}, {84, Band::ghz24, 40}, {85, std::nullopt, 0},
        {114, std::nullopt, 0}, {115, Band::ghz5, 20}, {117, Band::ghz5, 40}, {125, Band::ghz5, 20},
        {128, Band::ghz5, 80}, {129, Band::ghz5, 160}, {130, Band::ghz5, 80}, {131, Band::ghz6, 20},
        {132, Band::ghz6, 40}, {135, Band::ghz6, 80}, {134, Band::ghz6, 160}, {136, Band::ghz6, 20},
        {137, Band::ghz6, 320}, {138, std::nullopt, 0}, {80, std::nullopt, 0}, {-1, std::nullopt, 0},
    };
    // An unknown class yields an empty band and width 0, not an error. Widths do not rise with the
    // numbers: 134 is 160 MHz, 135 is 80 and 136 is 20.
    for (const auto& [cls, band, width] : cases) {
        SCOPED_TRACE(cls);
        EXPECT_EQ(Channels::operatingClass(cls), (Channels::OperatingClass{band, width}));
    }
    EXPECT_FALSE(Channels::isDFS(5259));
    EXPECT_TRUE(Channels::isDFS(5260));
    EXPECT_TRUE(Channels::isDFS(5720));
    EXPECT_FALSE(Channels::isDFS(5745));
}

TEST(ChannelInfoTest, FromOperatingClass) {
    // Classes 83 and 84 differ in the side of the second 20 MHz: for channel 6 at 2437 the centre
    // is 2437 + 10 = 2447 or 2437 - 10 = 2427. The class settles what centerMHz leaves open.
    EXPECT_EQ(ChannelInfo::fromOperatingClass(83, 6), ChannelInfo::make(Band::ghz24, 6, 40, 2447));
    EXPECT_EQ(ChannelInfo::fromOperatingClass(84, 6), ChannelInfo::make(Band::ghz24, 6, 40, 2427));
    EXPECT_EQ(ChannelInfo::fromOperatingClass(128, 36), ChannelInfo::make(Band::ghz5, 36, 80, 5210));
    EXPECT_EQ(ChannelInfo::fromOperatingClass(81, 14), ChannelInfo::make(Band::ghz24, 14, 20, 2484));
    EXPECT_EQ(ChannelInfo::fromOperatingClass(90, 36), std::nullopt);
    // The class gives the width but no block position, so a channel is still returned, with its
    // centre unset.
    const auto wide = ChannelInfo::fromOperatingClass(137, 1);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->band, Band::ghz6);
    EXPECT_EQ(wide->primaryMHz, 5955);
    EXPECT_EQ(wide->width, 320);
    EXPECT_EQ(wide->center1MHz, std::nullopt);
}

TEST(ChannelInfoTest, CoveredChannels) {
    struct Case {
        const char* name;
        ChannelInfo channel;
        std::vector<int> covered;
    };
    // Subchannels are 20 MHz steps around the centre: 5250 at 160 runs from 5180, channel 36, to
    // 5320, channel 64. Puncturing is a bit mask counted from the lowest step, so 4, which is bit
    // 2, removes 44. With two centres each segment spans 80 MHz, and the list is ascending
    // whichever comes first.
    const std::vector<Case> cases = {
        {"160", ChannelInfo::make(Band::ghz5, 36, 160, 5250), {36, 40, 44, 48, 52, 56, 60, 64}},
        {"160 punctured", ChannelInfo::make(Band::ghz5, 36, 160, 5250, std::nullopt, 4), {36, 40, 48, 52, 56, 60, 64}},
        {"80+80", ChannelInfo::make(Band::ghz5, 36, 160, 5210, 5530), {36, 40, 44, 48, 100, 104, 108, 112}},
        {"80+80 second segment first", ChannelInfo::make(Band::ghz5, 100, 160, 5530, 5210),
         {36, 40, 44, 48, 100, 104, 108, 112}},
        {"40 without centre", ChannelInfo::make(Band::ghz5, 40, 40), {40}},
        {"20 with centre", ChannelInfo::make(Band::ghz24, 6, 20, 2437), {6}},
        {"2.4 40 below", ChannelInfo::make(Band::ghz24, 6, 40, 2427), {2, 6}},
        {"6 GHz 320", ChannelInfo::make(Band::ghz6, 1, 320, 6105),
         {1, 5, 9, 13, 17, 21, 25, 29, 33, 37, 41, 45, 49, 53, 57, 61}},
        {"all punctured", ChannelInfo::make(Band::ghz5, 36, 40, 5190, std::nullopt, 3), {}},
        {"bits past 64 ignored", ChannelInfo::make(Band::ghz5, 36, 40, 5190, std::nullopt, -4), {36, 40}},
        // A centre at a band edge: the subchannels that fall outside every band are dropped.
        {"outside bands", ChannelInfo::make(Band::ghz5, 36, 80, 5150), {32, 36}},
    };
    // -4 has bits 0 and 1 clear, so both steps of the 40 MHz channel stay; mask 3 removes both,
    // the primary included. At the band edge the steps are 5120, 5140, 5160 and 5180, and the last
    // two remain.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.channel.channels(), c.covered);
    }
}

TEST(ChannelInfoTest, ContainsAndSecondary) {
    // With no centre the reach is taken from the primary, 2437: 19 MHz away is inside, 20 is not.
    // With a centre it is half the width, ends excluded, so 5210 - 40 = 5170 and 5210 + 40 = 5250
    // are both out.
    const auto plain = ChannelInfo::make(Band::ghz24, 6, 20);
    EXPECT_TRUE(plain.contains(2422));
    EXPECT_FALSE(plain.contains(2417));
    EXPECT_TRUE(plain.contains(2456));
    const auto eighty = ChannelInfo::make(Band::ghz5, 36, 80, 5210);
    EXPECT_TRUE(eighty.contains(5171));
    EXPECT_FALSE(eighty.contains(5170));
    EXPECT_TRUE(eighty.contains(5249));
    EXPECT_FALSE(eighty.contains(5250));
    // Each segment is tested on its own, around 5210 and around 5530, so 5300 in the gap is
    // outside.
    const auto split = ChannelInfo::make(Band::ghz5, 36, 160, 5210, 5530);
    EXPECT_TRUE(split.contains(5180));
    EXPECT_TRUE(split.contains(5500));
    EXPECT_FALSE(split.contains(5300));
    EXPECT_TRUE(split.hasTwoSegments());
    EXPECT_FALSE(eighty.hasTwoSegments());

    // A secondary lies inside the channel without being its primary: 44 qualifies, 36 is the
    // primary itself, and 52 at 5260 is past the upper end.
    EXPECT_TRUE(eighty.holdsAsSecondary(ChannelInfo::make(Band::ghz5, 44, 20)));
    EXPECT_FALSE(eighty.holdsAsSecondary(ChannelInfo::make(Band::ghz5, 36, 20)));
    EXPECT_FALSE(eighty.holdsAsSecondary(ChannelInfo::make(Band::ghz5, 52, 20)));
    // Channel numbers repeat across bands: 6 GHz channel 37 is not 5 GHz channel 37.
    EXPECT_FALSE(ChannelInfo::make(Band::ghz6, 33, 80, 6145)
                     .holdsAsSecondary(ChannelInfo::make(Band::ghz5, 37, 20)));
    EXPECT_TRUE(ChannelInfo::make(Band::ghz6, 33, 80, 6145).holdsAsSecondary(ChannelInfo::make(Band::ghz6, 37, 20)));
}

TEST(ChannelInfoTest, Description) {
    // The centre is left out at 20 MHz even when it is set. Puncturing 0 reads like an unset mask;
    // other masks are padded to four hex digits, so 0x1c0 prints as 0x01c0.
    const std::vector<std::pair<ChannelInfo, std::string>> cases = {
        {ChannelInfo::make(Band::ghz5, 36, 80, 5210), "5 GHz ch 36, 80 MHz, center 5210"},
        {ChannelInfo::make(Band::ghz5, 36, 160, 5210, 5530), "5 GHz ch 36, 160 MHz, center 5210+5530"},
        {ChannelInfo::make(Band::ghz24, 6, 20, 2437), "2.4 GHz ch 6, 20 MHz"},
        {ChannelInfo::make(Band::ghz6, 5, 320, 6105, std::nullopt, 0), "6 GHz ch 5, 320 MHz, center 6105"},
        {ChannelInfo::make(Band::ghz6, 5, 320, 6105, std::nullopt, 4), "6 GHz ch 5, 320 MHz, center 6105, punctured 0x0004"},
        {ChannelInfo::make(Band::ghz5, 36, 160, std::nullopt, std::nullopt, 0x1c0),
         "5 GHz ch 36, 160 MHz, punctured 0x01c0"},
        {ChannelInfo::make(Band::ghz5, 40, 40), "5 GHz ch 40, 40 MHz"},
    };
    for (const auto& [channel, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(channel.description(), text);
    }
}

TEST(ChannelInfoTest, JSONForm) {
    const auto split = ChannelInfo::make(Band::ghz5, 36, 160, 5210, 5530);
    // The exact text can be compared because nlohmann::json sorts object keys by default. Unset
    // optionals are left out, not written as null.
    EXPECT_EQ(nlohmann::json(split).dump(),
              R"({"band":"5","center1MHz":5210,"center2MHz":5530,"primary":36,"primaryMHz":5180,"width":160})");
    const auto plain = ChannelInfo::make(Band::ghz24, 1, 20);
    EXPECT_EQ(nlohmann::json(plain).dump(), R"({"band":"2.4","primary":1,"primaryMHz":2412,"width":20})");
    const auto punctured = ChannelInfo::make(Band::ghz6, 5, 320, 6105, std::nullopt, 4);
    for (const auto& channel : {split, plain, punctured}) EXPECT_EQ(nlohmann::json(channel).get<ChannelInfo>(), channel);

    // The first four rows each lack one required key. An optional key must still have the right
    // type when present, and 99999999999 must be refused because it does not fit a 32-bit int.
    const std::vector<const char*> broken = {
        R"({"primary":36,"primaryMHz":5180,"width":20})",
        R"({"band":"5","primaryMHz":5180,"width":20})",
        R"({"band":"5","primary":36,"width":20})",
        R"({"band":"5","primary":36,"primaryMHz":5180})",
        R"({"band":"4","primary":36,"primaryMHz":5180,"width":20})",
        R"({"band":"5","primary":"36","primaryMHz":5180,"width":20})",
        R"({"band":"5","primary":36,"primaryMHz":5180,"width":20.5})",
        R"({"band":"5","primary":36,"primaryMHz":5180,"width":20,"center1MHz":"5180"})",
        R"({"band":"5","primary":36,"primaryMHz":5180,"width":99999999999})",
        R"([1,2])",
    };
    for (const auto* text : broken) {
        SCOPED_TRACE(text);
        EXPECT_THROW(nlohmann::json::parse(text).get<ChannelInfo>(), JSONDecodingError);
    }
}

TEST(ChannelInfoTest, EqualityAndHashCoverEveryField) {
    // Each variant sets one field directly, bypassing make, so that no derived field moves along
    // with it. Puncturing 0 must differ from unset here, although description prints both alike.
    const auto base = ChannelInfo::make(Band::ghz5, 36, 80, 5210);
    std::vector<ChannelInfo> variants(7, base);
    variants[0].band = Band::ghz6;
    variants[1].primary = 40;
    variants[2].primaryMHz = 5200;
    variants[3].width = 40;
    variants[4].center1MHz.reset();
    variants[5].center2MHz = 5530;
    variants[6].puncturing = 0;
    std::unordered_set<ChannelInfo> set{base};
    std::map<ChannelInfo, int> ordered{{base, 0}};
    for (const auto& variant : variants) {
        EXPECT_NE(variant, base);
        set.insert(variant);
        ordered.emplace(variant, 0);
    }
    // The base and seven variants make 8 entries. The map tells keys apart by their order alone,
    // so a field left out of the comparison would merge two. The last lookup needs equal channels
    // to hash alike.
    EXPECT_EQ(set.size(), 8u);
    EXPECT_EQ(ordered.size(), 8u);
    EXPECT_EQ(set.count(ChannelInfo::make(Band::ghz5, 36, 80, 5210)), 1u);
}

} // namespace
} // namespace veltrane
