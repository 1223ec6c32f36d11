/*
 * Feeds hand-built HintFacts to the judges stickyClient, bandChoice, weakCoverage and
 * asymmetricLink and compares verdict, reason, wording and evidence. Four builders in the unnamed
 * namespace give facts for which one judge finds something; a table case then changes a field or
 * two of a fresh copy, so a changed verdict can be laid to that change. Boundary cases read their
 * limits from the shared configuration, while the expected texts hold the default limits as
 * literals. The judges take facts and configuration and give back a result, so the tests need no
 * order among themselves. The last test calls the wording helpers directly.
 */
#include "hints/rules/CoverageRules.hpp"
#include "../facts/MistViewEdit.hpp"

#include "RuleChecks.hpp"
#include "hints/rules/UntestedReasons.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace veltrane;
using namespace veltrane::RuleChecks;
using Source = Evidence::Source;
using CaptureLimit = CaptureSource::Limit;

namespace {

// Const and shared by the tests here, so a test that needs another limit copies it first, as one
// does for shortBandStay. Changing a default breaks expected strings such as "≤ −70 dBm" and "≥ 8
// dB", while the cases that read the field move along with it.
const HintConfiguration configuration = HintConfiguration::defaults();

// Keeps the order of the evidence, so back() on the result names the item that was added last.
std::vector<std::string> metrics(const Hint& hint) {
    std::vector<std::string> out;
    for (const auto& item : hint.evidence) out.push_back(item.metric);
    return out;
}

// The pointer leads into hint.evidence, so it holds while that hint lives and its list is
// unchanged; pass a named hint, not a temporary. The first match wins, and null means the metric
// is absent, which tests use both ways.
const Evidence* item(const Hint& hint, const std::string& metric) {
    for (const auto& evidence : hint.evidence)
        if (evidence.metric == metric) return &evidence;
    return nullptr;
}

// A weak serving AP with a much stronger AP of the network, the client near the sensor, no roam.
HintFacts sticky() {
    auto facts = seenFacts();
    // Each value leaves room to its limit: −75 is 5 dB under the −70 dBm maximum, −50 is 10 dB
    // over the −60 dBm needed of the client. A case can therefore flip one condition without
    // touching another.
    facts.apSignal = -75;
    facts.apBeacons = 100;
    facts.clientSignal = -50;
    // The second value is a difference to the serving AP and not a level: 13 over −75 dBm would
    // put this neighbour at −62 dBm.
    facts.neighbor = HintFacts::Neighbor{"02:00:00:00:00:02", 13};
    return facts;
}

// A client on 2.4 GHz that can use 5 GHz, where an AP of its network is strong.
HintFacts onTwoFour() {
    auto facts = seenFacts();
    facts.apSignal = -60;
    facts.apBeacons = 100;
    facts.clientSignal = -50;
    // The three band lists play different parts. A second serving band makes the judge pass, the
    // client's bands must offer something besides 2.4 GHz, and traffic on another band keeps
    // losses from being blamed on 2.4 GHz.
    facts.servingBands = {Band::ghz24};
    facts.clientBands = {Band::ghz24, Band::ghz5};
    facts.trafficBands = {Band::ghz24};
    facts.otherBands = {{"02:00:00:00:00:05", Band::ghz5, -55}};
    // With 99% delivered both ways the hint stays a note without a word on losses; a test lowers
    // the uplink to bring them in.
    facts.downlinkSuccess = 0.99;
    facts.uplinkSuccess = 0.99;
    return facts;
}

// A weak AP, none stronger, the client near, delivery low.
HintFacts weak() {
    auto facts = seenFacts();
    // −78 dBm is 6 dB under the −72 dBm limit. No neighbour is set, and the evidence then reads
    // "none heard on this band".
    facts.apSignal = -78;
    facts.apBeacons = 100;
    facts.clientSignal = -50;
    // Of the two directions just this one is under the 97% limit, so raising it to 0.99 is enough
    // to make the judge pass.
    facts.downlinkSuccess = 0.85;
    facts.uplinkSuccess = 0.99;
    return facts;
}

// The two signals that make the finding come from opposite ends: the sensor hears the AP at −55
// dBm, while Mist reports the client at −80 dBm at the AP. clientSignal is the sensor's own
// reading of the client and shows that the sensor is near it.
HintFacts asymmetric() {
    auto facts = seenFacts();
    facts.apSignal = -55;
    facts.apBeacons = 100;
    facts.clientSignal = -50;
    // A limit on rates does not stop this judge, whose verdict is still found with it set.
    facts.sourceLimits = {CaptureLimit::rates};
    // facts.mist points to a const MistView, so its fields are changed through editMist and not by
    // plain assignment.
    veltrane::testing::editMist(facts).clientRSSI = -80;
    return facts;
}

} // namespace

