/*
 * Checks the capB lock for a chosen roam target and the channel it falls back on.
 * LockPlanner::targetLock looks among the heard BSSs for one on the target's primary frequency,
 * leaving out the serving BSS and, where the serving SSID is known, other SSIDs; radios named by
 * the target narrow the choice further. The strongest match wins and brings its own channel.
 * Without a match the lock holds just the channel that channelInfo makes of the target, and a
 * frequency outside the supported bands gives no lock.
 */
#include "live/plan/locks/LockPlanner.hpp"

#include "VeltraneKit/live/plan/locks/HeardBSS.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using Reason = LockProposal::Reason;
using Warning = LockProposal::Warning;

using testing::mac;

const MACAddress serving = mac("02:aa:00:00:00:10");
// The target's radio is not itself a heard BSS. The address ending in 53 matches it because only
// the low nibble of the last octet differs; the other one differs in the fifth octet.
const MACAddress radio = mac("02:11:22:33:44:50");
const MACAddress sameRadio = mac("02:11:22:33:44:53");
const MACAddress otherRadio = mac("02:11:22:33:45:50");

const ChannelInfo ch36 = ChannelInfo::make(Band::ghz5, 36, 20, 5180);
const ChannelInfo ch36wide = ChannelInfo::make(Band::ghz5, 36, 80, 5210);

// The map is sorted by address, and this order decides which BSS counts as the first when scores
// are equal.
struct Entries {
    std::map<MACAddress, BSSEntry> entries;

    BSSEntry& bss(MACAddress bssid, std::optional<std::string> name, std::optional<ChannelInfo> channel,
                  std::vector<std::int64_t> samples = {-60}) {
        return entries.insert_or_assign(bssid, testing::heardBSS(bssid, name, channel, samples)).first->second;
    }
    std::optional<LockProposal::Lock> lock(const RoamTarget& target) const {
        return LockPlanner::targetLock(target, serving, entries);
    }
    std::optional<MACAddress> picked(const RoamTarget& target) const {
        const auto found = lock(target);
        // An empty result could mean no lock or a lock without a BSSID. This expectation fails in
        // the first case, so the tests may read an empty result as a lock on the channel alone.
        EXPECT_TRUE(found);
        if (!found) return std::nullopt;
        return found->bssid();
    }
};

RoamTarget at(int primaryMHz, std::vector<MACAddress> radios = {}, std::optional<int> width = std::nullopt) {
    return RoamTarget{SweepChannel{primaryMHz, width, std::nullopt}, std::string("Lab"), std::move(radios)};
}

TEST(TargetLock, TheBSSOfTheTargetsRadio) {
    Entries e;
    e.bss(serving, "Campus", ChannelInfo::make(Band::ghz5, 44, 20, 5220));
    // At -40 dBm this is the stronger BSS by 30 dB, yet it must lose: matching the target's radio
    // comes before signal strength.
    e.bss(otherRadio, "Campus", ch36, {-40});
    e.bss(sameRadio, "Campus", ch36, {-70});
    const auto lock = e.lock(at(5180, {radio}));
    ASSERT_TRUE(lock);
    EXPECT_EQ(*lock, LockProposal::Lock(Radio::capB, sameRadio, ch36, Reason::Chosen{"Lab"}));

    // The BSS of the other radio is still there and still on 5180 MHz, but it must not step in for
    // the missing one.
    e.entries.erase(sameRadio);
    const auto channelOnly = e.lock(at(5180, {radio}));
    ASSERT_TRUE(channelOnly);
    EXPECT_EQ(channelOnly->bssid(), std::nullopt) << "no BSS of the target's radio: the channel alone";
    EXPECT_EQ(channelOnly->channel(), ch36);
}

