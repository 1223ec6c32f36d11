/*
 * Feeds frames from FrameBuilder into BSSTable::add and checks what the table then holds: BSS
 * entries with their channel history and signal statistics, the listening state per radio and
 * frequency, and AP MLD records. Frames update the table one after another, so the expected values
 * depend on the order of the calls and on the frames' times. Other tests cover the sharing of
 * elements between copies, restarts of listening and the sort order.
 */
#include "analysis/BSSTable.hpp"

#include "analysis/EngineConfiguration.hpp"

#include "VeltraneKit/analysis/FrameBuilder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

const MACAddress bssA = mac("02:11:22:33:44:50");
const MACAddress bssB = mac("02:11:22:33:55:50");
const MACAddress station = mac("02:00:00:00:00:01");

using Listening = BSSTable::Listening;

// Elements of a 5 GHz BSS on `primary`: 20 MHz with an HT Operation alone, wider with a VHT
// Operation whose segments centre the channel.
Elements fiveGHz(int primary, int width = 20) {
    Elements e;
    // The offsets are channel numbers: for primary 36 the 80 MHz centre is 42, and the second
    // segment at 160 MHz is 50. They fit only if the primary is the lowest 20 MHz channel of its
    // block. A width other than 80 or 160 gets no VHT Operation.
    e.htOperation = HTOperation{primary, 0, false};
    if (width == 80) e.vhtOperation = VHTOperation{1, primary + 6, 0};
    if (width == 160) e.vhtOperation = VHTOperation{1, primary + 6, primary + 14};
    return e;
}

SSID ssid(std::string_view name) { return SSID{std::vector<std::uint8_t>(name.begin(), name.end())}; }

} // namespace

TEST(BSSTable, EveryFrameUpdatesTheListeningState) {
    BSSTable table;
    // A data frame describes no BSS and makes no entry, yet it proves that the radio was listening
    // on its frequency.
    table.add(FrameBuilder::data(station, bssA, bssA).time(1.0).frequency(5180), Radio::capA);
    EXPECT_TRUE(table.entries.empty());
    EXPECT_EQ(table.radioFrequency.at(Radio::capA), 5180);
    EXPECT_EQ(table.listeningSince.at(Listening{Radio::capA, 5180}), 1.0);
    EXPECT_EQ(table.lastFrame.at(Listening{Radio::capA, 5180}), 1.0);

    // A second frame on the frequency moves only the last frame; leaving and coming back starts
    // a new listening span.
    table.add(FrameBuilder(FrameType::ack).ra(station).time(2.0).frequency(5180), Radio::capA);
    EXPECT_EQ(table.listeningSince.at(Listening{Radio::capA, 5180}), 1.0);
    EXPECT_EQ(table.lastFrame.at(Listening{Radio::capA, 5180}), 2.0);
    table.add(FrameBuilder(FrameType::ack).ra(station).time(3.0).frequency(5500), Radio::capA);
    table.add(FrameBuilder(FrameType::ack).ra(station).time(4.0).frequency(5180), Radio::capA);
    table.add(FrameBuilder(FrameType::ack).ra(station).time(4.5).frequency(5180), Radio::capA);
    // The span starts again at 4.0 s, the first frame after the return, and not at 4.5 s. The
    // frequency left behind keeps its own start.
    EXPECT_EQ(table.listeningSince.at(Listening{Radio::capA, 5180}), 4.0);
    EXPECT_EQ(table.listeningSince.at(Listening{Radio::capA, 5500}), 3.0);

    // Frames of unknown radio keep a state of their own; frames without frequency change nothing.
    table.add(FrameBuilder(FrameType::ack).ra(station).time(5.0).frequency(2412), std::nullopt);
    table.add(FrameBuilder(FrameType::ack).ra(station).time(6.0), Radio::capA);
    EXPECT_EQ(table.radioFrequency.at(std::nullopt), 2412);
    // The unknown radio is a key like the others, so its frame on 2412 MHz does not touch capA's
    // frequency.
    EXPECT_EQ(table.radioFrequency.at(Radio::capA), 5180);
    EXPECT_EQ(table.lastFrame.at(Listening{Radio::capA, 5180}), 4.5);
    // An earlier time never lowers the last frame.
    table.noteFrameHeard(Radio::capA, 5180, 1.0);
    EXPECT_EQ(table.lastFrame.at(Listening{Radio::capA, 5180}), 4.5);
}

