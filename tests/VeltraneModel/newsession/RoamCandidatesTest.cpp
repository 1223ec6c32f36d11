/*
 * Checks which radios a client could roam to and how each is labelled. roamTargetRadio turns one
 * AP radio into a target with a frequency, a width and the radio's MAC, or refuses it if the
 * channel makes no sense. roamCandidates picks and orders radios from all APs of a site, depending
 * on the client's band and its current AP. roamCandidateLabel gives the text for an entry, which
 * the tests also use to compare whole lists at once.
 */
#include "newsession/RoamCandidates.hpp"

#include "NewSessionFixtures.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::newsession {
namespace {

using test::ap;
using test::radio;

TEST(RoamTargetRadio, ChannelBandAndWidth) {
    const auto lobby = ap("Lobby", 0x0A, {});
    // The target names the AP but carries the radio's MAC, not the AP's own 0x0A.
    const auto five = roamTargetRadio(lobby, radio("5", 36, 80, 0x0A0B0C0D0E0Full));
    ASSERT_TRUE(five);
    EXPECT_EQ(five->channel.primaryMHz, 5180);
    EXPECT_EQ(five->channel.widthMHz, 80);
    EXPECT_EQ(five->channel.center1MHz, std::nullopt);
    EXPECT_EQ(five->name, "Lobby");
    EXPECT_EQ(five->radios, std::vector<MACAddress>{MACAddress(0x0A0B0C0D0E0Full)});

    // Name, MAC and width are optional, and a target without them is still valid; only band and
    // channel are required.
    const auto two = roamTargetRadio(ap(std::nullopt, std::nullopt, {}), radio("24", 6, std::nullopt));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->channel.primaryMHz, 2437);
    EXPECT_EQ(two->channel.widthMHz, std::nullopt);
    EXPECT_EQ(two->name, std::nullopt);
    EXPECT_TRUE(two->radios.empty());

    // Reported channels are converted without the table for typed ones, so 14 is accepted here at
    // 2484.
    EXPECT_EQ(roamTargetRadio(lobby, radio("24", 14, 20))->channel.primaryMHz, 2484);
    EXPECT_EQ(roamTargetRadio(lobby, radio("6", 2, 20))->channel.primaryMHz, 5935);
    EXPECT_EQ(roamTargetRadio(lobby, radio("5", std::nullopt, 20)), std::nullopt);
    EXPECT_EQ(roamTargetRadio(lobby, radio("7", 36, 20)), std::nullopt);
    EXPECT_EQ(roamTargetRadio(lobby, radio("", 36, 20)), std::nullopt);
    // Numbers from outside: a channel no band has, and one that would overflow the arithmetic.
    EXPECT_EQ(roamTargetRadio(lobby, radio("5", std::int64_t{1} << 40, 20)), std::nullopt);
    EXPECT_EQ(roamTargetRadio(lobby, radio("5", -1, 20)), std::nullopt);
    EXPECT_EQ(roamTargetRadio(lobby, radio("5", 256, 20)), std::nullopt);
    // An impossible width is dropped while the target stays, unlike an impossible channel, which
    // leaves nothing to tune to.
    const auto wide = roamTargetRadio(lobby, radio("5", 36, std::int64_t{1} << 40));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->channel.widthMHz, std::nullopt);
}

std::vector<std::string> labels(const std::vector<RoamCandidate>& candidates) {
    std::vector<std::string> out;
    for (const auto& c : candidates) out.push_back(roamCandidateLabel(c.ap, c.radio));
    return out;
}

