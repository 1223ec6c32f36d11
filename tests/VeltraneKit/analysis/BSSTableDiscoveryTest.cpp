/*
 * Checks how BSSTable makes and updates entries for BSSs that other frames tell of: nontransmitted
 * BSSs in a beacon or probe response, neighbours in a reduced neighbor report, and senders of FILS
 * discovery frames. The helpers build parsed elements and frames, table.add takes a frame with the
 * radio that heard it, and the tests read the resulting entries, AP MLD links and listening
 * records. Order matters throughout, since what a BSS said itself outranks what a later report
 * says of it. Some tests call addNeighbor directly to control the reporter and its SSID.
 */
#include "analysis/BSSTableDiscovery.hpp"

#include "analysis/BSSTable.hpp"

#include "VeltraneKit/analysis/FrameBuilder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;
using Source = BSSEntry::Source;

namespace {

const MACAddress transmitter = mac("02:11:22:33:44:50");
const MACAddress neighbour = mac("02:99:00:00:00:10");
const MACAddress apMLD = mac("06:11:22:33:44:00");
const MACAddress otherMLD = mac("06:11:22:33:44:01");

SSID ssid(std::string_view name) { return SSID{std::vector<std::uint8_t>(name.begin(), name.end())}; }

const RSN sae{std::nullopt, {4}, {8}, std::nullopt, true, true, 0};

// A 20 MHz BSS on 5 GHz channel 36 named "Main" with SAE, as a transmitting BSS announces itself.
Elements transmitted() {
    Elements e;
    e.ids = {ElementID::base(0), ElementID::base(48), ElementID::base(61)};
    e.ssid = ssid("Main");
    e.rsn = sae;
    e.htOperation = HTOperation{36, 0, false};
    return e;
}

// A nontransmitted BSSID profile with its index; further elements are added by the test.
Elements profile(std::int64_t index) {
    // Only the index is given, so whatever else such an entry shows was inherited or known before.
    Elements p;
    p.ids = {ElementID::base(85)};
    p.multipleBSSIDIndex = MultipleBSSIDIndex{index, 1};
    return p;
}

Elements withProfiles(std::int64_t maxIndicator, std::vector<Elements> profiles) {
    Elements e = transmitted();
    e.ids.push_back(ElementID::base(71));
    e.multipleBSSID = MultipleBSSID{maxIndicator, std::move(profiles)};
    return e;
}

MultiLink basicMultiLink(MACAddress mld, std::optional<std::int64_t> linkID) {
    MultiLink m;
    m.type = 0;
    m.mldAddress = mld;
    m.linkID = linkID;
    return m;
}

// Everything but class, channel and address stays unset, so a test names exactly the claims it is
// about. The address is optional because a report may leave it out.
ReducedNeighbor reported(std::optional<MACAddress> bssid, std::int64_t operatingClass, std::int64_t channel) {
    ReducedNeighbor n;
    n.operatingClass = operatingClass;
    n.channel = channel;
    n.bssid = bssid;
    return n;
}

// The frequency is that of channel 36, the primary in transmitted(), so the signal counts as heard
// on the BSS's own channel. Tests add the time and frame number themselves.
FrameBuilder beaconOf(MACAddress bssid, Elements elements) {
    return FrameBuilder::beacon(bssid, std::move(elements)).frequency(5180).signal(-55).sequence(100).capabilities(0x11);
}

FILSDiscovery discovery(std::optional<std::int64_t> shortSSID, std::optional<std::int64_t> operatingClass,
                        std::optional<std::int64_t> primaryChannel) {
    FILSDiscovery d;
    d.shortSSID = shortSSID;
    d.operatingClass = operatingClass;
    d.primaryChannel = primaryChannel;
    return d;
}

FrameBuilder filsOf(MACAddress bssid, FILSDiscovery fields) {
    return FrameBuilder::management(FrameType::action, mac("ff:ff:ff:ff:ff:ff"), bssid, bssid)
        .action(4, 34)
        .fils(fields);
}

} // namespace