TEST(BSSTable, OnlyBeaconsAndProbeResponsesWithABodyAndATransmitterMakeEntries) {
    struct Case {
        std::string name;
        Frame frame;
    };
    const std::vector<Case> cases = {
        {"beacon without transmitter", FrameBuilder::beacon(bssA, fiveGHz(36)).ta(std::nullopt).frequency(5180)},
        {"beacon whose body failed to parse", FrameBuilder::beacon(bssA).management(std::nullopt).frequency(5180)},
        {"action frame without FILS discovery fields",
         FrameBuilder::management(FrameType::action, station, bssA, bssA).action(5, 0).frequency(5180)},
        {"probe request", FrameBuilder::management(FrameType::probeRequest, bssA, station, bssA).frequency(5180)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BSSTable table;
        table.add(c.frame, Radio::capA);
        EXPECT_TRUE(table.entries.empty());
        // The listening state is noted whether or not the frame describes a BSS; otherwise a radio
        // hearing nothing but such frames would look deaf.
        EXPECT_TRUE(table.lastFrame.contains(Listening{Radio::capA, 5180}));
    }
}

TEST(BSSTable, ABeaconDescribesItsBSS) {
    // Many elements are set at once so that the second beacon, which lacks most of them, can show
    // which fields are cleared and which are kept.
    Elements e = fiveGHz(36, 80);
    e.ssid = ssid("Office");
    e.rsn = RSN{};
    e.rsn->akms = {8};
    e.rsnx = RSNX{true, false};
    e.bssLoad = BSSLoad{4, 51, 1000};
    e.country = Country{"DE", 0x20};
    e.vendorOUIs = {0x0050F2, 0x001018};
    e.mobilityDomain = MobilityDomain{0x1234, true};
    e.extendedCapabilities = ExtendedCapabilities{true};
    e.rmCapabilities = RMCapabilities{};
    e.rmCapabilities->neighborReport = true;
    e.heOperation = HEOperation{};
    e.heOperation->bssColor = 17;

    BSSTable table;
    table.add(FrameBuilder::beacon(bssA, e).time(10.25).frequency(5180).signal(-55).sequence(100).capabilities(0x1111),
              Radio::capA);
    const auto entry = table.entry(bssA);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->sources, BSSEntry::Sources{BSSEntry::Source::beacon});
    EXPECT_EQ(entry->ssid, ssid("Office"));
    // Primary 36 with a VHT centre on channel 42 gives 80 MHz around 5210 MHz.
    EXPECT_EQ(entry->channel, ChannelInfo::make(Band::ghz5, 36, 80, 5210));
    ASSERT_EQ(entry->channels.size(), 1u);
    EXPECT_EQ(entry->channels[0].time, 10.25);
    // The HE Operation outranks the HT and VHT ones that are present too. Without it, the next
    // beacon reads as VHT.
    EXPECT_EQ(entry->phy, PHY::he);
    EXPECT_EQ(entry->bssColor, 17);
    EXPECT_EQ(entry->rsn, e.rsn);
    EXPECT_TRUE(entry->saeHashToElement);
    EXPECT_EQ(entry->bssLoad, e.bssLoad);
    // Seconds are whole: 10.25 s falls into second 10, which holds one reading of 51.
    EXPECT_EQ(entry->utilizationBySecond.at(10), (UtilizationStats{1, 51}));
    EXPECT_EQ(entry->country, e.country);
    EXPECT_EQ(entry->vendorOUIs, (std::set<std::int64_t>{0x001018, 0x0050F2}));
    EXPECT_EQ(entry->mobilityDomain, e.mobilityDomain);
    EXPECT_TRUE(entry->bssTransition);
    EXPECT_EQ(entry->rmCapabilities, e.rmCapabilities);
    EXPECT_EQ(*entry->elements, e);
    EXPECT_EQ(entry->frames, 1);
    EXPECT_EQ(entry->firstSeen, 10.25);
    EXPECT_EQ(entry->lastSeen, 10.25);
    EXPECT_EQ(entry->signal, (SignalStats{1, -55, -55, -55}));
    EXPECT_EQ(entry->lastBeacon, 10.25);
    EXPECT_EQ(entry->beacon().capabilities, 0x1111);
    EXPECT_EQ(entry->beacon().lastSequence, 100);
    EXPECT_EQ(table.beaconListening->at(bssA), (Listening{Radio::capA, 5180}));

    // The next beacon lacks most elements: the replaced fields go, the kept ones stay.
    Elements bare = fiveGHz(36, 80);
    bare.vendorOUIs = {0x00904C};
    table.add(FrameBuilder::beacon(bssA, bare).time(10.35).frequency(5180).signal(-65).sequence(101), Radio::capA);
    const auto next = *table.entry(bssA);
    // Without an SSID element the known name stays. Country, RSN and load are overwritten even by
    // their absence, so they mirror the latest beacon.
    EXPECT_EQ(next.ssid, ssid("Office"));
    EXPECT_EQ(next.country, std::nullopt);
    EXPECT_EQ(next.rsn, std::nullopt);
    EXPECT_FALSE(next.saeHashToElement);
    EXPECT_FALSE(next.bssTransition);
    EXPECT_EQ(next.bssColor, std::nullopt);
    EXPECT_EQ(next.phy, PHY::vht);
    EXPECT_EQ(next.bssLoad, std::nullopt);
    // Vendor OUIs are collected over the beacons, so the earlier two stay beside the new one.
    EXPECT_EQ(next.vendorOUIs, (std::set<std::int64_t>{0x001018, 0x0050F2, 0x00904C}));
    EXPECT_EQ(next.beacon().capabilities, 0x1111); // kept when the frame has none
    EXPECT_EQ(next.frames, 2);
    EXPECT_EQ(next.signal.count, 2);

    // A hidden SSID overwrites the name.
    Elements hidden = bare;
    hidden.ssid = SSID{{0, 0, 0}};
    table.add(FrameBuilder::beacon(bssA, hidden).time(10.45).frequency(5180), Radio::capA);
    EXPECT_EQ(table.entry(bssA)->ssid, hidden.ssid);
}

