// Outside texts through every line and row builder: markup in an SSID, a name, a label or a cloud
// text must come out as text, and a line break must not end a line of the report.

#include "capturefiles/report/ReportLines.hpp"
#include "capturefiles/report/ReportRows.hpp"

#include "capturefiles/report/MarkdownText.hpp"

#include "analysis/BSSEntry.hpp"
#include "host/Notation.hpp"
#include "host/ProcessRunner.hpp"
#include "session/SessionAnalyzer.hpp"

#include "../../session/SessionStory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace veltrane::testing {
namespace {

namespace report = veltrane::SessionReport;
using report::Row;

// Sets the time and frame functions and leaves the rest of the struct at its defaults. The "t"
// prefix marks a text that went through this function: time 1 comes out as "t1", which the story
// line expectations below rely on.
report::TextFunctions texts() {
    report::TextFunctions text;
    text.time = [](double t) { return "t" + Notation::decimal(t, 3); };
    // The radio is ignored, so a frame keeps its own number whichever radio it came from.
    text.frame = [](std::int64_t frame, std::optional<Radio>) { return Notation::integer(frame); };
    return text;
}

// The break after every piece keeps neighbours apart. Without it, a piece ending in a backslash
// would make a "<" at the start of the next one look escaped to noOpenTag.
std::string joined(const std::vector<std::string>& pieces) {
    std::string all;
    for (const auto& piece : pieces) all += piece + "\n";
    return all;
}
// Flattens the rows through the overload above, so the cells of all rows end up in one searchable
// text.
std::string joined(const std::vector<Row>& rows) {
    std::string all;
    for (const auto& row : rows) all += joined(row);
    return all;
}

// Every "<" of the output is escaped, so no tag can open.
bool noOpenTag(const std::string& text) {
    // Looks at the one character before each "<": "\<b" passes, "a<b" fails. Index 0 is tested on
    // its own because nothing precedes it and i - 1 would wrap around.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '<' && (i == 0 || text[i - 1] != '\\')) return false;
    return true;
}

// Asks the report's own lineBreakLength at every byte offset, so the tests and the report share
// one notion of a line break. Any length above 0 counts, as a break can take more than one byte.
bool hasLineBreak(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (SessionReport::lineBreakLength(text, i) > 0) return true;
    return false;
}

// The expected texts come from escaped() itself, so this checks that each builder applies it with
// the right placement, not how it escapes. noOpenTag and hasLineBreak then judge the output
// without relying on escaped().
TEST(ReportEscapingTest, OutsideTextsComeOutEscapedFromEveryBuilder) {
    // A tag, a link, the two emphasis characters, the table separator, and two line breaks: a
    // plain newline and U+2028, which is three bytes in UTF-8.
    const std::string outsides[] = {"<img src=x onerror=alert(1)>", "[x](javascript:alert(1))", "*", "_", "|",
                                    "one\ntwo", "one\xE2\x80\xA8two"};
    const auto text = texts();
    const MACAddress bssid = mac("02:00:00:00:0a:01");
    for (const auto& outside : outsides) {
        SCOPED_TRACE(outside);
        const std::string inline_ = SessionReport::escaped(outside);
        const std::string cell = SessionReport::escaped(outside, SessionReport::Placement::cell);
        // The SSID holds raw bytes, so what is printed for it is ssid.text(). The expectations for
        // SSIDs below therefore escape that text and not the outside text directly.
        const SSID ssid{std::vector<std::uint8_t>(outside.begin(), outside.end())};

        // Lines: escaped for a line, and a line break never ends one.
        SessionMetadata metadata;
        metadata.aps = std::vector<SessionMetadata::AP>{{bssid, outside, std::nullopt, std::nullopt}};
        BSSEntry entry(bssid, 0);
        entry.ssid = ssid;
        // One line with a detail and the last flag set, one with neither, so that both shapes of a
        // story line are covered.
        const std::vector<report::StoryLine> story{
            {1, outside, outside, report::StoryLine::Severity::failure, true},
            {2, outside, std::nullopt, report::StoryLine::Severity::notice, false}};
        // A name or label that is missing becomes an empty line. The expected text is never empty,
        // so the search below then fails with the builder's name instead of reading an empty
        // optional.
        const std::pair<std::string, std::vector<std::string>> lines[] = {
            {"earlierLines", report::earlierLines({{outside, {}}}, {})},
            {"apName", {report::apName(bssid, &metadata).value_or("")}},
            {"bssLabel", {report::bssLabel(bssid, &entry).value_or("")}},
            {"storyLines", report::storyLines(story, text)},
        };
        for (const auto& [name, built] : lines) {
            const std::string expected = name == "bssLabel" ? SessionReport::escaped(ssid.text()) : inline_;
            for (const auto& line : built) {
                EXPECT_NE(line.find(expected), std::string::npos) << name << ": " << line;
                EXPECT_TRUE(noOpenTag(line)) << name;
                EXPECT_FALSE(hasLineBreak(line)) << name;
            }
        }
        const auto storyRows = report::storyLines(story, text);
        // The failure is bold, with its detail in brackets and the [Mist] mark from the flag. The
        // notice after it has single asterisks and neither addition.
        EXPECT_EQ(storyRows[0], "- t1 **" + inline_ + " (" + inline_ + ")** [Mist]");
        EXPECT_EQ(storyRows[1], "- t2 *" + inline_ + "*");

        // Cells: escaped for a cell; "|" and line breaks are the table renderer's.
        APNames names;
        names.byRadio[APNames::radioKey(bssid)] = outside;
        HintFacts::RoamFact roam;
        roam.from = outside;
        // The target is given as a written address, which the row must replace by the AP's name:
        // the third cell is compared with names.label(bssid) further down. The origin stays free
        // text.
        roam.to = bssid.description();
        roam.outcome = outside;
        MistView::IPService service{MistView::IPService::Kind::dns, 1, true, std::nullopt, std::nullopt, outside};
        EAPExchange exchange;
        exchange.identityHash = outside;
        // Checked apart from the other cells, since the row shows the event's whole titleLine()
        // and the escaped form of that is what must appear.
        MistAPEvent apEvent;
        apEvent.ap = bssid;
        apEvent.kind = MistAPEvent::Kind::configFailed;
        apEvent.reason = outside;
        const std::pair<std::string, std::string> cells[] = {
            {"eventLineRows", joined(report::eventLineRows({{1, 0, std::nullopt, outside, outside, outside}}, text))},
            {"evidenceRows", joined(report::evidenceRows({{outside, outside, outside, Evidence::Source::user}}))},
            {"ipServiceRows", joined(report::ipServiceRows({service}, text))},
            {"roamRows", joined(report::roamRows({roam}, text, names))},
            {"eapRows", joined(report::eapRows({exchange}, text, true))},
            {"bssRows", joined(report::bssRows({&entry}, true, names))},
        };
        // No line break check here: joined() adds breaks of its own, and those inside a cell are
        // left to the table renderer.
        for (const auto& [name, cellText] : cells) {
            EXPECT_NE(cellText.find(cell), std::string::npos) << name << ": " << cellText;
            EXPECT_TRUE(noOpenTag(cellText)) << name;
        }
        const auto bss = report::bssRows({&entry}, true, names);
        EXPECT_EQ(bss[0][1], cell);
        EXPECT_EQ(bss[0][2], SessionReport::escaped(ssid.text(), SessionReport::Placement::cell));
        EXPECT_EQ(report::roamRows({roam}, text, names)[0][2], SessionReport::escaped(names.label(bssid), SessionReport::Placement::cell));
        const auto apEvents = report::apEventRows({apEvent}, text);
        EXPECT_EQ(apEvents[0][2], SessionReport::escaped(apEvent.titleLine(), SessionReport::Placement::cell));
        EXPECT_TRUE(noOpenTag(apEvents[0][2]));
    }
}

// ---- random and extreme values ----

struct Dice {
    // The fixed seed makes a failing round repeat on the next run with the same standard library.
    // Adding, removing or reordering a draw changes every value drawn after it.
    std::mt19937_64 engine{20261227};