// Without an AP signal the three judges must explain themselves alike. The more basic cause is
// named first: limits on both signal and radiotap give noRadiotap, a limit on signal alone gives
// noSignal. A beacon count of 0 is treated like no count, and 2 beacons are still too few.
TEST(CoverageRulesTest, JudgesWithoutTheAPSignalGiveTheCommonReasons) {
    struct Case {
        std::function<void(HintFacts&)> change;
        std::string_view reason;
    };
    const std::vector<Case> cases{
        {[](HintFacts& f) { f.serving.reset(); }, UntestedReason::clientNotSeen},
        {[](HintFacts& f) { f.sourceLimits = {CaptureLimit::signal, CaptureLimit::radiotap}; }, UntestedReason::noRadiotap},
        {[](HintFacts& f) { f.sourceLimits = {CaptureLimit::signal}; }, UntestedReason::noSignal},
        {[](HintFacts& f) { f.apBeacons.reset(); }, UntestedReason::apNotHeard},
        {[](HintFacts& f) { f.apBeacons = 0; }, UntestedReason::apNotHeard},
        {[](HintFacts& f) { f.apBeacons = 2; }, UntestedReason::fewBeacons},
    };
    // The braced list compiles only while the three judges have the same function type.
    for (const auto& judge : {&HintEngine::stickyClient, &HintEngine::weakCoverage, &HintEngine::asymmetricLink})
        for (const auto& c : cases) {
            auto facts = sticky();
            // Every case starts without the AP signal; the change then supplies the cause that the
            // reason has to name.
            facts.apSignal.reset();
            c.change(facts);
            EXPECT_EQ(reason(judge(facts, configuration)), c.reason);
        }
}

TEST(CoverageRulesTest, StickyClientNamesTheStrongerAP) {
    const auto hint = found(HintEngine::stickyClient(sticky(), configuration));
    EXPECT_EQ(hint.outcome, Outcome::clientSide);
    EXPECT_EQ(hint.title, "Stays on a weak AP");
    EXPECT_EQ(hint.text, "An AP of the same network is 13 dB stronger here and the client stays.");
    EXPECT_EQ(hint.shortText, "An AP of the network is 13 dB stronger here");
    // Severity equals the neighbour's lead in dB here, so a stronger alternative ranks as more
    // severe than a slight one.
    EXPECT_EQ(hint.severity, 13);
    EXPECT_FALSE(hint.note);
    // The list is compared as a whole, so the order of the items counts as well as their text.
    // Negative levels are printed with the minus sign U+2212 and not with a hyphen.
    const std::vector<Evidence> expected{
        {"serving AP at the sensor", "\u221275 dBm", "\u2264 \u221270 dBm"},
        {"strongest neighbor with the same SSID", "02:00:00:00:00:02 13 dB stronger", "\u2265 8 dB"},
        {"roam", "no", std::nullopt},
        {"client at the sensor", "\u221250 dBm", "\u2265 \u221260 dBm"},
    };
    EXPECT_EQ(hint.evidence, expected);
}

