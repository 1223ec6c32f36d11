/*
 * Checks the per-second record of group-addressed data frames for each known AP. Frames enter
 * through add() with a table of APs, are filed under the whole second of their capture time, and
 * count() totals them over a window. An AP is listed in a second as soon as it is heard, even with
 * nothing to count, so the number of seconds tells how long it was observed. Further tests cover
 * copies that share storage, the addition of counts and their JSON form.
 */
#include "analysis/GroupTraffic.hpp"

#include "FrameBuilder.hpp"
#include "host/Error.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using testing::FrameBuilder;
using testing::mac;
namespace FrameType = testing::FrameType;

const MACAddress ap = mac("02:00:00:00:00:50");
const MACAddress alias = mac("02:00:00:00:00:51");
const MACAddress unknownAP = mac("02:00:00:00:00:99");
const MACAddress client = mac("02:00:00:00:00:01");
const MACAddress broadcast = mac("ff:ff:ff:ff:ff:ff");
const MACAddress multicast = mac("01:00:5e:00:00:fb");

// add() counts only APs found in this table. unknownAP has no entry, so its frames must change
// nothing.
const std::map<MACAddress, BSSEntry> entries{{ap, BSSEntry(ap, 0)}, {alias, BSSEntry(alias, 0)}};

// A group-addressed data frame from an AP, 100 bytes on the air plus the FCS, in 5 GHz.
FrameBuilder groupFrame(MACAddress from, double time, MACAddress to = broadcast) {
    auto b = FrameBuilder::data(to, from, from, FrameType::data);
    // No rate is set, so a frame used as it comes from here counts under withoutRate and adds no
    // airtime.
    b.time(time).frequency(5180);
    return b;
}
// At OFDM rates 104 bytes are 832 bits, 854 with service and tail bits. At 6 Mbit/s, 24 bits a
// symbol, that is 36 symbols of 4 µs plus 20 µs of preamble, 164 µs; at 24 Mbit/s, 96 bits a
// symbol, it is 9 symbols, 56 µs.
FrameBuilder ofdm(FrameBuilder b, double mbps) { return std::move(b.phy(5).dataRate(mbps)); }
// Makes an AP heard in a second without adding to its group frames.
Frame unicast(MACAddress from, double time) { return FrameBuilder::data(client, from, from).time(time); }

// seconds defaults to 0 because the counters stored per second leave it at 0; the total returned
// by GroupTraffic::count() fills it in.
GroupTraffic::Count count(std::int64_t frames, std::int64_t airtime, std::int64_t withoutRate,
                          std::optional<double> slowest, std::int64_t seconds = 0) {
    return {frames, airtime, withoutRate, slowest, seconds};
}

} // namespace

TEST(GroupTrafficTest, AnAPsGroupFramesAreCountedPerSecondBesideTheSecondsItWasHeard) {
    GroupTraffic traffic;
    // Second 12: a broadcast at 6 Mbit/s (164 µs for 104 bytes), a multicast at 24 Mbit/s
    // (56 µs), one frame without a radiotap rate, and a frame to the client, which counts nothing.
    traffic.add(ofdm(groupFrame(ap, 12.7), 6), entries);
    traffic.add(ofdm(groupFrame(ap, 12.8, multicast), 24), entries);
    traffic.add(groupFrame(ap, 12.9), entries);
    traffic.add(unicast(ap, 12.95), entries);
    // A group frame of an AP the table does not know is not counted.
    traffic.add(ofdm(groupFrame(unknownAP, 12.9), 1), entries);
    // Second 13: the AP only heard.
    traffic.add(unicast(ap, 13.2), entries);
    // Second 14: a management frame to the broadcast address is no group data frame.
    traffic.add(FrameBuilder::beacon(ap).time(14.1).dataRate(1.0).phy(4), entries);

    using Counts = std::map<MACAddress, GroupTraffic::Count>;
    // In second 12 the frame without a rate adds to frames and withoutRate but not to the airtime
    // of 220 µs. Seconds 13 and 14 list the AP with an empty count, which says heard but silent
    // towards the group.
    const std::vector<GroupTraffic::Second> expected{
        {12, Counts{{ap, count(3, 164 + 56, 1, 6.0)}}, {}},
        {13, Counts{{ap, GroupTraffic::Count{}}}, {}},
        {14, Counts{{ap, GroupTraffic::Count{}}}, {}},
    };
    EXPECT_EQ(traffic.seconds.toVector(), expected);
    // Three seconds, although group frames fell into only one of them.
    EXPECT_EQ(traffic.count(ap, {}, std::nullopt), count(3, 220, 1, 6.0, 3));
}