// The index is added to the low maxIndicator bits of the transmitter's address, modulo their
// range, and the other bits stay as they are. With four bits, e plus 3 is 17, which leaves 1. With
// three bits, 7 plus 1 is 8, which leaves 0. With eight bits, ff plus 1 gives 00 and carries
// nothing into the next octet.
TEST(BSSTableDiscovery, NontransmittedBSSIDsFollowTheTransmittersLowBits) {
    const struct {
        std::string_view transmitter;
        std::int64_t maxIndicator, index;
        std::string_view bssid;
    } cases[] = {
        {"02:11:22:33:44:50", 4, 3, "02:11:22:33:44:53"},
        {"02:11:22:33:44:5e", 4, 3, "02:11:22:33:44:51"}, // wraps inside the low four bits
        {"02:11:22:33:44:57", 3, 1, "02:11:22:33:44:50"},
        {"02:11:22:33:44:50", 1, 1, "02:11:22:33:44:51"},
        {"ff:ff:ff:ff:ff:ff", 8, 1, "ff:ff:ff:ff:ff:00"}, // never beyond 48 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.transmitter) + " + " + std::to_string(c.index));
        EXPECT_EQ(nontransmittedBSSID(mac(c.transmitter), c.maxIndicator, c.index), mac(c.bssid));
    }
}

TEST(BSSTableDiscovery, ABeaconEntersItsNontransmittedBSSsWithInheritedElements) {
    // Index 1 names itself and ties itself to an AP MLD; index 2 refuses the RSN element; the
    // third profile has no index and is skipped.
    Elements guest = profile(1);
    guest.ids.insert(guest.ids.end(), {ElementID::base(0), ElementID::base(83), ElementID::extension(107)});
    guest.ssid = ssid("Guest");
    guest.nontransmittedCapabilities = 0x431;
    guest.multiLink = basicMultiLink(apMLD, 2);
    Elements open = profile(2);
    open.ids.push_back(ElementID::extension(56));
    open.nonInheritance = NonInheritance{{48}, {}};
    Elements unindexed;
    unindexed.ids = {ElementID::base(0)};
    unindexed.ssid = ssid("Lost");

    BSSTable table;
    table.add(beaconOf(transmitter, withProfiles(3, {guest, open, unindexed})).time(10.0).number(4), Radio::capA);

    // The transmitter and the two indexed profiles. Without an index no address can be worked out
    // for the third.
    ASSERT_EQ(table.entries.size(), 3u);
    EXPECT_EQ(table.entries.at(transmitter).mbssidAnomaly, std::nullopt);

    const BSSEntry& first = table.entries.at(mac("02:11:22:33:44:51"));
    EXPECT_EQ(first.ssid, ssid("Guest"));
    EXPECT_EQ(first.rsn, sae); // inherited
    // The profile has no channel elements of its own, so channel 36 comes from the transmitter's
    // HT operation.
    ASSERT_TRUE(first.channel);
    EXPECT_EQ(first.channel->primary, 36);
    EXPECT_EQ(first.transmittedBSSID, transmitter);
    EXPECT_EQ(first.mbssidIndex, 1);
    EXPECT_EQ(first.sources, BSSEntry::Sources{Source::beacon});
    EXPECT_EQ(first.frames, 1);
    EXPECT_EQ(first.firstSeen, 10.0);
    // The signal of the one received frame is credited to the nontransmitted BSS as well, since
    // its transmitter sent the frame on its behalf.
    EXPECT_EQ(first.signal.count, 1);
    EXPECT_EQ(first.signal.sum, -55);
    // Its own capability information, its transmitter's beacon, but none of its airtime.
    const BeaconRecord record = first.beacon();
    EXPECT_EQ(record.capabilities, 0x431);
    EXPECT_EQ(record.interval, 100);
    EXPECT_EQ(record.frame, (FrameReference{Radio::capA, 4}));
    EXPECT_EQ(record.airtimeBeacons, 0);
    EXPECT_EQ(first.lastBeacon, 10.0);
    // The radio and frequency on which the beacon was heard are noted for this address too, not
    // just for the transmitter's.
    EXPECT_EQ(table.beaconListening->at(first.bssid), (BSSTable::Listening{Radio::capA, 5180}));
    EXPECT_EQ(first.mld, apMLD);
    // The profile's own multi-link element supplies both the AP MLD and the link number, 2, under
    // which this address is filed.
    EXPECT_EQ(table.mlds.at(apMLD).links, (std::map<std::int64_t, MACAddress>{{2, first.bssid}}));

    const BSSEntry& second = table.entries.at(mac("02:11:22:33:44:52"));
    EXPECT_EQ(second.ssid, std::nullopt); // the transmitted SSID is never inherited
    EXPECT_EQ(second.rsn, std::nullopt);  // named by its Non-Inheritance element
    // The transmitter's 0x11 is not handed down: a profile without capability information leaves
    // the value empty.
    EXPECT_EQ(second.beacon().capabilities, std::nullopt);
    EXPECT_EQ(second.mld, std::nullopt);

    // A later beacon updates the same entries; a profile without an SSID keeps the name it had.
    table.add(beaconOf(transmitter, withProfiles(3, {profile(1)})).time(10.1).number(5), Radio::capA);
    const BSSEntry& again = table.entries.at(mac("02:11:22:33:44:51"));
    EXPECT_EQ(again.frames, 2);
    EXPECT_EQ(again.ssid, ssid("Guest"));
    EXPECT_EQ(again.beacon().frame, (FrameReference{Radio::capA, 5}));
}

