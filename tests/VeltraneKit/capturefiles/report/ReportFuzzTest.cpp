// Builders given random and extreme values: none may fail, throw or trip the sanitizers, and every
// table line keeps its shape.

#include "capturefiles/report/ReportDates.hpp"
#include "capturefiles/report/ReportRejudge.hpp"
#include "capturefiles/report/ReportSections.hpp"
#include "capturefiles/report/ReportTables.hpp"

#include "analysis/BSSEntry.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace veltrane {
namespace {

using namespace SessionReport;

// Each test makes its own generator from the same fixed seed, so neither depends on what the other
// drew, and a run can be repeated. The methods share that one engine: adding or moving a draw
// changes the values that follow it.
struct Values {
    std::mt19937_64 random{20261227};

    double number() {
        // The non-finite values and the two near 1e19 do not fit a signed 64-bit integer, whose
        // range ends near 9.22e18. A builder that casts one of them without a range check has
        // undefined behaviour, which the sanitizers can report.
        static const double extremes[] = {std::numeric_limits<double>::quiet_NaN(),
                                          std::numeric_limits<double>::infinity(),
                                          -std::numeric_limits<double>::infinity(),
                                          std::numeric_limits<double>::max(),
                                          std::numeric_limits<double>::lowest(),
                                          std::numeric_limits<double>::denorm_min(),
                                          -0.0,
                                          1e19,
                                          -9.3e18,
                                          253402300799.9999};
        if (random() % 3 == 0) return extremes[random() % std::size(extremes)];
        return std::uniform_real_distribution<double>(-4e9, 4e9)(random);
    }
    // A count as session.json may hold it.
    std::int64_t storedCount() {
        // With both ends of the range in play, a plain sum, difference or negation of stored
        // counts can overflow, so builders fed from here must guard their arithmetic.
        static const std::int64_t extremes[] = {std::numeric_limits<std::int64_t>::min(),
                                                std::numeric_limits<std::int64_t>::max(), -1, 0, 1};
        if (random() % 3 == 0) return extremes[random() % std::size(extremes)];
        return static_cast<std::int64_t>(random() % 100000);
    }
    // A count as the analyzer keeps it: counted frame by frame, never near the 64-bit limit.
    std::int64_t count() {
        // The ceiling of 1e12 leaves room for unguarded sums: nine such counts reach 9e12, far
        // below the limit of about 9.2e18.
        static const std::int64_t extremes[] = {0, 1, 1'000'000'000'000};
        if (random() % 3 == 0) return extremes[random() % std::size(extremes)];
        return static_cast<std::int64_t>(random() % 100000);
    }
    std::optional<double> maybe() { return random() % 4 == 0 ? std::nullopt : std::optional(number()); }
    // Gives 0 to 39 bytes of any value, so line feeds, NULs, pipes and invalid UTF-8 all occur.
    // About one text in ten also gets 5000 pipes, which tests cell escaping and long cells.
    std::string text() {
        std::string out(random() % 40, '\0');
        for (auto& c : out) c = static_cast<char>(random() % 256);
        if (random() % 10 == 0) out += std::string(5000, '|');
        return out;
    }
};

TEST(ReportFuzzTest, TablesDatesAndCellsNeverFail) {
    Values v;
    for (int i = 0; i < 300; ++i) {
        // The pair of cells is drawn once and copied, so two rows hold the same text. With a count
        // of 0 the table has no body rows.
        std::vector<std::vector<std::string>> rows(v.random() % 3, {v.text(), v.text()});
        for (const auto& line : tableRows({v.text(), "b"}, rows)) {
            EXPECT_TRUE(line.starts_with("|")) << line;
            // A line feed inside a cell would split the row in two and break the table, so it must
            // not reach the output.
            EXPECT_EQ(line.find('\n'), std::string::npos);
        }
        const double t = v.number();
        EXPECT_FALSE(timestamp("Asia/Kolkata", t).empty());
        // Here the zone name itself is random bytes, while the time may be NaN or infinite; some
        // text must still come back.
        EXPECT_FALSE(zoneText(v.text(), t).empty());
        EXPECT_NO_THROW(formatter(v.text(), "Europe/Amsterdam").text(t));

        SSID ssid;
        const auto bytes = v.text();
        ssid.bytes.assign(bytes.begin(), bytes.end());
        BSSEntry entry;
        entry.ssid = ssid;
        EXPECT_EQ(bssText(MACAddress(0), &entry).find('\n'), std::string::npos);
        // The frame number may be negative or far beyond the two entries of the list, so it must
        // not be used as an index unchecked.
        EXPECT_FALSE(frameText(v.storedCount(), Radio::capB, std::map<Radio, std::vector<std::int64_t>>{
                                                                 {Radio::capB, {v.storedCount(), v.storedCount()}}})
                         .empty());

        CaptureSource source;
        source.file = v.text();
        source.sha256 = v.text();
        source.tool = v.text();
        source.frames = v.storedCount();
        source.kept = v.storedCount();
        source.fcsRemoved = v.storedCount();
        source.badFCS = v.storedCount();
        source.unreadable = v.storedCount();
        source.given = {v.storedCount(), v.storedCount(), v.storedCount(), v.storedCount(),
                        v.storedCount(), v.storedCount(), v.storedCount(), v.storedCount()};
        const auto lines = sourceSection(source);
        // ASSERT ends the test at this point, as the next check reads the third line and would
        // otherwise go out of bounds.
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[2].find('\n'), std::string::npos);
    }
}

