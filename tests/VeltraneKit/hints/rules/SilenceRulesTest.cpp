/*
 * Checks three hint rules, notFromAP, beaconLoss and clientSilent, by handing each one built facts
 * and comparing the whole result. The facts start from seenFacts(), the small builders below add
 * disconnects or silent stretches, and a HintConfiguration supplies the limits. A rule can report
 * a hint, pass, or give a reason why it could not be tested. The checks read these through found,
 * kind and reason, so a change in wording, rounding or row order fails here as surely as a change
 * in logic. Limits are tried at their exact value, to either side of it, and with NaN and
 * infinity.
 */
#include "hints/rules/SilenceRules.hpp"

#include "RuleChecks.hpp"

#include <gtest/gtest.h>

using namespace veltrane;
using namespace veltrane::RuleChecks;
using Limit = CaptureSource::Limit;
using Sign = HintFacts::Disconnect::NotFromAP::Sign;

namespace {

// Attaches the sign and the sender's measurements to an ordinary AP disconnect with reason 7. The
// rule receives the sign ready-made, so these tests cover what it reports, not how a foreign frame
// is recognised.
HintFacts::Disconnect notFromAPFrame(Sign sign, DisconnectSender sender, double time) {
    auto d = apFrame(7, time);
    d.notFromAP = HintFacts::Disconnect::NotFromAP{sign, sender};
    return d;
}

// The start is fixed at 70, which is the time the wording test later expects on the hint. Answers,
// the return of the client and its signal stay at their defaults until a test sets them.
HintFacts::Silence silence(double seconds, std::int64_t rts, std::int64_t bars) {
    HintFacts::Silence s;
    s.time = 70;
    s.seconds = seconds;
    s.rts = rts;
    s.blockAckRequests = bars;
    return s;
}

HintFacts silent(std::vector<HintFacts::Silence> silences) {
    auto facts = seenFacts();
    facts.silences = std::move(silences);
    return facts;
}

} // namespace

// A forger picks a new sequence number and reason for every frame; the evidence names the first
// few and counts the rest.
TEST(NotFromAPTest, AFloodOfDistinctSignsNamesTheFirstFew) {
    // Frame i gets step 100 + i and reason 1000 + i, so no two frames can share an evidence row
    // and the cap on rows is what gets tested.
    const auto flood = [](int count) {
        auto facts = seenFacts();
        for (int i = 0; i < count; ++i) {
            DisconnectSender sender;
            sender.runStep = 100 + i;
            auto d = notFromAPFrame(Sign::sequence, sender, 10 + i);
            d.reason = 1000 + i;
            facts.disconnectsNotFromAP.push_back(d);
        }
        return found(HintEngine::notFromAP(facts, HintConfiguration{}));
    };
    const auto metrics = [](const Hint& hint) {
        std::vector<std::string> out;
        for (const auto& e : hint.evidence) out.push_back(e.metric);
        return out;
    };
    // Three frames stay under the cap, so each has its reason row and its sign row and no row for
    // a remainder appears.
    const auto few = flood(3);
    EXPECT_EQ(metrics(few), (std::vector<std::string>{"deauthentication", "deauthentication", "deauthentication",
                                                      "sequence number", "sequence number", "sequence number"}));

    // Six reasons and six signs are named and each group closes with one summary row. Of 5000
    // frames that leaves 5000 - 6 = 4994 for both summaries.
    const auto many = flood(5000);
    std::vector<std::string> expected(6, "deauthentication");
    expected.emplace_back("other disconnects");
    expected.insert(expected.end(), 6, "sequence number");
    expected.emplace_back("other signs");
    EXPECT_EQ(metrics(many), expected);
    // Rows 0 to 5 are the named reasons, so row 5 belongs to frame i = 5 with reason 1005. Row 6
    // sums up the rest, rows 7 to 12 are the named signs, ending with step 105, and row 13 closes
    // the list.
    EXPECT_EQ(many.evidence[5].value, "with the AP\u2019s address, reason 1005");
    EXPECT_EQ(many.evidence[6].value, "with the AP\u2019s address, 4994 other reasons, 4994 times");
    EXPECT_EQ(many.evidence[12].value, "105 from the AP\u2019s last management frame");
    EXPECT_EQ(many.evidence[13].value, "4994 more like these");
}

