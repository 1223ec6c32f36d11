// What the sensor listened to: stretches from captures and their tunes, the sentences about them,
// the stretch a BSS's last frame belongs to, the radios that hold a channel and the channels listened.

#include "panes/SensorListening.hpp"

#include "PaneFixtures.hpp"
#include "sensor/CaptureFilter.hpp"
#include "snapshot/TimeOrder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using namespace panes_test;
using Kind = SessionMetadata::Capture::Kind;
using Wide = SensorListening::Wide;

// The parser looks for the literal word addr2 and reads the address behind it. Filter text comes
// from stored metadata, so cut or odd text has to yield fewer addresses and not an error.
TEST(SensorListening, FilterAddressesTakesEachAddressAfterAddr2) {
    struct Case {
        const char* name;
        std::string filter;
        std::set<MACAddress> addresses;
    };
    // The case with a doubled addr2 fixes where the search resumes: the text after the first word
    // is no address, yet it holds the second word, so skipping a whole address length after a
    // failure would lose the good one. Hex digits may be in either case, the word itself may not.
    const std::vector<Case> cases{
        {"two, each after its own word", "wlan addr2 02:aa:bb:00:00:01 or wlan addr2 02:AA:BB:00:00:02",
         {mac("02:aa:bb:00:00:01"), mac("02:aa:bb:00:00:02")}},
        {"addr1 and addr3 are not read", "wlan addr1 02:aa:bb:00:00:01 or wlan addr3 02:aa:bb:00:00:03", {}},
        {"cut short at the end", "wlan addr2 02:aa:bb:00:00", {}},
        {"one good, one cut short", "wlan addr2 02:aa:bb:00:00:01 or wlan addr2 02:aa:bb:00", {mac("02:aa:bb:00:00:01")}},
        {"no address after the word", "wlan addr2 and type mgt", {}},
        {"the word as written only", "wlan ADDR2 02:aa:bb:00:00:01", {}},
        {"the next word begins inside a bad address", "addr2 addr2 02:aa:bb:00:00:04", {mac("02:aa:bb:00:00:04")}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SensorListening::filterAddresses(c.filter), c.addresses);
    }
}

// Ties the parser to the real producer of filter texts. If CaptureFilter words its expression
// differently, the hand-written cases above still pass and only this test shows that addresses are
// no longer found.
TEST(SensorListening, FilterAddressesReadsTheCaptureFiltersOwnText) {
    const auto client = mac("02:cc:dd:ee:00:01");
    const auto ap = mac("02:aa:bb:00:00:01");
    const auto text = CaptureFilter::expression({client}, {ap}, {});
    EXPECT_TRUE(SensorListening::filterAddresses(text).contains(ap)) << text;
    EXPECT_TRUE(SensorListening::filterAddresses(text).contains(client)) << text;
}