TEST(BSSTable, CopiesShareTheElementsOfRepeatedBeaconsAndNeverSeeAnothersChange) {
    Elements e = fiveGHz(36, 80);
    e.ssid = ssid("Office");
    e.bssLoad = BSSLoad{3, 51, 0};
    BSSTable table;
    const auto beaconOf = [&](const Elements& elements, double time) {
        table.add(FrameBuilder::beacon(bssA, elements).time(time).frequency(5180).signal(-55), Radio::capA);
    };
    beaconOf(e, 10.0);
    // Table and copy hold the same elements from here on, so an update must not write into the
    // shared value.
    const BSSTable copy = table;
    // The same elements again: the copy and the table go on holding one value.
    beaconOf(e, 10.1);
    EXPECT_TRUE(table.entries.at(bssA).elements.sharesBoxWith(copy.entries.at(bssA).elements));
    // The repeated beacon was still counted, although its equal elements did not replace the
    // shared ones.
    EXPECT_EQ(table.entries.at(bssA).frames, 2);

    // Other elements reach the table alone; the copy keeps what it had.
    Elements loaded = e;
    loaded.bssLoad = BSSLoad{3, 200, 0};
    beaconOf(loaded, 10.2);
    EXPECT_EQ(*table.entries.at(bssA).elements, loaded);
    // Had the table changed the shared value in place, the load of 200 would show up here.
    EXPECT_EQ(*copy.entries.at(bssA).elements, e);
    EXPECT_FALSE(table.entries.at(bssA).elements.sharesBoxWith(copy.entries.at(bssA).elements));
    EXPECT_EQ(copy.entries.at(bssA).frames, 1);
}

