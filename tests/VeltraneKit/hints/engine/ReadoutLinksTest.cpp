/*
 * Checks `linkReadout` for one direction at a time, mostly on facts set by hand and once on a
 * session told on the air. The facts supply delivery, the share sent again and the carried rate,
 * while the answer supplies the grade and the names of its findings. Two thresholds run through
 * the cases: a capture share of 90% for grading the frames sent again, and a share sent again of
 * 15% for Fair. The expected strings are whole user texts, so a change of wording or rounding
 * shows here.
 */
#include "hints/engine/Readout.hpp"

#include "hints/rules/RuleNames.hpp"
#include "host/Notation.hpp"

#include "ReadoutFixture.hpp"
#include "SessionStories.hpp"
#include "../rules/LossFacts.hpp"

#include <gtest/gtest.h>

// The downlink and uplink readouts: the share delivered, the share sent again as the sensor or
// Mist counts it, the remake over the leading finding's window, the carried line and the basis.

using namespace veltrane;
using namespace veltrane::testing;

namespace {

// Matches the start of a line at any position in the help, for tests where neither its place nor
// the rest of its text matters.
bool hasLine(const Readout& r, std::string_view start) {
    return std::any_of(r.help.begin(), r.help.end(), [&](const std::string& line) { return line.starts_with(start); });
}

// Delivery of 98% both ways with half of each direction captured, and Mist's 12% sent again.
ReadoutSpan halfCaptured(std::optional<Grade> down, std::optional<Grade> up) {
    ReadoutSpan span;
    span.facts.downlinkSuccess = 0.98;
    span.facts.downlinkCaptureShare = 0.5;
    // With half the direction captured, under the 90% needed, this share must stay out of the
    // readout. It differs from Mist's 12% so that a mix-up would show as 30%.
    span.facts.downlinkRetryFraction = 0.3;
    // One number for the client, with no direction of its own. The tests rely on it being set for
    // the uplink spans too, where it must not appear.
    span.facts.mistSentAgain = 0.12;
    span.facts.uplinkSuccess = 0.98;
    span.facts.uplinkCaptureShare = 0.5;
    span.facts.uplinkRetryFraction = 0.3;
    span.answer(Question::downlink, down).answer(Question::uplink, up);
    return span;
}

// `decoded` below 1 makes the rate read "about", and a missing `airtime` drops the part about the
// airtime from the carried line.
HintFacts::Carried carried(double mbps, double decoded, std::optional<double> airtime) {
    HintFacts::Carried c;
    c.mbps = mbps;
    c.decoded = decoded;
    c.airtime = airtime;
    return c;
}

} // namespace

TEST(ReadoutLinks, MistsShareSentAgainWhereTheCaptureIsPartial) {
    // The temporary span lives to the end of the full expression, long enough for the maker to use
    // its facts; the readout is kept by value.
    auto r = halfCaptured(Grade::good, std::nullopt).maker().linkReadout(Direction::downlink);
    EXPECT_EQ(r.value, "98.0% delivered");
    EXPECT_EQ(r.note, "Mist: 12% sent again");
    EXPECT_EQ(r.basis, Readout::Basis::deliveryAndSentAgain);
    EXPECT_EQ(r.help, std::vector<std::string>{"Graded on delivery and the frames sent again."});
    // 12% lies under the 15% from which the note itself is graded.
    EXPECT_FALSE(r.noteGrade);
    EXPECT_FALSE(r.untested);

    // Fair although delivery alone is good: the frames sent again made it so.
    r = halfCaptured(Grade::fair, std::nullopt).maker().linkReadout(Direction::downlink);
    EXPECT_EQ(r.basis, Readout::Basis::sentAgain);
    EXPECT_EQ(r.help, std::vector<std::string>{
                          "Delivery alone is Good. The frames sent again, 12%, make it Fair from 15%."});
    EXPECT_EQ(r.gradeLabel(), "fair, by the frames sent again");

    // The uplink never takes Mist's count.
    r = halfCaptured(std::nullopt, Grade::good).maker().linkReadout(Direction::uplink);
    // The span still holds Mist's 12%, so the empty note shows that the uplink passes it over
    // instead of lacking it.
    EXPECT_EQ(r.value, "98.0% delivered");
    EXPECT_EQ(r.note, "");
    EXPECT_EQ(r.basis, Readout::Basis::delivery);
    EXPECT_EQ(r.help, std::vector<std::string>{"Graded on delivery alone. Only 50% of the uplink was captured, and "
                                               "grading the frames sent again needs 90%."});
}

