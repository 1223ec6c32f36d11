/*
 * Checks the rules lowMCS, oneStream and probeStorm of HintEngine by feeding them facts and
 * comparing the hint, the kind of result or the untested reason. slowDownlink() and
 * oneStreamLink() build on seenFacts() and lead to a finding as they stand. changed() alters a
 * copy of such facts, so a case differs from a finding in little but what its name says. Many
 * limits are read from the shared configuration, and above() and below() step just past them,
 * which puts cases on both sides of an edge.
 */
#include "hints/rules/RateRules.hpp"

#include "RuleChecks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::RuleChecks;

namespace {

const HintConfiguration configuration;

// withStreams equals frames, so the share at one stream is oneStream over frames. The default, 100
// of 2000, is 5%, far from the 75% of the one-stream rule.
HintFacts::Rates rates(double median, double ceiling, std::int64_t nss = 2, std::int64_t frames = 2000,
                       std::int64_t oneStream = 100) {
    HintFacts::Rates r;
    r.median = median;
    RateCeiling c;
    c.phy = PHY::vht;
    c.nss = nss;
    c.width = 80;
    c.mcs = 9;
    c.mbps = ceiling;
    r.ceiling = c;
    r.frames = frames;
    r.withStreams = frames;
    r.oneStream = oneStream;
    return r;
}

// A good signal, a quiet channel, a clean downlink captured whole, at 15% of the ceiling.
HintFacts slowDownlink() {
    // 15 of 100 Mbit/s is 15%, under the 25% that still counts as low. The other fields clear
    // their limits, so a single change is enough to tip the result.
    auto facts = seenFacts();
    facts.downlinkSuccess = 0.98;
    facts.downlinkRetryFraction = 0.05;
    facts.downlinkCaptureShare = 0.95;
    facts.setDownlinkRates(rates(15, 100));
    facts.apSignal = -55;
    facts.clientSignal = -50;
    return facts;
}

// Takes the facts by value: the change works on a copy, and cases cannot affect each other.
HintFacts changed(HintFacts facts, const std::function<void(HintFacts&)>& change) {
    change(facts);
    return facts;
}

// The reference is put on the client's own AP with a capture share over the 90% limit, as lowMCS()
// needs both for a comparison. A test that wants the reference ignored has to break one of them.
HintFacts::Reference referenceWith(const HintFacts& facts, HintFacts::Rates r) {
    HintFacts::Reference reference;
    reference.serving = facts.serving;
    reference.downlinkSuccess = 0.99;
    reference.downlinkCaptureShare = 0.95;
    reference.setRates(r);
    return reference;
}

// Most of a two-stream downlink at one stream, on a good link.
HintFacts oneStreamLink() {
    // 1800 of 2000 frames at one stream is 90%. The median, 300 of 866.7 Mbit/s, is 34.6% and so
    // not low by the other rule.
    auto facts = slowDownlink();
    facts.setDownlinkRates(rates(300, 866.7, 2, 2000, 1800));
    return facts;
}

} // namespace

TEST(LowMCSTest, ALowRateOnAQuietChannelAtAGoodSignal) {
    const auto hint = found(HintEngine::lowMCS(slowDownlink(), configuration));
    EXPECT_EQ(hint.title, "Low rate at a good signal");
    EXPECT_EQ(hint.text, "The AP sends half of its data to the client at 15 Mbit/s or less, 15% of what the client and "
                         "the BSS allow, while it is \u221255 dBm here. The cause is the client\u2019s receiver or power "
                         "save, the AP\u2019s rate control, or interference near the client.");
    EXPECT_EQ(hint.shortText, "15% of the highest rate while the AP is \u221255 dBm here");
    EXPECT_EQ(hint.outcome, Outcome::undecided);
    EXPECT_FALSE(hint.note);
    ASSERT_TRUE(hint.severity);
    // The severity is computed in floating point, hence the tolerance.
    EXPECT_NEAR(*hint.severity, 10, 1e-9);
    // Compared as a whole, so the order of the rows and the wording of the limits count too. The
    // fixture gives no QBSS utilization, and no row stands for it.
    const std::vector<Evidence> expected{
        {"median rate downlink", "15 Mbit/s, 15.0% of 100 Mbit/s", "\u2264 25%"},
        {"AP at the sensor", "\u221255 dBm", "\u2265 \u221265 dBm"},
        {"data frames from the AP captured", "95.0%", "\u2265 90.0%"},
        {"BA success downlink", "98.0%", "\u2265 90.0%"},
        {"other APs on the channel", "0", "< 3 at \u2265 \u221282 dBm"},
        {"client at the sensor", "\u221250 dBm", "\u2265 \u221260 dBm"},
    };
    EXPECT_EQ(hint.evidence, expected);
}