// The limits are inclusive: exactly stickyServingMax, stickyMargin or clientNearSensor still gives
// a finding, and the value just past it does not. NaN fails every comparison, so it never yields a
// finding: as serving signal or margin it passes, as client signal it counts as away.
TEST(CoverageRulesTest, StickyClientThresholds) {
    struct Case {
        std::string name;
        std::function<void(HintFacts&)> change;
        Kind kind;
        // Cases that expect found or passed leave this at its default, so the loop also checks
        // that such results carry no reason.
        std::string_view reason = {};
    };
    const auto& c = configuration;
    const std::vector<Case> cases{
        {"serving at max", [&](HintFacts& f) { f.apSignal = c.stickyServingMax; }, Kind::found},
        {"serving above max", [&](HintFacts& f) { f.apSignal = above(c.stickyServingMax); }, Kind::passed},
        {"serving NaN", [](HintFacts& f) { f.apSignal = notANumber; }, Kind::passed},
        {"roamed", [](HintFacts& f) { f.roamed = true; }, Kind::passed},
        {"no neighbour", [](HintFacts& f) { f.neighbor.reset(); }, Kind::untested, UntestedReason::noNeighbor},
        {"margin met", [&](HintFacts& f) { f.neighbor->difference = c.stickyMargin; }, Kind::found},
        {"margin short", [&](HintFacts& f) { f.neighbor->difference = below(c.stickyMargin); }, Kind::passed},
        {"margin NaN", [](HintFacts& f) { f.neighbor->difference = notANumber; }, Kind::passed},
        {"client near", [&](HintFacts& f) { f.clientSignal = c.clientNearSensor; }, Kind::found},
        {"client away", [&](HintFacts& f) { f.clientSignal = below(c.clientNearSensor); }, Kind::untested,
         UntestedReason::clientAway},
        {"client NaN", [](HintFacts& f) { f.clientSignal = notANumber; }, Kind::untested, UntestedReason::clientAway},
        {"capture at the client", [](HintFacts& f) { f.clientSignal.reset(); }, Kind::found},
        {"place unknown", [](HintFacts& f) { f.clientSignal.reset(); f.place = CapturePlace::unknown; },
         Kind::untested, UntestedReason::placeUnknown},
    };
    // A client signal that is absent is not the same as a weak one. With the place that sticky()
    // carries the judge still finds, and with the place unknown it answers untested, since nothing
    // then tells whether the sensor stands near the client.
    for (const auto& test : cases) {
        auto facts = sticky();
        test.change(facts);
        const auto result = HintEngine::stickyClient(facts, configuration);
        EXPECT_EQ(kind(result), test.kind) << test.name;
        EXPECT_EQ(reason(result), test.reason) << test.name;
    }
}

TEST(CoverageRulesTest, StickyClientReadsTheReferenceClientAndBTM) {
    auto facts = sticky();
    HintFacts::Reference reference;
    // Copying the serving AP puts the reference client on the same AP. It has not roamed either,
    // so the stay no longer speaks against the tested client and the judge passes.
    reference.serving = facts.serving;
    facts.reference = reference;
    EXPECT_EQ(kind(HintEngine::stickyClient(facts, configuration)), Kind::passed);
    // From the same AP the reference client did roam, which turns the verdict back to found and is
    // given as the last evidence item.
    facts.reference->roamed = true;
    auto hint = found(HintEngine::stickyClient(facts, configuration));
    EXPECT_EQ(hint.evidence.back(), (Evidence{"reference client roams", "yes", std::nullopt, Source::reference}));
    // On another AP the reference client says nothing about this one: not having roamed blocked
    // the finding above, but here it neither blocks nor adds an item.
    facts.reference->serving = "02:00:00:00:00:09";
    facts.reference->roamed = false;
    EXPECT_EQ(metrics(found(HintEngine::stickyClient(facts, configuration))).back(), "client at the sensor");

    HintFacts::BTM::Response accepted;
    HintFacts::BTM::Response refused;
    // The accepted response keeps its default status, which prints as 0. One refusal among the
    // responses is enough for "(rejected)" after the list "0,6"; the check at the end of the test
    // shows 0 alone without it.
    refused.status = 6;
    struct Case {
        HintFacts::BTM btm;
        std::string value;
    };
    HintFacts::BTM answered;
    answered.requests = 2;
    answered.responses = {accepted, refused};
    HintFacts::BTM unanswered;
    unanswered.requests = 2;
    HintFacts::BTM hidden;
    hidden.protectedActions = 3;
    // Responses are listed by status, requests without any response are counted, and protected
    // action frames alone allow no more than "may be".
    for (const auto& c : std::vector<Case>{{answered, "response status 0,6 (rejected)"},
                                           {unanswered, "2 request(s) without a response"},
                                           {hidden, "may be in an encrypted action frame (PMF)"}}) {
        // Starting again from sticky() drops the reference client, so the BTM item is the last
        // one.
        facts = sticky();
        facts.btm = c.btm;
        hint = found(HintEngine::stickyClient(facts, configuration));
        EXPECT_EQ(hint.evidence.back(), (Evidence{"BTM", c.value, std::nullopt}));
    }
    // The last round left 3 protected actions in the facts; clearing the whole field first keeps
    // them out of this case.
    facts.btm = {};
    facts.btm.requests = 1;
    facts.btm.responses = {accepted};
    EXPECT_EQ(found(HintEngine::stickyClient(facts, configuration)).evidence.back().value, "response status 0");
}

