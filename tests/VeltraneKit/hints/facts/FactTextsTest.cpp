/*
 * Pins the exact wording of texts built from hand-made facts, and the measures behind some of
 * them, with no recorded session involved. Most tests start from an empty facts value, check that
 * the result is absent, then set fields on the same object and ask again. The order of statements
 * therefore matters: a later expectation rests on what was set before it. The byte-for-byte test
 * also swaps the process locale for its whole length, through a guard object that puts it back.
 */
#include "hints/facts/HintFacts.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <cmath>
#include <limits>

using namespace veltrane;

namespace {

// Under this facet a stream writes 1234.5 as "1.234,5", so a text that picks up the global locale
// differs visibly from the expected one.
struct CommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The grouping string holds sizes as char values, so "\3" means groups of three digits; the
    // character '3' would mean 51.
    std::string do_grouping() const override { return "\3"; }
};

// The texts must not change with the process locale: the C++ global locale gets a decimal comma,
// and so does the C locale when the machine has one.
struct CommaLocale {
    // std::locale::global returns the locale it replaces, which is kept for the destructor. The
    // new locale owns the facet and deletes it.
    CommaLocale() : previous(std::locale::global(std::locale(std::locale::classic(), new CommaPoint))) {
        // setlocale returns null and changes nothing when a locale is not installed, so the names
        // are tried until one is accepted.
        for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "nl_NL.UTF-8"})
            if (std::setlocale(LC_ALL, name)) {
                active = true;
                break;
            }
    }
    ~CommaLocale() {
        // The C locale goes back first because std::locale::global, given a named locale, sets the
        // C locale too and should have the last word.
        std::setlocale(LC_ALL, "C");
        std::locale::global(previous);
    }
    std::locale previous;
    // Stays false when none of the names is installed; the C++ locale is then the only one with a
    // comma.
    bool active = false;
};

// Takes the waits in seconds, while waitText prints milliseconds: 0.120 becomes "120 ms".
HintFacts::RoamFact waits(double client, double ap, double server) {
    HintFacts::RoamFact roam;
    roam.waitClient = client;
    roam.waitAP = ap;
    roam.waitServer = server;
    return roam;
}

} // namespace

