/*
 * Checks the Markdown lines that make up the report's sections: frame and BSS texts, the source of
 * an import, Mist's table and the judged marks. The expected lines follow one layout, with a
 * heading, a blank line, the text, and a blank line at the end, so fixed indexes into the result
 * are meaningful. Plain time functions stand in for real dates and show which clock a builder
 * used. Two concerns recur: text from outside must stay text, and times from the Mac or Mist must
 * be moved to sensor time before they are compared with frames or a window.
 */
#include "capturefiles/report/ReportSections.hpp"

#include "capturefiles/report/ReportDates.hpp"

#include "analysis/BSSEntry.hpp"
#include "analysis/RateInfo.hpp"

#include "../../session/SessionStory.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace veltrane {
namespace {

using namespace SessionReport;
using testing::storyAP1;
using testing::SessionStory;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// A plain time text, so that tests see which clock a builder handed on.
std::string at(double t) { return fmt::format("t{:.1f}", t); }

// The last text puts emphasis characters, a bar and a line break in one string, so one pass tries
// several kinds of escaping.
const std::vector<std::string> hostileTexts{
    "<img src=x onerror=alert(1)>",
    "[x](javascript:alert(1))",
    "a*b_c|d\ne",
};

bool rendersMarkup(const std::string& text) {
    // Markup survives when one of its characters appears without the backslash before it.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c == '<' || c == '[' || c == '*' || c == '_') && (i == 0 || text[i - 1] != '\\')) return true;
        // A line break counts even after a backslash, because it would end the heading or table
        // row that the text stands in.
        if (c == '\n') return true;
    }
    return false;
}

TEST(ReportSectionsTest, FrameTexts) {
    // Position in a list is the frame's number in the capture less one, and the value is its
    // number in the export. Frame 2 of capA is therefore 4, and the 0 for frame 2 of capB means it
    // was left out.
    const std::map<Radio, std::vector<std::int64_t>> numbers{{Radio::capA, {3, 4}}, {Radio::capB, {1, 0}}};
    struct Case { std::int64_t frame; std::optional<Radio> radio; bool exported; const char* text; };
    const Case cases[] = {
        {347, std::nullopt, true, "347"},
        {347, Radio::capA, false, "capA.pcap 347"},
        {12, Radio::capB, false, "capB.pcap 12"},
        {2, Radio::capA, true, "4 (capA.pcap 2)"},
        {2, Radio::capB, true, "not exported (capB.pcap 2)"},  // left out of the export
        {12, Radio::capB, true, "not exported (capB.pcap 12)"}, // past the radio's list
        {0, Radio::capA, true, "not exported (capA.pcap 0)"},
    };
    for (const auto& c : cases) {
        // An empty optional means that nothing was exported, which is different from an export
        // that lacks the frame.
        const auto given = c.exported ? std::optional(numbers) : std::nullopt;
        EXPECT_EQ(frameText(c.frame, c.radio, given), c.text) << c.frame;
    }
}

TEST(ReportSectionsTest, RateListTakesTheTwoMostUsedRatesByText) {
    const RateInfo legacy{PHY::legacy, std::nullopt, std::nullopt, 20, std::nullopt, 24.0};
    const RateInfo vht{PHY::vht, 9, 2, 80, 0.4, std::nullopt};
    const RateInfo he{PHY::he, 11, 2, 80, 0.8, std::nullopt};
    // The two rates with 9 frames push out the one with 5. The tie between them is settled by
    // their text, so HE comes before VHT and the result doesn't depend on the order in the map.
    EXPECT_EQ(rateList({{legacy, 5}, {vht, 9}, {he, 9}}),
              (std::vector<std::string>{"HE MCS 11, 2 SS, 80 MHz, GI 0.8 \u00b5s (9)",
                                        "VHT MCS 9, 2 SS, 80 MHz, GI 0.4 \u00b5s (9)"}));
    EXPECT_EQ(rateList({{legacy, 5}}), (std::vector<std::string>{"legacy 24 Mbit/s, 20 MHz (5)"}));
    EXPECT_TRUE(rateList({}).empty());
}

