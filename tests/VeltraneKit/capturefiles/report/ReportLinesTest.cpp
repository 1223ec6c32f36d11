/*
 * Checks the exact text and values that the report's line builders give for small hand-made
 * inputs, and what they return when an input is absent. Times pass through formatting functions
 * handed in by the test, so the expected strings show the raw numbers instead of dates. The band
 * tests run scripted sessions through an analyzer, while the other analyzer tests fill its maps
 * directly. Each test builds its own data and shares only the two small helper functions, so the
 * order of the tests does not matter.
 */
#include "capturefiles/report/ReportLines.hpp"
#include "capturefiles/report/ReportRows.hpp"

#include "analysis/BSSEntry.hpp"
#include "analysis/channels/ChannelInfo.hpp"
#include "host/Notation.hpp"
#include "session/SessionAnalyzer.hpp"

#include "../../session/SessionStory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace veltrane::testing {
namespace {

namespace report = veltrane::SessionReport;

// Times as "t" and the number, so that a test sees which time went where.
report::TextFunctions texts() {
    // Numbers keep up to three decimals without trailing zeros: 1 becomes "t1" and 4.5 becomes
    // "t4.5". The expected strings below depend on this.
    report::TextFunctions text;
    text.time = [](double t) { return "t" + Notation::decimal(t, 3); };
    text.span = [](double a, double b) { return "t" + Notation::decimal(a, 3) + " to t" + Notation::decimal(b, 3); };
    text.frame = [](std::int64_t frame, std::optional<Radio> radio) {
        return radio ? std::string(rawValue(*radio)) + ".pcap " + Notation::integer(frame) : Notation::integer(frame);
    };
    return text;
}

TEST(ReportContextTest, InitialiserTakesItsFieldsInOrderAndLeavesTheRestEmpty) {
    // The phase carries one line so that the equality checks further down have a nested field to
    // change.
    const report::StoryPhase phase{"Login", 1, 2, {{1.5, "joined", std::nullopt, report::StoryLine::Severity::normal, false}}};
    // The text arguments all differ, so two of them swapped in the constructor would show up in
    // the checks that follow.
    const report::Context context("laptop", "ana", "Hall", mac("02:00:00:00:0a:00"), "sw1 port 3", "Office",
                                  AppBuild{"1.2", "abc"}, {phase});
    EXPECT_EQ(context.client, "laptop");
    EXPECT_EQ(context.user, "ana");
    EXPECT_EQ(context.ap, "Hall");
    EXPECT_EQ(context.apMAC, mac("02:00:00:00:0a:00"));
    EXPECT_EQ(context.apSwitch, "sw1 port 3");
    EXPECT_EQ(context.site, "Office");
    EXPECT_EQ(context.app, (AppBuild{"1.2", "abc"}));
    EXPECT_EQ(context.story, std::vector<report::StoryPhase>{phase});
    EXPECT_TRUE(context.events.empty() && context.recordingWarnings.empty() && context.earlier.empty() &&
                context.aps.empty());
    EXPECT_FALSE(context.judgedOtherwise || context.earlierAP);

    // Every field takes part in equality, the ones set later too.
    auto other = context;
    EXPECT_EQ(other, context);
    // Each check starts from a fresh copy and changes one field. Without the reset in between, the
    // earlier difference would hide a field missing from the comparison.
    other.earlier.push_back({1.7e9, std::nullopt, true, false});
    EXPECT_NE(other, context);
    other = context;
    // This change sits two levels down, so it is noticed only if the phase and its lines compare
    // all the way through.
    other.story[0].lines[0].mist = true;
    EXPECT_NE(other, context);
    other = context;
    other.earlierAP = "these APs";
    EXPECT_NE(other, context);
}

TEST(ReportLinesTest, ScopeLinesNeedBothEnds) {
    const auto text = texts();
    // A session may lack either end, and half a span is not printed: no line comes back at all. A
    // window holds both ends together, so there only the whole window can be absent.
    EXPECT_EQ(report::wholeSessionLine(1, 2, text), "Judged over the whole session, t1 to t2.");
    EXPECT_EQ(report::wholeSessionLine(1, std::nullopt, text), std::nullopt);
    EXPECT_EQ(report::wholeSessionLine(std::nullopt, 2, text), std::nullopt);
    EXPECT_EQ(report::windowLine(TimeWindow{3, 4.5}, text), "Judged over the window t3 to t4.5.");
    EXPECT_EQ(report::windowLine(std::nullopt, text), std::nullopt);
    EXPECT_EQ(report::foundInWindowLine(TimeWindow{3, 4}, text), "Found in the window t3 to t4.");
    EXPECT_EQ(report::foundInWindowLine(std::nullopt, text), std::nullopt);
}

TEST(ReportLinesTest, EarlierRecordings) {
    const auto date = [](double t) { return "d" + Notation::decimal(t, 0); };
    // The recordings stay as given, 100 before 50, and the two flags leave no trace in the text.
    // An empty list still yields a line, with a count of 0 and empty brackets.
    const std::vector<report::Earlier> two{{100, Outcome::apSide, true, true}, {50, std::nullopt, true, false}};
    EXPECT_EQ(report::earlierLines({{"Hall", two}, {"this client", {}}}, date),
              (std::vector<std::string>{"Hall in 2 (d100 AP side, d50 not judged)", "this client in 0 ()"}));

    // A missing outcome has its own label and must not be merged with "undecided", which is an
    // outcome in its own right.
    struct Case { std::optional<Outcome> outcome; const char* label; };
    const Case cases[] = {{Outcome::apSide, "AP side"},           {Outcome::clientSide, "client side"},
                          {Outcome::rfEnvironment, "RF environment"}, {Outcome::upstream, "upstream / not Wi-Fi"},
                          {Outcome::measurementLimit, "measurement limit"}, {Outcome::undecided, "undecided"},
                          {std::nullopt, "not judged"}};
    for (const auto& c : cases) EXPECT_EQ(report::outcomeLabel(c.outcome), c.label);
}

TEST(ReportLinesTest, PiecesOfText) {
    const auto text = texts();
    // The leading comma and space belong to the piece, so it can be appended to other text as it
    // is; an absent value then adds nothing.
    EXPECT_EQ(report::centerText(5210), ", center1 5210");
    EXPECT_EQ(report::widthText(160), ", up to 160 MHz");
    EXPECT_EQ(report::bandText(Band::ghz24), ", 2.4 GHz");
    EXPECT_EQ(report::bandText(Band::ghz6), ", 6 GHz");
    EXPECT_EQ(report::parenthesized(std::string("serving")), " (serving)");
    EXPECT_EQ(report::eachClientText(std::string("5 Mbit/s")), "each client to 5 Mbit/s");
    EXPECT_EQ(report::foundAgainText(7, mac("02:00:00:00:0a:01"), text), "found again t7 on 02:00:00:00:0a:01");
    EXPECT_EQ(report::foundAgainText(7, std::nullopt, text), "found again t7");
    // Negative numbers use the minus sign U+2212, not a hyphen, and -91.4 is rounded to a whole
    // number here.
    EXPECT_EQ(report::quieterChainText(-91.4), "\u221291 dBm, the quieter chain");
    // Fractions are scaled by 100 before rounding: -0.004 is -0.4%. NaN and infinity give a dash,
    // whereas an absent value gives no text at all, so callers can tell the two apart.
    EXPECT_EQ(report::percentText(-0.004, 1), "\u22120.4%");
    EXPECT_EQ(report::percentText(std::numeric_limits<double>::infinity(), 1), "\u2013");
    EXPECT_EQ(report::percentText(std::nan(""), 0), "\u2013");
    EXPECT_EQ(report::akmText(8), "8 (SAE)");
    EXPECT_EQ(report::akmText(99), "99");
    // Looping over a braced list needs one common type, so this also holds the builders to the
    // same optional return type.
    for (const auto& absent : {report::centerText(std::nullopt), report::widthText(std::nullopt),
                               report::bandText(std::nullopt), report::parenthesized(std::nullopt),
                               report::eachClientText(std::nullopt), report::foundAgainText(std::nullopt, std::nullopt, text),
                               report::quieterChainText(std::nullopt), report::percentText(std::nullopt, 1),
                               report::akmText(std::nullopt)})
        EXPECT_EQ(absent, std::nullopt);

    // Of the three numbers after the radio, the second is printed: 1 from {2, 1, 0} and 0 from {1,
    // 0, 3}. Only 1 takes the singular.
    EXPECT_EQ(report::radioFramesTexts({{Radio::capA, 2, 1, 0}, {Radio::capB, 1, 0, 3}}),
              (std::vector<std::string>{"capA 1 frame", "capB 0 frames"}));
    EXPECT_EQ(report::addressesSince(std::vector<std::pair<MACAddress, double>>{{mac("02:00:00:00:00:c1"), 4}}, text),
              std::vector<std::string>{"02:00:00:00:00:c1 from t4"});
    EXPECT_EQ(report::yesNoTexts({true, false}), (std::vector<std::string>{"yes", "no"}));
    EXPECT_EQ(report::presentTexts({"a", std::nullopt, "b"}), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(report::bulletLines({"one", ""}), (std::vector<std::string>{"- one.", "- ."}));
    EXPECT_EQ(report::upperFirst("the AP"), "The AP");
    EXPECT_EQ(report::upperFirst(""), "");
    // The first letter takes two bytes in UTF-8. It is left as it is, since changing one byte on
    // its own could break the character.
    EXPECT_EQ(report::upperFirst("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");

    RateInfo legacy;
    legacy.dataRate = 24;
    RateInfo vht{PHY::vht, 9, 2, 80, 0.4, std::nullopt};
    // Pairs keep the order of the input; the larger count of 9 does not move to the front.
    EXPECT_EQ(report::rateCounts({{legacy, 3}, {vht, 9}}),
              (std::vector<std::pair<std::string, std::int64_t>>{{"legacy 24 Mbit/s", 3}, {"VHT MCS 9, 2 SS, 80 MHz, GI 0.4 \u00b5s", 9}}));

    // The input is in seconds: -0.0125 is -12.5 ms and prints as -12, so this half is not rounded
    // away from zero.
    EXPECT_EQ(report::millisecondCell(-0.0125), "\u221212 ms");
    EXPECT_EQ(report::millisecondCell(std::nan("")), "\u2013");
    // An absent value gives an empty cell rather than no cell, so the row keeps its width, and NaN
    // stays visible as a dash.
    EXPECT_EQ(report::millisecondCell(std::nullopt), "");
    EXPECT_EQ(report::latencyCell(1.5), "1.5 s");
    EXPECT_EQ(report::latencyCell(std::nullopt), "");
    EXPECT_EQ(report::delayText(std::nullopt), "");
}

TEST(ReportLinesTest, StepsAndLimits) {
    Step needed;
    needed.lack = "a login";
    needed.nextVisit = "join the network while recording";
    Step optional = needed;
    // An empty lack does not drop the step: the bold markers then stand around nothing and the
    // rest of the line follows.
    optional.lack = "";
    optional.optional = true;
    EXPECT_EQ(report::stepLines({needed, optional}),
              (std::vector<std::string>{"- **A login**: join the network while recording.",
                                        "- ****: join the network while recording. Optional."}));
    StepLimit limit;
    limit.text = "no Mist for the AP\u2019s side";
    // The builder raises the first letter and adds the full stop, so a limit's text is stored in
    // lower case and without one.
    EXPECT_EQ(report::limitLines({limit}), std::vector<std::string>{"- No Mist for the AP\u2019s side."});
}

TEST(ReportLinesTest, SameBuild) {
    struct Case { std::optional<AppBuild> recorded, current; std::optional<bool> same; };
    // Equal commits win even over different versions, as in the third case. If one commit is
    // missing the versions decide, and two builds that know neither count as different. Only a
    // build that is missing altogether leaves the question open.
    const Case cases[] = {
        {AppBuild{"1.0", "a"}, AppBuild{"1.0", "b"}, false}, // commits decide when both have one
        {AppBuild{"1.0", "a"}, AppBuild{"1.0", std::nullopt}, true},
        {AppBuild{"1.0", "a"}, AppBuild{"2.0", "a"}, true},
        {AppBuild{std::nullopt, std::nullopt}, AppBuild{std::nullopt, std::nullopt}, false},
        {std::nullopt, AppBuild{"1.0", "a"}, std::nullopt},
        {AppBuild{"1.0", "a"}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(report::sameBuild(c.recorded, c.current), c.same);
}

TEST(ReportLinesTest, ExportNumbers) {
    // Frames count from 1, and a 0 in the list means no number: frames 1 and 3 get theirs, frame 2
    // gets none. Below, 0, -5 and 4 fall outside the three entries, and the largest 64-bit value
    // shows that the range check itself must not overflow.
    const std::optional<std::map<Radio, std::vector<std::int64_t>>> numbers{{{Radio::capA, {1, 0, 3}}}};
    struct Case { Radio radio; std::int64_t frame; std::optional<std::int64_t> number; };
    const Case cases[] = {{Radio::capA, 1, 1},  {Radio::capA, 3, 3},  {Radio::capA, 2, std::nullopt},
                          {Radio::capA, 0, std::nullopt}, {Radio::capA, -5, std::nullopt},
                          {Radio::capA, 4, std::nullopt}, {Radio::capB, 1, std::nullopt},
                          {Radio::capA, std::numeric_limits<std::int64_t>::max(), std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(report::exportNumber(c.radio, c.frame, numbers), c.number) << c.frame;
    EXPECT_EQ(report::exportNumber(Radio::capA, 1, std::nullopt), std::nullopt);
}

// Only the primary frequency is set, so a band found for such an entry must come from that number.
BSSEntry entryOn(MACAddress bssid, int primaryMHz) {
    BSSEntry entry(bssid, 0);
    ChannelInfo channel;
    channel.primaryMHz = primaryMHz;
    entry.channel = channel;
    return entry;
}

TEST(ReportLinesTest, ServingBandFallsBackAndKeepsTheBandBounds) {
    SessionStory joined;
    joined.beacons(0, 2, -50, -60);
    joined.join(5, storyAP1);
    joined.data(6, storyAP1, storyClient, storyAP1);
    // The checks below mean something only if the client is really being served at 6, so the test
    // stops here otherwise. The fallback address has no entry in this table and could not supply a
    // band.
    ASSERT_EQ(joined.analyzer.client->servingBSSID(6), storyAP1);
    const MACAddress other = mac("02:00:00:00:0d:01");
    // The serving BSS wins over the fallback, at a time and without one.
    EXPECT_EQ(report::servingBand(6, joined.analyzer, other), Band::ghz5);
    EXPECT_EQ(report::servingBand(std::nullopt, joined.analyzer, std::nullopt), Band::ghz5);

    // A client not yet served: the fallback BSSID, whose channel decides by its primary frequency.
    SessionStory heard;
    heard.beacons(0, 2, -50, -60);
    ASSERT_TRUE(heard.analyzer.client);
    // Beacons alone make the client known to the analyzer but do not join it to a BSS, so the
    // lookup has to use the fallback.
    ASSERT_EQ(heard.analyzer.client->servingBSSID(1), std::nullopt);
    EXPECT_EQ(report::servingBand(1, heard.analyzer, std::nullopt), std::nullopt);
    EXPECT_EQ(report::servingBand(1, heard.analyzer, storyAP2), Band::ghz5);
    auto analyzer = heard.analyzer;
    struct Case { int mhz; std::optional<Band> band; };
    // Both ends of each band are included: 2401 to 2495, 5150 to 5925 and 5926 to 7125 MHz. The 5
    // and 6 GHz bands meet without a gap, so 5925 and 5926 fall on different sides; a frequency
    // outside gives no band, not the nearest one.
    const Case cases[] = {{2400, std::nullopt}, {2401, Band::ghz24}, {2495, Band::ghz24}, {5149, std::nullopt},
                          {5150, Band::ghz5},   {5925, Band::ghz5},  {5926, Band::ghz6},  {7125, Band::ghz6},
                          {7126, std::nullopt}, {0, std::nullopt}};
    for (const auto& c : cases) {
        // The same key is written each time, so every case replaces the entry of the one before.
        analyzer.table.entries[other] = entryOn(other, c.mhz);
        EXPECT_EQ(report::servingBand(1, analyzer, other), c.band) << c.mhz;
    }
    // A known BSS without a channel and, in the next check, an address without an entry both leave
    // the band open.
    analyzer.table.entries[other].channel.reset();
    EXPECT_EQ(report::servingBand(1, analyzer, other), std::nullopt);
    EXPECT_EQ(report::servingBand(1, analyzer, mac("02:00:00:00:0e:01")), std::nullopt);
    // Without a followed client only the fallback can tell.
    SessionAnalyzer noClient(std::nullopt, std::nullopt);
    noClient.table.entries[other] = entryOn(other, 2412);
    EXPECT_EQ(report::servingBand(1, noClient, other), Band::ghz24);
}

TEST(ReportLinesTest, LookUps) {
    SessionAnalyzer analyzer(std::set<MACAddress>{storyClient}, std::nullopt);
    const MACAddress bssid = mac("02:00:00:00:0a:01");
    analyzer.table.entries[bssid] = entryOn(bssid, 5180);
    // The result points at the entry inside the table, not at a copy, so it must not be used after
    // that entry is erased.
    EXPECT_EQ(report::bssEntry(bssid, analyzer), &analyzer.table.entries[bssid]);
    EXPECT_EQ(report::bssEntry(mac("02:00:00:00:0a:02"), analyzer), nullptr);
    EXPECT_EQ(report::bssEntry(std::nullopt, analyzer), nullptr);

    analyzer.frames[Radio::capB].firstTime = 3;
    analyzer.frames[Radio::capB].lastTime = 9;
    // capA gets a last time but no first time, so it is skipped in the first list and present in
    // the second. Its 8 comes before capB's 9 although capB was filled first.
    analyzer.frames[Radio::capA].lastTime = 8;
    EXPECT_EQ(report::firstFrameTimes(analyzer.frames), std::vector<double>{3});
    EXPECT_EQ(report::lastFrameTimes(analyzer.frames), (std::vector<double>{8, 9}));

    SessionMetadata metadata;
    // One AP is in each list, so the checks below show that both are searched. Null metadata
    // counts as no name.
    metadata.aps = std::vector<SessionMetadata::AP>{{bssid, "Hall", std::nullopt, std::nullopt}};
    metadata.siteAPs = std::vector<SessionMetadata::AP>{{mac("02:00:00:00:0b:00"), "Desk", std::nullopt, std::nullopt}};
    EXPECT_EQ(report::apName(bssid, &metadata), "Hall");
    EXPECT_EQ(report::apName(mac("02:00:00:00:0b:00"), &metadata), "Desk");
    EXPECT_EQ(report::apName(mac("02:00:00:00:0c:00"), &metadata), std::nullopt);
    EXPECT_EQ(report::apName(bssid, nullptr), std::nullopt);
    EXPECT_EQ(report::apName(std::nullopt, &metadata), std::nullopt);

    BSSEntry entry = entryOn(bssid, 5180);
    EXPECT_EQ(report::bssLabel(bssid, &entry), "02:00:00:00:0a:01");
    // An SSID made up of zero bytes is labelled hidden, while an entry with no SSID at all gives
    // just the address.
    entry.ssid = SSID{{0, 0}};
    EXPECT_EQ(report::bssLabel(bssid, &entry), "hidden (02:00:00:00:0a:01)");
    entry.ssid = SSID{{'l', 'a', 'b', 0x07}};
    // The control byte is printed as an escape whose backslash is doubled. The isolates U+2068 and
    // U+2069 around the name keep right-to-left text in it from reordering the address that
    // follows.
    EXPECT_EQ(report::bssLabel(bssid, &entry), "\u2068lab\\\\x07\u2069 (02:00:00:00:0a:01)");
    EXPECT_EQ(report::bssLabel(bssid, nullptr), "02:00:00:00:0a:01");
    EXPECT_EQ(report::bssLabel(std::nullopt, &entry), std::nullopt);

    APNames names;
    EXPECT_FALSE(report::anyNamedAP({&entry}, names));
    names.byTail[APNames::tailKey(mac("06:00:00:00:0a:01"))] = "Hall";
    EXPECT_TRUE(report::anyNamedAP({nullptr, &entry}, names)); // another first octet, same tail
    // Clearing the names removes the tail match, so the next check can succeed only through the
    // radio key.
    names = {};
    names.byRadio[APNames::radioKey(mac("02:00:00:00:0a:0f"))] = "Hall";
    EXPECT_TRUE(report::anyNamedAP({&entry}, names)); // another BSS of the same radio
    EXPECT_FALSE(report::anyNamedAP({}, names));
}

TEST(ReportLinesTest, CaptureRowsAndShortfalls) {
    SessionAnalyzer analyzer(std::set<MACAddress>{storyClient}, std::nullopt);
    analyzer.frames[Radio::capA].frames = 12;
    analyzer.frames[Radio::capB].frames = 4;
    CaptureStats stats;
    stats.dropped = 2; // an older sensor without the interface's count
    analyzer.runStats[Radio::capA][1] = stats;
    // A count that nobody reported shows as a question mark, not as 0. capA has statistics with
    // one of the two counts, capB has none and gets two marks.
    EXPECT_EQ(report::captureRows({Radio::capA, Radio::capB}, analyzer),
              (std::vector<report::Row>{{"capA", "12", "2", "?"}, {"capB", "4", "?", "?"}}));
    // A radio without a frame summary gets no row; the order is the caller's.
    SessionAnalyzer onlyB(std::set<MACAddress>{storyClient}, std::nullopt);
    onlyB.frames[Radio::capB].frames = 0;
    EXPECT_EQ(report::captureRows({Radio::capA, Radio::capB}, onlyB), (std::vector<report::Row>{{"capB", "0", "?", "?"}}));

    // Naming the key is enough to insert a default entry, so this statement has an effect although
    // nothing is assigned.
    analyzer.shortfall[Radio::capA]; // present but empty: nothing to say
    analyzer.shortfall[Radio::capB].unreadableLines = 3;
    const auto lines = report::shortfallLines({Radio::capA, Radio::capB}, analyzer);
    // The expected lines come from the message function itself, so this checks that they are
    // passed on unchanged, not how they are worded. The next check makes sure that the comparison
    // is not between two empty lists.
    EXPECT_EQ(lines, RecordingShortfall::messages(analyzer.shortfall[Radio::capB], Radio::capB));
    EXPECT_FALSE(lines.empty());
    EXPECT_TRUE(report::shortfallLines({Radio::capA}, analyzer).empty());
}

} // namespace
} // namespace veltrane::testing
