#include "sensor/ClockModel.hpp"

#include "host/Error.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace veltrane {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// offset, measuredAt: sensor time = measuredAt + offset.
ClockOffset at(double measuredAt, double offset, double uncertainty = 0.01) { return {offset, uncertainty, measuredAt}; }

TEST(ClockModelTest, OffsetAtSensorTime) {
    // Sensor times 1002, 1102 (offset 2 then 2), 1203 (offset 3), 1303 (offset 3), 1405.
    const ClockModel model({at(1000, 2), at(1100, 2), at(1200, 3), at(1300, 3), at(1400, 5)});
    struct Case {
        double t;
        double offset;
    };
    const Case cases[] = {
        {0, 2},           // before the first: its offset, no extrapolation
        {1002, 2},        // exactly at a measurement
        {1152.5, 2.5},    // halfway between 1102 and 1203
        {1203, 3},
        {1354, 4},        // halfway between 1303 and 1405
        {1405, 5},
        {1e12, 5},        // after the last: its offset
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        ASSERT_TRUE(model.offsetAtSensorTime(c.t));
        EXPECT_DOUBLE_EQ(*model.offsetAtSensorTime(c.t), c.offset);
    }
}

TEST(ClockModelTest, EqualSensorTimesJump) {
    // Stored as given: sensor times 0, 20, 20, 40 with offsets 0, 0, 5, 0.
    ClockModel pair;
    pair.measurements = {{0, 0, 0}, {0, 0, 20}, {5, 0, 15}, {0, 0, 40}};
    EXPECT_EQ(pair.offsetAtSensorTime(20), 0.0); // the earlier of the two
    EXPECT_NEAR(*pair.offsetAtSensorTime(20.001), 5.0 - 0.00025, 1e-9); // from the later one on
    ClockModel lastPair;
    lastPair.measurements = {{0, 0, 0}, {0, 0, 20}, {5, 0, 15}}; // the later one is the last
    EXPECT_EQ(lastPair.offsetAtSensorTime(20), 5.0);
}

TEST(ClockModelTest, EmptyAndSingle) {
    const ClockModel empty;
    EXPECT_EQ(empty.offsetAtSensorTime(5), std::nullopt);
    EXPECT_EQ(empty.macTime(5), 5);
    EXPECT_EQ(empty.sensorTime(5), 5);
    EXPECT_EQ(empty.largestUncertainty(), std::nullopt);

    const ClockModel one({at(1000, -1.5, 0.02)});
    for (const double t : {0.0, 998.5, 5000.0}) {
        EXPECT_EQ(one.offsetAtSensorTime(t), -1.5);
        EXPECT_EQ(one.macTime(t), t + 1.5);
        EXPECT_EQ(one.sensorTime(t), t - 1.5);
    }
    EXPECT_EQ(one.largestUncertainty(), 0.02);
}

TEST(ClockModelTest, ConversionsBothWays) {
    const ClockModel model({at(1000, 10, 0.004), at(2000, 20, 0.03), at(3000, 20, 0.001)});
    EXPECT_EQ(model.largestUncertainty(), 0.03);
    // Sensor 1515 lies halfway between 1010 and 2020: offset 15, so Mac 1500.
    EXPECT_DOUBLE_EQ(model.macTime(1515), 1500);
    // Mac 1500: estimated at sensor 1510 with the first offset, where the offset is 10 + 500/1010 × 10.
    EXPECT_DOUBLE_EQ(model.sensorTime(1500), 1500 + 10 + 500.0 / 1010 * 10);
}

TEST(ClockModelTest, NaNGivesSomeResult) {
    const ClockModel model({at(1000, 10), at(2000, 20)});
    EXPECT_TRUE(model.offsetAtSensorTime(nan));
    (void)model.macTime(nan);
    (void)model.sensorTime(nan);
    // A NaN among the stored measurements does not break the lookups either.
    ClockModel stored;
    stored.measurements = {at(1000, nan), at(nan, 1), at(3000, 2)};
    for (const double t : {0.0, 1500.0, 2500.0, 1e10, nan}) {
        (void)stored.offsetAtSensorTime(t);
        (void)stored.macTime(t);
        (void)stored.sensorTime(t);
    }
    ClockModel sorted({at(nan, 1), at(3000, 2), at(1000, 3)});
    EXPECT_EQ(sorted.measurements[0].offset, 3);
    EXPECT_EQ(sorted.measurements[1].offset, 2);
}

TEST(ClockModelTest, SortIsStableAndAddKeepsOrder) {
    ClockModel model({at(30, 1), at(10, 2), at(20, 3), at(10, 4)});
    std::vector<double> offsets;
    for (const auto& m : model.measurements) offsets.push_back(m.offset);
    EXPECT_EQ(offsets, (std::vector<double>{2, 4, 3, 1}));
    model.add(at(15, 5));
    model.add(at(10, 6));
    offsets.clear();
    for (const auto& m : model.measurements) offsets.push_back(m.offset);
    EXPECT_EQ(offsets, (std::vector<double>{2, 4, 6, 5, 3, 1}));
}

TEST(ClockModelTest, JSON) {
    const ClockModel model({at(1700000000.25, -0.5, 0.002), at(1700000060.5, 0.125, 0.001)});
    const nlohmann::json j = model;
    EXPECT_EQ(j, nlohmann::json::parse(R"({"measurements":[
        {"offset":-0.5,"uncertainty":0.002,"measuredAt":1700000000.25},
        {"offset":0.125,"uncertainty":0.001,"measuredAt":1700000060.5}]})"));
    EXPECT_EQ(j.get<ClockModel>(), model);

    // Stored order is kept, other keys ignored.
    const auto stored = nlohmann::json::parse(R"({"measurements":[
        {"offset":1,"uncertainty":0,"measuredAt":20,"extra":true},
        {"offset":2,"uncertainty":0,"measuredAt":10}], "other": 1})").get<ClockModel>();
    ASSERT_EQ(stored.measurements.size(), 2u);
    EXPECT_EQ(stored.measurements[0].measuredAt, 20);
    EXPECT_EQ(nlohmann::json::parse(R"({"measurements":[]})").get<ClockModel>(), ClockModel{});

    for (const char* bad : {R"({})", R"({"measurements":[{"offset":1,"uncertainty":0}]})",
                            R"({"measurements":[{"offset":"1","uncertainty":0,"measuredAt":1}]})",
                            R"({"measurements":{}})", R"([])"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(nlohmann::json::parse(bad).get<ClockModel>(), JSONDecodingError);
    }
}

} // namespace
} // namespace veltrane