TEST(ReportSectionsTest, BSSTexts) {
    const MACAddress bssid = storyAP1;
    BSSEntry entry;
    entry.bssid = bssid;
    EXPECT_EQ(bssText(bssid, nullptr), "02:00:00:00:0a:01");
    EXPECT_EQ(bssText(bssid, &entry), "02:00:00:00:0a:01"); // no SSID heard
    entry.ssid = SSID{};
    EXPECT_EQ(bssText(bssid, &entry), "hidden (02:00:00:00:0a:01)");
    // A network can also hide its name by sending zero bytes at the name's real length, so three
    // zeros count as hidden just like an empty SSID.
    entry.ssid = SSID{{0, 0, 0}};
    EXPECT_EQ(bssText(bssid, &entry), "hidden (02:00:00:00:0a:01)");
    // The newline is spelled out as \x0a, with its backslash escaped for Markdown. 0xff is never
    // valid in UTF-8 and becomes the replacement character U+FFFD.
    entry.ssid = SSID{{'l', 'a', 'b', '\n', 0xff}};
    EXPECT_EQ(bssText(bssid, &entry), "\u2068lab\\\\x0a\xEF\xBF\xBD\u2069 (02:00:00:00:0a:01)");
    for (const auto& hostile : hostileTexts) {
        entry.ssid = SSID{std::vector<std::uint8_t>(hostile.begin(), hostile.end())};
        EXPECT_FALSE(rendersMarkup(bssText(bssid, &entry))) << bssText(bssid, &entry);
    }
}

CaptureSource importedSource() {
    CaptureSource source;
    source.file = "lab.pcapng";
    source.sha256 = std::string(64, 'a');
    source.format = CaptureFile::Format::pcapng;
    source.tool = "dumpcap";
    source.frames = 120;
    source.kept = 100;
    // The order of these counts matters, as they have no names here: 90 becomes the signal row,
    // the 0 after it the signal per chain, and the last two the data frames and those with a rate,
    // shown as 30 of 40.
    source.given = {100, 100, 100, 90, 0, 100, 40, 30};
    return source;
}

TEST(ReportSectionsTest, SourceSectionOfAnImport) {
    const auto source = importedSource();
    std::vector<std::string> expected{
        "## Source",
        "",
        "Imported from \u2068lab\\.pcapng\u2069 (pcapng from dumpcap), SHA-256 " + source.sha256 +
            ". 120 frames in the file, 100 kept.",
        "",
        "| Field | Frames with it |",
        "|---|---|",
        "| Radiotap | 100 of 100 |",
        "| Channel | 100 of 100 |",
        "| Signal | 90 of 100 |",
        "| Signal per chain | 0 of 100 |",
        "| TSF | 100 of 100 |",
        "| Rates of the data | 30 of 40 |",
        "",
    };
    // The limits and their words come from the source itself, so this pins how each is laid out
    // and that none is missing, and a reworded explanation needs no change here.
    for (const auto limit : source.shownLimits())
        expected.push_back("- **" + std::string(CaptureSource::title(limit)) + "**: " +
                           std::string(CaptureSource::explanation(limit)) + ".");
    expected.emplace_back();
    EXPECT_EQ(sourceSection(source), expected);

    // Counts of zero are left out of the sentence, as the first check shows. Once set, each adds
    // its own clause in this order.
    auto damaged = source;
    damaged.fcsRemoved = 1;
    damaged.badFCS = 2;
    damaged.unreadable = 3;
    EXPECT_EQ(sourceSection(damaged)[2],
              "Imported from \u2068lab\\.pcapng\u2069 (pcapng from dumpcap), SHA-256 " + source.sha256 +
                  ". 120 frames in the file, 100 kept, 1 with the FCS taken off, 2 with a bad FCS, left out of the "
                  "analysis, 3 cut too short to read, left out.");
}

TEST(ReportSectionsTest, SourceNamesFromTheFileStayText) {
    for (const auto& hostile : hostileTexts) {
        auto source = importedSource();
        source.file = hostile;
        source.tool = hostile;
        // The file's name and the tool's both end up in this one line, after the heading and a
        // blank line.
        const auto line = sourceSection(source)[2];
        EXPECT_FALSE(rendersMarkup(line)) << line;
    }
}

MistSample sample(double time, std::optional<double> rssi, std::optional<double> util, std::optional<double> age) {
    MistSample s;
    s.time = time;
    s.clientRSSI = rssi;
    s.utilAll = util;
    s.statsAge = age;
    return s;
}

