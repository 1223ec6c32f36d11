/*
 * Checks how a line is split into a leading word and key=value fields, and that the results are
 * views into the caller's text. The first test compares copies of the parsed pieces with a table,
 * the second compares addresses.
 */
#include "sensor/KeyValueLine.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace veltrane {
namespace {

// The first piece is the word even when it contains `=`, and later pieces split at their first
// `=`, so `a=b=c` gives `a` the value `b=c`.
TEST(KeyValueLineTest, CutsAtSpacesOnly) {
    using Fields = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        std::string line;
        std::optional<std::string> word;
        Fields fields;
    };
    const Case cases[] = {
        {"empty", "", std::nullopt, {}},
        {"spaces only", "    ", std::nullopt, {}},
        {"word alone", "record", "record", {}},
        {"extra spaces everywhere", "  cap   role=capA  ts=5 ", "cap", {{"role", "capA"}, {"ts", "5"}}},
        {"last of duplicate keys wins", "cap role=capA role=capB", "cap", {{"role", "capB"}}},
        {"piece without = ignored", "cap role state=exit", "cap", {{"state", "exit"}}},
        {"empty key, empty value, = in value", "w =x k= a=b=c", "w", {{"", "x"}, {"k", ""}, {"a", "b=c"}}},
        {"word with =", "k=v rest=1", "k=v", {{"rest", "1"}}},
        {"tab does not separate", "cap\trole=capA", "cap\trole=capA", {}},
        {"line feed stays in its piece", "cap role=capA\n", "cap", {{"role", "capA\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parseKeyValueLine(c.line);
        EXPECT_EQ(parsed.word ? std::optional<std::string>(std::string(*parsed.word)) : std::nullopt, c.word);
        Fields fields;
        // emplace keeps the first entry of a key, so duplicates handed over in line order would
        // leave capA here and fail the case.
        for (const auto& [key, value] : parsed.fields) fields.emplace(key, value);
        EXPECT_EQ(fields, c.fields);
    }
}

TEST(KeyValueLineTest, SubstringViewsPointIntoTheGivenText) {
    const std::string output = "first a=1\nsecond b=2";
    // The first line with its line feed is 10 characters long, so the view starts at "second", and
    // key `a` lies outside it.
    const auto parsed = parseKeyValueSubstring(std::string_view(output).substr(10));
    ASSERT_EQ(parsed.word, "second");
    EXPECT_EQ(parsed.value("b"), "2");
    EXPECT_EQ(parsed.value("a"), std::nullopt);
    // The value must point into the original buffer, which therefore has to outlive the parsed
    // result.
    EXPECT_GE(parsed.value("b")->data(), output.data());
    EXPECT_LT(parsed.value("b")->data(), output.data() + output.size());
}

} // namespace
} // namespace veltrane