// Each case builds a listening from metadata as seen at time t. What lies after t must not show:
// in the second case the tune at ten + 20 is dropped with t at ten + 9, leaving one. Tunes alone
// do not make the listening known; a capture does, even one that has not started yet.
TEST(SensorListening, StretchesFromCapturesAndTheirTunes) {
    // t36 is logged 0.08 s after the start of the captures at ten, so a tune may trail its
    // capture's start. In the first discovery cases it even comes after that short capture's end
    // at ten + 0.05.
    const auto t36 = tune(ten + 0.08, Radio::capA, 5180, SessionMetadata::Tune::Reason::discovery());
    const auto t40 = tune(ten + 1.4, Radio::capA, 5200, SessionMetadata::Tune::Reason::discovery());
    struct Case {
        const char* name;
        std::optional<SessionMetadata> meta;
        double t;
        bool known;
        bool target;
        std::vector<Wide> wide;
        std::size_t kept;
        std::size_t tunes;
    };
    // Discovery captures join into one stretch when the gap is short and the tune is the same. A
    // gap of 0.6 s joins and 1.0 s does not, while a gap of only 0.5 s stays open when the tunes
    // differ. A tune is matched from a little under a second before the start: t36 is 0.97 s early
    // for the capture at ten + 1.05 and still counts, but 1.5 s early for the one at ten + 1.58
    // and does not.
    const std::vector<Case> cases{
        {"no metadata", std::nullopt, ten + 9, false, false, {}, 0, 0},
        {"tunes without captures", metadata({}, {t36, tune(ten + 20, Radio::capB, 2412)}), ten + 9, false, false, {}, 0, 1},
        {"discovery 0.6 s after the last: one stretch",
         metadata({capture(Radio::capA, Kind::discovery, ten, ten + 0.05),
                   capture(Radio::capA, Kind::discovery, ten + 0.65, ten + 3)},
                  {t36}),
         ten + 9, true, false, {{Radio::capA, ten, ten + 3, false, t36}}, 0, 1},
        {"discovery 1.0 s after the last: two stretches",
         metadata({capture(Radio::capA, Kind::discovery, ten, ten + 0.05),
                   capture(Radio::capA, Kind::discovery, ten + 1.05, ten + 3)},
                  {t36}),
         ten + 9, true, false,
         {{Radio::capA, ten, ten + 0.05, false, t36}, {Radio::capA, ten + 1.05, ten + 3, false, t36}}, 0, 1},
        {"different tunes: two stretches",
         metadata({capture(Radio::capA, Kind::discovery, ten, ten + 1), capture(Radio::capA, Kind::discovery, ten + 1.5, ten + 3)},
                  {t36, t40}),
         ten + 9, true, false,
         {{Radio::capA, ten, ten + 1, false, t36}, {Radio::capA, ten + 1.5, ten + 3, false, t40}}, 0, 2},
        {"a sweep after a discovery: a new stretch",
         metadata({capture(Radio::capA, Kind::discovery, ten, ten + 1), capture(Radio::capA, Kind::context, ten + 1.2, ten + 3)},
                  {t36}),
         ten + 9, true, false,
         {{Radio::capA, ten, ten + 1, false, t36}, {Radio::capA, ten + 1.2, ten + 3, false, std::nullopt}}, 0, 1},
        {"a tune 1.5 s early is no capture's tune",
         metadata({capture(Radio::capA, Kind::discovery, ten + 1.58, ten + 4)}, {t36}), ten + 9, true, false,
         {{Radio::capA, ten + 1.58, ten + 4, false, std::nullopt}}, 0, 1},
        {"an open capture ends at t and runs",
         metadata({capture(Radio::capB, Kind::imported, ten, std::nullopt)}), ten + 9, true, false,
         {{Radio::capB, ten, ten + 9, true, std::nullopt}}, 0, 0},
        {"a capture ending exactly at t still runs",
         metadata({capture(Radio::capB, Kind::discovery, ten, ten + 9)}), ten + 9, true, false,
         {{Radio::capB, ten, ten + 9, true, std::nullopt}}, 0, 0},
        {"a capture after t is not yet", metadata({capture(Radio::capA, Kind::discovery, ten + 10, std::nullopt)}), ten + 9,
         true, false, {}, 0, 0},
        {"focus on capB keeps the target",
         metadata({capture(Radio::capB, Kind::focus, ten, std::nullopt, "wlan addr2 02:aa:bb:00:00:01")}), ten + 9, true, true,
         {}, 1, 0},
        {"focus on capA keeps no target",
         metadata({capture(Radio::capA, Kind::reconnect, ten, std::nullopt, "wlan addr2 02:aa:bb:00:00:01")}), ten + 9, true,
         false, {}, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SensorListening listening(c.meta, c.t);
        EXPECT_EQ(listening.known, c.known);
        EXPECT_EQ(listening.target, c.target);
        // Whole stretches are compared, so order, bounds, running flag and tune must all agree.
        // Exact equality of the times holds because the cases build them from the same expressions
        // as the captures.
        EXPECT_EQ(listening.wide, c.wide);
        EXPECT_EQ(listening.kept.size(), c.kept);
        EXPECT_EQ(listening.tunes.size(), c.tunes);
        EXPECT_EQ(listening.now, c.t);
    }
}

TEST(SensorListening, TheLastTuneWithinTheWindowIsTheCapturesTune) {
    // Stored out of time order: the walk back from the end takes the last one stored in the window.
    const auto later = tune(ten - 0.2, Radio::capA, 5180);
    // Both capA tunes lie within the window before ten. This one is 0.9 s early and the other 0.2
    // s, so picking the nearest in time would give the wrong answer. The capB tune is stored last
    // of all and must be passed over for its radio.
    const auto stored = tune(ten - 0.9, Radio::capA, 5745);
    const auto otherRadio = tune(ten, Radio::capB, 2412);
    const SensorListening listening(
        metadata({capture(Radio::capA, Kind::discovery, ten, ten + 2)}, {later, stored, otherRadio}), ten + 5);
    ASSERT_EQ(listening.wide.size(), 1u);
    EXPECT_EQ(listening.wide[0].tune, stored);
}

// A plain function, so that the German locale test can run the same checks. The sentences are made
// while the case table is built; were that table static, the second run would compare texts made
// under the first locale.
void expectSentences() {
    // Sets the fields directly instead of going through captures, so these cases depend on the
    // wording alone and not on how stretches are formed.
    const auto finished = [](std::vector<Wide> wide, bool target = false) {
        SensorListening listening;
        listening.known = true;
        listening.target = target;
        listening.wide = std::move(wide);
        return listening.text();
    };
    const auto on36 = tune(ten, Radio::capB, 5180);
    struct Case {
        const char* name;
        std::optional<std::string> sentence;
        std::optional<std::string> expected;
    };
    // An unknown listening gives no sentence, while a known one without stretches says so in
    // words. A stretch with a tune reads as a discovery on its channel, one without as a sweep. A
    // running stretch has "since" and no closing sentence, as other APs are still being heard.
    // From 4.1 to 4.8 s both ends print as 10:00:04, so the range shrinks to "at".
    const std::vector<Case> cases{
        {"nothing known", SensorListening().text(), std::nullopt},
        {"no stretch", finished({}),
         "No sweep or discovery in the session. The capture kept the client\u2019s AP alone."},
        {"no stretch, with a target", finished({}, true),
         "No sweep or discovery in the session. The capture kept the client\u2019s AP and capB\u2019s target alone."},
        {"one finished sweep", finished({{Radio::capA, ten + 1, ten + 9, false, std::nullopt}}),
         "Other APs from capA\u2019s sweep 10:00:01\u201310:00:09. After it, the capture keeps the client\u2019s AP alone."},
        {"one running sweep", finished({{Radio::capA, ten + 1, ten + 9, true, std::nullopt}}),
         "Other APs from capA\u2019s sweep since 10:00:01."},
        {"start and end in one second", finished({{Radio::capB, ten + 4.1, ten + 4.8, false, on36}}, true),
         "Other APs from capB\u2019s discovery on 5 GHz ch 36 at 10:00:04. After it, the capture keeps the client\u2019s AP "
         "and capB\u2019s target alone."},
        {"three stretches", finished({{Radio::capA, ten, ten + 2, false, std::nullopt},
                                      {Radio::capB, ten + 3, ten + 5, false, on36},
                                      {Radio::capA, ten + 6, ten + 8, false, std::nullopt}}),
         "Other APs from capA\u2019s sweep 10:00:00\u201310:00:02, capB\u2019s discovery on 5 GHz ch 36 "
         "10:00:03\u201310:00:05 and capA\u2019s sweep 10:00:06\u201310:00:08. After them, the capture keeps the "
         "client\u2019s AP alone."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.sentence, c.expected);
    }
}

TEST(SensorListening, Sentences) { expectSentences(); }

TEST(SensorListening, TheSentenceOfALongSessionNamesItsLastStretches) {
    // A day of one discovery a minute on capA, beside capB's sweep running since the start.
    SensorListening day;
    day.known = true;
    const auto on36 = tune(ten, Radio::capA, 5180);
    // 1439 discoveries and the one sweep make 1440 stretches. The sweep goes in after the first
    // discovery to keep the list in order of start, which puts it far outside the last five. The
    // final discovery starts 1438 minutes after ten, at 09:58:00 the next day.
    for (int k = 0; k < 1439; ++k) {
        day.wide.push_back({Radio::capA, ten + 60.0 * k, ten + 60.0 * k + 5, false, on36});
        if (k == 0) day.wide.push_back({Radio::capB, ten + 30, ten + 86400, true, std::nullopt});
    }
    ASSERT_EQ(day.wide.size(), 1440u);
    const auto sentence = day.text();
    ASSERT_TRUE(sentence);
    EXPECT_LT(sentence->size(), 1024u);
    // The running sweep is named although it is old, followed by the last five discoveries. That
    // makes six named, and 1440 - 6 = 1434 earlier.
    EXPECT_EQ(*sentence, "Other APs from capB\u2019s sweep since 10:00:30, "
                         "capA\u2019s discovery on 5 GHz ch 36 09:54:00\u201309:54:05, "
                         "capA\u2019s discovery on 5 GHz ch 36 09:55:00\u201309:55:05, "
                         "capA\u2019s discovery on 5 GHz ch 36 09:56:00\u201309:56:05, "
                         "capA\u2019s discovery on 5 GHz ch 36 09:57:00\u201309:57:05, "
                         "capA\u2019s discovery on 5 GHz ch 36 09:58:00\u201309:58:05 and 1434 earlier.");
    // A detail view asks for every stretch.
    const auto whole = day.text(day.wide.size());
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->find(" earlier"), std::string::npos);
    std::size_t clauses = 0;
    // Each clause has one possessive, its radio's, so counting them counts stretches. This holds
    // only because capB's sweep is still running: a closing sentence would add the client's.
    for (auto at = whole->find("\u2019s "); at != std::string::npos; at = whole->find("\u2019s ", at + 1)) ++clauses;
    EXPECT_EQ(clauses, 1440u);

    // Seven finished sweeps: the last five and the count of the others; "them" for all seven.
    SensorListening finished;
    finished.known = true;
    // Sweeps start every 20 s, so the seventh begins at 10:02:00 and the last five start with the
    // third, at 10:00:40.
    for (int k = 0; k < 7; ++k) finished.wide.push_back({Radio::capA, ten + 20.0 * k, ten + 20.0 * k + 2, false, std::nullopt});
    EXPECT_EQ(finished.text(), "Other APs from capA\u2019s sweep 10:00:40\u201310:00:42, capA\u2019s sweep "
                               "10:01:00\u201310:01:02, capA\u2019s sweep 10:01:20\u201310:01:22, capA\u2019s sweep "
                               "10:01:40\u201310:01:42, capA\u2019s sweep 10:02:00\u201310:02:02 and 2 earlier. After "
                               "them, the capture keeps the client\u2019s AP alone.");
    // A running stretch among the last is named once.
    finished.wide.back().running = true;
    // The running stretch is already one of the last five, so it must not be added as a sixth:
    // five are named and the count stays at 2. The closing sentence goes, since listening is no
    // longer over.
    EXPECT_EQ(finished.text(), "Other APs from capA\u2019s sweep 10:00:40\u201310:00:42, capA\u2019s sweep "
                               "10:01:00\u201310:01:02, capA\u2019s sweep 10:01:20\u201310:01:22, capA\u2019s sweep "
                               "10:01:40\u201310:01:42, capA\u2019s sweep since 10:02:00 and 2 earlier.");
}
// The expected strings are the same as in the plain run, so any number or time formatted through
// the locale would show up here. Without the locale installed the test is skipped.
TEST(SensorListening, SentencesUnderAGermanLocale) { underGermanLocale(expectSentences); }

