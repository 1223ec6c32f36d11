/*
 * Pins down how HintEngine's sensor rules turn a HintFacts and a HintConfiguration into a hint, a
 * pass, or an untested result with its reason. Each test starts from empty facts and fills in one
 * field after another, so the successive assertions also fix which missing input is reported
 * first. Limits are probed at the exact value and at the neighbouring doubles, with NaN and
 * infinity beside them. The wording, evidence and thresholds are compared literally, so a changed
 * text or default limit shows up here.
 */
#include "hints/rules/SensorRules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace veltrane;
using Limit = CaptureSource::Limit;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
const double notANumber = std::numeric_limits<double>::quiet_NaN();

// The next representable double, the smallest step off a limit, so a rule that used > in place of
// >= would be caught.
double below(double x) { return std::nextafter(x, -inf); }
double above(double x) { return std::nextafter(x, inf); }

enum class Kind { found, passed, untested };

// Anything that is neither a Hint nor Passed counts as untested, so an alternative added to the
// variant would land there silently.
Kind kind(const Check::Result& result) {
    if (std::holds_alternative<Hint>(result)) return Kind::found;
    return std::holds_alternative<Check::Passed>(result) ? Kind::passed : Kind::untested;
}

// std::get throws when the result holds no Hint, which fails the test. The copy outlives a
// temporary result.
Hint found(const Check::Result& result) { return std::get<Hint>(result); }

// Other alternatives give an empty string, which cannot match the non-empty reasons expected
// below.
std::string reason(const Check::Result& result) {
    const auto* untested = std::get_if<Check::Untested>(&result);
    return untested ? untested->reason : "";
}

} // namespace

TEST(SensorRulesTest, DropsAtItsLimits) {
    const HintConfiguration configuration;
    struct Case {
        std::optional<double> fraction;
        std::optional<std::int64_t> burst;
        Kind expected;
    };
    const double limit = configuration.dropFractionHigh;
    // Either measure finds on its own, and both limits are inclusive. A share of 0.0 does not
    // outvote a burst above its limit. NaN meets no limit but is still a value, so it passes,
    // while two absent values are untested.
    const Case cases[] = {
        {limit, std::nullopt, Kind::found},
        {below(limit), std::nullopt, Kind::passed},
        {above(limit), std::nullopt, Kind::found},
        {std::nullopt, configuration.droppedHigh, Kind::found},
        {std::nullopt, configuration.droppedHigh - 1, Kind::passed},
        {0.0, configuration.droppedHigh + 1, Kind::found},
        {notANumber, std::nullopt, Kind::passed},
        {inf, std::nullopt, Kind::found},
        {std::nullopt, std::nullopt, Kind::untested},
    };
    for (const auto& c : cases) {
        HintFacts facts;
        facts.dropFraction = c.fraction;
        facts.dropBurst = c.burst;
        // In a failure message -1 stands for an absent value.
        EXPECT_EQ(kind(HintEngine::drops(facts, configuration)), c.expected)
            << c.fraction.value_or(-1) << " " << c.burst.value_or(-1);
    }
}

