#include "analysis/OtherStations.hpp"

#include "FrameBuilder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using testing::FrameBuilder;
using testing::mac;
namespace FrameType = testing::FrameType;

const MACAddress clientAP = mac("02:00:00:00:00:50");
const MACAddress sameRadio = mac("02:00:00:00:00:5f");  // differs from the client's AP in the low 4 bits
const MACAddress otherRadio = mac("02:00:00:00:00:60"); // does not
const MACAddress client = mac("02:00:00:00:00:01");
const MACAddress neighbour = mac("02:00:00:00:00:02");
const MACAddress second = mac("02:00:00:00:00:03");

std::vector<std::uint8_t> bitmap(std::initializer_list<int> set) {
    std::vector<std::uint8_t> b(8, 0);
    for (const int i : set) b[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(1u << (i % 8));
    return b;
}

// A compressed Block Ack from `from` to `to` for the MPDUs of TID 0 from sequence `start` on.
Frame blockAck(MACAddress from, MACAddress to, double time, std::int64_t start, std::initializer_list<int> bits) {
    return FrameBuilder(FrameType::blockAck).time(time).ta(from).ra(to).compressedBlockAck(0, start, bitmap(bits));
}

BlockAckCounts uplink(std::int64_t blockAcks, std::int64_t delivered, std::int64_t failed) {
    BlockAckCounts c;
    c.blockAcks = blockAcks;
    c.delivered = delivered;
    c.failed = failed;
    return c;
}

std::map<MACAddress, BSSEntry> table(std::initializer_list<MACAddress> bssids) {
    std::map<MACAddress, BSSEntry> entries;
    for (const auto bssid : bssids) entries.emplace(bssid, BSSEntry(bssid, 0));
    return entries;
}

} // namespace

TEST(OtherStationsTest, TheAPsBlockAcksToItsOtherStationsCountTheirUplink) {
    const auto entries = table({clientAP});
    OtherStations others;
    // The neighbour's uplink: three of four MPDUs delivered, then two more.
    others.add(blockAck(clientAP, neighbour, 1.2, 100, {0, 1, 3}), {client}, entries);
    others.add(blockAck(clientAP, neighbour, 1.4, 104, {0, 1}), {client}, entries);
    // Frames that belong to nobody here.
    others.add(blockAck(clientAP, client, 1.5, 10, {0}), {client}, entries);              // the client's own
    others.add(blockAck(neighbour, second, 1.5, 10, {0}), {client}, entries);             // station to station
    others.add(blockAck(clientAP, mac("ff:ff:ff:ff:ff:ff"), 1.5, 10, {0}), {client}, entries); // group receiver
    others.add(FrameBuilder::management(FrameType::deauthentication, second, clientAP, clientAP).time(1.6).reasonCode(3),
               {client}, entries);
    others.add(FrameBuilder::data(neighbour, clientAP, clientAP).time(1.7).sequence(5), {client}, entries);

    ASSERT_EQ(others.trackers->size(), 1u);
    EXPECT_TRUE(others.trackers->contains({clientAP, neighbour}));
    const std::map<MACAddress, BlockAckCounts> expected{{neighbour, uplink(2, 5, 1)}};
    EXPECT_EQ(others.blockAckCounts(std::nullopt, clientAP, entries.at(clientAP), entries), expected);
    // A window holds the buckets that start in it.
    EXPECT_EQ(others.blockAckCounts(TimeWindow{0, 1}, clientAP, entries.at(clientAP), entries).size(), 0u);
    EXPECT_EQ(others.blockAckCounts(TimeWindow{1, 2}, clientAP, entries.at(clientAP), entries), expected);
}

TEST(OtherStationsTest, ABlockAckBetweenTwoBSSsCreatesNoTracker) {
    const auto entries = table({clientAP, sameRadio});
    OtherStations others;
    others.add(blockAck(clientAP, sameRadio, 1, 0, {0}), {client}, entries);
    // A Block Ack from a station the table does not hold.
    others.add(blockAck(otherRadio, neighbour, 1, 0, {0}), {client}, entries);
    EXPECT_TRUE(others.trackers->empty());
}

TEST(OtherStationsTest, ASuccessfulReassociationDropsTheStationsFlows) {
    const auto entries = table({clientAP});
    const auto response = [](std::int64_t status) {
        return FrameBuilder::management(FrameType::reassociationResponse, neighbour, clientAP, clientAP)
            .time(2)
            .statusCode(status);
    };
    for (const auto& [status, kept] : {std::pair{0, false}, std::pair{17, true}}) {
        SCOPED_TRACE(status);
        OtherStations others;
        others.add(blockAck(clientAP, neighbour, 1, 100, {0}), {client}, entries);
        const auto& tracker = *others.trackers->at({clientAP, neighbour});
        const auto flow = tracker.flowKey(neighbour, clientAP, 0);
        ASSERT_NE(tracker.flow(flow), nullptr);
        others.add(response(status), {client}, entries);
        EXPECT_EQ(others.trackers->at({clientAP, neighbour})->flow(flow) != nullptr, kept);
        // The counts settled so far stay.
        EXPECT_EQ(others.blockAckCounts(std::nullopt, clientAP, std::nullopt, entries).at(neighbour).delivered, 1);
    }
}

