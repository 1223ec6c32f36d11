// Every parser of sensor lines over random, cut and hostile input: each gives a value or nothing,
// never a crash, and a value it gives holds only what the line said.

#include "sensor/CaptureStatus.hpp"
#include "sensor/KeyValueLine.hpp"
#include "sensor/RecordListing.hpp"
#include "sensor/SensorClaim.hpp"
#include "sensor/SensorCommand.hpp"
#include "sensor/SensorFailure.hpp"
#include "sensor/SensorLink.hpp"
#include "sensor/SensorStatus.hpp"
#include "sensor/Survey.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace veltrane {
namespace {

// The last test picks seeds by index, so add new ones at the end. The adjacent literals of the
// radio entry join into one text of four lines.
const std::vector<std::string> seeds = {
    "start iface=capA insns=97 kernel_filter=yes usb=5000",
    "stats ts=1760000000.123 recv=812 drop=0 ifdrop=0 ifrx=90314 written=812 utrunc=0 bad=0",
    "end ts=1760000000.123 recv=99999999999999999999999 drop=-1e400 written=1e309",
    "hop role=capA freq=5180 width=80 center1=5210 ok=0 error=busy ts=1760000000.123",
    "claim held=1 session=s host=h since=1e400 recorder=1",
    "record session=s state=ended reason=x ended=nan cause=dropped-eof",
    "file session=s role=capA name=capA-1760000000250.pcap size=18446744073709551616 sha256=aa",
    "part session=s role=capB name=capB-1.pcap.part size=-9223372036854775809",
    "log session=s name=record.log size=9223372036854775807",
    "survey freq=5180 noise=-92 active=101 busy=12 rx=3 tx=0 scan=1 ts=inf",
    "survey freq=2147483648 noise=-2147483649 active=9223372036854775807 busy=9223372036854775807 scan=1 ts=1",
    "\xff\xfe \xc3( k=\xed\xa0\x80 =\x80",
    "radio role=capA mac=00:0a present=1 phy=phy0 usb=2-1 speed=99999999999 controller=x iface=capA type=monitor "
    "freq=-5180 width=+80 center1=5210\ncheck name=rfkill ok=0 blocked=capA:soft,,capB:hard\n"
    "sensor version=a interface=2147483648 install=incomplete\nlink speed=+-100",
    "power undervoltage=1 throttled=0xffffffffffffffff ext5v=nan battery=1 cell=-inf soc=101 mains=1",
};

// Feeds one text to every parser.
void parseEverywhere(const std::string& text) {
    // Keys and values are views, so they must lie within the given text. The start of the key and
    // the end of the value are compared with its two ends.
    const auto kv = parseKeyValueLine(text);
    for (const auto& [key, value] : kv.fields) {
        EXPECT_GE(key.data(), text.data());
        EXPECT_LE(value.data() + value.size(), text.data() + text.size());
    }
    const auto status = CaptureStatus::parse(text);
    // A line that falls back to a message must keep its bytes unchanged, whatever they are.
    if (const auto* message = std::get_if<CaptureStatus::Message>(&status.value)) {
        EXPECT_EQ(message->text, text);
    }
    (void)SweepHop::parse(text);
    (void)SensorHolder::parse(text);
    (void)SensorHolder::fromOutput(text);
    if (const auto listing = RecordListing::parse(text)) {
        // Names that get through must have the form of a recording file, since callers build local
        // paths from them.
        for (const auto& file : listing->files) EXPECT_TRUE(isRecordingFileName(file.name));
    }
    (void)RecordListing::parseSessions(text);
    const SensorStatus report(text);
    (void)report.onlyNeedsUp();
    for (const auto& check : report.checks) (void)check.fixedByUp();
    EXPECT_LE(report.usbSpeeds().size(), 2u);
    // Whatever a failed command printed, the description of the failure must have some text.
    EXPECT_FALSE(SensorFailure(SensorError::commandFailed("veltrane-radio status", 1, text)).description().empty());
    if (const auto power = SensorPower::parse(text)) {
        // A number such as `nan` or `-inf` must be dropped by the parser, so a value that is
        // present is finite.
        if (power->input) { EXPECT_TRUE(std::isfinite(*power->input)); }
        if (power->battery && power->battery->cell) { EXPECT_TRUE(std::isfinite(*power->battery->cell)); }
        if (power->throttled) { EXPECT_GE(*power->throttled, 0); }
        (void)power->summary();
        (void)power->batteryWarning();
    }
    // A scan without a usable time is no scan at all. The share is checked from above because the
    // busy time in a line may exceed the active time.
    if (const auto scan = SurveyScan::parse(text)) {
        EXPECT_TRUE(std::isfinite(scan->time));
        if (const auto share = scan->busyShare()) {
            EXPECT_LE(*share, 1.0);
        }
    }
}

// Runs the seeds cut at each length from empty to complete, then with one to six random edits. The
// generator has a fixed seed, so a failing text comes up again on the next run.
TEST(LineParsersFuzzTest, SeedsCutAndMutated) {
    std::mt19937 random(20251009);
    // Digits, signs, exponent letters and separators are frequent here, so edits tend to bend
    // numbers and move piece or line borders. The last two characters are bytes that are not valid
    // UTF-8 on their own.
    const std::string alphabet = "= -.0123456789eE+nainfcapABholdrsu\n\t\xff\xc3";
    for (const auto& seed : seeds) {
        for (std::size_t cut = 0; cut <= seed.size(); ++cut) parseEverywhere(seed.substr(0, cut));
        for (int round = 0; round < 300; ++round) {
            // A fresh copy for each round, so edits do not pile up over the rounds.
            std::string text = seed;
            const int edits = 1 + static_cast<int>(random() % 6);
            // Erasing can empty the text, and a remainder by a size of zero would be undefined, so
            // the edits stop there.
            for (int e = 0; e < edits && !text.empty(); ++e) {
                const auto at = random() % text.size();
                switch (random() % 3) {
                case 0: text[at] = alphabet[random() % alphabet.size()]; break;
                case 1: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
                default: text.erase(at, 1); break;
                }
            }
            parseEverywhere(text);
        }
    }
}

// Texts of 0 to 119 bytes with any byte value, including zero bytes and line feeds inside the
// text.
TEST(LineParsersFuzzTest, RandomBytes) {
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 120, '\0');
        for (auto& c : text) c = static_cast<char>(random() % 256);
        parseEverywhere(text);
    }
}