TEST(FactTextsTest, TextsByteForByte) {
    // The guard needs a name: an unnamed temporary would restore the locale at the end of this
    // statement, before a single text is built.
    const CommaLocale locale;
    EXPECT_EQ(formatDelay({0.0123, 2.5, 1234}), "12 ms \u00b7 2.5 s \u00b7 1,234");
    // The unit changes where rounding would reach 1000 ms: 999.4 ms still prints as 999 ms, but
    // 999.5 ms prints as 1 s.
    EXPECT_EQ(formatDelay({0.9994, 0.9995, 1234567}), "999 ms \u00b7 1 s \u00b7 1,234,567");
    EXPECT_EQ(formatDelay({-std::numeric_limits<double>::infinity(), 12, 12}), "\u2013 \u00b7 12 s \u00b7 12");

    EXPECT_EQ(othersUplinkText(std::nullopt, HintFacts::Others({}, 1, std::nullopt)),
              "The AP\u2019s 1 other station has too little traffic.");
    EXPECT_EQ(othersUplinkText(std::nullopt, HintFacts::Others({}, 3, std::nullopt)),
              "The AP\u2019s 3 other stations have too little traffic.");
    // The median of 0.5, 0.7 and 0.9 is 0.7. The client's 0.8003 is too close to the 0.8 passed in
    // to earn a sentence of its own; 0.81 in the next check does.
    EXPECT_EQ(othersUplinkText(0.8, HintFacts::Others({0.9, 0.5, 0.7}, 2, 0.8003)),
              "Uplink of the AP\u2019s 3 other stations: median 70.0%, 50.0% to 90.0%, and 2 more with too little "
              "traffic.");
    EXPECT_EQ(othersUplinkText(0.8, HintFacts::Others({0.9, 0.5, 0.7}, 2, 0.81)),
              "Uplink of the AP\u2019s 3 other stations: median 70.0%, 50.0% to 90.0%, and 2 more with too little "
              "traffic. The client\u2019s, counted the same way: 81.0%.");
    // A single measured station has no range, and a zero count drops the "more" clause.
    EXPECT_EQ(othersUplinkText(std::nullopt, HintFacts::Others({0.95}, 0, std::nullopt)),
              "Uplink of the AP\u2019s 1 other station: median 95.0%.");

    EXPECT_EQ(radioClientsText(HintFacts::RadioClients(1, 1, {}, {})), "Mist, the AP\u2019s radio: 1 other client, 1 with traffic.");
    // The worst tenth is the high end for frames sent again (20%) but the low end for SNR (24.6,
    // printed as 25). The SNR median is 27.3, printed as 27.
    EXPECT_EQ(radioClientsText(HintFacts::RadioClients(4, 2, {0.2, 0.1}, {24.6, 30})),
              "Mist, the AP\u2019s radio: 4 other clients, 2 with traffic, the AP\u2019s frames to them sent again "
              "median 15.0%, worst tenth 20.0%; SNR at the AP median 27 dB, worst tenth 25 dB.");

    // A wait of exactly zero is left out, but 0.0004 s is kept although it rounds to "0 ms".
    EXPECT_EQ(waits(0.120, 0, 0.0004).waitText(), "the client 120 ms, RADIUS 0 ms");
    EXPECT_EQ(waits(0, 0, 0).waitText(), "");
    HintFacts::RoamFact roam;
    EXPECT_FALSE(roam.signalChangeText());
    // The sign selects the word and the number prints without it. Zero has a text of its own,
    // unlike an unset change, which has none.
    for (const auto& [change, text] : std::vector<std::pair<double, std::string>>{
             {-3.0, "3 dB weaker"}, {2.5, "2.5 dB stronger"}, {0.0, "the same signal"}}) {
        roam.signalChange = change;
        EXPECT_EQ(roam.signalChangeText(), text);
    }

    HintFacts facts;
    EXPECT_FALSE(facts.sequenceGapText());
    facts.sequenceGapFraction = 0.125;
    EXPECT_EQ(facts.sequenceGapText(), "12.5% of the data frames sent missed by their sequence numbers (frames the "
                                       "sensor did not decode, or UL OFDMA, which a sniffer does not decode)");
    if (!locale.active) GTEST_LOG_(INFO) << "no decimal-comma C locale on this machine; the C++ one was used";
}

TEST(FactTextsTest, OutcomeWordsAndUntestedReason) {
    EXPECT_EQ(label(Outcome::upstream), "upstream / not Wi-Fi");
    EXPECT_EQ(heading(Outcome::rfEnvironment), "In the radio environment");
    EXPECT_EQ(heading(Outcome::undecided), "No clear cause");
    EXPECT_EQ(allOutcomes.front(), Outcome::apSide);

    HintFacts facts;
    EXPECT_FALSE(facts.untestedReason());
    facts.macAsleep = true;
    facts.radioDeaf = true;
    EXPECT_EQ(facts.untestedReason(), "the Mac asleep");
    // The flags pile up on one object, so this shows precedence: the sensor being away outranks
    // the sleeping Mac, which already outranked the deaf radio.
    facts.sensorAway = true;
    EXPECT_EQ(facts.untestedReason(), "client not seen");
    HintFacts waiting;
    waiting.awaitingWindow = true;
    EXPECT_EQ(waiting.untestedReason(), "waiting for a full window of traffic");
}

TEST(FactTextsTest, CarriedEvidenceAndAirtime) {
    const HintConfiguration configuration;
    HintFacts facts;
    EXPECT_FALSE(facts.carriedEvidence(configuration));
    // Below 1 Mbit/s the rate is printed in kbit/s: 0.8456 gives 846.
    facts.downlinkCarried = HintFacts::Carried{0.8456, 1, 0.134, std::nullopt};
    EXPECT_EQ(facts.carriedEvidence(configuration), "846 kbit/s down in 13% of the airtime");
    facts.downlinkCarried->mbps = 12.34;
    // A capture share just under the minimum turns the rate into "about", and without an airtime
    // the "in ...%" clause is dropped.
    facts.uplinkCarried = HintFacts::Carried{2, configuration.minimumCaptureShare - 0.01, std::nullopt, std::nullopt};
    facts.qbssUtilization = 0.6;
    facts.clientAirtimeShare = 0.7;
    EXPECT_EQ(facts.carriedEvidence(configuration),
              "12.3 Mbit/s down in 13% of the airtime, about 2 Mbit/s up, with 30% of the channel free");
    EXPECT_EQ(facts.airtimeText(Direction::downlink, std::nullopt, true, configuration), "12.3 Mbit/s in 13% of the airtime");
    EXPECT_EQ(facts.airtimeText(Direction::downlink, "down", false, configuration), "12.3 Mbit/s down");
}

