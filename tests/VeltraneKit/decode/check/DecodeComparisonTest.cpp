/*
 * Edits real tshark output in small ways and checks which differences the comparison reports. The
 * helpers split a line of the field output into columns, replace some and join them again, so that
 * an edited line differs from the committed one just where a test wants it. Single lines go
 * through differingColumns, whole outputs through compare, and the management JSON is edited as
 * text. In a result, a frame with an empty list of names is one that was not decoded.
 */
#include "decode/check/DecodeComparison.hpp"

#include "VeltraneKit/decode/check/CheckSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace veltrane;
using namespace veltrane::DecodeCheck;

// The committed reference outputs: real tshark output to edit.
static const Reference& committed() {
    // Read once, on first use, and shared by the tests of this program. It is const, so the
    // helpers edit copies.
    static const Reference reference = Reference::read(checktest::referenceFolder());
    return reference;
}

// Empty columns are kept, since a column is known by its index: "a\t\tb" gives "a", "" and "b",
// and a trailing tab gives a last empty column. Joining the result with lineOf therefore restores
// the line exactly.
static std::vector<std::string> columnsOf(const std::string& line) {
    std::vector<std::string> columns;
    std::size_t start = 0;
    while (true) {
        const auto tab = line.find('\t', start);
        columns.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return columns;
        start = tab + 1;
    }
}

static std::string lineOf(const std::vector<std::string>& columns) {
    std::string line;
    for (std::size_t i = 0; i < columns.size(); ++i) line += (i ? "\t" : "") + columns[i];
    return line;
}

// Frame `frame`'s reference line with some columns replaced.
static std::string edited(std::int64_t frame, const std::vector<std::pair<std::size_t, std::string>>& changes) {
    // Column indexes count from 0, while the frame is looked up by its number. Both lookups use
    // at(), so a frame or column that does not exist throws instead of leaving the line unedited.
    auto columns = columnsOf(lines(committed().expected.fields).at(frame));
    for (const auto& [index, text] : changes) columns.at(index) = text;
    return lineOf(columns);
}

static std::string fieldsOutput(const std::vector<std::string>& lineTexts) {
    std::string output;
    for (const auto& line : lineTexts) output += line + "\n";
    return output;
}

// Replaces the first occurrence only. A text that is not found fails the test, because the output
// would otherwise stay unchanged and an expectation of "no difference" would pass for nothing.
static std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(DecodeComparison, IdenticalOutputsDoNotDiffer) {
    EXPECT_EQ(compare(committed().expected, committed().expected), std::vector<Difference>{});
}