TEST(SensorRulesTest, DropsWordingAndUntestedReasons) {
    HintConfiguration configuration;
    HintFacts facts;
    EXPECT_EQ(reason(HintEngine::drops(facts, configuration)), "no capture statistics");
    facts.sourceLimits = {Limit::drops};
    EXPECT_EQ(reason(HintEngine::drops(facts, configuration)), "drops unknown");

    // With no burst limit every window finds, also one without statistics.
    configuration.droppedHigh = 0;
    // The total fills the wording. With neither share nor burst set, the zero burst limit is what
    // brings about the hint.
    facts.dropped = 1234;
    const auto result = HintEngine::drops(facts, configuration);
    ASSERT_EQ(kind(result), Kind::found);
    const auto& hint = std::get<Hint>(result);
    EXPECT_EQ(hint.outcome, Outcome::measurementLimit);
    EXPECT_EQ(hint.title, "Capture not reliable");
    EXPECT_EQ(hint.text, "The sensor dropped 1234 frames. Missing frames look like losses.");
    EXPECT_EQ(hint.shortText, "The sensor dropped 1234 frames");
    EXPECT_TRUE(hint.rule.rawValue.empty());
    ASSERT_EQ(hint.evidence.size(), 2u);
    // Without a share the bare count is shown, and an absent burst becomes a dash. The 1.0% is the
    // default share limit as printed.
    EXPECT_EQ(hint.evidence[0], (Evidence{"drops", "1234", "\u2265 1.0%"}));
    EXPECT_EQ(hint.evidence[1], (Evidence{"most drops within a second", "\u2013", "\u2265 0"}));

    facts.dropFraction = 0.125;
    facts.dropBurst = 40;
    const Hint withShare = std::get<Hint>(HintEngine::drops(facts, configuration));
    EXPECT_EQ(withShare.evidence[0].value, "1234 (12.5%)");
    EXPECT_EQ(withShare.evidence[1].value, "40");

    // A share of 0.5 cannot reach a NaN limit, so the burst of 40 against 0 keeps the hint alive
    // and lets the dash in the threshold be seen.
    configuration.dropFractionHigh = notANumber;
    facts.dropFraction = 0.5;
    const Hint nanLimit = std::get<Hint>(HintEngine::drops(facts, configuration));
    EXPECT_EQ(nanLimit.evidence[0].threshold, "\u2265 \u2013");
}

TEST(SensorRulesTest, UsbPort) {
    const HintConfiguration configuration;
    HintFacts facts;
    EXPECT_EQ(reason(HintEngine::usbPort(facts, configuration)), "USB port of the radios unknown");
    facts.sourceLimits = {Limit::drops};
    EXPECT_EQ(reason(HintEngine::usbPort(facts, configuration)), "drops unknown");
    // The limit has to go again before the pass is checked: with it set and the port speed
    // unknown, the rule answers "drops unknown".
    facts.sourceLimits.clear();
    facts.usbSpeedKnown = true;
    EXPECT_EQ(kind(HintEngine::usbPort(facts, configuration)), Kind::passed);

    // Two radios on two bands exercise the joined forms, "capA and capB" and "5 or 6 GHz", and
    // give one evidence entry per port.
    facts.slowPorts = {{Radio::capA, 480, Band::ghz5}, {Radio::capB, 480, Band::ghz6}};
    const auto result = HintEngine::usbPort(facts, configuration);
    ASSERT_EQ(kind(result), Kind::found);
    const auto& hint = std::get<Hint>(result);
    EXPECT_EQ(hint.title, "Radio on a USB 2 port");
    EXPECT_EQ(hint.text, "capA and capB captured the client on 5 or 6 GHz through a USB 2 port, which loses frames "
                         "without counting them. Lost Block Acks then look like losses. Move the stick to a blue "
                         "USB 3 port.");
    EXPECT_EQ(hint.shortText, "Move capA and capB to a blue USB 3 port");
    ASSERT_EQ(hint.evidence.size(), 2u);
    EXPECT_EQ(hint.evidence[0], (Evidence{"USB port of capA on 5 GHz", "480 Mbit/s", "\u2265 5000 Mbit/s"}));
    EXPECT_EQ(hint.evidence[1].metric, "USB port of capB on 6 GHz");
    // Called directly, so the 2.4 GHz label is checked without building a whole hint.
    EXPECT_EQ(HintEngine::usbPortEvidence({Radio::capB, 12, Band::ghz24}).metric, "USB port of capB on 2.4 GHz");
}