TEST(BSSTable, ProbeResponsesUpdateTheEntryButNotItsBeacons) {
    BSSTable table;
    // The response also carries a sequence number, a PHY and a data rate. The beacon record takes
    // over the capabilities and the interval, but the checks below expect no sequence, rate or
    // airtime from it.
    table.add(FrameBuilder::management(FrameType::probeResponse, station, bssA, bssA, fiveGHz(36))
                  .beaconInterval(100).capabilities(0x0431).time(3.0).frequency(5180).signal(-60).sequence(7)
                  .phy(5).dataRate(6.0),
              Radio::capB);
    const auto entry = *table.entry(bssA);
    EXPECT_EQ(entry.sources, BSSEntry::Sources{BSSEntry::Source::probeResponse});
    EXPECT_EQ(entry.frames, 1);
    EXPECT_EQ(entry.signal.count, 1);
    // Counting a response as a beacon would distort the gaps between beacons, so lastBeacon stays
    // empty.
    EXPECT_EQ(entry.lastBeacon, std::nullopt);
    EXPECT_TRUE(entry.beaconGaps().empty());
    EXPECT_FALSE(table.beaconListening->contains(bssA));
    const auto record = entry.beacon();
    EXPECT_EQ(record.capabilities, 0x0431);
    EXPECT_EQ(record.interval, 100);
    EXPECT_EQ(record.frame, (FrameReference{Radio::capB, 1}));
    EXPECT_EQ(record.airtimeBeacons, 0);
    EXPECT_EQ(record.rate, std::nullopt);
    EXPECT_EQ(record.lastSequence, std::nullopt);
}

TEST(BSSTable, SignalCountsOnlyOnTheBSSsOwnChannel) {
    BSSTable table;
    table.add(FrameBuilder::beacon(bssA, fiveGHz(36)).time(1.0).frequency(5180).signal(-50), Radio::capA);
    // capB hears the beacon leak onto the adjacent channel.
    table.add(FrameBuilder::beacon(bssA, fiveGHz(36)).time(2.0).frequency(5200).signal(-80).chainSignal(0, -81),
              Radio::capB);
    const auto entry = *table.entry(bssA);
    EXPECT_EQ(entry.frames, 2);
    EXPECT_EQ(entry.lastSeen, 2.0);
    // The leaked beacon counts as a frame and moves lastSeen. Its level was read on 5200 MHz while
    // the BSS is on 5180, so it is no measure of the BSS: the sample at 1.0 s remains the latest,
    // and the chain reading is dropped too.
    EXPECT_EQ(entry.lastSample->time, 1.0);
    EXPECT_EQ(entry.signal, (SignalStats{1, -50, -50, -50}));
    EXPECT_TRUE(entry.chainSignal.empty());

    // A signal without chains from an unknown radio, then chains without a signal from capA.
    table.add(FrameBuilder::beacon(bssA, fiveGHz(36)).time(3.5).frequency(5180).signal(-60), std::nullopt);
    table.add(FrameBuilder::beacon(bssA, fiveGHz(36)).time(4.5).frequency(5180).chainSignal(0, -62).chainSignal(1, -66),
              Radio::capA);
    const auto later = *table.entry(bssA);
    EXPECT_EQ(later.signal.count, 2);
    EXPECT_EQ(later.signalBySecond.at(3), (SignalStats{1, -60, -60, -60}));
    // Chain readings without an overall signal add nothing to the statistics per second, yet they
    // do become the last sample, as its two chains show below.
    EXPECT_FALSE(later.signalBySecond.contains(4));
    // Up to second 3 there are 2 readings with the sum -50 + -60 = -110, a mean of -55 dBm.
    EXPECT_EQ(later.signalSoFar().back(), (BSSEntry::SignalSoFar{3, 2, -110}));
    ASSERT_EQ(later.chainSignal.size(), 1u);
    EXPECT_EQ(later.chainSignal.at(Radio::capA).at(0), (SignalStats{1, -62, -62, -62}));
    EXPECT_EQ(later.chainSignal.at(Radio::capA).at(1), (SignalStats{1, -66, -66, -66}));
    EXPECT_EQ(later.lastSample->chains.size(), 2u);
}

