/*
 * Pins the exact wording that hints use for lists, disconnect evidence and the reasons why a check
 * was not made, together with two threshold rules. The tests fill HintFacts or HintConfiguration
 * by hand and compare whole strings or whole Evidence values, so a change of one word or of a
 * grouping rule shows up here. The tests of untested reasons keep one facts object and change it
 * step by step, so the order of their lines also shows which reason wins when several hold.
 */
#include "hints/rules/Wording.hpp"

#include "hints/rules/UntestedReasons.hpp"

#include <gtest/gtest.h>

using namespace veltrane;
using Limit = CaptureSource::Limit;

namespace {

// Sets only the three fields the tests below vary; the rest keep their defaults, so two calls with
// equal arguments give frames that group together.
HintFacts::Disconnect disconnect(bool disassociation, std::optional<std::int64_t> reason, bool fromMist = false) {
    HintFacts::Disconnect d;
    d.disassociation = disassociation;
    d.reason = reason;
    d.reasonFromMist = fromMist;
    return d;
}

} // namespace

TEST(WordingTest, NaturalListAndReasonsPhrase) {
    EXPECT_EQ(naturalList({}), "");
    EXPECT_EQ(naturalList({"a"}), "a");
    EXPECT_EQ(naturalList({"a", "b"}), "a and b");
    EXPECT_EQ(naturalList({"a", "b", "c"}), "a, b and c");
    EXPECT_EQ(HintEngine::reasonsPhrase({7}), "reason 7");
    EXPECT_EQ(HintEngine::reasonsPhrase({3, 7}), "reasons 3 and 7");
    // An empty list gives the singular word with its trailing space, not an empty string, so a
    // caller that wants no phrase has to test for that itself.
    EXPECT_EQ(HintEngine::reasonsPhrase({}), "reason ");
}

TEST(WordingTest, DisconnectEvidenceGroupsLikeFrames) {
    const auto deauth7 = disconnect(false, 7);
    // The three equal frames become one item with a count. The single disassociation gets no
    // count, and its absent reason leaves no dangling comma.
    const auto items = HintEngine::disconnectEvidence({deauth7, deauth7, deauth7, disconnect(true, std::nullopt)},
                                                      "from the AP", std::nullopt);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], (Evidence{"deauthentication", "from the AP, reason 7, 3 times", std::nullopt}));
    EXPECT_EQ(items[1], (Evidence{"disassociation", "from the AP", std::nullopt}));

    // Kind and reason agree, but the second frame came from Mist: the source is part of what
    // groups frames, so two items result rather than one with a count of 2.
    const auto mist = HintEngine::disconnectEvidence({disconnect(false, 3), disconnect(false, 3, true)},
                                                     std::nullopt, "≥ 1");
    ASSERT_EQ(mist.size(), 2u);
    EXPECT_EQ(mist[0], (Evidence{"deauthentication", "reason 3", "≥ 1", Evidence::Source::sensor}));
    EXPECT_EQ(mist[1], (Evidence{"deauthentication", "reason 3", "≥ 1", Evidence::Source::mist}));

    const auto bare = HintEngine::disconnectEvidence({disconnect(false, std::nullopt)}, std::nullopt, std::nullopt);
    ASSERT_EQ(bare.size(), 1u);
    // Without an origin, a reason or a repeat the value is empty, yet the item stays, since the
    // frame itself is the evidence.
    EXPECT_EQ(bare[0].value, "");
    EXPECT_TRUE(HintEngine::disconnectEvidence({}, "from the AP", std::nullopt).empty());

    // Reasons keep the order of their first appearance and are not sorted: 7, none, 3, 7 gives 7,
    // 3. The kind of frame plays no part, so the disassociation's 7 is a duplicate.
    EXPECT_EQ(HintEngine::disconnectReasons(
                  {disconnect(false, 7), disconnect(false, std::nullopt), disconnect(false, 3), disconnect(true, 7)}),
              (std::vector<std::int64_t>{7, 3}));
}

