// The lines of a BSS's detail.

#include "panes/BSSDetail.hpp"

#include "PaneFixtures.hpp"
#include "panes/SensorListening.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane {
namespace {

using namespace panes_test;

// Compares the texts BSSDetail makes from table entries and element details with literal strings.
// The expectations sit in plain functions, so that one test runs them as they are and another runs
// the same ones under a German locale, where grouping and decimal signs must not change. Entries
// are built by the pane fixtures and then altered in place, so within a block each expectation
// depends on the changes above it. The EDCA sets are copied from the model's own table of
// defaults, with categories 0 to 3 standing for BE, BK, VI and VO.
EDCAParameters defaultSet(std::size_t category) {
    const auto& d = EDCAParameters::defaults()[category];
    EDCAParameters set;
    set.category = std::string(d.category);
    set.aifsn = d.aifsn;
    set.ecwMin = d.ecwMin;
    set.ecwMax = d.ecwMax;
    set.txopLimit = d.txopOFDM;
    return set;
}

void expectLines() {
    const auto ch36 = ChannelInfo::make(Band::ghz5, 36, 20);
    // Heard texts.
    {
        auto entry = heardEntry("02:aa:bb:00:00:01", ch36);
        entry.lastSeen = ten + 4;
        entry.frames = 1234;
        // The snapshot gets a copy with 1,234 frames. The entry's count is later set to 1 and the
        // text follows, so the count is read from the entry passed in, not from the snapshot.
        const auto snapshot = snapshotOf({entry});
        SensorListening nothing;
        EXPECT_EQ(BSSDetail::heardText(entry, snapshot, nothing), "last 10:00:04, 1,234 frames");
        SensorListening tuned;
        // A radio is named once it is known to have been tuned to the entry's channel: 5180 MHz is
        // channel 36.
        tuned.tunes = {tune(ten, Radio::capB, 5180)};
        entry.frames = 1;
        EXPECT_EQ(BSSDetail::heardText(entry, snapshot, tuned), "capB, last 10:00:04, 1 frame");
        SensorListening sweeping;
        // The sweep spans 10:00:00 to 10:00:05 and so covers the last frame at 10:00:04, which is
        // credited to it.
        sweeping.wide = {{Radio::capA, ten, ten + 5, false, std::nullopt}};
        EXPECT_EQ(BSSDetail::heardText(entry, snapshot, sweeping), "capA\u2019s sweep, last 10:00:04, 1 frame");
        // An entry known only from a report has no heard text at all, while its signal text still
        // says that it was not heard.
        const auto reported = reportedEntry("02:aa:bb:00:00:02", ch36);
        EXPECT_EQ(BSSDetail::heardText(reported, snapshot, sweeping), std::nullopt);
        EXPECT_EQ(BSSDetail::signalText(reported), "not heard");
    }
    // Signal.
    {
        auto entry = heardEntry("02:aa:bb:00:00:01", ch36);
        addSignal(entry, {-61});
        EXPECT_EQ(BSSDetail::signalText(entry), "\u221261 dBm raw mean over the session");
        // The mean is sum / count = -61 / 1. The range comes from the minimum and maximum alone
        // and appears here because they differ; with the single reading above it was left out.
        entry.signal = SignalStats{.count = 1, .sum = -61, .minimum = -70, .maximum = -55};
        EXPECT_EQ(BSSDetail::signalText(entry), "\u221261 dBm raw mean over the session, range \u221270 to \u221255");
        entry.channel = ChannelInfo::make(Band::ghz6, 37, 80, 6135);
        entry.duplicateBeacon = true;
        // Only the ending is compared, so the duplicate mark must come last whatever the 6 GHz
        // channel adds before it.
        EXPECT_TRUE(BSSDetail::signalText(entry).ends_with(", duplicate beacon"));
        // Without any signal reading the text is the same as for an entry that was only reported.
        EXPECT_EQ(BSSDetail::signalText(heardEntry("02:aa:bb:00:00:03", ch36)), "not heard");
    }
    // Beacon timing.
    {
        auto entry = heardEntry("02:aa:bb:00:00:01", ch36);
        EXPECT_EQ(BSSDetail::beaconTimingText(entry), std::nullopt);
        // A time unit is 1.024 ms, so 100 TU are 102.4 ms.
        entry.mutableBeacon().interval = 100;
        EXPECT_EQ(BSSDetail::beaconTimingText(entry), "interval 100 TU (102.4 ms)");
        entry.elements.mutate().updateDetails([](ElementDetails& details) { details.dtimPeriod = 3; });
        EXPECT_EQ(BSSDetail::beaconTimingText(entry), "interval 100 TU (102.4 ms), DTIM 3");
        // The DTIM period of the multiple BSSID index wins over the one in the details, which is
        // still 3.
        entry.elements.mutate().multipleBSSIDIndex = MultipleBSSIDIndex{.index = 2, .dtimPeriod = 5};
        EXPECT_EQ(BSSDetail::beaconTimingText(entry), "interval 100 TU (102.4 ms), DTIM 5");
    }
    // EDCA.
    {
        std::vector<EDCAParameters> four{defaultSet(0), defaultSet(1), defaultSet(2), defaultSet(3)};
        EXPECT_EQ(BSSDetail::edcaText(four), "802.11\u2019s defaults");
        // The short form needs all four categories. Three default sets are listed one by one, each
        // with its own mark.
        const std::vector<EDCAParameters> three(four.begin(), four.begin() + 3);
        EXPECT_EQ(BSSDetail::edcaText(three), "BE " + three[0].text() + " (default); BK " + three[1].text() +
                                                  " (default); VI " + three[2].text() + " (default)");
        // VO now differs from its default, so the list must end with its bare text, without the
        // mark.
        four[3].aifsn = 7;
        EXPECT_EQ(BSSDetail::edcaText(four)->ends_with("; VO " + four[3].text()), true);
        EXPECT_EQ(BSSDetail::edcaText({}), std::nullopt);
        EXPECT_EQ(BSSDetail::muEDCAText({}), std::nullopt);
        // These values equal the BE defaults apart from the timer, yet an MU EDCA set gets no
        // default mark.
        auto mu = defaultSet(0);
        mu.timer = 255;
        EXPECT_EQ(BSSDetail::muEDCAText({mu}), "BE " + mu.text());
    }
}

TEST(BSSDetail, Lines) { expectLines(); }
TEST(BSSDetail, LinesUnderAGermanLocale) { underGermanLocale(expectLines); }

void expectProtectionRatesAndSuites() {
    // An empty optional means that the element is absent, which differs from an element with
    // nothing set: with neither element there is no text, while present but clear ones read as
    // off.
    struct Protection {
        const char* name;
        std::optional<ERPInformation> erp;
        std::optional<HTProtection> ht;
        std::optional<std::string> text;
    };
    // Either element can turn protection on. In the last row the flag for non-HT stations is
    // enough although the HT mode is 0.
    const std::vector<Protection> protections{
        {"neither element", std::nullopt, std::nullopt, std::nullopt},
        {"HT mode 0, no non-HT stations, no ERP protection", ERPInformation{}, HTProtection{0, false}, "off"},
        {"HT mode 3", std::nullopt, HTProtection{3, false}, "on: non-HT mixed: a non-HT station associated"},
        {"ERP protection", ERPInformation{true, true, false}, std::nullopt, "on: ERP, for an 802.11b station"},
        {"non-HT stations in mode 0", std::nullopt, HTProtection{0, true}, "on: a non-HT station in an overlapping BSS"},
    };
    for (const auto& c : protections) {
        SCOPED_TRACE(c.name);
        ElementDetails details;
        details.erp = c.erp;
        details.htProtection = c.ht;
        EXPECT_EQ(BSSDetail::protectionText(details), c.text);
    }

    struct Rates {
        const char* name;
        std::vector<SupportedRate> rates;
        std::optional<std::string> text;
    };
    // Rates count in units of 500 kbit/s, so 11 is 5.5 Mbit/s. The flag marks a basic rate, and it
    // also decides whether a high value is a selector: 127 with it requires HT, 127 without it is
    // 63.5 Mbit/s, and 120 is a rate even with it.
    const std::vector<Rates> rates{
        {"none", {}, std::nullopt},
        {"basic, others and a selector", {{2, true}, {4, true}, {11, false}, {22, false}, {127, true}},
         "basic 1, 2 Mbit/s; also 5.5, 11 Mbit/s; requires HT"},
        {"120 basic is a rate, 127 not basic too", {{120, true}, {127, false}}, "basic 60 Mbit/s; also 63.5 Mbit/s"},
        {"others alone, an unnamed selector", {{11, false}, {128, true}}, "5.5 Mbit/s; requires selector 128"},
    };
    for (const auto& c : rates) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BSSDetail::ratesText(c.rates), c.text);
    }

    struct Suite {
        std::int64_t akm;
        std::string text;
    };
    // Small numbers are 802.11's own suites, printed in decimal with a name where one is known.
    // Larger ones pack the OUI and the type into 32 bits, high byte first, and a leading zero byte
    // is still printed.
    for (const auto& c : std::vector<Suite>{{8, "8 (SAE)"}, {200, "200"}, {0x506F9A01, "50:6f:9a:01 (OSEN)"},
                                            {0x00ABCDEF, "00:ab:cd:ef"}}) {
        SCOPED_TRACE(c.akm);
        EXPECT_EQ(BSSDetail::akmText(c.akm), c.text);
    }
    EXPECT_EQ(BSSDetail::suiteHex(0x506F9A02), "50:6f:9a:02");
}

TEST(BSSDetail, ProtectionRatesAndSuites) { expectProtectionRatesAndSuites(); }
TEST(BSSDetail, ProtectionRatesAndSuitesUnderAGermanLocale) { underGermanLocale(expectProtectionRatesAndSuites); }

} // namespace
} // namespace veltrane