TEST(NotFromAPTest, SignsAndCounts) {
    const HintConfiguration configuration;
    DisconnectSender sequence;
    sequence.runStep = 900;
    sequence.clientStep = -40;
    DisconnectSender signal;
    signal.signalOffset = -14.6;
    signal.beacons = 12;
    auto facts = seenFacts();
    // Two frames share the sequence sign and one has the signal sign, all with reason 7. The rule
    // merges them into one disconnect row counted 3 times and one row for each distinct sign,
    // while the text explains the sequence sign alone.
    facts.disconnectsNotFromAP = {notFromAPFrame(Sign::sequence, sequence, 3), notFromAPFrame(Sign::signal, signal, 4),
                                  notFromAPFrame(Sign::sequence, sequence, 5)};
    const auto hint = found(HintEngine::notFromAP(facts, configuration));
    EXPECT_EQ(hint.outcome, Outcome::undecided);
    EXPECT_TRUE(hint.note);
    EXPECT_EQ(hint.title, "A disconnect the AP did not send");
    EXPECT_EQ(hint.shortText, "A disconnect the AP did not send");
    EXPECT_EQ(hint.text, "3 disconnects in the clear named the AP as sender, and the frames say another transmitter "
                         "sent them. Its sequence number lies outside the runs the AP numbers its management frames "
                         "in.");
    // The hint points at the first disconnect, the one at time 3.
    EXPECT_EQ(hint.time, 3);
    EXPECT_EQ(hint.evidence,
              (std::vector<Evidence>{
                  {"deauthentication", "with the AP\u2019s address, reason 7, 3 times", std::nullopt},
                  {"sequence number", "900 from the AP\u2019s last management frame, \u221240 from its last to the client",
                   "within 16 steps of either"},
                  {"signal against the AP\u2019s beacons", "\u221215 dB, over 12 beacons", "within \u00b16 dB"}}));

    // With a single frame the text turns to the singular and explains the signal sign. The offset
    // of -14.6 is rounded to −15 dB.
    facts.disconnectsNotFromAP = {notFromAPFrame(Sign::signal, signal, 4)};
    EXPECT_EQ(found(HintEngine::notFromAP(facts, configuration)).text,
              "A disconnect in the clear named the AP as sender, and the frames say another transmitter sent it. It "
              "arrived \u221215 dB from the AP\u2019s beacons, further than the AP\u2019s own disconnects. A sensor "
              "that moved shows the same.");
    // A positive offset carries an explicit plus sign, so that the direction of the difference
    // stays readable.
    signal.signalOffset = 9;
    facts.disconnectsNotFromAP = {notFromAPFrame(Sign::signal, signal, 4)};
    EXPECT_EQ(found(HintEngine::notFromAP(facts, configuration)).evidence.back().value, "+9 dB, over 12 beacons");
    // NaN does not withdraw the hint, because the sign on the frame has already settled the
    // matter. The number is written as a dash instead.
    signal.signalOffset = notANumber;
    facts.disconnectsNotFromAP = {notFromAPFrame(Sign::signal, signal, 4)};
    EXPECT_EQ(found(HintEngine::notFromAP(facts, configuration)).evidence.back().value, "\u2013 dB, over 12 beacons");

    // This sign rests on the answered SA Query, so the sender's measurements can stay empty.
    facts.disconnectsNotFromAP = {notFromAPFrame(Sign::saQueryAnswered, {}, 4)};
    const auto answered = found(HintEngine::notFromAP(facts, configuration));
    EXPECT_TRUE(answered.text.ends_with(" The AP answered the client\u2019s SA Query after it, so it still held the "
                                        "keys of the connection."));
    EXPECT_EQ(answered.evidence.back(), (Evidence{"the AP\u2019s SA Query response", "after it",
                                                  "none from an AP that ended the connection"}));

    EXPECT_EQ(kind(HintEngine::notFromAP(seenFacts(), configuration)), Kind::passed);
    // A frame straight from apFrame lacks the sign that notFromAPFrame attaches. Being in the list
    // is not enough for a hint.
    facts.disconnectsNotFromAP = {apFrame(7)};
    EXPECT_EQ(kind(HintEngine::notFromAP(facts, configuration)), Kind::passed);
}

