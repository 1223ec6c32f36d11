/*
 * Checks the comparison of a client's association profile with the BSS it joins, given as groups
 * of labelled rows with a client text, a BSS text and a verdict. The helpers client() and bssOn()
 * build two sides that share AKM, cipher and band, so a test changes only the fields it is about
 * and looks up the affected row by label. The verdict runs from None (not judged) over Fits and
 * Note to Mismatch, and the tests fix which difference earns which. Some checks call bandFit and
 * pmfFit directly, without going through the rows.
 */
#include "panes/ClientFit.hpp"

#include "PaneFixtures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane {
namespace {

using namespace ClientFit;
using panes_test::mac;

ClientProfile client(PHY phy = PHY::he) {
    ClientProfile p;
    p.phy = phy;
    p.spatialStreams = 2;
    p.band = Band::ghz5;
    p.maxWidth = 80;
    // AKM 2 and cipher 4 are the values bssOn() offers. Changing them on one side alone alters the
    // verdict of the security rows in tests that expect a match.
    p.akm = 2;
    p.pairwiseCipher = 4;
    return p;
}

BSSEntry bssOn(ChannelInfo channel, PHY phy = PHY::he) {
    BSSEntry entry(mac("02:00:00:00:10:00"), 0);
    entry.channel = channel;
    entry.phy = phy;
    // The RSN starts without PMF flags set here; tests that need PMF at the BSS set them on the
    // entry.
    RSN rsn;
    rsn.akms = {2};
    rsn.pairwiseCiphers = {4};
    entry.rsn = rsn;
    return entry;
}

// Returns a reference into the groups passed in. When those are a temporary, the row may be used
// only within the same full expression, as the checks below do; keeping the reference longer would
// leave it dangling.
const Row& row(const std::vector<Group>& groups, std::string_view label) {
    for (const auto& g : groups)
        for (const auto& r : g.rows)
            if (r.label == label) return r;
    // Throwing makes a missing row fail the test with its label; a row that is expected to be
    // absent is asked for with hasRow instead.
    throw std::runtime_error("no row " + std::string(label));
}

bool hasRow(const std::vector<Group>& groups, std::string_view label) {
    for (const auto& g : groups)
        for (const auto& r : g.rows)
            if (r.label == label) return true;
    return false;
}

// One stream and AKM 5 are picked because they can be judged from the client alone: the first
// halves the rate, the second means 802.1X with a full EAP exchange when no PMKID is sent. The
// other rows need the BSS side and must stay None, with no BSS text.
TEST(ClientFit, WithoutABSSEntryOnlyTheClientSideIsJudged) {
    auto profile = client();
    profile.spatialStreams = 1;
    profile.akm = 5;
    const auto groups = ClientFit::groups(profile, std::nullopt, std::nullopt);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].title, "Radio");
    EXPECT_EQ(groups[1].title, "Security");
    EXPECT_EQ(groups[2].title, "Roaming");
    for (const auto& g : groups)
        for (const auto& r : g.rows) {
            SCOPED_TRACE(r.label);
            EXPECT_EQ(r.bss, std::nullopt);
            // The two labels with a verdict of their own come first; whatever row is added later
            // falls into the last branch and must be unjudged without a BSS.
            if (r.label == "Spatial streams")
                EXPECT_EQ(r.fit, Fit(Mismatch{"one stream, half the rate of two at the same MCS"}));
            else if (r.label == "PMKID")
                EXPECT_EQ(r.fit, Fit(Note{"full EAP at each join"}));
            else
                EXPECT_EQ(r.fit, Fit(None{}));
        }
    EXPECT_EQ(row(groups, "Width").client, "up to 80 MHz on 5 GHz");
    EXPECT_EQ(row(groups, "Band").client, "5 GHz; 6 GHz not in this request (5 GHz)");
    EXPECT_EQ(row(groups, "Power").client, "not sent");
    EXPECT_EQ(row(groups, "AKM").client, "5 802.1X-SHA256");
}

