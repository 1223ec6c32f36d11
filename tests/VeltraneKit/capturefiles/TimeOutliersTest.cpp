/*
 * Feeds lists of record times to TimeOutliers::Finder and compares the positions it reports,
 * counted from 0, with the expected ones. The cases pin the rule down: a record is damaged when it
 * lies more than a day from the records on both sides, and a first or last record is judged by its
 * one neighbour. Lists where that gives no clear answer, such as two lone records, must report
 * nothing.
 */
#include "capturefiles/TimeOutliers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace veltrane;

namespace {

constexpr double day = 86'400;
constexpr double years20 = 20 * 365.25 * day;

// The answer is read only after the last add, since a record's judgement also depends on the one
// after it.
std::vector<std::int64_t> outliersOf(const std::vector<double>& times) {
    TimeOutliers::Finder finder;
    for (const double time : times) finder.add(time);
    return finder.finish();
}

// A minute of records every second from `start`.
std::vector<double> minute(double start) {
    std::vector<double> times;
    for (int k = 0; k < 60; ++k) times.push_back(start + k);
    return times;
}

} // namespace

TEST(TimeOutliers, OnlyARecordFarFromBothSidesIsDamaged) {
    struct Case {
        std::string name;
        std::vector<double> times;
        std::vector<std::int64_t> outliers;
    };
    auto middle = minute(1000);
    middle[30] += years20;
    auto last = minute(1000);
    last.back() += years20;
    auto first = minute(1000);
    first.front() -= years20;
    auto gap = minute(1000);
    for (const double t : minute(1000 + 3 * day)) gap.push_back(t);
    auto pair = minute(1000);
    pair[30] += years20;
    pair[31] += years20;
    auto lone = minute(1000);
    lone.push_back(1059 + 3 * day); // a last record alone after a real gap is no different from a damaged one
    std::vector<double> interleaved;
    // Odd positions run two days ahead, so each inner record is far from both its neighbours.
    for (int k = 0; k < 60; ++k) interleaved.push_back(1000 + k + (k % 2 ? 2 * day : 0));
    auto notNumber = minute(1000);
    notNumber[10] = std::nan("");
    // Exactly a day is still near: 1 + day beside 1 passes, while 2 + day beside 1 is a day and a
    // second off and is reported.
    const std::vector<Case> cases = {
        {"one record in the middle 20 years later", middle, {30}},
        {"the last record 20 years later", last, {59}},
        {"the first record 20 years earlier", first, {0}},
        {"two stretches three days apart", gap, {}},
        {"two damaged records side by side", pair, {}},
        {"a last record alone, three days on", lone, {60}},
        {"a time that is not a number", notNumber, {}},
        {"just a day from the record after it", {0, 1, 1 + 2 * day, 1 + day, 2 + day}, {}},
        {"just a day from both", {0, 1, 1 + day, 1, 2}, {}},
        {"a day and a second from both", {0, 1, 2 + day, 1, 2}, {2}},
        {"two records a day apart: no side to tell", {0, 2 * day}, {}},
        {"one record", {5}, {}},
        {"none", {}, {}},
        // Two clocks interleaved: the rule would leave out all but the ends, so it leaves out none.
        {"every other record two days on", interleaved, {}},
        {"two of seven", {0, 3 * day, 1, 2, 8 * day, 3, 4}, {1, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outliersOf(c.times), c.outliers);
    }
}
