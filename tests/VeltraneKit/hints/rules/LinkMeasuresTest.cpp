/*
 * Pins HintEngine's link measures at their limits, mostly by stepping a single double past a limit
 * with std::nextafter and by feeding NaN, infinities and absent values. withRates prepares facts
 * with a downlink success, a median rate and a ceiling for the rate tests; the remaining tests
 * start from an empty HintFacts and fill in what they need. Several tests carry one facts object
 * from expectation to expectation, so the order of their steps matters: a later line relies on
 * what earlier lines set or reset.
 */
#include "hints/rules/LinkMeasures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace veltrane;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
const double notANumber = std::numeric_limits<double>::quiet_NaN();

HintFacts withRates(std::optional<double> median, double ceilingMbps) {
    HintFacts facts;
    // The success stands in for the capture share, which stays unset here: the rate share is still
    // given, and it disappears once both fields are reset.
    facts.downlinkSuccess = 0.99;
    HintFacts::Rates rates;
    rates.median = median;
    RateCeiling ceiling;
    ceiling.mbps = ceilingMbps;
    rates.ceiling = ceiling;
    facts.setDownlinkRates(rates);
    return facts;
}

} // namespace

TEST(LinkMeasuresTest, DownlinkRateShare) {
    const HintConfiguration configuration;
    struct Case {
        std::optional<double> median;
        double ceiling;
        std::optional<double> expected;
    };
    // The share is median over ceiling, capped at 1: 100 / 400 gives 0.25 and 800 / 400 gives 1.0.
    // A zero ceiling, an absent median or NaN on either side gives no value. Infinity is still
    // judged: an infinite median hits the cap, an infinite ceiling gives 0.
    const Case cases[] = {
        {100.0, 400.0, 0.25}, {800.0, 400.0, 1.0}, {100.0, 0.0, std::nullopt}, {std::nullopt, 400.0, std::nullopt},
        {100.0, notANumber, std::nullopt}, {notANumber, 400.0, std::nullopt}, {inf, 400.0, 1.0},
        {100.0, inf, 0.0},
    };
    for (const auto& c : cases) {
        const auto facts = withRates(c.median, c.ceiling);
        EXPECT_EQ(HintEngine::downlinkRateShare(facts, configuration), c.expected)
            << c.median.value_or(-1) << " / " << c.ceiling;
    }

    auto facts = withRates(100.0, 400.0);
    // A capture share one step under the minimum withholds the answer although the 0.99 success is
    // present. The minimum itself is enough, and NaN counts as too little.
    facts.downlinkCaptureShare = std::nextafter(configuration.minimumCaptureShare, 0.0);
    EXPECT_FALSE(HintEngine::downlinkRateShare(facts, configuration));
    facts.downlinkCaptureShare = configuration.minimumCaptureShare;
    EXPECT_EQ(HintEngine::downlinkRateShare(facts, configuration), 0.25);
    facts.downlinkCaptureShare = notANumber;
    EXPECT_FALSE(HintEngine::downlinkRateShare(facts, configuration));
    facts.downlinkSuccess.reset();
    facts.downlinkCaptureShare.reset();
    EXPECT_FALSE(HintEngine::downlinkRateShare(facts, configuration));

    // At the limit the rate is low; just above it is not.
    EXPECT_EQ(HintEngine::lowRateShare(withRates(100.0, 400.0), configuration), 0.25);
    // The step above 100 survives the division: the quotient rounds to the double just above 0.25,
    // so the inclusive limit is really crossed.
    EXPECT_FALSE(HintEngine::lowRateShare(withRates(std::nextafter(100.0, inf), 400.0), configuration));
}

TEST(LinkMeasuresTest, LinkStrugglesInItsOrder) {
    const HintConfiguration configuration;
    HintFacts facts;
    EXPECT_TRUE(HintEngine::linkStruggles(facts, configuration)); // no traffic to tell
    facts.sessionTraffic = true;
    EXPECT_FALSE(HintEngine::linkStruggles(facts, configuration));
    // The uplink limit is exclusive: a step under baGood struggles, baGood itself does not. NaN
    // must not read as a struggling link.
    facts.uplinkSuccess = std::nextafter(configuration.baGood, 0.0);
    EXPECT_TRUE(HintEngine::linkStruggles(facts, configuration));
    facts.uplinkSuccess = configuration.baGood;
    EXPECT_FALSE(HintEngine::linkStruggles(facts, configuration));
    facts.uplinkSuccess = notANumber;
    EXPECT_FALSE(HintEngine::linkStruggles(facts, configuration));

    // 50 of 400 is a share of 0.125, well under the low-rate limit. Removing the rates clears the
    // verdict, which shows that the rate alone caused it.
    auto slow = withRates(50.0, 400.0);
    slow.sessionTraffic = true;
    EXPECT_TRUE(HintEngine::linkStruggles(slow, configuration));
    slow.setDownlinkRates(std::nullopt);
    EXPECT_FALSE(HintEngine::linkStruggles(slow, configuration));
}

