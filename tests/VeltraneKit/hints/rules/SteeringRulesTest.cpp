/*
 * Checks the rules for roams to a weaker AP and for declined BTM requests, along with the
 * appendIfMissing helper. Builders assemble the smallest facts each rule needs, the tests alter
 * one field at a time, and findingOf, isPassed and reasonOf tell the three kinds of result apart.
 * The roam tests cover which roam qualifies, which one is chosen and what blocks the choice. The
 * BTM tests cover how declines are counted, whose count is used and when the hint stops pointing
 * at the client. Several tests keep changing the same facts, so the order of their steps matters.
 */
#include "hints/rules/RoamRules.hpp"

#include "RuleResults.hpp"

#include <gtest/gtest.h>

using namespace veltrane;
using namespace veltrane::testing;
using Limit = CaptureSource::Limit;
using Response = HintFacts::BTM::Response;

namespace {

// A roam within one band to an AP `weaker` dB below the old one, with the client at `client` dBm.
HintFacts::RoamFact weakerBy(double time, double weaker, std::optional<double> client) {
    auto fact = roam(time, "aa:aa:aa:aa:aa:01", "bb:bb:bb:bb:bb:02");
    fact.sameBand = true;
    // The change is the new AP's signal minus the old one's, so an AP 20 dB weaker becomes -20.
    fact.signalChange = -weaker;
    fact.clientSignal = client;
    return fact;
}

// Nothing but the roams is set. weakerRoam does not ask for a serving AP, unlike btmDeclined.
HintFacts withRoams(std::vector<HintFacts::RoamFact> roams) {
    HintFacts facts;
    facts.roams = std::move(roams);
    return facts;
}

// Status 0 accepts the request and the others used here decline it. An absent candidate count
// differs from a count of 0, which stands for an empty list.
Response response(double time, std::int64_t status, bool imminent = false,
                  std::optional<std::int64_t> candidates = std::nullopt) {
    Response r;
    r.time = time;
    r.status = status;
    r.imminent = imminent;
    r.candidates = candidates;
    return r;
}

// The serving BSS is filled in because btmDeclined otherwise stops at "client not seen". The
// request count is given separately from the responses, so a test can make the two disagree.
HintFacts btmFacts(std::int64_t requests, std::vector<Response> responses) {
    HintFacts facts;
    facts.serving = "bb:bb:bb:bb:bb:02";
    facts.btm.requests = requests;
    facts.btm.responses = std::move(responses);
    return facts;
}

} // namespace

TEST(SteeringRulesTest, AppendIfMissingKeepsFirstSightOrder) {
    std::vector<std::int64_t> list;
    // The second 7 and the second 1 are dropped without moving the first ones, so the result is
    // neither sorted nor in order of last sight.
    for (std::int64_t value : {7, 1, 7, 3, 1}) appendIfMissing(list, value);
    EXPECT_EQ(list, (std::vector<std::int64_t>{7, 1, 3}));
}

TEST(SteeringRulesTest, WeakerRoamCandidates) {
    const HintConfiguration configuration; // clientNearSensor −60; the facts' margin 6
    // Each variant starts from a roam that would be found, 20 dB weaker with the client at -50
    // dBm, and breaks one condition. A failure then points at that condition and not at the
    // client's distance.
    auto steered = weakerBy(1, 20, -50);
    steered.steered = true;
    auto otherBand = weakerBy(1, 20, -50);
    otherBand.sameBand = false;
    auto refused = weakerBy(1, 20, -50);
    refused.outcome = "refused";
    struct Case {
        const char* name;
        HintFacts::RoamFact fact;
        bool found;
    };
    const Case cases[] = {
        {"6 dB weaker", weakerBy(1, 6, -50), true},   {"5.9 dB weaker", weakerBy(1, 5.9, -50), false},
        {"steered", steered, false},                  {"across bands", otherBand, false},
        {"not completed", refused, false},
    };
    for (const auto& c : cases) {
        const auto result = HintEngine::weakerRoam(withRoams({c.fact}), configuration);
        EXPECT_EQ(std::holds_alternative<Hint>(result), c.found) << c.name;
        // A result without a hint could also be an untested one, so the pass is checked
        // separately.
        if (!c.found) { EXPECT_TRUE(isPassed(result)) << c.name; }
    }
}