// Decides whether a BSS's last frame was heard by a wide capture, which is what gives a row its
// sweep or discovery prefix. A match in time is not enough when a filtered capture that keeps the
// BSS was open as well.
TEST(SensorListening, TheStretchOfABSSsLastFrame) {
    const auto bssid = "02:aa:bb:00:00:11";
    const auto transmitter = mac("02:aa:bb:00:00:10");
    const Wide discovery{Radio::capA, ten, ten + 5, false, tune(ten, Radio::capA, 5180)};
    auto entry = heardEntry(bssid, ChannelInfo::make(Band::ghz5, 36, 20));
    // Frames for a nontransmitted BSSID are sent from the transmitter's address, so a filter that
    // keeps the transmitter keeps this BSS too, though its own address is not in the filter.
    auto nontransmitted = entry;
    nontransmitted.transmittedBSSID = transmitter;
    // The kept span overlaps only the last second of the discovery, ten + 4 to ten + 5. A frame at
    // ten + 4.5 could come from either capture and is put down to the focus one; a frame at ten +
    // 2 can only come from the discovery.
    const SensorListening::Kept keptTransmitter{ten + 4, ten + 9, {transmitter}};
    const SensorListening::Kept keptOther{ten + 4, ten + 9, {mac("02:aa:bb:00:00:99")}};
    struct Case {
        const char* name;
        BSSEntry entry;
        std::vector<SensorListening::Kept> kept;
        double time;
        bool found;
    };
    // Stretch ends are soft by about half a second: 0.4 s outside still matches on both sides, and
    // 0.6 s after the end does not. An entry known only from a report has no frame of its own, so
    // even a time inside the stretch finds nothing.
    const std::vector<Case> cases{
        {"inside", entry, {}, ten + 2, true},
        {"0.4 s after the end", entry, {}, ten + 5.4, true},
        {"0.6 s after the end", entry, {}, ten + 5.6, false},
        {"0.4 s before the start", entry, {}, ten - 0.4, true},
        {"only reported", reportedEntry(bssid, ChannelInfo::make(Band::ghz5, 36, 20)), {}, ten + 2, false},
        {"its transmitter kept by a focus capture", nontransmitted, {keptTransmitter}, ten + 4.5, false},
        {"another BSS kept", nontransmitted, {keptOther}, ten + 4.5, true},
        {"its transmitter kept at another time", nontransmitted, {keptTransmitter}, ten + 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stretch = SensorListening::lastHeardWide(c.entry, {discovery}, c.kept, c.time);
        EXPECT_EQ(stretch.has_value(), c.found);
        if (stretch) {
            EXPECT_EQ(*stretch, discovery);
        }
    }
}

// A radio holds a channel by its latest tune alone. capA was on 5180 first but moved to 2412 at
// ten + 5, which leaves 5180 to capB.
TEST(SensorListening, RadiosHoldingAndOnAFrequency) {
    const std::vector<SessionMetadata::Tune> tunes{
        tune(ten, Radio::capA, 5180), tune(ten + 1, Radio::capB, 5180), tune(ten + 5, Radio::capA, 2412)};
    // Starts a second after capB's tune. While the sweep runs, the radio hops and that tune says
    // nothing about where it is; once the sweep has finished, the tune counts again.
    const Wide sweepB{Radio::capB, ten + 2, ten + 9, true, std::nullopt};
    EXPECT_EQ(SensorListening::radiosHolding(5180, {}, tunes), std::vector<Radio>{Radio::capB});
    EXPECT_EQ(SensorListening::radiosHolding(2412, {}, tunes), std::vector<Radio>{Radio::capA});
    EXPECT_TRUE(SensorListening::radiosHolding(5180, {sweepB}, tunes).empty()) << "capB sweeps since its tune";
    auto finishedSweep = sweepB;
    finishedSweep.running = false;
    EXPECT_EQ(SensorListening::radiosHolding(5180, {finishedSweep}, tunes), std::vector<Radio>{Radio::capB});

    // Unlike radiosHolding, this asks about one moment. At ten + 2 both radios are on 5180 and
    // capA is the answer, although capB tuned later; at ten + 6 capA has left and capB remains.
    // Before the first tune there is no answer.
    EXPECT_EQ(SensorListening::radioOn(5180, tunes, ten + 2), Radio::capA);
    EXPECT_EQ(SensorListening::radioOn(5180, tunes, ten + 6), Radio::capB);
    EXPECT_EQ(SensorListening::radioOn(5745, tunes, ten + 6), std::nullopt);
    EXPECT_EQ(SensorListening::radioOn(5180, tunes, ten - 1), std::nullopt);
}

TEST(SensorListening, ListenedChannels) {
    using Sets = SensorListening::ChannelSets;
    const Wide on2412{Radio::capA, ten, ten + 1, false, tune(ten, Radio::capA, 2412)};
    const Wide on5745{Radio::capB, ten, ten + 1, false, tune(ten, Radio::capB, 5745)};
    const Wide sweep{Radio::capA, ten, ten + 1, false, std::nullopt};
    // A tuned stretch adds just its own channel, 2412 MHz being channel 1 and 5745 MHz channel
    // 149. Bands without a listened channel have no entry in the map, so comparing whole maps also
    // shows that 6 GHz is absent.
    EXPECT_EQ(SensorListening::listenedChannels({}, {on2412, on5745}), (Sets{{Band::ghz24, {1}}, {Band::ghz5, {149}}}));
    EXPECT_TRUE(SensorListening::listenedChannels({}, {}).empty());

    // Channel 33 is not one of the six channels a sweep visits at 6 GHz by itself, so it appears
    // in the set only because this reported BSS has its primary there.
    const auto sixGHz = reportedEntry("02:aa:bb:00:00:01", ChannelInfo::make(Band::ghz6, 33, 80, 6015));
    const auto sets = SensorListening::listenedChannels({sixGHz}, {sweep});
    EXPECT_EQ(sets.at(Band::ghz6), (std::set<int>{5, 21, 33, 37, 53, 69, 85}));
    // No entry is on these two bands, so the sizes are those of the sweep's own channel lists and
    // change whenever the lists do.
    EXPECT_EQ(sets.at(Band::ghz24).size(), 13u);
    EXPECT_EQ(sets.at(Band::ghz5).size(), 25u);
}

TEST(SensorListening, RandomAndCutFilterTexts) {
    // A fixed seed repeats the same texts on each run with one standard library, so a failure can
    // be reproduced.
    std::mt19937 random(7);
    const std::string alphabet = "addr2 :0123456789abcdefABCDEF wlanor";
    std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 80);
    const std::string real = "wlan addr2 02:aa:bb:00:00:01 or wlan addr2 02:aa:bb:00:00:02 or wlan addr1 02:cc:dd:ee:00:01";
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        for (int i = length(random); i > 0; --i) text += alphabet[letter(random)];
        const auto addresses = SensorListening::filterAddresses(text);
        // One match takes 23 characters, six for the word with its space and 17 for the address. A
        // text of 80 characters may therefore give at most 80 / 23 + 1 = 4.
        EXPECT_LE(addresses.size(), text.size() / 23 + 1) << text;
        // The extra 1 lets the cut length run from 0 up to the whole text. The 2000 rounds pass
        // through each length many times. Two is the limit because the third address stands after
        // addr1.
        const auto cut = real.substr(0, static_cast<std::size_t>(round) % (real.size() + 1));
        EXPECT_LE(SensorListening::filterAddresses(cut).size(), 2u) << cut;
    }
}

