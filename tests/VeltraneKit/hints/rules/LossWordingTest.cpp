/*
 * Pins the exact wording that Losses builds from measured facts: sentences, short phrases and
 * Evidence rows with their metric, value, threshold and source. The tests on stations and radio
 * clients fill a LossFacts, run Losses::analyze on it and hand both to the row builder, because a
 * row draws on the raw figures as well as on the verdicts. They then change the same f in place,
 * so l and the rows have to be computed again after each change. Join notes need no analysis and
 * come straight from HintFacts.
 */
#include "hints/rules/Losses.hpp"

#include "LossFacts.hpp"

#include <gtest/gtest.h>

using namespace veltrane;
using namespace veltrane::testing;
using HintEngine::Losses;
using Kind = HintFacts::Joins::Kind;
using Source = Evidence::Source;

namespace {

// Expected texts such as "< 90.0%" and "≥ 15.0%" spell out these default limits, so a changed
// default changes the strings below. A test that needs another limit alters a copy.
const HintConfiguration defaults;

} // namespace

TEST(LossWordingTest, JoinNotes) {
    struct Case {
        // One kind repeated keeps its own noun with a count, as in "3 roams"; mixed kinds are
        // counted together as "joins".
        std::vector<Kind> kinds;
        // Both times count from the last join: since runs to the end of the window, startsAfter to
        // its start. With startsAfter set, the sentence speaks of the start and the value becomes
        // a range, so 0.4 and 20.4 give "400 ms to 20 s". Without it, since alone is shown. An
        // infinite end prints as a dash.
        double since;
        std::optional<double> startsAfter;
        const char* sentence;
        const char* metric;
        const char* value;
    };
    const Case cases[] = {
        {{Kind::login}, 4, std::nullopt, "the window ends 4 s after the login", "window after the login", "4 s"},
        {{Kind::roam, Kind::roam, Kind::roam},
         20.4,
         0.4,
         "the window starts 400 ms after the last of its 3 roams",
         "window after the last roam",
         "400 ms to 20 s"},
        {{Kind::login, Kind::roam},
         1.0,
         std::nullopt,
         "the window ends 1 s after the last of its 2 joins",
         "window after the last join",
         "1 s"},
        {{Kind::reconnect},
         0.4,
         std::nullopt,
         "the window ends 400 ms after the reconnect",
         "window after the reconnect",
         "400 ms"},
        {{Kind::login}, inf, 2, "the window starts 2 s after the login", "window after the login", "2 s to \u2013"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentence);
        HintFacts facts;
        facts.joins = HintFacts::Joins{c.kinds, c.since, c.startsAfter};
        const auto note = Losses::joinNote(facts);
        // Ends the test here if there is no note, since the next lines dereference it.
        ASSERT_TRUE(note);
        EXPECT_EQ(note->sentence, c.sentence);
        EXPECT_EQ(note->evidence, (Evidence{c.metric, c.value, std::nullopt, Source::sensor}));
    }

    HintFacts facts;
    EXPECT_FALSE(Losses::joinNote(facts));
    EXPECT_EQ(Losses::withJoinNote("Lost.", facts), "Lost.");
    // Joins that are set but list no kinds give no note either.
    facts.joins = HintFacts::Joins{{}, 3, std::nullopt};
    EXPECT_FALSE(Losses::joinNote(facts));
    facts.joins = HintFacts::Joins{{Kind::login}, 2, std::nullopt};
    // The note follows as a sentence of its own, capitalised and closed with a full stop. A text
    // that does not end in a full stop, like the "Lost" below, comes back unchanged.
    EXPECT_EQ(Losses::withJoinNote("Lost.", facts), "Lost. The window ends 2 s after the login.");
    EXPECT_EQ(Losses::withJoinNote("Lost", facts), "Lost");
}