TEST(ReportSectionsTest, MistTableKeepsOneSamplePerRefresh) {
    // The offset of 0.5 s must not show in the rows: the table prints Mist's own time, so the
    // first row reads t1000.0 and not t1000.5.
    const ClockModel clock({ClockOffset{0.5, 0.01, 900}});
    auto series = MistSeries::of({
        sample(1000, -60, std::nullopt, 2.4),
        sample(1003, -70, std::nullopt, 5.4), // 997.6 as well: the same refresh
        sample(1010, std::nullopt, std::nullopt, std::nullopt), // neither signal nor load
        sample(1020, std::nullopt, 30, std::nullopt),
        sample(1020.4, std::nullopt, 31, std::nullopt), // without an age each poll is its own
    });
    const auto lines = mistTable(series, std::nullopt, clock, at);
    // Six lines come before the rows: heading, blank, introduction, blank, header and delimiter.
    // Three rows and a closing blank line make ten.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "### Mist");
    EXPECT_EQ(lines[2], "Mist\u2019s stats at each refresh: the client\u2019s RSSI and SNR at the AP, the AP\u2019s "
                        "frames to the client and the client\u2019s to the AP sent again since the refresh before, "
                        "the AP\u2019s radio.");
    // No sample has an SNR, retries, non-Wi-Fi share or noise floor: only their columns go.
    EXPECT_EQ(lines[4], "| Time | RSSI at the AP | Load |");
    EXPECT_EQ(lines[5], "|---|---|---|");
    EXPECT_EQ(lines[6], "| t1000.0 | \u221260 dBm |  |");
    EXPECT_TRUE(lines[7].starts_with("| t1020.0 |  | ")) << lines[7];
    EXPECT_TRUE(lines[8].starts_with("| t1020.4 |  | ")) << lines[8];
    EXPECT_EQ(lines[9], "");

    // Index 3 is the sample at 1020, counted in the series as given, where the dropped samples
    // still have their places. One value in one kept sample is enough to bring its column back.
    series.samples[3].noiseFloor = -95;
    EXPECT_EQ(mistTable(series, std::nullopt, clock, at)[4], "| Time | RSSI at the AP | Load | Noise floor |");
}

TEST(ReportSectionsTest, MistTableOverAWindowOfSensorTime) {
    const auto series = MistSeries::of({sample(1000, -60, std::nullopt, std::nullopt),
                                        sample(1020, -61, std::nullopt, std::nullopt)});
    // The first sample lies at sensor time 1000.5, inside; the second at 1020.5, outside.
    const ClockModel clock({ClockOffset{0.5, 0.01, 900}});
    const auto lines = mistTable(series, TimeWindow{1000.2, 1010}, clock, at);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_TRUE(lines[2].starts_with("Mist\u2019s stats at each refresh in the window: ")) << lines[2];
    EXPECT_EQ(lines[6], "| t1000.0 | \u221260 dBm |");
    // Without clock measurements the first sample sits at 1000.0, before the window.
    EXPECT_EQ(mistTable(series, TimeWindow{1000.2, 1010}, ClockModel{}, at), std::vector<std::string>{});
    EXPECT_TRUE(mistTable(std::nullopt, std::nullopt, clock, at).empty());
    EXPECT_TRUE(mistTable(MistSeries::of({sample(1, std::nullopt, std::nullopt, 3)}), std::nullopt, clock, at).empty());
}

TEST(ReportSectionsTest, MistTableTakesStoredValuesOfAnySize) {
    // Converting a NaN or a number such as 1e308 to an integer is undefined in C++, so grouping,
    // rounding and dates all have to cope with such values first.
    const auto series = MistSeries::of({
        sample(nan, -60, std::nullopt, std::nullopt),
        sample(nan, -61, std::nullopt, 2),
        sample(1e308, -62, 1e308, -1e308),
        sample(-1e308, nan, nan, inf),
        sample(1e19, -1e12, -inf, 0.4),
    });
    const auto lines =
        mistTable(series, std::nullopt, ClockModel({ClockOffset{1e300, nan, -1e300}}), [](double t) {
            // The real date function is used here instead of the plain one, because turning a time
            // into a calendar date is the step that extreme values would upset.
            return timestamp("UTC", t);
        });
    // One row for the sample without a time, one per other refresh; a time beyond the calendar
    // reads as a dash.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_TRUE(lines[6].starts_with("| \u2013 | \u221260 dBm |")) << lines[6];
    EXPECT_TRUE(lines[7].starts_with("| \u2013 | \u221262 dBm |")) << lines[7];
}

