/*
 * Checks how RateControl::analyze turns counts of first tries per rate into a result or none, and
 * how RateControl::evidence words that result. window() builds the facts from a ceiling, the tries
 * by rate and the next tries. analyze() splits the tries into those at the top and those below,
 * and evidence() prints what it stored, so analyze() has to run first. A TryCounts pair reads
 * delivered, then failed. The expected values rest on the limits of the default configuration:
 * 80%, 2%, 50 and 10.
 */
#include "hints/rules/RateControl.hpp"

#include <gtest/gtest.h>

using namespace veltrane;
using HintEngine::RateControl;

namespace {

const HintConfiguration defaults;

RateInfo rate(PHY phy, std::optional<std::int64_t> mcs, std::int64_t nss = 2, std::int64_t width = 80) {
    RateInfo r;
    r.phy = phy;
    r.mcs = mcs;
    r.nss = nss;
    r.bandwidth = width;
    return r;
}

// Width and nominal rate stay 80 and 866.7 whatever the arguments, so two ceilings differ by PHY,
// MCS and streams alone.
RateCeiling ceiling(PHY phy, std::int64_t mcs, std::int64_t nss = 2) { return RateCeiling{phy, nss, 80, mcs, 866.7}; }

// The default next tries, 18 of 20 delivered, clear the 80% limit, so a test that leaves them
// alone depends on its first tries.
HintFacts window(const RateCeiling& top, std::map<RateInfo, TryCounts> byRate, TryCounts nextTry = {18, 2},
                 TryCounts unknown = {}) {
    HintFacts facts;
    HintFacts::Rates rates;
    rates.ceiling = top;
    facts.setDownlinkRates(rates);
    FirstTryCounts tries;
    tries.byRate = std::move(byRate);
    tries.nextTry = nextTry;
    tries.unknownRate = unknown;
    facts.setFirstTries(tries);
    return facts;
}

} // namespace

TEST(RateControlTest, TheTopIsTheCeilingsTwoHighestMCSOfItsPHY) {
    // VHT MCS 8 and 9 at the top; the HE rate at MCS 11 counts below, its PHY differing.
    auto vht = RateControl::analyze(window(ceiling(PHY::vht, 9), {{rate(PHY::vht, 9), {100, 30}},
                                                                  {rate(PHY::vht, 8), {100, 10}},
                                                                  {rate(PHY::vht, 7), {10, 1}},
                                                                  {rate(PHY::he, 11), {20, 4}}}),
                                    defaults);
    ASSERT_TRUE(vht);
    // Failed first tries make up the share: 30 + 10 at MCS 9 and 8 against 1 + 4 below gives 40 of
    // 45.
    EXPECT_DOUBLE_EQ(vht->atTop, 40.0 / 45);
    EXPECT_DOUBLE_EQ(vht->nextTry, 0.9);
    EXPECT_EQ(vht->below, (TryCounts{30, 5}));

    // HT MCS 14 and 15 of two streams count as MCS 6 and 7 of a ceiling at MCS 7.
    auto ht = RateControl::analyze(
        window(ceiling(PHY::ht, 7),
               {{rate(PHY::ht, 15), {100, 20}}, {rate(PHY::ht, 14), {100, 20}}, {rate(PHY::ht, 13), {10, 0}}}),
        defaults);
    // HT numbers its MCS on through the streams, eight to each, so 15 and 14 reduce to 7 and 6,
    // and 13 to 5, below the top.
    ASSERT_TRUE(ht);
    EXPECT_DOUBLE_EQ(ht->atTop, 1.0);
    EXPECT_EQ(ht->below, (TryCounts{10, 0}));

    // Legacy rates carry no MCS: always below.
    auto legacy = rate(PHY::legacy, std::nullopt, 1, 20);
    legacy.dataRate = 24;
    auto withLegacy = RateControl::analyze(
        window(ceiling(PHY::vht, 9), {{rate(PHY::vht, 9), {100, 40}}, {legacy, {30, 4}}}), defaults);
    ASSERT_TRUE(withLegacy);
    EXPECT_EQ(withLegacy->below, (TryCounts{30, 4}));
    EXPECT_DOUBLE_EQ(withLegacy->atTop, 40.0 / 44);
}