TEST(RoamCandidates, CurrentAPFirstThenOthersByName) {
    // The current AP offers the bands the client is not on, the others only the client's band. A
    // radio needs a channel, and a bandwidth of 0 rules it out while a missing one does not: on
    // the current AP, 6 GHz channel 5 goes and 37 stays. An AP without a MAC is skipped, and
    // TwoRadios appears once, with its first radio.
    const std::vector<MistDeviceStats> aps{
        ap("AP10", 0x10, {radio("24", 1, 20), radio("5", 40, 80)}),
        ap("Current", 0x01, {radio("24", 6, 20), radio("5", 36, 80), radio("6", 5, 0), radio("6", std::nullopt, 20),
                             radio("6", 37, std::nullopt)}),
        ap("ap9", 0x09, {radio("5", 44, 40)}),
        ap("NoMAC", std::nullopt, {radio("5", 48, 40)}),
        ap("NoChannel", 0x20, {radio("5", std::nullopt, 40)}),
        ap("ZeroWidth", 0x21, {radio("5", 52, 0)}),
        ap("TwoRadios", 0x22, {radio("5", 56, 20), radio("5", 60, 20)}),
        ap(std::nullopt, 0xAABBCCDDEEFFull, {radio("5", 100, 20)}),
        ap("Other band", 0x23, {radio("24", 11, 20)}),
    };
    const auto found = roamCandidates(aps, "5", MACAddress(0x01));
    // After the current AP the order is by shown name, without regard to case and with numbers
    // compared as numbers, so ap9 comes before AP10. An AP without a name is sorted by its MAC
    // text.
    EXPECT_EQ(labels(found), (std::vector<std::string>{
                                 "Current \u00B7 2.4 GHz ch 6",
                                 "Current \u00B7 6 GHz ch 37",
                                 "aa:bb:cc:dd:ee:ff \u00B7 5 GHz ch 100",
                                 "ap9 \u00B7 5 GHz ch 44",
                                 "AP10 \u00B7 5 GHz ch 40",
                                 "TwoRadios \u00B7 5 GHz ch 56",
                             }));

    // Without a current AP every AP with a MAC is offered on the band, the former current one too.
    const auto open = roamCandidates(aps, "5", std::nullopt);
    // The five are AP10, Current, ap9, TwoRadios and the unnamed AP. Current now appears with its
    // 5 GHz radio, which was held back above as the one in use.
    EXPECT_EQ(open.size(), 5u);
    // Mist's band text is matched exactly: "2.4" finds no "24" radio.
    EXPECT_TRUE(roamCandidates(aps, "2.4", std::nullopt).empty());
    EXPECT_TRUE(roamCandidates({}, "5", MACAddress(0x01)).empty());
}

TEST(RoamCandidates, EqualNamesKeepTheirOrder) {
    // The MACs run downwards, so a sort that broke ties by address, or by the case of the name,
    // would change this order.
    const std::vector<MistDeviceStats> aps{
        ap("Hall", 0x03, {radio("5", 36, 20)}),
        ap("hall", 0x02, {radio("5", 40, 20)}),
        ap("Hall", 0x01, {radio("5", 44, 20)}),
    };
    const auto found = roamCandidates(aps, "5", std::nullopt);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].ap.mac, MACAddress(0x03));
    EXPECT_EQ(found[1].ap.mac, MACAddress(0x02));
    EXPECT_EQ(found[2].ap.mac, MACAddress(0x01));
}

TEST(RoamCandidateLabel, Parts) {
    EXPECT_EQ(roamCandidateLabel(ap("Lobby", 0x01, {}), radio("5", 36, 80)), "Lobby \u00B7 5 GHz ch 36");
    EXPECT_EQ(roamCandidateLabel(ap(std::nullopt, 0x0C1A2B3C4D5Eull, {}), radio("5", 36, 80)),
              "0c:1a:2b:3c:4d:5e \u00B7 5 GHz ch 36");
    // The dot belongs between two parts, so it goes when either the channel or both name and MAC
    // are missing; with nothing to show the label is empty.
    EXPECT_EQ(roamCandidateLabel(ap("Lobby", 0x01, {}), radio("5", std::nullopt, 80)), "Lobby");
    EXPECT_EQ(roamCandidateLabel(ap(std::nullopt, std::nullopt, {}), radio("6", 5, 80)), "6 GHz ch 5");
    EXPECT_EQ(roamCandidateLabel(ap(std::nullopt, std::nullopt, {}), radio("5", std::nullopt, 80)), "");
    EXPECT_EQ(radioChannelLabel(6, RoamCandidate{ap("x", 0x01, {}), radio("24", 6, 20)}), "2.4 GHz ch 6");
    EXPECT_EQ(radioChannelLabel(36, RoamCandidate{ap("x", 0x01, {}), radio("5", 36, 20)}), "5 GHz ch 36");
}

} // namespace
} // namespace veltrane::newsession
