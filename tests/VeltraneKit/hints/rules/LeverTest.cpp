/*
 * Checks the advice attached to a hint and the line that sets it against the WLAN's current
 * settings. Lever::byRule() holds the advice with the outcomes it applies to, and lever() looks a
 * hint up there. HintEngine::networkLever() then builds a line of clauses from the settings for
 * the hint's rule and band, or returns nothing. HintEngine::channelsClause() is also checked
 * alone, since its wording depends on the rule and on whether "already" may be added.
 */
#include "hints/rules/Lever.hpp"

#include "hints/rules/RuleNames.hpp"

#include <gtest/gtest.h>

using namespace veltrane;
using BandSettings = MistWLANSettings::BandSettings;

namespace {

// The default outcome is the AP's side, so a test names an outcome only where the client's side
// matters.
Hint hintOf(const RuleName& rule, Outcome outcome = Outcome::apSide) {
    Hint hint;
    hint.rule = rule;
    hint.outcome = outcome;
    return hint;
}

// Channels left unset and an empty list are different inputs: channelsClause() words the first as
// "every channel" and the second as "channels none". An unset width drops the MHz part.
BandSettings bandOf(Band band, std::optional<std::vector<std::int64_t>> channels = std::nullopt,
                    std::optional<std::int64_t> width = std::nullopt) {
    BandSettings settings;
    settings.band = band;
    settings.channels = std::move(channels);
    settings.width = width;
    return settings;
}

// Two bands, steering on, 802.11r, a minimum RSSI and no-legacy rates on 5 GHz, fixed and ranged power.
MistWLANSettings siteSettings() {
    MistWLANSettings settings;
    auto low = bandOf(Band::ghz24, std::vector<std::int64_t>{1, 6, 11});
    low.powerMin = 8;
    low.powerMax = 17;
    low.rates = "compatible";
    // Of these three channels 52 and 100 count as DFS and 36 does not, which gives the "2 of them
    // DFS" expected below.
    auto high = bandOf(Band::ghz5, std::vector<std::int64_t>{36, 52, 100}, 80);
    // Only the fixed power is set here and only the range on 2.4 GHz, so each band exercises one
    // form of the power clause.
    high.power = 17;
    high.minimumRSSI = -75;
    high.rates = "no-legacy";
    settings.bands = {low, high};
    settings.bandSteering = true;
    settings.roamMode = "11r";
    return settings;
}

} // namespace

TEST(LeverTest, AdviceByRuleAndOutcome) {
    const auto& table = Lever::byRule();
    // The keys are compared as a whole set, so adding a rule to the table or removing one fails
    // here until the list is updated.
    std::set<RuleName> rules;
    for (const auto& [rule, lever] : table) rules.insert(rule);
    using namespace RuleNames;
    EXPECT_EQ(rules, (std::set<RuleName>{weakCoverage, asymmetricLink, stickyClient, bandChoice, weakerRoam, pingPong,
                                         roamFullLogin, roamRefused, associationRefused, saeConfig, channelSwitch,
                                         congestion, apPower, poorChannel}));
    EXPECT_EQ(table.at(roamFullLogin).outcomes, (std::set<Outcome>{Outcome::apSide}));
    EXPECT_EQ(table.at(roamFullLogin).text,
              "The WLAN\u2019s Fast Roaming, with .11r covering the client\u2019s AKM, or Opportunistic Key Caching (OKC).");
    EXPECT_EQ(table.at(weakerRoam).text,
              "A Minimum client RSSI for the band under the WLAN\u2019s Geofence, so that an AP refuses a client that "
              "reaches it only weakly. It holds for every AP of the WLAN.");
    // The same address on both calls shows that the table is not rebuilt for each lookup.
    EXPECT_EQ(&table, &Lever::byRule());

    EXPECT_EQ(lever(hintOf(roamFullLogin, Outcome::apSide)), table.at(roamFullLogin).text);
    // Advice is given only for the outcomes stored with the rule: roamFullLogin lists the AP's
    // side alone, while pingPong also answers for the client's side.
    EXPECT_FALSE(lever(hintOf(roamFullLogin, Outcome::clientSide)));
    EXPECT_EQ(lever(hintOf(pingPong, Outcome::clientSide)), table.at(pingPong).text);
    // A rule that is not in the table yields no advice rather than an error.
    EXPECT_FALSE(lever(hintOf(slowRoam)));
    auto note = hintOf(bandChoice);
    // The note flag alone silences the advice; the same rule and outcome without it get a settings
    // line in the next test.
    note.note = true;
    EXPECT_FALSE(lever(note));
}