TEST(LowMCSTest, Boundaries) {
    // A round ceiling keeps the numbers plain: the low-rate limit of 25% falls at 25 Mbit/s.
    const double ceiling = 100;
    struct Case {
        std::string name;
        HintFacts facts;
        Kind expected;
    };
    // NaN ends differently by field: as the AP's signal it passes, as the channel load it leaves
    // the finding standing, as the median it is untested. NaN makes every ordered comparison
    // false, so turning a comparison in the rule into its negated opposite can change these
    // results while the other cases stay the same.
    const std::vector<Case> cases{
        {"share at the limit", changed(slowDownlink(), [&](HintFacts& f) {
             f.setDownlinkRates(rates(configuration.lowRateShare * ceiling, ceiling));
         }), Kind::found},
        {"share just above", changed(slowDownlink(), [&](HintFacts& f) {
             f.setDownlinkRates(rates(above(configuration.lowRateShare * ceiling), ceiling));
         }), Kind::passed},
        {"60% without a signal passes first", changed(slowDownlink(), [&](HintFacts& f) {
             // The rate share is judged before the signal. The other way round, the missing signal
             // would make this case untested.
             f.setDownlinkRates(rates(60, ceiling));
             f.apSignal.reset();
         }), Kind::passed},
        {"median above the ceiling", changed(slowDownlink(), [&](HintFacts& f) { f.setDownlinkRates(rates(150, ceiling)); }),
         Kind::passed},
        {"signal at good", changed(slowDownlink(), [&](HintFacts& f) { f.apSignal = configuration.goodSignal; }), Kind::found},
        {"signal just below good",
         changed(slowDownlink(), [&](HintFacts& f) { f.apSignal = below(configuration.goodSignal); }), Kind::passed},
        {"signal NaN", changed(slowDownlink(), [&](HintFacts& f) { f.apSignal = notANumber; }), Kind::passed},
        {"capture just short", changed(slowDownlink(), [&](HintFacts& f) {
             // Untested, not passed: with too few of the AP's frames captured, the median may not
             // stand for the whole downlink.
             f.downlinkCaptureShare = below(configuration.rateCaptureShare);
         }), Kind::untested},
        {"co-channel APs at the floor, as many as make a busy channel", changed(slowDownlink(), [&](HintFacts& f) {
             // Three APs at −82 dBm or more make the channel busy, and one exactly at the floor is
             // counted. The next case moves it just under the floor, which leaves two.
             f.coChannelSignals = {configuration.coChannelFloor, -60, -70};
         }), Kind::passed},
        {"one of them below the floor", changed(slowDownlink(), [&](HintFacts& f) {
             f.coChannelSignals = {below(configuration.coChannelFloor), -60, -70};
         }), Kind::found},
        {"load beyond own airtime at the limit", changed(slowDownlink(), [&](HintFacts& f) {
             // The client's own airtime is taken off the load: 0.85 − 0.25 is 0.6, and reaching
             // the limit already means a busy channel.
             f.qbssUtilization = configuration.qbssHigh + 0.25;
             f.clientAirtimeShare = 0.25;
         }), Kind::passed},
        {"load just below the limit", changed(slowDownlink(), [&](HintFacts& f) {
             f.qbssUtilization = below(configuration.qbssHigh);
         }), Kind::found},
        {"a busy channel that is the client's own", changed(slowDownlink(), [&](HintFacts& f) {
             // 0.9 − 0.5 is 0.4, under 0.6. If the airtime were not taken off, the client's own
             // traffic would hide its low rate.
             f.qbssUtilization = 0.9;
             f.clientAirtimeShare = 0.5;
         }), Kind::found},
        {"QBSS NaN", changed(slowDownlink(), [&](HintFacts& f) { f.qbssUtilization = notANumber; }), Kind::found},
        {"downlink lost", changed(slowDownlink(), [&](HintFacts& f) { f.downlinkSuccess = 0.8; }), Kind::passed},
        {"downlink sent again", changed(slowDownlink(), [&](HintFacts& f) { f.downlinkRetryFraction = 0.3; }), Kind::passed},
        {"client away", changed(slowDownlink(), [&](HintFacts& f) { f.clientSignal = below(configuration.clientNearSensor); }),
         Kind::untested},
        {"median NaN", changed(slowDownlink(), [&](HintFacts& f) { f.setDownlinkRates(rates(notANumber, ceiling)); }),
         Kind::untested},
    };
    for (const auto& c : cases) EXPECT_EQ(kind(HintEngine::lowMCS(c.facts, configuration)), c.expected) << c.name;
}

