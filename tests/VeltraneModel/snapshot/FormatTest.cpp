/*
 * Compares the texts of Format and FormatterCache with fixed strings and with each other.
 * expectTexts() runs the shared tables, once under the locale the tests start in and once under a
 * German one, so a formatter that follows the locale shows up as a changed separator. The range
 * tests cover times too large to write, which give the same dash as a missing value. The cache
 * tests check that one formatter is made per zone, also when threads ask together, and that the
 * cache's own timeOfDay agrees with the formatter's text.
 */
#include "snapshot/Format.hpp"
#include "snapshot/FormatterCache.hpp"

#include "analysis/channels/ChannelInfo.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace veltrane {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// 2026-03-29 01:00:00 UTC: Amsterdam moves from +01:00 to +02:00.
constexpr double amsterdamSpring = 1774746000.0;

// Holds a text already made, not a call to make later, so the locale in force when the row is
// built is the one tested.
struct TextCase {
    std::string got;
    std::string expected;
};

// Every text of the own formatting, as the Part's cases give them.
std::vector<TextCase> textCases() {
    // The rows are built on each call; a static table would keep the texts of the first locale.
    // Hours run to 47:59:59 and days start at 172800 s: 1766998850 s is 20451 days and 32450 s, or
    // 9:00:50. Format::integer writes a plain hyphen, whereas number, dBm and plainInteger write
    // U+2212. -66.5 dBm rounds away from zero to -67, and pairs() drops both absent and empty
    // values.
    return {
        {Format::seconds(9.94), "9.9 s"},
        {Format::seconds(9.95), "10 s"},
        {Format::seconds(0), "0.0 s"},
        {Format::seconds(nan), "\u2013"},
        {Format::duration(-3), "0:00"},
        {Format::duration(5), "0:05"},
        {Format::duration(59.9), "0:59"},
        {Format::duration(3599), "59:59"},
        {Format::duration(3600), "1:00:00"},
        {Format::duration(3789), "1:03:09"},
        {Format::duration(172799), "47:59:59"},
        {Format::duration(172800), "2 d 0:00:00"},
        {Format::duration(1766998850), "20451 d 9:00:50"},
        {Format::number(2.0), "2"},
        {Format::number(-2.0), "\u22122"},
        {Format::number(-0.0), "0"},
        {Format::number(2.5), "2.5"},
        {Format::number(-2.5), "\u22122.5"},
        {Format::number(1e15), "1e+15"},
        {Format::number(0.00001), "1e\u221205"},
        {Format::number(123456.7), "123457"},
        {Format::number(nan), "\u2013"},
        {Format::number(-inf), "\u2013"},
        {Format::integer(std::nullopt), "\u2013"},
        {Format::integer(0), "0"},
        {Format::integer(999), "999"},
        {Format::integer(1234567), "1,234,567"},
        {Format::integer(-1234), "-1,234"},
        {Format::integer(std::numeric_limits<std::int64_t>::min()), "-9,223,372,036,854,775,808"},
        {Format::dBm(-67), "\u221267 dBm"},
        {Format::dBm(-66.5), "\u221267 dBm"},
        {Format::dBm(std::optional<double>()), "\u2013"},
        {Format::dBm(nan), "\u2013"},
        {Format::percent(0.125, 1), "12.5%"},
        {Format::percent(std::nullopt, 1), "\u2013"},
        {Format::pairs({{"BSSID", "aa:bb"}, {"Channel", std::nullopt}, {"Signal", ""}, {"Security", "WPA3"}}),
         "BSSID aa:bb, Security WPA3"},
        {Format::pairs({}), ""},
        {Format::yesNo(true), "yes"},
        {Format::requirement(true, true), "required"},
        {Format::requirement(false, true), "capable"},
        {Format::requirement(false, false), "no"},
        {Format::direction(Direction::uplink), "Uplink"},
        {Format::channel(ChannelInfo::make(Band::ghz5, 36, 80), true), "5 GHz ch 36, 80 MHz"},
        {Format::channel(ChannelInfo::make(Band::ghz5, 36, 80), false), "5 GHz ch 36"},
        {Format::channelText(Band::ghz24, 6, std::nullopt), "2.4 GHz ch 6"},
        {Format::plainInteger(-3), "\u22123"},
    };
}

struct ClockCase {
    const char* zone;
    double time;
    const char* timeOfDay;
    const char* clockTime;
    const char* clockMicros;
};

const ClockCase clockCases[] = {
    {"UTC", 0, "00:00:00.000", "00:00:00", "00:00:00.000000"},
    {"UTC", 0.5, "00:00:00.500", "00:00:00", "00:00:00.500000"},
    {"UTC", 12.0000004, "00:00:12.000", "00:00:12", "00:00:12.000000"},
    {"UTC", 12.9999996, "00:00:13.000", "00:00:13", "00:00:13.000000"},
    {"UTC", 1700000000.123456, "22:13:20.123", "22:13:20", "22:13:20.123456"},
    {"UTC", -0.25, "23:59:59.750", "23:59:59", "23:59:59.750000"},
    {"Europe/Amsterdam", amsterdamSpring - 0.0005, "01:59:59.999", "01:59:59", "01:59:59.999500"},
    {"Europe/Amsterdam", amsterdamSpring, "03:00:00.000", "03:00:00", "03:00:00.000000"},
    {"Asia/Kolkata", 1700000000.5, "03:43:20.500", "03:43:20", "03:43:20.500000"},
};

