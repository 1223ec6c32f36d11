/*
 * Checks a text type whose copies share one block of characters yet which compares, converts and
 * hashes like an ordinary string. Sharing is seen through the addresses of the underlying strings,
 * equality through their contents, and the tests keep the two apart. The later tests rely on both:
 * a key made separately must still find its entry in ordered and hashed maps.
 */
#include "decode/base/SharedText.hpp"

#include <gtest/gtest.h>

#include <compare>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace veltrane {
namespace {

// Longer than a std::string holds inline, so that a string copy would be a block of its own.
constexpr const char* longText = "off-00:11:22:33:aa:bb-12";

TEST(SharedText, CopiesShareTheCharacters) {
    const SharedText original = std::string(longText);
    const SharedText copy = original;
    // Starts out empty, so that the assignment has to replace a text already held, which
    // construction from a copy does not cover.
    SharedText assigned;
    assigned = copy;
    EXPECT_EQ(&copy.str(), &original.str());
    EXPECT_EQ(&assigned.str(), &original.str());
    EXPECT_EQ(copy.str(), longText);

    // Made apart from the same characters: equal, but not shared.
    const SharedText apart(longText);
    // Equal characters do not lead to sharing: two texts share when one was copied from the other.
    EXPECT_NE(&apart.str(), &original.str());
    EXPECT_EQ(apart, original);
}

TEST(SharedText, EmptyText) {
    const SharedText none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(none.str(), "");
    EXPECT_EQ(std::string_view(none), "");
    // Every way of making an empty text must give the same value as the default one, or an empty
    // key could appear twice in a map.
    for (const SharedText& made : {SharedText(""), SharedText(std::string()), SharedText(std::string_view())}) {
        EXPECT_TRUE(made.empty());
        EXPECT_EQ(made, none);
        EXPECT_EQ(made <=> none, std::strong_ordering::equal);
    }
    EXPECT_EQ(none, "");
    EXPECT_EQ(none, std::string());
    EXPECT_LT(none, "a");
    EXPECT_FALSE(SharedText("a").empty());
    EXPECT_EQ(SharedText(longText).size(), std::string_view(longText).size());
}

// Each pair compared as SharedText with every kind it compares with, both ways round, against the
// order of the characters themselves.
TEST(SharedText, ComparesByContent) {
    struct Case {
        std::string a;
        std::string b;
        std::strong_ordering order;
    };
    const std::vector<Case> cases{
        {"downlink-1", "downlink-1", std::strong_ordering::equal},
        {longText, longText, std::strong_ordering::equal},
        {"downlink-1", "downlink-2", std::strong_ordering::less},
        {"uplink-1", "downlink-1", std::strong_ordering::greater},
        {"off-a", "off-ab", std::strong_ordering::less}, // a prefix first
        {"", "a", std::strong_ordering::less},
        {"B", "a", std::strong_ordering::less}, // by character code, not by letter
    };
    for (const auto& c : cases) {
        // The trace names both texts, since the checks below are the same lines for every pair.
        SCOPED_TRACE(c.a + " <=> " + c.b);
        const SharedText a = c.a;
        const std::string b = c.b;
        const bool equal = c.order == std::strong_ordering::equal;

        EXPECT_EQ(a <=> SharedText(b), c.order);
        EXPECT_EQ(a <=> b, c.order);
        EXPECT_EQ(a <=> std::string_view(b), c.order);
        EXPECT_EQ(a <=> b.c_str(), c.order);
        // Comparing 0 with an ordering turns it round: less becomes greater and equal stays equal.
        // This gives the expected result for swapped operands without a second column in the
        // table.
        EXPECT_EQ(SharedText(b) <=> a, 0 <=> c.order);
        EXPECT_EQ(b <=> a, 0 <=> c.order);
        EXPECT_EQ(std::string_view(b) <=> a, 0 <=> c.order);
        EXPECT_EQ(b.c_str() <=> a, 0 <=> c.order);

        EXPECT_EQ(a == SharedText(b), equal);
        EXPECT_EQ(a == b, equal);
        EXPECT_EQ(a == std::string_view(b), equal);
        EXPECT_EQ(a == b.c_str(), equal);
        EXPECT_EQ(b == a, equal);
        EXPECT_EQ(std::string_view(b) == a, equal);
        EXPECT_EQ(b.c_str() == a, equal);
        // The derived operators must agree with == and <=>; for "off-a" and "off-ab", both a < b
        // and b > a hold.
        EXPECT_EQ(a != b, !equal);
        EXPECT_EQ(a < b, c.order < 0);
        EXPECT_EQ(b > a, c.order < 0);
    }
}

TEST(SharedText, ReadAsAString) {
    const SharedText text = std::string(longText);
    const std::string& asString = text;
    // A view owns no characters, so it is valid only while the text's block lives; `text` outlasts
    // it here.
    const std::string_view asView = text;
    EXPECT_EQ(asString, longText);
    EXPECT_EQ(asView, longText);
    EXPECT_EQ(asView.data(), text.str().data()) << "a view of the shared characters, not of a copy";
    const std::string copied = text;
    EXPECT_EQ(copied + "!", std::string(longText) + "!");
}

TEST(SharedText, AsAKey) {
    // Five names but four distinct keys, as "downlink-1" comes twice and must be counted under one
    // key.
    const std::vector<std::string> names{"uplink-2", "downlink-1", "", "uplink-10", "downlink-1"};

    std::map<SharedText, int> ordered;
    std::unordered_map<SharedText, int> hashed;
    for (const auto& name : names) {
        ++ordered[name];
        ++hashed[name];
    }
    std::vector<std::string> keys;
    for (const auto& [key, count] : ordered) keys.push_back(key);
    // Order is by character, not by number: "uplink-10" comes before "uplink-2" because '1' is
    // below '2', and the empty text comes before all.
    EXPECT_EQ(keys, (std::vector<std::string>{"", "downlink-1", "uplink-10", "uplink-2"}));

    // Found by a text made apart from the key's.
    for (const auto& [name, count] : std::map<std::string, int>{{"downlink-1", 2}, {"", 1}, {"uplink-2", 1}}) {
        SCOPED_TRACE(name);
        // at() throws for a missing key, so a failed look-up fails the test instead of adding an
        // entry with a count of 0, as operator[] would.
        EXPECT_EQ(ordered.at(SharedText(name)), count);
        EXPECT_EQ(hashed.at(SharedText(name)), count);
    }
    EXPECT_EQ(hashed.size(), 4u);
    // "uplink-1" is a prefix of the stored "uplink-10", and a prefix must not count as a match.
    EXPECT_FALSE(ordered.contains("uplink-1"));
    EXPECT_FALSE(hashed.contains("uplink-1"));
    // The hash must equal that of a view of the same characters. Equal keys with different hashes
    // would be missed in an unordered map.
    EXPECT_EQ(std::hash<SharedText>{}(SharedText(longText)), std::hash<std::string_view>{}(longText));
}

} // namespace
} // namespace veltrane
