/*
 * Checks HintEngine::rateLimit, which holds a client's measured payload against its rate limit in
 * Mist and returns a finding, a pass or an untested reason. heldFacts() gives facts that lead to a
 * finding, and the tests change a few of its fields to reach the other results. Payloads come from
 * carrying(), which adds the framing that payloadMbps() takes off again. findingOf(), isPassed()
 * and reasonOf() read the result. Limits are in kbit/s, payloads in Mbit/s.
 */
#include "hints/rules/RateLimit.hpp"

#include "RuleResults.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

constexpr double mpdus = 1000; // per second: 0.464 Mbit/s of framing

// A carried fact whose payload, once the framing is taken off, is exactly `payload`.
HintFacts::Carried carrying(double payload, double rate = mpdus) {
    HintFacts::Carried carried;
    // 464e-6 Mbit is 464 bits of framing per MPDU: a payload of 9.8 at 1000 MPDUs a second is
    // carried as 10.264.
    carried.mbps = payload + rate * 464e-6;
    carried.decoded = 1.0;
    // Set before the loop below, because payloadMbps() needs the MPDU rate to take the framing
    // off.
    carried.mpduRate = rate;
    // The subtraction may round to a neighbour of the payload; step the carried rate until it does not.
    for (int step = 0; step < 4 && carried.payloadMbps() != payload; ++step)
        carried.mbps = std::nextafter(carried.mbps, *carried.payloadMbps() < payload ? 1e9 : -1e9);
    // Cases on the edge of the held band need the exact double. A miss is reported here, so it is
    // not mistaken for a wrong answer of the rule.
    EXPECT_EQ(carried.payloadMbps(), payload) << "the fixture missed the payload by rounding";
    return carried;
}

// The arguments go down, then up, while MistWLANSettings::Limit is filled up first. Swapped, they
// would compile all the same, both being optional integers.
MistClientLimit limit(std::optional<std::int64_t> down, std::optional<std::int64_t> up) {
    MistClientLimit clientLimit;
    clientLimit.limit = MistWLANSettings::Limit{up, down};
    return clientLimit;
}

// A window held at a 10 Mbit/s downlink limit with 62% of the channel free.
HintFacts heldFacts() {
    // 9.8 of 10 Mbit/s is 98%, inside the held band of 97% to 110%, and success and free channel
    // clear their 97% and 30%. The uplink is left unset.
    HintFacts facts;
    facts.serving = "bb:bb:bb:bb:bb:02";
    facts.clientLimit = limit(10000, std::nullopt);
    facts.downlinkCarried = carrying(9.8);
    facts.downlinkSuccess = 0.99;
    facts.qbssUtilization = 0.38;
    return facts;
}

} // namespace

TEST(RateLimitTest, TheExampleNote) {
    const Hint hint = findingOf(HintEngine::rateLimit(heldFacts(), HintConfiguration{}));
    EXPECT_TRUE(hint.note);
    EXPECT_EQ(hint.outcome, Outcome::undecided);
    EXPECT_FALSE(hint.time);
    EXPECT_TRUE(hint.rule.rawValue.empty());
    EXPECT_EQ(hint.title, "Held at the WLAN\u2019s rate limit");
    EXPECT_EQ(hint.text, "The client\u2019s downlink carried 9.8 Mbit/s at 10 Mbit/s, the WLAN\u2019s rate limit per "
                         "client in Mist, with 62% of the channel free. The limit sets the client\u2019s pace while "
                         "the air has room.");
    EXPECT_EQ(hint.shortText, "Held at Mist\u2019s rate limit down");
    EXPECT_EQ(hint.evidence, (std::vector<Evidence>{
                                 {"downlink packets", "9.8 Mbit/s, 98% of the limit", "97% to 110% of 10 Mbit/s"},
                                 {"DL success", "99.0%", "\u2265 97.0%"},
                                 {"channel free", "62%", "\u2265 30%"},
                             }));
}

