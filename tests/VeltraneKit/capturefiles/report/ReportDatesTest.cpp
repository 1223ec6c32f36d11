/*
 * Checks how the report writes times: seconds since 1970 and a zone name become a timestamp, a
 * zone text with its UTC offset, or a custom pattern. One table of cases is run under the default
 * locale and again under a German one, so the decimal separator must not follow the locale. Times
 * outside years 1 to 9999 give a dash.
 */
#include "capturefiles/report/ReportDates.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

using namespace veltrane::SessionReport;

namespace {

struct DateCase {
    const char* zone;
    double time;
    const char* stamp;
    const char* zoneText;
};

// 2026-03-29 01:00:00 UTC is when Amsterdam moves from +01:00 to +02:00.
constexpr double amsterdamSpring = 1774746000.0;

// The case at -0.25 s must round down to the second before and show .750. Around the Amsterdam
// change, one millisecond moves the clock from 01:59:59.999 to 03:00.
const DateCase dateCases[] = {
    {"UTC", 0.0, "1970-01-01 00:00:00.000", "UTC, UTC+00:00"},
    {"UTC", 1700000000.123, "2023-11-14 22:13:20.123", "UTC, UTC+00:00"},
    {"UTC", -0.25, "1969-12-31 23:59:59.750", "UTC, UTC+00:00"},
    {"Europe/Amsterdam", amsterdamSpring - 0.001, "2026-03-29 01:59:59.999", "Europe/Amsterdam, UTC+01:00"},
    {"Europe/Amsterdam", amsterdamSpring, "2026-03-29 03:00:00.000", "Europe/Amsterdam, UTC+02:00"},
    {"Asia/Kolkata", 1700000000.5, "2023-11-15 03:43:20.500", "Asia/Kolkata, UTC+05:30"},
    {"America/St_Johns", 1700000000.0, "2023-11-14 18:43:20.000", "America/St_Johns, UTC-03:30"},
};

void expectDates() {
    for (const auto& c : dateCases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.time));
        EXPECT_EQ(timestamp(c.zone, c.time), c.stamp);
        EXPECT_EQ(zoneText(c.zone, c.time), c.zoneText);
    }
}

} // namespace

TEST(ReportDatesTest, TimestampsAndOffsetsByZone) {
    expectDates();
}

TEST(ReportDatesTest, ALocaleWithADecimalCommaChangesNothing) {
    // Copied into a string, because the next setlocale call may overwrite the buffer this pointer
    // refers to.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    expectDates();
    // The locale belongs to the whole process, so later tests need it back.
    std::setlocale(LC_ALL, before.c_str());
}

TEST(ReportDatesTest, PatternsOfTheReport) {
    const auto minutes = formatter("yyyy-MM-dd HH:mm", "Europe/Amsterdam");
    // 59.9 s are cut off, not rounded up to 03:01.
    EXPECT_EQ(minutes(amsterdamSpring + 59.9), "2026-03-29 03:00");
    const auto clock = formatter("HH:mm:ss", "Asia/Kolkata");
    const auto copy = clock;
    EXPECT_EQ(copy(1700000000.0), "03:43:20");
    EXPECT_EQ(clock(1700000000.0), "03:43:20");
}

TEST(ReportDatesTest, TimesOutsideTheCalendarGiveADash) {
    // The last two lie one second outside the limits that the checks at the end still accept.
    const double times[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), 1e300, -1e300, 253402300800.0,
                            -62135596801.0};
    for (const double t : times) {
        EXPECT_EQ(timestamp("UTC", t), "\u2013") << t;
        EXPECT_EQ(zoneText("UTC", t), "UTC, UTC\u2013") << t;
    }
    EXPECT_EQ(timestamp("UTC", 253402300799.0), "9999-12-31 23:59:59.000");
    EXPECT_EQ(timestamp("UTC", -62135596800.0), "0001-01-01 00:00:00.000");
}