// ---- marks ----

struct MarksStory : SessionStory {
    MarksStory() {
        // Steps of 0.5 are exact in binary, so the last beacon falls on 1030 precisely. The frames
        // then cover 1000 to 1030, the same bounds that marksOf passes on.
        for (double t = 1000; t <= 1030; t += 0.5) beacon(t, storyAP1, -50);
    }
};

std::vector<std::string> marksOf(const SessionAnalyzer& analyzer, const std::vector<SessionMetadata::Mark>& marks,
                                 const ClockModel& clock) {
    // The extra "s" tells the two clocks apart: headings in Mac time start with "t", and a judged
    // span, which is in sensor time, starts with "st".
    const auto sensorText = [&clock](double t) { return "s" + at(clock.macTime(t)); };
    return SessionReport::marks(marks, analyzer, std::nullopt, HintConfiguration::defaults(), clock, 1000.0, 1030.0,
                                at, sensorText);
}

TEST(ReportSectionsTest, MarksOutsideTheFramesAreNotJudged) {
    MarksStory story;
    const ClockModel clock({ClockOffset{2, 0.01, 900}});
    EXPECT_TRUE(marksOf(story.analyzer, {}, clock).empty());
    // Mac 1050 is sensor 1052; its span starts after the last frame. A NaN time has no span at all.
    EXPECT_EQ(marksOf(story.analyzer, {{1050, std::nullopt}, {nan, "late"}}, clock),
              (std::vector<std::string>{
                  "## Marks",
                  "",
                  "Each mark is judged over 20 s, 15 s before it and 5 s after.",
                  "",
                  "### t1050.0",
                  "",
                  "Outside the frames of the session, so not judged.",
                  "",
                  "### tnan: \u2068late\u2069",
                  "",
                  "Outside the frames of the session, so not judged.",
                  "",
              }));
}

TEST(ReportSectionsTest, AMarkIsJudgedOverItsSpanWithinTheFrames) {
    MarksStory story;
    // Without clock measurements a mark's sensor time is its Mac time.
    const auto lines = marksOf(story.analyzer, {{1003, "Call froze *again*"}}, ClockModel{});
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[4], "### t1003.0: \u2068Call froze \\*again\\*\u2069");
    EXPECT_TRUE(lines[6].starts_with("**Outcome: ")) << lines[6];
    // The full span would be 988 to 1008. Its start is moved up to the first frame at 1000, while
    // its end lies within the frames and stays.
    EXPECT_NE(lines[6].find(" Judged over st1000.0 to st1008.0."), std::string::npos) << lines[6];

    HintConfiguration shorter;
    // Three quarters of the window lie before the mark and one quarter after it: 8 s gives 6 and
    // 2, just as 20 s gives 15 and 5. The mark at 1010 is thus judged from 1004 to 1012.
    shorter.windowLength = 8;
    const auto short_ = SessionReport::marks({{1010, std::nullopt}}, story.analyzer, std::nullopt, shorter,
                                             ClockModel{}, std::nullopt, std::nullopt, at, at);
    EXPECT_EQ(short_[2], "Each mark is judged over 8 s, 6 s before it and 2 s after.");
    // Without frame times the span is not clamped.
    EXPECT_NE(short_[6].find(" Judged over t1004.0 to t1012.0."), std::string::npos) << short_[6];
}

TEST(ReportSectionsTest, MarkTextsStayText) {
    MarksStory story;
    for (const auto& hostile : hostileTexts) {
        const auto lines = marksOf(story.analyzer, {{1050, hostile}}, ClockModel{});
        // The first four characters are the section's own heading sign and its space. What follows
        // is the time and the mark's text, which must hold no live markup.
        EXPECT_FALSE(rendersMarkup(lines[4].substr(4))) << lines[4];
    }
}

} // namespace
} // namespace veltrane