TEST(CoverageRulesTest, BandChoiceIsANoteUntilTheLinkSuffers) {
    auto facts = onTwoFour();
    auto hint = found(HintEngine::bandChoice(facts, configuration));
    EXPECT_EQ(hint.outcome, Outcome::undecided);
    EXPECT_TRUE(hint.note);
    EXPECT_EQ(hint.title, "On 2.4 GHz");
    EXPECT_EQ(hint.text, "The client is on 2.4 GHz while 5 GHz of the network is \u221255 dBm here.");
    EXPECT_EQ(hint.shortText, "On 2.4 GHz while 5 GHz is \u221255 dBm here");
    // Equals the 10 dB by which −55 dBm exceeds the −65 dBm limit for the other band.
    EXPECT_EQ(hint.severity, 10);
    const std::vector<Evidence> expected{
        {"band of the client", "2.4 GHz", std::nullopt},
        {"strongest BSS on 5 GHz of the network", "02:00:00:00:00:05 \u221255 dBm", "\u2265 \u221265 dBm"},
        {"bands the client uses", "2.4 GHz, 5 GHz", std::nullopt},
        {"client at the sensor", "\u221250 dBm", "\u2265 \u221260 dBm"},
    };
    EXPECT_EQ(hint.evidence, expected);

    // The client's frames sent again on 2.4 GHz.
    facts.uplinkSuccess = 0.95;
    facts.uplinkRetryFraction = 0.2;
    facts.uplinkCaptureShare = 0.95;
    // Losses on the uplink turn the undecided note into a clientSide finding, change the title
    // from "On" to "Stays on" and add "with losses" to both texts.
    hint = found(HintEngine::bandChoice(facts, configuration));
    EXPECT_EQ(hint.outcome, Outcome::clientSide);
    EXPECT_FALSE(hint.note);
    EXPECT_EQ(hint.title, "Stays on 2.4 GHz");
    EXPECT_EQ(hint.text, "The client is on 2.4 GHz while 5 GHz of the network is \u221255 dBm here, with losses.");
    EXPECT_EQ(hint.shortText, "On 2.4 GHz while 5 GHz is \u221255 dBm here, with losses");
    EXPECT_NE(item(hint, "BA success DL/UL"), nullptr);
    // ASSERT and not EXPECT, because the next line dereferences the result and a null pointer
    // would crash the test program.
    ASSERT_NE(item(hint, "the client\u2019s frames sent again"), nullptr);
    EXPECT_EQ(item(hint, "the client\u2019s frames sent again")->value, "20.0%");

    // Crowded as well; a stay that has been short so far keeps it a note with the phrases.
    facts.coChannelSignals = {-70, -70, -70};
    HintFacts::BandStay stay;
    stay.start = 10;
    // The trailing underscore is needed because short is a C++ keyword. The flag outweighs the
    // losses and the busy channel: the hint falls back to a note.
    stay.short_ = true;
    facts.setBandStay(stay);
    hint = found(HintEngine::bandChoice(facts, configuration));
    EXPECT_TRUE(hint.note);
    EXPECT_EQ(hint.title, "On 2.4 GHz");
    EXPECT_EQ(hint.text, "The client is on 2.4 GHz while 5 GHz of the network is \u221255 dBm here, on a busy "
                         "channel and with losses.");
    EXPECT_EQ(hint.evidence.back(), (Evidence{"time on 2.4 GHz", "under 60 s so far", "\u2265 60 s"}));

    // Traffic on 5 GHz too: the losses are not 2.4 GHz's, only the busy channel is said.
    stay.short_ = false;
    facts.setBandStay(stay);
    facts.trafficBands = {Band::ghz24, Band::ghz5};
    hint = found(HintEngine::bandChoice(facts, configuration));
    EXPECT_EQ(hint.shortText, "On 2.4 GHz while 5 GHz is \u221255 dBm here, on a busy channel");
    EXPECT_EQ(item(hint, "the client\u2019s frames sent again"), nullptr);
    // A stay with a start, no length and short_ false is one that goes on.
    EXPECT_EQ(item(hint, "time on 2.4 GHz")->value, "still there");
}