TEST(RateControlTest, NoResultOutsideItsLimits) {
    const auto top = ceiling(PHY::vht, 9);
    const auto at = [&](TryCounts counts) { return std::map<RateInfo, TryCounts>{{rate(PHY::vht, 9), counts}}; };
    struct Case {
        const char* name;
        HintFacts facts;
        bool result;
    };
    // The share at the top stays above 80% in both, 20 of 21 and 20 of 22 failed tries, so the
    // limit on the tries below decides alone.
    auto below50 = at({100, 20});
    below50[rate(PHY::vht, 5)] = {49, 1}; // 2% of 50 below the top fails
    auto below49 = at({100, 20});
    below49[rate(PHY::vht, 5)] = {47, 2}; // 49 below the top are not judged
    auto atLimit = at({100, 8});
    atLimit[rate(PHY::vht, 3)] = {0, 2}; // exactly 80% of the failed first tries at the top

    // Built whole and then stripped of its ceiling, so that nothing else is missing.
    HintFacts noCeiling = window(top, at({100, 20}));
    noCeiling.setDownlinkRates(HintFacts::Rates{});
    // Ten next tries are the least that count: 8 of 9 is 89% and still gives no result. 8 of 10
    // lands on the 80% limit, which is included. Without a failed first try there is no share to
    // form, so the result is empty too.
    const Case cases[] = {
        {"ten next tries, 80% delivered", window(top, at({100, 20}), {8, 2}), true},
        {"nine next tries", window(top, at({100, 20}), {8, 1}), false},
        {"next tries below 80%", window(top, at({100, 20}), {15, 5}), false},
        {"next tries just below 80%", window(top, at({100, 20}), {79, 21}), false},
        {"at top share exactly", window(top, atLimit), true},
        {"50 below the top at 2% failed", window(top, below50), false},
        {"49 below the top", window(top, below49), true},
        {"all failed at unknown rates", window(top, {}, {18, 2}, {10, 20}), false},
        {"no failed first try", window(top, at({100, 0}), {18, 2}), false},
        {"negative counts", window(top, at({-5, -20}), {18, 2}), false},
        {"no ceiling", noCeiling, false},
        {"no facts", HintFacts{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RateControl::analyze(c.facts, defaults).has_value(), c.result);
    }
}

TEST(RateControlTest, TheBusiestFourRatesInAFixedOrder) {
    // Five rates; two pairs of equal totals, one told apart by the nominal rate, one equal in both.
    const auto wide = rate(PHY::vht, 9, 2, 80), narrow = rate(PHY::vht, 9, 2, 40);
    const auto twin1 = rate(PHY::vht, 8, 1, 20);
    auto sameNominal = twin1;
    sameNominal.gi = 0.8; // 4.0-µs symbol, as without a guard interval: the same nominal rate
    // The totals are 100, 100, 50, 50 and 5. There is a result only because the 40 MHz and
    // one-stream rates count at the top too; as tries below it, their failures would break the 2%
    // limit.
    const std::map<RateInfo, TryCounts> byRate{
        {narrow, {80, 20}}, {wide, {70, 30}}, {twin1, {20, 30}}, {sameNominal, {40, 10}}, {rate(PHY::vht, 2), {5, 0}}};
    // A map drops keys that compare equal, so five entries prove that the guard interval takes
    // part in the order of RateInfo.
    ASSERT_EQ(byRate.size(), 5u);
    const auto control = RateControl::analyze(window(ceiling(PHY::vht, 9), byRate), defaults);
    ASSERT_TRUE(control);
    ASSERT_EQ(control->rates.size(), 4u);
    // Both have 100 tries; the higher nominal rate of 80 MHz goes first.
    EXPECT_EQ(control->rates[0].rate, wide);
    EXPECT_EQ(control->rates[1].rate, narrow);
    // Equal in both keys: the rates' own order.
    const bool twinFirst = twin1 < sameNominal;
    EXPECT_EQ(control->rates[2].rate, twinFirst ? twin1 : sameNominal);
    EXPECT_EQ(control->rates[3].rate, twinFirst ? sameNominal : twin1);
}

TEST(RateControlTest, Evidence) {
    // 10 of 11 failed tries are at the top, 90.9%. The 49 tries below are one short of being
    // judged, so their row shows a count and no share.
    auto byRate = std::map<RateInfo, TryCounts>{{rate(PHY::vht, 9), {70, 10}}, {rate(PHY::vht, 5), {48, 1}}};
    const auto control = RateControl::analyze(window(ceiling(PHY::vht, 9), byRate, {9, 1}), defaults);
    ASSERT_TRUE(control);
    const auto rows = RateControl::evidence(*control, defaults);
    const std::vector<Evidence> expected{
        {"failed first tries at the two highest MCS", "90.9%", "\u2265 80.0%"},
        {"their next tries delivered", "90.0%", "\u2265 80.0%"},
        {"first tries below them failed", "49 first tries", "< 2.0% from 50"},
        {"first tries at VHT MCS 9, 2 SS, 80 MHz", "12.5% of 80 failed", std::nullopt},
        {"first tries at VHT MCS 5, 2 SS, 80 MHz", "2.0% of 49 failed", std::nullopt},
    };
    EXPECT_EQ(rows, expected);

    auto many = *control;
    many.below = {99, 1};
    EXPECT_EQ(RateControl::evidence(many, defaults)[2].value, "1.0%");
    // A rate without tries must print 0.0% instead of dividing by zero.
    many.rates = {{rate(PHY::vht, 1), {0, 0}}};
    EXPECT_EQ(RateControl::evidence(many, defaults)[3].value, "0.0% of 0 failed");
}