TEST(GroupTrafficTest, AFrameOfAnAlreadyCountedSecondLeavesTheCopiesShared) {
    GroupTraffic traffic;
    traffic.add(groupFrame(ap, 5.1), entries);
    // The copy shares its storage with the original until one of them has to write.
    const GroupTraffic snapshot = traffic;
    traffic.add(unicast(ap, 5.5), entries);
    traffic.add(FrameBuilder(FrameType::ack).ra(ap).time(5.6), entries); // no transmitter
    // Neither frame may cause a write: the AP is already listed in second 5, and the ACK names no
    // transmitter.
    EXPECT_TRUE(traffic.seconds.sharesTailWith(snapshot.seconds));
    // The next group frame changes the counter and leaves the snapshot as it was.
    traffic.add(groupFrame(ap, 5.7), entries);
    EXPECT_EQ(traffic.seconds.front().counts->at(ap).frames, 2);
    EXPECT_EQ(snapshot.seconds.front().counts->at(ap).frames, 1);
}

TEST(GroupTrafficTest, AnAPHeardBeforeItsGroupFramesIsCountedOnceInItsSecond) {
    // In order and late: heard first, then a group frame, then heard again; and an alias heard
    // alone in a second of its own, late.
    GroupTraffic traffic;
    traffic.add(unicast(ap, 20.1), entries);
    traffic.add(unicast(alias, 20.2), entries);
    // The AP is already listed as heard in second 20, so this frame has to turn that entry into a
    // counted one, and the next unicast frame must not reset it.
    traffic.add(groupFrame(ap, 20.5), entries);
    traffic.add(unicast(ap, 20.7), entries);
    traffic.add(unicast(ap, 21.1), entries);
    // Arrives after second 21 was opened and must create second 19 in front of it.
    traffic.add(unicast(alias, 19.5), entries);
    traffic.add(groupFrame(alias, 21.5), entries);
    using Counts = std::map<MACAddress, GroupTraffic::Count>;
    const std::vector<GroupTraffic::Second> expected{
        {19, Counts{{alias, GroupTraffic::Count{}}}, {}},
        {20, Counts{{ap, count(1, 0, 1, std::nullopt)}, {alias, GroupTraffic::Count{}}}, {}},
        {21, Counts{{ap, GroupTraffic::Count{}}, {alias, count(1, 0, 1, std::nullopt)}}, {}},
    };
    EXPECT_EQ(traffic.seconds.toVector(), expected);
    EXPECT_EQ(traffic.count(ap, {}, std::nullopt), count(1, 0, 1, std::nullopt, 2));
    // The alias adds second 19, and seconds where both were heard count once, giving 3. Its own
    // group frame in second 21 is not added: frames stays 1.
    EXPECT_EQ(traffic.count(ap, {alias}, std::nullopt), count(1, 0, 1, std::nullopt, 3));
    // The window leaves out second 19, so the alias is heard in 20 and 21 only.
    EXPECT_EQ(traffic.count(alias, {}, TimeWindow{20, 22}), count(1, 0, 1, std::nullopt, 2));
}

TEST(GroupTrafficTest, LateFramesAreInsertedInTheirSecond) {
    GroupTraffic traffic;
    for (const double t : {20.5, 15.5, 17.5, 15.9, 30.0})
        traffic.add(groupFrame(ap, t), entries);
    std::vector<std::int64_t> order;
    for (const auto& second : traffic.seconds) order.push_back(second.second);
    // Five frames make four seconds, since 15.5 and 15.9 share one although another second arrived
    // between them.
    EXPECT_EQ(order, (std::vector<std::int64_t>{15, 17, 20, 30}));
    EXPECT_EQ(traffic.seconds.front().counts->at(ap).frames, 2);
    // A capture time that has no whole second is counted nowhere.
    traffic.add(groupFrame(ap, std::numeric_limits<double>::quiet_NaN()), entries);
    // Finite, but far beyond a 64-bit second; converting it to an integer would be undefined
    // behaviour.
    traffic.add(groupFrame(ap, 1e300), entries);
    EXPECT_EQ(traffic.seconds.size(), 4u);
}

