#include "analysis/AccessCategories.hpp"
#include "analysis/EnumMap.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

namespace veltrane {
namespace {

using Map = EnumMap<AccessCategory, int, 4>;
using Reference = std::map<AccessCategory, int>;

std::vector<std::pair<AccessCategory, int>> entries(const Map& map) { return {map.begin(), map.end()}; }
std::vector<std::pair<AccessCategory, int>> entries(const Reference& map) { return {map.begin(), map.end()}; }

// Random writes and reads through both maps: the same entries in the same (key) order, the same
// answers to every lookup, and equality that follows the entries only.
TEST(EnumMap, BehavesLikeAnOrderedMapOfItsKeys) {
    std::mt19937 random(11);
    Map map;
    Reference reference;
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.begin(), map.end());
    for (int round = 0; round < 400; ++round) {
        const auto key = allAccessCategories[random() % 4];
        const int value = static_cast<int>(random() % 5);
        if (random() % 3 == 0) {
            map[key] += value;
            reference[key] += value;
        } else if (const auto found = map.find(key); found != map.end()) {
            found->second = value;
            reference.at(key) = value;
        }
        ASSERT_EQ(entries(map), entries(reference));
        ASSERT_EQ(map.size(), reference.size());
        for (const auto each : allAccessCategories) {
            ASSERT_EQ(map.contains(each), reference.contains(each));
            if (reference.contains(each)) EXPECT_EQ(map.at(each), reference.at(each));
            else EXPECT_THROW((void)map.at(each), std::out_of_range);
        }
    }
}

TEST(EnumMap, EqualityCountsPresentEntriesOnly) {
    Map a;
    Map b;
    a[AccessCategory::video] = 0; // present with the default value
    EXPECT_NE(a, b);
    b[AccessCategory::video];
    EXPECT_EQ(a, b);
    b[AccessCategory::voice] = 3;
    EXPECT_NE(a, b);
    Map copy = b;
    EXPECT_EQ(copy, b);
    copy[AccessCategory::voice] = 4;
    EXPECT_NE(copy, b);
    EXPECT_EQ(b.at(AccessCategory::voice), 3);
}

// Made from pairs as std::map is: key order whatever the pairs' order, and a repeated key keeps
// its first value.
TEST(EnumMap, MadeFromPairsAsAMapIs) {
    const std::initializer_list<std::pair<const AccessCategory, int>> pairs = {
        {AccessCategory::voice, 1}, {AccessCategory::background, 2}, {AccessCategory::voice, 3}};
    const Map map = {{AccessCategory::voice, 1}, {AccessCategory::background, 2}, {AccessCategory::voice, 3}};
    EXPECT_EQ(entries(map), entries(Reference(pairs)));
    EXPECT_EQ(map.at(AccessCategory::voice), 1);
}

} // namespace
} // namespace veltrane
