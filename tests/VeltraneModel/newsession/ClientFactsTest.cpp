/*
 * Checks what is read about a client from Mist data and how that becomes the channel to record on.
 * A MistClientView carries a flag for Mist mode, the chosen client's summary and its statistics;
 * the last two are pointers that may be null, and the objects behind them must outlive the view.
 * The small readers for AP, band and channel feed clientWidth and liveChannel, which also look at
 * the radios of the site's APs. With Mist mode off, liveChannel works from the typed channel
 * instead.
 */
#include "newsession/ClientFacts.hpp"

#include "NewSessionFixtures.hpp"

#include <gtest/gtest.h>

namespace veltrane::newsession {
namespace {

using test::ap;
using test::radio;

// The client's own address is fixed, as these tests tell clients apart by their data and not by
// their MAC.
MistClientSummary summary(std::optional<std::uint64_t> apMAC, std::optional<std::string> band,
                          std::optional<std::string> protocol = std::nullopt) {
    MistClientSummary s(MACAddress(0xC1));
    if (apMAC) s.ap = MACAddress(*apMAC);
    s.band = std::move(band);
    s.protocol = std::move(protocol);
    return s;
}

MistClientStats stats(std::optional<std::uint64_t> apMAC, std::optional<std::string> band,
                      std::optional<std::int64_t> channel) {
    MistClientStats s;
    if (apMAC) s.apMAC = MACAddress(*apMAC);
    s.band = std::move(band);
    s.channel = channel;
    return s;
}

TEST(ClientFacts, SensorOnlyModeIgnoresHeldMistData) {
    const auto chosen = summary(0xA1, "5", "be");
    const auto read = stats(0xA2, "5", 36);
    // Both pointers are set and only the flag is off, so the flag alone has to silence the data.
    const MistClientView view{false, &chosen, &read};
    EXPECT_EQ(clientAPMAC(view), std::nullopt);
    EXPECT_EQ(clientBand(view), std::nullopt);
    EXPECT_EQ(mistChannel(view), std::nullopt);
    EXPECT_FALSE(clientIsBE(view));
    EXPECT_EQ(clientWidth(view, {ap("x", 0xA2, {radio("5", 36, 80)})}), std::nullopt);
}

// The choice is made field by field, not record by record: statistics without an AP still supply
// the band, while the AP comes from the summary, and the other way round.
TEST(ClientFacts, StatisticsWinOverTheSummary) {
    const auto chosen = summary(0xA1, "24");
    const auto read = stats(std::nullopt, "5", 36);
    const MistClientView view{true, &chosen, &read};
    EXPECT_EQ(clientAPMAC(view), MACAddress(0xA1));
    EXPECT_EQ(clientBand(view), "5");
    const auto withAP = stats(0xA2, std::nullopt, 36);
    const MistClientView second{true, &chosen, &withAP};
    EXPECT_EQ(clientAPMAC(second), MACAddress(0xA2));
    EXPECT_EQ(clientBand(second), "24");
    const MistClientView noStats{true, &chosen, nullptr};
    EXPECT_EQ(clientAPMAC(noStats), MACAddress(0xA1));
    EXPECT_EQ(clientBand(noStats), "24");
    // Statistics count only together with a chosen client; on their own they are ignored, even
    // with an AP in them.
    EXPECT_EQ(clientAPMAC({true, nullptr, &read}), std::nullopt);
}

TEST(ClientFacts, BEIsExactlyLowerCase) {
    const auto be = summary(0xA1, "6", "be");
    const auto upper = summary(0xA1, "6", "BE");
    const auto ax = summary(0xA1, "6", "ax");
    EXPECT_TRUE(clientIsBE({true, &be, nullptr}));
    EXPECT_FALSE(clientIsBE({true, &upper, nullptr}));
    EXPECT_FALSE(clientIsBE({true, &ax, nullptr}));
    EXPECT_FALSE(clientIsBE({true, nullptr, nullptr}));
}

// The band must come from the statistics themselves: the summary says "5" in every row, yet the
// row without a band gives no channel. The number is converted without the table for typed
// channels, so 14 on 2.4 GHz gives 2484, while numbers far out of range are refused before they
// can overflow.
TEST(ClientFacts, MistChannelByBand) {
    const auto chosen = summary(0xA1, "5");
    struct Case {
        const char* name;
        MistClientStats stats;
        std::optional<int> mhz;
    } cases[] = {
        {"24 ch 6", stats(0xA1, "24", 6), 2437},
        {"24 ch 14 not checked against the table", stats(0xA1, "24", 14), 2484},
        {"6 ch 2", stats(0xA1, "6", 2), 5935},
        {"5 ch 149", stats(0xA1, "5", 149), 5745},
        {"unknown band", stats(0xA1, "7", 36), std::nullopt},
        {"no band", stats(0xA1, std::nullopt, 36), std::nullopt},
        {"no channel", stats(0xA1, "5", std::nullopt), std::nullopt},
        {"channel beyond the arithmetic", stats(0xA1, "5", std::int64_t{1} << 40), std::nullopt},
        {"negative channel", stats(0xA1, "5", -3), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = mistChannel({true, &chosen, &c.stats});
        EXPECT_EQ(got ? std::optional<int>(got->primaryMHz) : std::nullopt, c.mhz) << c.name;
        // The statistics give only the primary channel, so width and centre must stay unknown and
        // not be filled with a default.
        if (got) {
            EXPECT_EQ(got->widthMHz, std::nullopt) << c.name;
            EXPECT_EQ(got->center1MHz, std::nullopt) << c.name;
        }
    }
}

TEST(ClientFacts, LiveChannelWidthFromTheAPRadio) {
    const auto chosen = summary(0xA1, "5");
    const auto on149 = stats(0xA1, "5", 149);
    const MistClientView view{true, &chosen, &on149};
    // A width counts only if the first AP with the client's MAC has a radio on the client's band
    // and channel with a bandwidth above 0. Otherwise the span falls back to 20 MHz, even when a
    // later entry with the same MAC would fit.
    struct Case {
        const char* name;
        std::vector<MistDeviceStats> aps;
        std::int64_t width;
    } cases[] = {
        {"radio on the client's channel", {ap("a", 0xA1, {radio("24", 6, 20), radio("5", 149, 80)})}, 80},
        {"radio on another channel", {ap("a", 0xA1, {radio("5", 36, 80)})}, 20},
        {"bandwidth 0", {ap("a", 0xA1, {radio("5", 149, 0)})}, 20},
        {"no bandwidth", {ap("a", 0xA1, {radio("5", 149, std::nullopt)})}, 20},
        {"another AP", {ap("b", 0xB1, {radio("5", 149, 80)})}, 20},
        {"first matching AP decides", {ap("a", 0xA1, {radio("5", 36, 40)}), ap("a2", 0xA1, {radio("5", 149, 80)})}, 20},
        {"no APs", {}, 20},
    };
    for (const auto& c : cases) {
        // The typed channel is blank and its band is 2.4 GHz, so a result of 5745 can only come
        // from the statistics.
        const auto span = liveChannel(view, c.aps, "", Band::ghz24, std::nullopt);
        ASSERT_TRUE(span) << c.name;
        EXPECT_EQ(span->primaryMHz, 5745) << c.name;
        EXPECT_EQ(span->width, c.width) << c.name;
    }
    // A bandwidth of 2^40 is treated as unknown and not cut down to a smaller number.
    EXPECT_EQ(clientWidth(view, {ap("a", 0xA1, {radio("5", 149, std::int64_t{1} << 40)})}), std::nullopt);
    const auto noChannel = stats(0xA1, "5", std::nullopt);
    // With the channel unknown on both sides, the radio on the client's band still supplies its
    // width.
    EXPECT_EQ(clientWidth({true, &chosen, &noChannel}, {ap("a", 0xA1, {radio("5", std::nullopt, 40)})}), 40);
    // In Mist mode the typed channel is no substitute: without statistics there is no span,
    // although "36" is valid on 5 GHz.
    EXPECT_EQ(liveChannel({true, &chosen, nullptr}, {}, "36", Band::ghz5, 40), std::nullopt);
}

TEST(ClientFacts, LiveChannelFromTheTypedChannel) {
    const MistClientView sensorOnly{false, nullptr, nullptr};
    const auto plain = liveChannel(sensorOnly, {}, " 36 ", Band::ghz5, std::nullopt);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->primaryMHz, 5180);
    EXPECT_EQ(plain->width, 20);
    EXPECT_EQ(plain->band, Band::ghz5);
    // At 80 MHz channel 36 lies in the block of channels 36 to 48, so the span runs from 5170 to
    // 5250 and is not centred on 5180.
    const auto wide = liveChannel(sensorOnly, {}, "36", Band::ghz5, 80);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->width, 80);
    EXPECT_EQ(wide->low, 5170);
    EXPECT_EQ(wide->high, 5250);
    EXPECT_EQ(liveChannel(sensorOnly, {}, "36", Band::ghz24, std::nullopt), std::nullopt);
    EXPECT_EQ(liveChannel(sensorOnly, {}, "", Band::ghz5, std::nullopt), std::nullopt);
}

} // namespace
} // namespace veltrane::newsession