TEST(GroupTrafficTest, AWindowsTotalTakesTheSecondsThatStartInIt) {
    GroupTraffic traffic;
    // The AP is heard in seconds 10 to 14 and sends group frames in 11 and 13; only its alias is
    // heard in second 15.
    for (const double t : {10.5, 12.5, 14.5}) traffic.add(unicast(ap, t), entries);
    traffic.add(ofdm(groupFrame(ap, 11.5), 24), entries);
    traffic.add(ofdm(groupFrame(ap, 13.5), 6), entries);
    traffic.add(unicast(alias, 15.5), entries);

    struct Case {
        std::string what;
        std::optional<TimeWindow> window;
        std::set<MACAddress> aliases;
        GroupTraffic::Count total;
    };
    // A second belongs to a window when its start does, the window's end excluded. Second 10
    // starts before 10.2 and is left out. The frame at 13.5 counts in [13.0, 13.5) because its
    // second starts at 13.0.
    const std::vector<Case> cases{
        {"the whole session", std::nullopt, {}, count(2, 56 + 164, 0, 6.0, 5)},
        {"the alias is heard in one more second", std::nullopt, {alias}, count(2, 56 + 164, 0, 6.0, 6)},
        {"[10.2, 13.0) holds seconds 11 and 12", TimeWindow{10.2, 13.0}, {}, count(1, 56, 0, 24.0, 2)},
        {"[13.0, 13.5) holds second 13", TimeWindow{13.0, 13.5}, {}, count(1, 164, 0, 6.0, 1)},
        {"a window before the capture", TimeWindow{0, 5}, {alias}, GroupTraffic::Count{}},
        {"a window of NaN", TimeWindow{std::nan(""), 20}, {}, GroupTraffic::Count{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(traffic.count(ap, c.aliases, c.window), c.total);
    }
}

TEST(GroupTrafficTest, CountsAddFramesAndKeepTheSlowerRate) {
    struct Case {
        std::string what;
        GroupTraffic::Count a;
        GroupTraffic::Count b;
        GroupTraffic::Count sum;
    };
    // add() leaves the seconds of the left side alone: 3 and 4 give 3. A missing rate gives way to
    // a present one. When frames is stuck at its maximum, the airtime beside it still adds up, 1 +
    // 1 = 2.
    const std::vector<Case> cases{
        {"both rates", count(1, 10, 0, 24.0, 3), count(2, 20, 1, 6.0, 4), count(3, 30, 1, 6.0, 3)},
        {"one rate", count(1, 10, 1, std::nullopt), count(1, 5, 0, 12.0), count(2, 15, 1, 12.0)},
        {"no rate", count(1, 0, 1, std::nullopt), count(1, 0, 1, std::nullopt), count(2, 0, 2, std::nullopt)},
        {"sums stop at the end of the range", count(std::numeric_limits<std::int64_t>::max(), 1, 0, std::nullopt),
         count(1, 1, 0, std::nullopt), count(std::numeric_limits<std::int64_t>::max(), 2, 0, std::nullopt)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = c.a;
        a.add(c.b);
        EXPECT_EQ(a, c.sum);
    }
}

TEST(GroupTrafficTest, CountsRoundTripThroughJSON) {
    const auto withRate = count(4, 900, 1, 5.5, 7);
    EXPECT_EQ(nlohmann::json(withRate),
              nlohmann::json::parse(R"({"frames":4,"airtime":900,"withoutRate":1,"slowestRate":5.5,"seconds":7})"));
    EXPECT_EQ(nlohmann::json(withRate).get<GroupTraffic::Count>(), withRate);
    // An absent rate is written as no key at all, and a text without the key reads back as absent.
    EXPECT_FALSE(nlohmann::json(count(1, 0, 1, std::nullopt)).contains("slowestRate"));
    EXPECT_EQ(nlohmann::json::parse(R"({"frames":1,"airtime":0,"withoutRate":1,"seconds":0})").get<GroupTraffic::Count>(),
              count(1, 0, 1, std::nullopt));

    // All four texts are valid JSON, so the failure comes from the conversion: a missing frames, a
    // fraction where an integer belongs, a rate given as a string, and an array in place of an
    // object.
    for (const char* bad : {R"({"airtime":0,"withoutRate":1,"seconds":0})",
                            R"({"frames":1.5,"airtime":0,"withoutRate":1,"seconds":0})",
                            R"({"frames":1,"airtime":0,"withoutRate":1,"seconds":0,"slowestRate":"6"})", "[]"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(nlohmann::json::parse(bad).get<GroupTraffic::Count>(), JSONDecodingError);
    }
}

} // namespace veltrane
