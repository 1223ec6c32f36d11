/*
 * Checks the running statistics for signal strength and channel utilization: values are recorded
 * one at a time, signal statistics can be merged, and a mean exists only once something was
 * recorded.
 */
#include "analysis/SignalStats.hpp"

#include <gtest/gtest.h>

using namespace veltrane;

TEST(SignalStats, RecordAndMergeKeepCountSumAndExtremes) {
    SignalStats empty;
    EXPECT_EQ(empty.mean(), std::nullopt);

    SignalStats a;
    a.record(-60);
    a.record(-70);
    // The fields are count, sum, lowest and highest; the mean is -130 / 2 = -65.
    EXPECT_EQ(a, (SignalStats{2, -130.0, -70, -60}));
    EXPECT_EQ(a.mean(), -65.0);

    SignalStats b;
    b.record(-80);
    SignalStats merged = a;
    merged.add(b);
    EXPECT_EQ(merged, (SignalStats{3, -210.0, -80, -60}));
    // Merging empty statistics changes nothing; merging into empty ones takes the other's extremes.
    merged.add(empty);
    EXPECT_EQ(merged, (SignalStats{3, -210.0, -80, -60}));
    SignalStats into;
    into.add(b);
    EXPECT_EQ(into, b);
}

TEST(UtilizationStats, MeanIsAFractionOfTheFullScale) {
    EXPECT_EQ(UtilizationStats{}.mean(), std::nullopt);
    UtilizationStats stats;
    stats.record(0);
    stats.record(255);
    EXPECT_EQ(stats, (UtilizationStats{2, 255}));
    // The sum 255 over 2 × 255 gives one half.
    EXPECT_EQ(stats.mean(), 0.5);
}
