/*
 * Checks when ChainGap::find names one antenna chain of a radio as the weaker one, and how that
 * result reads as a sentence. The helpers build BSSs with a known sample count and mean on chains
 * 0 and 1, tableOf puts them into a BSSTable, and find's answer is compared with an expected gap
 * or with null. The cases move one limit at a time: BSSs are pooled into APs first, then the APs
 * with enough samples must agree on the gap.
 */
#include "panes/ChainGap.hpp"

#include "PaneFixtures.hpp"
#include "analysis/BSSTable.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane {
namespace {

using panes_test::mac;

SignalStats stats(int count, double mean) {
    SignalStats s;
    s.count = count;
    // The sum is derived from the mean, so dividing it by the count gives the mean back: 12
    // samples at −63 are stored as −756.
    s.sum = mean * count;
    return s;
}

// A BSS heard by capA with `samples` on each chain, chain 1 `gap` dB from chain 0 at −50 dBm.
BSSEntry bss(std::string_view bssid, int samples, double gap, int samples0 = -1) {
    BSSEntry entry(mac(bssid), 0);
    // A negative samples0 means the same count on both chains. With samples 30 and samples0 19,
    // chain 0 gets 19 samples and chain 1 gets 30.
    entry.chainSignal[Radio::capA][0] = stats(samples0 < 0 ? samples : samples0, -50);
    entry.chainSignal[Radio::capA][1] = stats(samples, -50 + gap);
    return entry;
}

ReducedNeighbor colocated(std::string_view bssid) {
    ReducedNeighbor n;
    n.bssid = mac(bssid);
    n.colocatedAP = true;
    return n;
}

BSSTable tableOf(const std::vector<BSSEntry>& entries) {
    BSSTable table;
    // Keyed by BSSID, so a repeated address would replace the earlier entry; the entries of one
    // case therefore need different addresses.
    for (const auto& e : entries) table.entries.insert_or_assign(e.bssid, e);
    return table;
}

std::optional<ChainGap> gap(std::int64_t weaker, double dB, std::int64_t aps) {
    ChainGap g;
    g.weaker = weaker;
    // Holds for chains 0 and 1 alone, the pair that is compared. The dB value is given as a
    // positive distance, whichever chain is weaker.
    g.stronger = 1 - weaker;
    g.dB = dB;
    g.aps = aps;
    return g;
}

// With 12 samples a BSS is too thin to count alone, while two pooled into one AP reach 24. The
// entry `other` supplies the second AP, without which even a well-sampled gap gives null.
TEST(ChainGap, GroupsBSSsIntoAPsBeforeJudgingTheGap) {
    // Neighbour lists that make two unrelated BSSIDs one AP, one rule at a time.
    auto reportsB = bss("02:00:00:00:10:00", 12, -13);
    reportsB.elements.mutate().reducedNeighbors = {colocated("06:00:00:00:20:00")};
    auto reportedB = bss("06:00:00:00:20:00", 12, -13);
    auto reportedA = bss("02:00:00:00:10:00", 12, -13);
    auto reportsA = bss("06:00:00:00:20:00", 12, -13);
    reportsA.elements.mutate().reducedNeighbors = {colocated("02:00:00:00:10:00")};
    auto bothC1 = bss("02:00:00:00:10:00", 12, -13);
    bothC1.elements.mutate().reducedNeighbors = {colocated("0a:00:00:00:30:00")};
    auto bothC2 = bss("06:00:00:00:20:00", 12, -13);
    bothC2.elements.mutate().reducedNeighbors = {colocated("0a:00:00:00:30:00")};
    auto notColocated = bothC2;
    // bothC2 also serves a case that needs its flag still set, so this change must stay in the
    // copy.
    notColocated.elements.mutate().reducedNeighbors.front().colocatedAP = false;
    auto mldA = bss("02:00:00:00:10:00", 12, -13);
    mldA.mld = mac("0e:00:00:00:40:00");
    auto mldB = bss("06:00:00:00:20:00", 12, -13);
    mldB.mld = mldA.mld;
    const auto other = bss("0a:00:00:00:50:00", 30, -13);

    struct Case {
        std::string name;
        std::vector<BSSEntry> entries;
        std::optional<ChainGap> result;
    };
    // The last cases sit close to the limits. 20 samples suffice and 19 drop the AP, leaving 2 of
    // 3. Gaps of 12 and 14 dB average to 13, but 12 and 16 lie too far apart. A single gap of 9.5
    // dB rejects the result although the other is 11.
    const std::vector<Case> cases{
        {"no chain signals", {BSSEntry(mac("02:00:00:00:10:00"), 0), BSSEntry(mac("06:00:00:00:20:00"), 0)}, std::nullopt},
        {"one AP", {bss("02:00:00:00:10:00", 30, -13)}, std::nullopt},
        {"low 4 bits differ: one AP of 24 samples",
         {bss("02:00:00:00:10:00", 12, -13), bss("02:00:00:00:10:01", 12, -13), other}, gap(1, 13, 2)},
        {"two separate 12-sample BSSs count for nothing",
         {bss("02:00:00:00:10:00", 12, -13), bss("06:00:00:00:20:00", 12, -13), other}, std::nullopt},
        {"one AP MLD", {mldA, mldB, other}, gap(1, 13, 2)},
        {"a member reports the candidate co-located", {reportsB, reportedB, other}, gap(1, 13, 2)},
        {"the candidate reports the member co-located", {reportedA, reportsA, other}, gap(1, 13, 2)},
        {"both report one co-located AP", {bothC1, bothC2, other}, gap(1, 13, 2)},
        {"a neighbour not co-located joins nothing", {bothC1, notColocated, other}, std::nullopt},
        {"chain 0 with 19 samples", {bss("02:00:00:00:10:00", 30, -13, 19), bss("06:00:00:00:20:00", 30, -13), other},
         gap(1, 13, 2)},
        {"chain 0 with 19 samples leaves one AP", {bss("02:00:00:00:10:00", 30, -13, 19), other}, std::nullopt},
        {"-12 and -14 dB", {bss("02:00:00:00:10:00", 20, -12), bss("06:00:00:00:20:00", 20, -14)}, gap(1, 13, 2)},
        {"spread of 4 dB", {bss("02:00:00:00:10:00", 20, -12), bss("06:00:00:00:20:00", 20, -16)}, std::nullopt},
        {"one gap below 10 dB", {bss("02:00:00:00:10:00", 20, -9.5), bss("06:00:00:00:20:00", 20, -11)}, std::nullopt},
        {"a positive mean names chain 0", {bss("02:00:00:00:10:00", 20, 11), bss("06:00:00:00:20:00", 20, 12)},
         gap(0, 11.5, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChainGap::find(Radio::capA, tableOf(c.entries)), c.result);
        // The entries hold chain signals for capA only, so a gap here would mean that one radio's
        // samples were used for another.
        EXPECT_EQ(ChainGap::find(Radio::capB, tableOf(c.entries)), std::nullopt);
    }
}

TEST(ChainGap, ChainsOtherThanZeroAndOneAreNotCompared) {
    std::vector<BSSEntry> entries{bss("02:00:00:00:10:00", 30, -13), bss("06:00:00:00:20:00", 30, -13)};
    for (auto& e : entries) {
        auto& chains = e.chainSignal[Radio::capA];
        chains[2] = chains[1];
        // Chains 1 and 2 remain with 30 samples each at −63 dBm. Without chain 0 there is nothing
        // to measure the 13 dB from.
        chains.erase(0);
    }
    EXPECT_EQ(ChainGap::find(Radio::capA, tableOf(entries)), std::nullopt);
}

// 12.5 tells rounding half up, which gives 13, from rounding half to even, which would give 12.
TEST(ChainGap, TheSentenceRoundsHalvesUp) {
    EXPECT_EQ(gap(1, 13, 2)->text(), "Chain 1 reads 13 dB below chain 0 on each of the 2 APs heard. "
                                     "The cause is the stick\u2019s antenna or its cable.");
    EXPECT_EQ(gap(0, 12.5, 3)->text(), "Chain 0 reads 13 dB below chain 1 on each of the 3 APs heard. "
                                       "The cause is the stick\u2019s antenna or its cable.");
    panes_test::underGermanLocale([] {
        EXPECT_EQ(gap(1, 12.5, 2)->text().substr(0, 19), "Chain 1 reads 13 dB");
    });
}

} // namespace
} // namespace veltrane