TEST(LossWordingTest, OtherStationsRows) {
    // The client's own uplink of 0.85 is below the 90% limit, so the other stations are judged.
    // Their median of 0.97 sits exactly on the good limit and still counts as through. The final
    // 0.8 is the client's share counted the way theirs is; it differs from 0.85 and so earns the
    // second row.
    auto f = LossFacts{}.up(0.85).others({0.99, 0.95, 0.97}, 0.8);
    auto l = Losses::analyze(f, defaults);
    auto rows = Losses::othersEvidence(f, l, defaults);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0],
              (Evidence{"BA success uplink of the AP\u2019s other stations", "median 97.0% of 3, 95.0% to 99.0%",
                        "\u2265 97.0%, \u2265 2 stations", Source::sensor}));
    EXPECT_EQ(rows[1], (Evidence{"BA success uplink as theirs is counted", "80.0%", "< 90.0%", Source::sensor}));
    EXPECT_EQ(Losses::otherStationsPhrase(l), "the AP\u2019s 3 other stations");

    // Lost as well; the client counted their way equal to its own share within 0.0005.
    f.others({0.8, 0.85}, 0.8504);
    l = Losses::analyze(f, defaults);
    rows = Losses::othersEvidence(f, l, defaults);
    ASSERT_EQ(rows.size(), 1u);
    // The median of 0.8 and 0.85 is 0.825, so the threshold shown is now the low limit.
    EXPECT_EQ(rows[0].threshold, "< 90.0%, \u2265 2 stations");

    // Neither through nor lost: no threshold; one station reads without a range.
    f.up(0.95).others({0.98}, 0.5);
    auto configuration = defaults;
    // One station is below the default minimum of two. The client's uplink of 0.95 is not low,
    // which is why even 0.98 gets no verdict.
    configuration.otherStations = 1;
    l = Losses::analyze(f, configuration);
    rows = Losses::othersEvidence(f, l, configuration);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].value, "median 98.0% of 1");
    EXPECT_FALSE(rows[0].threshold);
    EXPECT_FALSE(rows[1].threshold);
    EXPECT_EQ(Losses::otherStationsPhrase(l), "the AP\u2019s 1 other station");

    f.others({}, 0.5);
    EXPECT_TRUE(Losses::othersEvidence(f, Losses::analyze(f, defaults), defaults).empty());
}

TEST(LossWordingTest, RadioClientsRowsAndSentence) {
    // The median of the six shares is 0.03. The client's 0.2 is above 0.03 + 0.075 = 0.105, so
    // radioThrough holds and the second row appears. The SNRs are a separate list with its own
    // count: the median of four is (17 + 18) / 2 = 17.5.
    auto f = LossFacts{}.radio(6, {0.01, 0.02, 0.03, 0.03, 0.05, 0.095}, {15, 17, 18, 20});
    f.facts.mistSentAgain = 0.2;
    auto l = Losses::analyze(f, defaults);
    ASSERT_TRUE(l.radioThrough);
    auto rows = Losses::radioClientsEvidence(f, l, defaults);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (Evidence{"the AP\u2019s frames sent again to its radio\u2019s other clients",
                                 "median 3.0% of 6, worst tenth 9.5%", "< 15.0%, \u2265 3 clients", Source::mist}));
    EXPECT_EQ(rows[1], (Evidence{"the AP\u2019s frames sent again to the client", "20.0%", "\u2265 median + 7.5%",
                                 Source::mist}));
    EXPECT_EQ(
        Losses::radioClientsSNREvidence(l, f, defaults),
        (Evidence{"SNR at the AP of its radio\u2019s other clients", "median 17.5 dB of 4", "< 20 dB", Source::mist}));

    // Lost on the radio: never the second row, even with Mist's share for the client.
    f.radio(5, {0.1, 0.15, 0.18, 0.2, 0.3});
    l = Losses::analyze(f, defaults);
    rows = Losses::radioClientsEvidence(f, l, defaults);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].threshold, "\u2265 15.0%, \u2265 3 clients");
    EXPECT_EQ(Losses::radioSentence(l),
              ". The radio\u2019s 5 other clients get the AP\u2019s frames sent again at a "
              "median of 18.0% (Mist). The cause is the AP\u2019s radio, or clients that doze.");
    EXPECT_FALSE(Losses::radioClientsSNREvidence(l, f, defaults)) << "no SNRs";

    // A median of 0.01 is too small for lost, and through needs the client's own share, which is
    // gone, so the row carries no threshold.
    f.radio(1, {0.01});
    f.facts.mistSentAgain.reset();
    auto configuration = defaults;
    configuration.radioClients = 1;
    l = Losses::analyze(f, configuration);
    EXPECT_EQ(Losses::otherClientsPhrase(l), "the radio\u2019s 1 other client");
    EXPECT_FALSE(Losses::radioClientsEvidence(f, l, configuration)[0].threshold);

    // The number of clients is given apart from their shares: with no shares there is no row, but
    // the phrase still counts four.
    f.radio(4, {});
    l = Losses::analyze(f, defaults);
    EXPECT_TRUE(Losses::radioClientsEvidence(f, l, defaults).empty());
    EXPECT_EQ(Losses::radioSentence(l), ". The radio\u2019s 4 other clients get the AP\u2019s frames sent again at a "
                                        "median of  (Mist). The cause is the AP\u2019s radio, or clients that doze.");
}