// The indicator has to lie between 1 and 8, and an index between 1 and 2^indicator - 1, which is 7
// for indicator 3. A bad indicator stops all profiles of the element, whereas a bad index drops
// only its own profile: of 8, 2 and 0, the BSS with index 2 is still entered. Each bad index
// overwrites the note, so the last one remains.
TEST(BSSTableDiscovery, InconsistentMultipleBSSIDElementsAreNotedOnTheTransmitter) {
    struct Case {
        std::string name;
        std::int64_t maxIndicator;
        std::vector<std::int64_t> indexes;
        std::optional<std::string> anomaly;
        std::vector<std::string_view> entered;
    };
    const std::vector<Case> cases = {
        {"indicator 0", 0, {1, 2}, "MaxBSSID Indicator 0", {}},
        {"indicator 9", 9, {1, 2}, "MaxBSSID Indicator 9", {}},
        {"index beyond the set", 3, {8}, "BSSID index 8 with MaxBSSID Indicator 3", {}},
        {"index 0", 3, {0}, "BSSID index 0 with MaxBSSID Indicator 3", {}},
        {"highest index", 3, {7}, std::nullopt, {"02:11:22:33:44:57"}},
        {"the later anomaly wins", 3, {8, 2, 0}, "BSSID index 0 with MaxBSSID Indicator 3", {"02:11:22:33:44:52"}},
        {"indicator 8", 8, {255}, std::nullopt, {"02:11:22:33:44:4f"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Elements> profiles;
        for (const auto index : c.indexes) profiles.push_back(profile(index));
        BSSTable table;
        table.add(beaconOf(transmitter, withProfiles(c.maxIndicator, profiles)).time(1.0), Radio::capA);
        EXPECT_EQ(table.entries.at(transmitter).mbssidAnomaly, c.anomaly);
        std::vector<MACAddress> expected{transmitter};
        for (const auto bssid : c.entered) expected.push_back(mac(bssid));
        // The table hands out its entries in address order, and a wrapped address such as 4f comes
        // before the transmitter's 50, so the expected list has to be sorted as well.
        std::sort(expected.begin(), expected.end());
        std::vector<MACAddress> entered;
        for (const auto& [bssid, entry] : table.entries) entered.push_back(bssid);
        EXPECT_EQ(entered, expected);
    }

    // A valid element later clears nothing.
    BSSTable table;
    table.add(beaconOf(transmitter, withProfiles(3, {profile(8)})).time(1.0), Radio::capA);
    table.add(beaconOf(transmitter, withProfiles(3, {profile(1)})).time(1.1), Radio::capA);
    EXPECT_EQ(table.entries.at(transmitter).mbssidAnomaly, "BSSID index 8 with MaxBSSID Indicator 3");
}

TEST(BSSTableDiscovery, AProbeResponseEntersNontransmittedBSSsWithoutBeaconGaps) {
    BSSTable table;
    table.add(FrameBuilder::management(FrameType::probeResponse, mac("02:00:00:00:00:01"), transmitter, transmitter,
                                       withProfiles(2, {profile(1)}))
                  .frequency(5180)
                  .signal(-60)
                  .time(3.0),
              Radio::capB);
    const BSSEntry& entry = table.entries.at(mac("02:11:22:33:44:51"));
    EXPECT_EQ(entry.sources, BSSEntry::Sources{Source::probeResponse});
    EXPECT_EQ(entry.transmittedBSSID, transmitter);
    // Gaps are measured between beacons, so a probe response must leave both the last beacon time
    // and the listening record alone. Its signal still counts.
    EXPECT_EQ(entry.lastBeacon, std::nullopt);
    EXPECT_FALSE(table.beaconListening->contains(entry.bssid));
    EXPECT_EQ(entry.signal.count, 1);
}

TEST(BSSTableDiscovery, ReportedNeighboursEnterTheTableOnlyWhenUnknown) {
    ReducedNeighbor same = reported(neighbour, 115, 40);
    // The short SSID and the same-SSID flag are separate claims: the first is stored as given,
    // while the second lets the neighbour take over the reporting BSS's name.
    same.shortSSID = 0x1234abcd;
    same.sameSSID = true;
    ReducedNeighbor other = reported(mac("02:99:00:00:00:20"), 81, 6);
    ReducedNeighbor unknownClass = reported(mac("02:99:00:00:00:30"), 0, 6);
    unknownClass.sameSSID = true;
    const ReducedNeighbor withoutBSSID = reported(std::nullopt, 115, 44);

    Elements e = transmitted();
    e.ids.push_back(ElementID::base(201));
    e.reducedNeighbors = {same, other, unknownClass, withoutBSSID};
    BSSTable table;
    table.add(beaconOf(transmitter, e).time(20.0), Radio::capA);

    // The transmitter and three neighbours. The neighbour without an address cannot be entered,
    // while the one with an unknown operating class can, only without a channel.
    ASSERT_EQ(table.entries.size(), 4u);
    const BSSEntry& first = table.entries.at(neighbour);
    EXPECT_EQ(first.sources, BSSEntry::Sources{Source::reducedNeighborReport});
    // The time of the reporting frame serves as first and last seen, but no frame of the neighbour
    // itself has been received, so its count stays 0.
    EXPECT_EQ(first.frames, 0);
    EXPECT_EQ(first.firstSeen, 20.0);
    EXPECT_EQ(first.lastSeen, 20.0);
    ASSERT_TRUE(first.channel);
    EXPECT_EQ(first.channel->band, Band::ghz5);
    EXPECT_EQ(first.channel->primary, 40);
    // A reported channel is the current one only. It does not enter the history.
    EXPECT_TRUE(first.channels.empty());
    EXPECT_EQ(first.shortSSID, 0x1234abcd);
    EXPECT_EQ(first.ssid, ssid("Main"));
    EXPECT_FALSE(first.isHeard());

    const BSSEntry& second = table.entries.at(mac("02:99:00:00:00:20"));
    EXPECT_EQ(second.ssid, std::nullopt);
    ASSERT_TRUE(second.channel);
    EXPECT_EQ(second.channel->band, Band::ghz24);
    EXPECT_EQ(table.entries.at(mac("02:99:00:00:00:30")).channel, std::nullopt);

    // The same flag with a reporting frame without an SSID element names nothing.
    ReducedNeighbor late = reported(mac("02:99:00:00:00:40"), 115, 48);
    late.sameSSID = true;
    // The fourth argument is the reporter's SSID. With none to pass on, the flag has nothing to
    // refer to, and the name stays empty.
    addNeighbor(table, late, transmitter, std::nullopt, 21.0);
    EXPECT_EQ(table.entries.at(mac("02:99:00:00:00:40")).ssid, std::nullopt);

    // A BSS heard itself keeps everything it said, sources included.
    table.add(beaconOf(neighbour, transmitted()).time(22.0), Radio::capA);
    // Taken as a copy, because a reference would show any change on both sides and the comparison
    // below would prove nothing.
    const BSSEntry before = table.entries.at(neighbour);
    ReducedNeighbor contrary = reported(neighbour, 81, 11);
    contrary.shortSSID = 7;
    addNeighbor(table, contrary, transmitter, ssid("Other"), 23.0);
    EXPECT_EQ(table.entries.at(neighbour), before);
}

TEST(BSSTableDiscovery, ReportedMultiLinkParametersTieNeighboursToAPMLDs) {
    const auto linked = [](MACAddress bssid, std::int64_t apMLDID, std::int64_t linkID) {
        // The ID says whose AP MLD is meant, counted from the reporter: 0 is the reporter itself
        // and any other number the nontransmitted BSS with that index. The link ID is the
        // neighbour's own place in that AP MLD.
        ReducedNeighbor n = reported(bssid, 131, 5);
        n.mld = ReducedNeighbor::MLDParameters{apMLDID, linkID, 0};
        return n;
    };

    // The reporter's own AP MLD (ID 0) and that of its nontransmitted BSS with index 1.
    Elements e = transmitted();
    e.ids.push_back(ElementID::extension(107));
    e.multiLink = basicMultiLink(apMLD, 0);
    Elements guest = profile(1);
    guest.ids.push_back(ElementID::extension(107));
    guest.multiLink = basicMultiLink(otherMLD, 0);
    e.ids.insert(e.ids.end(), {ElementID::base(71), ElementID::base(201)});
    e.multipleBSSID = MultipleBSSID{2, {guest}};
    const MACAddress sixA = mac("02:66:00:00:00:01");
    const MACAddress sixB = mac("02:66:00:00:00:02");
    const MACAddress orphan = mac("02:66:00:00:00:03");
    e.reducedNeighbors = {linked(sixA, 0, 1), linked(sixB, 1, 1), linked(orphan, 3, 2)};

    BSSTable table;
    // One beacon brings the reporter, its profile and the neighbours, so both AP MLDs have to be
    // known by the time the neighbours are tied to them.
    table.add(beaconOf(transmitter, e).time(5.0), Radio::capA);

    EXPECT_EQ(table.mlds.at(apMLD).links, (std::map<std::int64_t, MACAddress>{{0, transmitter}, {1, sixA}}));
    // ID 1 leads to address 51, the transmitter's 50 plus 1, and from there to the AP MLD in that
    // profile's element. The neighbour becomes link 1 beside that BSS's link 0.
    EXPECT_EQ(table.mlds.at(otherMLD).links,
              (std::map<std::int64_t, MACAddress>{{0, mac("02:11:22:33:44:51")}, {1, sixB}}));
    EXPECT_EQ(table.entries.at(sixA).mld, apMLD);
    EXPECT_EQ(table.entries.at(sixA).linkID, 1);
    EXPECT_EQ(table.entries.at(sixB).mld, otherMLD);

    // No BSS of the set has index 3: the neighbour only gains its link ID, and keeps the first one.
    EXPECT_EQ(table.entries.at(orphan).mld, std::nullopt);
    EXPECT_EQ(table.entries.at(orphan).linkID, 2);
    // Index 3 would be address 53, which no profile has entered. The second report names link 4,
    // but the stored 2 stays.
    addNeighbor(table, linked(orphan, 3, 4), transmitter, std::nullopt, 6.0);
    EXPECT_EQ(table.entries.at(orphan).linkID, 2);

    // A reporter of unknown AP MLD ties nobody either.
    const MACAddress lone = mac("02:77:00:00:00:01");
    // The reporter's address has no entry in the table, so even ID 0 leads nowhere. The neighbour
    // is still entered, with its link ID.
    addNeighbor(table, linked(lone, 0, 3), mac("02:55:00:00:00:01"), std::nullopt, 7.0);
    EXPECT_EQ(table.entries.at(lone).mld, std::nullopt);
    EXPECT_EQ(table.entries.at(lone).linkID, 3);
}

TEST(BSSTableDiscovery, AFILSDiscoveryFrameOfAnUnknownBSSMakesItsEntry) {
    BSSTable table;
    table.add(filsOf(transmitter, discovery(0xabc, 115, 36)).frequency(5180).signal(-48).time(2.0).number(7),
              Radio::capA);

    ASSERT_EQ(table.entries.size(), 1u);
    const BSSEntry& entry = table.entries.at(transmitter);
    EXPECT_EQ(entry.sources, BSSEntry::Sources{Source::filsDiscovery});
    EXPECT_EQ(entry.frames, 1);
    // The discovery frame supplies the short SSID and the channel. The channel becomes the current
    // one without starting a history.
    EXPECT_EQ(entry.shortSSID, 0xabc);
    ASSERT_TRUE(entry.channel);
    EXPECT_EQ(entry.channel->primary, 36);
    EXPECT_TRUE(entry.channels.empty());
    EXPECT_EQ(entry.signal.count, 1);
    EXPECT_EQ(entry.signal.sum, -48);
    // As long as the BSS has sent no beacon of its own, the discovery frame is the one its record
    // refers to.
    EXPECT_EQ(entry.beacon().frame, (FrameReference{Radio::capA, 7}));
    // FILS discovery frames count neither for beacon gaps nor for airtime.
    EXPECT_EQ(entry.lastBeacon, std::nullopt);
    EXPECT_EQ(entry.beacon().airtimeBeacons, 0);
    EXPECT_FALSE(table.beaconListening->contains(transmitter));
    // The listening time of the radio is noted for any frame, so this frame shows that the radio
    // was on 5180 at 2.0 although it adds no beacon listening record.
    EXPECT_EQ(table.lastFrame.at(BSSTable::Listening{Radio::capA, 5180}), 2.0);

    // Heard off its channel it is counted, without a signal; an unknown radio names no frame.
    BSSTable elsewhere;
    // The frame says channel 36, which is 5180, but was received at 5500. Its signal would
    // misstate the strength on the BSS's own channel, so it stays out of the statistics.
    elsewhere.add(filsOf(transmitter, discovery(0xabc, 115, 36)).frequency(5500).signal(-70), std::nullopt);
    EXPECT_EQ(elsewhere.entries.at(transmitter).frames, 1);
    EXPECT_EQ(elsewhere.entries.at(transmitter).signal.count, 0);
    EXPECT_EQ(elsewhere.entries.at(transmitter).beacon().frame, std::nullopt);
}

TEST(BSSTableDiscovery, AFILSDiscoveryFrameNeverOverridesTheBSSsOwnBeacon) {
    Elements wide = transmitted();
    wide.ids.push_back(ElementID::base(192));
    // Widens the channel to 80 MHz, so that a discovery frame replacing it would be plain to see.
    wide.vhtOperation = VHTOperation{1, 42, 0};
    BSSTable table;
    table.add(beaconOf(transmitter, wide).time(1.0).number(3), Radio::capA);
    const auto channel = table.entries.at(transmitter).channel;
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->width, 80);

    // Claims channel 1 in the 2.4 GHz band, against the beacon's channel 36. The claim must be
    // ignored, and the signal at 5180 still counts because it is judged by the beacon's channel.
    table.add(filsOf(transmitter, discovery(0x77, 81, 1)).frequency(5180).signal(-50).time(1.05).number(4),
              Radio::capA);
    BSSEntry entry = table.entries.at(transmitter);
    EXPECT_EQ(entry.beacon().frame, (FrameReference{Radio::capA, 3}));
    EXPECT_EQ(entry.channel, channel);
    // One item only: the contrary channel neither replaces the current one nor leaves a trace in
    // the history.
    EXPECT_EQ(entry.channels.size(), 1u);
    EXPECT_EQ(entry.shortSSID, 0x77);
    // What the frame proves by being received is still taken over: the count, the last time, the
    // signal and the source. The last beacon time stays at 1.0.
    EXPECT_EQ(entry.frames, 2);
    EXPECT_EQ(entry.lastSeen, 1.05);
    EXPECT_EQ(entry.signal.count, 2);
    EXPECT_EQ(entry.lastBeacon, 1.0);
    EXPECT_EQ(entry.sources, (BSSEntry::Sources{Source::beacon, Source::filsDiscovery}));

    // A frame without a short SSID clears it.
    table.add(filsOf(transmitter, discovery(std::nullopt, std::nullopt, std::nullopt)).frequency(5180).time(1.1), Radio::capA);
    EXPECT_EQ(table.entries.at(transmitter).shortSSID, std::nullopt);
}