TEST(TargetLock, TheStrongestWithoutRadios) {
    const MACAddress a = mac("02:bb:00:00:00:01");
    const MACAddress b = mac("02:bb:00:00:00:02");
    const MACAddress c = mac("02:bb:00:00:00:03");
    Entries e;
    e.bss(serving, "Campus", ch36);
    e.bss(a, "Campus", ch36, {-61});
    e.bss(b, "Campus", ch36, {-55, -59});
    EXPECT_EQ(e.picked(at(5180)), b) << "-57 dBm over -61 dBm";

    e.bss(a, "Campus", ch36, {});
    // One step above the -200 that stands for no samples, so even the faintest heard BSS beats an
    // unheard one.
    e.bss(b, "Campus", ch36, {-199});
    EXPECT_EQ(e.picked(at(5180)), b) << "without samples a BSS scores -200";
    e.bss(b, "Campus", ch36, {});
    e.bss(c, "Campus", ch36, {});
    EXPECT_EQ(e.picked(at(5180)), a) << "all without samples: the first";

    // A 40 MHz BSS that duplicates its beacons spreads them over twice the width: +3.01 dB.
    const ChannelInfo ch36at40 = ChannelInfo::make(Band::ghz5, 36, 40, 5190);
    // The score of a is -59 + 3.01 = -55.99, just above the -56 of b. The third BSS is as wide but
    // does not duplicate its beacons, so it gets no bonus and stays at -56.
    e.bss(a, "Campus", ch36at40, {-59}).duplicateBeacon = true;
    e.bss(b, "Campus", ch36, {-56});
    e.bss(c, "Campus", ch36at40, {-56}).duplicateBeacon = false;
    EXPECT_EQ(e.picked(at(5180)), a);
    // Without duplication a falls back to -59, and b and c are level at -56.
    e.bss(a, "Campus", ch36at40, {-59}).duplicateBeacon = false;
    EXPECT_EQ(e.picked(at(5180)), b) << "an equal score keeps the first";
}

TEST(TargetLock, NeverTheServingBSSAndOnlyItsSSID) {
    const MACAddress guest = mac("02:bb:00:00:00:01");
    Entries e;
    e.bss(serving, "Campus", ch36, {-30});
    EXPECT_EQ(e.picked(at(5180)), std::nullopt) << "the serving BSS on its own frequency is left out";
    // Naming the serving radio as the target does not lift the exclusion.
    EXPECT_EQ(e.picked(at(5180, {serving})), std::nullopt);

    e.bss(guest, "Guests", ch36, {-30});
    EXPECT_EQ(e.picked(at(5180)), std::nullopt) << "another SSID than the serving one";
    e.bss(guest, std::nullopt, ch36, {-30});
    EXPECT_EQ(e.picked(at(5180)), std::nullopt) << "no SSID at all";

    // With the serving entry gone there is no SSID to compare with, so the filter is dropped
    // instead of rejecting every BSS.
    e.entries.erase(serving);
    EXPECT_EQ(e.picked(at(5180)), guest) << "without a serving SSID any SSID";
    e.bss(serving, std::nullopt, ch36);
    EXPECT_EQ(e.picked(at(5180)), guest) << "a serving BSS without an SSID compares none";
}

TEST(TargetLock, FollowsThePickedBSSsChannel) {
    Entries e;
    e.bss(serving, "Campus", ChannelInfo::make(Band::ghz5, 149, 20, 5745));
    e.bss(sameRadio, "Campus", ch36wide);
    // The target asks for 20 MHz, but the BSS uses 80 MHz; following the target would miss most of
    // its channel.
    const auto lock = e.lock(at(5180, {radio}, 20));
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->channel(), ch36wide);
    EXPECT_EQ(lock->monitorWidth(), 80);
    EXPECT_EQ(lock->monitorCenter1MHz(), 5210);
}