TEST(WordingTest, UntestedReasons) {
    HintFacts facts;
    EXPECT_EQ(trafficUntestedReason(facts), "too little traffic");
    facts.macAsleep = true;
    EXPECT_EQ(trafficUntestedReason(facts), "the Mac asleep");
    // macAsleep is still set here, so this shows that an absent client outranks a sleeping Mac.
    facts.sensorAway = true;
    EXPECT_EQ(trafficUntestedReason(facts), "client not seen");

    HintFacts signal;
    EXPECT_EQ(HintEngine::signalUntestedReason(signal), "client not seen");
    signal.serving = "02:00:00:00:00:01";
    EXPECT_EQ(HintEngine::signalUntestedReason(signal), "AP not heard");
    // An unset beacon count and a count of 0 read the same; from 1 on the AP was heard, but too
    // little.
    signal.apBeacons = 0;
    EXPECT_EQ(HintEngine::signalUntestedReason(signal), "AP not heard");
    signal.apBeacons = 1;
    EXPECT_EQ(HintEngine::signalUntestedReason(signal), "too few beacons of the AP");
    // The beacon count is still 1, so a limit of the capture source outranks it. Of two limits,
    // the missing radiotap is the one named.
    signal.sourceLimits = {Limit::signal};
    EXPECT_EQ(HintEngine::signalUntestedReason(signal), "no signal in the capture");
    signal.sourceLimits = {Limit::signal, Limit::radiotap};
    EXPECT_EQ(HintEngine::signalUntestedReason(signal), "no radiotap");

    HintFacts rates;
    EXPECT_EQ(HintEngine::ratesUntestedReason(rates), "retries and rates not measurable");
    rates.sourceLimits = {Limit::rates};
    EXPECT_EQ(HintEngine::ratesUntestedReason(rates), "no rates in the capture");
    rates.sourceLimits = {Limit::rates, Limit::radiotap};
    EXPECT_EQ(HintEngine::ratesUntestedReason(rates), "no radiotap");

    HintFacts mist;
    mist.mist = std::make_shared<const MistView>();
    EXPECT_EQ(HintEngine::mistUntestedReason(mist), "no Mist");
    // The wording about the present needs both a view and the drops limit: without the limit
    // above, or without the view below, the answer is "no Mist".
    mist.sourceLimits = {Limit::drops};
    EXPECT_EQ(HintEngine::mistUntestedReason(mist), "Mist\u2019s stats are of the present");
    mist.mist.reset();
    EXPECT_EQ(HintEngine::mistUntestedReason(mist), "no Mist");
}

TEST(WordingTest, DropsHigh) {
    HintConfiguration configuration;
    HintFacts facts;
    // The burst limit is inclusive: droppedHigh itself is high, one less is not.
    facts.dropBurst = configuration.droppedHigh;
    EXPECT_EQ(dropsHigh(configuration, facts), (DropTest{true, 0}));
    facts.dropBurst = configuration.droppedHigh - 1;
    EXPECT_EQ(dropsHigh(configuration, facts), (DropTest{false, 0}));
    // The burst is still one below its limit, so the fraction alone makes this high.
    facts.dropFraction = 0.02;
    EXPECT_EQ(dropsHigh(configuration, facts), (DropTest{true, 0.02}));
    // Comparisons with NaN are false, so it does not count as high. Only the flag is checked,
    // because a NaN carried into the result would equal nothing.
    facts.dropFraction = std::nan("");
    EXPECT_FALSE(dropsHigh(configuration, facts).high);
}

TEST(SlowLimitTest, EachServiceHasItsOwnThresholdAndTheAddressNone) {
    HintConfiguration c;
    // Three different values, so that a service reading another's field fails.
    c.dhcpSlow = 3.5;
    c.arpSlow = 0.25;
    c.dnsSlow = 0.75;
    EXPECT_EQ(slowLimit(c, MistView::IPService::Kind::dhcp), 3.5);
    EXPECT_EQ(slowLimit(c, MistView::IPService::Kind::arp), 0.25);
    EXPECT_EQ(slowLimit(c, MistView::IPService::Kind::dns), 0.75);
    EXPECT_EQ(slowLimit(c, MistView::IPService::Kind::address), std::nullopt);
}
