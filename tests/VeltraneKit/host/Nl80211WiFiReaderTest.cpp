/*
 * Checks how Linux nl80211 values become a Wi-Fi reading, first on given values and then on the
 * computer that runs the test. Width codes are mapped to megahertz, and a frequency with its width
 * gives the channel span of the reading. The last test expects different results depending on
 * which interfaces the kernel shows.
 */
#include "host/Nl80211WiFiReader.hpp"

#include <gtest/gtest.h>
#include <linux/nl80211.h>

#include <filesystem>

namespace veltrane {
namespace {

// 20 is also the fallback: 5, 10 and 320 MHz and the unknown code 999 all end there, while 80+80
// counts as 160.
TEST(Nl80211WiFiReaderTest, ChannelWidths) {
    const struct {
        std::uint32_t width;
        std::int64_t mhz;
    } cases[] = {
        {NL80211_CHAN_WIDTH_20_NOHT, 20}, {NL80211_CHAN_WIDTH_20, 20},    {NL80211_CHAN_WIDTH_40, 40},
        {NL80211_CHAN_WIDTH_80, 80},      {NL80211_CHAN_WIDTH_80P80, 160}, {NL80211_CHAN_WIDTH_160, 160},
        {NL80211_CHAN_WIDTH_5, 20},       {NL80211_CHAN_WIDTH_10, 20},     {NL80211_CHAN_WIDTH_320, 20},
        {999, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(Nl80211WiFiReader::widthMHz(c.width), c.mhz);
    }
}

TEST(Nl80211WiFiReaderTest, ReadingOfAnInterface) {
    const struct {
        const char* name;
        bool up;
        std::optional<std::uint32_t> frequency, width;
        std::optional<ChannelSpan> channel;
    } cases[] = {
        {"associated on 36 at 80 MHz", true, 5180, NL80211_CHAN_WIDTH_80, ChannelSpan::make(5180, 80)},
        {"associated on 6 at 40 MHz", true, 2437, NL80211_CHAN_WIDTH_40, ChannelSpan::make(2437, 40)},
        {"no width reported", true, 5955, std::nullopt, ChannelSpan::make(5955, 20)},
        {"not associated", true, std::nullopt, std::nullopt, std::nullopt},
        {"down", false, 5180, NL80211_CHAN_WIDTH_80, std::nullopt},
        {"60 GHz", true, 58320, NL80211_CHAN_WIDTH_20, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Nl80211WiFiReader::reading("wlan0", c.up, c.frequency, c.width),
                  (WiFiInterfaceReading{"wlan0", c.up, c.channel}));
    }
    // The expected channels above come from ChannelSpan::make itself, so an empty result could
    // match unnoticed; this pins one real edge.
    EXPECT_EQ(ChannelSpan::make(5180, 80)->high, 5250);
}

// Whether the kernel shows a Wi-Fi network interface.
static bool hasWiFiInterface() {
    std::error_code error;
    // With the error code, a missing directory gives an empty loop and so false, not an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", error))
        if (std::filesystem::exists(entry.path() / "wireless") || std::filesystem::exists(entry.path() / "phy80211"))
            return true;
    return false;
}

TEST(Nl80211WiFiReaderTest, ReadsThisComputersStation) {
    const auto reading = Nl80211WiFiReader::read();
    if (!hasWiFiInterface()) {
        EXPECT_EQ(reading, std::nullopt);
        return;
    }
    // An interface may run in another mode, such as access point, so a missing reading is not a
    // failure here.
    if (!reading) GTEST_SKIP() << "Wi-Fi present but no station interface";
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path("/sys/class/net") / reading->name / "phy80211"));
    if (!reading->on) {
        EXPECT_EQ(reading->channel, std::nullopt);
    }
}

} // namespace
} // namespace veltrane