    // The distribution includes both ends, hence n - 1: below(3) gives 0, 1 or 2. n must be at
    // least 1, because 0 would wrap to the largest size.
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine); }
    bool coin() { return below(2) == 0; }

    // Half of the draws are extremes, the others ordinary values within a million of zero.
    // 9.2233720368547758e18 is 2^63 as a double, just past the largest 64-bit integer, so
    // converting it to one without a range check is undefined.
    double number() {
        static const double extremes[] = {0.0,
                                          -0.0,
                                          std::nan(""),
                                          std::numeric_limits<double>::infinity(),
                                          -std::numeric_limits<double>::infinity(),
                                          std::numeric_limits<double>::max(),
                                          std::numeric_limits<double>::lowest(),
                                          std::numeric_limits<double>::denorm_min(),
                                          1e18,
                                          -1e18,
                                          9.2233720368547758e18,
                                          1.7e9};
        if (coin()) return extremes[below(std::size(extremes))];
        return std::uniform_real_distribution<double>(-1e6, 1e6)(engine);
    }
    // Absent half of the time, an extreme a quarter of the time and an ordinary number in the
    // remaining quarter.
    std::optional<double> maybeNumber() { return coin() ? std::optional<double>(number()) : std::nullopt; }
    // The smallest value is among the extremes because negating it overflows.
    std::int64_t integer() {
        static const std::int64_t extremes[] = {0, 1, -1, std::numeric_limits<std::int64_t>::max(),
                                                std::numeric_limits<std::int64_t>::min()};
        if (coin()) return extremes[below(std::size(extremes))];
        return std::uniform_int_distribution<std::int64_t>(-100000, 100000)(engine);
    }
    std::optional<std::int64_t> maybeInteger() { return coin() ? std::optional<std::int64_t>(integer()) : std::nullopt; }
    // A quarter of the texts are empty, a quarter repeat one special character 3000 times, and
    // half are 0 to 39 random bytes, which may include NUL.
    std::string text() {
        switch (below(4)) {
        case 0: return "";
        // The index runs from 0 to 4, which covers the five characters and stops short of the
        // literal's terminating NUL.
        case 1: return std::string(3000, "<*_|\n"[below(5)]);
        default: {
            std::string bytes(below(40), '\0');
            for (auto& byte : bytes) byte = static_cast<char>(below(256)); // invalid UTF-8 as often as not
            return bytes;
        }
        }
    }
    MACAddress address() { return MACAddress(engine()); }
};