TEST(SteeringRulesTest, WeakerRoamChoosesTheFirstCandidateNearTheSensor) {
    const HintConfiguration configuration;
    const Hint hint =
        findingOf(HintEngine::weakerRoam(withRoams({weakerBy(1, 9, -65), weakerBy(5, 8, -55)}), configuration));
    EXPECT_EQ(hint.time, 5);
    EXPECT_EQ(hint.outcome, Outcome::clientSide);
    EXPECT_EQ(hint.title, "Moves to a weaker AP");
    EXPECT_EQ(hint.text, "The client moved to an AP 8 dB weaker here.");
    EXPECT_EQ(hint.shortText, "The client moved to an AP 8 dB weaker here");
    EXPECT_EQ(hint.evidence.back(), (Evidence{"client at the sensor", "\u221255 dBm", "\u2265 \u221260 dBm"}));

    // At the client a roam without a client signal is chosen; at an unknown place it is not.
    auto facts = withRoams({weakerBy(1, 7.5, std::nullopt)});
    // The two rows are the new AP's signal and the absence of a push by the AP. The row for the
    // client's signal is left out because there is none to show.
    EXPECT_EQ(findingOf(HintEngine::weakerRoam(facts, configuration)).evidence.size(), 2u);
    facts.place = CapturePlace::unknown;
    EXPECT_EQ(reasonOf(HintEngine::weakerRoam(facts, configuration)), "the capture\u2019s place unknown");
    // The roam still has no client signal of its own, so the signal of the facts as a whole steps
    // in. At -70 dBm it turns the reason from an unknown place into a client that is away.
    facts.clientSignal = -70;
    EXPECT_EQ(reasonOf(HintEngine::weakerRoam(facts, configuration)), "client away from the sensor");
    // New facts bring back the default place. A signal measured at the roam still outweighs it:
    // -65 dBm is too weak even there.
    facts = withRoams({weakerBy(1, 9, -65)});
    EXPECT_EQ(reasonOf(HintEngine::weakerRoam(facts, configuration)), "client away from the sensor");

    // A margin of 0 lets a roam without a signal change in, but it has nothing to show.
    facts = withRoams({weakerBy(1, 0, -50)});
    facts.roams[0].signalChange.reset();
    // The margin belongs to the facts and not to the configuration, which is why it can change
    // here while the configuration is const.
    facts.weakerRoamMargin = 0;
    EXPECT_EQ(reasonOf(HintEngine::weakerRoam(facts, configuration)), "client away from the sensor");
}

TEST(SteeringRulesTest, WeakerRoamRowsAndTheCapturesLimits) {
    const HintConfiguration configuration;
    // The values are chosen to show the rounding: 12.34 becomes 12.3 dB, -48.6 becomes −49 dBm,
    // and the 7.5 s below becomes 8 s.
    auto fact = weakerBy(3, 12.34, -48.6);
    // The old signal is older than the 5 s window before the roam. That does not block the hint
    // but adds a row, so the reader can judge the comparison.
    fact.signalHeardBefore = 7.5;
    auto facts = withRoams({fact});
    const Hint hint = findingOf(HintEngine::weakerRoam(facts, configuration));
    EXPECT_EQ(hint.evidence,
              (std::vector<Evidence>{
                  {"the new AP at the sensor", "12.3 dB weaker", "\u2265 6 dB, same band"},
                  {"an AP last heard at the sensor", "8 s before the roam", "the 5 s before"},
                  {"sent away by the AP",
                   "no BTM request, encrypted action frame from the AP that may be one, or disconnect with reason 12 "
                   "or encrypted, in the 5 s before",
                   std::nullopt},
                  {"client at the sensor", "\u221249 dBm", "\u2265 \u221260 dBm"},
              }));

    // A missing radiotap is named ahead of a missing signal, whatever else the facts hold.
    facts.sourceLimits = {Limit::signal, Limit::radiotap};
    EXPECT_EQ(reasonOf(HintEngine::weakerRoam(facts, configuration)), "no radiotap");
    facts.sourceLimits = {Limit::signal};
    EXPECT_EQ(reasonOf(HintEngine::weakerRoam(facts, configuration)), "no signal in the capture");
    // The check is just that the rule does not pass; it leaves open whether a hint or a reason
    // comes out.
    facts.sourceLimits = {Limit::radiotap};
    EXPECT_FALSE(isPassed(HintEngine::weakerRoam(facts, configuration)));
    // Without a roam there is nothing to compare, so "no roam" is given even though the signal
    // limit also applies.
    facts.roams.clear();
    facts.sourceLimits = {Limit::signal};
    EXPECT_EQ(reasonOf(HintEngine::weakerRoam(facts, configuration)), "no roam");
}

