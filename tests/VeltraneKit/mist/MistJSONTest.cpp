/*
 * Pins down how MistJSON turns text into a tree, how its lookups read that tree, when two values
 * are equal, and how it passes to and from nlohmann::json. Most tests get their values from a
 * small decoding helper or build them with the constructors, then ask the typed lookups, which
 * answer with an empty optional, a null pointer or an empty list when the kind does not fit. The
 * last test takes the decode overload with a budget, which reports a tree that grew too costly
 * separately from text that is not JSON.
 */
#include "mist/MistJSON.hpp"

#include "MistPrinting.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace veltrane {
namespace {

// ASSERT macros need a void function, so a failed decode is recorded with ADD_FAILURE and a
// default value is handed back.
static MistJSON parsed(std::string_view text) {
    auto value = MistJSON::decode(text);
    if (!value) ADD_FAILURE() << "not JSON: " << text;
    return value.value_or(MistJSON());
}

TEST(MistJSONTest, DecodesEveryKind) {
    const auto value = parsed(R"({"a": [1, "2", true, null], "b": {"c": -2.5e1}, "d": false})");
    EXPECT_EQ(value, (MistJSON(MistJSON::Object{
                         {"a", MistJSON::Array{1, "2", true, nullptr}},
                         {"b", MistJSON::Object{{"c", -25.0}}},
                         {"d", false},
                     })));
    EXPECT_EQ(value.kind(), MistJSON::Kind::object);
    const auto& a = *value.member("a")->arrayValue();
    EXPECT_EQ(a[0].kind(), MistJSON::Kind::number);
    EXPECT_EQ(a[1].kind(), MistJSON::Kind::string);
    EXPECT_EQ(a[2].kind(), MistJSON::Kind::boolean);
    EXPECT_EQ(a[3].kind(), MistJSON::Kind::null);
    // 0 and 1 are numbers, never Booleans; integers beyond 2^53 lose precision.
    EXPECT_EQ(parsed("1").kind(), MistJSON::Kind::number);
    // The text is 2^64 - 1, which a double cannot hold; it and the literal beside it both round to
    // 2^64, so they compare equal.
    EXPECT_EQ(parsed("18446744073709551615").doubleValue(), 18446744073709551615.0);
    // A repeated key is no error: the last value wins.
    EXPECT_EQ(parsed(R"({"k": 1, "k": 2})").member("k")->doubleValue(), 2);
}

TEST(MistJSONTest, RefusesWhatIsNotOneJSONValue) {
    // Each text breaks one rule: nothing at all, an unclosed object, a trailing comma, text after
    // a complete value, a cut-off literal, single quotes, a byte that is not UTF-8, and a missing
    // colon.
    for (const char* text : {"", "{", "[1,]", "{\"a\":1} x", "nul", "'a'", "\"\xff\"", "{\"a\" 1}"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(MistJSON::decode(text));
    }
    // The brackets balance, so only the depth can be the reason to refuse. The limit has to lie at
    // 500 levels or above and below 100,000.
    const std::string deep(100000, '[');
    EXPECT_FALSE(MistJSON::decode(deep + std::string(100000, ']')));
    EXPECT_TRUE(MistJSON::decode(std::string(500, '[') + std::string(500, ']')));
}

TEST(MistJSONTest, EqualityIgnoresKeyOrderAndNaNEqualsNothing) {
    EXPECT_EQ(parsed(R"({"a": 1, "b": [true]})"), parsed(R"({"b": [true], "a": 1.0})"));
    EXPECT_NE(parsed("[1, 2]"), parsed("[2, 1]"));
    EXPECT_NE(parsed("1"), parsed("\"1\""));
    EXPECT_NE(parsed("null"), parsed("false"));
    // JSON has no literal for NaN, so the value has to come from the constructor.
    const MistJSON nan(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(nan == nan);
}

TEST(MistJSONTest, MemberOnlyOfAnObjectThatHasTheKey) {
    const auto object = parsed(R"({"a": null})");
    // A key that holds null gives a pointer to a null value, while an absent key gives nullptr.
    // Only memberOrNull makes the two look alike.
    ASSERT_NE(object.member("a"), nullptr);
    EXPECT_EQ(object.member("a")->kind(), MistJSON::Kind::null);
    EXPECT_EQ(object.member("b"), nullptr);
    // The lookup does not reach into the elements of an array.
    EXPECT_EQ(parsed(R"([{"a": 1}])").member("a"), nullptr);
    EXPECT_EQ(parsed(R"("a")").member("a"), nullptr);
    EXPECT_EQ(object.memberOrNull("b").kind(), MistJSON::Kind::null);
}

TEST(MistJSONTest, NumberLookups) {
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. A string counts as a number
    // only if all of it is one: a single leading plus is accepted, but spaces, hex and a decimal
    // comma are not.
    const struct {
        MistJSON value;
        std::optional<double> number;
        // Empty while the number is present when the rounded value does not fit: -2^63 is exactly
        // the smallest integer, but 2^63 is one past the largest.
        std::optional<std::int64_t> integer;
    } cases[] = {
        {1718000000.5, 1718000000.5, 1718000001},
        {2.5, 2.5, 3},
        {-2.5, -2.5, -3},
        {-0.4, -0.4, 0},
        {"42", 42, 42},
        {"-61", -61, -61},
        {"+5", 5, 5},
        {"1e3", 1000, 1000},
        {".5", 0.5, 1},
        {" 42", std::nullopt, std::nullopt},
        {"42 ", std::nullopt, std::nullopt},
        {"4x", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"+-1", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"1,5", std::nullopt, std::nullopt},
        {true, std::nullopt, std::nullopt},
        {nullptr, std::nullopt, std::nullopt},
        {MistJSON::Array{1}, std::nullopt, std::nullopt},
        // A finite number outside the 64-bit range has no integer.
        {1e300, 1e300, std::nullopt},
        {-1e300, -1e300, std::nullopt},
        {9.3e18, 9.3e18, std::nullopt},
        {-0x1p63, -0x1p63, std::numeric_limits<std::int64_t>::min()},
        {0x1p63, 0x1p63, std::nullopt},
        // Not finite is no reading: the series could never be written with it.
        {std::numeric_limits<double>::infinity(), std::nullopt, std::nullopt},
        {-std::numeric_limits<double>::infinity(), std::nullopt, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt},
        {"-infinity", std::nullopt, std::nullopt},
        {"INF", std::nullopt, std::nullopt},
        {"1e999", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(nlohmann::json(c.value).dump());
        EXPECT_EQ(c.value.doubleValue(), c.number);
        EXPECT_EQ(c.value.intValue(), c.integer);
    }
}

TEST(MistJSONTest, OtherLookups) {
    EXPECT_EQ(MistJSON(0.0).boolValue(), false);
    EXPECT_EQ(MistJSON(-0.0).boolValue(), false);
    EXPECT_EQ(MistJSON(2).boolValue(), true);
    EXPECT_EQ(MistJSON(true).boolValue(), true);
    // Unlike the number lookups, this one does not read strings, not even "1" or "true".
    EXPECT_EQ(MistJSON("1").boolValue(), std::nullopt);
    EXPECT_EQ(MistJSON("true").boolValue(), std::nullopt);

    // Elements that are not strings are skipped, and a lone string counts as a list of one.
    EXPECT_EQ(parsed(R"(["a", 1, "b", null])").stringList(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(MistJSON("a").stringList(), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(MistJSON().stringList().empty());
    EXPECT_TRUE(MistJSON(3).stringList().empty());

    EXPECT_EQ(MistJSON("x").stringValue(), "x");
    EXPECT_EQ(MistJSON(1).stringValue(), std::nullopt);
    EXPECT_EQ(MistJSON(1).arrayValue(), nullptr);
    EXPECT_EQ(MistJSON(MistJSON::Array{}).objectValue(), nullptr);
    // An empty object still gives a pointer; nullptr means another kind, not no members.
    EXPECT_NE(MistJSON(MistJSON::Object{}).objectValue(), nullptr);

    const auto address = MistJSON("0c1a2b3c4d5e").macValue();
    ASSERT_TRUE(address);
    EXPECT_EQ(address->description(), "0c:1a:2b:3c:4d:5e");
    // Separators and letter case do not matter, but all twelve hex digits must be there.
    EXPECT_EQ(MistJSON("0C-1A-2B-3C-4D-5E").macValue(), address);
    EXPECT_EQ(MistJSON("0c1a2b3c4d").macValue(), std::nullopt);
    EXPECT_EQ(MistJSON(12).macValue(), std::nullopt);
}

TEST(MistJSONTest, CodedAsThePlainValue) {
    const char* text = R"({"a":[1.5,"2",true,null],"b":{"c":-3.0},"d":false})";
    const auto value = parsed(text);
    const nlohmann::json coded = value;
    EXPECT_EQ(coded, nlohmann::json::parse(text));
    EXPECT_EQ(coded.get<MistJSON>(), value);
    // A string is coded as a bare JSON string, not wrapped in an object that names its kind.
    EXPECT_EQ(nlohmann::json(MistJSON("x")).dump(), "\"x\"");
}

// The budget counts what the tree costs as it grows, not the text's size: 2 kB of numbers cost
// more than a text of 50 kB in one string.
TEST(MistJSONTest, ABudgetBoundsTheTreeNotTheText) {
    std::string numbers = "[";
    // The first number has no comma before it, so the text is 2 + 1 + 999 * 2 = 2001 characters.
    for (int i = 0; i < 1000; ++i) numbers += i ? ",0" : "0";
    numbers += "]";
    const std::string texts = R"({"a": ")" + std::string(50000, 'x') + R"("})";
    const struct {
        const char* name;
        std::string text;
        // 64 << 10 is 65,536, so the row that fails shows that a one-digit number costs more than
        // 65 on average.
        std::size_t budget;
        bool fits;
    } cases[] = {
        {"a thousand numbers within 1 MB", numbers, 1 << 20, true},
        {"a thousand numbers over 64 kB", numbers, 64 << 10, false},
        {"one long text within 1 MB", texts, 1 << 20, true},
        {"one long text over 32 kB", texts, 32 << 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = MistJSON::decode(c.text, c.budget);
        EXPECT_EQ(decoded.value.has_value(), c.fits);
        // A refusal for cost leaves the value empty and sets the flag; a tree that fits does
        // neither.
        EXPECT_EQ(decoded.overBudget, !c.fits);
        if (c.fits) {
            // A budget that suffices must not change the result.
            EXPECT_EQ(*decoded.value, *MistJSON::decode(c.text));
        }
    }
    // Not JSON is not over the budget.
    EXPECT_FALSE(MistJSON::decode("[1,", 1 << 20).overBudget);
}

} // namespace
} // namespace veltrane