// The direction of a difference decides its weight. An older client at a newer BSS gets a note, a
// newer client at an older BSS fits. A client limited to 80 MHz at a 160 MHz BSS is a mismatch,
// the reverse only a note that the BSS sets the rate.
TEST(ClientFit, RadioRows) {
    const auto vht = ClientFit::groups(client(PHY::vht), bssOn(ChannelInfo::make(Band::ghz5, 36, 80)), std::nullopt);
    EXPECT_EQ(row(vht, "Standard"), (Row{"Standard", "Wi-Fi 5 (VHT)", "Wi-Fi 6 (HE)",
                                         Note{"the client uses Wi-Fi 5, the BSS offers Wi-Fi 6"}}));
    const auto eht = ClientFit::groups(client(PHY::eht), bssOn(ChannelInfo::make(Band::ghz5, 36, 80)), std::nullopt);
    EXPECT_EQ(row(eht, "Standard"), (Row{"Standard", "Wi-Fi 7 (EHT)", "Wi-Fi 6 (HE)", Fits{}}));

    const auto narrow = ClientFit::groups(client(), bssOn(ChannelInfo::make(Band::ghz5, 36, 160)), std::nullopt);
    EXPECT_EQ(row(narrow, "Width"),
              (Row{"Width", "up to 80 MHz on 5 GHz", "160 MHz", Mismatch{"the client uses 80 MHz, the BSS 160 MHz"}}));
    auto wide = client();
    wide.maxWidth = 160;
    EXPECT_EQ(row(ClientFit::groups(wide, bssOn(ChannelInfo::make(Band::ghz5, 36, 80)), std::nullopt), "Width").fit,
              Fit(Note{"the BSS\u2019s width sets the rate"}));

    auto power = client();
    power.powerCapability = PowerCapability{-5, 20};
    OperatingMode om;
    om.source = OperatingMode::Source::notification;
    om.rxStreams = 1;
    om.width = 40;
    const auto withMode = ClientFit::groups(power, bssOn(ChannelInfo::make(Band::ghz5, 36, 80)), om);
    // The expected text comes from the mode's own description(), so this checks that the row
    // carries it over, not its wording.
    EXPECT_EQ(row(withMode, "Operating mode"), (Row{"Operating mode", om.description(), std::nullopt, None{}}));
    EXPECT_EQ(row(withMode, "Power").client, "\u22125 to 20 dBm");
    auto sm = OperatingMode::fromSMPowerSave(0);
    // Makes sure that a mode really exists, so that the absent row in the next check comes from
    // the kind of mode and not from an empty argument.
    ASSERT_TRUE(sm);
    EXPECT_FALSE(hasRow(ClientFit::groups(power, std::nullopt, sm), "Operating mode"));
}