TEST(LeverTest, SettingsLineByRule) {
    const auto settings = siteSettings();
    using namespace RuleNames;
    struct Case {
        RuleName rule;
        std::optional<Band> band;
        std::optional<std::string> line;
    };
    // Clauses are joined with "; ". The word "already" depends on the rule as well as the setting:
    // a minimum of −75 dBm carries it for stickyClient but not for roamRefused. Without a band, or
    // with 6 GHz, which the settings lack, weakCoverage has nothing to say, while
    // associationRefused still reports the settings of the whole WLAN.
    const Case cases[] = {
        {weakCoverage, Band::ghz5, "power 17 dBm fixed for 5 GHz in the RF template"},
        {weakCoverage, Band::ghz24, "power 8 to 17 dBm for 2.4 GHz in the RF template"},
        {weakCoverage, std::nullopt, std::nullopt},
        {weakCoverage, Band::ghz6, std::nullopt},
        {asymmetricLink, Band::ghz24,
         "power 8 to 17 dBm for 2.4 GHz in the RF template; no Minimum client RSSI for 2.4 GHz"},
        {stickyClient, Band::ghz5,
         "a Minimum client RSSI of \u221275 dBm for 5 GHz already; Data Rates No Legacy for 5 GHz already"},
        {stickyClient, Band::ghz24, "no Minimum client RSSI for 2.4 GHz; Data Rates Compatible for 2.4 GHz"},
        {bandChoice, std::nullopt,
         "Band Steering on already; Radio Band 2.4, 5 GHz; power 8 to 17 dBm for 2.4 GHz in the RF template"},
        {weakerRoam, Band::ghz5, "a Minimum client RSSI of \u221275 dBm for 5 GHz already"},
        {pingPong, Band::ghz5, "power 17 dBm fixed for 5 GHz in the RF template; Band Steering on already"},
        {roamFullLogin, Band::ghz5, "Fast Roaming .11r already"},
        {roamRefused, Band::ghz5, "Band Steering on; a Minimum client RSSI of \u221275 dBm for 5 GHz; Fast Roaming .11r"},
        {associationRefused, std::nullopt, "Band Steering on; Fast Roaming .11r"},
        {channelSwitch, Band::ghz5, "3 channels for 5 GHz in the RF template, 2 of them DFS, 80 MHz"},
        {poorChannel, Band::ghz24, "channels 1, 6, 11 for 2.4 GHz in the RF template"},
        {congestion, Band::ghz5,
         "3 channels for 5 GHz in the RF template, 2 of them DFS, 80 MHz; Data Rates No Legacy for 5 GHz already"},
        {saeConfig, Band::ghz5, std::nullopt},
        {apPower, Band::ghz5, std::nullopt},
        {slowRoam, Band::ghz5, std::nullopt},
    };
    // All rows share one assertion, so the rule's raw value is printed to tell which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(HintEngine::networkLever(hintOf(c.rule), settings, c.band), c.line) << c.rule.rawValue;

    EXPECT_FALSE(HintEngine::networkLever(hintOf(bandChoice), std::nullopt, Band::ghz5));
    // The full-login advice is for the AP's side: a client that skips 802.11r gets no line.
    EXPECT_FALSE(HintEngine::networkLever(hintOf(roamFullLogin, Outcome::clientSide), settings, Band::ghz5));
    // saeConfig has advice although its settings line is empty above, so the two results must be
    // handled separately.
    EXPECT_TRUE(lever(hintOf(saeConfig)));
}