// Frame 1 is a beacon whose signal comes from its one antenna signal, so the wlan_radio column
// does not change its parse; its frequency does.
TEST(DecodeComparison, ColumnsCountWhenTheyChangeTheParsedFrame) {
    const std::string beacon = lines(committed().expected.fields).at(1);
    struct Case {
        const char* name;
        std::string actual;
        std::optional<std::vector<std::string>> names;
    };
    // No names at all (nullopt) means that the lines count as equal. Names come in column order,
    // not in the order of the edits: columns 44 and 5 are changed, and the frequency of column 5
    // is named first. Where the column count is off, the count itself is reported: one extra
    // column makes 83.
    const std::vector<Case> cases{
        {"the same line", beacon, std::nullopt},
        {"another number format", edited(1, {{33, "8"}}), std::nullopt},
        {"a column the parse does not use here", edited(1, {{6, "-40"}}), std::nullopt},
        {"one significant column of two", edited(1, {{6, "-40"}, {5, "5200"}}),
         std::vector<std::string>{"radiotap.channel.freq"}},
        {"two significant columns", edited(1, {{44, "7"}, {5, "5200"}}),
         std::vector<std::string>{"radiotap.channel.freq", "wlan.seq"}},
        {"an extra column", beacon + "\tx", std::vector<std::string>{"the field list (83 columns)"}},
        {"a line that does not parse", "garbage", std::vector<std::string>{"the field list (1 columns)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(differingColumns(beacon, c.actual), c.names);
    }
    // When neither line parses there is no frame to tell apart, so two different texts still do
    // not differ.
    EXPECT_EQ(differingColumns("garbage", "rubbish"), std::nullopt);
}

TEST(DecodeComparison, LinesAreKeyedByFrameNumberOrPlace) {
    // The second line for frame 7 replaces the first, and the empty line gives no entry. The last
    // three lines have no number in their first column and are keyed by place, as 3, 4 and 5.
    const auto found = lines("7\ta\n\n7\tb\nx\tc\n\t\nlast");
    const std::map<std::int64_t, std::string> expected{{7, "7\tb"}, {3, "x\tc"}, {4, "\t"}, {5, "last"}};
    EXPECT_EQ(found, expected);
}

TEST(DecodeComparison, FramesMissingFromTheActualOutputAreNotDecoded) {
    const auto all = lines(committed().expected.fields);
    std::vector<std::string> kept;
    for (const auto& [frame, line] : all)
        if (frame != 5) kept.push_back(line);
    // Given out of order: the result is sorted by frame all the same.
    std::reverse(kept.begin(), kept.end());
    // The unedited line of frame 2 is already in the list. This one comes after it and wins, since
    // the later line of a frame replaces the earlier.
    kept.push_back(edited(2, {{5, "5975"}}));
    const Output actual{fieldsOutput(kept), committed().expected.management};
    EXPECT_EQ(compare(committed().expected, actual),
              (std::vector<Difference>{{2, {"radiotap.channel.freq"}}, {5, {}}}));
}

// The SSID of frame 1 read otherwise, and a JSON field no reader reads: only the first counts.
TEST(DecodeComparison, ManagementFramesDifferOnlyInTheFieldsTheReadersRead) {
    const std::string& json = committed().expected.management;
    const std::string unreadChange = replaced(json, "\"frame.time_relative\": \"0.000000000\"",
                                              "\"frame.time_relative\": \"0.5\"");
    EXPECT_EQ(compare(committed().expected, Output{committed().expected.fields, unreadChange}),
              std::vector<Difference>{});

    // The first match lies in frame 1, the first packet of the array, so the change of the last
    // octet from 65 to 66 is expected under that frame.
    const std::string ssidChange =
        replaced(json, "\"wlan.ssid\": \"52:65:66:65:72:65:6e:63:65\"", "\"wlan.ssid\": \"52:65:66:65:72:65:6e:63:66\"");
    EXPECT_EQ(compare(committed().expected, Output{committed().expected.fields, ssidChange}),
              (std::vector<Difference>{{1, {"wlan.ssid"}}}));
}

// Both comparisons name fields of one frame: the column names come first, each name once.
TEST(DecodeComparison, FieldsAndManagementNamesOfOneFrameAreJoined) {
    Differences differences;
    note(4, {"wlan.seq"}, differences);
    // A note without names adds nothing to a frame that already has some. For frame 9, which has
    // none, it leaves an entry with an empty list.
    note(4, {}, differences);
    note(4, {"wlan.ssid", "wlan.seq"}, differences);
    note(9, {}, differences);
    EXPECT_EQ(differences, (Differences{{4, {"wlan.seq", "wlan.ssid"}}, {9, {}}}));
}

TEST(DecodeComparison, AManagementFrameMissingFromTheActualOutputIsNotDecoded) {
    const auto expectedBodies = bodies(committed().expected.management);
    ASSERT_TRUE(expectedBodies.contains(1));
    // Everything but the first packet, as the array's remaining text.
    const std::string& json = committed().expected.management;
    // The search starts at 3 to pass the opening of the first packet and stop at the second. The
    // rest begins with that packet's own line break, so putting "[" before it gives a whole array
    // again, without the comma between the two.
    const auto second = json.find("\n  {", 3);
    const std::string withoutFirst = "[" + json.substr(second);
    EXPECT_EQ(bodies(withoutFirst).size() + 1, expectedBodies.size());
    EXPECT_EQ(compare(committed().expected, Output{committed().expected.fields, withoutFirst}),
              (std::vector<Difference>{{1, {}}}));
}

TEST(DecodeComparison, DifferencesDescribeThemselves) {
    struct Case {
        Difference difference;
        const char* text;
    };
    // Up to three names are written out and the rest are counted, so five names end in "and 2
    // more".
    const std::vector<Case> cases{
        {{7, {}}, "frame 7 (not decoded)"},
        {{3, {"a"}}, "frame 3 (a)"},
        {{3, {"a", "b", "c"}}, "frame 3 (a, b, c)"},
        {{3, {"a", "b", "c", "d"}}, "frame 3 (a, b, c and 1 more)"},
        {{12, {"a", "b", "c", "d", "e"}}, "frame 12 (a, b, c and 2 more)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.difference.description(), c.text);
    }
}