void expectTexts() {
    for (const auto& c : textCases()) EXPECT_EQ(c.got, c.expected);
    for (const auto& c : clockCases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.time));
        EXPECT_EQ(Format::timeOfDay(c.zone, c.time), c.timeOfDay);
        EXPECT_EQ(Format::clockTime(c.zone, c.time), c.clockTime);
        EXPECT_EQ(Format::clockMicros(c.zone, c.time), c.clockMicros);
    }
    // The date is the zone's own: in UTC this moment is still 22:13:20 on the 14th.
    EXPECT_EQ(Format::timestamp("Asia/Kolkata", 1700000000.5), "2023-11-15 03:43:20.500");
}

TEST(FormatTest, TextsOfTheCases) { expectTexts(); }

TEST(FormatTest, AGermanLocaleChangesNoDigit) {
    // Copied into a string because a later setlocale call may overwrite the text it returned.
    const std::string savedC = std::setlocale(LC_ALL, nullptr);
    const std::locale savedGlobal;
    // A failed setlocale changes nothing, so skipping here leaves no locale to restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    std::locale::global(std::locale("de_DE.UTF-8"));
    expectTexts();
    // Setting a named global C++ locale also sets the C locale, so the saved C locale is restored
    // last.
    std::locale::global(savedGlobal);
    std::setlocale(LC_ALL, savedC.c_str());
}

TEST(FormatTest, TimesAndDurationsOutsideTheRangeAreMissing) {
    // 9.3e12 s is 9.3e18 microseconds, just past what a signed 64-bit integer holds (about
    // 9.22e18).
    for (const double t : {nan, inf, -inf, 1e300, -1e300, 9.3e12, -9.3e12}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(Format::clockMicros("UTC", t), "\u2013");
        EXPECT_EQ(Format::duration(t), "\u2013");
        EXPECT_EQ(Format::timeOfDay("UTC", t), "\u2013");
        EXPECT_EQ(Format::clockTime("UTC", t), "\u2013");
    }
    // Inside the 64-bit range but beyond the calendar's years.
    EXPECT_EQ(Format::clockMicros("UTC", 9e12), "\u2013");
    // A duration needs no calendar, so it is still written: 9e12 s is 104166666 days and 57600 s.
    EXPECT_EQ(Format::duration(9e12), "104166666 d 16:00:00");
}

TEST(FormatTest, TheCurrentZoneIsICUsDefault) {
    // The tests run under TZ=UTC; ICU names that zone by its own identifier.
    const auto zone = Format::currentZone();
    EXPECT_FALSE(zone.empty());
    EXPECT_EQ(Format::timeOfDay(zone, 3600), Format::timeOfDay("UTC", 3600));
}

TEST(FormatterCacheTest, OneFormatterPerZoneIdentifier) {
    FormatterCache cache;
    const auto& utc = cache.formatter("UTC");
    // A separate string with the same characters must find the same formatter, so the lookup goes
    // by content, not by address.
    EXPECT_EQ(&cache.formatter(std::string("UTC")), &utc);
    EXPECT_EQ(cache.made(), 1u);
    EXPECT_NE(&cache.formatter("Asia/Kolkata"), &utc);
    EXPECT_EQ(cache.made(), 2u);
    // The reference taken before the second zone was added is still used here, so the cache must
    // not move or replace a formatter when it grows.
    EXPECT_EQ(utc.text(0.5), "00:00:00.500");
}

TEST(FormatterCacheTest, TheOffsetPathWritesWhatTheFormatterWrites) {
    FormatterCache cache;
    // Zones of half- and quarter-hour offsets, a half-hour summer time, southern summers, an
    // unknown identifier (UTC); times around their changes and spread over the years the offset
    // path covers, and just outside them.
    const std::vector<std::string> zones{"UTC", "Europe/Amsterdam", "America/St_Johns", "Asia/Kathmandu",
                                         "Australia/Lord_Howe", "Pacific/Chatham", "America/Santiago", "No/Such_Zone"};
    std::vector<double> times{0, 0.0005, 0.9999, amsterdamSpring - 0.001, amsterdamSpring, 4102444799.999,
                              4102444800.0, -0.001, -86400.5};
    // A fixed seed makes a failure repeat on the next run.
    std::mt19937_64 random(73);
    std::uniform_real_distribution<double> anyTime(0, 4102444800.0);
    // Each time is a whole millisecond plus 0, 0.4 or 0.8 ms. With 0.8 ms, a path that rounds
    // would differ from one that cuts.
    for (int i = 0; i < 2000; ++i) times.push_back(std::round(anyTime(random) * 1000) / 1000 + 0.0004 * (i % 3));
    for (const auto& zone : zones) {
        SCOPED_TRACE(zone);
        const auto& formatter = cache.formatter(zone);
        // Four decimals in the message keep the added 0.4 or 0.8 ms visible.
        for (const double time : times) EXPECT_EQ(cache.timeOfDay(zone, time), formatter.text(time)) << fmt::format("{:.4f}", time);
    }
}

TEST(FormatterCacheTest, ThreadsAskingForOneZoneShareOneFormatter) {
    FormatterCache cache;
    // Both vectors have their full size before a thread starts, and each thread writes only its
    // own index, so they need no lock.
    std::vector<std::string> texts(16);
    std::vector<const SessionReport::DateFormatter*> formatters(16);
    {
        // The jthreads join when this block ends, so the checks after it read finished results.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < 16; ++i)
            threads.emplace_back([&, i] {
                const auto& formatter = cache.formatter("Europe/Amsterdam");
                formatters[i] = &formatter;
                // The repeated calls make threads use the shared formatter at the same time; each
                // round writes the same text.
                for (int k = 0; k < 200; ++k) texts[i] = formatter.text(amsterdamSpring + static_cast<double>(i));
            });
    }
    EXPECT_EQ(cache.made(), 1u);
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(formatters[i], formatters[0]);
        EXPECT_EQ(texts[i], "03:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".000");
    }
}

} // namespace
} // namespace veltrane