TEST(SensorListening, RandomCapturesAndTunesAlwaysGiveAValue) {
    std::mt19937 random(71);
    std::uniform_real_distribution<double> time(-5, 30);
    std::uniform_int_distribution<int> pick(0, 9);
    // NaN, values that swallow any offset, and 5 twice so that equal times come up among the odd
    // ones too.
    const std::vector<double> oddTimes{std::nan(""), 1e308, -1e308, 0, 5, 5};
    for (int round = 0; round < 300; ++round) {
        SessionMetadata meta;
        const int captures = pick(random) * 3;
        for (int i = 0; i < captures; ++i) {
            const auto radio = pick(random) % 2 ? Radio::capA : Radio::capB;
            // Relies on the kinds being numbered 0 to 4 without a gap, so a new kind is not drawn
            // until this range grows.
            const auto kind = static_cast<Kind>(pick(random) % 5);
            const double started = pick(random) == 0 ? oddTimes[static_cast<std::size_t>(pick(random)) % oddTimes.size()]
                                                     : std::round(time(random) * 2) / 2; // equal times are common
            std::optional<double> ended;
            // About three in ten captures stay open. The added length runs from -1.25 to 7.5 s, so
            // some captures end before they start.
            if (pick(random) < 7) ended = started + time(random) / 4;
            std::string filter = "wlan addr2 02:aa:bb:00:00:0" + std::to_string(pick(random));
            // Cuts the filter to between none and all of its length in ninths, so many rounds
            // carry an address broken off in the middle. Multiplying before dividing keeps the
            // steps from rounding to 0.
            filter.resize(static_cast<std::size_t>(pick(random)) * filter.size() / 9);
            meta.captures.push_back(capture(radio, kind, ten + started, ended ? std::optional(ten + *ended) : std::nullopt, filter));
        }
        // Half the rounds in time order, as sessions record them, which the index takes a shorter way.
        if (round % 2)
            std::stable_sort(meta.captures.begin(), meta.captures.end(),
                             [](const auto& a, const auto& b) { return TimeOrder::before(a.started, b.started); });
        const int tunes = pick(random) * 4;
        for (int i = 0; i < tunes; ++i)
            meta.tunes.push_back(tune(ten + std::round(time(random)), pick(random) % 2 ? Radio::capA : Radio::capB,
                                      pick(random) % 2 ? 5180 : 2412));
        const double t = ten + time(random);
        const SensorListening listening(meta, t);
        EXPECT_EQ(listening.known, !meta.captures.empty());
        // A capture gives at most one stretch or one kept span. Joined captures and those after t
        // only lower the sum.
        EXPECT_LE(listening.wide.size() + listening.kept.size(), meta.captures.size());
        for (const auto& stretch : listening.wide) {
            if (stretch.tune) {
                EXPECT_EQ(stretch.tune->radio, stretch.radio);
                EXPECT_LE(stretch.tune->time, t);
            }
        }
        (void)listening.text();
        // The index answers as the walk over every stretch does.
        const SensorListening::HeardIndex index(listening.wide, listening.kept);
        // The transmitter's last digit is drawn from the same ten as the filters' addresses, so
        // kept spans do match in some rounds and both branches of the lookup are compared.
        auto entry = heardEntry("02:aa:bb:00:00:01", ChannelInfo::make(Band::ghz5, 36, 20));
        if (pick(random) < 5) entry.transmittedBSSID = mac("02:aa:bb:00:00:0" + std::to_string(pick(random)));
        for (int probe = 0; probe < 20; ++probe) {
            // Quarter seconds land on and close around the half-second capture times, where the
            // index and the plain walk would be likeliest to differ.
            const double at = ten + std::round(time(random) * 4) / 4;
            EXPECT_EQ(index.lastHeardWide(entry, at),
                      SensorListening::lastHeardWide(entry, listening.wide, listening.kept, at));
        }
    }
}

} // namespace
} // namespace veltrane