TEST(SteeringRulesTest, BtmDeclinedBelowItsLimits) {
    const HintConfiguration configuration; // 3 declines, or 1 with disassociation imminent
    // Two declines and one acceptance stay below the limit of 3.
    auto facts = btmFacts(3, {response(1, 1), response(2, 1), response(3, 0)});
    EXPECT_TRUE(isPassed(HintEngine::btmDeclined(facts, configuration)));
    // The second response is a decline, and with disassociation imminent that one is enough. The
    // count of two does not matter any more.
    facts.btm.responses[1].imminent = true;
    EXPECT_FALSE(isPassed(HintEngine::btmDeclined(facts, configuration)));

    // A client that left anyway did not decline.
    facts = btmFacts(3, {response(1, 1), response(2, 1), response(3, 1)});
    // Of three declines the one followed by a departure is not counted, which leaves two and a
    // pass.
    facts.btm.responses[2].left = true;
    EXPECT_TRUE(isPassed(HintEngine::btmDeclined(facts, configuration)));

    // The reasons are peeled off in turn: first the client is missing, then the frames are
    // encrypted.
    HintFacts quiet;
    EXPECT_EQ(reasonOf(HintEngine::btmDeclined(quiet, configuration)), "client not seen");
    quiet.serving = "bb:bb:bb:bb:bb:02";
    quiet.btm.encrypted = true;
    EXPECT_EQ(reasonOf(HintEngine::btmDeclined(quiet, configuration)), "BTM encrypted (PMF)");
    // A Mist count of 0 is a measurement, unlike an absent count. It lets the rule pass although
    // the sensor could not read the frames.
    quiet.btm.mistDeclined = 0;
    EXPECT_TRUE(isPassed(HintEngine::btmDeclined(quiet, configuration)));
}

TEST(SteeringRulesTest, BtmDeclinedRequestPhraseAndFirstRow) {
    const HintConfiguration configuration;
    struct Case {
        const char* name;
        HintFacts facts;
        std::string phrase;
        Evidence first;
        std::optional<double> time;
    };
    // The sensor sees one decline, at time 2, and Mist counts 4. The larger count is reported with
    // Mist as its source, while the time still comes from the decline the sensor saw.
    auto byMist = btmFacts(5, {response(2, 1), response(3, 0), response(4, 0)});
    byMist.btm.mistDeclined = 4;
    // With no response on the sensor the hint has a count but no moment to point at, so its time
    // stays empty.
    auto mistAlone = btmFacts(0, {});
    mistAlone.btm.mistDeclined = 3;
    auto single = btmFacts(1, {response(6, 1, true)});
    const std::string threshold = "\u2265 3, or 1 with disassociation imminent";
    const Case cases[] = {
        {"Mist outweighs the sensor", byMist, "4 BTM requests", {"BTM requests declined", "4", threshold, Evidence::Source::mist}, 2},
        {"Mist alone", mistAlone, "3 BTM requests", {"BTM requests declined", "3", threshold, Evidence::Source::mist},
         std::nullopt},
        {"the sensor's count", btmFacts(4, {response(1, 1), response(2, 1), response(3, 1)}), "3 of 4 BTM requests",
         {"BTM requests declined", "3 of 4", threshold}, 1},
        {"more declines than requests counted", btmFacts(0, {response(1, 1), response(2, 1), response(3, 1)}),
         "3 of 3 BTM requests", {"BTM requests declined", "3 of 3", threshold}, 1},
        {"one request", single, "a BTM request", {"BTM requests declined", "1 of 1", threshold}, 6},
    };
    for (const auto& c : cases) {
        const Hint hint = findingOf(HintEngine::btmDeclined(c.facts, configuration));
        EXPECT_EQ(hint.title, "Declines to move") << c.name;
        // Searching backwards from position 0 can match at the very start and nowhere else, so
        // this is a prefix test. Whatever follows the phrase is left to the other tests.
        EXPECT_EQ(hint.shortText.rfind("The client declined " + c.phrase, 0), 0u) << c.name << ": " << hint.shortText;
        ASSERT_FALSE(hint.evidence.empty());
        EXPECT_EQ(hint.evidence[0], c.first) << c.name;
        EXPECT_EQ(hint.time, c.time) << c.name;
    }
}

