/*
 * Checks the highest PHY rate a link can reach, derived in two ways: from what a BSS and its
 * client announce, or from a table of rates seen on the link. Both ways end in a PHY, stream
 * count, width and MCS with the matching rate in Mbit/s. The helpers build a BSS, a client request
 * and an observed rate, and the table-driven cases each change the side that should set the limit.
 * The last tests cover the rate formula by itself and the JSON form of a ceiling.
 */
#include "analysis/RateCeiling.hpp"

#include "host/Error.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace veltrane {
namespace {

const MACAddress bssid = *MACAddress::parse("02:00:00:00:00:50");

// A BSS of `phy` on a channel of `band` and `width`, announcing capabilities for `streams`
// spatial streams of each generation up to `phy`.
BSSEntry bss(PHY phy, Band band, int width, std::int64_t streams) {
    BSSEntry entry(bssid, 0);
    entry.phy = phy;
    // The primary channel only has to exist in the band; the cases vary band and width.
    const int primary = band == Band::ghz24 ? 1 : band == Band::ghz5 ? 36 : 37;
    entry.channel = ChannelInfo::make(band, primary, width);
    auto& e = entry.elements.mutate();
    // HT capabilities are filled in even for a legacy BSS, so a missing ceiling there follows from
    // its PHY and not from absent elements.
    e.htCapabilities.emplace();
    e.htCapabilities->supports40MHz = true;
    e.htCapabilities->rxSpatialStreams = streams;
    // These comparisons rely on the PHY enumerators being ordered from oldest to newest
    // generation.
    if (phy >= PHY::vht) {
        e.vhtCapabilities.emplace();
        e.vhtCapabilities->supportedWidthSet = 1;
        e.vhtCapabilities->rxSpatialStreams = streams;
    }
    if (phy >= PHY::he) {
        e.heCapabilities.emplace();
        e.heCapabilities->supports40And80MHz = true;
        e.heCapabilities->supports160MHz = true;
        e.heCapabilities->rxSpatialStreams = streams;
    }
    if (phy >= PHY::eht) {
        e.ehtCapabilities.emplace();
        e.ehtCapabilities->supports320MHz = true;
        e.ehtCapabilities->rxSpatialStreams = streams;
    }
    return entry;
}

// The request of a client of `phy` in `band` that declared `streams` and `width`.
ClientProfile client(PHY phy, std::optional<Band> band, std::int64_t streams, std::optional<std::int64_t> width) {
    // No capability elements are set here, so such a client is expected to reach the top MCS of
    // its PHY, for example 11 for HE. Tests that need a lower limit fill in the elements
    // themselves.
    ClientProfile profile;
    profile.phy = phy;
    profile.band = band;
    profile.spatialStreams = streams;
    profile.maxWidth = width;
    return profile;
}

// The MCS stays 0 so that the top MCS expected in a ceiling cannot have come from the observed
// rate.
RateInfo rate(PHY phy, std::optional<std::int64_t> nss, std::optional<std::int64_t> bandwidth) {
    RateInfo r;
    r.phy = phy;
    r.mcs = 0;
    r.nss = nss;
    r.bandwidth = bandwidth;
    return r;
}

void expectCeiling(const std::optional<RateCeiling>& got, const std::optional<RateCeiling>& want) {
    // A failed ASSERT leaves only this helper, so the calling test goes on with its next case. It
    // also ensures that both optionals are filled once the check on want has passed.
    ASSERT_EQ(got.has_value(), want.has_value());
    if (!want) return;
    EXPECT_EQ(got->phy, want->phy);
    EXPECT_EQ(got->nss, want->nss);
    EXPECT_EQ(got->width, want->width);
    EXPECT_EQ(got->mcs, want->mcs);
    // The expected rates are rounded to two decimals, hence the tolerance of half a unit in the
    // last place.
    EXPECT_NEAR(got->mbps, want->mbps, 0.005);
}

} // namespace