TEST(LowMCSTest, UntestedReasonsInOrder) {
    // Empty facts lack everything, and the missing client wins over the other reasons. The checks
    // after it each start from the working fixture, so the reason has to come from what they take
    // away.
    EXPECT_EQ(reason(HintEngine::lowMCS(HintFacts{}, configuration)), "client not seen");
    EXPECT_EQ(reason(HintEngine::lowMCS(changed(slowDownlink(), [](HintFacts& f) { f.downlinkSuccess.reset(); }),
                                        configuration)),
              "too little traffic");
    // A ceiling of 0 gives no share: 15 / 0 has to end as untested, not as infinity, which would
    // pass for a high rate.
    EXPECT_EQ(reason(HintEngine::lowMCS(changed(slowDownlink(), [](HintFacts& f) { f.setDownlinkRates(rates(15, 0)); }),
                                        configuration)),
              "retries and rates not measurable");
    EXPECT_EQ(reason(HintEngine::lowMCS(changed(slowDownlink(), [](HintFacts& f) { f.apSignal.reset(); }), configuration)),
              "AP not heard");
    EXPECT_EQ(reason(HintEngine::lowMCS(changed(slowDownlink(),
                                                [](HintFacts& f) {
                                                    // A missing client signal stops the rule only if the
                                                    // capture's place is unknown as well. With the
                                                    // fixture's own place the same gap still gives a
                                                    // finding, as the last check shows.
                                                    f.clientSignal.reset();
                                                    f.place = CapturePlace::unknown;
                                                }),
                                        configuration)),
              "the capture\u2019s place unknown");
    EXPECT_EQ(kind(HintEngine::lowMCS(changed(slowDownlink(), [](HintFacts& f) { f.clientSignal.reset(); }), configuration)),
              Kind::found);
}

TEST(LowMCSTest, TheReferenceClientBesideIt) {
    auto good = slowDownlink();
    // 80% for the reference against 15% for the client on the same AP moves the outcome from
    // undecided to the client's side.
    good.reference = referenceWith(good, rates(80, 100));
    auto hint = found(HintEngine::lowMCS(good, configuration));
    EXPECT_EQ(hint.outcome, Outcome::clientSide);
    EXPECT_TRUE(hint.text.ends_with(" here. The reference client beside it gets 80%.")) << hint.text;
    EXPECT_EQ(hint.shortText, "15% of the highest rate, the reference client 80%");
    EXPECT_EQ(hint.evidence.back(), (Evidence{"client at the sensor", "\u221250 dBm", "\u2265 \u221260 dBm"}));
    // Counted from the end, because the reference's row goes in just before the client's signal.
    EXPECT_EQ(hint.evidence[hint.evidence.size() - 2],
              (Evidence{"median rate downlink of the reference client", "80 Mbit/s, 80.0% of 100 Mbit/s", std::nullopt,
                        Evidence::Source::reference}));

    auto low = slowDownlink();
    // 20% is under the 25% limit too, so the client is not singled out: the outcome stays
    // undecided, and the text no longer names the client's receiver as a cause.
    low.reference = referenceWith(low, rates(20, 100));
    hint = found(HintEngine::lowMCS(low, configuration));
    EXPECT_EQ(hint.outcome, Outcome::undecided);
    EXPECT_TRUE(hint.text.ends_with(", to the reference client beside it too. The cause is the AP\u2019s rate control or "
                                    "interference here."))
        << hint.text;
    EXPECT_EQ(hint.shortText, "15% of the highest rate while the AP is \u221255 dBm here");

    // On another AP, or with its downlink barely captured, the reference says nothing.
    auto elsewhere = good;
    // Both copies keep the reference's 80%, so only its AP or its capture share can be why it is
    // left out.
    elsewhere.reference->serving = "02:00:00:00:00:99";
    auto uncaptured = good;
    uncaptured.reference->downlinkCaptureShare = below(configuration.rateCaptureShare);
    for (const auto& facts : {elsewhere, uncaptured}) {
        hint = found(HintEngine::lowMCS(facts, configuration));
        EXPECT_EQ(hint.outcome, Outcome::undecided);
        EXPECT_TRUE(hint.text.ends_with("interference near the client.")) << hint.text;
    }
}