// Tells apart why no other band can be offered. A candidate that exists but is too weak gives
// passed, while having no candidate, or a client not known to use another band, gives untested
// with its own reason.
TEST(CoverageRulesTest, BandChoiceCandidatesAndStays) {
    struct Case {
        std::string name;
        std::function<void(HintFacts&)> change;
        Kind kind;
        std::string_view reason = {};
    };
    const std::vector<Case> cases{
        {"both bands served", [](HintFacts& f) { f.servingBands = {Band::ghz24, Band::ghz5}; }, Kind::passed},
        {"no serving band", [](HintFacts& f) { f.servingBands.clear(); }, Kind::untested, UntestedReason::fewBeacons},
        {"no other band", [](HintFacts& f) { f.otherBands.clear(); }, Kind::untested, UntestedReason::noOtherBand},
        {"no other band, no signal",
         [](HintFacts& f) { f.otherBands.clear(); f.sourceLimits = {CaptureLimit::signal}; }, Kind::untested,
         UntestedReason::noSignal},
        {"candidate at good signal", [&](HintFacts& f) { f.otherBands[0].signal = configuration.goodSignal; },
         Kind::found},
        {"candidate just weaker", [&](HintFacts& f) { f.otherBands[0].signal = below(configuration.goodSignal); },
         Kind::passed},
        {"candidate NaN", [](HintFacts& f) { f.otherBands[0].signal = notANumber; }, Kind::passed},
        {"client only on 2.4", [](HintFacts& f) { f.clientBands = {Band::ghz24}; }, Kind::untested,
         UntestedReason::clientBandsUnknown},
        {"client away", [](HintFacts& f) { f.clientSignal = -70; }, Kind::untested, UntestedReason::clientAway},
        {"not seen", [](HintFacts& f) { f.serving.reset(); }, Kind::untested, UntestedReason::clientNotSeen},
    };
    for (const auto& test : cases) {
        auto facts = onTwoFour();
        // Two beacons are too few for the other judges when the AP signal is absent, yet cases
        // here still end in found. The low count surfaces as fewBeacons just where the serving
        // band is unknown.
        facts.apBeacons = 2;
        test.change(facts);
        const auto result = HintEngine::bandChoice(facts, configuration);
        EXPECT_EQ(kind(result), test.kind) << test.name;
        EXPECT_EQ(reason(result), test.reason) << test.name;
    }

    // Of equal best signals the first listed wins; a weaker one listed first loses.
    auto facts = onTwoFour();
    facts.clientBands = {Band::ghz24, Band::ghz5, Band::ghz6};
    facts.otherBands = {{"02:00:00:00:00:01", Band::ghz5, -60},
                        {"02:00:00:00:00:06", Band::ghz6, -50},
                        {"02:00:00:00:00:05", Band::ghz5, -50}};
    auto hint = found(HintEngine::bandChoice(facts, configuration));
    // The entry ending in 06 beats the one ending in 05 at the same −50 dBm, so the lower address
    // does not break the tie.
    EXPECT_EQ(hint.evidence[1].metric, "strongest BSS on 6 GHz of the network");
    EXPECT_EQ(hint.evidence[1].value, "02:00:00:00:00:06 \u221250 dBm");
    EXPECT_EQ(hint.evidence[2].value, "2.4 GHz, 5 GHz, 6 GHz");

    // A stay that ended tells where the client went.
    HintFacts::BandStay stay;
    // A start of 0 counts as a known start, unlike the empty stay further down, which reads "since
    // the start of the capture". 184 s print as 3 min 4 s, being 3 × 60 + 4.
    stay.start = 0;
    stay.seconds = 184;
    stay.back = Band::ghz5;
    facts.setBandStay(stay);
    hint = found(HintEngine::bandChoice(facts, configuration));
    EXPECT_EQ(hint.text, "The client is on 2.4 GHz while 6 GHz of the network is \u221250 dBm here. It went back to "
                         "5 GHz after 3 min 4 s.");
    EXPECT_EQ(hint.evidence.back().value, "3 min 4 s, then 5 GHz");
    // With no band to name, the return text says "another band" and the stay text leaves out the
    // "then" part. The return text begins with a space because it is appended to a finished
    // sentence.
    stay.back.reset();
    EXPECT_EQ(HintEngine::bandReturnText(stay), " It went back to another band after 3 min 4 s.");
    EXPECT_EQ(HintEngine::bandStayText(stay), "3 min 4 s");
    stay = {};
    facts.setBandStay(stay);
    EXPECT_EQ(found(HintEngine::bandChoice(facts, configuration)).evidence.back().value,
              "since the start of the capture");

    // A limit no whole number of seconds can hold is shown as a dash, not cast.
    auto odd = configuration;
    // An infinite double has no integer value, and converting it to one is undefined behaviour in
    // C++, so the limit has to be caught before it is formatted.
    odd.shortBandStay = inf;
    EXPECT_EQ(found(HintEngine::bandChoice(facts, odd)).evidence.back().threshold, "\u2265 \u2013 s");
}