// Checks number limits on chosen seeds: a value that does not fit is absent, while the other
// fields of the same line survive where the line can do without it.
TEST(LineParsersFuzzTest, HugeNumbersAreAbsentNotWrapped) {
    const auto stats = CaptureStatus::parse(seeds[2]);
    const auto* ended = std::get_if<CaptureStatus::Ended>(&stats.value);
    ASSERT_NE(ended, nullptr);
    EXPECT_EQ(ended->stats.received, std::nullopt);
    EXPECT_EQ(ended->stats.dropped, std::nullopt);
    EXPECT_EQ(ended->stats.written, std::nullopt);
    EXPECT_EQ(ended->stats.time, 1760000000.123);

    // The frequency 2147483648 is one past the 32-bit maximum.
    const auto scan = SurveyScan::parse(seeds[10]);
    EXPECT_EQ(scan, std::nullopt) << "a frequency beyond the integer range is no frequency";
    EXPECT_EQ(SurveyScan::parse(seeds[9]), std::nullopt) << "an infinite time is no time";
    // The holder is still reported, and just its start time is missing, because 1e400 exceeds the
    // range of a double.
    EXPECT_EQ(SensorHolder::parse(seeds[4])->since, std::nullopt);
    // A file whose size cannot be read is left out entirely. The record line is put in front
    // because a listing without one parses to nothing. The log size in the next check is exactly
    // the 64-bit maximum and is kept.
    EXPECT_EQ(RecordListing::parse("record session=s state=none\n" + seeds[6])->files.size(), 0u);
    EXPECT_EQ(RecordListing::parse("record session=s state=none\n" + seeds[8])->logs.at("record.log"), INT64_MAX);

    const SensorStatus report(seeds[12]);
    ASSERT_EQ(report.radios.size(), 1u);
    // 99999999999 does not fit, but the line's other fields stay. A negative frequency passes
    // unchanged and `+80` reads as 80, while the doubled sign in `+-100` makes the link speed
    // absent.
    EXPECT_EQ(report.radios[0].usbSpeed, std::nullopt);
    EXPECT_EQ(report.radios[0].frequency, -5180);
    EXPECT_EQ(report.radios[0].width, 80);
    EXPECT_EQ(report.software->interface, std::nullopt);
    EXPECT_EQ(report.linkSpeed, std::nullopt);
    const auto power = SensorPower::parse(seeds[13]);
    ASSERT_TRUE(power && power->battery);
    EXPECT_EQ(power->throttled, std::nullopt);
    EXPECT_EQ(power->input, std::nullopt);
    EXPECT_EQ(power->battery->cell, std::nullopt);
    // The charge is not limited to 100; it is passed on as the line gave it.
    EXPECT_EQ(power->battery->charge, 101);
}

} // namespace
} // namespace veltrane
