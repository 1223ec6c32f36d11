/*
 * Checks that a Multi-Link element is read into its common information and a list of per-station
 * profiles, each with its own link, address, capabilities and elements. The profiles reuse the
 * Elements type of the frame, so several checks make sure that nothing passes between the two
 * levels. A real request and a real response come first, followed by hand-written elements and an
 * edited request that show which values fall back to defaults and which become absent.
 */
#include "elements/readers/MultiLinkReader.hpp"

#include "ReaderFixtures.hpp"

#include <gtest/gtest.h>

using namespace veltrane;
using namespace veltrane::testing;

TEST(MultiLinkReader, ReadsTheProfilesOfARealAssociationRequest) {
    const auto elements = fixtureBodies("multi-link").at(0).elements;
    // The optional must hold a value before the reference below is taken, and elements has to
    // outlive that reference.
    ASSERT_TRUE(elements.multiLink);
    const auto& ml = *elements.multiLink;
    EXPECT_EQ(ml.type, 0);
    EXPECT_EQ(ml.mldAddress, address("02:00:00:00:00:01"));
    // Absent is not the same as link 0: the response further down does carry a link ID, and its
    // value is 0.
    EXPECT_EQ(ml.linkID, std::nullopt);
    EXPECT_EQ(ml.changeCount, std::nullopt);
    EXPECT_EQ(ml.eml, (EMLCapabilities{true, false, 2, 0, 0}));
    EXPECT_EQ(ml.mld, (MLDCapabilities{1, 0}));
    ASSERT_EQ(ml.profiles.size(), 2u);

    // Each profile holds its own elements; the frame's elements stay the frame's.
    const auto& first = ml.profiles[0];
    EXPECT_EQ(first.linkID, 1);
    EXPECT_TRUE(first.complete);
    EXPECT_EQ(first.address, address("02:00:00:00:02:01"));
    EXPECT_EQ(first.capabilities, 0x0421);
    EXPECT_EQ(first.status, std::nullopt);
    EXPECT_EQ(first.elements.ids, (std::vector<ElementID>{ElementID::base(1), ElementID::base(45)}));
    // Rates count in steps of 500 kb/s, so 12 is 6 Mb/s and 18 is 9 Mb/s.
    EXPECT_EQ(first.elements.details().supportedRates, (std::vector<SupportedRate>{{12, true}, {18, false}}));
    EXPECT_EQ(first.elements.htCapabilities, (HTCapabilities{true, 2, 3}));

    // The capability of the profile itself, not that of the Nontransmitted BSSID Capability inside it.
    const auto& second = ml.profiles[1];
    EXPECT_EQ(second.linkID, 2);
    EXPECT_EQ(second.capabilities, 0x0431);
    EXPECT_EQ(second.elements.nontransmittedCapabilities, 0x7777);
    EXPECT_EQ(second.elements.ids, (std::vector<ElementID>{ElementID::base(1), ElementID::base(83)}));

    EXPECT_EQ(elements.ssid, (SSID{{'M', 'L', 'O'}}));
    EXPECT_EQ(elements.details().supportedRates, (std::vector<SupportedRate>{{2, true}, {4, true}}));
    // The first profile does have HT capabilities, so a value here would have leaked out of it.
    EXPECT_FALSE(elements.htCapabilities);
}

TEST(MultiLinkReader, ReadsTheStatusOfARealAssociationResponse) {
    const auto ml = fixtureBodies("multi-link").at(1).elements.multiLink;
    ASSERT_TRUE(ml);
    EXPECT_EQ(ml->mldAddress, address("02:00:00:00:01:01"));
    EXPECT_EQ(ml->linkID, 0);
    EXPECT_EQ(ml->changeCount, 7);
    EXPECT_EQ(ml->eml, std::nullopt);
    EXPECT_EQ(ml->mld, (MLDCapabilities{1, 0}));
    ASSERT_EQ(ml->profiles.size(), 1u);
    EXPECT_EQ(ml->profiles[0].address, address("02:00:00:00:01:02"));
    EXPECT_EQ(ml->profiles[0].capabilities, 0x0411);
    // Status 0 is a value that was read, unlike the empty status of the request's profiles.
    EXPECT_EQ(ml->profiles[0].status, 0);
    EXPECT_EQ(ml->profiles[0].elements.ids, std::vector<ElementID>{ElementID::base(1)});
}