TEST(CoverageRulesTest, WeakCoverageFiresWhenNoBetterAPAndTheLinkStruggles) {
    auto hint = found(HintEngine::weakCoverage(weak(), configuration));
    EXPECT_EQ(hint.outcome, Outcome::apSide);
    EXPECT_EQ(hint.title, "Weak coverage");
    EXPECT_EQ(hint.text, "The AP is \u221278 dBm here, and no AP of the network is clearly stronger.");
    EXPECT_EQ(hint.shortText, "The AP is \u221278 dBm here, none clearly stronger");
    // Severity is the AP's level without its sign, so a weaker AP ranks higher.
    EXPECT_EQ(hint.severity, 78);
    const std::vector<Evidence> expected{
        {"AP at the sensor", "\u221278 dBm", "\u2264 \u221272 dBm"},
        {"strongest neighbor with the same SSID", "none heard on this band", "< 8 dB stronger"},
        {"BA success DL/UL", "85.0% / 99.0%", "< 97.0%"},
    };
    EXPECT_EQ(hint.evidence, expected);

    struct Case {
        std::string name;
        std::function<void(HintFacts&)> change;
        Kind kind;
    };
    const auto& c = configuration;
    // The neighbour limit is the same stickyMargin that stickyClient uses, with the opposite
    // outcome: exactly at the margin stickyClient finds and this judge passes. Delivery that was
    // not measured does not stop the finding by itself, but together with session traffic the
    // judge passes. A client at −61 dBm is 1 dB short of counting as near.
    const std::vector<Case> cases{
        {"at the limit", [&](HintFacts& f) { f.apSignal = c.coverageWeak; }, Kind::found},
        {"just stronger", [&](HintFacts& f) { f.apSignal = above(c.coverageWeak); }, Kind::passed},
        {"signal NaN", [](HintFacts& f) { f.apSignal = notANumber; }, Kind::passed},
        {"neighbour just short", [&](HintFacts& f) { f.neighbor = HintFacts::Neighbor{"n", below(c.stickyMargin)}; },
         Kind::found},
        {"neighbour clearly stronger", [&](HintFacts& f) { f.neighbor = HintFacts::Neighbor{"n", c.stickyMargin}; },
         Kind::passed},
        {"delivery good", [](HintFacts& f) { f.downlinkSuccess = 0.99; }, Kind::passed},
        {"nothing measured, no traffic",
         [](HintFacts& f) { f.downlinkSuccess.reset(); f.uplinkSuccess.reset(); }, Kind::found},
        {"nothing measured, traffic",
         [](HintFacts& f) { f.downlinkSuccess.reset(); f.uplinkSuccess.reset(); f.sessionTraffic = true; },
         Kind::passed},
        {"client away", [](HintFacts& f) { f.clientSignal = -61; }, Kind::untested},
    };
    for (const auto& test : cases) {
        auto facts = weak();
        test.change(facts);
        EXPECT_EQ(kind(HintEngine::weakCoverage(facts, configuration)), test.kind) << test.name;
    }

    // A weaker neighbour is worded by its difference; a low rate adds the rate and the capture share.
    auto facts = weak();
    // The sign goes into the wording: −3 becomes "3 dB weaker".
    facts.neighbor = HintFacts::Neighbor{"n", -3};
    // Good delivery alone made the judge pass above, so here the finding rests on the low rate: 24
    // of 192 Mbit/s is 12.5%, under the 25% limit.
    facts.downlinkSuccess = 0.99;
    facts.downlinkCaptureShare = 0.95;
    HintFacts::Rates rates;
    rates.median = 24;
    // The ceiling is optional, so it must be given a value before its mbps can be set.
    rates.ceiling = RateCeiling{};
    rates.ceiling->mbps = 192;
    facts.setDownlinkRates(rates);
    hint = found(HintEngine::weakCoverage(facts, configuration));
    EXPECT_EQ(hint.evidence[1].value, "3 dB weaker");
    // Rate and capture share follow the three items of the plain finding, hence index 3 and 4. The
    // uplink share was not set and shows as a dash.
    EXPECT_EQ(hint.evidence[3], (Evidence{"median rate downlink", "24 Mbit/s, 12.5% of 192 Mbit/s", "\u2264 25%"}));
    EXPECT_EQ(hint.evidence[4], (Evidence{"data frames captured DL/UL", "95.0% / \u2013", "\u2265 90.0%"}));
}

