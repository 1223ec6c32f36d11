/*
 * Moves a hand-set clock to test a limit on calls within the last hour. Calls are spent until the
 * hard limit refuses one with an error that carries the seconds to wait, then time is moved on so
 * that old calls drop out. The last two tests cover the budget shared per token and the limits
 * that the constructor accepts.
 */
#include "mist/MistRateBudget.hpp"

#include "MistPrinting.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace veltrane {
namespace {

static std::optional<MistError> spendFailure(MistRateBudget& budget) {
    try {
        budget.spend();
    } catch (const MistError& error) {
        return error;
    }
    return std::nullopt;
}

TEST(MistRateBudgetTest, RefusesAtTheHardLimitUntilTheOldestCallLeavesTheHour) {
    const auto clock = std::make_shared<ManualClock>(1000);
    MistRateBudget budget(2, 3, clock);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(spendFailure(budget), std::nullopt) << i;
    // All three calls were made at 1000, so the oldest leaves at 4600, 3600 seconds away. The
    // refused call is not counted, so used() stays 3.
    EXPECT_EQ(spendFailure(budget), MistError::budgetExhausted(3600));
    EXPECT_EQ(budget.used(), 3);
    clock->advance(3600);
    EXPECT_EQ(spendFailure(budget), std::nullopt);
    EXPECT_EQ(budget.used(), 1);
}

TEST(MistRateBudgetTest, ACallExactlyAnHourOldNoLongerCounts) {
    const auto clock = std::make_shared<ManualClock>(0);
    MistRateBudget budget(2, 3, clock);
    for (const double t : {0.0, 10.0, 20.0}) {
        clock->set(t);
        budget.spend();
    }
    clock->set(100);
    EXPECT_EQ(spendFailure(budget), MistError::budgetExhausted(3500));
    EXPECT_EQ(budget.used(), 3);
    clock->set(3600);
    EXPECT_EQ(budget.used(), 2);
    EXPECT_EQ(spendFailure(budget), std::nullopt);
    // The calls now counted are those at 10, 20 and 3600; the one at 10 leaves at 3610, 10 seconds
    // on.
    EXPECT_EQ(spendFailure(budget), MistError::budgetExhausted(10));
}

TEST(MistRateBudgetTest, SlowdownRisesFromTheSoftToTheHardLimit) {
    const auto clock = std::make_shared<ManualClock>(0);
    MistRateBudget budget(2500, 4000, clock);
    const struct {
        int calls;
        double slowdown;
    } steps[] = {{0, 1}, {2500, 1}, {3000, 2}, {3250, 2.5}, {3500, 3}, {4000, 4}};
    int spent = 0;
    // spent carries over from step to step, so the steps must stand in rising order. Between the
    // limits the slowdown grows in a straight line from 1 to 4: 3250 calls give 1 + 3 * 750 / 1500
    // = 2.5.
    for (const auto& step : steps) {
        for (; spent < step.calls; ++spent) budget.spend();
        EXPECT_DOUBLE_EQ(budget.slowdown(), step.slowdown) << step.calls;
    }
    EXPECT_THROW(budget.spend(), MistError);
    clock->advance(3600);
    EXPECT_EQ(budget.slowdown(), 1);
}

TEST(MistRateBudgetTest, OneSharedBudgetPerTokenText) {
    const auto first = MistRateBudget::shared(MistToken{"budget-test-token-a"});
    // Joined at run time, so the match must come from the text and not from the address of one
    // literal.
    const auto again = MistRateBudget::shared(MistToken{std::string("budget-test-") + "token-a"});
    const auto other = MistRateBudget::shared(MistToken{"budget-test-token-b"});
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    EXPECT_EQ(first->softLimit(), 2500);
    EXPECT_EQ(first->hardLimit(), 4000);
    const int before = other->used();
    first->spend();
    EXPECT_EQ(other->used(), before);
}

TEST(MistRateBudgetTest, RefusesLimitsOutOfOrder) {
    const auto clock = std::make_shared<ManualClock>();
    const struct {
        int soft;
        int hard;
    } refused[] = {{4000, 4000}, {2500, 5001}, {0, 10}, {-1, 10}, {10, 5}};
    for (const auto& limits : refused)
        EXPECT_THROW(MistRateBudget(limits.soft, limits.hard, clock), std::invalid_argument)
            << limits.soft << " " << limits.hard;
    EXPECT_NO_THROW(MistRateBudget(4999, 5000, clock));
}

} // namespace
} // namespace veltrane