TEST(LowMCSTest, QBSSEvidence) {
    auto facts = slowDownlink();
    // 0.3 is under the 60% limit, so the finding stands. A known load adds a row after the other
    // APs and before the client's signal.
    facts.qbssUtilization = 0.3;
    const auto hint = found(HintEngine::lowMCS(facts, configuration));
    EXPECT_EQ(hint.evidence[5],
              (Evidence{"QBSS utilization", "30%", "< 60% beyond the client\u2019s own airtime"}));
}

TEST(OneStreamTest, MostDataAtOneStream) {
    const auto hint = found(HintEngine::oneStream(oneStreamLink(), configuration));
    EXPECT_EQ(hint.title, "One stream");
    EXPECT_EQ(hint.text, "The AP sends 90% of its data to the client at one stream while both receive 2 and the AP is "
                         "\u221255 dBm here. The AP\u2019s rate control moves a client between one stream and two by "
                         "itself, and a covered or broken antenna also gives one stream under load.");
    EXPECT_EQ(hint.shortText, "90% at one stream at \u221255 dBm");
    // Unlike the low-rate hint, this one is a note and carries no severity, even at 90%.
    EXPECT_TRUE(hint.note);
    EXPECT_EQ(hint.outcome, Outcome::undecided);
    EXPECT_FALSE(hint.severity);
    // The median and its share have no limit beside them: they are shown for context.
    const std::vector<Evidence> expected{
        {"downlink data frames at one stream", "90.0%", "\u2265 75%"},
        {"streams the client and the BSS receive", "2", "\u2265 2"},
        {"downlink data frames", "2000", "\u2265 1000"},
        {"AP at the sensor", "\u221255 dBm", "\u2265 \u221265 dBm"},
        {"data frames from the AP captured", "95.0%", "\u2265 90.0%"},
        {"median rate downlink", "300 Mbit/s, 34.6% of 866.7 Mbit/s", std::nullopt},
        {"client at the sensor", "\u221250 dBm", "\u2265 \u221260 dBm"},
    };
    EXPECT_EQ(hint.evidence, expected);
}