TEST(CoverageRulesTest, AsymmetricLinkNeedsMistsClientSignal) {
    auto hint = found(HintEngine::asymmetricLink(asymmetric(), configuration));
    EXPECT_EQ(hint.outcome, Outcome::apSide);
    EXPECT_EQ(hint.title, "The AP hears the client poorly");
    EXPECT_EQ(hint.text, "The AP is \u221255 dBm here, the client \u221280 dBm at the AP. The cause is AP power or RRM.");
    EXPECT_EQ(hint.shortText, "The AP is \u221255 dBm here, the client \u221280 dBm at the AP");
    // The gap between the two ends: −55 minus −80 is 25 dB.
    EXPECT_EQ(hint.severity, 25);
    EXPECT_EQ(hint.evidence[1], (Evidence{"client at the AP", "\u221280 dBm", "\u2264 \u221275 dBm", Source::mist}));

    struct Case {
        std::string name;
        std::function<void(HintFacts&)> change;
        Kind kind;
        std::string_view reason = {};
    };
    const auto& c = configuration;
    // Both limits are inclusive. An infinite AP signal still compares as strong and gives a
    // finding, while NaN from Mist fails its comparison and passes. Having Mist without a client
    // signal and having no Mist at all are told apart by their reasons.
    const std::vector<Case> cases{
        {"AP at strong", [&](HintFacts& f) { f.apSignal = c.sensorAPStrong; }, Kind::found},
        {"AP just weaker", [&](HintFacts& f) { f.apSignal = below(c.sensorAPStrong); }, Kind::passed},
        {"AP +inf", [](HintFacts& f) { f.apSignal = inf; }, Kind::found},
        {"client at weak", [&](HintFacts& f) { veltrane::testing::editMist(f).clientRSSI = c.mistClientWeak; }, Kind::found},
        {"client just better", [&](HintFacts& f) { veltrane::testing::editMist(f).clientRSSI = above(c.mistClientWeak); }, Kind::passed},
        {"client NaN", [](HintFacts& f) { veltrane::testing::editMist(f).clientRSSI = notANumber; }, Kind::passed},
        {"no client signal", [](HintFacts& f) { veltrane::testing::editMist(f).clientRSSI.reset(); }, Kind::untested,
         UntestedReason::mistOfPresent},
        {"no Mist", [](HintFacts& f) { f.mist.reset(); }, Kind::untested, UntestedReason::noMist},
        {"client away", [](HintFacts& f) { f.clientSignal = -70; }, Kind::untested, UntestedReason::clientAway},
    };
    for (const auto& test : cases) {
        auto facts = asymmetric();
        test.change(facts);
        const auto result = HintEngine::asymmetricLink(facts, configuration);
        EXPECT_EQ(kind(result), test.kind) << test.name;
        EXPECT_EQ(reason(result), test.reason) << test.name;
    }

    auto facts = asymmetric();
    // The finding stands at 20 dBm although the item's threshold reads ≤ 15 dBm, so this item does
    // not decide the verdict.
    facts.powerCapabilityMax = 20;
    EXPECT_EQ(found(HintEngine::asymmetricLink(facts, configuration)).evidence.back(),
              (Evidence{"Power Capability max", "20 dBm", "\u2264 15 dBm"}));
    // A value that is not finite is printed as a dash, and the sentence around it stays whole.
    facts.apSignal = inf;
    EXPECT_EQ(found(HintEngine::asymmetricLink(facts, configuration)).text,
              "The AP is \u2013 here, the client \u221280 dBm at the AP. The cause is AP power or RRM.");
}

