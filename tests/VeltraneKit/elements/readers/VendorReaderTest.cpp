/*
 * Checks what is kept of vendor elements (tag 221) and of the MU EDCA element (extension tag 38).
 * A readable vendor OUI goes into vendorOUIs, while WPA, WMM and MU EDCA contents go into a
 * separate details object behind detailsBox. That box stays null when there is nothing to hold,
 * which the last test relies on. The literal trees leave out or spoil single fields to show which
 * of them a category cannot do without.
 */
#include "elements/readers/VendorReader.hpp"

#include "ReaderFixtures.hpp"

#include <gtest/gtest.h>

using namespace veltrane;
using namespace veltrane::testing;

TEST(VendorReader, ReadsTheVendorElementsOfARealBeacon) {
    const auto beacon = fixtureBodies("basic").at(0).elements;
    // WMM, an 00-10-18 element and WPA, in frame order.
    EXPECT_EQ(beacon.vendorOUIs, (std::vector<std::int64_t>{0x0050F2, 0x001018, 0x0050F2}));
    const auto& details = beacon.details();
    EXPECT_TRUE(details.wpa);
    // Lists the categories whose admission control flag is set, independently of the parameter
    // records below.
    EXPECT_EQ(details.admissionControl, (std::vector<std::string>{"VI", "VO"}));
    // After the name come AIFSN, ECWmin, ECWmax, TXOP limit and the MU EDCA timer, which WMM
    // lacks. The ECW values stay exponents: 4 and 10 stand for contention windows of 15 and 1023.
    EXPECT_EQ(details.edca, (std::vector<EDCAParameters>{{"BE", 3, 4, 10, 0, std::nullopt},
                                                         {"BK", 7, 4, 10, 0, std::nullopt},
                                                         {"VI", 2, 3, 4, 94, std::nullopt},
                                                         {"VO", 2, 2, 3, 47, std::nullopt}}));
}

TEST(VendorReader, ReadsRealMUEDCAParameters) {
    const auto beacon = fixtureBodies("he-eht").at(0).elements;
    // MU EDCA records carry a timer in place of a TXOP limit, so the fourth number is 0 throughout
    // and the last one is set.
    EXPECT_EQ(beacon.details().muEDCA, (std::vector<EDCAParameters>{{"BE", 3, 4, 10, 0, 8},
                                                                    {"BK", 7, 4, 10, 0, 8},
                                                                    {"VI", 5, 7, 9, 0, 255},
                                                                    {"VO", 2, 2, 3, 0, 8}}));
    EXPECT_TRUE(beacon.details().edca.empty());
}