TEST(BeaconLossTest, GapAtItsThreshold) {
    HintConfiguration configuration;
    const double limit = configuration.beaconLoss;
    struct Case {
        std::optional<double> gap;
        Kind expected;
    };
    // The limit is inclusive: a gap equal to it is found. NaN must pass, and since every ordered
    // comparison with NaN is false, turning the rule's test into a negated "less than" would
    // report it.
    const Case cases[] = {{limit, Kind::found},  {below(limit), Kind::passed}, {above(limit), Kind::found},
                          {notANumber, Kind::passed}, {inf, Kind::found}};
    for (const auto& c : cases) {
        auto facts = seenFacts();
        facts.apSignal = -60;
        facts.beaconGap = c.gap;
        EXPECT_EQ(kind(HintEngine::beaconLoss(facts, configuration)), c.expected) << c.gap.value_or(-1);
    }

    auto facts = seenFacts();
    // The gap runs from 100 to 103, and the hint takes the start as its time.
    facts.beaconGap = 3;
    facts.beaconGapStart = 100;
    const auto hint = found(HintEngine::beaconLoss(facts, configuration));
    EXPECT_EQ(hint.outcome, Outcome::apSide);
    EXPECT_EQ(hint.title, "The AP stopped beaconing");
    EXPECT_EQ(hint.text, "No beacon for 3.0 s while the sensor kept listening.");
    EXPECT_EQ(hint.shortText, "No beacon for 3.0 s");
    EXPECT_EQ(hint.evidence, (std::vector<Evidence>{{"longest time without a beacon", "3.0 s", "\u2265 2.0 s"}}));
    EXPECT_EQ(hint.time, 100);

    // The restart is looked for at either end of the gap.
    MistAPEvent restart;
    restart.kind = MistAPEvent::Kind::restarted;
    // The restart lies 0.5 s past the end of the gap at 103 and 3.5 s past its start at 100. The
    // "3 s after" in the text therefore fits a count from the start.
    restart.time = 103.5;
    facts.apEvents = {restart};
    EXPECT_EQ(found(HintEngine::beaconLoss(facts, configuration)).text,
              "No beacon for 3.0 s while the sensor kept listening. Mist logged on the AP 3 s after: restarted.");

    // A gap of 10 s exceeds each threshold in the list, so the hint stays and just the printed
    // threshold varies. The last one, 1e-7, must switch to exponent form, as one decimal would
    // show it as 0.0 s.
    facts.beaconGap = 10;
    for (const auto& [threshold, text] : std::initializer_list<std::pair<double, std::string>>{
             {8, "\u2265 8.0 s"}, {2.5, "\u2265 2.5 s"}, {0.1, "\u2265 0.1 s"}, {1e-7, "\u2265 1e-07 s"}}) {
        configuration.beaconLoss = threshold;
        const auto evidence = found(HintEngine::beaconLoss(facts, configuration)).evidence;
        // Ends the test before the index below, which would be undefined on an empty vector.
        ASSERT_FALSE(evidence.empty()) << threshold;
        EXPECT_EQ(evidence[0].threshold, text);
    }
}

TEST(BeaconLossTest, UntestedReasons) {
    const HintConfiguration configuration;
    auto facts = seenFacts();
    facts.sourceLimits = {Limit::channel};
    EXPECT_EQ(reason(HintEngine::beaconLoss(facts, configuration)), "no channel in the capture");
    // When several limits apply, the missing radiotap is named before the missing channel,
    // although it stands second in the list.
    facts.sourceLimits = {Limit::channel, Limit::radiotap};
    EXPECT_EQ(reason(HintEngine::beaconLoss(facts, configuration)), "no radiotap");
    // Without any limit of the source, the absent beacon gap itself becomes the reason: the AP was
    // not heard. Facts with no client at all come out as "client not seen".
    facts.sourceLimits.clear();
    EXPECT_EQ(reason(HintEngine::beaconLoss(facts, configuration)), "AP not heard");
    EXPECT_EQ(reason(HintEngine::beaconLoss(HintFacts{}, configuration)), "client not seen");
}