TEST(ReportFuzzTest, MistTableAndRowsNeverFail) {
    Values v;
    const auto configuration = HintConfiguration::defaults();
    for (int i = 0; i < 200; ++i) {
        // Zero to four samples, with times in no order and possibly NaN. The empty series is one
        // reason why the check below accepts a table without lines.
        std::vector<MistSample> samples(v.random() % 5);
        for (auto& s : samples) {
            s.time = v.number();
            s.clientRSSI = v.maybe();
            s.clientSNR = v.maybe();
            s.txRetryFraction = v.maybe();
            s.rxRetryFraction = v.maybe();
            s.utilAll = v.maybe();
            s.utilNonWiFi = v.maybe();
            s.noiseFloor = v.maybe();
            s.statsAge = v.maybe();
        }
        const ClockModel clock({ClockOffset{v.number(), v.number(), v.number()}});
        // Both ends are drawn separately, so the window may end before it starts or have NaN for
        // an end.
        const auto window = v.random() % 2 ? std::optional(TimeWindow{v.number(), v.number()}) : std::nullopt;
        const auto lines = mistTable(MistSeries::of(samples), window, clock,
                                     [](double t) { return timestamp("UTC", t); });
        EXPECT_TRUE(lines.empty() || lines.front() == "### Mist");

        BlockAckCounts counts{v.count(), v.count(), v.count(), v.count(), v.count(),
                              v.count(), v.count(), v.count(), v.count()};
        const std::vector<BlockAckInterval> intervals{{v.number(), {{Direction::downlink, counts}}}};
        // Indexing the first row relies on a row for the requested direction whatever the counts
        // are.
        EXPECT_EQ(blockAckRow({Direction::downlink}, {{Direction::downlink, counts}}, configuration, intervals,
                              v.count())[0].size(), 11u);
        const TxopCounts txops{v.count(), v.count(), v.count(), v.count(), v.count()};
        // A loop instead of an index, because a direction whose counts are all zero gets no row.
        // The flag adds the column for missing block acks, which makes seven cells.
        for (const auto& row : txopRow({Direction::downlink}, {{Direction::downlink, txops}}, true))
            EXPECT_EQ(row.size(), 7u);
        const WakeSplit::Part part{v.count(), v.count(), v.count(), v.count()};
        EXPECT_EQ(wakeRow({{"Otherwise", part}})[0].size(), 6u);

        HintFacts facts;
        facts.downlinkCarried = HintFacts::Carried{v.number(), v.number(), v.maybe(), v.maybe()};
        facts.setUplinkMedian(v.maybe());
        // Both directions are asked for, but only the downlink has carried facts. The uplink
        // median alone earns no row, hence exactly one.
        EXPECT_EQ(carriedRow(carriedByDirection({Direction::downlink, Direction::uplink}, facts), facts).size(), 1u);
        // Dereferencing needs a filled result. The argument is a plain number, so even NaN must
        // give a sentence and not an empty optional.
        EXPECT_TRUE(channelFreeText(v.number())->starts_with(" The channel had "));
        EXPECT_TRUE(toClientText(v.number())->starts_with(" To the client "));
    }
}

} // namespace
} // namespace veltrane
