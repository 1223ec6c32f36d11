/*
 * Checks how the raw octets of a network name become text. string() and description() replace
 * invalid UTF-8 with U+FFFD but keep control characters, while text() also escapes the controls
 * and shows a hidden name as "hidden". A second test applies the escaping directly to ordinary
 * strings.
 */
#include "elements/SSID.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace veltrane;

TEST(SSID, DisplayTextEscapesControlsAndRepairsInvalidUTF8) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool hidden;
        std::string string;
        std::string text;
    };
    // A name is hidden when it is empty or all its octets are zero; one other octet is enough to
    // show it, zeros included, as in "ab\x00". C1 controls are escaped by code point, not by
    // octet: C2 85 decodes to U+0085 and prints as \x85. The strings with zeros are built with an
    // explicit length because a plain literal would end at the first zero.
    const Case cases[] = {
        {"empty", {}, true, "", "hidden"},
        {"32 zero octets", std::vector<std::uint8_t>(32, 0), true, std::string(32, '\0'), "hidden"},
        {"one zero octet", {0}, true, std::string(1, '\0'), "hidden"},
        {"plain", {'H', 'o', 'm', 'e'}, false, "Home", "Home"},
        {"tab", {'a', '\t', 'b'}, false, "a\tb", "a\\x09b"},
        {"trailing zero", {'a', 'b', 0}, false, std::string("ab\0", 3), "ab\\x00"},
        {"DEL", {'x', 0x7F}, false, "x\x7f", "x\\x7f"},
        {"lone 0xFF", {'a', 0xFF, 'b'}, false, "a\uFFFDb", "a\uFFFDb"},
        {"e acute kept", {'c', 0xC3, 0xA9}, false, "c\u00E9", "c\u00E9"},
        {"C1 control U+0085", {'a', 0xC2, 0x85}, false, "a\u0085", "a\\x85"},
        {"C1 control U+009F", {0xC2, 0x9F}, false, "\u009F", "\\x9f"},
        {"U+00A0 is no control", {0xC2, 0xA0}, false, "\u00A0", "\u00A0"},
        {"four-octet scalar", {0xF0, 0x9F, 0x93, 0xB6}, false, "\U0001F4F6", "\U0001F4F6"},
        // A truncated sequence is one replacement, and the octet that broke it starts anew.
        {"truncated then ASCII", {0xE2, 0x82, 'z'}, false, "\uFFFDz", "\uFFFDz"},
        {"truncated at the end", {'a', 0xF0, 0x9F}, false, "a\uFFFD", "a\uFFFD"},
        // Overlong forms and surrogates are refused at their second octet.
        {"overlong NUL", {0xC0, 0x80}, false, "\uFFFD\uFFFD", "\uFFFD\uFFFD"},
        {"overlong three-octet", {0xE0, 0x80, 0xAF}, false, "\uFFFD\uFFFD\uFFFD", "\uFFFD\uFFFD\uFFFD"},
        {"surrogate", {0xED, 0xA0, 0x80}, false, "\uFFFD\uFFFD\uFFFD", "\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, false, "\uFFFD\uFFFD\uFFFD\uFFFD", "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"stray continuation", {0x80, 'a'}, false, "\uFFFDa", "\uFFFDa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SSID ssid{c.bytes};
        EXPECT_EQ(ssid.isHidden(), c.hidden);
        // Hidden names keep their octets here: 32 zeros give 32 NUL characters, and only text()
        // substitutes a word.
        EXPECT_EQ(ssid.string(), c.string);
        EXPECT_EQ(ssid.description(), c.string);
        EXPECT_EQ(ssid.text(), c.text);
    }
}

TEST(SSID, EscapedWorksOnAnyText) {
    EXPECT_EQ(SSID::escaped("line\nbreak\r"), "line\\x0abreak\\x0d");
    // The length 5 counts ESC and the four printable characters after it; only ESC is escaped.
    EXPECT_EQ(SSID::escaped(std::string("\x1b[31m", 5)), "\\x1b[31m");
    EXPECT_EQ(SSID::escaped("caf\u00E9 \u2013 ok"), "caf\u00E9 \u2013 ok");
    EXPECT_EQ(SSID::escaped("bad\xff"), "bad\uFFFD");
}