TEST(OneStreamTest, Boundaries) {
    const auto frames = configuration.oneStreamFrames;
    // 75% of 4000 is 3000 frames. The cast cuts off any fraction, so a limit whose product falls
    // just under a whole number would come out one frame short.
    const auto atShare = static_cast<std::int64_t>(configuration.oneStreamShare * 4000);
    struct Case {
        std::string name;
        HintFacts facts;
        Kind expected;
    };
    // With a one-stream ceiling there is no second stream to miss, so that case passes even with
    // all frames at one stream. NaN passes as the AP's signal but is untested as the capture share
    // or the client's signal, while +inf simply meets the lower limit on the signal.
    const std::vector<Case> cases{
        {"share at the limit", changed(oneStreamLink(), [&](HintFacts& f) { f.setDownlinkRates(rates(300, 866.7, 2, 4000, atShare)); }),
         Kind::found},
        {"share one frame short", changed(oneStreamLink(), [&](HintFacts& f) {
             // 2999 of 4000 is 74.98%, just under the limit.
             f.setDownlinkRates(rates(300, 866.7, 2, 4000, atShare - 1));
         }), Kind::passed},
        {"frames at the limit", changed(oneStreamLink(), [&](HintFacts& f) {
             f.setDownlinkRates(rates(300, 866.7, 2, frames, frames));
         }), Kind::found},
        {"one frame fewer, all at one stream", changed(oneStreamLink(), [&](HintFacts& f) {
             // 999 frames are too few to judge even with all of them at one stream, and that is a
             // pass, not an untested result.
             f.setDownlinkRates(rates(300, 866.7, 2, frames - 1, frames - 1));
         }), Kind::passed},
        {"a one-stream ceiling", changed(oneStreamLink(), [&](HintFacts& f) { f.setDownlinkRates(rates(150, 433.3, 1, 2000, 2000)); }),
         Kind::passed},
        {"signal just below good", changed(oneStreamLink(), [&](HintFacts& f) { f.apSignal = below(configuration.goodSignal); }),
         Kind::passed},
        {"capture share missing", changed(oneStreamLink(), [&](HintFacts& f) { f.downlinkCaptureShare.reset(); }),
         Kind::untested},
        {"client away", changed(oneStreamLink(), [&](HintFacts& f) { f.clientSignal = -75; }), Kind::untested},
        {"signal NaN", changed(oneStreamLink(), [&](HintFacts& f) { f.apSignal = notANumber; }), Kind::passed},
        {"signal +inf", changed(oneStreamLink(), [&](HintFacts& f) { f.apSignal = inf; }), Kind::found},
        {"capture share NaN", changed(oneStreamLink(), [&](HintFacts& f) { f.downlinkCaptureShare = notANumber; }),
         Kind::untested},
        {"client signal NaN", changed(oneStreamLink(), [&](HintFacts& f) { f.clientSignal = notANumber; }), Kind::untested},
    };
    for (const auto& c : cases) EXPECT_EQ(kind(HintEngine::oneStream(c.facts, configuration)), c.expected) << c.name;

    EXPECT_EQ(reason(HintEngine::oneStream(changed(oneStreamLink(), [](HintFacts& f) { f.setDownlinkRates(std::nullopt); }),
                                           configuration)),
              "too little traffic");
    // 2000 frames are enough, but none has a known stream count, so the share would divide by
    // zero. The reason names the rates, not the traffic.
    auto noStreams = rates(300, 866.7, 2, 2000, 0);
    noStreams.withStreams = 0;
    EXPECT_EQ(reason(HintEngine::oneStream(changed(oneStreamLink(), [&](HintFacts& f) { f.setDownlinkRates(noStreams); }),
                                           configuration)),
              "retries and rates not measurable");
}

