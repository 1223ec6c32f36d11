/*
 * Checks how one line of capture output becomes a typed status, how statistics with gaps are added
 * up, and how frame numbers in the stream map to record numbers. The parser cases run from a table
 * through one comparison loop, so a new line format needs just a new row. The totals and
 * record-number tests build their values directly and need no parser. The last test shares one
 * RecordNumbers between a writing thread and the reading test thread.
 */
#include "sensor/CaptureStatus.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace veltrane {
namespace {

// Builds the expected value for a line that is not understood as a status: the whole text,
// unchanged.
CaptureStatus message(const std::string& line) { return {CaptureStatus::Message{line}}; }

TEST(CaptureStatusTest, ParsesTheProgramsLines) {
    struct Case {
        const char* name;
        std::string line;
        CaptureStatus expected;
    };
    const std::string noFilterKey = "start file=/tmp/in.pcap insns=12";
    // A bad value and a bad piece have different effects. `recv=81x2` loses just that counter,
    // while `oops`, which has no `=`, turns the whole line into a message. The range case sits on
    // the 64-bit edge: 9223372036854775808 is one past the maximum and becomes absent, while
    // -9223372036854775808 is the minimum and is kept. The statistics are filled by position, in
    // the order ts, recv, drop, ifdrop, written, utrunc, bad, ifrx, which differs from the order
    // in the lines.
    const Case cases[] = {
        {"live start", "start iface=capA insns=97 kernel_filter=yes usb=5000",
         {CaptureStatus::Started{{"capA", 97, "yes", 5000}}}},
        {"offline start", "start file=/tmp/in.pcap insns=12 kernel_filter=n/a",
         {CaptureStatus::Started{{"/tmp/in.pcap", 12, "n/a", std::nullopt}}}},
        {"iface wins over file", "start file=x iface=capB", {CaptureStatus::Started{{"capB", {}, {}, {}}}}},
        {"start without a source", "start insns=97 kernel_filter=yes", message("start insns=97 kernel_filter=yes")},
        {"full stats", "stats ts=1760000000.123 recv=812 drop=0 ifdrop=0 ifrx=90314 written=812 utrunc=0 bad=0",
         {CaptureStatus::Stats{{1760000000.123, 812, 0, 0, 812, 0, 0, 90314}}}},
        {"stats without socket counters", "stats ts=5.5 written=3 utrunc=1 bad=2",
         {CaptureStatus::Stats{{5.5, {}, {}, {}, 3, 1, 2, {}}}}},
        {"a letter in recv", "stats ts=1 recv=81x2 drop=4 written=9",
         {CaptureStatus::Stats{{1, {}, 4, {}, 9, {}, {}, {}}}}},
        {"out of range counter is absent", "stats recv=9223372036854775808 drop=-9223372036854775808",
         {CaptureStatus::Stats{{{}, {}, INT64_MIN, {}, {}, {}, {}, {}}}}},
        {"empty values and a bad ts", "end ts=soon recv= written=7", {CaptureStatus::Ended{{{}, {}, {}, {}, 7, {}, {}, {}}}}},
        {"later key wins", "end written=1 written=2", {CaptureStatus::Ended{{{}, {}, {}, {}, 2, {}, {}, {}}}}},
        {"piece without =", "stats ts=1 recv=5 oops written=5", message("stats ts=1 recv=5 oops written=5")},
        {"file line", "file name=capA-1760000000123.pcap frames=10 ts=1.000",
         message("file name=capA-1760000000123.pcap frames=10 ts=1.000")},
        {"warning", "veltrane-cap: short write on standard output", message("veltrane-cap: short write on standard output")},
        {"blank", "   ", message("   ")},
        {"empty", "", message("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CaptureStatus::parse(c.line), c.expected);
    }
}

// Counters are summed over the operands that have them: received is 5 + 7 = 12 although the second
// has none. The time is the latest one, 20, not the last one given. The final field stays absent
// in the total although two operands carry 100 and 200, so it is not summed.
TEST(CaptureStatusTest, TotalSumsWhatIsPresent) {
    CaptureStats first{10.0, 5, 1, std::nullopt, 10, 0, std::nullopt, 100};
    CaptureStats second{20.0, std::nullopt, 2, std::nullopt, std::nullopt, 3, std::nullopt, 200};
    CaptureStats third{15.0, 7, std::nullopt, std::nullopt, 1, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(CaptureStats::total({first, second, third}),
              (CaptureStats{20.0, 12, 3, std::nullopt, 11, 3, std::nullopt, std::nullopt}));
    EXPECT_EQ(CaptureStats::total({first, CaptureStats{}}).written, 10);
    // A counter that no operand has stays absent and does not become zero.
    EXPECT_EQ(CaptureStats::total({second, second}).received, std::nullopt);
    EXPECT_EQ(CaptureStats::total({}), CaptureStats{});
    // A sum past the range stays at its bound instead of wrapping to a negative count.
    CaptureStats huge{std::nullopt, INT64_MAX, {}, {}, {}, {}, {}, {}};
    EXPECT_EQ(CaptureStats::total({huge, huge}).received, INT64_MAX);
}

// A call to add takes a half-open range of record numbers, so (1, 101) stands for 100 frames.
// Ranges that touch are merged into one run, and a gap opens a new run, stored as its first stream
// frame and first record. After 150 frames, records 200 to 209 become stream frames 151 to 160, so
// frame 160 gives 200 + 9 = 209. Frames below 1 or beyond the count have no record.
TEST(RecordNumbersTest, RunsMapStreamFramesToRecords) {
    RecordNumbers numbers;
    EXPECT_EQ(numbers.recordNumber(1), std::nullopt);
    numbers.add(1, 101);
    numbers.add(101, 151);
    EXPECT_EQ(numbers.runs(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 1}}));
    EXPECT_EQ(numbers.count(), 150);
    numbers.add(200, 210);
    EXPECT_EQ(numbers.runs(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 1}, {151, 200}}));
    EXPECT_EQ(numbers.count(), 160);
    EXPECT_EQ(numbers.recordNumber(151), 200);
    EXPECT_EQ(numbers.recordNumber(150), 150);
    EXPECT_EQ(numbers.recordNumber(160), 209);
    EXPECT_EQ(numbers.recordNumber(161), std::nullopt);
    EXPECT_EQ(numbers.recordNumber(0), std::nullopt);
    EXPECT_EQ(numbers.recordNumber(-5), std::nullopt);
    numbers.add(300, 300); // nothing written: numbering stays as it was
    EXPECT_EQ(numbers.recordNumber(160), 209);
    EXPECT_EQ(numbers.count(), 160);
}

TEST(RecordNumbersTest, ReadersRaceTheRecorderSafely) {
    RecordNumbers numbers;
    // Declared after the numbers, so it is joined before they are destroyed, even when an
    // assertion leaves the test early.
    std::jthread recorder([&] {
        for (std::int64_t i = 0; i < 2000; ++i) numbers.add(1 + 2 * i * 10, 1 + 2 * i * 10 + 10); // gaps of 10
    });
    std::int64_t seen = 0;
    // 2000 runs of 10 frames end the loop at 20000. A count that is visible must already have its
    // run, or the lookup right after it would find nothing. With a count of 25 the run is 2, so
    // the record is 1 + 40 + 4 = 45.
    while (seen < 20000) {
        const auto count = numbers.count();
        if (count > 0) {
            const auto last = numbers.recordNumber(count);
            ASSERT_TRUE(last.has_value());
            // Stream frame n lies in run (n - 1) / 10, which starts at record 1 + 20 * run.
            EXPECT_EQ(*last, 1 + 20 * ((count - 1) / 10) + (count - 1) % 10);
        }
        seen = count;
    }
    EXPECT_EQ(numbers.runs().size(), 2000u);
}

} // namespace
} // namespace veltrane
