/*
 * Compares number, unit, time and channel texts with their exact expected form, down to the minus
 * sign and the dash for values that cannot be shown. One table serves two tests: the first reads
 * it under the current locale, the second under a German one. Failures are traced by the source
 * text of the call, since the rows carry no names.
 */
#include "host/Notation.hpp"

#include "analysis/channels/ChannelInfo.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <locale>
#include <string>
#include <vector>

using namespace veltrane;

namespace {
struct Case {
    std::string call;
    std::string actual;
    std::string expected;
};
} // namespace

// What stands in for NaN depends on the function: mbits keeps its unit after the dash, rate gives
// the dash alone, and duration and offset give zero.
static constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
// The sign matters to seconds: minus infinity is below one second and gives a bare dash, as
// milliseconds does, while plus infinity gives a dash with its unit.
static constexpr double inf = std::numeric_limits<double>::infinity();

// Every text is built when this runs, so that it can run under another locale.
static std::vector<Case> cases() {
    using namespace Notation;
// #call turns the argument into text without running it, and the second use runs it, so a failing
// row shows as, say, decimal(12.50, 2). Commas inside the call's own parentheses do not split the
// macro's arguments.
#define CASE(call, expected) Case{#call, call, expected}
    // Exact ties go to the even digit in decimal (2.5 gives 2, 3.5 gives 4) but away from zero in
    // dBm (-67.5 gives -68, 2.5 gives 3). decimal drops the sign of a rounded zero; fixed keeps
    // it. The unit in rate follows the rounded value: 0.9995 is 999.5 kbit/s, rounds to 1000 and
    // so reads 1 Mbit/s. offset also rounds before it splits: 59.9996 becomes 60.000 and then
    // +1:00.000, whereas duration cuts 59.9 to 59. percent(1e308, 1) overflows when scaled by 100
    // and gives the dash.
    return {
        CASE(decimal(12.50, 2), "12.5"),
        CASE(decimal(3.0, 1), "3"),
        CASE(decimal(-1.25, 1), "\u22121.2"),
        CASE(decimal(notANumber, 1), "\u2013"),
        CASE(decimal(-inf, 1), "\u2013"),
        CASE(decimal(-0.04, 1), "0"),
        CASE(decimal(-0.06, 1), "\u22120.1"),
        CASE(decimal(100, 0), "100"),
        CASE(decimal(-0.4, 0), "0"),
        CASE(decimal(2.5, 0), "2"),
        CASE(decimal(3.5, 0), "4"),
        CASE(decimal(0.125, 2), "0.12"),
        CASE(decimal(0.0001, 2), "0"),
        CASE(decimal(1234567.891, 2), "1234567.89"),
        CASE(decimal(10.0, 3), "10"),

        CASE(fixed(-0.5, 2), "\u22120.50"),
        CASE(fixed(1, 3), "1.000"),
        CASE(fixed(-0.001, 1), "\u22120.0"),
        CASE(fixed(0.5, 0), "0"),
        CASE(fixed(notANumber, 2), "\u2013"),

        CASE(percent(0.125, 1), "12.5%"),
        CASE(percent(-0.001, 1), "\u22120.1%"),
        CASE(percent(1, 0), "100%"),
        CASE(percent(inf, 0), "\u2013"),
        CASE(percent(1e308, 1), "\u2013"),

        CASE(integer(0), "0"),
        CASE(integer(42), "42"),
        CASE(integer(-7), "\u22127"),
        CASE(integer(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"),

        CASE(count(1, "retry"), "1 retry"),
        CASE(count(3, "retry"), "3 retrys"),
        CASE(count(0, "frame"), "0 frames"),
        CASE(count(-1, "frame"), "-1 frames"),

        CASE(dB(12.5), "12.5 dB"),
        CASE(dB(-3.04), "\u22123 dB"),
        CASE(dB(notANumber), "\u2013"),

        CASE(dBm(-67.5), "\u221268 dBm"),
        CASE(dBm(-67.4), "\u221267 dBm"),
        CASE(dBm(2.5), "3 dBm"),
        CASE(dBm(0.4), "0 dBm"),
        CASE(dBm(-0.4), "0 dBm"),
        CASE(dBm(2e9), "\u2013"),
        CASE(dBm(-1e9), "\u2013"),
        CASE(dBm(-inf), "\u2013"),

        CASE(mbits(54), "54 Mbit/s"),
        CASE(mbits(866.66), "866.7 Mbit/s"),
        CASE(mbits(notANumber), "\u2013 Mbit/s"),

        CASE(rate(0.9994), "999 kbit/s"),
        CASE(rate(0.9995), "1 Mbit/s"),
        CASE(rate(0), "0 kbit/s"),
        CASE(rate(0.5), "500 kbit/s"),
        CASE(rate(866.7), "866.7 Mbit/s"),
        CASE(rate(notANumber), "\u2013"),

        CASE(watts(100), "0.1 W"),
        CASE(watts(1500), "1.5 W"),
        CASE(watts(inf), "\u2013 W"),

        CASE(milliseconds(0.012), "12 ms"),
        CASE(milliseconds(0.0025), "2 ms"),
        CASE(milliseconds(-0.0004), "\u22120 ms"),
        CASE(milliseconds(-0.0123), "\u221212 ms"),
        CASE(milliseconds(-1e307), "\u2013"),
        CASE(milliseconds(notANumber), "\u2013"),

        CASE(seconds(0.5), "500 ms"),
        CASE(seconds(0.9994), "999 ms"),
        CASE(seconds(0.9995), "1 s"),
        CASE(seconds(2.5), "2.5 s"),
        CASE(seconds(-2), "\u22122000 ms"),
        CASE(seconds(notANumber), "\u2013 s"),
        CASE(seconds(inf), "\u2013 s"),
        CASE(seconds(-inf), "\u2013"),

        CASE(duration(59.9), "59 s"),
        CASE(duration(60), "1 min 0 s"),
        CASE(duration(184), "3 min 4 s"),
        CASE(duration(3600), "1 h 00 min"),
        CASE(duration(3900), "1 h 05 min"),
        CASE(duration(90000), "25 h 00 min"),
        CASE(duration(172799), "47 h 59 min"),
        CASE(duration(172800), "2 d 0 h 00 min"),
        CASE(duration(1766998850), "20451 d 9 h 00 min"),
        CASE(duration(-5), "0 s"),
        CASE(duration(notANumber), "0 s"),

        CASE(elapsed(90), "90 s"),
        CASE(elapsed(119), "119 s"),
        CASE(elapsed(120), "2 min"),
        CASE(elapsed(3599), "59 min"),
        CASE(elapsed(3600), "1 h 00 min"),
        CASE(elapsed(86399), "23 h 59 min"),
        CASE(elapsed(86400), "1 d 0 h"),
        CASE(elapsed(183600), "2 d 3 h"),
        CASE(elapsed(-1), "0 s"),

        CASE(offset(0), "+0:00.000"),
        CASE(offset(59.9996), "+1:00.000"),
        CASE(offset(245.2567), "+4:05.257"),
        CASE(offset(3725.5), "+1:02:05.500"),
        CASE(offset(0.0005), "+0:00.001"),
        CASE(offset(3599.9994), "+59:59.999"),
        CASE(offset(-3), "+0:00.000"),
        CASE(offset(notANumber), "+0:00.000"),

        CASE(channelText(Band::ghz5, 36, 80, false), "5 GHz ch 36, 80 MHz"),
        CASE(channelText(Band::ghz24, 6, 20, true), "2.4 GHz ch 6"),
        CASE(channelText(Band::ghz6, 5, 160, false), "6 GHz ch 5, 160 MHz"),
        CASE(channelText(std::nullopt, 7, 20, true), "ch 7"),
        CASE(channelText(std::nullopt, 7, 40, false), "ch 7, 40 MHz"),

        CASE(frequencyChannelText(5180), "5 GHz ch 36"),
        CASE(frequencyChannelText(2484), "2.4 GHz ch 14"),
        CASE(frequencyChannelText(2412), "2.4 GHz ch 1"),
        CASE(frequencyChannelText(5935), "6 GHz ch 2"),
        CASE(frequencyChannelText(7125), "6 GHz ch 235"),
        CASE(frequencyChannelText(0), "unknown link"),
        CASE(frequencyChannelText(2400), "2400 MHz"),
        CASE(frequencyChannelText(5000), "5000 MHz"),

        CASE(channelInfoText(ChannelInfo::make(Band::ghz5, 36, 80), true), "5 GHz ch 36, 80 MHz"),
        CASE(channelInfoText(ChannelInfo::make(Band::ghz5, 36, 80), false), "5 GHz ch 36"),
        CASE(channelInfoText(ChannelInfo::make(Band::ghz24, 11, 20), true), "2.4 GHz ch 11, 20 MHz"),
    };
#undef CASE
}

static void expectAll() {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(Notation, Texts) {
    EXPECT_EQ(Notation::minusSign, "\u2212");
    expectAll();
}

TEST(Notation, TextsIgnoreTheLocale) {
    // setlocale returns a pointer into storage that a later call may change, so the name is
    // copied.
    const std::string savedC = std::setlocale(LC_ALL, nullptr);
    const std::locale savedGlobal;
    // Tried first: on failure it changes nothing and the test can leave, whereas std::locale
    // throws for a name it does not know.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    // C functions follow setlocale and new C++ streams the global std::locale, so both are
    // switched; a number formatted through either would show 12,5 for 12.5.
    std::locale::global(std::locale("de_DE.UTF-8"));
    expectAll();
    std::locale::global(savedGlobal);
    // Restored last, because std::locale::global also sets the C locale when the locale it gets
    // has a name.
    std::setlocale(LC_ALL, savedC.c_str());
}