TEST(OneStreamTest, TheCaseThatExplainsIt) {
    OperatingMode oneAsked;
    oneAsked.source = OperatingMode::Source::notification;
    oneAsked.rxStreams = 1;
    MistAPRead underpowered;
    underpowered.status = "connected";
    underpowered.powerConstrained = true;
    underpowered.powerSource = "PoE 802.3af";

    auto asked = oneStreamLink();
    asked.setOperatingMode(oneAsked);
    // Both explanations are present at once, and the client's own request wins over the AP's lack
    // of power in title and short text.
    asked.apReads = std::vector<MistAPRead>{underpowered};
    auto hint = found(HintEngine::oneStream(asked, configuration));
    EXPECT_EQ(hint.title, "One stream, as the client asked");
    EXPECT_TRUE(hint.text.ends_with(" here. The client asked for one stream to save power.")) << hint.text;
    EXPECT_EQ(hint.shortText, "90% at one stream at \u221255 dBm");

    auto power = oneStreamLink();
    // The same AP without the request: now its power is the explanation, and it also reaches the
    // short text.
    power.apReads = std::vector<MistAPRead>{underpowered};
    hint = found(HintEngine::oneStream(power, configuration));
    EXPECT_EQ(hint.title, "One stream from an AP short of power");
    EXPECT_TRUE(hint.text.ends_with(", and Mist reports the AP short of power, which can switch chains off."));
    EXPECT_EQ(hint.shortText, "90% at one stream at \u221255 dBm, the AP short of power");
    // Looked up by value, so the row may stand anywhere in the evidence.
    EXPECT_NE(std::find(hint.evidence.begin(), hint.evidence.end(),
                        Evidence{"AP power", "PoE 802.3af, constrained", std::nullopt, Evidence::Source::mist}),
              hint.evidence.end());

    auto twoForReference = oneStreamLink();
    // 200 of 2000 is 10% at one stream under the same ceiling. The title stays the plain one; the
    // comparison goes into the text, ahead of the sentence on rate control, and into the short
    // text.
    twoForReference.reference = referenceWith(twoForReference, rates(600, 866.7, 2, 2000, 200));
    hint = found(HintEngine::oneStream(twoForReference, configuration));
    EXPECT_EQ(hint.title, "One stream");
    EXPECT_NE(hint.text.find(". The reference client beside it gets two from the same AP. The AP\u2019s rate control"),
              std::string::npos);
    EXPECT_EQ(hint.shortText, "90% at one stream at \u221255 dBm, the reference client gets two");
    EXPECT_NE(std::find(hint.evidence.begin(), hint.evidence.end(),
                        Evidence{"downlink of the reference client at one stream", "10.0%", std::nullopt,
                                 Evidence::Source::reference}),
              hint.evidence.end());

    // A reference with too few frames to compare gives no item and no comparison.
    auto fewFrames = oneStreamLink();
    // One frame under the limit. Its 0% at one stream would otherwise read as a reference that
    // gets two streams. The seven rows expected below are those of the plain finding.
    fewFrames.reference = referenceWith(fewFrames, rates(600, 866.7, 2, configuration.oneStreamFrames - 1, 0));
    hint = found(HintEngine::oneStream(fewFrames, configuration));
    EXPECT_EQ(hint.shortText, "90% at one stream at \u221255 dBm");
    EXPECT_EQ(hint.evidence.size(), 7u);
}

TEST(ProbeStormTest, CountWindowAndTheirAbsence) {
    // The same facts are built up step by step to the end, so the order of the steps matters.
    auto facts = seenFacts();
    EXPECT_EQ(kind(HintEngine::probeStorm(facts, configuration)), Kind::passed);
    EXPECT_EQ(reason(HintEngine::probeStorm(HintFacts{}, configuration)), "client not seen");

    // The flag alone is enough for a finding. Without a count the text says "many" and the row
    // "yes", and a threshold that is not set prints as 0.
    facts.probeStorm = true;
    facts.probeStormTime = 42;
    auto hint = found(HintEngine::probeStorm(facts, configuration));
    EXPECT_EQ(hint.title, "Searching while connected");
    EXPECT_EQ(hint.text, "Many probe requests while connected.");
    EXPECT_EQ(hint.shortText, "Many probe requests");
    EXPECT_EQ(hint.evidence, (std::vector<Evidence>{{"probe requests", "yes", "\u2265 0"}}));
    EXPECT_EQ(hint.outcome, Outcome::clientSide);
    EXPECT_EQ(hint.time, 42);

    facts.probeStormCount = 25;
    // Prints as 10: the fraction of the window is cut off, not rounded.
    facts.probeStormWindow = 10.9;
    facts.probeStormThreshold = 20;
    hint = found(HintEngine::probeStorm(facts, configuration));
    EXPECT_EQ(hint.text, "25 probe requests in 10 s while connected.");
    EXPECT_EQ(hint.evidence, (std::vector<Evidence>{{"probe requests", "25 probe requests in 10 s", "\u2265 20"}}));

    // Without a window the count stands alone, with no "in … s" after it.
    facts.probeStormWindow.reset();
    EXPECT_EQ(HintEngine::probeCountText(25, facts), "25 probe requests");
    // Converting NaN to an integer is undefined in C++, so such a window has to be caught before
    // its fraction is cut off. It prints as a dash.
    facts.probeStormWindow = notANumber;
    EXPECT_EQ(HintEngine::probeCountText(25, facts), "25 probe requests in \u2013 s");
}