TEST(RateCeilingTest, ATwoStreamHEClientOnAn80MHzBSSReachesHEMCS11) {
    // The AP could do four streams and 160 MHz; its BSS runs at 80 MHz and the client declared
    // two streams, up to 160 MHz and HE MCS 0-11.
    const auto ap = bss(PHY::he, Band::ghz5, 80, 4);
    auto profile = client(PHY::he, Band::ghz5, 2, 160);
    profile.elements.heCapabilities.emplace();
    profile.elements.heCapabilities->rxSpatialStreams = 2;
    profile.elements.heCapabilities->maxMCS = 11;
    // The declared two streams win over the single observed one. HE at 80 MHz carries 980 data
    // subcarriers: 980 * 10 bits * 5/6 * 2 streams / 13.6 µs = 1200.98 Mbit/s.
    expectCeiling(RateCeiling::make(ap, &profile, 1), RateCeiling{PHY::he, 2, 80, 11, 1200.98});

    // The same client limited to MCS 9 by its capabilities.
    profile.elements.heCapabilities->maxMCS = 9;
    // MCS 9 carries 8 bits per subcarrier instead of 10 at the same coding rate, so the result is
    // 1200.98 * 8/10 = 960.78.
    expectCeiling(RateCeiling::make(ap, &profile, std::nullopt), RateCeiling{PHY::he, 2, 80, 9, 960.78});
}

TEST(RateCeilingTest, ALegacyClientHasNoCeiling) {
    const auto ap = bss(PHY::he, Band::ghz5, 80, 4);
    const auto profile = client(PHY::legacy, Band::ghz5, 1, 20);
    // The observed stream does not help: a known legacy client rules out a ceiling even on an HE
    // BSS.
    EXPECT_FALSE(RateCeiling::make(ap, &profile, 1));
}

