/*
 * Checks the verdicts that Losses::analyze draws from HintFacts and a configuration: which
 * direction is low, clean or resent, whether that is new against the usual level, and how the
 * client compares with the AP's other stations, the radio's other clients and a reference client.
 * LossFacts builds the input by chained calls and converts to HintFacts. Limits are probed at the
 * exact value and just below it, because several comparisons count the limit itself.
 * lossesAfterWakes and othersLoseUplink are also called directly.
 */
#include "hints/rules/Losses.hpp"

#include "LossFacts.hpp"

#include <gtest/gtest.h>

using namespace veltrane;
using namespace veltrane::testing;
using HintEngine::Losses;

namespace {

// Cases at a limit read it from here and move with it. Plain figures such as 0.85 for a low
// success or 0.2 for a high resent share rely on the present defaults and need another look when
// those change.
const HintConfiguration defaults;

Losses analyze(const HintFacts& facts, const HintConfiguration& configuration = defaults) {
    return Losses::analyze(facts, configuration);
}

} // namespace

// Both directions are resent at 0.5, yet without a delivery share neither is judged. The radio is
// lost on its median of 0.25 and its SNR is low on a median of 11 dB.
TEST(LossesTest, FactsWithoutDeliveryJudgeNothingButTheirOwnParts) {
    LossFacts f;
    f.facts.downlinkRetryFraction = 0.5;
    f.facts.uplinkRetryFraction = 0.5;
    f.facts.mistSentAgain = 0.5;
    f.radio(4, {0.2, 0.2, 0.3, 0.3}, {10, 11, 12});
    const auto l = analyze(f);
    EXPECT_FALSE(l.down || l.up || l.again || l.upAgain);
    EXPECT_FALSE(l.downLow || l.upLow || l.downClean || l.upClean || l.bySentAgain || l.upBySentAgain);
    EXPECT_FALSE(l.othersThrough || l.othersLost || l.downAlone || l.upAlone || l.againByMist);
    // The radio's other clients are judged from their own facts.
    EXPECT_TRUE(l.radio.has_value());
    EXPECT_TRUE(l.radioLost);
    EXPECT_TRUE(l.radioSNRLow);
    EXPECT_TRUE(l.near); // the sensor stands at the client unless a signal says otherwise
}