TEST(MultiLinkReader, TakesDefaultsForWhatIsNotCarried) {
    // The combined EMLSR/EMLMR delay fields; a profile with its STA control alone.
    const auto combined = elementsOf(R"({"wlan.ext_tag": {"wlan.ext_tag.number": "107",
        "wlan.eht.multi_link.control.type": "x",
        "wlan.eht.multi_link.common_info.mld_mac_address": "02:00:00:00:00:0g",
        "wlan.eht.multi_link.common_info.eml_capabilities": "0x0000",
        "wlan.eht.multi_link.common_info.eml_capabilities.emlmr_support": "1",
        "wlan.eht.multi_link.common_info.eml_capabilities.emlsr_emlmr_padding_delay": "3",
        "wlan.eht.multi_link.common_info.eml_capabilities.emlsr_emlmr_transition_delay": "4",
        "wlan.eht.multi_link.common_info.eml_capabilities.transition_timeout": "5",
        "Per-STA Profile": {"wlan.eht.multi_link.sta_profile.sta_control": "0x0000"}}})");
    ASSERT_TRUE(combined.multiLink);
    EXPECT_EQ(combined.multiLink->type, 0);
    EXPECT_EQ(combined.multiLink->mldAddress, std::nullopt);
    // The EML Capabilities field is "0x0000", yet its presence alone makes these capabilities
    // exist; their content comes from the separate subfields, here EMLMR with 3, 4 and 5 for
    // padding, transition and timeout.
    EXPECT_EQ(combined.multiLink->eml, (EMLCapabilities{false, true, 3, 4, 5}));
    EXPECT_EQ(combined.multiLink->mld, std::nullopt);
    // A single profile may come as an object instead of an array, and its STA control alone is
    // enough to add one profile of defaults.
    EXPECT_EQ(combined.multiLink->profiles, std::vector<PerSTAProfile>{PerSTAProfile{}});

    // EML fields without the EML Capabilities field itself: no EML capabilities; no profiles.
    const auto bare = elementsOf(R"({"wlan.ext_tag": {"wlan.ext_tag.number": "107",
        "wlan.eht.multi_link.common_info.eml_capabilities.emlsr_support": "1"}})");
    // The element itself still counts: multiLink holds a default MultiLink and is not empty,
    // though the lone EMLSR bit is ignored.
    EXPECT_EQ(bare.multiLink, MultiLink{});
}

// The association request of the Multi-Link fixture, edited by hand: a five-octet MLD address,
// unreadable link IDs, no STA addresses, a fractional padding delay.
TEST(MultiLinkReader, ReadsAHandEditedRequestWithMalformedValues) {
    const auto ml = fixtureBodies("multi-link-malformed").at(0).elements.multiLink;
    ASSERT_TRUE(ml);
    EXPECT_EQ(ml->mldAddress, std::nullopt);
    // The fractional padding delay becomes 0 and is not rounded, while the EMLSR flag beside it is
    // kept.
    EXPECT_EQ(ml->eml, (EMLCapabilities{true, false, 0, 0, 0}));
    ASSERT_EQ(ml->profiles.size(), 2u);
    for (const auto& profile : ml->profiles) {
        // Both unreadable link IDs fall back to 0, so link IDs need not be unique within the list
        // and two profiles must not be merged because of them.
        EXPECT_EQ(profile.linkID, 0);
        EXPECT_EQ(profile.address, std::nullopt);
        EXPECT_TRUE(profile.complete);
    }
    // Malformed values stay local: the capabilities and elements of the same profile match those
    // of the unedited request.
    EXPECT_EQ(ml->profiles[0].capabilities, 0x0421);
    EXPECT_EQ(ml->profiles[0].elements.htCapabilities, (HTCapabilities{true, 2, 3}));
}