TEST(VendorReader, LeavesOutCategoriesWithoutTheirParameters) {
    // A WMM element whose VO record lacks ECWmax, whose BK AIFSN does not read and whose BE has no TXOP.
    const auto wmm = elementsOf(R"({"wlan.tag": {"wlan.tag.number": "221", "wlan.tag.oui": "20722",
        "wlan.wfa.ie.type": "0x02",
        "BE": {"wlan.wfa.ie.wme.acp.aifsn_be": "3", "wlan.wfa.ie.wme.acp.ecw.min_be": "4",
               "wlan.wfa.ie.wme.acp.ecw.max_be": "10"},
        "BK": {"wlan.wfa.ie.wme.acp.aifsn_bk": "seven", "wlan.wfa.ie.wme.acp.ecw.min_bk": "4",
               "wlan.wfa.ie.wme.acp.ecw.max_bk": "10", "wlan.wfa.ie.wme.acp.acm_bk": "1"},
        "VI": {"wlan.wfa.ie.wme.acp.aifsn_vi": "2", "wlan.wfa.ie.wme.acp.ecw.min_vi": "3",
               "wlan.wfa.ie.wme.acp.ecw.max_vi": "4", "wlan.wfa.ie.wme.acp.txop_limit_vi": "94"},
        "VO": {"wlan.wfa.ie.wme.acp.aifsn_vo": "2", "wlan.wfa.ie.wme.acp.ecw.min_vo": "2"}}})");
    // BK appears here although its unreadable AIFSN keeps it out of the EDCA list: the flag is
    // read on its own.
    EXPECT_EQ(wmm.details().admissionControl, std::vector<std::string>{"BK"});
    // AIFSN, ECWmin and ECWmax are all required, so BK and VO drop out. The TXOP limit is
    // optional, and BE gets 0 for it.
    EXPECT_EQ(wmm.details().edca, (std::vector<EDCAParameters>{{"BE", 3, 4, 10, 0, std::nullopt},
                                                               {"VI", 2, 3, 4, 94, std::nullopt}}));
    // The OUI is the one WPA uses too; only type 1 means WPA, and this element has type 2.
    EXPECT_FALSE(wmm.details().wpa);

    const auto mu = elementsOf(R"({"wlan.ext_tag": {"wlan.ext_tag.number": "38",
        "AC4": {"wlan.ext_tag.mu_edca_parameter_set.aci": "4", "wlan.ext_tag.mu_edca_parameter_set.aifsn": "5",
                "wlan.ext_tag.mu_edca_parameter_set.ecwmin_ecwmax": "0x97"},
        "VI": {"wlan.ext_tag.mu_edca_parameter_set.aci": "2", "wlan.ext_tag.mu_edca_parameter_set.aifsn": "5",
               "wlan.ext_tag.mu_edca_parameter_set.ecwmin_ecwmax": "0x97"},
        "VO": {"wlan.ext_tag.mu_edca_parameter_set.aci": "3",
               "wlan.ext_tag.mu_edca_parameter_set.ecwmin_ecwmax": "0x32"}}})");
    // One octet holds both exponents, ECWmin in the low four bits: 0x97 gives 7 and 9. ACI 4 lies
    // outside the four categories 0 to 3, and VO has no AIFSN, so only VI remains, without a
    // timer.
    EXPECT_EQ(mu.details().muEDCA, (std::vector<EDCAParameters>{{"VI", 5, 7, 9, 0, std::nullopt}}));
}

TEST(VendorReader, ReplacesTheParametersOfAnEarlierElement) {
    // A WMM Information element after a WMM Parameter element empties both lists; a vendor element
    // without a readable OUI adds nothing; an empty MU EDCA element leaves the details empty.
    const auto elements = elementsOf(R"({"wlan.tag": [
        {"wlan.tag.number": "221", "wlan.tag.oui": "20722", "wlan.wfa.ie.type": "2",
         "wlan.wfa.ie.wme.acp.acm_vo": "1", "wlan.wfa.ie.wme.acp.aifsn_vo": "2",
         "wlan.wfa.ie.wme.acp.ecw.min_vo": "2", "wlan.wfa.ie.wme.acp.ecw.max_vo": "3"},
        {"wlan.tag.number": "221", "wlan.tag.oui": "0x0050f2", "wlan.wfa.ie.type": "0x02",
         "wlan.wfa.ie.wme.qos_info": "0x00"},
        {"wlan.tag.number": "221", "wlan.tag.oui": "00:50:f2", "wlan.wfa.ie.type": "1"}],
        "wlan.ext_tag": {"wlan.ext_tag.number": "38"}})");
    // Decimal "20722" and "0x0050f2" are the same OUI, and repeats are kept. The form with colons
    // does not read as a number, so the third element is not counted.
    EXPECT_EQ(elements.vendorOUIs, (std::vector<std::int64_t>{20722, 20722}));
    // A null box also shows that type 1 without a readable OUI does not set the WPA flag.
    EXPECT_EQ(elements.detailsBox, nullptr);

    // A WPS element (00-50-F2 type 4) is only an OUI.
    const auto wps = elementsOf(R"({"wlan.tag": {"wlan.tag.number": "221", "wlan.tag.oui": "20722",
                                                 "wlan.wfa.ie.type": "0x04"}})");
    EXPECT_EQ(wps.vendorOUIs, std::vector<std::int64_t>{20722});
    EXPECT_EQ(wps.detailsBox, nullptr);
}