TEST(ClientSilentTest, StretchesAtTheirThresholds) {
    const HintConfiguration configuration;
    const double forLimit = configuration.silentFor;
    const auto frames = configuration.silentFrames;
    struct Case {
        HintFacts::Silence stretch;
        Kind expected;
    };
    // The base stretch just qualifies, with the minimum length and 10 + 10 = 20 unanswered frames.
    // Each variant then changes one thing: a single answer clears the client, and so does a return
    // exactly at the end of the rejoin window, while a later return does not.
    auto answered = silence(forLimit, 10, 10);
    answered.answered = 1;
    auto back = silence(forLimit, 10, 10);
    back.backAfter = configuration.rejoinWindow;
    auto backLate = silence(forLimit, 10, 10);
    backLate.backAfter = above(configuration.rejoinWindow);
    // RTS and Block Ack Requests count together. With the limit of 20, 15 + 5 is found and 14 + 5
    // = 19 passes.
    const Case cases[] = {
        {silence(forLimit, frames - 5, 5), Kind::found},  {silence(below(forLimit), frames, 0), Kind::passed},
        {silence(forLimit, frames - 6, 5), Kind::passed}, {answered, Kind::passed},
        {back, Kind::passed},                             {backLate, Kind::found},
        {silence(notANumber, frames, 0), Kind::passed},   {silence(inf, frames, 0), Kind::found},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kind(HintEngine::clientSilent(silent({c.stretch}), configuration)), c.expected)
            << c.stretch.seconds << " " << c.stretch.rts;
}

TEST(ClientSilentTest, NearnessAndWording) {
    const HintConfiguration configuration;
    // The 14 + 8 = 22 frames and 12.5 s clear both limits, and 12.5 s is written as 13 s. The
    // client signal sits exactly on the nearness limit of −60 dBm, which still counts as near.
    auto stretch = silence(12.5, 14, 8);
    stretch.clientSignal = configuration.clientNearSensor;
    const auto hint = found(HintEngine::clientSilent(silent({stretch}), configuration));
    EXPECT_EQ(hint.outcome, Outcome::clientSide);
    EXPECT_EQ(hint.title, "The client went silent");
    EXPECT_EQ(hint.text, "The client stopped sending without a disconnect, while the AP kept trying for 13 s. Its Wi-Fi "
                         "went off, or it left the channel without a word.");
    EXPECT_EQ(hint.shortText, "The client stopped sending, the AP tried for 13 s");
    EXPECT_EQ(hint.time, 70);
    EXPECT_EQ(hint.evidence,
              (std::vector<Evidence>{
                  {"the AP\u2019s RTS and Block Ack Requests left unanswered", "14 and 8", "\u2265 20 together, no data"},
                  {"the AP kept trying", "13 s", "\u2265 10 s"},
                  {"disconnect", "none, from either side", std::nullopt},
                  {"the client\u2019s next frame", "none", "> 60 s"},
                  {"client at the sensor", "\u221260 dBm", "\u2265 \u221260 dBm"}}));

    // A client that is too far away makes the rule untested rather than passed, because the sensor
    // may simply not have heard it.
    stretch.clientSignal = below(configuration.clientNearSensor);
    EXPECT_EQ(reason(HintEngine::clientSilent(silent({stretch}), configuration)), "client away from the sensor");
    // Without a client signal the place of the capture decides. An unknown place leaves the rule
    // untested, while the place that seenFacts() supplies is enough for a hint.
    stretch.clientSignal.reset();
    auto unknownPlace = silent({stretch});
    unknownPlace.place = CapturePlace::unknown;
    EXPECT_EQ(reason(HintEngine::clientSilent(unknownPlace, configuration)), "the capture\u2019s place unknown");
    EXPECT_TRUE(isFound(HintEngine::clientSilent(silent({stretch}), configuration)));

    // While the client may still return, the rule neither reports nor passes.
    stretch.awaitingReturn = true;
    EXPECT_EQ(reason(HintEngine::clientSilent(silent({stretch}), configuration)), "waiting for the client to rejoin");
    // The stretch still awaits a return here, so this also fixes the order: a capture without TSF
    // is named first.
    auto noTSF = silent({stretch});
    noTSF.sourceLimits = {Limit::tsf};
    EXPECT_EQ(reason(HintEngine::clientSilent(noTSF, configuration)), "no TSF in the capture");
    EXPECT_EQ(reason(HintEngine::clientSilent(HintFacts{}, configuration)), "client not seen");
}