TEST(ReadoutLinks, TheBasisLineOfDeliveryAlone) {
    // Without a capture share the line ends after its first sentence. With one it adds the
    // percentage captured, and the downlink's line also names Mist as another source for the
    // frames sent again.
    const struct {
        const char* name;
        Direction direction;
        std::optional<double> capture;
        std::string line;
    } cases[] = {
        {"no capture share", Direction::downlink, std::nullopt, "Graded on delivery alone."},
        {"no capture share up", Direction::uplink, std::nullopt, "Graded on delivery alone."},
        {"downlink partly captured", Direction::downlink, 0.4,
         "Graded on delivery alone. Only 40% of the downlink was captured, and grading the frames sent again needs "
         "90% or Mist."},
        {"captured but no retry share", Direction::uplink, 0.95,
         "Graded on delivery alone. Only 95% of the uplink was captured, and grading the frames sent again needs "
         "90%."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadoutSpan span;
        // Both directions get the same facts, but just the one under test gets an answer, so one
        // loop body serves both.
        span.facts.downlinkSuccess = span.facts.uplinkSuccess = 0.99;
        span.facts.downlinkCaptureShare = span.facts.uplinkCaptureShare = c.capture;
        span.answer(c.direction == Direction::downlink ? Question::downlink : Question::uplink, Grade::good);
        const auto r = span.maker().linkReadout(c.direction);
        EXPECT_EQ(r.basis, Readout::Basis::delivery);
        EXPECT_EQ(r.help, std::vector<std::string>{c.line});
    }
}

TEST(ReadoutLinks, TheNoteIsGradedFairFromTheHighShareSentAgain) {
    for (const Direction direction : {Direction::downlink, Direction::uplink}) {
        // The limit itself counts as high: 0.15 is graded fair, and the next lower value leaves
        // the note ungraded.
        const struct {
            double retry;
            std::optional<Grade> noteGrade;
        } cases[] = {{0.15, Grade::fair}, {justBelow(0.15), std::nullopt}, {0.4, Grade::fair}};
        for (const auto& c : cases) {
            ReadoutSpan span;
            // The same shares go to both directions, so the loop over directions can ask for
            // either one.
            span.facts = LossFacts().downResent(0.99, c.retry).upResent(0.99, c.retry).facts;
            span.answer(Question::downlink, Grade::fair).answer(Question::uplink, Grade::fair);
            const auto r = span.maker().linkReadout(direction);
            EXPECT_EQ(r.noteGrade, c.noteGrade) << c.retry;
            // The text is the same whether the note is graded or not; the grade is carried beside
            // it in `noteGrade`.
            EXPECT_EQ(r.note, Notation::percent(c.retry, 0) + " sent again");
            // `highSentAgain` has to agree with the note's grade: it returns the share itself from
            // the limit up, and nothing below it.
            EXPECT_EQ(span.maker().highSentAgain(span.facts, direction),
                      c.noteGrade ? std::optional<double>(c.retry) : std::nullopt);
        }
    }
    // A finding's title as the note leaves the note ungraded.
    ReadoutSpan span;
    // A share of 0.3 is over the limit and a loss finding leads. The share then moves into the
    // value with one decimal, 30.0%, and delivery moves into the note.
    span.facts = LossFacts().downResent(0.99, 0.3).facts;
    span.answer(Question::downlink, Grade::fair, {RuleNames::downlinkLoss});
    span.hint(RuleNames::downlinkLoss, "Frames sent again");
    const auto r = span.maker().linkReadout(Direction::downlink);
    EXPECT_EQ(r.note, "sent again, 99.0% delivered");
    EXPECT_EQ(r.value, "30.0%");
    EXPECT_FALSE(r.noteGrade);
    // The basis explains a grade that no rule accounts for; here a finding leads, so there is none
    // and no basis line.
    EXPECT_FALSE(r.basis);
}

TEST(ReadoutLinks, ALeadingFindingWithoutAWindowAndNoFairShareKeepsTheSpan) {
    ReadoutSpan span;
    // 5% sent again is under 15%, so delivery stays the value and the note is free for the
    // finding's title.
    span.facts = LossFacts().downResent(0.8, 0.05).facts;
    // No airtime is known, so the carried line ends after the rate.
    span.facts.downlinkCarried = carried(12.3, 1, std::nullopt);
    span.answer(Question::downlink, Grade::poor, {RuleNames::downlinkLoss});
    span.hint(RuleNames::downlinkLoss, "Frames lost to the client");
    const auto r = span.maker().linkReadout(Direction::downlink);
    EXPECT_EQ(r.value, "80.0% delivered");
    EXPECT_EQ(r.note, "Frames lost to the client");
    EXPECT_EQ(r.detail, "12.3 Mbit/s");
    EXPECT_FALSE(r.window);
    EXPECT_FALSE(r.basis);
    EXPECT_EQ(r.help, std::vector<std::string>{"Carried at layer 2 12.3 Mbit/s."});
}

// Bursts without retries for a minute, then every burst sends one MPDU again.
TEST(ReadoutLinks, ALeadingFindingsWindowShowsItsShareSentAgain) {
    // Declared before the span because the span points at its analyzer, and locals are destroyed
    // in reverse order.
    SessionTraffic s;
    s.beacons(0, 1, -50, -65);
    s.join(1, storyAP1);
    s.traffic(2, 60);
    // Applies to the traffic told after it. The first part therefore has no frames sent again, and
    // the whole session's share lies below that of the late window.
    s.resend = true;
    s.traffic(60, 120);
    const TimeWindow late{70, 100};

    ReadoutSpan span;
    span.session = &s.analyzer;
    span.facts = HintFacts::forWindow(s.analyzer, std::nullopt, std::nullopt, span.c, ClockModel{});
    // Made by the same function with the same configuration and clock as the session's facts, so
    // the expected texts follow the story and need no typed numbers.
    const auto window = HintFacts::forWindow(s.analyzer, late, std::nullopt, span.c, ClockModel{});
    // These guard the dereferences below; without them a story lacking the facts would be
    // undefined behaviour and not a failed test.
    ASSERT_TRUE(span.facts.downlinkRetryFraction && window.downlinkRetryFraction && window.downlinkCarried);
    // The readout has two forms, and the share sent again becomes the value only when it is high
    // in the window. This makes sure the first form is the one under test.
    ASSERT_TRUE(window.retransmitHigh(span.c));
    span.answer(Question::downlink, Grade::fair, {RuleNames::downlinkLoss});
    span.hint(RuleNames::downlinkLoss, "Frames sent again", late);

    const auto r = span.maker().linkReadout(Direction::downlink);
    // The readout reports the finding's window, and its value, detail and carried line are made
    // from that window's facts. The session's own share remains in the note for comparison.
    EXPECT_EQ(r.window, late);
    EXPECT_EQ(r.value, Notation::percent(*window.downlinkRetryFraction, 1));
    EXPECT_EQ(r.note, "sent again, session " + Notation::percent(*span.facts.downlinkRetryFraction, 0));
    EXPECT_EQ(r.detail, Notation::rate(window.downlinkCarried->mbps));
    EXPECT_TRUE(hasLine(r, "Carried at layer 2 "));
    EXPECT_FALSE(r.basis);

    // Where the window has no fair share, its delivery beside the session's.
    span.report.hints.front().window = TimeWindow{10, 40};
    const auto early = span.maker().linkReadout(Direction::downlink);
    EXPECT_EQ(early.window, (TimeWindow{10, 40}));
    EXPECT_EQ(early.value, "100.0% delivered");
    // Delivery keeps one decimal in the note, while the share sent again is written there without
    // decimals.
    EXPECT_EQ(early.note, "session " + Notation::percent(*span.facts.downlinkSuccess, 1));
}

TEST(ReadoutLinks, TheCarriedLine) {
    // The rate on the air is the carried rate divided by the airtime: 12 Mbit/s in 0.2 of the time
    // is 60 Mbit/s. Against this median of 100 that is 60% of the frames' rate. At airtime 0 there
    // is nothing to divide by, so both parts are left out although the median is known.
    HintFacts::Rates rates;
    rates.median = 100;
    // The free share is 1 minus the larger of the channel load and the client's own airtime, held
    // at 0 or above. A load of 0.3 leaves 70%, an own share of 0.5 beside it leaves 50%, and a
    // load of 1.2 leaves 0%. Values that are not finite read as dashes, and the sentence keeps its
    // shape.
    const struct {
        const char* name;
        HintFacts::Carried carried;
        std::optional<double> qbss;
        std::optional<double> own;
        std::optional<HintFacts::Rates> rates;
        std::string detail;
        std::string line;
    } cases[] = {
        {"airtime 0", carried(12.3, 1, 0.0), 0.3, std::nullopt, rates, "12.3 Mbit/s",
         "Carried at layer 2 12.3 Mbit/s in 0% of the airtime. 70% of the channel was free."},
        {"on the air and the frames' rate", carried(12, 1, 0.2), std::nullopt, std::nullopt, rates, "12 Mbit/s",
         "Carried at layer 2 12 Mbit/s in 20% of the airtime, 60 Mbit/s on the air, 60% of the frames\u2019 rate."},
        {"no median rate", carried(12, 0.5, 0.2), std::nullopt, std::nullopt, std::nullopt, "about 12 Mbit/s",
         "Carried at layer 2 about 12 Mbit/s in 20% of the airtime, 60 Mbit/s on the air."},
        {"own airtime above the load", carried(0.5, 1, std::nullopt), 0.3, 0.5, std::nullopt, "500 kbit/s",
         "Carried at layer 2 500 kbit/s. 50% of the channel was free."},
        {"load above 1", carried(0.5, 1, std::nullopt), 1.2, std::nullopt, std::nullopt, "500 kbit/s",
         "Carried at layer 2 500 kbit/s. 0% of the channel was free."},
        {"not finite", carried(inf, 1, notANumber), notANumber, std::nullopt, std::nullopt, "\u2013",
         "Carried at layer 2 \u2013 in \u2013 of the airtime. \u2013 of the channel was free."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The span has no answer, so the carried line is the whole help: it depends on the facts
        // and not on a grade, and no basis line follows it.
        ReadoutSpan span;
        span.facts.downlinkCarried = c.carried;
        span.facts.qbssUtilization = c.qbss;
        span.facts.clientAirtimeShare = c.own;
        span.facts.setDownlinkRates(c.rates);
        const auto r = span.maker().linkReadout(Direction::downlink);
        EXPECT_EQ(r.detail, c.detail);
        EXPECT_EQ(r.help, std::vector<std::string>{c.line});
        // Just the downlink's carried rate is set, and the uplink must not borrow it.
        EXPECT_FALSE(span.maker().linkReadout(Direction::uplink).detail);
    }
}

TEST(ReadoutLinks, TheHelpLinesComeInTheirOrder) {
    ReadoutSpan span;
    // 0.2 sent again is over the 15% limit while delivery of 99% is good, which makes the frames
    // sent again the basis of the fair grade.
    span.facts = LossFacts().downResent(0.99, 0.2).radio(3, {0.1, 0.2, 0.3}).facts;
    span.facts.downlinkCarried = carried(8, 1, std::nullopt);
    // A count of 1 takes the singular, "1 MPDU lost"; the test of numbers that are not finite uses
    // 2 for the plural.
    span.facts.tailLost[Direction::downlink] = HintFacts::TailLost(1, 0.25);
    // `twoWayLoss` is given as a note and not as a leading rule. Its title and text therefore open
    // the help, and the readout's note is left to the share sent again.
    span.answer(Question::downlink, Grade::fair, {}, {"no Mist"}, {RuleNames::twoWayLoss});
    span.hint(RuleNames::twoWayLoss, "Sent again both ways", std::nullopt, "20% each way");

    const auto r = span.maker().linkReadout(Direction::downlink);
    EXPECT_EQ(r.note, "20% sent again");
    EXPECT_EQ(r.noteGrade, Grade::fair);
    EXPECT_EQ(r.basis, Readout::Basis::sentAgain);
    // Fatal on purpose, since the lines are read by index below.
    ASSERT_EQ(r.help.size(), 6u);
    EXPECT_EQ(r.help[0], "Sent again both ways: 20% each way");
    EXPECT_EQ(r.help[1], "Untested: no Mist");
    EXPECT_EQ(r.help[2], "Carried at layer 2 8 Mbit/s.");
    EXPECT_EQ(r.help[3], "1 MPDU lost at the end of an A-MPDU, 25.0% of those the Block Acks settled. BA success "
                         "leaves them out.");
    // Compared with the function that makes the text, so this test fixes the line's place and not
    // its wording.
    EXPECT_EQ(r.help[4], radioClientsText(*span.facts.radioClients));
    EXPECT_EQ(r.help[5], "Delivery alone is Good. The frames sent again, 20%, make it Fair from 15%.");

    // The uplink's note hint of another direction's loss is no line of its own; Mist's radio not either.
    span.report.answers.front().question = Question::uplink;
    span.report.answers.front().notes = {RuleNames::downlinkLoss};
    span.hint(RuleNames::downlinkLoss, "Downlink");
    const auto up = span.maker().linkReadout(Direction::uplink);
    // The note hint's title still becomes the note, although its text is not repeated in the help.
    EXPECT_EQ(up.note, "Downlink");
    EXPECT_FALSE(hasLine(up, "Downlink"));
    EXPECT_FALSE(hasLine(up, "Mist"));
}

TEST(ReadoutLinks, NumbersThatAreNotFiniteReadAsADash) {
    ReadoutSpan span;
    // NaN and infinity in place of delivery and the share sent again: each must become a dash
    // inside an otherwise normal text, and not "nan" or "inf".
    span.facts = LossFacts().downResent(notANumber, inf).facts;
    span.facts.mistSentAgain = -inf;
    span.facts.tailLost[Direction::downlink] = HintFacts::TailLost(2, notANumber);
    span.answer(Question::downlink, Grade::fair);
    const auto r = span.maker().linkReadout(Direction::downlink);
    EXPECT_EQ(r.value, "\u2013 delivered");
    EXPECT_EQ(r.note, "\u2013 sent again");
    // The count is a whole number and stays readable; just the share beside it turns into a dash.
    EXPECT_TRUE(hasLine(r, "2 MPDUs lost at the end of an A-MPDU, \u2013 of those"));
}