// The helpers that return an optional leave the evidence out when there is nothing to show. A
// median rate needs a usable ceiling to be compared with: no ceiling, a ceiling without a rate or
// a NaN rate gives no item.
TEST(CoverageRulesTest, SharedWording) {
    HintFacts::Rates rates;
    EXPECT_FALSE(HintEngine::medianRateEvidence(rates, std::nullopt, Source::sensor));
    rates.median = 300;
    rates.ceiling = RateCeiling{};
    EXPECT_FALSE(HintEngine::medianRateEvidence(rates, std::nullopt, Source::sensor));
    // 300 of 200 Mbit/s would be 150%, but the share is capped and prints as 100.0%.
    rates.ceiling->mbps = 200;
    EXPECT_EQ(HintEngine::medianRateEvidence(rates, "t", Source::reference),
              (Evidence{"median rate downlink", "300 Mbit/s, 100.0% of 200 Mbit/s", "t", Source::reference}));
    rates.ceiling->mbps = notANumber;
    EXPECT_FALSE(HintEngine::medianRateEvidence(rates, std::nullopt, Source::sensor));

    EXPECT_EQ(HintEngine::beyondOwnAirtimeText("\u2265", 0.6), "\u2265 60% beyond the client\u2019s own airtime");
    // A limit that is NaN prints as a dash where 0.6 prints as 60%.
    EXPECT_EQ(HintEngine::beyondOwnAirtimeText("\u2265", notANumber), "\u2265 \u2013 beyond the client\u2019s own airtime");
    HintFacts facts;
    EXPECT_FALSE(HintEngine::captureShareEvidence(facts, configuration));
    // One known direction is enough for the item, with a dash in place of the other; with neither
    // known there is no item.
    facts.uplinkCaptureShare = 0.5;
    EXPECT_EQ(HintEngine::captureShareEvidence(facts, configuration)->value, "\u2013 / 50.0%");
}
