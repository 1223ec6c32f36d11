/*
 * Pins down the rules for a channel typed by hand. channelNumber turns text and band into a centre
 * frequency in MHz or refuses it, and bandProblem words that refusal for the user.
 * channelListProblem then checks a frequency against what the sensor can tune to, and allowedWidth
 * limits the channel width by band. In all of them an empty optional is a regular answer: no
 * channel, no problem or no width.
 */
#include "newsession/ChannelRules.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace veltrane::newsession {
namespace {

// An empty mhz means that the text must be refused for that band.
struct NumberCase {
    const char* name;
    std::string text;
    Band band;
    std::optional<int> mhz;
};

TEST(ChannelNumber, BoundariesAndTypedForms) {
    // Accepted numbers follow 2407 + 5n on 2.4 GHz, 5000 + 5n on 5 GHz and 5950 + 5n on 6 GHz, so
    // 36 gives 5180; channel 2 on 6 GHz is the exception at 5935. The long inputs guard the
    // parsing: 4294967332 is 2^32 + 36 and would pass as 36 if cut to 32 bits, while 22 characters
    // of mostly zeros are still just 36. Blanks and tabs around the number are dropped, but a line
    // break is not.
    const NumberCase cases[] = {
        {"2.4 first", "1", Band::ghz24, 2412},
        {"2.4 last", "13", Band::ghz24, 2472},
        {"2.4 fourteen refused", "14", Band::ghz24, std::nullopt},
        {"2.4 zero", "0", Band::ghz24, std::nullopt},
        {"5 below 36", "32", Band::ghz5, std::nullopt},
        {"5 first", "36", Band::ghz5, 5180},
        {"5 not multiple of 4", "38", Band::ghz5, std::nullopt},
        {"5 64", "64", Band::ghz5, 5320},
        {"5 68", "68", Band::ghz5, std::nullopt},
        {"5 96", "96", Band::ghz5, std::nullopt},
        {"5 100", "100", Band::ghz5, 5500},
        {"5 144", "144", Band::ghz5, 5720},
        {"5 148", "148", Band::ghz5, std::nullopt},
        {"5 149", "149", Band::ghz5, 5745},
        {"5 151", "151", Band::ghz5, std::nullopt},
        {"5 145", "145", Band::ghz5, std::nullopt},
        {"5 165", "165", Band::ghz5, 5825},
        {"5 177", "177", Band::ghz5, 5885},
        {"5 181", "181", Band::ghz5, std::nullopt},
        {"6 two", "2", Band::ghz6, 5935},
        {"6 one", "1", Band::ghz6, 5955},
        {"6 233", "233", Band::ghz6, 7115},
        {"6 three", "3", Band::ghz6, std::nullopt},
        {"6 237", "237", Band::ghz6, std::nullopt},
        {"36 on 2.4", "36", Band::ghz24, std::nullopt},
        {"blanks around", " 36 ", Band::ghz5, 5180},
        {"leading zero", "036", Band::ghz5, 5180},
        {"many leading zeros", "0000000000000000000036", Band::ghz5, 5180},
        {"tab before", "\t36", Band::ghz5, 5180},
        {"line break after", "36\n", Band::ghz5, std::nullopt},
        {"letter after", "36a", Band::ghz5, std::nullopt},
        {"plus sign", "+36", Band::ghz5, std::nullopt},
        {"minus sign", "-36", Band::ghz5, std::nullopt},
        {"point", "3.6", Band::ghz5, std::nullopt},
        {"inner blank", "3 6", Band::ghz5, std::nullopt},
        {"empty", "", Band::ghz5, std::nullopt},
        {"blanks", "   ", Band::ghz5, std::nullopt},
        {"full-width digits", "\uFF13\uFF16", Band::ghz5, std::nullopt},
        {"superscript digit", "3\u00B2", Band::ghz5, std::nullopt},
        {"25 digits", "3600000000000000000000000", Band::ghz5, std::nullopt},
        {"beyond int, fits int64", "4294967332", Band::ghz5, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(channelNumber(c.text, c.band), c.mhz) << c.name;
}

// Counts every accepted number in a range wider than any band, so a stray extra channel shows up
// even if no row above names it. On 5 GHz 36 to 64 gives 8, 100 to 144 gives 12 and 149 to 177
// gives 8, together 28. On 6 GHz 1 to 233 in steps of 4 gives 59, and channel 2 makes 60.
TEST(ChannelNumber, BandCountsMatchTheTable) {
    // The band's enum value is the index, so the bands must keep the values 0 to 2 in the order
    // 2.4, 5 and 6 GHz.
    int counts[3] = {};
    for (Band band : allBands)
        for (long long n = -4; n <= 300; ++n) counts[static_cast<int>(band)] += channelInBand(n, band);
    EXPECT_EQ(counts[0], 13);
    EXPECT_EQ(counts[1], 28);
    EXPECT_EQ(counts[2], 60);
}

TEST(BandProblem, Sentences) {
    EXPECT_EQ(bandProblem(" 14 ", Band::ghz24, "Channel"), "Channel \u206814\u2069 is not on 2.4 GHz.");
    EXPECT_EQ(bandProblem("abc", Band::ghz5, "Roam target channel"), "Roam target channel \u2068abc\u2069 is not on 5 GHz.");
    EXPECT_EQ(bandProblem("36", Band::ghz24, "Channel"), "Channel \u206836\u2069 is not on 2.4 GHz.");
    EXPECT_EQ(bandProblem("36", Band::ghz6, "Channel"), "Channel \u206836\u2069 is not on 6 GHz.");
    // What was typed is echoed isolated: an override in it cannot turn our words after it around.
    EXPECT_EQ(bandProblem("3\u202E6x", Band::ghz5, "Channel"), "Channel \u20683\u202E6x\u2069 is not on 5 GHz.");
    // Blank text is no problem to report, since nothing has been typed yet, although channelNumber
    // finds no channel in it.
    EXPECT_EQ(bandProblem(" 36 ", Band::ghz5, "Channel"), std::nullopt);
    EXPECT_EQ(bandProblem("", Band::ghz5, "Channel"), std::nullopt);
    EXPECT_EQ(bandProblem(" \t ", Band::ghz5, "Channel"), std::nullopt);
}

TEST(ChannelListProblem, KnownUnknownAndEmptyLists) {
    const std::string lacks36 = "5 GHz channel 36 is not in the sensor\u2019s channel list.";
    EXPECT_EQ(channelListProblem(5180, Band::ghz5, std::set<int>{5180, 5200}), std::nullopt);
    EXPECT_EQ(channelListProblem(5180, Band::ghz5, std::set<int>{5200}), lacks36);
    // No list and an empty list differ: without one nothing is known and nothing is reported,
    // while an empty one is known to lack every channel.
    EXPECT_EQ(channelListProblem(5180, Band::ghz5, std::nullopt), std::nullopt);
    EXPECT_EQ(channelListProblem(5180, Band::ghz5, std::set<int>{}), lacks36);
    EXPECT_EQ(channelListProblem(2412, Band::ghz24, std::set<int>{}), "2.4 GHz channel 1 is not in the sensor\u2019s channel list.");
    // 5100 MHz would be channel 20, which the 5 GHz table does not have, so the sentence falls
    // back to the frequency.
    EXPECT_EQ(channelListProblem(5100, Band::ghz5, std::set<int>{5180}),
              "5 GHz channel 5100 MHz is not in the sensor\u2019s channel list.");
}

// The limit depends on the band: 80 is refused on 2.4 GHz but passes on 5. A refused width comes
// back empty and is not lowered to the next one that fits.
TEST(AllowedWidth, ByBand) {
    EXPECT_EQ(allowedWidth(80, Band::ghz24), std::nullopt);
    EXPECT_EQ(allowedWidth(40, Band::ghz24), 40);
    EXPECT_EQ(allowedWidth(20, Band::ghz24), 20);
    EXPECT_EQ(allowedWidth(160, Band::ghz6), 160);
    EXPECT_EQ(allowedWidth(80, Band::ghz5), 80);
    EXPECT_EQ(allowedWidth(60, Band::ghz5), std::nullopt);
    EXPECT_EQ(allowedWidth(320, Band::ghz6), std::nullopt);
    for (Band band : allBands) EXPECT_EQ(allowedWidth(std::nullopt, band), std::nullopt);
}

} // namespace
} // namespace veltrane::newsession