TEST(ClientFit, SupportedChannelRangesStepByFourAboveChannel14) {
    auto profile = client();
    // Each pair is a first channel and a count. {1, 13} covers 1 to 13 in steps of one; {36, 4}
    // covers 36, 40, 44 and 48; {149, 5} covers 149 to 165 in steps of four.
    profile.supportedChannels = {{1, 13}, {36, 4}, {149, 5}};
    struct Case {
        int primary;
        Fit fit;
    };
    // 48 and 165 are the last channels of their ranges, 52 and 169 the first beyond them. 38 lies
    // inside the numeric span of the 36 range but between two steps, so it is not supported.
    const std::vector<Case> cases{
        {48, Fits{"ch 48 in its channels"}},
        {165, Fits{"ch 165 in its channels"}},
        {52, Mismatch{"ch 52 not in its supported channels"}},
        {169, Mismatch{"ch 169 not in its supported channels"}},
        {38, Mismatch{"ch 38 not in its supported channels"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.primary);
        const auto groups = ClientFit::groups(profile, bssOn(ChannelInfo::make(Band::ghz5, c.primary, 20)), std::nullopt);
        EXPECT_EQ(row(groups, "Band").fit, c.fit);
        EXPECT_EQ(row(groups, "Band").bss, "5 GHz, ch " + std::to_string(c.primary));
    }
    EXPECT_EQ(ClientFit::bandFit(profile, ChannelInfo::make(Band::ghz24, 13, 20)), Fit(Fits{"ch 13 in its channels"}));
    // A 6 GHz channel is left unjudged although other bands are listed, and so is any band once
    // the list is empty: a missing list is no proof of a missing channel.
    EXPECT_EQ(ClientFit::bandFit(profile, ChannelInfo::make(Band::ghz6, 37, 20)), Fit(None{}));
    profile.supportedChannels.clear();
    EXPECT_EQ(ClientFit::bandFit(profile, ChannelInfo::make(Band::ghz5, 36, 20)), Fit(None{}));
}

// The first half has a WPA2 client at a BSS that offers both AKM 2 and 8: the AKM itself fits, and
// the unused stronger choice appears as a note on the Security row.
TEST(ClientFit, SecurityRows) {
    auto bss = bssOn(ChannelInfo::make(Band::ghz5, 36, 80));
    bss.rsn->akms = {2, 8};
    bss.rsn->pairwiseCiphers = {4, 9};
    const auto psk = ClientFit::groups(client(), bss, std::nullopt);
    EXPECT_EQ(row(psk, "Security"), (Row{"Security", "WPA2 (PSK)", std::nullopt,
                                         Note{"the BSS offers WPA3, but this client chose WPA2 (AKM 2)"}}));
    EXPECT_EQ(row(psk, "AKM"), (Row{"AKM", "2 PSK", "2, 8", Fits{"offered"}}));
    EXPECT_EQ(row(psk, "Pairwise cipher"), (Row{"Pairwise cipher", "CCMP-128", "CCMP-128, GCMP-256", Fits{}}));
    // The H2E row belongs to SAE, so it is absent for AKM 2 and appears below once the client uses
    // AKM 8.
    EXPECT_FALSE(hasRow(psk, "SAE H2E"));

    auto sae = client();
    sae.akm = 8;
    sae.pairwiseCipher = 2;
    sae.saeHashToElement = true;
    // The BSS now offers AKM 2 alone, and cipher 2 is not in its list of 4 and 9, so both rows
    // turn into mismatches.
    bss.rsn->akms = {2};
    const auto wrong = ClientFit::groups(sae, bss, std::nullopt);
    EXPECT_EQ(row(wrong, "AKM").fit, Fit(Mismatch{"AKM 8 not offered by the BSS"}));
    EXPECT_EQ(row(wrong, "Pairwise cipher").fit, Fit(Mismatch{"not offered by the BSS"}));
    EXPECT_EQ(row(wrong, "SAE H2E"), (Row{"SAE H2E", "yes", "no", None{}}));
    // A missing PMKID is not remarked on for this AKM, unlike the 802.1X client above, whose cost
    // is a full EAP exchange.
    EXPECT_EQ(row(wrong, "PMKID"), (Row{"PMKID", "no", std::nullopt, None{}}));
}

// A mismatch needs one side that requires PMF and another that cannot do it. If neither requires
// it, a missing capability only leaves it unused, which is a note. Without an RSN there is nothing
// to compare.
TEST(ClientFit, PMFFit) {
    const auto rsn = [](bool capable, bool required) {
        RSN r;
        r.mfpCapable = capable;
        r.mfpRequired = required;
        return std::optional<RSN>(r);
    };
    const auto pmf = [](bool capable, bool required) {
        auto p = client();
        p.mfpCapable = capable;
        p.mfpRequired = required;
        return p;
    };
    struct Case {
        std::string name;
        ClientProfile profile;
        std::optional<RSN> rsn;
        Fit fit;
    };
    const std::vector<Case> cases{
        {"no RSN", pmf(true, false), std::nullopt, None{}},
        {"BSS without PMF, client requires", pmf(true, true), rsn(false, false), Mismatch{"the client requires PMF"}},
        {"BSS without PMF", pmf(true, false), rsn(false, false), Note{"not in use"}},
        {"capable at required", pmf(true, false), rsn(true, true), Fits{"in use"}},
        {"not capable at required", pmf(false, false), rsn(true, true), Mismatch{"the BSS requires PMF"}},
        {"not capable at capable", pmf(false, false), rsn(true, false), Note{"not in use"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClientFit::pmfFit(c.profile, c.rsn), c.fit);
    }
    auto bss = bssOn(ChannelInfo::make(Band::ghz5, 36, 80));
    // With both flags set the BSS text is "required", so the stronger flag decides the wording.
    bss.rsn->mfpCapable = bss.rsn->mfpRequired = true;
    EXPECT_EQ(row(ClientFit::groups(pmf(true, false), bss, std::nullopt), "PMF"),
              (Row{"PMF", "capable", "required", Fits{"in use"}}));
}

// The same lack of 802.11r weighs differently by AKM: a PSK client gets a note, an 802.1X client a
// mismatch, because it must run full EAP at each roam.
TEST(ClientFit, RoamingRows) {
    auto bss = bssOn(ChannelInfo::make(Band::ghz5, 36, 80));
    bss.mobilityDomain = MobilityDomain{0x1234, true};
    bss.bssTransition = true;
    auto psk = client();
    const auto noFT = ClientFit::groups(psk, bss, std::nullopt);
    EXPECT_EQ(row(noFT, "802.11r"),
              (Row{"802.11r", "no", "mobility domain 0x1234, FT over the DS on", Note{"no 802.11r"}}));
    EXPECT_EQ(row(noFT, "802.11v BTM"), (Row{"802.11v BTM", "no", "yes", Note{"the AP cannot steer the client with BTM"}}));
    EXPECT_EQ(row(noFT, "802.11k"), (Row{"802.11k", "no, no RM Enabled Capabilities element",
                                         "no, no RM Enabled Capabilities element", None{}}));
    auto enterprise = client();
    enterprise.akm = 1;
    EXPECT_EQ(row(ClientFit::groups(enterprise, bss, std::nullopt), "802.11r").fit,
              Fit(Mismatch{"no 802.11r, full EAP at each roam"}));
    auto ft = client();
    // The ID is written with four hex digits, so 0x00ab keeps its leading zeros. Only the BSS text
    // carries the part about FT over the DS.
    ft.mobilityDomain = MobilityDomain{0x00ab, false};
    ft.bssTransition = true;
    const auto other = ClientFit::groups(ft, bss, std::nullopt);
    EXPECT_EQ(row(other, "802.11r"), (Row{"802.11r", "mobility domain 0x00ab", "mobility domain 0x1234, FT over the DS on",
                                          Mismatch{"another mobility domain"}}));
    EXPECT_EQ(row(other, "802.11v BTM").fit, Fit(Fits{}));
    // With the IDs equal the row fits, though the over-the-DS flags still differ; the ID alone is
    // compared.
    ft.mobilityDomain->id = 0x1234;
    EXPECT_EQ(row(ClientFit::groups(ft, bss, std::nullopt), "802.11r").fit, Fit(Fits{}));
    bss.mobilityDomain.reset();
    EXPECT_EQ(row(ClientFit::groups(ft, bss, std::nullopt), "802.11r"),
              (Row{"802.11r", "mobility domain 0x1234", "no", None{}}));
}

// The fourth group depends on the profile having MLO capabilities, and comes after the three fixed
// ones. The MLD address is given in upper case and must be printed in lower case.
TEST(ClientFit, AMultiLinkClientGetsAFourthGroup) {
    auto profile = client(PHY::eht);
    profile.mlo = MLOCapabilities{};
    profile.mlo->links = {ClientLink{}, ClientLink{}};
    profile.mlo->mode = MLOCapabilities::Mode::emlsr;
    auto bss = bssOn(ChannelInfo::make(Band::ghz5, 36, 80), PHY::eht);
    bss.mld = mac("0A:00:00:00:40:00");
    const auto groups = ClientFit::groups(profile, bss, std::nullopt);
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[3], (Group{"Multi-link",
                                {{"Mode", "Multi-link: 2 links, eMLSR", "AP MLD 0a:00:00:00:40:00", None{}},
                                 {"Links", "2 links", std::nullopt, None{}}}}));
}

TEST(ClientFit, TextsStayTheSameUnderAGermanLocale) {
    panes_test::underGermanLocale([] {
        auto profile = client();
        profile.powerCapability = PowerCapability{-5, 20};
        EXPECT_EQ(row(ClientFit::groups(profile, std::nullopt, std::nullopt), "Power").client, "\u22125 to 20 dBm");
        auto bss = bssOn(ChannelInfo::make(Band::ghz5, 36, 80));
        // Number grouping in a locale can put a separator into a four-digit value, in hex too, so
        // 0xbeef would show a formatter that follows the global locale.
        bss.mobilityDomain = MobilityDomain{0xbeef, false};
        EXPECT_EQ(row(ClientFit::groups(profile, bss, std::nullopt), "802.11r").bss,
                  "mobility domain 0xbeef, FT over the DS off");
    });
}

} // namespace
} // namespace veltrane
