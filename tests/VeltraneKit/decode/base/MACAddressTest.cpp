/*
 * Tests the two text readers of a MAC address and its plain hex output. Both readers are run over
 * tables of accepted and refused texts, and each accepted text must give the same address. The
 * strict reader wants one exact layout, while the typed reader forgives separators but not a wrong
 * digit count.
 */
#include "decode/base/MACAddress.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

// The leftmost pair of the text is the highest octet of the number, so 0c sits in bits 40 to 47.
constexpr MACAddress expected(0x0c1a2b3c4d5eull);

TEST(MACAddressTest, StrictReaderTakesOnlySixColonPairs) {
    const struct {
        const char* text;
        bool reads;
    } cases[] = {
        {"0c:1a:2b:3c:4d:5e", true},   {"0C:1A:2B:3C:4D:5E", true},  {"0c:1A:2b:3C:4d:5E", true},
        {"0c:1a:2b:3c:4d", false},     {"0c:1a:2b:3c:4d:5e:", false}, {"0c::1a:2b:3c:4d:5e", false},
        {"c:1a:2b:3c:4d:5e", false},   {"0c-1a-2b-3c-4d-5e", false}, {"0c1a2b3c4d5e", false},
        {"0c:1a:2b:3c:4d:5e:6f", false}, {"00c:1a:2b:3c:4d:5e", false}, {" 0c:1a:2b:3c:4d:5e", false},
        {":0c:1a:2b:3c:4d:5e", false}, {"0c:1a:2b:3c:4d:5g", false}, {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MACAddress::parse(c.text), c.reads ? std::optional(expected) : std::nullopt);
    }
}

TEST(MACAddressTest, TypedReaderDropsSeparatorsAndWantsTwelveDigits) {
    // Colon, hyphen and dot are dropped wherever they stand, even doubled or at the ends. Space,
    // newline and underscore are not separators and refuse the text, as do 11 or 13 digits.
    const struct {
        const char* text;
        bool reads;
    } cases[] = {
        {"0C-1A-2B-3C-4D-5E", true},  {"0c1a.2b3c.4d5e", true},     {"0c1a2b3c4d5e", true},
        {"0c:1a:2b-3c.4d5e", true},   {"0c:1a:2b:3c:4d:5e", true},  {"::0c1a2b3c4d5e--", true},
        {"0c1a2b3c4d5", false},       {"0c1a2b3c4d5e0", false},     {"0c1a2b3c4d5g", false},
        {"0c1a 2b3c4d5e", false},     {" 0c1a2b3c4d5e", false},     {"", false},
        {"0c1a2b3c4d5e\n", false},    {"0c_1a2b3c4d5e", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MACAddress::parseTyped(c.text), c.reads ? std::optional(expected) : std::nullopt);
    }
}

TEST(MACAddressTest, MistTextIsTwelveLowerCaseDigits) {
    EXPECT_EQ(expected.mistText(), "0c1a2b3c4d5e");
    EXPECT_EQ(MACAddress(0xFFFFFFFFFFFFull).mistText(), "ffffffffffff");
    // Leading zeros are kept, so the text has twelve digits even for the value 1.
    EXPECT_EQ(MACAddress(1).mistText(), "000000000001");
}

} // namespace
} // namespace veltrane