TEST(BSSTable, ChannelHistoryGrowsOnlyWithANewPrimary) {
    BSSTable table;
    table.add(FrameBuilder::beacon(bssA, fiveGHz(36, 80)).time(1.0).frequency(5180), Radio::capA);
    table.add(FrameBuilder::beacon(bssA, fiveGHz(36, 160)).time(2.0).frequency(5180), Radio::capA);
    auto entry = *table.entry(bssA);
    // The primary is still 36, so the wider channel replaces the stored one in place and keeps the
    // start at 1.0 s. A second element would look like a move.
    ASSERT_EQ(entry.channels.size(), 1u);
    EXPECT_EQ(entry.channels[0].time, 1.0);
    EXPECT_EQ(entry.channels[0].channel.width, 160);
    EXPECT_EQ(entry.channel->width, 160);

    table.add(FrameBuilder::beacon(bssA, fiveGHz(100)).time(3.0).frequency(5500), Radio::capA);
    // entry is a copy that does not follow the table, so it has to be read again after more
    // frames.
    entry = *table.entry(bssA);
    ASSERT_EQ(entry.channels.size(), 2u);
    EXPECT_EQ(entry.channels[1].time, 3.0);
    EXPECT_EQ(entry.channel, ChannelInfo::make(Band::ghz5, 100, 20, 5500));

    // Heard without a frequency and without a 6 GHz operation: the channel stays, the rest is
    // replaced.
    Elements unplaced = fiveGHz(149);
    unplaced.country = Country{"US", 0x20};
    table.add(FrameBuilder::beacon(bssA, unplaced).time(4.0), Radio::capA);
    entry = *table.entry(bssA);
    EXPECT_EQ(entry.channels.size(), 2u);
    // The HT Operation names 149, but without a frequency that number is not placed in a band, so
    // the channel of the last beacon that could be placed remains.
    EXPECT_EQ(entry.channel->primary, 100);
    EXPECT_EQ(entry.country, unplaced.country);
    EXPECT_EQ(entry.lastBeacon, 3.0); // a beacon without a frequency has no beacon bookkeeping

    // A 6 GHz operation names the band even without a frequency.
    Elements sixGHz;
    sixGHz.heOperation = HEOperation{};
    sixGHz.heOperation->sixGHz = SixGHzOperation{37, 0, false, 1, 37, 0};
    table.add(FrameBuilder::beacon(bssB, sixGHz).time(5.0), std::nullopt);
    EXPECT_EQ(table.entry(bssB)->channel->band, Band::ghz6);
    // Channels in 6 GHz lie at 5950 MHz plus 5 MHz times their number: 5950 + 5 * 37 = 6135.
    EXPECT_EQ(table.entry(bssB)->channel->primaryMHz, 6135);
    EXPECT_EQ(table.entry(bssB)->duplicateBeacon, false);
    EXPECT_EQ(table.entry(bssB)->regulatoryInfo, 1);
}

TEST(BSSTable, MultiLinkElementsTieBSSsToAnAPMLD) {
    const MACAddress mldAddress = mac("02:ff:00:00:00:01");
    // The beacons differ in the Multi-Link element alone. Type 0 is the basic kind, from which the
    // table takes the AP MLD.
    const auto withMultiLink = [](std::int64_t type, std::optional<MACAddress> address, std::optional<std::int64_t> link) {
        Elements e = fiveGHz(36);
        e.multiLink = MultiLink{};
        e.multiLink->type = type;
        e.multiLink->mldAddress = address;
        e.multiLink->linkID = link;
        return e;
    };
    BSSTable table;
    table.add(FrameBuilder::beacon(bssA, withMultiLink(0, mldAddress, 1)).time(1).frequency(5180), Radio::capA);
    EXPECT_EQ(table.entry(bssA)->mld, mldAddress);
    EXPECT_EQ(table.entry(bssA)->linkID, 1);
    EXPECT_EQ(table.mlds.at(mldAddress), (APMLD{mldAddress, {{1, bssA}}}));

    // A Multi-Link element of another type changes nothing.
    table.add(FrameBuilder::beacon(bssA, withMultiLink(1, mac("02:ee:00:00:00:01"), 4)).time(2).frequency(5180),
              Radio::capA);
    EXPECT_EQ(table.entry(bssA)->mld, mldAddress);
    EXPECT_EQ(table.entry(bssA)->linkID, 1);
    // A basic one without an MLD address clears the MLD but keeps the link ID.
    table.add(FrameBuilder::beacon(bssA, withMultiLink(0, std::nullopt, std::nullopt)).time(3).frequency(5180),
              Radio::capA);
    EXPECT_EQ(table.entry(bssA)->mld, std::nullopt);
    EXPECT_EQ(table.entry(bssA)->linkID, 1);

    // Another BSS of the same AP MLD on link 2, and a later BSS on link 2 replacing it.
    table.add(FrameBuilder::beacon(bssB, withMultiLink(0, mldAddress, 2)).time(4).frequency(5180), Radio::capA);
    // noteMLD accepts a BSSID that has no entry. Links are keyed by their ID, so this BSS takes
    // bssB's place on link 2.
    table.noteMLD(mac("02:11:22:33:66:50"), mldAddress, 2);
    // Link 1 still names bssA although its entry lost the MLD at 3 s: clearing the entry does not
    // take the link out of the AP MLD's record.
    EXPECT_EQ(table.mlds.at(mldAddress).links,
              (std::map<std::int64_t, MACAddress>{{1, bssA}, {2, mac("02:11:22:33:66:50")}}));

    // Without any link ID the AP MLD is still known, with no links.
    const MACAddress other = mac("02:ff:00:00:00:02");
    table.noteMLD(mac("02:11:22:33:77:50"), other, std::nullopt);
    EXPECT_EQ(table.mlds.at(other), (APMLD{other, {}}));
    // An entry's earlier link ID serves when the call brings none.
    table.noteMLD(bssA, other, std::nullopt);
    // The link ID 1 kept from bssA's first beacon places it under the new AP MLD.
    EXPECT_EQ(table.entry(bssA)->mld, other);
    EXPECT_EQ(table.mlds.at(other).links, (std::map<std::int64_t, MACAddress>{{1, bssA}}));
}

