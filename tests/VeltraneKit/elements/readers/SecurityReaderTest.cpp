/*
 * Checks how RSN (tag 48), RSN Extension (tag 244) and Mobility Domain (tag 54) elements are read,
 * including cipher and AKM suites that combine an OUI with a type. Most tests go through the body
 * reader with fixtures or literal trees, while parseSuites and parseRSN are also called directly
 * on one element's node. The malformed inputs separate an element that is absent from one that is
 * present with default values.
 */
#include "elements/readers/SecurityReader.hpp"

#include "ReaderFixtures.hpp"

#include <gtest/gtest.h>

using namespace veltrane;
using namespace veltrane::testing;

// RSN suites and capabilities with PMKIDs, RSN Extension and Mobility Domain of real frames.
TEST(SecurityReader, ReadsRealElements) {
    const auto bodies = fixtureBodies("security");
    // Stops the test before the indexing below if a frame is missing from the fixture.
    ASSERT_EQ(bodies.size(), 3u);

    // Beacon: CCMP-128 group, CCMP-128 and the 00-50-F2 suite 2 pairwise, SAE and SAE-EXT, BIP-GMAC-256.
    const auto& beacon = bodies[0].elements;
    // A suite of the IEEE OUI is stored as its bare type, any other as the OUI shifted left by 8
    // bits plus the type: 0x0050F2 and 2 give 0x50F202.
    EXPECT_EQ(beacon.rsn, (RSN{4, {4, 0x50F202}, {8, 24}, 12, true, true, 0}));
    EXPECT_EQ(beacon.rsnx, (RSNX{true, false}));
    EXPECT_EQ(beacon.mobilityDomain, (MobilityDomain{0x1234, false}));

    // Reassociation request of a fast transition: FT-SAE with one PMKID, FT over the DS.
    const auto& reassociation = bodies[1].elements;
    // The group management cipher is absent in this frame and stays nullopt instead of taking a
    // default.
    EXPECT_EQ(reassociation.rsn, (RSN{4, {4}, {9}, std::nullopt, true, false, 1}));
    EXPECT_EQ(reassociation.mobilityDomain, (MobilityDomain{0x1234, true}));
    EXPECT_FALSE(reassociation.rsnx);

    EXPECT_EQ(bodies[2].elements.mobilityDomain, (MobilityDomain{0x1234, true}));
}

TEST(SecurityReader, CombinesSuiteTypesWithTheirOUIs) {
    struct Case {
        const char* name;
        const char* element;
        std::vector<std::int64_t> suites;
    };
    const std::vector<Case> cases{
        {"IEEE and Wi-Fi Alliance OUIs", R"({"wlan.rsn.pcs.type": ["4", "2"], "wlan.rsn.pcs.oui": ["4012", "20722"]})",
         {4, 0x50F202}},
        {"no readable OUI", R"({"wlan.rsn.pcs.type": ["8", "24"], "wlan.rsn.pcs.oui": ["x", ""]})", {8, 24}},
        {"fewer OUIs than types", R"({"wlan.rsn.pcs.type": ["1", "2"], "wlan.rsn.pcs.oui": "20722"})",
         {0x50F201, 2}},
        {"more OUIs than types", R"({"wlan.rsn.pcs.type": "4", "wlan.rsn.pcs.oui": ["4012", "20722"]})", {4}},
        {"unreadable type left out", R"({"wlan.rsn.pcs.type": ["4", "x", "2"]})", {4, 2}},
        {"hexadecimal", R"({"wlan.rsn.pcs.type": "0x04", "wlan.rsn.pcs.oui": "0x000fac"})", {4}},
        {"none", "{}", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Types and OUIs pair up by position: 20722 is 0x50F2, so type 1 beside it gives 0x50F201,
        // while 4012 is 0xFAC, the IEEE OUI, and adds nothing. The types set the length of the
        // result; a type without a readable OUI keeps its bare number and a surplus OUI is
        // ignored.
        EXPECT_EQ(parseSuites("wlan.rsn.pcs", JSONNode(nlohmann::json::parse(c.element))), c.suites);
    }
}

TEST(SecurityReader, ReadsAnRSNWhateverIsMissing) {
    const auto rsn = parseRSN(JSONNode(nlohmann::json::parse(R"({"wlan.rsn.capabilities.mfpc": "1",
                                                                 "wlan.rsn.pmkid.count": "many"})")));
    // Even without any suite the result is an RSN, not nullopt; the unreadable PMKID count "many"
    // becomes 0.
    EXPECT_EQ(rsn, (RSN{std::nullopt, {}, {}, std::nullopt, true, false, 0}));

    const auto elements = elementsOf(R"({"wlan.tag": [{"wlan.tag.number": "48", "wlan.rsn.gcs.type": "2"},
                                                      {"wlan.tag.number": "244"}]})");
    EXPECT_EQ(elements.rsn, (RSN{2, {}, {}, std::nullopt, false, false, 0}));
    // Tag 244 without fields still yields an RSNX with both flags false, which differs from the
    // nullopt of a frame without the tag.
    EXPECT_EQ(elements.rsnx, (RSNX{false, false}));
}

TEST(SecurityReader, IgnoresAMobilityDomainWithoutIdentifier) {
    const auto elements = elementsOf(R"({"wlan.tag": [
        {"wlan.tag.number": "54", "wlan.mobility_domain.mdid": "0x1234",
         "wlan.mobility_domain.ft_capab.ft_over_ds": "0x00"},
        {"wlan.tag.number": "54", "wlan.mobility_domain.mdid": "0x",
         "wlan.mobility_domain.ft_capab.ft_over_ds": "0x01"}]})");
    // 0x1234 is 4660. The second element's identifier "0x" has no digits, so the element is
    // skipped and its over-the-DS flag does not leak into the first one's result.
    EXPECT_EQ(elements.mobilityDomain, (MobilityDomain{4660, false}));
    EXPECT_FALSE(elementsOf(R"({"wlan.tag": {"wlan.tag.number": "54"}})").mobilityDomain);
}

// The beacon of the security fixture, edited by hand: values tshark would not print.
TEST(SecurityReader, ReadsAHandEditedBeaconWithMalformedValues) {
    const auto body = fixtureBodies("security-malformed").at(0);
    // The letter O makes the whole text unreadable; the leading 1 is not taken as a value.
    EXPECT_EQ(body.beaconInterval, std::nullopt); // "1O0"
    EXPECT_EQ(body.capabilities, std::nullopt);   // "0x"
    const auto& elements = body.elements;
    // The ID list records which elements were there even if their contents do not read: 54 is
    // listed although mobilityDomain below is nullopt.
    EXPECT_EQ(elements.ids, (std::vector<ElementID>{ElementID::base(0), ElementID::base(48), ElementID::base(244),
                                                    ElementID::base(54)}));
    EXPECT_EQ(elements.ssid, SSID{}); // odd number of digits
    // Group type "four"; the second pairwise OUI empty; one AKM type left; MFPR "True"; count "".
    EXPECT_EQ(elements.rsn, (RSN{std::nullopt, {4, 2}, {8}, 12, true, false, 0}));
    EXPECT_EQ(elements.rsnx, (RSNX{false, false}));
    EXPECT_EQ(elements.mobilityDomain, std::nullopt);
}
