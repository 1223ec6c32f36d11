/*
 * Checks the choice of a roam target from the list of APs down to the channel to record. roamAPs
 * builds the ordered offer from the site's APs and the neighbour reports, and shownRoamAPs narrows
 * it by a search text. chosenRoamAP finds the entry for the current choice, settledRoamBand a band
 * that entry can serve, and roamTarget turns entry and form into a target. The fixture's client,
 * statistics and neighbours are shared, and a test changes them between calls to see the result
 * follow.
 */
#include "newsession/RoamChoices.hpp"

#include "NewSessionFixtures.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace veltrane::newsession {
namespace {

using test::ap;
using test::radio;

// A client on its AP 0xA1's 5 GHz radio.
struct RoamFixture : ::testing::Test {
    MistClientSummary chosen{MACAddress(0xC1)};
    MistClientStats stats;
    std::map<std::string, MistRRMNeighbors> neighbors;

    RoamFixture() {
        stats.apMAC = MACAddress(0xA1);
        stats.band = "5";
        stats.channel = 36;
    }
    // The view points into the fixture, so a later change to stats or chosen shows up in it and no
    // copy goes stale.
    MistClientView view() const { return {true, &chosen, &stats}; }

    // Files a report for the 5 GHz band, as heard by the given AP. A second call for the same
    // reporter replaces its list.
    void hears(std::uint64_t reporter, std::vector<MistRRMNeighbors::Neighbor> heard) {
        auto& entry = neighbors["5"];
        entry.band = "5";
        entry.neighbors[MACAddress(reporter)] = std::move(heard);
    }
};

// Unnamed APs appear here by their MAC, since displayName falls back to it.
std::vector<std::string> names(const std::vector<RoamAP>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(displayName(e.ap));
    return out;
}

TEST_F(RoamFixture, OwnThenNeighboursThenOthersByName) {
    const std::vector<MistDeviceStats> aps{
        ap("AP 10", 0x10, {radio("5", 40, 20)}),
        ap("Own", 0xA1, {radio("24", 6, 20), radio("5", 36, 80)}),
        ap("AP 2", 0x02, {radio("5", 44, 20)}),
        ap("Near", 0x30, {radio("24", 1, 20, 0x31), radio("5", 48, 20, 0x32)}),
        ap("Also near", 0x40, {radio("5", 52, 20)}),
        ap("No MAC", std::nullopt, {radio("5", 56, 20)}),
        ap("Dark", 0x50, {radio("5", std::nullopt, 20), radio("24", 6, 0)}),
        ap(std::nullopt, 0x0A, {radio("5", 60, 20)}),
    };
    // Heard under a radio's MAC, twice (the strongest counts), and one AP the site does not hold.
    hears(0xA1, {{MACAddress(0x99), -40}, {MACAddress(0x40), std::nullopt}, {MACAddress(0x32), -70}, {MACAddress(0x30), -50}});
    // Near comes before Also near because a known signal ranks ahead of an unknown one. No MAC
    // cannot be identified, and Dark has no usable radio: one lacks a channel, the other has a
    // bandwidth of 0. The rest follow by name with numbers compared as numbers, so AP 2 precedes
    // AP 10.
    const auto offered = roamAPs(view(), aps, neighbors);
    EXPECT_EQ(names(offered), (std::vector<std::string>{"Own", "Near", "Also near", "00:00:00:00:00:0a", "AP 2", "AP 10"}));
    ASSERT_EQ(offered.size(), 6u);
    EXPECT_EQ(offered[0].place, RoamAP::Place(RoamAP::Own{}));
    // Two reports lead to this AP, -70 under its radio's MAC 0x32 and -50 under its own, and the
    // stronger is kept. The entry carries the AP's MAC whichever one was heard.
    EXPECT_EQ(offered[1].place, RoamAP::Place(RoamAP::Neighbor{-50}));
    EXPECT_EQ(offered[1].mac, MACAddress(0x30));
    EXPECT_EQ(offered[2].place, RoamAP::Place(RoamAP::Neighbor{std::nullopt}));
    EXPECT_EQ(offered[5].place, RoamAP::Place(RoamAP::Other{}));
    // An unknown signal equals only another unknown one; one AP in two places is two entries.
    EXPECT_NE(RoamAP::Place(RoamAP::Neighbor{std::nullopt}), RoamAP::Place(RoamAP::Neighbor{-60}));
    auto elsewhere = offered[1];
    elsewhere.place = RoamAP::Other{};
    EXPECT_EQ(elsewhere.mac, offered[1].mac);
    EXPECT_NE(elsewhere, offered[1]);

    // Each pair is a band and whether it can be chosen. 5 GHz is off because the client is already
    // on that radio, 6 GHz because the AP has no such radio.
    const auto own = roamBands(view(), offered[0]);
    EXPECT_EQ(own[0], (std::pair<std::string, bool>{"24", true}));
    EXPECT_EQ(own[1], (std::pair<std::string, bool>{"5", false}));
    EXPECT_EQ(own[2], (std::pair<std::string, bool>{"6", false}));

    EXPECT_TRUE(roamAPs({false, &chosen, &stats}, aps, neighbors).empty());

    // The chosen entry found directly is the list's entry, place and all, for every AP of the site
    // (offered or not) and for the client's own AP when it serves only the client's band.
    for (const auto& entry : aps) {
        // The AP without a MAC is looked up as 0x77, which no AP here has, so both ways must find
        // nothing.
        const RoamChoice choice = RoamChoiceAP{entry.mac.value_or(MACAddress(0x77))};
        EXPECT_EQ(chosenRoamAP(view(), aps, neighbors, choice), chosenRoamAP(offered, choice)) << displayName(entry);
    }
    auto onlyOwnBand = aps;
    onlyOwnBand[1].radios = {radio("5", 36, 80)};
    EXPECT_EQ(chosenRoamAP(view(), onlyOwnBand, neighbors, RoamChoiceAP{MACAddress(0xA1)}), std::nullopt);
    EXPECT_EQ(chosenRoamAP(view(), aps, neighbors, RoamChoiceAutomatic{}), std::nullopt);
}

TEST_F(RoamFixture, OwnAPWithOnlyTheClientsBandIsNotOffered) {
    // The 24 radio has a bandwidth of 0 and does not count, which leaves the AP only the radio the
    // client is already on.
    const std::vector<MistDeviceStats> aps{
        ap("Own", 0xA1, {radio("5", 36, 80), radio("24", 6, 0)}),
        ap("Other", 0x02, {radio("5", 44, 20)}),
    };
    // Even when a neighbour report names it.
    hears(0xA1, {{MACAddress(0xA1), -30}});
    EXPECT_EQ(names(roamAPs(view(), aps, neighbors)), (std::vector<std::string>{"Other"}));
    // With the client's band unknown, its AP is offered as its own.
    stats.band.reset();
    // With no band known, none of its radios can be ruled out as the one in use.
    EXPECT_EQ(names(roamAPs(view(), aps, neighbors)), (std::vector<std::string>{"Own", "Other"}));
}

TEST_F(RoamFixture, FilterAndChoice) {
    const std::vector<MistDeviceStats> aps{
        ap("Lobby East", 0x01, {radio("5", 40, 20)}),
        ap("Kitchen", 0x02, {radio("5", 44, 20)}),
        ap("lobby-2", 0x03, {radio("5", 48, 20)}),
    };
    const auto offered = roamAPs(view(), aps, neighbors);
    // The search text is trimmed and compared without regard to case, and the order of the offer
    // is kept. A blank text hides nothing.
    EXPECT_EQ(names(shownRoamAPs(offered, " lobby\t")), (std::vector<std::string>{"Lobby East", "lobby-2"}));
    EXPECT_EQ(shownRoamAPs(offered, "  ").size(), 3u);
    EXPECT_TRUE(shownRoamAPs(offered, "garage").empty());

    EXPECT_EQ(chosenRoamAP(offered, RoamChoiceAP{MACAddress(0x02)})->mac, MACAddress(0x02));
    EXPECT_EQ(chosenRoamAP(offered, RoamChoiceAP{MACAddress(0x77)}), std::nullopt);
    EXPECT_EQ(chosenRoamAP(offered, RoamChoiceChannel{}), std::nullopt);

    std::unordered_set<RoamChoice> choices{RoamChoiceAP{MACAddress(1)}, RoamChoiceAP{MACAddress(2)}, RoamChoiceAutomatic{},
                                           RoamChoiceChannel{}, RoamChoiceAP{MACAddress(1)}};
    // Five go in and one is a repeat. Equality and hash must cover both the kind of choice and the
    // MAC, or the two different APs would merge.
    EXPECT_EQ(choices.size(), 4u);
}

TEST_F(RoamFixture, SettledBand) {
    // The settled band is the picked one if the AP has a usable radio on it, else the client's
    // band, else one that the AP does have.
    const RoamAP twoBands{ap("B", 0x02, {radio("24", 6, 20), radio("5", 44, 80)}), MACAddress(0x02), RoamAP::Other{}};
    EXPECT_EQ(settledRoamBand(view(), twoBands, std::nullopt), "5");
    EXPECT_EQ(settledRoamBand(view(), twoBands, "24"), "24");
    EXPECT_EQ(settledRoamBand(view(), twoBands, "6"), "5");
    // With neither record naming a band, 5 GHz is taken although the 24 radio is listed first.
    stats.band.reset();
    chosen.band.reset();
    EXPECT_EQ(settledRoamBand(view(), twoBands, std::nullopt), "5");
    const RoamAP onlyLow{ap("L", 0x03, {radio("24", 6, 20)}), MACAddress(0x03), RoamAP::Other{}};
    EXPECT_EQ(settledRoamBand(view(), onlyLow, "5"), "24");
    const RoamAP none{ap("N", 0x04, {radio("5", std::nullopt, 20)}), MACAddress(0x04), RoamAP::Other{}};
    // An AP whose only radio has no channel leaves no band to settle on, not even the picked one.
    EXPECT_EQ(settledRoamBand(view(), none, "5"), std::nullopt);
    // Without an AP there is nothing to check the pick against, so it is left as it is.
    EXPECT_EQ(settledRoamBand(view(), std::nullopt, "6"), "6");
}

TEST_F(RoamFixture, ChannelBandFollowsTheClient) {
    stats.band = "24";
    EXPECT_EQ(roamChannelBandFor(view()), Band::ghz24);
    // A band text that matches none of the known ones gives no band and does not fall back to a
    // default.
    stats.band = "7";
    EXPECT_EQ(roamChannelBandFor(view()), std::nullopt);
    EXPECT_EQ(roamChannelBandFor({false, &chosen, &stats}), std::nullopt);
}

TEST_F(RoamFixture, Targets) {
    const RoamAP own{ap("Own", 0xA1, {radio("24", 6, 20, 0xA124), radio("5", 36, 80, 0xA105)}), MACAddress(0xA1), RoamAP::Own{}};
    RoamForm form;
    // The form is still as constructed, so having an AP entry at hand is not enough; the choice
    // has to ask for it.
    EXPECT_EQ(roamTarget(view(), own, form), std::nullopt);

    form.choice = RoamChoiceAP{MACAddress(0xA1)};
    form.roamBand = "24";
    const auto low = roamTarget(view(), own, form);
    ASSERT_TRUE(low);
    EXPECT_EQ(low->channel.primaryMHz, 2437);
    EXPECT_EQ(low->channel.widthMHz, 20);
    EXPECT_EQ(low->name, "Own");
    // Only the MAC of the radio on the chosen band is taken, not that of the AP's other radio.
    EXPECT_EQ(low->radios, std::vector<MACAddress>{MACAddress(0xA124)});
    const auto span = roamTargetSpan(low);
    ASSERT_TRUE(span);
    EXPECT_EQ(span->primaryMHz, 2437);
    // The client's own radio is no target; neither is a band without a radio or none at all.
    form.roamBand = "5";
    EXPECT_EQ(roamTarget(view(), own, form), std::nullopt);
    form.roamBand = "6";
    EXPECT_EQ(roamTarget(view(), own, form), std::nullopt);
    form.roamBand.reset();
    EXPECT_EQ(roamTarget(view(), own, form), std::nullopt);
    form.roamBand = "24";
    // The form asks for an AP, but no entry was found for it, so there is no target.
    EXPECT_EQ(roamTarget(view(), std::nullopt, form), std::nullopt);

    form.choice = RoamChoiceChannel{};
    // A typed channel needs no AP, which is why the target has neither name nor radios. Channel 37
    // on 6 GHz is 5950 + 5 * 37 = 6135.
    form.roamChannel = "37";
    form.roamChannelBand = Band::ghz6;
    form.roamWidth = 160;
    const auto typed = roamTarget(view(), std::nullopt, form);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->channel.primaryMHz, 6135);
    EXPECT_EQ(typed->channel.widthMHz, 160);
    EXPECT_EQ(typed->name, std::nullopt);
    EXPECT_TRUE(typed->radios.empty());
    const auto typedSpan = roamTargetSpan(typed);
    ASSERT_TRUE(typedSpan);
    EXPECT_EQ(typedSpan->width, 160);
    // Typed channels are checked against the band's table, and 38 is not a 6 GHz channel there.
    form.roamChannel = "38";
    EXPECT_EQ(roamTarget(view(), std::nullopt, form), std::nullopt);
    // An absent target passes through as an absent span, so the two calls can be chained without a
    // check between them.
    EXPECT_EQ(roamTargetSpan(std::nullopt), std::nullopt);
}

} // namespace
} // namespace veltrane::newsession