TEST(FactTextsTest, ChannelAndRetransmissionMeasures) {
    HintFacts facts;
    EXPECT_FALSE(facts.channelFree());
    facts.qbssUtilization = 0.6;
    facts.clientAirtimeShare = 0.7;
    // The larger of the two loads counts as busy: 1 - 0.7 = 0.3. The others' part, 0.6 - 0.7, is
    // held at zero.
    EXPECT_NEAR(*facts.channelFree(), 0.3, 1e-12);
    EXPECT_EQ(facts.othersBusy(), 0.0);
    facts.qbssUtilization = 1.2;
    EXPECT_EQ(facts.channelFree(), 0.0);
    // Free airtime stops at zero, but the others' share is taken from the uncapped figure: 1.2 -
    // 0.7 = 0.5.
    EXPECT_NEAR(*facts.othersBusy(), 0.5, 1e-12);
    HintFacts idle;
    idle.qbssUtilization = 0;
    EXPECT_EQ(idle.channelFree(), 1.0);

    HintConfiguration configuration;
    configuration.baLow = 0.9;
    configuration.retransmitHigh = 0.15;
    configuration.retransmitCaptureShare = 0.9;
    HintFacts retry;
    retry.downlinkSuccess = 0.95;
    retry.downlinkRetryFraction = 0.3;
    retry.downlinkCaptureShare = 0.95;
    retry.mistSentAgain = 0.2;
    EXPECT_EQ(retry.retransmitMeasure(configuration), 0.3);
    EXPECT_EQ(retry.retransmitHigh(configuration), 0.3);
    retry.downlinkCaptureShare = 0.5;
    // With half the frames captured, below the 0.9 required, the sniffer's 0.3 gives way to Mist's
    // 0.2, which still exceeds 0.15.
    EXPECT_EQ(retry.retransmitHigh(configuration), 0.2);
    retry.downlinkSuccess = 0.8;
    // A success of 0.8 is under baLow, and then no high retransmission is reported at all.
    EXPECT_FALSE(retry.retransmitHigh(configuration));

    HintFacts uplink;
    uplink.uplinkSuccess = 0.95;
    uplink.uplinkCaptureShare = 0.95;
    uplink.uplinkRetryFraction = 0.2;
    EXPECT_EQ(uplink.uplinkRetransmitMeasure(configuration), 0.2);
    EXPECT_EQ(uplink.uplinkRetransmitHigh(configuration), 0.2);
    uplink.uplinkCaptureShare = 0.5;
    EXPECT_FALSE(uplink.uplinkRetransmitMeasure(configuration));
    EXPECT_FALSE(uplink.uplinkRetransmitHigh(configuration));
}

TEST(FactTextsTest, CarriedFractionReadsTheMedianRate) {
    HintFacts facts;
    facts.downlinkCarried = HintFacts::Carried{50, 1, 0.5, std::nullopt};
    EXPECT_FALSE(facts.carriedFraction(Direction::downlink));
    HintFacts::Rates rates;
    rates.median = 200;
    facts.setDownlinkRates(rates);
    // The rate is set against what the median rate could carry in that airtime: 50 / (200 * 0.5) =
    // 0.5. Uplink below gives 50 / (100 * 0.1) = 5, capped at 1.
    EXPECT_DOUBLE_EQ(*facts.carriedFraction(Direction::downlink), 0.5);
    facts.uplinkCarried = HintFacts::Carried{50, 1, 0.1, std::nullopt};
    facts.setUplinkMedian(100);
    EXPECT_EQ(facts.carriedFraction(Direction::uplink), 1.0);
}