TEST(RateLimitTest, UntestedReasonsInTheirOrder) {
    const HintConfiguration configuration;
    // Taken afresh for most blocks, since a reason left over from an earlier block would hide the
    // later ones.
    auto facts = heldFacts();
    facts.serving.reset();
    EXPECT_EQ(reasonOf(HintEngine::rateLimit(facts, configuration)), "client not seen");

    facts = heldFacts();
    facts.clientLimit.reset();
    EXPECT_EQ(reasonOf(HintEngine::rateLimit(facts, configuration)), "no Mist");
    // The Mist view matters here only because the client's limit is missing: it tells Mist being
    // absent from Mist giving no settings. heldFacts() sets no view and still leads to a finding.
    facts.mist = std::make_shared<const MistView>();
    EXPECT_EQ(reasonOf(HintEngine::rateLimit(facts, configuration)), "no WLAN settings from Mist");

    facts = heldFacts();
    facts.clientLimit->changed = true;
    EXPECT_EQ(reasonOf(HintEngine::rateLimit(facts, configuration)), "the client\u2019s rate limit in Mist unclear");
    facts.clientLimit->changed = false;
    facts.clientLimit->shared = true;
    EXPECT_EQ(reasonOf(HintEngine::rateLimit(facts, configuration)), "the client\u2019s rate limit in Mist unclear");

    facts = heldFacts();
    // The settings are known and hold no limit, so there is nothing to be held at. That is a pass,
    // whereas a missing clientLimit is untested.
    facts.clientLimit->limit.reset();
    EXPECT_TRUE(isPassed(HintEngine::rateLimit(facts, configuration)));

    // A limit of 0 is no limit: nothing is measured, which is the traffic's reason, not a pass.
    facts = heldFacts();
    facts.clientLimit = limit(0, std::nullopt);
    EXPECT_EQ(reasonOf(HintEngine::rateLimit(facts, configuration)), "too little traffic");
    // Still nothing measured; the flag only changes the reason given.
    facts.awaitingWindow = true;
    EXPECT_EQ(reasonOf(HintEngine::rateLimit(facts, configuration)), "waiting for a full window of traffic");

    facts = heldFacts();
    facts.downlinkCarried->mpduRate.reset();
    EXPECT_EQ(reasonOf(HintEngine::rateLimit(facts, configuration)), "too little traffic");

    facts = heldFacts();
    facts.qbssUtilization.reset();
    EXPECT_EQ(reasonOf(HintEngine::rateLimit(facts, configuration)), "no channel load from the AP");
}

TEST(RateLimitTest, TheHeldBandIsClosed) {
    const HintConfiguration configuration;
    struct Case {
        bool downlink;
        double payload;
        bool held;
    };
    // At 5 Mbit/s the band starts at 4.85, 97%, and ends at 5.5 for the downlink, 110%, and at
    // 6.25 for the uplink, 125%. Both ends count as held. 5.51 tells the directions apart: too
    // much for the downlink, still held for the uplink.
    const Case cases[] = {
        {true, 4.85, true}, {true, 4.84, false}, {true, 5.5, true},  {true, 5.51, false},
        {false, 4.85, true}, {false, 6.25, true}, {false, 6.26, false}, {false, 5.51, true},
    };
    for (const auto& c : cases) {
        HintFacts facts = heldFacts();
        if (c.downlink) {
            facts.clientLimit = limit(5000, std::nullopt);
            facts.downlinkCarried = carrying(c.payload);
        } else {
            facts.clientLimit = limit(std::nullopt, 5000);
            facts.downlinkCarried.reset();
            facts.uplinkCarried = carrying(c.payload);
            facts.uplinkSuccess = 0.98;
        }
        const auto result = HintEngine::rateLimit(facts, configuration);
        EXPECT_EQ(std::holds_alternative<Hint>(result), c.held) << c.downlink << " " << c.payload;
        if (!c.held) { EXPECT_TRUE(isPassed(result)) << c.downlink << " " << c.payload; }
    }
    // The downlink is still carried here but has no limit, so the uplink's row comes first.
    auto up = heldFacts();
    up.clientLimit = limit(std::nullopt, 5000);
    up.uplinkCarried = carrying(5);
    up.uplinkSuccess = 0.98;
    EXPECT_EQ(findingOf(HintEngine::rateLimit(up, configuration)).evidence.at(0),
              (Evidence{"uplink packets", "5 Mbit/s, 100% of the limit", "97% to 125% of 5 Mbit/s"}));
}

