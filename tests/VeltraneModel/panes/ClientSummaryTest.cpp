/*
 * Checks the short texts that describe a client: Wi-Fi generation, streams and width, 6 GHz use,
 * security, PMF, radio measurements and multi-link mode. Small helpers build a ClientProfile or an
 * RSN with only the named fields set, and the results are compared as whole strings, so wording
 * and punctuation are fixed here too. Several texts depend on two inputs at once, above all the
 * PMF and WPA3 ones, which weigh the client's choice against what the BSS offers; their cases
 * change one input at a time.
 */
#include "panes/ClientSummary.hpp"

#include "events/ClientProfile.hpp"

#include "PaneFixtures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane {
namespace {

// Band, AKM and the PMF flags are left at their defaults; a test sets those it depends on.
ClientProfile profile(PHY phy, std::int64_t streams, std::optional<std::int64_t> maxWidth = std::nullopt) {
    ClientProfile p;
    p.phy = phy;
    p.spatialStreams = streams;
    p.maxWidth = maxWidth;
    return p;
}

TEST(ClientSummary, TheGenerationAnHEClientNamesOnlyWith6GHzShown) {
    struct Case {
        std::string name;
        ClientProfile profile;
        std::string text;
    };
    auto on5 = profile(PHY::he, 2);
    on5.band = Band::ghz5;
    auto on6 = on5;
    on6.band = Band::ghz6;
    // Copied from the 5 GHz client, so the band still says 5 GHz and the sixGHz flag alone must
    // settle "6E". Without such evidence an HE client keeps both names, "6 or 6E".
    auto capable = on5;
    capable.sixGHz = true;
    const std::vector<Case> cases{
        {"legacy", profile(PHY::legacy, 1), "802.11a/b/g"},
        {"HT", profile(PHY::ht, 1), "Wi-Fi 4"},
        {"VHT", profile(PHY::vht, 1), "Wi-Fi 5"},
        {"HE seen on 5 GHz", on5, "Wi-Fi 6 or 6E"},
        {"HE seen on 6 GHz", on6, "Wi-Fi 6E"},
        {"HE with 6 GHz capabilities", capable, "Wi-Fi 6E"},
        {"EHT", profile(PHY::eht, 2), "Wi-Fi 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClientSummary::phyText(c.profile), c.text);
    }
}

// The first two checks cover the singular "stream", the plural, and the width part that disappears
// when no width is known.
TEST(ClientSummary, TheRadioLineTakesTheWidestChannelOfTheRequestAndItsLinks) {
    EXPECT_EQ(ClientSummary::radioLine(profile(PHY::vht, 1)), "Wi-Fi 5 \u00B7 1 spatial stream");
    EXPECT_EQ(ClientSummary::radioLine(profile(PHY::ht, 3, 40)), "Wi-Fi 4 \u00B7 3 spatial streams \u00B7 up to 40 MHz");

    auto multiLink = profile(PHY::eht, 2, 80);
    multiLink.mlo = MLOCapabilities{};
    ClientLink narrow;
    narrow.maxWidth = 40;
    ClientLink wide;
    wide.maxWidth = 160;
    // The width is the largest of the request's 80 and the links' 40 and 160; the link in the
    // middle names none and must be skipped.
    multiLink.mlo->links = {narrow, ClientLink{}, wide};
    EXPECT_EQ(ClientSummary::radioLine(multiLink), "Wi-Fi 7 \u00B7 2 spatial streams \u00B7 up to 160 MHz");
    // A link's width counts also when the request itself names none.
    multiLink.maxWidth.reset();
    // The 160 MHz link has to go as well, or it would still decide the width; 40 can now come only
    // from the remaining link.
    multiLink.mlo->links = {narrow};
    EXPECT_EQ(ClientSummary::radioLine(multiLink), "Wi-Fi 7 \u00B7 2 spatial streams \u00B7 up to 40 MHz");
}

// Defaults to a BSS without PMF. The two flags are independent here, so a test can set "required"
// without "capable".
RSN rsn(std::vector<std::int64_t> akms, bool capable = false, bool required = false) {
    RSN r;
    r.akms = std::move(akms);
    r.mfpCapable = capable;
    r.mfpRequired = required;
    return r;
}

// The 6 GHz answer names the band of the request when it is known and omits it otherwise. A client
// below HE gets a flat no, since 6 GHz operation requires HE.
TEST(ClientSummary, SixGHzSecurityAndPMFTexts) {
    auto he5 = profile(PHY::he, 2);
    he5.band = Band::ghz5;
    auto heNoBand = profile(PHY::he, 2);
    auto he6 = he5;
    he6.band = Band::ghz6;
    EXPECT_EQ(ClientSummary::sixGHzText(he5), "not in this request (5 GHz)");
    EXPECT_EQ(ClientSummary::sixGHzText(heNoBand), "not in this request");
    EXPECT_EQ(ClientSummary::sixGHzText(he6), "yes");
    EXPECT_EQ(ClientSummary::sixGHzText(profile(PHY::vht, 2)), "no, 6 GHz needs HE");

    struct Case {
        std::string name;
        std::optional<std::int64_t> akm;
        bool pmf;
        std::string text;
    };
    // PMF changes the name only for AKM 5, where it separates WPA3-Enterprise from
    // WPA2-Enterprise; AKM 2 stays WPA2 even with it. An AKM without a name falls back to its
    // number, and null means an open network.
    const std::vector<Case> cases{
        {"open", std::nullopt, false, "Open"},
        {"SAE", 8, false, "WPA3 (SAE)"},
        {"PSK", 2, true, "WPA2 (PSK)"},
        {"AKM 5 with PMF", 5, true, "WPA3-Enterprise (802.1X)"},
        {"AKM 5 without PMF", 5, false, "WPA2-Enterprise (802.1X)"},
        {"Suite B", 11, false, "802.1X (Suite B)"},
        {"OWE", 18, false, "OWE"},
        {"AKM 7", 7, false, "AKM 7"},
        {"unnamed", 200, false, "AKM 200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClientSummary::securityText(c.akm, c.pmf), c.text);
    }

    auto capable = profile(PHY::he, 2);
    capable.mfpCapable = true;
    // Keeps the capable flag from the copy, so this client both offers and requires PMF.
    auto requiring = capable;
    requiring.mfpRequired = true;
    EXPECT_EQ(ClientSummary::useText(capable, std::nullopt), "client capable");
    // Without an RSN the client's capability alone decides; once one is given, both sides must
    // offer PMF, as the next two checks show from either side.
    EXPECT_TRUE(ClientSummary::pmfInUse(capable, std::nullopt));
    EXPECT_FALSE(ClientSummary::pmfInUse(capable, rsn({2})));
    EXPECT_FALSE(ClientSummary::pmfInUse(profile(PHY::he, 2), rsn({2}, true)));
    EXPECT_EQ(ClientSummary::useText(profile(PHY::he, 2), std::nullopt), "no");
    // When PMF is not in use, the text names the side that does not offer it; when it is, the text
    // tells which side requires it.
    EXPECT_EQ(ClientSummary::useText(profile(PHY::he, 2), rsn({2}, true)), "not in use, the client does not offer it");
    EXPECT_EQ(ClientSummary::useText(capable, rsn({2})), "not in use, the BSS does not offer it");
    EXPECT_EQ(ClientSummary::useText(capable, rsn({2}, true)), "in use (client and BSS capable)");
    EXPECT_EQ(ClientSummary::useText(requiring, rsn({2}, true, true)), "in use (client and BSS require it)");
    EXPECT_EQ(ClientSummary::useText(requiring, rsn({2}, true)), "in use (client requires it, BSS capable)");
}

// The note needs a stronger form of the same kind that the BSS really offers: AKM 8 beside 2 for a
// PSK client, AKM 5 with PMF for an enterprise one. An unknown RSN gives no note.
TEST(ClientSummary, TheWPA3NoteOnlyWhereTheBSSOffersAStrongerFormOfTheClientsChoice) {
    auto psk = profile(PHY::he, 2);
    psk.akm = 2;
    EXPECT_EQ(ClientSummary::wpa3Note(psk, rsn({2, 8})), "offers WPA3, but this client chose WPA2 (AKM 2)");
    EXPECT_EQ(ClientSummary::wpa3Note(psk, rsn({2})), std::nullopt);
    EXPECT_EQ(ClientSummary::wpa3Note(psk, std::nullopt), std::nullopt);
    auto enterprise = profile(PHY::he, 2);
    enterprise.akm = 5;
    // AKM 5 without PMF is WPA2-Enterprise at a BSS that could protect management frames.
    EXPECT_EQ(ClientSummary::wpa3Note(enterprise, rsn({5}, true)), "offers WPA3, but this client chose WPA2 (AKM 5)");
    // With PMF on both sides AKM 5 already counts as WPA3-Enterprise, so nothing stronger is left
    // to point out.
    enterprise.mfpCapable = true;
    EXPECT_EQ(ClientSummary::wpa3Note(enterprise, rsn({5}, true)), std::nullopt);
    auto one = profile(PHY::he, 2);
    one.akm = 1;
    EXPECT_EQ(ClientSummary::wpa3Note(one, rsn({1, 5})), std::nullopt); // BSS without PMF
    // PMF marked as required is enough even with the capable flag clear, so the BSS counts as
    // offering WPA3-Enterprise to a client that took AKM 1.
    EXPECT_EQ(ClientSummary::wpa3Note(one, rsn({1, 5}, false, true)), "offers WPA3, but this client chose WPA2 (AKM 1)");
}

// The text lists what is offered and, after a semicolon, what is missing. If both beacon modes are
// missing they merge into "beacon passive or active"; if one is, it is named alone.
TEST(ClientSummary, TheMeasurementsOfferedAndMissing) {
    RMCapabilities all;
    all.neighborReport = all.linkMeasurement = all.beaconPassive = all.beaconActive = all.beaconTable = true;
    auto noBeacon = all;
    noBeacon.beaconPassive = noBeacon.beaconActive = false;
    RMCapabilities neighborOnly;
    neighborOnly.neighborReport = true;
    auto noActive = all;
    noActive.beaconActive = false;
    struct Case {
        std::string name;
        std::optional<RMCapabilities> rm;
        std::string text;
    };
    // An absent element and an element with every flag clear both begin with "no" but must stay
    // distinguishable, since the second client did send one.
    const std::vector<Case> cases{
        {"absent", std::nullopt, "no, no RM Enabled Capabilities element"},
        {"all", all, "neighbor report, link measurement, beacon passive, beacon active, beacon table"},
        {"no beacon passive or active", noBeacon, "neighbor report, link measurement, beacon table; no beacon passive or active"},
        {"neighbor report only", neighborOnly, "neighbor report; no link measurement, beacon passive or active, beacon table"},
        {"every flag clear", RMCapabilities{},
         "no, an RM element without neighbor report, link measurement, beacon passive or active, beacon table"},
        {"beacon active missing", noActive, "neighbor report, link measurement, beacon passive, beacon table; no beacon active"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClientSummary::rmText(c.rm), c.text);
    }
    // rmNames gives only the offered measurements, without the missing part that rmText appends.
    EXPECT_EQ(ClientSummary::rmNames(noBeacon), (std::vector<std::string>{"neighbor report", "link measurement", "beacon table"}));
    EXPECT_TRUE(ClientSummary::rmNames(std::nullopt).empty());
}

TEST(ClientSummary, MultiLinkLinksAndMode) {
    MLOCapabilities mlo;
    // One link with the mode left at its default fixes the singular "1 link" and the wording "one
    // link at a time".
    mlo.links = {ClientLink{}};
    EXPECT_EQ(ClientSummary::multiLinkText(mlo), "Multi-link: 1 link, one link at a time");
    mlo.links.push_back(ClientLink{});
    mlo.mode = MLOCapabilities::Mode::emlsr;
    EXPECT_EQ(ClientSummary::multiLinkText(mlo), "Multi-link: 2 links, eMLSR");
    mlo.mode = MLOCapabilities::Mode::multiRadio;
    EXPECT_EQ(ClientSummary::multiLinkText(mlo), "Multi-link: 2 links, links at the same time");
}

// Repeats texts with numbers in them, stream counts, widths, AKM and link counts, which must not
// follow the global locale.
TEST(ClientSummary, TextsStayTheSameUnderAGermanLocale) {
    panes_test::underGermanLocale([] {
        EXPECT_EQ(ClientSummary::radioLine(profile(PHY::ht, 3, 40)), "Wi-Fi 4 \u00B7 3 spatial streams \u00B7 up to 40 MHz");
        EXPECT_EQ(ClientSummary::securityText(7, false), "AKM 7");
        auto psk = profile(PHY::he, 2);
        psk.akm = 2;
        EXPECT_EQ(ClientSummary::wpa3Note(psk, rsn({2, 8})), "offers WPA3, but this client chose WPA2 (AKM 2)");
        MLOCapabilities mlo;
        mlo.links = {ClientLink{}, ClientLink{}, ClientLink{}};
        EXPECT_EQ(ClientSummary::multiLinkText(mlo), "Multi-link: 3 links, one link at a time");
    });
}

} // namespace
} // namespace veltrane
