/*
 * Feeds captured and handwritten tshark JSON through parseManagementBody, by way of fixtureBodies
 * and elementsOf, and compares the resulting Elements for tags 71, 83 and 85 and extension tag 56.
 * A profile inside tag 71 is read into an Elements of its own, so the tests look at both the outer
 * set and the nested ones. The literal trees show which value survives when a tag repeats or lacks
 * fields.
 */
#include "elements/readers/MultipleBSSIDReader.hpp"

#include "ReaderFixtures.hpp"

#include <gtest/gtest.h>

using namespace veltrane;
using namespace veltrane::testing;

static ElementID base(std::int64_t id) { return ElementID::base(id); }

static SSID ssidOf(std::string_view text) { return SSID{std::vector<std::uint8_t>(text.begin(), text.end())}; }

TEST(MultipleBSSIDReader, ReadsTheProfilesOfARealBeacon) {
    const auto beacon = fixtureBodies("multiple-bssid").at(0).elements;
    EXPECT_EQ(beacon.ssid, ssidOf("Main"));
    ASSERT_TRUE(beacon.multipleBSSID);
    EXPECT_EQ(beacon.multipleBSSID->maxIndicator, 4);
    // The vendor subelement after the two profiles adds none.
    ASSERT_EQ(beacon.multipleBSSID->profiles.size(), 2u);

    const auto& guest = beacon.multipleBSSID->profiles[0];
    EXPECT_EQ(guest.ids, (std::vector<ElementID>{base(83), base(0), base(85), ElementID::extension(56)}));
    EXPECT_EQ(guest.ssid, ssidOf("Guest"));
    EXPECT_EQ(guest.nontransmittedCapabilities, 0x1411);
    EXPECT_EQ(guest.multipleBSSIDIndex, (MultipleBSSIDIndex{1, 1}));
    // The first list holds element IDs (RSN, vendor) and the second extension IDs (HE
    // Capabilities), so 35 here is not base element 35.
    EXPECT_EQ(guest.nonInheritance, (NonInheritance{{48, 221}, {35}}));

    const auto& iot = beacon.multipleBSSID->profiles[1];
    EXPECT_EQ(iot.ssid, ssidOf("IoT"));
    EXPECT_EQ(iot.nontransmittedCapabilities, 0x0411);
    EXPECT_EQ(iot.multipleBSSIDIndex, (MultipleBSSIDIndex{2, 3}));
    EXPECT_EQ(iot.nonInheritance, std::nullopt);

    // The profiles' elements are not the beacon's.
    EXPECT_EQ(beacon.nontransmittedCapabilities, std::nullopt);
    EXPECT_EQ(beacon.multipleBSSIDIndex, std::nullopt);
}

TEST(MultipleBSSIDReader, TakesDefaultsForWhatIsNotCarried) {
    const auto elements = elementsOf(R"({"wlan.tag": [
        {"wlan.tag.number": "71", "wlan.multiple_bssid": "3",
         "Profile": {"wlan.multiple_bssid.subelem.id": "0", "wlan.tag": {"wlan.tag.number": "0", "wlan.ssid": "41"}}},
        {"wlan.tag.number": "71",
         "Vendor": {"wlan.multiple_bssid.subelem.id": "221"}, "Odd": {"wlan.multiple_bssid.subelem.id": "zero"}},
        {"wlan.tag.number": "85", "wlan.multiple_bssid_index.bssid_index": "4"},
        {"wlan.tag.number": "85", "wlan.multiple_bssid_index.dtim_period": "2"},
        {"wlan.tag.number": "83", "wlan.fixed.capabilities": "0x1411"},
        {"wlan.tag.number": "83"}]})");
    // The later Multiple BSSID element replaces the earlier one, without profiles.
    EXPECT_EQ(elements.multipleBSSID, (MultipleBSSID{0, {}}));
    // An index element without bssid_index is skipped as a whole: the second one neither replaces
    // index 4 nor lends it its DTIM period of 2.
    EXPECT_EQ(elements.multipleBSSIDIndex, (MultipleBSSIDIndex{4, std::nullopt}));
    // Here the later element does win: the second tag 83 has no capabilities and clears the 0x1411
    // of the one before it.
    EXPECT_EQ(elements.nontransmittedCapabilities, std::nullopt);
    EXPECT_EQ(elementsOf(R"({"wlan.ext_tag": {"wlan.ext_tag.number": "56"}})").nonInheritance, NonInheritance{});
}

TEST(MultipleBSSIDReader, ReadsAProfileWithoutElements) {
    const auto elements = elementsOf(R"({"wlan.tag": {"wlan.tag.number": "71", "wlan.multiple_bssid": "2",
        "Profile": {"wlan.multiple_bssid.subelem.id": "0x00"}}})");
    // The subelement ID "0x00" reads as 0 and so marks a profile, which is kept with default
    // Elements.
    EXPECT_EQ(elements.multipleBSSID, (MultipleBSSID{2, {Elements{}}}));
}
