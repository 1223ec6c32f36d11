/*
 * Checks the sorting of times into buckets of equal length, kept in a map from bucket index to
 * value. index() turns a time into a bucket number, bucketAt() finds or creates that bucket, and
 * select() takes those whose start lies in a window. Times, intervals and windows that make no
 * sense must give nothing, neither an error nor a stray bucket.
 */
#include "analysis/IntervalBuckets.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace veltrane {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(IntervalBucketsTest, BucketOfATime) {
    // The index is time over interval, rounded down: 12.6 / 0.5 = 25.2 gives 25, and -0.5 gives
    // -1, not 0. Intervals that are zero, negative or not finite have no index. 1e300 / 1e-300 has
    // none either, as the quotient overflows though both numbers are finite.
    const std::vector<std::tuple<double, double, std::optional<std::int64_t>>> cases = {
        {0.999, 1, 0},     {1.0, 1, 1},         {-0.5, 1, -1},      {12.6, 0.5, 25},
        {1.7e9, 1, 1'700'000'000},
        {inf, 1, std::nullopt}, {-inf, 1, std::nullopt}, {nan, 1, std::nullopt}, {1e300, 1, std::nullopt},
        {1.0, 0, std::nullopt}, {1.0, -1, std::nullopt}, {1.0, nan, std::nullopt}, {1.0, inf, std::nullopt},
        {1e300, 1e-300, std::nullopt},
    };
    for (const auto& [time, interval, k] : cases) {
        SCOPED_TRACE(testing::Message() << time << " / " << interval);
        EXPECT_EQ(IntervalBuckets::index(time, interval), k);
    }
}

TEST(IntervalBucketsTest, AddingCreatesOnlyRealBuckets) {
    IntervalBuckets::Buckets<int> buckets;
    // bucketAt() returns null for NaN and infinity, hence the check before counting. A new bucket
    // starts at 0, so 0.2 and 0.999 bring bucket 0 to 2.
    for (const double t : {0.2, 0.999, 1.0, 5.5, nan, inf})
        if (auto* count = IntervalBuckets::bucketAt(buckets, t, 1.0)) ++*count;
    EXPECT_EQ(buckets, (IntervalBuckets::Buckets<int>{{0, 2}, {1, 1}, {5, 1}}));
}

// The sum of the selected values: the selection's order carries no meaning.
static int sumOf(const std::optional<TimeWindow>& window, const IntervalBuckets::Buckets<int>& buckets, double interval) {
    int total = 0;
    for (const int value : IntervalBuckets::select(window, buckets, interval)) total += value;
    return total;
}

TEST(IntervalBucketsTest, WindowSumsOverBothSearchPaths) {
    // Bucket k holds 2^k, so a sum names the buckets taken. Twenty buckets make the short windows
    // probe their indexes; three make every window visit the stored buckets.
    IntervalBuckets::Buckets<int> many;
    // Twenty powers of two add up to 2^20 - 1 at most, well inside an int.
    for (int k = 0; k < 20; ++k) many[k] = 1 << k;
    const IntervalBuckets::Buckets<int> few{{10, 1 << 10}, {11, 1 << 11}, {12, 1 << 12}};
    std::set<std::int64_t> all;
    for (int k = 0; k < 20; ++k) all.insert(k);
    struct Case {
        std::optional<TimeWindow> window;
        std::set<std::int64_t> taken;
    };
    // A bucket is taken whole when its start lies in the window, end excluded: [10.0, 10.1) takes
    // bucket 10, while [10.5, 12.0) leaves it out. Empty, reversed and NaN windows take nothing;
    // no window takes everything.
    const std::vector<Case> cases = {
        {TimeWindow{10.0, 12.0}, {10, 11}},
        {TimeWindow{10.5, 12.0}, {11}},
        {TimeWindow{10.0, 10.0}, {}},
        {TimeWindow{10.0, 10.1}, {10}},
        {TimeWindow{11.0, 12.5}, {11, 12}},
        {TimeWindow{500, 600}, {}},
        {TimeWindow{-600, -500}, {}},
        {TimeWindow{12.0, 10.0}, {}},
        {TimeWindow{-inf, inf}, all},
        {TimeWindow{nan, 12}, {}},
        {TimeWindow{1e300, 1e300}, {}},
        {std::nullopt, all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window ? testing::Message() << c.window->start << "..." << c.window->end : testing::Message() << "none");
        for (const auto* buckets : std::vector<const IntervalBuckets::Buckets<int>*>{&many, &few}) {
            int expected = 0;
            // `few` stores only buckets 10 to 12, so the rest of a case's list is skipped there
            // and one list of cases serves both maps.
            for (const auto k : c.taken)
                if (buckets->contains(k)) expected += buckets->at(k);
            EXPECT_EQ(sumOf(c.window, *buckets, 1.0), expected);
        }
    }
}

TEST(IntervalBucketsTest, AShortWindowOverAMapOfManyNodesTakesItsBucketsAcrossThem) {
    // Bucket k holds k; two hundred buckets, 32 left out, lie in several leaves under inner nodes.
    IntervalBuckets::Buckets<int> buckets;
    for (int k = 0; k < 200; ++k)
        if (k != 32) buckets[k] = k;
    // Bucket 32 lies in the window but is not stored; the selection must pass over it and go on to
    // 33.
    EXPECT_EQ(sumOf(TimeWindow{28, 36}, buckets, 1.0), 28 + 29 + 30 + 31 + 33 + 34 + 35);
    EXPECT_EQ(sumOf(TimeWindow{62.5, 66}, buckets, 1.0), 63 + 64 + 65);
    // The window reaches beyond the last bucket, 199, and must stop there.
    EXPECT_EQ(sumOf(TimeWindow{190.5, 205}, buckets, 1.0), 191 + 192 + 193 + 194 + 195 + 196 + 197 + 198 + 199);
}

TEST(IntervalBucketsTest, IntervalOtherThanOneSecond) {
    IntervalBuckets::Buckets<int> buckets;
    // bucketAt() is used without a null check because these times are all finite. 0.6 and 0.74
    // divide to 2.4 and 2.96 and share bucket 2; 1.2 gives 4.8, bucket 4.
    for (const double t : {0.1, 0.3, 0.6, 0.74, 0.76, 1.2}) ++*IntervalBuckets::bucketAt(buckets, t, 0.25);
    EXPECT_EQ(buckets, (IntervalBuckets::Buckets<int>{{0, 1}, {1, 1}, {2, 2}, {3, 1}, {4, 1}}));
    // 0.25 is exact in binary, so the start can be compared without a tolerance.
    EXPECT_EQ(IntervalBuckets::start(3, 0.25), 0.75);
    EXPECT_EQ(sumOf(TimeWindow{0.5, 1.0}, buckets, 0.25), 3);
    // Bucket 1 starts at 0.25, before the window, so its frame at 0.3 is left out although 0.3 is
    // where the window begins. Buckets 2 and 3 give 2 + 1.
    EXPECT_EQ(sumOf(TimeWindow{0.3, 1.0}, buckets, 0.25), 3);
}

} // namespace
} // namespace veltrane