// Valid means that the repair finds nothing to change.
bool validUTF8(const std::string& text) { return repairedUTF8(text) == text; }

// With random input the exact text can't be predicted, so this mostly checks what must hold for
// any value: the number of rows and cells, valid UTF-8, no open tag and no line break in a line.
// An exception from a builder fails the test as well.
TEST(ReportEscapingTest, RandomAndExtremeValuesNeverBreakABuilder) {
    Dice dice;
    report::TextFunctions text;
    text.time = [](double t) { return Notation::decimal(t, 3); };
    // Unset span and frame functions: the builders fall back instead of throwing.
    for (int round = 0; round < 120; ++round) {
        // Drawn independently, so b may lie before a and either may be NaN or infinite. Both are
        // reused as times and spans throughout the round.
        const double a = dice.number();
        const double b = dice.number();
        const std::string outside = dice.text();

        std::vector<report::StoryLine> story;
        for (int i = 0; i < 3; ++i)
            story.push_back({dice.number(), dice.text(), dice.coin() ? std::optional(dice.text()) : std::nullopt,
                             static_cast<report::StoryLine::Severity>(dice.below(3)), dice.coin()});
        const auto storyLines = report::storyLines(story, text);
        ASSERT_EQ(storyLines.size(), story.size());
        for (const auto& line : storyLines) {
            EXPECT_TRUE(line.starts_with("- "));
            EXPECT_TRUE(validUTF8(line));
            EXPECT_TRUE(noOpenTag(line));
            EXPECT_FALSE(hasLineBreak(line));
        }

        const auto lines = report::earlierLines({{outside, {{a, std::nullopt, true, false}}}},
                                                [](double t) { return Notation::decimal(t, 0); });
        // Asserted, not just expected, because the next line reads lines[0].
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(validUTF8(lines[0]) && noOpenTag(lines[0]) && !hasLineBreak(lines[0]));
        EXPECT_TRUE(report::wholeSessionLine(a, b, text).has_value());
        EXPECT_TRUE(report::percentText(a, static_cast<int>(dice.below(4))).has_value());
        EXPECT_TRUE(report::quieterChainText(a).has_value());

        const std::int64_t frame = dice.integer();
        // Frames count from 1 into this list of three, so frame 3 would map to 5 and frame 4 to
        // nothing. The stored 0 for frame 2 must not come back as a number, nor may a first entry
        // that is zero or negative.
        const std::optional<std::map<Radio, std::vector<std::int64_t>>> numbers{{{Radio::capA, {dice.integer(), 0, 5}}}};
        if (const auto number = report::exportNumber(Radio::capA, frame, numbers)) {
            EXPECT_GT(*number, 0);
            EXPECT_TRUE(frame >= 1 && frame <= 3);
        }

        const auto events = report::eventLineRows({{a, frame, std::nullopt, outside, dice.text(), dice.text()}}, text);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].size(), 5u);

        BSSEntry entry(dice.address(), 0);
        if (dice.coin()) entry.ssid = SSID{std::vector<std::uint8_t>(outside.begin(), outside.end())};
        if (dice.coin()) entry.linkID = dice.integer();
        if (dice.coin()) entry.mld = dice.address();
        // The count can be 0 beside any sum, even NaN, so a mean signal can't assume there is
        // something to divide by.
        entry.signal.count = static_cast<int>(dice.below(3));
        entry.signal.sum = dice.number();
        APNames names;
        names.byTail[APNames::tailKey(entry.bssid)] = dice.text();
        // A null entry must still give a row with all seven cells, or the table would lose its
        // shape.
        const auto bss = report::bssRows({&entry, nullptr}, true, names);
        ASSERT_EQ(bss.size(), 2u);
        EXPECT_EQ(bss[0].size(), 7u);
        EXPECT_EQ(bss[1].size(), 7u);
        for (const auto& cell : bss[0]) EXPECT_TRUE(validUTF8(cell) && noOpenTag(cell));
        const auto label = report::bssLabel(entry.bssid, &entry);
        EXPECT_TRUE(label && validUTF8(*label) && noOpenTag(*label) && !hasLineBreak(*label));

        HintFacts::RoamFact roam;
        roam.time = a;
        roam.from = outside;
        // Half of the time an address that the names may resolve, otherwise a text that need not
        // be an address at all.
        roam.to = dice.coin() ? entry.bssid.description() : dice.text();
        roam.outcome = dice.text();
        roam.status = dice.maybeInteger();
        roam.akm = dice.maybeInteger();
        roam.duration = dice.maybeNumber();
        roam.offAir = dice.maybeNumber();
        roam.waitClient = dice.number();
        roam.waitAP = dice.number();
        roam.waitServer = dice.number();
        roam.signalChange = dice.maybeNumber();
        const auto roams = report::roamRows({roam}, text, names);
        ASSERT_EQ(roams.size(), 1u);
        EXPECT_EQ(roams[0].size(), 9u);
        for (const auto& cell : roams[0]) EXPECT_TRUE(validUTF8(cell) && noOpenTag(cell));

        EAPExchange exchange;
        exchange.firstFrame = frame;
        exchange.method = dice.maybeInteger();
        exchange.radiusLatencies = {dice.number(), dice.number()};
        if (dice.coin()) exchange.unanswered = EAPExchange::Unanswered{dice.number(), EAPExchange::Unanswered::End::apDisconnect};
        if (dice.coin()) exchange.identityHash = dice.text();
        EXPECT_EQ(report::eapRows({exchange}, text, true)[0].size(), 6u);

        MistSample sample;
        sample.time = a;
        sample.clientRSSI = dice.maybeNumber();
        sample.clientSNR = dice.maybeNumber();
        sample.txRetryFraction = dice.maybeNumber();
        sample.rxRetryFraction = dice.maybeNumber();
        sample.utilAll = dice.maybeNumber();
        sample.utilNonWiFi = dice.maybeNumber();
        sample.noiseFloor = dice.maybeNumber();
        // Either two offsets with times in no particular order, possibly NaN, or none at all. The
        // sample's row must keep its seven cells in both cases.
        const ClockModel clock(dice.coin() ? std::vector<ClockOffset>{{dice.number(), 0, dice.number()}, {b, 0, dice.number()}}
                                           : std::vector<ClockOffset>{});
        const auto row = report::mistSampleRow(sample, text, clock);
        EXPECT_EQ(row.size(), 7u);

        MLOMapping::Link link{dice.maybeInteger(), entry.bssid, dice.address(), dice.maybeInteger(), dice.coin()};
        // This analyzer is never given a frame, so servingBand has no band to report and must
        // return nothing.
        SessionAnalyzer analyzer(std::nullopt, std::nullopt);
        EXPECT_EQ(report::mloLinkRows({link}, analyzer)[0].size(), 5u);
        EXPECT_EQ(report::servingBand(a, analyzer, entry.bssid), std::nullopt);
        // With no time function set, the time comes out as empty text and the trailing space
        // stays.
        EXPECT_EQ(report::foundAgainText(a, std::nullopt, report::TextFunctions{}), "found again ");
        // The span function is unset here, so the two times are formatted singly and joined, in
        // the order given even when b is earlier than a.
        EXPECT_EQ(report::spanOf(text, a, b), Notation::decimal(a, 3) + " to " + Notation::decimal(b, 3));
    }
}

} // namespace
} // namespace veltrane::testing
