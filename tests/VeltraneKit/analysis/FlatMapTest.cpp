#include "analysis/FlatMap.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace veltrane {
namespace {

// Filled mostly in key order, as the time axis fills its steps, with keys again and strays below:
// the shortcut at the end must keep the vector sorted and each key once.
TEST(FlatMap, InsertsInAndOutOfKeyOrderMatchAMap) {
    std::mt19937_64 random(11);
    FlatMap<std::int64_t, std::int64_t> map;
    std::map<std::int64_t, std::int64_t> reference;
    std::int64_t newest = 0;
    for (int i = 0; i < 5000; ++i) {
        const auto roll = random() % 10;
        const std::int64_t key = roll < 6 ? ++newest : roll < 8 ? newest : static_cast<std::int64_t>(random() % 6000) - 500;
        map[key] += i;
        reference[key] += i;
        if (i % 1000 == 0) {
            const auto copy = map; // a copy shares the vector until a change
            map[newest + 1] += 1;
            reference[newest + 1] += 1;
            ++newest;
            EXPECT_FALSE(copy.contains(newest));
        }
    }
    ASSERT_EQ(map.size(), reference.size());
    using Entries = std::vector<std::pair<std::int64_t, std::int64_t>>;
    EXPECT_EQ(Entries(map.begin(), map.end()), Entries(reference.begin(), reference.end()));
}

} // namespace
} // namespace veltrane