TEST(LossWordingTest, SmallRowsAndPhrases) {
    HintFacts facts;
    // Just below the limit, although both print as −60 dBm. The row appears for a client that is
    // not near; at exactly clientNearSensor it counts as near and the row is dropped.
    facts.clientSignal = -60.4;
    auto l = Losses::analyze(facts, defaults);
    EXPECT_EQ(Losses::clientAtSensorEvidence(facts, l, defaults),
              (Evidence{"client at the sensor", "\u221260 dBm", "\u2265 \u221260 dBm", Source::sensor}));
    facts.clientSignal = defaults.clientNearSensor;
    l = Losses::analyze(facts, defaults);
    EXPECT_FALSE(Losses::clientAtSensorEvidence(facts, l, defaults));

    // Set by hand, as these two rows read only the result and not the facts.
    l.upLevel = 0.042;
    EXPECT_EQ(Losses::usualClientSentAgainEvidence(l),
              (Evidence{"the client\u2019s usual frames sent again", "4.2%", std::nullopt, Source::sensor}));
    l.downLevel = 0.1;
    l.againByMist = true;
    EXPECT_EQ(Losses::usualAPSentAgainEvidence(l)->source, Source::mist);
    EXPECT_FALSE(Losses::usualAPSentAgainEvidence(Losses{}));
    EXPECT_FALSE(Losses::usualClientSentAgainEvidence(Losses{}));

    // Without a usual level the limit is the fixed 15%. With a level of 0.12 it is that level plus
    // the jump: 0.12 + 0.075 = 19.5%.
    EXPECT_EQ(Losses::sentAgainThreshold(std::nullopt, defaults), "\u2265 15.0%");
    EXPECT_EQ(Losses::sentAgainThreshold(0.12, defaults), "\u2265 19.5%");
    // The flag picks the figure: true prints the resent share, with a missing one read as 0%;
    // false prints what is left of the success, 1 - 0.92 = 8%. A success that is not a number
    // prints as a dash.
    EXPECT_EQ(Losses::directionShortText(true, 0.12, 0.5), "12% sent again");
    EXPECT_EQ(Losses::directionShortText(true, std::nullopt, 0.5), "0% sent again");
    EXPECT_EQ(Losses::directionShortText(false, 0.5, 0.92), "8% unacknowledged");
    EXPECT_EQ(Losses::directionShortText(false, 0.5, notANumber), "\u2013 unacknowledged");
}