TEST(OtherStationsTest, StationsOfTheClientAPsRadioAreCountedAndSummedOverItsBSSs) {
    // Trackers of three APs; the neighbour is acknowledged by the client's AP and by the other BSS
    // of its radio, the second station only by an AP of another radio.
    const auto allKnown = table({clientAP, sameRadio, otherRadio});
    OtherStations others;
    others.add(blockAck(clientAP, neighbour, 1, 0, {0, 1}), {client}, allKnown);
    others.add(blockAck(sameRadio, neighbour, 1, 50, {0, 2}), {client}, allKnown);
    others.add(blockAck(otherRadio, second, 1, 0, {0}), {client}, allKnown);

    // A nontransmitted BSS of the client's radio whose address is far from the client AP's.
    const MACAddress nontransmitted = mac("06:00:00:00:00:60");
    auto withMBSSID = allKnown;
    withMBSSID.emplace(nontransmitted, BSSEntry(nontransmitted, 0));
    withMBSSID.at(nontransmitted).transmittedBSSID = clientAP;
    others.add(blockAck(nontransmitted, second, 1, 0, {0}), {client}, withMBSSID);

    struct Case {
        std::string what;
        std::optional<BSSEntry> clientEntry;
        std::map<MACAddress, BSSEntry> entries;
        std::map<MACAddress, BlockAckCounts> counts;
    };
    const std::vector<Case> cases{
        {"without table entries, by the low four bits", std::nullopt, {},
         {{neighbour, uplink(2, 4, 1)}}},
        {"with entries, by the transmitted BSSID or the low four bits", withMBSSID.at(clientAP), withMBSSID,
         {{neighbour, uplink(2, 4, 1)}, {second, uplink(1, 1, 0)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(others.blockAckCounts(std::nullopt, clientAP, c.clientEntry, c.entries), c.counts);
    }
    // A caller's own test picks the trackers.
    const auto ofOtherRadio = others.uplinkCounts(std::nullopt, [](MACAddress ap) { return ap == otherRadio; });
    EXPECT_EQ(ofOtherRadio, (std::map<MACAddress, BlockAckCounts>{{second, uplink(1, 1, 0)}}));
}

TEST(OtherStationsTest, CopiesShareTheTrackersUntilOneOfThemChanges) {
    const auto entries = table({clientAP});
    OtherStations others;
    others.add(blockAck(clientAP, neighbour, 1, 0, {0}), {client}, entries);
    others.add(blockAck(clientAP, second, 1, 0, {0}), {client}, entries);
    const OtherStations snapshot = others;
    others.add(blockAck(clientAP, neighbour, 2, 1, {0}), {client}, entries);
    EXPECT_FALSE(others.trackers.sharesBoxWith(snapshot.trackers));
    // Only the tracker the frame touched was cloned.
    EXPECT_TRUE(others.trackers->at({clientAP, second}).sharesBoxWith(snapshot.trackers->at({clientAP, second})));
    EXPECT_EQ(snapshot.blockAckCounts(std::nullopt, clientAP, std::nullopt, entries).at(neighbour).delivered, 1);
    EXPECT_EQ(others.blockAckCounts(std::nullopt, clientAP, std::nullopt, entries).at(neighbour).delivered, 2);
    EXPECT_FALSE(others == snapshot);
}

TEST(OtherStationsTest, AnAPFullOfStationsLetsTheOneHeardLongestAgoGiveWay) {
    // A flood of forged stations, each acknowledged once, around a neighbour the AP goes on
    // acknowledging: the flood replaces its own oldest, never the neighbour, and stays bounded.
    const auto entries = table({clientAP, otherRadio});
    OtherStations others;
    const auto forged = [](std::size_t i) { return MACAddress(0x0A'00'00'00'00'00ull + i); };
    others.add(blockAck(clientAP, neighbour, 1, 0, {0}), {client}, entries);
    others.add(blockAck(otherRadio, second, 1, 0, {0}), {client}, entries);
    const std::size_t flood = OtherStations::stationsOfAnAP + 10;
    for (std::size_t i = 0; i < flood; ++i) {
        const double time = 2.0 + static_cast<double>(i) * 0.01;
        others.add(blockAck(clientAP, forged(i), time, 0, {0}), {client}, entries);
        others.add(blockAck(clientAP, neighbour, time, static_cast<std::int64_t>(i + 1), {0}), {client}, entries);
    }
    const auto ofClientAP = std::count_if(others.trackers->begin(), others.trackers->end(),
                                          [](const auto& entry) { return entry.first.ap == clientAP; });
    EXPECT_EQ(static_cast<std::size_t>(ofClientAP), OtherStations::stationsOfAnAP);
    EXPECT_EQ(others.trackers->size(), OtherStations::stationsOfAnAP + 1);
    EXPECT_TRUE(others.trackers->contains({clientAP, neighbour}));
    EXPECT_TRUE(others.trackers->contains({otherRadio, second})); // another AP's stations are its own
    EXPECT_TRUE(others.trackers->contains({clientAP, forged(flood - 1)}));
    EXPECT_FALSE(others.trackers->contains({clientAP, forged(0)}));
    EXPECT_EQ(others.blockAckCounts(std::nullopt, clientAP, std::nullopt, entries).at(neighbour).delivered,
              static_cast<std::int64_t>(flood) + 1);
}

} // namespace veltrane
