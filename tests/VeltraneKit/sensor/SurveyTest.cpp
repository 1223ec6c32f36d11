#include "sensor/Survey.hpp"

#include "host/Error.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace veltrane {
namespace {

SurveyScan scan(int frequency, std::optional<int> noise, std::optional<std::int64_t> active,
                std::optional<std::int64_t> busy, std::int64_t number, double time = 0) {
    return SurveyScan{frequency, noise, active, busy, std::nullopt, std::nullopt, number, time};
}

TEST(SurveyScanTest, Parse) {
    struct Case {
        const char* line;
        std::optional<SurveyScan> expected;
    };
    const Case cases[] = {
        {"survey freq=5180 noise=-92 active=101 busy=12 rx=3 tx=0 scan=1 ts=1760000000.123",
         SurveyScan{5180, -92, 101, 12, 3, 0, 1, 1760000000.123}},
        {"survey freq=2412 noise=none active=none busy=none rx=none tx=none scan=7 ts=5",
         SurveyScan{2412, {}, {}, {}, {}, {}, 7, 5}},
        {"survey freq=2412 noise=-9x active=1e3 scan=2 ts=5", SurveyScan{2412, {}, {}, {}, {}, {}, 2, 5}},
        {"survey state=start phy=phy2 addr=none channels=2 interval_ms=700 ts=1.000", std::nullopt},
        {"survey state=end scans=2 failed=0 ts=2.000", std::nullopt},
        {"survey freq=5180 noise=-92 scan=1", std::nullopt},
        {"survey freq=5180 ts=1 scan=one", std::nullopt},
        {"scan ok=0 scan=3 error=Device_busy ts=1.000", std::nullopt},
        {"hop freq=5180 scan=1 ts=1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(SurveyScan::parse(c.line), c.expected);
    }
}

TEST(SurveyScanTest, BusyShare) {
    EXPECT_EQ(scan(1, {}, 100, 25, 1).busyShare(), 0.25);
    EXPECT_EQ(scan(1, {}, 100, 150, 1).busyShare(), 1.0);
    EXPECT_EQ(scan(1, {}, 0, 10, 1).busyShare(), std::nullopt);
    EXPECT_EQ(scan(1, {}, std::nullopt, 10, 1).busyShare(), std::nullopt);
    EXPECT_EQ(scan(1, {}, 10, std::nullopt, 1).busyShare(), std::nullopt);
}

TEST(SurveyScanTest, JSONForm) {
    const SurveyScan full{5180, -92, 101, 12, 3, 0, 1, 1760000000.123};
    const nlohmann::json j = full;
    EXPECT_EQ(j.dump(), R"({"active":101,"busy":12,"frequency":5180,"noise":-92,"receive":3,"scan":1,)"
                        R"("time":1760000000.123,"transmit":0})");
    EXPECT_EQ(j.get<SurveyScan>(), full);

    const SurveyScan bare{2412, {}, {}, {}, {}, {}, 2, 5.5};
    EXPECT_EQ(nlohmann::json(bare).dump(), R"({"frequency":2412,"scan":2,"time":5.5})");
    EXPECT_EQ(nlohmann::json::parse(R"({"frequency":2412,"scan":2,"time":5.5,"extra":[1],"noise":null})").get<SurveyScan>(),
              bare);

    for (const char* text : {R"({"scan":2,"time":5.5})", R"({"frequency":2412,"time":5.5})",
                             R"({"frequency":2412,"scan":2})", R"({"frequency":"2412","scan":2,"time":1})",
                             R"({"frequency":99999999999,"scan":2,"time":1})", "[]"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(nlohmann::json::parse(text).get<SurveyScan>(), JSONDecodingError);
    }

    const SurveySeries series{{full, bare}};
    const nlohmann::json s = series;
    ASSERT_TRUE(s.contains("scans"));
    EXPECT_EQ(s.size(), 1u);
    EXPECT_EQ(s.get<SurveySeries>(), series);
}

TEST(SurveyReadingTest, BusyShareAndQuietNoise) {
    // Odd scans -95, -93, -90, -91 (lower median -93), even -97, -96 (lower median -97).
    const std::vector<SurveyScan> quiet = {
        scan(5180, -95, 100, 10, 1), scan(5180, -93, 100, 10, 3), scan(5180, -90, 100, 10, 5),
        scan(5180, -91, 100, 10, 7), scan(5180, -97, 100, 10, 2), scan(5180, -96, 100, 10, 4),
    };
    const auto reading = SurveyReading::make(5180, quiet, 0.5);
    ASSERT_TRUE(reading);
    EXPECT_EQ(*reading, (SurveyReading{5180, 6, 0.1, -97}));

    auto oddOnly = std::vector<SurveyScan>(quiet.begin(), quiet.begin() + 4);
    EXPECT_EQ(SurveyReading::make(5180, oddOnly, 0.5)->noise, -93);

    // The threshold is inclusive: a share of exactly 0.5 is quiet, 0.51 is not.
    EXPECT_EQ(SurveyReading::make(1, {scan(1, -80, 100, 50, 1)}, 0.5)->noise, -80);
    EXPECT_EQ(SurveyReading::make(1, {scan(1, -80, 100, 51, 1)}, 0.5)->noise, std::nullopt);

    // Active 0 adds busy time but no active time; with no active time at all the share is absent.
    const auto mixed = SurveyReading::make(1, {scan(1, -90, 100, 20, 1), scan(1, -70, 0, 30, 2)}, 0.5);
    EXPECT_EQ(mixed->busyShare, 0.5);
    EXPECT_EQ(mixed->noise, -90) << "a scan without active time is never quiet";
    const auto idle = SurveyReading::make(1, {scan(1, -90, 0, 20, 1), scan(1, {}, {}, {}, 2)}, 0.5);
    EXPECT_EQ(*idle, (SurveyReading{1, 2, std::nullopt, std::nullopt}));
    EXPECT_EQ(SurveyReading::make(1, {scan(1, -90, 10, 150, 1)}, 0.5)->busyShare, 1.0);

    EXPECT_EQ(SurveyReading::make(5180, {}, 0.5), std::nullopt);
}

TEST(SurveySeriesTest, SelectsByChannelAndTime) {
    const SurveySeries series{{scan(5180, -90, 100, 10, 1, 10), scan(2412, -80, 100, 90, 1, 10),
                               scan(5180, -92, 100, 20, 2, 20), scan(5180, -94, 100, 30, 3, 30),
                               scan(5180, -99, 100, 40, 4, 31)}};
    EXPECT_EQ(series.frequencies(), (std::vector<int>{2412, 5180}));
    EXPECT_EQ(series.scansUpTo(20).size(), 3u);
    EXPECT_EQ(series.scansUpTo(9).size(), 0u);
    const auto reading = series.reading(5180, 10, 30, 0.5);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->scans, 3) << "both ends of the stretch are included";
    EXPECT_DOUBLE_EQ(*reading->busyShare, 0.2);
    EXPECT_EQ(reading->noise, -94); // odd scans -90 and -94 give -94, the even one -92
    EXPECT_EQ(series.reading(5500, 0, 100, 0.5), std::nullopt);
}

TEST(SurveyPlanTest, ChannelsBelowTheHighestFrequency) {
    EXPECT_EQ(SurveyPlan::channels({5180, 2412, 5180, 5955, 5925, 5885}), (std::vector<int>{2412, 5180, 5885}));
    EXPECT_EQ(SurveyPlan::channels({5924}), (std::vector<int>{5924}));
    EXPECT_EQ(SurveyPlan::channels({}), (std::vector<int>{}));
}

} // namespace
} // namespace veltrane