TEST(LeverTest, SettingsThatNeverCarryAlready) {
    using namespace RuleNames;
    MistWLANSettings settings;
    auto high = bandOf(Band::ghz5);
    high.rates = "high-density";
    high.powerMin = 8; // a range needs both ends
    settings.bands = {high};
    settings.bandSteering = false;
    settings.roamMode = "NONE";
    EXPECT_EQ(HintEngine::networkLever(hintOf(bandChoice), settings, Band::ghz5), "Band Steering off; Radio Band 5 GHz");
    EXPECT_EQ(HintEngine::networkLever(hintOf(roamFullLogin), settings, Band::ghz5), "Fast Roaming none");
    EXPECT_EQ(HintEngine::networkLever(hintOf(congestion), settings, Band::ghz5),
              "every channel for 5 GHz in the RF template; Data Rates High Density for 5 GHz already");
    // With only the lower end of the range set there is no power clause, and the result is then
    // absent, not an empty string.
    EXPECT_FALSE(HintEngine::networkLever(hintOf(weakCoverage), settings, Band::ghz5));
    // OKC alone counts as done, but combined with 11r the value is shown without "already".
    settings.roamMode = "OKC";
    EXPECT_EQ(HintEngine::networkLever(hintOf(roamFullLogin), settings, Band::ghz5), "Fast Roaming OKC already");
    settings.roamMode = "11r+OKC";
    EXPECT_EQ(HintEngine::networkLever(hintOf(roamFullLogin), settings, Band::ghz5), "Fast Roaming 11r+OKC");
    // An unknown rates value is printed as it stands and never gets "already".
    settings.bands[0].rates = "turbo";
    EXPECT_EQ(HintEngine::networkLever(hintOf(stickyClient), settings, Band::ghz5),
              "no Minimum client RSSI for 5 GHz; Data Rates turbo for 5 GHz");
    // A read without bands names no radio band at all.
    settings.bands.clear();
    EXPECT_EQ(HintEngine::networkLever(hintOf(bandChoice), settings, Band::ghz5), "Band Steering off");
}

TEST(LeverTest, ChannelsClause) {
    using namespace RuleNames;
    struct Case {
        // The printed band name is passed apart from the settings, so each row must keep the two
        // in agreement.
        BandSettings settings;
        const char* band;
        RuleName rule;
        bool already;
        const char* clause;
    };
    // For congestion and channelSwitch the channels are counted, for poorChannel they are listed.
    // "already" needs three things at once: the flag, the channelSwitch rule and a list without
    // DFS channels. Channels 36 and 40 meet the last, whereas 144 counts as DFS and leaves the
    // word out even with the flag set. An unset list gives no DFS count at all.
    const Case cases[] = {
        {bandOf(Band::ghz5, std::vector<std::int64_t>{36, 52, 100}, 80), "5 GHz", congestion, true,
         "3 channels for 5 GHz in the RF template, 2 of them DFS, 80 MHz"},
        {bandOf(Band::ghz5, std::vector<std::int64_t>{36, 40}), "5 GHz", congestion, true,
         "2 channels for 5 GHz in the RF template, none of them DFS"},
        {bandOf(Band::ghz5, std::vector<std::int64_t>{36, 40}), "5 GHz", channelSwitch, true,
         "2 channels for 5 GHz in the RF template, none of them DFS already"},
        {bandOf(Band::ghz5, std::vector<std::int64_t>{36, 40}), "5 GHz", channelSwitch, false,
         "2 channels for 5 GHz in the RF template, none of them DFS"},
        {bandOf(Band::ghz5, std::vector<std::int64_t>{144}, 20), "5 GHz", channelSwitch, true,
         "1 channel for 5 GHz in the RF template, 1 of them DFS, 20 MHz"},
        {bandOf(Band::ghz5, std::nullopt, 40), "5 GHz", channelSwitch, true,
         "every channel for 5 GHz in the RF template, 40 MHz"},
        {bandOf(Band::ghz24, std::vector<std::int64_t>{1, 6, 11}), "2.4 GHz", poorChannel, false,
         "channels 1, 6, 11 for 2.4 GHz in the RF template"},
        {bandOf(Band::ghz24), "2.4 GHz", poorChannel, false, "every channel for 2.4 GHz in the RF template"},
        {bandOf(Band::ghz6, std::vector<std::int64_t>{37}), "6 GHz", poorChannel, false,
         "channel 37 for 6 GHz in the RF template"},
        {bandOf(Band::ghz24, std::vector<std::int64_t>{}), "2.4 GHz", poorChannel, false,
         "channels none for 2.4 GHz in the RF template"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HintEngine::channelsClause(c.settings, c.band, c.rule, c.already), c.clause);
}
