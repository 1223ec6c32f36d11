/*
 * Tests the three judges of frame loss, uplinkLoss, twoWayLoss and downlinkLoss, on facts put
 * together with LossFacts. The first tests settle when a judge may answer at all and which of the
 * three speaks for a given mix of low success and resends. The later ones fix the exact wording,
 * outcome, note flag, severity and evidence of each explanation, and the last one floods all three
 * with extreme numbers. The judges share their inputs, so a change to one limit or clause can
 * shift cases between them.
 */
#include "hints/rules/LossRules.hpp"
#include "../facts/MistViewEdit.hpp"

#include "LossFacts.hpp"

#include <gtest/gtest.h>

using namespace veltrane;
using namespace veltrane::testing;
using Source = Evidence::Source;

namespace {

// The expected strings spell out these defaults: success under 90.0% is low, from 97.0% it is
// clean, and resends count from 15.0%. Changing a default therefore breaks wording as well as
// choices.
const HintConfiguration defaults;

using JudgeFn = Check::Result (*)(const HintFacts&, const HintConfiguration&);
// Lets a test run the same facts through every judge; the names serve only the failure messages.
const std::pair<const char*, JudgeFn> judges[] = {
    {"uplink-loss", &HintEngine::uplinkLoss},
    {"two-way-loss", &HintEngine::twoWayLoss},
    {"downlink-loss", &HintEngine::downlinkLoss},
};

Hint mustFind(const Check::Result& result) {
    const auto* hint = finding(result);
    EXPECT_NE(hint, nullptr) << "passed or untested: " << untested(result);
    // Returns a copy, so the hint outlives the judge's temporary result. When there is no finding,
    // the expectation is recorded and an empty hint lets the test run on.
    return hint ? *hint : Hint{};
}

} // namespace

TEST(LossJudgesTest, UnjudgeableWindowsAnswerBeforeTheAnalysis) {
    struct Case {
        // Pointers to members let a case name the flags it raises. Cases with two flags fix the
        // precedence: the Mac asleep wins over a deaf radio, that over an absent client, and that
        // over waiting for a full window.
        std::vector<bool HintFacts::*> flags;
        const char* reason;
    };
    const Case cases[] = {
        {{&HintFacts::clientSearched}, "client not seen"},
        {{&HintFacts::sensorAway}, "client not seen"},
        {{&HintFacts::macAsleep, &HintFacts::radioDeaf}, "the Mac asleep"},
        {{&HintFacts::radioDeaf, &HintFacts::clientAbsent}, "a radio of the sensor deaf"},
        {{&HintFacts::clientAbsent, &HintFacts::awaitingWindow}, "client off the network"},
        {{&HintFacts::awaitingWindow}, "waiting for a full window of traffic"},
    };
    for (const auto& [name, judge] : judges) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(name) + ": " + c.reason);
            // Losses both ways, which every judge would otherwise answer.
            auto f = LossFacts{}.down(0.5).up(0.5);
            for (auto flag : c.flags) f.facts.*flag = true;
            EXPECT_EQ(untested(judge(f, defaults)), c.reason);
        }
        // Facts with no figures at all leave each judge without an answer; that must not be
        // reported as a pass.
        EXPECT_EQ(untested(judge(HintFacts{}, defaults)), "too little traffic") << name;
    }
    // One direction measured: the others' business.
    EXPECT_EQ(untested(HintEngine::uplinkLoss(LossFacts{}.down(0.5), defaults)), "too little traffic");
    EXPECT_TRUE(passed(HintEngine::twoWayLoss(LossFacts{}.up(0.5), defaults)));
    EXPECT_TRUE(passed(HintEngine::twoWayLoss(LossFacts{}.down(0.5), defaults)));
    EXPECT_EQ(untested(HintEngine::downlinkLoss(LossFacts{}.up(0.5), defaults)), "too little traffic");
}

