/*
 * Steps a hand-set clock past a kept answer's age and counts probe runs to tell reuse from a new
 * probe.
 */
#include "probes/Recent.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace veltrane {
namespace {

TEST(Recent, ReusesAnAnswerForLessThanItsAgeEvenWhenEmpty) {
    Recent<std::optional<bool>> recent;
    double now = 100;
    int probes = 0;
    std::optional<bool> answer;
    const auto probe = [&] {
        ++probes;
        return answer;
    };
    const auto clock = [&] { return now; };

    EXPECT_EQ(recent.value(10, clock, probe), std::nullopt);
    answer = true;
    now = 109.999;
    EXPECT_EQ(recent.value(10, clock, probe), std::nullopt); // the kept none
    EXPECT_EQ(probes, 1);
    // 110 − 100 is exactly the age of 10, no longer less, so the probe runs again.
    now = 110;
    EXPECT_EQ(recent.value(10, clock, probe), true);
    EXPECT_EQ(probes, 2);
    answer = false;
    // Age now counts from 110: 9 is under 10, so false stays unseen.
    now = 119;
    EXPECT_EQ(recent.value(10, clock, probe), true);
    EXPECT_EQ(probes, 2);
}

} // namespace
} // namespace veltrane
