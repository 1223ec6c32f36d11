#include "elements/readers/HEEHTReader.hpp"

#include "ReaderFixtures.hpp"

#include <gtest/gtest.h>

using namespace veltrane;
using namespace veltrane::testing;

TEST(HEEHTReader, ReadsReal6GHzElements) {
    const auto bodies = fixtureBodies("he-eht");
    ASSERT_EQ(bodies.size(), 2u);

    // The AP: HE 40/80 and 160 MHz, two streams at HE-MCS 0-11 up to 80 MHz and one at 160 MHz;
    // colour 5 with 6 GHz operation on primary 37 (160 MHz, duplicate beacons); EHT 320 MHz with
    // four streams, MCS 10-11 but not 12-13; EHT operation 320 MHz with subchannel 1 disabled.
    const auto& ap = bodies[0].elements;
    EXPECT_EQ(ap.heCapabilities, (HECapabilities{false, true, true, 2, 1, 11}));
    EXPECT_EQ(ap.heOperation, (HEOperation{5, false, SixGHzOperation{37, 3, true, 1, 39, 47}}));
    EXPECT_TRUE(ap.he6GHzCapabilities);
    EXPECT_EQ(ap.ehtCapabilities, (EHTCapabilities{true, 4, 3, 11}));
    EXPECT_EQ(ap.ehtOperation, (EHTOperation{4, 15, 31, 2}));

    // A 20 MHz-only client: no 160 MHz map, the EHT streams from the 20 MHz-only map's low nibble.
    const auto& client = bodies[1].elements;
    EXPECT_EQ(client.heCapabilities, (HECapabilities{false, false, false, 2, std::nullopt, 11}));
    EXPECT_EQ(client.ehtCapabilities, (EHTCapabilities{false, 2, std::nullopt, 9}));
    EXPECT_FALSE(client.he6GHzCapabilities);
    EXPECT_FALSE(client.heOperation);
    EXPECT_FALSE(client.ehtOperation);
}

TEST(HEEHTReader, TakesDefaultsForMissingFields) {
    const auto bare = elementsOf(R"({"wlan.ext_tag": [{"wlan.ext_tag.number": "35"}, {"wlan.ext_tag.number": "36"},
                                                      {"wlan.ext_tag.number": "108"}, {"wlan.ext_tag.number": "59"},
                                                      {"wlan.ext_tag.number": "106"}]})");
    EXPECT_EQ(bare.heCapabilities, (HECapabilities{false, false, false, 0, std::nullopt, 11}));
    EXPECT_EQ(bare.heOperation, (HEOperation{0, false, std::nullopt}));
    EXPECT_EQ(bare.ehtCapabilities, (EHTCapabilities{false, 0, std::nullopt, 9}));
    EXPECT_TRUE(bare.he6GHzCapabilities);
    EXPECT_FALSE(bare.ehtOperation);

    // 160 MHz maps are not counted when 160 MHz is not supported; HE-MCS code 0 is MCS 0-7.
    const auto no160 = elementsOf(R"({"wlan.ext_tag": {"wlan.ext_tag.number": "35",
        "wlan.ext_tag.he_phy_cap.chan_width_set.160_in_5ghz": "0",
        "wlan.ext_tag.he_mcs_map.max_he_mcs_80_rx_1_ss": "0x0000",
        "wlan.ext_tag.he_mcs_map.max_he_mcs_160_rx_1_ss": "0x0000"}})");
    EXPECT_EQ(no160.heCapabilities, (HECapabilities{false, false, false, 1, std::nullopt, 7}));

    // A 6 GHz operation with its primary channel alone; the other fields default.
    const auto sixOnly = elementsOf(R"({"wlan.ext_tag": {"wlan.ext_tag.number": "36",
        "wlan.ext_tag.bss_color_information.bss_color_disabled": "1",
        "wlan.ext_tag.he_operation.6ghz.primary_channel": "5"}})");
    EXPECT_EQ(sixOnly.heOperation, (HEOperation{0, true, SixGHzOperation{5, 0, false, 0, 0, 0}}));

    // EHT operation needs its width; the bitmap stays absent when not carried.
    const auto operations = elementsOf(R"({"wlan.ext_tag": [
        {"wlan.ext_tag.number": "106", "wlan.eht.eht_operation_information.control.channel_width": "3"},
        {"wlan.ext_tag.number": "106", "wlan.eht.eht_operation_information.ccfs0": "7"}]})");
    EXPECT_EQ(operations.ehtOperation, (EHTOperation{3, 0, 0, std::nullopt}));

    const auto mcs13 = elementsOf(R"({"wlan.ext_tag": {"wlan.ext_tag.number": "108",
        "wlan.eht.supported_eht_mcs_bss_set.le_80.rx_max_nss_supports_eht_mcs_0_9": "x",
        "wlan.eht.supported_eht_mcs_bss_set.20_mhz_only_non_sta": "0x222223",
        "wlan.eht.supported_eht_mcs_bss_set.le_80.rx_max_nss_supports_eht_mcs_12_13": "1"}})");
    EXPECT_EQ(mcs13.ehtCapabilities, (EHTCapabilities{false, 3, std::nullopt, 13}));
}