TEST(LossJudgesTest, WhichJudgeSpeaks) {
    struct Case {
        const char* name;
        LossFacts facts;
        bool uplink, twoWay, downlink;
    };
    // At most one judge speaks in each case. A success of exactly 0.9 is not low, and a resend
    // share of 0.1 stays under the 15% limit, so that case is silent. In the cases with a usual
    // level, resends of 0.2 against a usual 0.18 are nothing new, while the other direction fell
    // from 0.97 to 0.8, which leaves the finding to that direction alone.
    const Case cases[] = {
        {"both clean", LossFacts{}.down(0.98).up(0.98), false, false, false},
        {"uplink low", LossFacts{}.down(0.98).up(0.8), true, false, false},
        {"uplink at baLow, little resent", LossFacts{}.down(0.98).upResent(0.9, 0.1), false, false, false},
        {"uplink resent", LossFacts{}.down(0.98).upResent(0.95, 0.2), true, false, false},
        {"downlink low", LossFacts{}.down(0.8).up(0.98), false, false, true},
        {"downlink resent", LossFacts{}.downResent(0.95, 0.2).up(0.98), false, false, true},
        {"both low", LossFacts{}.down(0.8).up(0.8), false, true, false},
        {"downlink low, uplink resent", LossFacts{}.down(0.8).upResent(0.95, 0.2), false, true, false},
        {"downlink low alone against its usual level",
         LossFacts{}.down(0.8).upResent(0.95, 0.2).usual({.client = 0.18, .downlinkSuccess = 0.97}), false, false,
         true},
        {"uplink low alone against its usual level",
         LossFacts{}.downResent(0.95, 0.2).up(0.8).usual({.retryBit = 0.18, .uplinkSuccess = 0.97}), true, false,
         false},
        {"downlink low, no uplink figure", LossFacts{}.down(0.8), false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All three are asked every time, so a finding from the wrong judge fails as surely as a
        // missing one.
        EXPECT_EQ(finding(HintEngine::uplinkLoss(c.facts, defaults)) != nullptr, c.uplink);
        EXPECT_EQ(finding(HintEngine::twoWayLoss(c.facts, defaults)) != nullptr, c.twoWay);
        EXPECT_EQ(finding(HintEngine::downlinkLoss(c.facts, defaults)) != nullptr, c.downlink);
    }
}

TEST(LossJudgesTest, UplinkLossTowardsTheAPWhileTheOtherStationsGetThrough) {
    const auto hint =
        mustFind(HintEngine::uplinkLoss(LossFacts{}.down(0.98).up(0.88).others({0.98, 0.99}, 0.87), defaults));
    // 12.0% is 1 - 0.88, and 98.5% is the median of 0.98 and 0.99. As the others get through and
    // the client is low even when counted their way, at 0.87, the outcome falls on the client.
    EXPECT_EQ(hint.text, "12.0% of the data from the client is not delivered the first time. The AP\u2019s 2 other "
                         "stations get theirs through, median 98.5%.");
    EXPECT_EQ(hint.title, "Losses towards the AP");
    EXPECT_EQ(hint.shortText, "12% of the client\u2019s data not delivered the first time");
    EXPECT_EQ(hint.outcome, Outcome::clientSide);
    EXPECT_FALSE(hint.note);
    ASSERT_TRUE(hint.severity);
    // 1 - 0.88 is not exactly 0.12 in binary, hence the tolerance.
    EXPECT_NEAR(*hint.severity, 0.12, 1e-12);
    EXPECT_TRUE(hint.rule.rawValue.empty());
    const std::vector<Evidence> expected{
        {"BA success uplink", "88.0%", "< 90.0%"},
        {"BA success downlink", "98.0%", "\u2265 97.0%"},
        {"BA success uplink of the AP\u2019s other stations", "median 98.5% of 2, 98.0% to 99.0%",
         "\u2265 97.0%, \u2265 2 stations"},
        {"BA success uplink as theirs is counted", "87.0%", "< 90.0%"},
    };
    EXPECT_EQ(hint.evidence, expected);
}

TEST(LossJudgesTest, UplinkSentAgainIsANote) {
    // A success of 0.95 is not low, so only the resends, 20% against a limit of 15%, produce this
    // finding. It is weaker than a loss: a note with an undecided outcome.
    const auto hint = mustFind(HintEngine::uplinkLoss(LossFacts{}.down(0.98).upResent(0.95, 0.2), defaults));
    EXPECT_EQ(hint.text, "20.0% of the client\u2019s frames to the AP are sent again, with BA success at 95.0%.");
    EXPECT_EQ(hint.title, "Sent again towards the AP");
    EXPECT_EQ(hint.shortText, "20% of the client\u2019s frames sent again");
    EXPECT_EQ(hint.outcome, Outcome::undecided);
    EXPECT_TRUE(hint.note);
    // The severity follows the resend share, not the 5% that success leaves open.
    EXPECT_NEAR(*hint.severity, 0.2, 1e-12);
    // No threshold is shown here because success did not trigger the finding; the next row carries
    // the limit that did.
    EXPECT_EQ(hint.evidence[0], (Evidence{"BA success uplink", "95.0%", std::nullopt}));
    EXPECT_EQ(hint.evidence[1], (Evidence{"the client\u2019s frames sent again", "20.0%", "\u2265 15.0%"}));

    // The other stations getting through do not make a resend the client's fault.
    const auto through = mustFind(
        HintEngine::uplinkLoss(LossFacts{}.down(0.98).upResent(0.95, 0.2).others({0.98, 0.99}, 0.85), defaults));
    EXPECT_EQ(through.title, "Sent again towards the AP");
    EXPECT_EQ(through.outcome, Outcome::undecided);

    // Interference at the AP lays it on the AP's end.
    auto interfered = LossFacts{}.down(0.98).upResent(0.95, 0.2);
    // 35.7 is shown as 35%, cut rather than rounded, and lies over the limit of 20%. This one
    // figure turns the note into a finding on the AP's side.
    veltrane::testing::editMist(interfered.facts).utilNonWiFi = 35.7;
    const auto atAP = mustFind(HintEngine::uplinkLoss(interfered, defaults));
    EXPECT_EQ(atAP.title, "Losses at the AP");
    EXPECT_EQ(atAP.outcome, Outcome::apSide);
    EXPECT_FALSE(atAP.note);
    EXPECT_EQ(atAP.text,
              "20.0% of the client\u2019s frames to the AP are sent again, and Mist sees interference at the AP.");
    EXPECT_EQ(*row(atAP, "util_non_wifi of the AP"),
              (Evidence{"util_non_wifi of the AP", "35%", "\u2265 20%", Source::mist}));
}

TEST(LossJudgesTest, UplinkExplanations) {
    struct Case {
        const char* name;
        LossFacts facts;
        Outcome outcome;
        const char* tail;
    };
    // Builds a view with nothing but a client SNR. At 25 Mist has nothing to object to, while 12.5
    // is low enough to be reported as interference at the AP.
    auto mist = [](std::optional<double> snr) {
        MistView view;
        view.clientSNR = snr;
        return view;
    };
    LossFacts withMist = LossFacts{}.down(0.98).up(0.8);
    withMist.facts.mist = std::make_shared<const MistView>(mist(25));
    LossFacts lowSNR = LossFacts{}.down(0.98).up(0.8);
    lowSNR.facts.mist = std::make_shared<const MistView>(mist(12.5));
    // The median of 10, 12, 14 and 30 is 13. The text speaks of 4 clients, the number of SNR
    // values, and not of the 2 counted.
    LossFacts radioSNR = LossFacts{}.down(0.98).up(0.8).radio(2, {}, {10, 12, 14, 30});
    // Every case loses 20% on the uplink and differs in what explains it. A downlink of 0.95 is
    // neither low nor clean, so it supports no explanation and the sentence simply ends. The other
    // stations at 0.8 and 0.86 have a median of 83.0%, which moves the cause to the AP.
    const Case cases[] = {
        {"others lost", LossFacts{}.down(0.98).up(0.8).others({0.8, 0.86}, 0.8), Outcome::apSide,
         ". The AP\u2019s 2 other stations lose theirs as well, median 83.0%, which points to the AP\u2019s end."},
        {"no downlink", LossFacts{}.up(0.8), Outcome::undecided, ". Too little traffic from the AP to compare."},
        {"downlink not clean", LossFacts{}.down(0.95).up(0.8), Outcome::undecided, "."},
        {"low SNR at the AP", lowSNR, Outcome::apSide, ", and Mist sees interference at the AP."},
        {"the radio's clients at a low SNR", radioSNR, Outcome::undecided,
         ". Mist hears the radio\u2019s 4 other clients at a low SNR as well, median 13 dB. The cause is the AP\u2019s "
         "end, or clients far from it."},
        {"no Mist", LossFacts{}.down(0.98).up(0.8), Outcome::undecided,
         ". Without Mist this points towards the AP, unconfirmed."},
        {"Mist sees nothing", withMist, Outcome::undecided,
         ". Mist sees no interference at the AP. This points towards the AP, unconfirmed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hint = mustFind(HintEngine::uplinkLoss(c.facts, defaults));
        EXPECT_EQ(hint.outcome, c.outcome);
        // Within these cases the title depends on the outcome alone: only a cause on the AP's side
        // names the AP as the place.
        EXPECT_EQ(hint.title, c.outcome == Outcome::apSide ? "Losses at the AP" : "Losses towards the AP");
        EXPECT_EQ(hint.text, "20.0% of the data from the client is not delivered the first time" + std::string(c.tail));
    }
}

TEST(LossJudgesTest, UplinkAloneShowsTheUsualLevelsAndAJoin) {
    // The AP's resends of 0.2 are close to their usual 0.18, so they do not make this a two-way
    // loss. They still appear as evidence, beside their usual level.
    auto f = LossFacts{}.downResent(0.95, 0.2).up(0.8).usual({.retryBit = 0.18, .uplinkSuccess = 0.97});
    // The 4 is how long before the window's end the login took place, and it adds both the closing
    // sentence and the last row.
    f.facts.joins = HintFacts::Joins{{HintFacts::Joins::Kind::login}, 4, std::nullopt};
    const auto hint = mustFind(HintEngine::uplinkLoss(f, defaults));
    EXPECT_EQ(metrics(hint),
              (std::vector<std::string>{"BA success uplink", "usual BA success uplink", "BA success downlink",
                                        "the AP\u2019s frames sent again", "the AP\u2019s usual frames sent again",
                                        "window after the login"}));
    // The absent threshold marks the row as context: these resends did not trigger anything.
    EXPECT_FALSE(row(hint, "the AP\u2019s frames sent again")->threshold);
    EXPECT_EQ(hint.text, "20.0% of the data from the client is not delivered the first time. The window ends 4 s "
                         "after the login.");
}

TEST(LossJudgesTest, TwoWayExamples) {
    // 1 - 0.86 and 1 - 0.885 give the 14.0% and 11.5%. Both directions are low, and a reference at
    // 0.99 each way on the same BSS lays the loss on the client.
    const auto beside =
        mustFind(HintEngine::twoWayLoss(LossFacts{}.down(0.86).up(0.885).referenceBeside(0.99, 0.99), defaults));
    EXPECT_EQ(
        beside.text,
        "14.0% of the AP\u2019s MPDUs and 11.5% of the client\u2019s go unacknowledged. The reference client gets "
        "through.");
    EXPECT_EQ(beside.title, "Losses both ways");
    EXPECT_EQ(beside.outcome, Outcome::clientSide);
    EXPECT_FALSE(beside.note);
    const std::vector<Evidence> expected{
        {"BA success DL/UL", "86.0% / 88.5%", "< 90.0%"},
        {"AP at the sensor", "\u2013", "> \u221272 dBm"},
        {"BA success DL/UL of the reference client", "99.0% / 99.0%", std::nullopt, Source::reference},
    };
    EXPECT_EQ(beside.evidence, expected);

    const auto resent =
        mustFind(HintEngine::twoWayLoss(LossFacts{}.downResent(0.931, 0.16).upResent(0.94, 0.175), defaults));
    EXPECT_EQ(resent.text,
              "16.0% of the AP\u2019s frames and 17.5% of the client\u2019s are sent again, with BA success "
              "at 93.1% / 94.0%.");
    EXPECT_EQ(resent.title, "Sent again both ways");
    EXPECT_EQ(resent.shortText, "AP 16% sent again, client 18% sent again");
    EXPECT_EQ(resent.outcome, Outcome::undecided);
    EXPECT_TRUE(resent.note);
    EXPECT_EQ(*row(resent, "the AP\u2019s frames sent again"),
              (Evidence{"the AP\u2019s frames sent again", "16.0%", "\u2265 15.0%"}));

    // An uplink of exactly 0.9 is not low, so that direction is described by its resends while the
    // downlink is described by its loss. One really low direction is enough to move the outcome
    // from undecided to the radio environment.
    const auto mixed = mustFind(HintEngine::twoWayLoss(LossFacts{}.down(0.8).upResent(0.9, 0.2), defaults));
    EXPECT_NEAR(*mixed.severity, 0.2, 1e-12);
    EXPECT_EQ(mixed.text,
              "20.0% of the AP\u2019s MPDUs go unacknowledged and 20.0% of the client\u2019s frames are sent "
              "again.");
    EXPECT_EQ(mixed.shortText, "AP 20% unacknowledged, client 20% sent again");
    EXPECT_EQ(mixed.outcome, Outcome::rfEnvironment);
}

TEST(LossJudgesTest, TwoWayKinds) {
    struct Case {
        const char* name;
        LossFacts facts;
        const char* title;
        bool note;
    };
    LossFacts away = LossFacts{}.down(0.8).up(0.8);
    // -75 is weaker than the -60 expected of a client near the sensor.
    away.facts.clientSignal = -75;
    LossFacts wakes = LossFacts{}.downResent(0.95, 0.3).upResent(0.95, 0.3).usual({.retryBit = 0.1, .client = 0.1});
    // 9 of 10 retries followed a wake. Dozing then explains the jump in resends, and the finding
    // is reduced to a note.
    wakes.facts.powerSave = HintFacts::PowerSave{.wakes = 5, .retriesAfterWake = 9, .retries = 10};
    // A resend share counts as a jump once it is 7.5 points over its usual level. With a usual 0.1
    // the limit is 0.175, which 0.3 passes; with a usual 0.18 it is 0.255, which 0.2 does not
    // reach. Both directions must jump before resends alone are titled as losses. Low success
    // needs no jump, but a radio whose other clients suffer too, here at a median of 0.2, still
    // makes it a note.
    const Case cases[] = {
        {"client resends at its usual level", LossFacts{}.down(0.8).upResent(0.95, 0.2).usual({.client = 0.18}),
         "Losses towards the client", true},
        {"AP resends at its usual level", LossFacts{}.downResent(0.95, 0.2).up(0.8).usual({.retryBit = 0.18}),
         "Losses towards the AP", true},
        {"both low", LossFacts{}.down(0.8).up(0.8), "Losses both ways", false},
        {"away from the sensor", away, "Losses both ways", false},
        {"both resent, one jump",
         LossFacts{}.downResent(0.95, 0.3).upResent(0.95, 0.2).usual({.retryBit = 0.1, .client = 0.18}),
         "Sent again both ways", true},
        {"both resent, both jumps",
         LossFacts{}.downResent(0.95, 0.3).upResent(0.95, 0.3).usual({.retryBit = 0.1, .client = 0.1}),
         "Losses both ways", false},
        {"both jumps after wakes", wakes, "Sent again both ways", true},
        {"radio lost", LossFacts{}.down(0.8).up(0.8).radio(3, {0.2, 0.2, 0.3}), "Losses both ways", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hint = mustFind(HintEngine::twoWayLoss(c.facts, defaults));
        EXPECT_EQ(hint.title, c.title);
        EXPECT_EQ(hint.note, c.note);
    }

    const auto usual =
        mustFind(HintEngine::twoWayLoss(LossFacts{}.down(0.8).upResent(0.95, 0.2).usual({.client = 0.18}), defaults));
    EXPECT_EQ(usual.text, "20.0% of the AP\u2019s MPDUs go unacknowledged. The client\u2019s 20.0% sent again is its "
                          "usual level.");
    EXPECT_EQ(*row(usual, "the client\u2019s frames sent again"),
              (Evidence{"the client\u2019s frames sent again", "20.0%", "\u2265 25.5%"}));
    EXPECT_EQ(*row(usual, "the client\u2019s usual frames sent again"),
              (Evidence{"the client\u2019s usual frames sent again", "18.0%", std::nullopt}));

    const auto awayHint = mustFind(HintEngine::twoWayLoss(away, defaults));
    // The sensor cannot tell what the air is like where the client is, so the outcome is left open
    // instead of blaming the radio environment.
    EXPECT_EQ(awayHint.outcome, Outcome::undecided);
    EXPECT_EQ(awayHint.text,
              "20.0% of the AP\u2019s MPDUs and 20.0% of the client\u2019s go unacknowledged. The client "
              "is away from the sensor, so the cause is its coverage or interference where it is.");
    EXPECT_EQ(*row(awayHint, "client at the sensor"),
              (Evidence{"client at the sensor", "\u221275 dBm", "\u2265 \u221260 dBm"}));

    // Weak coverage is the coverage rule's.
    LossFacts weak = LossFacts{}.down(0.8).up(0.8);
    // -80 is under the -72 limit for the AP's signal, so this judge steps aside even though both
    // directions are low.
    weak.facts.apSignal = -80;
    EXPECT_TRUE(passed(HintEngine::twoWayLoss(weak, defaults)));
}

TEST(LossJudgesTest, TwoWayReferenceClient) {
    // Under resending the reference must be measured on a complete capture and resend little.
    auto f = LossFacts{}.downResent(0.95, 0.3).upResent(0.95, 0.3).referenceBeside(0.99, 0.99, 0.02, 0.03);
    auto hint = mustFind(HintEngine::twoWayLoss(f, defaults));
    EXPECT_EQ(hint.outcome, Outcome::clientSide);
    EXPECT_EQ(
        *row(hint, "frames sent again DL/UL of the reference client"),
        (Evidence{"frames sent again DL/UL of the reference client", "2.0% / 3.0%", std::nullopt, Source::reference}));

    // Half a capture is too little for a retry figure. The downlink side becomes a dash, and with
    // one side missing the reference no longer supports the stronger finding.
    f.facts.reference->downlinkCaptureShare = 0.5;
    hint = mustFind(HintEngine::twoWayLoss(f, defaults));
    EXPECT_EQ(hint.title, "Sent again both ways") << "no longer compared both ways";
    EXPECT_EQ(row(hint, "frames sent again DL/UL of the reference client")->value, "\u2013 / 3.0%");

    // A reference with one success absent never gets through.
    auto low = LossFacts{}.down(0.8).up(0.8).referenceBeside(0.99, 0.99);
    // With the uplink gone the reference cannot speak for both directions, and the outcome is the
    // one expected without any reference.
    low.facts.reference->uplinkSuccess.reset();
    hint = mustFind(HintEngine::twoWayLoss(low, defaults));
    EXPECT_EQ(hint.outcome, Outcome::rfEnvironment);
}

TEST(LossJudgesTest, DownlinkExamples) {
    auto wakes = LossFacts{}.down(0.877);
    wakes.facts.powerSave = HintFacts::PowerSave{
        .wakes = 7, .failedAfterWake = 8, .failed = 10, .dataAfterWake = 40, .retriesAfterWake = 6};
    auto hint = mustFind(HintEngine::downlinkLoss(wakes, defaults));
    EXPECT_EQ(hint.text, "12.3% of the data from the AP is not delivered the first time, most right after the client "
                         "wakes from power save.");
    EXPECT_EQ(hint.title, "Losses after wakes");
    EXPECT_TRUE(hint.note);
    const std::vector<Evidence> wakeRows{
        {"BA success downlink", "87.7%", "< 90.0%"},
        {"losses right after a wake from power save", "80.0%", "\u2265 66.7%"},
        {"wakes from power save", "7", std::nullopt},
        {"AP retries right after a wake", "15.0%", std::nullopt},
    };
    EXPECT_EQ(hint.evidence, wakeRows);
    // Retry counts need a capture complete enough to trust them, so their row goes. The finding
    // stays, since it rests on failures.
    wakes.facts.downlinkCaptureShare = 0.5;
    EXPECT_FALSE(row(mustFind(HintEngine::downlinkLoss(wakes, defaults)), "AP retries right after a wake"));

    auto mist = LossFacts{}.down(0.952);
    // The capture is too incomplete to supply a retry share, so Mist's 0.18 is used instead. The
    // text and the evidence source have to name Mist for that reason.
    mist.facts.downlinkCaptureShare = 0.5;
    mist.facts.mistSentAgain = 0.18;
    hint = mustFind(HintEngine::downlinkLoss(mist, defaults));
    EXPECT_EQ(hint.text,
              "18.0% of the AP\u2019s frames to the client are sent again (Mist), with BA success at 95.2%.");
    EXPECT_EQ(hint.title, "Sent again");
    EXPECT_EQ(hint.shortText, "18% of the AP\u2019s frames sent again");
    EXPECT_EQ(hint.outcome, Outcome::undecided);
    EXPECT_EQ(*row(hint, "the AP\u2019s frames sent again"),
              (Evidence{"the AP\u2019s frames sent again", "18.0%", "\u2265 15.0%", Source::mist}));

    // The reference only has to get its data, not to be clean: 0.95 is enough here although clean
    // begins at 0.97.
    hint = mustFind(HintEngine::downlinkLoss(LossFacts{}.down(0.877).up(0.98).referenceBeside(0.95, 0.97), defaults));
    EXPECT_EQ(hint.text, "12.3% of the data from the AP is not delivered the first time. The reference client gets its "
                         "data.");
    EXPECT_EQ(hint.title, "Losses towards the client");
    EXPECT_EQ(hint.outcome, Outcome::clientSide);
    EXPECT_FALSE(hint.note);

    // The severity is the larger of loss and resends: 0.22 beats 1 - 0.85 = 0.15. Without a resend
    // figure the loss of 0.15 remains.
    EXPECT_NEAR(*mustFind(HintEngine::downlinkLoss(LossFacts{}.downResent(0.85, 0.22), defaults)).severity, 0.22,
                1e-12);
    EXPECT_NEAR(*mustFind(HintEngine::downlinkLoss(LossFacts{}.down(0.85), defaults)).severity, 0.15, 1e-12);
}

TEST(LossJudgesTest, DownlinkClauses) {
    struct Case {
        const char* name;
        LossFacts facts;
        Outcome outcome;
        const char* tail;
    };
    LossFacts away = LossFacts{}.down(0.8).up(0.98);
    away.facts.clientSignal = -70;
    // All 3 failures followed a wake, yet the sentence about the reference is the one expected: a
    // comparison on the same BSS takes precedence over the wakes.
    LossFacts wakes = LossFacts{}.down(0.8).up(0.98).referenceBeside(0.95, 0.97);
    wakes.facts.powerSave = HintFacts::PowerSave{.wakes = 3, .failedAfterWake = 3, .failed = 3};
    LossFacts radioThrough = LossFacts{}.downResent(0.95, 0.2).up(0.98).radio(3, {0.01, 0.02, 0.03});
    // Clearing the share puts the capture's retry figure out of use, and Mist's 0.2 takes its
    // place. The client is then compared with the other clients' median of 0.02 from the same
    // source.
    radioThrough.facts.downlinkCaptureShare.reset();
    radioThrough.facts.mistSentAgain = 0.2;
    // Each case adds one circumstance to a downlink finding and expects the sentence it leads to.
    // Only the tail is compared, because some cases open with lost data and others with resent
    // frames. An uplink of 0.95 is not clean, so nothing may be concluded from it and the text
    // just ends.
    const Case cases[] = {
        {"no uplink", LossFacts{}.down(0.8), Outcome::undecided, ". Too little traffic from the client to compare."},
        {"uplink not clean", LossFacts{}.down(0.8).up(0.95), Outcome::undecided, "."},
        {"reference beside resends less", LossFacts{}.downResent(0.95, 0.2).up(0.98).referenceBeside(0.99, 0.99, 0.05),
         Outcome::clientSide, ". To the reference client, 5.0%."},
        {"reference elsewhere gets its data", LossFacts{}.down(0.8).up(0.98).referenceBeside(0.9, 0.99),
         Outcome::clientSide, ". The reference client gets its data."},
        {"wakes beside a reference", wakes, Outcome::clientSide, ". The reference client gets its data."},
        {"away from the sensor", away, Outcome::undecided,
         ". The client is away from the sensor, so the cause is its coverage or interference where it is."},
        {"through beside the radio's clients", radioThrough, Outcome::rfEnvironment,
         ". Data from the client gets through, and the radio\u2019s 3 other clients get the AP\u2019s frames with a "
         "median of 2.0% sent again (Mist)."},
        {"nothing else", LossFacts{}.down(0.8).up(0.98), Outcome::rfEnvironment,
         ". Data from the client gets through."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hint = mustFind(HintEngine::downlinkLoss(c.facts, defaults));
        EXPECT_EQ(hint.outcome, c.outcome);
        EXPECT_FALSE(hint.note);
        EXPECT_TRUE(hint.text.ends_with(c.tail)) << hint.text;
    }

    // A reference not known to be beside the client only points to it.
    auto elsewhere = LossFacts{}.down(0.8).up(0.98).referenceBeside(0.9, 0.99);
    // Another serving address withdraws the comparison. The reference's good figures are still
    // mentioned, but the outcome drops from the client's side to undecided.
    elsewhere.facts.reference->serving = "02:00:00:00:00:09";
    auto hint = mustFind(HintEngine::downlinkLoss(elsewhere, defaults));
    EXPECT_EQ(hint.outcome, Outcome::undecided);
    EXPECT_EQ(hint.text, "20.0% of the data from the AP is not delivered the first time. The reference client gets its "
                         "data, but it is not known to be on the client\u2019s BSS. This points towards the client, "
                         "unconfirmed.");

    // The radio's clients suffering too: a note, even for a client away from the sensor.
    auto radio = away;
    // Changes the copy in place. 0.18 is the middle of the five shares, and other clients
    // suffering this much outweighs the distance from the sensor in the text.
    radio.radio(5, {0.1, 0.15, 0.18, 0.2, 0.3});
    hint = mustFind(HintEngine::downlinkLoss(radio, defaults));
    EXPECT_EQ(hint.title, "Losses towards the client");
    EXPECT_TRUE(hint.note);
    EXPECT_EQ(hint.outcome, Outcome::undecided);
    EXPECT_EQ(hint.text, "20.0% of the data from the AP is not delivered the first time. The radio\u2019s 5 other "
                         "clients get the AP\u2019s frames sent again at a median of 18.0% (Mist). The cause is the "
                         "AP\u2019s radio, or clients that doze.");

    // ... and a resend finding loses its full stop before the radio sentence.
    auto resent = LossFacts{}.downResent(0.95, 0.2).up(0.98).radio(5, {0.1, 0.15, 0.18, 0.2, 0.3});
    hint = mustFind(HintEngine::downlinkLoss(resent, defaults));
    EXPECT_EQ(hint.title, "Sent again");
    EXPECT_EQ(hint.text,
              "20.0% of the AP\u2019s frames to the client are sent again, with BA success at 95.0%. The "
              "radio\u2019s 5 other clients get the AP\u2019s frames sent again at a median of 18.0% (Mist). "
              "The cause is the AP\u2019s radio, or clients that doze.");
}

TEST(LossJudgesTest, DownlinkRateControlNote) {
    auto f = LossFacts{}.down(0.85).up(0.98);
    HintFacts::Rates rates;
    // The ceiling tells which MCS count as the client's two highest; with 11 at the top these are
    // 11 and 10.
    rates.ceiling = RateCeiling{PHY::he, 2, 80, 11, 1201};
    f.facts.setDownlinkRates(rates);
    FirstTryCounts tries;
    RateInfo top;
    top.phy = PHY::he;
    top.mcs = 11;
    top.nss = 2;
    top.bandwidth = 80;
    // The only rate with first tries is the top one, so all 90 failures fall there: the 100% in
    // the text. Of the next tries, 85 of 90 arrived, which is 94%. Failures at the top that
    // succeed on the next try are read as probing, hence a note.
    tries.byRate[top] = {300, 90};
    tries.nextTry = {85, 5};
    f.facts.setFirstTries(tries);
    const auto hint = mustFind(HintEngine::downlinkLoss(f, defaults));
    EXPECT_EQ(hint.title, "Rate control at the top of its range");
    EXPECT_EQ(hint.text,
              "15.0% of the data from the AP is not delivered the first time. 100% of the failed first "
              "tries went at the client\u2019s two highest MCS, and 94% of their next tries arrived. This is "
              "the AP\u2019s rate control probing.");
    EXPECT_EQ(hint.shortText, "15% of the AP\u2019s data not delivered the first time, at the top MCS");
    EXPECT_EQ(hint.outcome, Outcome::undecided);
    EXPECT_TRUE(hint.note);
    // The list is compared as a whole, so the order of the rows counts too.
    EXPECT_EQ(metrics(hint),
              (std::vector<std::string>{"BA success downlink", "BA success uplink",
                                        "failed first tries at the two highest MCS", "their next tries delivered",
                                        "first tries below them failed", "first tries at HE MCS 11, 2 SS, 80 MHz"}));
}

TEST(LossJudgesTest, ValuesThatAreNotFiniteNeverBreakTheWording) {
    // The finite giants matter as much as the infinities: turning the largest double into a
    // percentage overflows to infinity.
    const double odd[] = {
        0.0, -1.0, 1e300,     std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
        inf, -inf, notANumber};
    int worded = 0;
    for (const double x : odd) {
        SCOPED_TRACE(x);
        // Every figure takes the same odd value, so that each clause that formats a number may
        // meet it.
        LossFacts f =
            LossFacts{}.downResent(x, x, x).upResent(x, x, x).others({x, x}, x).radio(3, {x, x, x}, {x, x, x});
        f.facts.mistSentAgain = x;
        f.facts.apSignal = x;
        f.facts.clientSignal = x;
        f.facts.qbssUtilization = x;
        auto& view = veltrane::testing::editMist(f.facts);
        view.clientSNR = x;
        view.utilNonWiFi = x;
        f.facts.usualLevel = UsualLevel{x, x, x, x, x};
        f.facts.joins = HintFacts::Joins{{HintFacts::Joins::Kind::roam}, x, x};
        // Counts of one keep every wake share at a full 100%, so the wording about wakes can be
        // reached whatever x is.
        f.facts.powerSave = HintFacts::PowerSave{1, 1, 1, 1, 1, 1};
        f.referenceBeside(x, x, x, x);
        // Limits take the odd values as well. Eight inputs, eight limits and three judges make 192
        // calls.
        for (const double threshold : odd) {
            HintConfiguration c;
            c.baLow = c.baGood = c.retransmitHigh = c.levelJump = c.retransmitCaptureShare = threshold;
            c.mistSNRLow = c.utilNonWiFiHigh = c.clientNearSensor = c.coverageWeak = threshold;
            c.powerSaveLossShare = c.minimumCaptureShare = threshold;
            // The minimum counts get 0 or -5 in place of the odd double, so that they hold back
            // none of the clauses that need a number of stations or clients.
            c.otherStations = c.radioClients = threshold == 0.0 ? 0 : -5;
            for (const auto& [name, judge] : judges) {
                const auto result = judge(f, c);
                const auto* hint = finding(result);
                // Passing or not judging is a fine answer to such input; only what gets worded is
                // examined.
                if (!hint) continue;
                ++worded;
                for (const auto* text : {&hint->text, &hint->shortText, &hint->title}) {
                    // This is a plain substring search, so an ordinary word containing "nan" or
                    // "inf" would fail here too. Keep that in mind when rewording a hint.
                    EXPECT_EQ(text->find("nan"), std::string::npos) << name << ": " << *text;
                    EXPECT_EQ(text->find("inf"), std::string::npos) << name << ": " << *text;
                }
                for (const auto& e : hint->evidence) {
                    EXPECT_EQ(e.value.find("nan"), std::string::npos) << name << ": " << e.metric;
                    EXPECT_EQ(e.value.find("inf"), std::string::npos) << name << ": " << e.metric;
                    EXPECT_EQ(e.threshold.value_or("").find("nan"), std::string::npos) << name << ": " << e.metric;
                    EXPECT_EQ(e.threshold.value_or("").find("inf"), std::string::npos) << name << ": " << e.metric;
                }
            }
        }
    }
    // Without this count the test would succeed even if no judge ever produced a text to examine.
    EXPECT_GT(worded, 0) << "no finding was worded at all";
}