TEST(SteeringRulesTest, BtmDeclinedStatusRowsAndImminence) {
    const HintConfiguration configuration;
    // Each distinct status has one row, with a count added when it occurs more than once. One "no
    // suitable candidate" among three declines does not take the hint off the client.
    auto facts = btmFacts(3, {response(1, 1), response(2, 7), response(3, 1)});
    Hint hint = findingOf(HintEngine::btmDeclined(facts, configuration));
    EXPECT_EQ(hint.evidence, (std::vector<Evidence>{
                                 {"BTM requests declined", "3 of 3", "\u2265 3, or 1 with disassociation imminent"},
                                 {"response status", "1: reject (decision of the client), 2 times", std::nullopt},
                                 {"response status", "7: no suitable candidate", std::nullopt},
                             }));
    EXPECT_EQ(hint.outcome, Outcome::clientSide);
    EXPECT_EQ(hint.text, "The client declined 3 of 3 BTM requests. The AP asked it to move to another AP.");
    EXPECT_EQ(hint.shortText, "The client declined 3 of 3 BTM requests");

    // Status 9 is printed without a name, so a status the rule has no words for still shows its
    // number. Two of the three declines were imminent, and the text gives that count.
    facts = btmFacts(3, {response(1, 9, true), response(2, 9, true), response(3, 9)});
    hint = findingOf(HintEngine::btmDeclined(facts, configuration));
    EXPECT_EQ(hint.text,
              "The client declined 3 of 3 BTM requests. The AP asked it to move to another AP, 2 with disassociation "
              "imminent.");
    EXPECT_EQ(hint.shortText, "The client declined 3 of 3 BTM requests, disassociation imminent");
    EXPECT_EQ(hint.evidence.at(1), (Evidence{"with disassociation imminent", "2", std::nullopt}));
    EXPECT_EQ(hint.evidence.at(2), (Evidence{"response status", "9, 3 times", std::nullopt}));

    // Now all three are imminent, so the number would add nothing and the text drops it.
    facts.btm.responses[2].imminent = true;
    EXPECT_EQ(findingOf(HintEngine::btmDeclined(facts, configuration)).text,
              "The client declined 3 of 3 BTM requests. The AP asked it to move to another AP, with disassociation "
              "imminent.");
}

TEST(SteeringRulesTest, BtmDeclinedCases) {
    const HintConfiguration configuration;
    // When every decline carries status 7, the client had nowhere to go and the outcome is
    // undecided.
    auto facts = btmFacts(3, {response(1, 7), response(2, 7), response(3, 7)});
    Hint hint = findingOf(HintEngine::btmDeclined(facts, configuration));
    EXPECT_EQ(hint.outcome, Outcome::undecided);
    EXPECT_EQ(hint.text, "The client declined 3 of 3 BTM requests. The AP asked it to move to another AP. Its answer "
                         "or the AP\u2019s list gave it no candidate to go to.");
    EXPECT_EQ(hint.shortText, "The client declined 3 of 3 BTM requests, with no suitable candidate");

    // One decline with status 1 and two candidates on offer is enough to put the outcome back on
    // the client. The request count rises with it to keep the totals at 4.
    facts.btm.responses.push_back(response(4, 1, false, 2));
    facts.btm.requests = 4;
    EXPECT_EQ(findingOf(HintEngine::btmDeclined(facts, configuration)).outcome, Outcome::clientSide);
    // An empty candidate list counts as no candidate too, and gets its own row.
    facts.btm.responses.back().candidates = 0;
    hint = findingOf(HintEngine::btmDeclined(facts, configuration));
    EXPECT_EQ(hint.outcome, Outcome::undecided);
    // The row counts the one response with an empty list. The three with status 7 are not part of
    // it, hence 1 of 4.
    EXPECT_EQ(hint.evidence.back(), (Evidence{"requests without a candidate", "1 of 4", std::nullopt}));

    // The reference client on the same BSS declined as well: the client is not alone in it.
    HintFacts::Reference reference;
    // The comparison holds only on the same BSS, so the reference client gets the same serving
    // address.
    reference.serving = facts.serving;
    reference.btmDeclined = 2;
    facts.reference = reference;
    hint = findingOf(HintEngine::btmDeclined(facts, configuration));
    EXPECT_EQ(hint.outcome, Outcome::undecided);
    EXPECT_EQ(hint.evidence.back(),
              (Evidence{"reference client on the BSS declined", "2", std::nullopt, Evidence::Source::reference}));
    // The sentence about the reference client takes the place of the one about missing candidates,
    // although that row of evidence still applies.
    EXPECT_EQ(hint.text, "The client declined 4 of 4 BTM requests. The AP asked it to move to another AP. The "
                         "reference client on its BSS declined as well.");
    EXPECT_EQ(hint.shortText, "The client declined 4 of 4 BTM requests, the reference client too");
    // On another BSS the reference client's declines say nothing about this AP. Its row disappears
    // and the candidate row is the last one again.
    facts.reference->serving = "cc:cc:cc:cc:cc:03";
    EXPECT_EQ(findingOf(HintEngine::btmDeclined(facts, configuration)).evidence.back().metric,
              "requests without a candidate");
}