TEST(LinkMeasuresTest, RtsFailureEvidence) {
    HintFacts facts;
    EXPECT_FALSE(HintEngine::rtsFailureEvidence(facts));
    TxopCounts down;
    // One unanswered RTS and one loss after the CTS make 2 failures in 8, hence 25.0%. The absent
    // uplink shows as a dash.
    down.rts = 8;
    down.unanswered = 1;
    down.lostAfterCTS = 1;
    facts.downlinkTXOP = down;
    EXPECT_EQ(HintEngine::rtsFailureEvidence(facts),
              (Evidence{"TXOPs with RTS that failed DL/UL", "25.0% / \u2013", std::nullopt}));
    // Counts of zero give a dash instead of a division by zero, and the evidence still exists.
    // With both directions absent there is none.
    facts.uplinkTXOP = TxopCounts{};
    facts.downlinkTXOP.reset();
    EXPECT_EQ(HintEngine::rtsFailureEvidence(facts)->value, "\u2013 / \u2013");
}

TEST(LinkMeasuresTest, StrongCoChannelSignals) {
    HintConfiguration configuration;
    HintFacts facts;
    // Counted are -82 itself, -50 and plus infinity. The double just below -82, NaN and minus
    // infinity are not, which leaves 3.
    facts.coChannelSignals = {-82.0, std::nextafter(-82.0, -inf), -50.0, notANumber, inf, -inf};
    EXPECT_EQ(strongCoChannelSignals(facts, configuration), 3);
}

TEST(LinkMeasuresTest, WeakCoverageHolds) {
    const HintConfiguration configuration;
    HintFacts weak;
    // Both signals sit exactly on their limits, so one step in a case flips the result. Cases
    // dereference these two optionals, so both must be set here.
    weak.apSignal = configuration.coverageWeak;
    weak.clientSignal = configuration.clientNearSensor;
    weak.downlinkSuccess = 0.5;
    EXPECT_TRUE(HintEngine::weakCoverageHolds(weak, configuration));

    struct Case {
        const char* label;
        void (*change)(HintFacts&);
        bool expected;
    };
    // Each case changes one condition of a baseline that holds. A neighbour 8 stronger rules weak
    // coverage out and one just short of 8 does not; NaN in any of the three signal figures makes
    // the rule not hold.
    const Case cases[] = {
        {"AP just stronger", [](HintFacts& f) { f.apSignal = std::nextafter(*f.apSignal, inf); }, false},
        {"AP not heard", [](HintFacts& f) { f.apSignal.reset(); }, false},
        {"AP signal NaN", [](HintFacts& f) { f.apSignal = std::nan(""); }, false},
        {"neighbour a margin stronger", [](HintFacts& f) { f.neighbor = HintFacts::Neighbor{"n", 8.0}; }, false},
        {"neighbour just short of the margin",
         [](HintFacts& f) { f.neighbor = HintFacts::Neighbor{"n", std::nextafter(8.0, 0.0)}; }, true},
        {"neighbour difference NaN", [](HintFacts& f) { f.neighbor = HintFacts::Neighbor{"n", std::nan("")}; }, false},
        {"client away", [](HintFacts& f) { f.clientSignal = std::nextafter(*f.clientSignal, -inf); }, false},
        {"client signal NaN", [](HintFacts& f) { f.clientSignal = std::nan(""); }, false},
        {"no client signal, at the client", [](HintFacts& f) { f.clientSignal.reset(); }, true},
        {"no client signal, place unknown",
         [](HintFacts& f) {
             // Without a client signal the capture place decides. The case before this one leaves
             // the place at its default, which passes as being at the client.
             f.clientSignal.reset();
             f.place = CapturePlace::unknown;
         },
         false},
        {"link fine", [](HintFacts& f) { f.downlinkSuccess = 0.99; }, false},
    };
    for (const auto& c : cases) {
        HintFacts facts = weak;
        c.change(facts);
        EXPECT_EQ(HintEngine::weakCoverageHolds(facts, configuration), c.expected) << c.label;
    }
}