TEST(RateCeilingTest, BothSidesAndTheBandLimitTheCeiling) {
    struct Case {
        std::string what;
        BSSEntry bss;
        std::optional<ClientProfile> profile;
        std::optional<std::int64_t> observed;
        std::optional<RateCeiling> ceiling;
    };
    // Each of these two BSSs lacks a single input, so the missing ceiling can be traced to that
    // field.
    auto noChannel = bss(PHY::he, Band::ghz5, 80, 2);
    noChannel.channel.reset();
    auto noPHY = bss(PHY::he, Band::ghz5, 80, 2);
    noPHY.phy.reset();
    auto vhtClientMCS7 = client(PHY::vht, Band::ghz5, 2, 80);
    vhtClientMCS7.elements.vhtCapabilities.emplace();
    vhtClientMCS7.elements.vhtCapabilities->rxSpatialStreams = 2;
    vhtClientMCS7.elements.vhtCapabilities->maxMCS = 7;
    // The lower of the two sides counts for each property. Three observed streams on a two-stream
    // BSS give 2, and a client with 80 MHz on a 320 MHz BSS gives 80. The PHY can lower the width
    // further, as with HE at 320 MHz, and zero declared streams give no ceiling instead of falling
    // back to the BSS's.
    const std::vector<Case> cases{
        {"an HE client on an EHT BSS at 320 MHz", bss(PHY::eht, Band::ghz6, 320, 4), client(PHY::he, Band::ghz6, 2, 80),
         std::nullopt, RateCeiling{PHY::he, 2, 80, 11, 1200.98}},
        {"VHT in 2.4 GHz becomes HT of at most 40 MHz", bss(PHY::vht, Band::ghz24, 40, 2),
         client(PHY::vht, Band::ghz24, 2, 80), std::nullopt, RateCeiling{PHY::ht, 2, 40, 7, 300}},
        {"without a profile the observed streams count, capped by the BSS", bss(PHY::vht, Band::ghz5, 80, 2),
         std::nullopt, 3, RateCeiling{PHY::vht, 2, 80, 9, 866.67}},
        {"without a profile or observation the BSS's streams", bss(PHY::vht, Band::ghz5, 160, 3), std::nullopt,
         std::nullopt, RateCeiling{PHY::vht, 3, 160, 9, 2600}},
        {"the client's VHT MCS limit", bss(PHY::vht, Band::ghz5, 80, 4), vhtClientMCS7, std::nullopt,
         RateCeiling{PHY::vht, 2, 80, 7, 650}},
        {"an EHT pair at 320 MHz", bss(PHY::eht, Band::ghz6, 320, 2), client(PHY::eht, Band::ghz6, 2, 320),
         std::nullopt, RateCeiling{PHY::eht, 2, 320, 13, 5764.71}},
        {"an HE BSS at 320 MHz is held to 160 MHz", bss(PHY::he, Band::ghz6, 320, 1), std::nullopt, std::nullopt,
         RateCeiling{PHY::he, 1, 160, 11, 1200.98}},
        {"a BSS without a channel", noChannel, std::nullopt, 1, std::nullopt},
        {"a BSS without a PHY", noPHY, std::nullopt, 1, std::nullopt},
        {"a legacy BSS", bss(PHY::legacy, Band::ghz24, 20, 1), client(PHY::he, Band::ghz24, 2, 20), std::nullopt,
         std::nullopt},
        {"a client that declared no streams", bss(PHY::he, Band::ghz5, 80, 2), client(PHY::he, Band::ghz5, 0, 80),
         std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A null pointer stands for an unknown client; otherwise the pointer refers to the profile
        // held in cases, which outlives the call.
        expectCeiling(RateCeiling::make(c.bss, c.profile ? &*c.profile : nullptr, c.observed), c.ceiling);
    }
}

TEST(RateCeilingTest, AMultiLinkClientIsJudgedByItsLinkInTheBSSsBand) {
    auto profile = client(PHY::he, Band::ghz5, 2, 160);
    MLOCapabilities mlo;
    // The order matters: links 2 and 3 are both in 6 GHz and the first one listed is taken,
    // although link 3 has more streams. Link 1 has no band, so it must not match any of the bands
    // asked for.
    mlo.links = {
        ClientLink{std::nullopt, bssid, true, PHY::he, 2, Band::ghz5, 160},
        ClientLink{1, bssid, false, PHY::eht, 2, std::nullopt, std::nullopt},
        ClientLink{2, bssid, false, PHY::eht, 1, Band::ghz6, 320},
        ClientLink{3, bssid, false, PHY::eht, 2, Band::ghz6, 160},
    };
    profile.mlo = mlo;
    struct Case {
        std::string what;
        Band band;
        std::optional<LinkCapabilities> capabilities;
    };
    const std::vector<Case> cases{
        {"the request's own band", Band::ghz5, LinkCapabilities{PHY::he, 2, 160}},
        {"the first affiliated link in 6 GHz", Band::ghz6, LinkCapabilities{PHY::eht, 1, 320}},
        {"no link in 2.4 GHz", Band::ghz24, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(linkCapabilities(profile, c.band), c.capabilities);
    }
    // A profile without a band speaks for every band.
    EXPECT_EQ(linkCapabilities(client(PHY::ht, std::nullopt, 1, std::nullopt), Band::ghz6),
              (LinkCapabilities{PHY::ht, 1, std::nullopt}));

    // On the 6 GHz BSS the ceiling is that of the affiliated link; without such a link the client
    // counts as the BSS's PHY with the observed streams.
    expectCeiling(RateCeiling::make(bss(PHY::eht, Band::ghz6, 320, 2), &profile, std::nullopt),
                  RateCeiling{PHY::eht, 1, 320, 13, 2882.35});
    // The profile now speaks only for 5 GHz, so the observed two streams are used on this 6 GHz
    // BSS. Two streams at 160 MHz give the same 2882.35 as one at 320 MHz; only the checks of
    // streams and width tell the two results apart.
    profile.mlo.reset();
    expectCeiling(RateCeiling::make(bss(PHY::eht, Band::ghz6, 160, 2), &profile, 2),
                  RateCeiling{PHY::eht, 2, 160, 13, 2882.35});
}

TEST(RateCeilingTest, TheRatesSeenOnTheLinkGiveTheirNewestPHYAtItsTopMCS) {
    using Table = std::map<RateInfo, std::int64_t>;
    RateInfo legacy;
    legacy.dataRate = 54;
    legacy.bandwidth = 20;
    struct Case {
        std::string what;
        Table rates;
        std::optional<RateCeiling> ceiling;
    };
    // Width and streams are maximised separately and may come from different rates: HT with one
    // stream at 40 MHz and two at 20 MHz gives two streams at 40 MHz, or 300 Mbit/s. An older
    // generation contributes too, as the 80 MHz of the VHT rate does to the HE ceiling. If width
    // or streams remain unknown, or the PHY lacks that width, there is no ceiling.
    const std::vector<Case> cases{
        {"legacy rates only", {{legacy, 100}}, std::nullopt},
        {"HT at 20 and 40 MHz with 1 and 2 streams",
         {{legacy, 5}, {rate(PHY::ht, 1, 40), 3}, {rate(PHY::ht, 2, 20), 7}},
         RateCeiling{PHY::ht, 2, 40, 7, 300}},
        {"the newest PHY with widths and streams of every generation",
         {{rate(PHY::vht, 1, 80), 1}, {rate(PHY::he, 2, 40), 1}}, RateCeiling{PHY::he, 2, 80, 11, 1200.98}},
        {"VHT whose bandwidth is never known", {{rate(PHY::vht, 2, std::nullopt), 9}}, std::nullopt},
        {"HE whose streams are never known", {{rate(PHY::he, std::nullopt, 80), 9}}, std::nullopt},
        {"HT at a width HT lacks", {{rate(PHY::ht, 1, 80), 1}}, std::nullopt},
        {"an empty table", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectCeiling(RateCeiling::make(c.rates), c.ceiling);
    }
}

TEST(RateCeilingTest, TheFormulaUsesTheShortestGuardIntervalOfEachGeneration) {
    struct Case {
        PHY phy;
        std::int64_t mcs, nss, width;
        std::optional<double> mbps;
    };
    // With the 0.4 µs guard interval a VHT symbol lasts 3.6 µs: 234 subcarriers * 8 bits * 5/6 * 2
    // streams / 3.6 = 866.67. The empty results cover an MCS above HE's 11, a width HT lacks, zero
    // streams and a PHY without such an MCS table.
    const std::vector<Case> cases{
        {PHY::vht, 9, 2, 80, 866.67},  {PHY::he, 11, 2, 160, 2401.96}, {PHY::ht, 7, 1, 40, 150},
        {PHY::he, 12, 1, 20, std::nullopt}, {PHY::ht, 7, 1, 80, std::nullopt}, {PHY::vht, 9, 0, 80, std::nullopt},
        {PHY::legacy, 0, 1, 20, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(name(c.phy)) + " MCS " + std::to_string(c.mcs));
        const auto mbps = RateCeiling::mbpsOf(c.phy, c.mcs, c.nss, c.width);
        ASSERT_EQ(mbps.has_value(), c.mbps.has_value());
        if (mbps) {
            EXPECT_NEAR(*mbps, *c.mbps, 0.005);
        }
    }
}

TEST(RateCeilingTest, ACeilingRoundTripsThroughJSON) {
    // 1200.5 is exact in binary, so the comparisons below can demand equality without a tolerance.
    const RateCeiling ceiling{PHY::he, 2, 80, 11, 1200.5};
    EXPECT_EQ(nlohmann::json(ceiling),
              nlohmann::json::parse(R"({"phy":3,"nss":2,"width":80,"mcs":11,"mbps":1200.5})"));
    EXPECT_EQ(nlohmann::json(ceiling).get<RateCeiling>(), ceiling);
    // In turn: no phy, no mbps, a string where a number belongs, and a number that names no PHY.
    // All four are well-formed JSON, so the exception has to come from the conversion and not from
    // the parser.
    for (const char* bad : {R"({"nss":2,"width":80,"mcs":11,"mbps":1200.5})",
                            R"({"phy":3,"nss":2,"width":80,"mcs":11})",
                            R"({"phy":3,"nss":"2","width":80,"mcs":11,"mbps":1})",
                            R"({"phy":9,"nss":2,"width":80,"mcs":11,"mbps":1})"}) {
        SCOPED_TRACE(bad);
        EXPECT_ANY_THROW(nlohmann::json::parse(bad).get<RateCeiling>());
    }
}

} // namespace veltrane