TEST(RateLimitTest, MeasuredOnlyWhereTheCaptureSawEnoughAndDelivered) {
    HintConfiguration configuration;
    auto facts = heldFacts();
    facts.downlinkCarried->decoded = configuration.minimumCaptureShare;
    EXPECT_FALSE(isPassed(HintEngine::rateLimit(facts, configuration)));
    // The largest double under the minimum: the limit has no tolerance, and falling short of it is
    // untested, not a pass.
    facts.downlinkCarried->decoded = std::nextafter(configuration.minimumCaptureShare, 0.0);
    EXPECT_EQ(reasonOf(HintEngine::rateLimit(facts, configuration)), "too little traffic");

    facts = heldFacts();
    // 0.96 is under the 97% bar. A success that is not known is treated alike, as a pass.
    facts.downlinkSuccess = 0.96;
    EXPECT_TRUE(isPassed(HintEngine::rateLimit(facts, configuration)));
    facts.downlinkSuccess.reset();
    EXPECT_TRUE(isPassed(HintEngine::rateLimit(facts, configuration)));
    // With the bar at 0 a missing success no longer stops the finding. Its row is left out, which
    // leaves the packets and the free channel.
    configuration.baGood = 0;
    const Hint withoutSuccess = findingOf(HintEngine::rateLimit(facts, configuration));
    EXPECT_EQ(withoutSuccess.evidence.size(), 2u);
}

TEST(RateLimitTest, ChannelRoom) {
    const HintConfiguration configuration;
    auto facts = heldFacts();
    // The free channel is what the larger of the AP's load and the client's own airtime leaves. An
    // airtime of 0.75 leaves 25%, under the 30% needed, although the load of 0.65 alone would
    // leave 35%. At 0.7 the limit is just met, and that counts.
    facts.qbssUtilization = 0.65;
    facts.clientAirtimeShare = 0.75;
    EXPECT_TRUE(isPassed(HintEngine::rateLimit(facts, configuration)));
    facts.clientAirtimeShare = 0.7;
    EXPECT_EQ(findingOf(HintEngine::rateLimit(facts, configuration)).evidence.back().value, "30%");
    facts.qbssUtilization = 0;
    facts.clientAirtimeShare.reset();
    EXPECT_EQ(findingOf(HintEngine::rateLimit(facts, configuration)).evidence.back().value, "100%");
    // NaN fails every ordered comparison, and a load of 1.4 would leave less than nothing. Neither
    // shows room on the channel, so both pass.
    facts.qbssUtilization = std::nan("");
    EXPECT_TRUE(isPassed(HintEngine::rateLimit(facts, configuration)));
    facts.qbssUtilization = 1.4;
    EXPECT_TRUE(isPassed(HintEngine::rateLimit(facts, configuration)));
}

TEST(RateLimitTest, BothDirectionsHeld) {
    const HintConfiguration configuration;
    auto facts = heldFacts();
    facts.clientLimit = limit(10000, 2000);
    facts.uplinkCarried = carrying(0.4 * 5); // 2 Mbit/s
    facts.uplinkSuccess = 0.975;
    facts.qbssUtilization = 0.5;
    const Hint hint = findingOf(HintEngine::rateLimit(facts, configuration));
    EXPECT_EQ(hint.text, "The client\u2019s downlink carried 9.8 Mbit/s at 10 Mbit/s and its uplink carried 2 Mbit/s "
                         "at 2 Mbit/s, the WLAN\u2019s rate limit per client in Mist, with 50% of the channel free. The "
                         "limit sets the client\u2019s pace while the air has room.");
    EXPECT_EQ(hint.shortText, "Held at Mist\u2019s rate limit down and up");
    // Each direction brings its packets and its success, the downlink first. The free channel is
    // common to both and comes once, at the end.
    std::vector<std::string> metrics;
    for (const auto& row : hint.evidence) metrics.push_back(row.metric);
    EXPECT_EQ(metrics, (std::vector<std::string>{"downlink packets", "DL success", "uplink packets", "UL success",
                                                 "channel free"}));
    EXPECT_EQ(hint.evidence[3].value, "97.5%");

    // Below 1 Mbit/s the payload is in kbit/s. (0.4 + 0.464 cannot be taken apart exactly.)
    facts.clientLimit = limit(std::nullopt, 400);
    facts.uplinkCarried = carrying(0.4, 100);
    EXPECT_EQ(findingOf(HintEngine::rateLimit(facts, configuration)).evidence.at(0),
              (Evidence{"uplink packets", "400 kbit/s, 100% of the limit", "97% to 125% of 0.4 Mbit/s"}));
}