TEST(TargetLock, ChannelOnly) {
    struct Case {
        const char* name;
        SweepChannel channel;
        std::optional<ChannelInfo> expected;
        std::optional<int> monitorCenter;
        std::vector<Warning> warnings;
    };
    // At 2412 MHz with 40 MHz the second half could not be told from the primary, so the centre
    // stays open. At 6135 MHz with 320 MHz the full channel is open as well, but the 160 MHz block
    // around the primary is not, hence 6185. A width of 0 is read as 20 MHz.
    const Case cases[] = {
        {"5180", {5180, std::nullopt, std::nullopt}, ChannelInfo::make(Band::ghz5, 36, 20, 5180), 5180, {}},
        {"2412 at 40", {2412, 40, std::nullopt}, ChannelInfo::make(Band::ghz24, 1, 40), std::nullopt,
         {Warning::USB3NoiseOn24GHz{}}},
        {"4900", {4900, std::nullopt, std::nullopt}, std::nullopt, std::nullopt, {}},
        {"5180 at width 0", {5180, 0, std::nullopt}, ChannelInfo::make(Band::ghz5, 36, 20, 5180), 5180, {}},
        {"6 GHz at 320", {6135, 320, std::nullopt}, ChannelInfo::make(Band::ghz6, 37, 320), 6185,
         {Warning::NarrowerThanBSS{320, 160}}},
    };
    // Nothing was heard, so each lock here rests on the target's channel alone, without a BSSID.
    const Entries e;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lock = e.lock(RoamTarget{c.channel, std::nullopt, {}});
        if (!c.expected) {
            EXPECT_FALSE(lock);
            continue;
        }
        ASSERT_TRUE(lock);
        EXPECT_EQ(lock->radio(), Radio::capB);
        EXPECT_EQ(lock->bssid(), std::nullopt);
        EXPECT_EQ(lock->channel(), *c.expected);
        EXPECT_EQ(lock->monitorCenter1MHz(), c.monitorCenter);
        EXPECT_EQ(lock->warnings(), c.warnings);
        EXPECT_EQ(lock->reason(), Reason(Reason::Chosen{}));
    }
}

SweepChannel sweep(int primaryMHz, std::optional<int> width = std::nullopt, std::optional<int> center = std::nullopt) {
    return SweepChannel{primaryMHz, width, center};
}

TEST(ChannelInfoOfASweepChannel, Table) {
    struct Case {
        SweepChannel sweep;
        std::optional<ChannelInfo> expected;
    };
    // Numbers come from whole steps of 5 MHz with the rest cut off: 5183 gives 36, and 5926 gives
    // -4, from -24 / 5. 2484 and 5935 MHz stand outside that rule as channels 14 and 2. A given
    // centre is kept even if it does not fit; a missing one is worked out where the width allows,
    // such as 5815 for 160 MHz at 5745. The pairs 5149 and 5150, 5925 and 5926, 7125 and 7126 mark
    // the band edges.
    const Case cases[] = {
        {sweep(2412), ChannelInfo::make(Band::ghz24, 1, 20, 2412)},
        {sweep(2484), ChannelInfo::make(Band::ghz24, 14, 20, 2484)},
        {sweep(2401), ChannelInfo::make(Band::ghz24, -1, 20, 2401)}, // off the grid: the centre as given
        {sweep(2495), ChannelInfo::make(Band::ghz24, 17, 20, 2495)},
        {sweep(2400), std::nullopt},
        {sweep(5149), std::nullopt},
        {sweep(5150), ChannelInfo::make(Band::ghz5, 30, 20, 5150)},
        {sweep(5183, 80), ChannelInfo::make(Band::ghz5, 36, 80, 5210)},
        {sweep(5180, 80, 5190), ChannelInfo::make(Band::ghz5, 36, 80, 5190)},
        {sweep(5745, 160), ChannelInfo::make(Band::ghz5, 149, 160, 5815)},
        {sweep(5925), ChannelInfo::make(Band::ghz5, 185, 20, 5925)},
        {sweep(5926), ChannelInfo::make(Band::ghz6, -4, 20, 5926)},
        {sweep(5935), ChannelInfo::make(Band::ghz6, 2, 20, 5935)},
        {sweep(5955, 40), ChannelInfo::make(Band::ghz6, 1, 40, 5965)},
        {sweep(7125), ChannelInfo::make(Band::ghz6, 235, 20, 7125)},
        {sweep(7126), std::nullopt},
        {sweep(5180, -20), ChannelInfo::make(Band::ghz5, 36, 20, 5180)},
        {sweep(5955, 0, 5960), ChannelInfo::make(Band::ghz6, 1, 20, 5960)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sweep.argument());
        EXPECT_EQ(channelInfo(c.sweep), c.expected);
    }
}

} // namespace
} // namespace veltrane
