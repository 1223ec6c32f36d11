#include "recording/JSONTopLevel.hpp"

#include "SessionFolderFiles.hpp"
#include "recording/SessionDirectory.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

using nlohmann::json;
using namespace std::string_literals;

namespace veltrane {
namespace {

constexpr int limit = SessionDirectory::nestingLimit;

// The reader's own parse: the nesting check, then the JSON library.
std::optional<json> parsed(std::string_view text) {
    try {
        return SessionDirectory::parseStored(text, "session.json");
    } catch (const JSONDecodingError&) {
        return std::nullopt;
    }
}

// The scan passes exactly the texts the parse takes, and its members rebuild the parsed value.
void expectAsParsed(const std::string& text) {
    const auto expected = parsed(text);
    const auto top = JSONTopLevel::scan(text, limit);
    ASSERT_EQ(top.has_value(), expected.has_value()) << json(text).dump(-1, ' ', true, json::error_handler_t::replace);
    if (!top) return;
    EXPECT_EQ(top->isObject, expected->is_object()) << text;
    json rebuilt = json::object();
    for (const auto& member : top->members) rebuilt[member.key] = json::parse(member.value);
    EXPECT_EQ(rebuilt, expected->is_object() ? *expected : json::object()) << text;
}

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JSONTopLevel, PassesWhatTheLibraryParsesAndNothingElse) {
    const std::vector<std::string> texts{
        // structure
        "{}", "[]", " \t\r\n{\"a\": 1}\n", "{\"a\":1,}", "[1,]", "{\"a\" 1}", "{,}", "{\"a\":1 \"b\":2}", "[1 2]",
        "{\"a\":[1,{\"b\":{}}],\"c\":[]}", "{\"a\":1}}", "[", "", "   ", "{\"a\":}", "{1:2}", "\"top\"", "7",
        // the byte order mark, and what the library reads as the end of its text
        "\xEF\xBB\xBF{\"a\":1}", "\xEF\xBB{}", "{\xEF\xBB\xBF}", "{\"a\":1}\0 junk"s, "{\"a\":1\0}"s, "\0"s,
        "[\0]"s, "{\"a\":1} x",
        // literals
        "[true,false,null]", "[tru]", "[nul]", "[nulll]", "[True]",
        // numbers
        "[01]", "[-]", "[-0]", "[1.]", "[1.e5]", "[1e]", "[1e+]", "[.5]", "[+1]", "[1E-400]", "[1e400]",
        "[-1e400]", "[1e308]", "[1.8e308]", "[" + std::string(400, '9') + "]", "[1" + std::string(308, '0') + ".5]",
        "[2" + std::string(308, '0') + "]", "[18446744073709551616]", "[-9223372036854775809]", "[0e0]",
        // escapes
        R"(["\ud800"])", R"(["\ud800\udc00"])", R"(["\udc00"])", R"(["\ud800\u0041"])", R"(["\u00e9\/\b\f\n\r\t"])",
        R"(["\x"])", R"(["\u12G4"])", R"(["\u12"])", R"({"\u0061":1,"a":2})",
        // bytes of texts
        "[\"a\tb\"]", "[\"\x7f\"]", "[\"\xC3\xA9\"]", "[\"\xC0\xAF\"]", "[\"\xE0\x80\xAF\"]", "[\"\xE0\xA0\x80\"]",
        "[\"\xED\xA0\x80\"]", "[\"\xED\x9F\xBF\"]", "[\"\xF4\x90\x80\x80\"]", "[\"\xF0\x9F\x98\x80\"]",
        "[\"\xF0\x8F\xBF\xBF\"]", "[\"\xC3\"]", "[\"\xE2\x82\"]", "[\"\xFF\"]", "[\"open",
        // keys given twice keep the last value
        "{\"a\":1,\"b\":2,\"a\":[3]}",
        // nesting at the limit and past it, also past the end the library sees
        nested(limit), nested(limit + 1), "{\"a\":" + nested(limit - 1) + "}", "{\"a\":" + nested(limit) + "}",
        "{\"a\":1}\0"s + nested(limit + 1), "{\"a\":1}\0\"[[["s + nested(limit - 1)};
    for (const auto& text : texts) expectAsParsed(text);
}

// Seeded damage to a stored record: the scan and the parse agree on every variant.
TEST(JSONTopLevel, AgreesWithTheLibraryOnDamagedRecords) {
    json stored = testing::smallRecord(2, "Hall");
    stored["futureKey"] = {{"x", {1, 2.5, "\u00e9"}}, {"y", nullptr}};
    const auto valid = SessionDirectory::dumpStored(stored);
    expectAsParsed(valid);
    const std::string bytes = "{}[]\":,\\0123456789.eE+-tfnu \n\t\x01\x7f\xC3\xA9\xED\xF0\xFF\0"s;
    std::mt19937 random(42);
    for (int round = 0; round < 3000; ++round) {
        std::string text = valid;
        for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
            const auto at = random() % text.size();
            const char byte = bytes[random() % bytes.size()];
            switch (random() % 4) {
            case 0: text[at] = byte; break;
            case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), byte); break;
            case 2: text.erase(at, 1 + random() % 3); break;
            default: text.resize(at); break;
            }
            if (text.empty()) text = "{";
        }
        expectAsParsed(text);
        if (::testing::Test::HasFailure()) break;
    }
}

} // namespace
} // namespace veltrane