TEST(LossesTest, TheAPsResentShareComesFromTheCaptureOnlyWhenItSawEnough) {
    struct Case {
        const char* name;
        std::optional<double> down;
        std::optional<double> captureShare;
        std::optional<double> mist;
        // Goes into retransmitCaptureShare, the least share of the downlink the capture must have
        // seen for its retry figure to be used. The expected 0.2 is then the capture's figure and
        // 0.3 is Mist's. With a limit of 0.0 a missing capture share selects neither source, and
        // neither does one that is not a number, as comparisons with NaN are false.
        double trusted;
        std::optional<double> again;
        bool byMist;
    };
    const double limit = defaults.retransmitCaptureShare;
    const Case cases[] = {
        {"at the limit: the capture", 0.95, limit, 0.3, limit, 0.2, false},
        {"just below: Mist", 0.95, justBelow(limit), 0.3, limit, 0.3, true},
        {"below without Mist", 0.95, justBelow(limit), std::nullopt, limit, std::nullopt, false},
        {"no capture share: Mist", 0.95, std::nullopt, 0.3, limit, 0.3, true},
        {"no capture share, nothing trusted", 0.95, std::nullopt, 0.3, 0.0, std::nullopt, false},
        {"no downlink delivery", std::nullopt, limit, 0.3, limit, std::nullopt, false},
        {"a share that is not a number", 0.95, notANumber, 0.3, limit, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HintFacts facts;
        facts.downlinkSuccess = c.down;
        facts.downlinkCaptureShare = c.captureShare;
        facts.downlinkRetryFraction = 0.2;
        facts.mistSentAgain = c.mist;
        auto configuration = defaults;
        configuration.retransmitCaptureShare = c.trusted;
        const auto l = analyze(facts, configuration);
        EXPECT_EQ(l.again, c.again);
        EXPECT_EQ(l.againByMist, c.byMist);
    }
}

TEST(LossesTest, DeliveryAndResendingAtTheirLimits) {
    struct Case {
        const char* name;
        double down;
        double retry;
        // Low means strictly below baLow; baGood itself already counts as clean. bySentAgain needs
        // a resent share of at least retransmitHigh and a delivery that is not low: just below
        // baLow with 0.5 resent, low wins. A success that is not a number sets none of the three.
        bool low, clean, bySentAgain;
    };
    const Case cases[] = {
        {"at baLow, resent at retransmitHigh", defaults.baLow, defaults.retransmitHigh, false, false, true},
        {"at baLow, resent just below", defaults.baLow, justBelow(defaults.retransmitHigh), false, false, false},
        {"just below baLow", justBelow(defaults.baLow), 0.5, true, false, false},
        {"at baGood", defaults.baGood, 0.0, false, true, false},
        {"just below baGood", justBelow(defaults.baGood), 0.0, false, false, false},
        {"not a number", notANumber, 0.5, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The uplink mirrors the downlink's figures.
        const auto l = analyze(LossFacts{}.downResent(c.down, c.retry).upResent(c.down, c.retry));
        EXPECT_EQ(l.downLow, c.low);
        EXPECT_EQ(l.downClean, c.clean);
        EXPECT_EQ(l.bySentAgain, c.bySentAgain);
        EXPECT_EQ(l.upLow, c.low);
        EXPECT_EQ(l.upClean, c.clean);
        EXPECT_EQ(l.upBySentAgain, c.bySentAgain);
    }
    // The client's share is read only from a complete enough uplink capture.
    const auto partial = analyze(LossFacts{}.upResent(0.95, 0.3, justBelow(defaults.retransmitCaptureShare)));
    // The 0.3 is well over retransmitHigh, so both checks would fail if the capture's completeness
    // were ignored.
    EXPECT_FALSE(partial.upAgain);
    EXPECT_FALSE(partial.upBySentAgain);
}

TEST(LossesTest, AJumpOfExactlyLevelJumpCounts) {
    const double level = 0.1;
    // Summed rather than written as 0.175, since a literal could differ from the sum in the last
    // bit and miss the exact limit.
    const double atJump = level + defaults.levelJump;
    struct Case {
        double again;
        std::optional<bool> jumped;
    };
    for (const auto& c : {Case{atJump, true}, Case{justBelow(atJump), false}}) {
        auto f = LossFacts{}.downResent(0.95, c.again).upResent(0.95, c.again);
        // The Mist level of 0.5 is a decoy: the downlink share comes from the capture here, so
        // downLevel must be the retryBit level of 0.1.
        f.usual({.retryBit = level, .mist = 0.5, .client = level});
        const auto l = analyze(f);
        EXPECT_EQ(l.downLevel, level);
        EXPECT_EQ(l.downJumped, c.jumped);
        EXPECT_EQ(l.upLevel, level);
        EXPECT_EQ(l.upJumped, c.jumped);
    }
    // Mist's share is held against Mist's level; without that level nothing is judged.
    auto f = LossFacts{}.down(0.95);
    f.facts.mistSentAgain = 0.3;
    // Held against this level, Mist's 0.3 would look like a jump of 0.2, so mixing the two sources
    // would show up below.
    f.usual({.retryBit = 0.1});
    const auto l = analyze(f);
    EXPECT_TRUE(l.againByMist);
    EXPECT_FALSE(l.downLevel);
    EXPECT_FALSE(l.downJumped);
}

TEST(LossesTest, LossesAfterWakes) {
    using PowerSave = HintFacts::PowerSave;
    struct Case {
        const char* name;
        PowerSave powerSave;
        // Chooses the pair of counts: false compares failedAfterWake with failed, true compares
        // retriesAfterWake with retries. Two of three and five of six are enough, one of three is
        // not. A total of zero gives no value, even in the last case, where the unused failure
        // counts would pass.
        bool bySentAgain;
        bool kept;
    };
    const Case cases[] = {
        {"two thirds after wakes", {.wakes = 3, .failedAfterWake = 2, .failed = 3}, false, true},
        {"fewer", {.wakes = 3, .failedAfterWake = 1, .failed = 3}, false, false},
        {"more after wakes than in all", {.wakes = 3, .failedAfterWake = 9, .failed = 3}, false, true},
        {"no losses", {.wakes = 3, .failedAfterWake = 2, .failed = 0}, false, false},
        {"retries after wakes", {.wakes = 3, .retriesAfterWake = 5, .retries = 6}, true, true},
        {"no retries",
         {.wakes = 3, .failedAfterWake = 3, .failed = 3, .retriesAfterWake = 5, .retries = 0},
         true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HintFacts facts;
        facts.powerSave = c.powerSave;
        EXPECT_EQ(Losses::lossesAfterWakes(facts, defaults, c.bySentAgain).has_value(), c.kept);
    }

    // Mist's share beside a capture that missed much of the downlink is not split by wakes.
    auto f = LossFacts{}.down(0.95);
    f.facts.downlinkCaptureShare = 0.5;
    f.facts.mistSentAgain = 0.3;
    // Five of six retries would be enough by themselves, as in the table, so the capture share
    // decides the next two checks.
    f.facts.powerSave = PowerSave{.wakes = 3, .retriesAfterWake = 5, .retries = 6};
    EXPECT_FALSE(analyze(f).afterWakes);
    // A missing capture share does not stop the split, unlike one known to be too small.
    f.facts.downlinkCaptureShare.reset();
    EXPECT_TRUE(analyze(f).afterWakes);
}

TEST(LossesTest, OtherStationsAndTheRadiosOtherClients) {
    // 0.95 and 0.99 have the median 0.97, which meets baGood.
    auto through = analyze(LossFacts{}.up(0.85).others({0.99, 0.95}, 0.85));
    ASSERT_TRUE(through.others);
    // Given in falling order and expected in rising order, so the shares are sorted when kept.
    EXPECT_EQ(through.others->successes, (std::vector<double>{0.95, 0.99}));
    EXPECT_TRUE(through.othersThrough);
    EXPECT_FALSE(through.othersLost);

    // The median is 0.825, below baLow.
    const auto lost = analyze(LossFacts{}.up(0.85).others({0.8, 0.85}, 0.85));
    EXPECT_FALSE(lost.othersThrough);
    EXPECT_TRUE(lost.othersLost);
    // Judged only while the client's own uplink is low, and from enough stations.
    EXPECT_FALSE(analyze(LossFacts{}.up(0.95).others({0.8, 0.85}, 0.85)).othersLost);
    // One station is fewer than the two the defaults ask for, so the group is dropped as a whole
    // and not judged low on its 0.8.
    const auto one = analyze(LossFacts{}.up(0.85).others({0.8}, 0.85));
    EXPECT_FALSE(one.others);
    EXPECT_FALSE(one.othersLost);

    // Too few counted clients keep no radio, yet their SNRs are still judged.
    const auto few = analyze(LossFacts{}.radio(2, {0.3, 0.3}, {10, 12, 15}));
    EXPECT_FALSE(few.radio);
    EXPECT_FALSE(few.radioLost);
    EXPECT_TRUE(few.radioSNRLow);

    struct Case {
        const char* name;
        std::vector<double> sentAgain;
        std::optional<double> mist;
        bool lost, through;
    };
    // Lost looks at the others alone: a median of 0.15 is already at the limit. Through also needs
    // the client's share to be a jump of 0.075 above the median: 0.15 passes against 0.04 + 0.075
    // = 0.115, while 0.19 falls short of 0.12 + 0.075 = 0.195.
    const Case cases[] = {
        {"the others resent as much", {0.1, 0.15, 0.2}, 0.3, true, false},
        {"the client far above", {0.02, 0.04, 0.06}, 0.15, false, true},
        {"the client not a jump above", {0.1, 0.12, 0.14}, 0.19, false, false},
        {"no share of the client", {0.02, 0.04, 0.06}, std::nullopt, false, false},
        {"no shares of the others", {}, 0.5, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = LossFacts{}.radio(3, c.sentAgain);
        f.facts.mistSentAgain = c.mist;
        const auto l = analyze(f);
        EXPECT_EQ(l.radioLost, c.lost);
        EXPECT_EQ(l.radioThrough, c.through);
    }
}

TEST(LossesTest, TheReferenceClient) {
    // The downlink is delivered but resent at 0.2, so the comparison rests on resent shares, the
    // client's 0.2 against the reference's 0.05. The steps below change this same f, so their
    // order matters.
    auto f = LossFacts{}.downResent(0.95, 0.2).up(0.98).referenceBeside(0.99, 0.99, 0.05);
    auto l = analyze(f);
    EXPECT_TRUE(l.beside);
    EXPECT_EQ(l.referenceAgain, 0.05);
    EXPECT_TRUE(l.compared);
    EXPECT_TRUE(l.comparedBothWays);

    // Another BSS: nothing is compared, although its share is known.
    f.facts.reference->serving = "02:00:00:00:00:02";
    l = analyze(f);
    EXPECT_FALSE(l.beside || l.compared || l.comparedBothWays);
    EXPECT_EQ(l.referenceAgain, 0.05);

    // Under bySentAgain the reference's share needs a complete enough capture.
    f.facts.reference->serving = f.facts.serving;
    f.facts.reference->downlinkCaptureShare = 0.5;
    l = analyze(f);
    EXPECT_FALSE(l.referenceAgain);
    EXPECT_FALSE(l.compared);
    EXPECT_FALSE(l.comparedBothWays);
}

TEST(LossesTest, ALossStandsAloneOnlyBesideTheOtherDirectionsUsualResending) {
    // The downlink low and new against its usual success; the uplink resent at its usual level.
    const auto alone = [] {
        return LossFacts{}.down(0.8).upResent(0.95, 0.2).usual({.client = 0.18, .downlinkSuccess = 0.97});
    };
    EXPECT_TRUE(analyze(alone()).downAlone);
    EXPECT_FALSE(analyze(alone()).upAlone);

    auto jumped = alone();
    // Now 0.2 is above 0.05 + 0.075 = 0.125, which makes the uplink's resending a jump.
    jumped.facts.usualLevel->client = 0.05;
    EXPECT_FALSE(analyze(jumped).downAlone) << "the uplink's resending is new too";

    auto unjudged = alone();
    // With no usual level the jump is unknown, and unknown must not pass for "no jump".
    unjudged.facts.usualLevel->client.reset();
    EXPECT_FALSE(analyze(unjudged).downAlone) << "no uplink jump judged";

    // From a usual 0.90 down to 0.85 is a drop of 0.05, short of the 0.075 that counts as a jump.
    auto usual = alone().down(0.85);
    usual.facts.usualLevel->downlinkSuccess = defaults.baLow;
    EXPECT_FALSE(analyze(usual).downAlone) << "the downlink is less than a jump below its usual level";
    // The drop stays as small as before; what changes the verdict is that a low usual level no
    // longer excuses the loss.
    usual.facts.usualLevel->downlinkSuccess = justBelow(defaults.baLow); // a usual level that is low itself
    EXPECT_TRUE(analyze(usual).downAlone);

    auto weak = alone();
    weak.facts.apSignal = -80;
    EXPECT_FALSE(analyze(weak).downAlone) << "weak coverage explains both";

    // The mirror image for the uplink.
    const auto up = analyze(LossFacts{}.downResent(0.95, 0.2).up(0.8).usual({.retryBit = 0.18, .uplinkSuccess = 0.97}));
    EXPECT_TRUE(up.upAlone);
    EXPECT_FALSE(up.downAlone);
}

TEST(LossesTest, OthersLoseUplinkOnlyInAJudgeableWindowWithACleanDownlink) {
    // The client's own uplink is fine at 0.95, a case in which analyze leaves othersLost false;
    // othersLoseUplink reports the others' median of 0.825 all the same.
    const auto lossy = [] { return LossFacts{}.down(0.98).up(0.95).others({0.8, 0.85}, 0.95); };
    EXPECT_TRUE(Losses::othersLoseUplink(lossy(), defaults));

    // Pointers to members let one loop set each flag alone on fresh facts, so each is shown to
    // block the verdict by itself. A flag added to HintFacts is not covered until it is listed
    // here.
    bool HintFacts::*flags[] = {&HintFacts::clientSearched, &HintFacts::sensorAway,   &HintFacts::macAsleep,
                                &HintFacts::radioDeaf,      &HintFacts::clientAbsent, &HintFacts::awaitingWindow};
    for (auto flag : flags) {
        auto f = lossy();
        f.facts.*flag = true;
        EXPECT_FALSE(Losses::othersLoseUplink(f, defaults));
    }
    auto low = lossy();
    low.facts.downlinkSuccess = 0.85;
    EXPECT_FALSE(Losses::othersLoseUplink(low, defaults));
    // Not low, but not clean either: 0.95 is under baGood and 0.2 is resent.
    auto resent = lossy().downResent(0.95, 0.2);
    EXPECT_FALSE(Losses::othersLoseUplink(resent, defaults));
    // First too few stations, then enough of them with a median of 0.925, which is not below
    // baLow.
    EXPECT_FALSE(Losses::othersLoseUplink(lossy().others({0.8}, 0.95), defaults));
    EXPECT_FALSE(Losses::othersLoseUplink(lossy().others({0.9, 0.95}, 0.95), defaults));
}