TEST(BSSTable, RestartListeningAfterADeafStretch) {
    BSSTable table;
    // No frame has been heard yet, so there is no frequency whose span could restart, and the call
    // must not make one up.
    table.restartListening(Radio::capA, 5.0);
    EXPECT_TRUE(table.listeningSince.empty());

    table.add(FrameBuilder(FrameType::ack).ra(station).time(1.0).frequency(5180), Radio::capA);
    table.restartListening(Radio::capA, 5.0);
    EXPECT_EQ(table.listeningSince.at(Listening{Radio::capA, 5180}), 5.0);
    // A restart moves the start forward only, here from 1.0 to 5.0 s. Going back to 4.0 s would
    // count part of the deaf stretch as listening time.
    table.restartListening(Radio::capA, 4.0);
    EXPECT_EQ(table.listeningSince.at(Listening{Radio::capA, 5180}), 5.0);
    // capB has heard nothing, and the frequency known for capA is not borrowed for it.
    table.restartListening(Radio::capB, 9.0);
    EXPECT_FALSE(table.listeningSince.contains(Listening{Radio::capB, 5180}));
}

TEST(BSSTable, SortedByBandChannelAndBSSID) {
    BSSTable table;
    const auto put = [&](const char* bssid, std::optional<ChannelInfo> channel) {
        BSSEntry entry(mac(bssid), 0);
        entry.channel = channel;
        table.entries.emplace(entry.bssid, entry);
    };
    put("02:00:00:00:00:06", ChannelInfo::make(Band::ghz6, 1, 20));
    put("02:00:00:00:00:05", std::nullopt);
    put("02:00:00:00:00:04", ChannelInfo::make(Band::ghz5, 149, 20));
    put("02:00:00:00:00:03", ChannelInfo::make(Band::ghz5, 36, 20));
    put("02:00:00:00:00:02", ChannelInfo::make(Band::ghz24, 11, 20));
    put("02:00:00:00:00:01", ChannelInfo::make(Band::ghz5, 36, 20));
    std::vector<std::string> order;
    for (const auto& e : table.sortedEntries()) order.push_back(e.bssid.description());
    // The band comes first, then the primary, and the BSSID settles the tie on channel 36, where
    // the one ending in 01 precedes 03 though it was put in last. The entry without a channel is
    // expected after the 5 GHz ones and before the 6 GHz one, not at either end.
    EXPECT_EQ(order, (std::vector<std::string>{"02:00:00:00:00:02", "02:00:00:00:00:01", "02:00:00:00:00:03",
                                               "02:00:00:00:00:04", "02:00:00:00:00:05", "02:00:00:00:00:06"}));
}