TEST(SensorRulesTest, NotHeardAtItsSpan) {
    HintConfiguration configuration;
    struct Case {
        double span;
        double limit;
        Kind expected;
    };
    const double limit = configuration.notHeardSpan;
    // The span limit is inclusive. NaN on either side compares false and leaves the result
    // untested, whereas infinities take part in the comparison: an endless span is found, and so
    // is a span of 0 against a limit of minus infinity.
    const Case cases[] = {
        {limit, limit, Kind::found},           {below(limit), limit, Kind::untested},
        {above(limit), limit, Kind::found},    {notANumber, limit, Kind::untested},
        {30.0, notANumber, Kind::untested},           {inf, limit, Kind::found},
        {0.0, -inf, Kind::found},
    };
    for (const auto& c : cases) {
        HintFacts facts;
        facts.captureSpan = c.span;
        configuration.notHeardSpan = c.limit;
        const auto result = HintEngine::notHeard(facts, configuration);
        EXPECT_EQ(kind(result), c.expected) << c.span << " " << c.limit;
        if (c.expected == Kind::untested) { EXPECT_EQ(reason(result), "client not seen"); }
        // Once the address was heard the span no longer matters, not even a NaN one. The facts are
        // rebuilt on each turn, so this flag does not leak into the next case.
        facts.clientAddressHeard = true;
        EXPECT_EQ(kind(HintEngine::notHeard(facts, configuration)), Kind::passed);
    }

    HintFacts facts;
    // Seconds are cut, not rounded: 45.9 is written as 45 s and the limit of 30.5 as 30 s.
    facts.captureSpan = 45.9;
    configuration.notHeardSpan = 30.5;
    const Hint hint = std::get<Hint>(HintEngine::notHeard(facts, configuration));
    EXPECT_EQ(hint.title, "Client not heard, possibly Wi-Fi 7 multi-link");
    EXPECT_EQ(hint.shortText, "No frame from this address, recorded but not analyzed");
    ASSERT_EQ(hint.evidence.size(), 2u);
    EXPECT_EQ(hint.evidence[0], (Evidence{"frames from the client\u2019s address", "0", std::nullopt}));
    EXPECT_EQ(hint.evidence[1], (Evidence{"capture", "45 s", "\u2265 30 s"}));
    // Infinity still exceeds the limit but has no whole number of seconds, hence the dash.
    facts.captureSpan = inf;
    EXPECT_EQ(found(HintEngine::notHeard(facts, configuration)).evidence[1].value, "\u2013 s");
}

TEST(SensorRulesTest, OtherSite) {
    const HintConfiguration configuration;
    HintFacts facts;
    EXPECT_EQ(reason(HintEngine::otherSite(facts, configuration)), "client not seen");
    facts.serving = "02:00:00:00:00:01";
    EXPECT_EQ(reason(HintEngine::otherSite(facts, configuration)), "no Mist");
    // An empty view gets past the "no Mist" answer. What is missing now is siteAP, which has three
    // states here: unset is untested, true passes and false finds.
    facts.mist = std::make_shared<const MistView>();
    EXPECT_EQ(reason(HintEngine::otherSite(facts, configuration)), "no APs of the site from Mist");
    facts.siteAP = true;
    EXPECT_EQ(kind(HintEngine::otherSite(facts, configuration)), Kind::passed);
    facts.siteAP = false;
    const Hint hint = std::get<Hint>(HintEngine::otherSite(facts, configuration));
    EXPECT_EQ(hint.outcome, Outcome::undecided);
    EXPECT_EQ(hint.title, "On an AP that is not this site\u2019s");
    // The first 35 characters end with the comma after the address (17 + 17 + 1), so the rest of
    // the sentence may change without failing this test.
    EXPECT_EQ(hint.text.substr(0, 35), "The client is on 02:00:00:00:00:01,");
    EXPECT_EQ(hint.evidence,
              (std::vector<Evidence>{{"the client\u2019s BSS", "02:00:00:00:00:01",
                                      "a radio of one of the site\u2019s APs in Mist"}}));
}
