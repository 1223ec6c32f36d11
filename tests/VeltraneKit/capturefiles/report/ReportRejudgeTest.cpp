/*
 * Compares whole table rows, cell by cell, with the output of the builders for answers, block
 * acks, TXOPs, traffic, rates, delays and power saving, and checks two sentence ends. The inputs
 * are small counts and facts whose percentages can be worked out by hand. Columns have no names
 * here, so an expected row also fixes their order. Much of the checking concerns gaps: depending
 * on the table, a direction without data loses its row, shows zeros or leaves cells empty.
 */
#include "capturefiles/report/ReportRejudge.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace veltrane {
namespace {

using namespace SessionReport;

// The expected rows list the downlink first, so they depend on this order.
const std::vector<Direction> both{Direction::downlink, Direction::uplink};

TEST(ReportRejudgeTest, AnswerRowsOnlyForAnsweredQuestions) {
    HintReport report;
    // Coverage has a readout below but no answer here, so it gets no row. The channel's answer has
    // no grade and still gets one, as "untested".
    report.answers.push_back({Question::downlink, Grade::good, {}, {"too little traffic", "no *Mist*"}, {}});
    report.answers.push_back({Question::channel, std::nullopt, {}, {}, {}});
    const std::vector<Readout> readouts{
        Readout(Question::downlink, Grade::good, "5 GHz", "98.0% delivered", "the AP_1 resends", std::nullopt,
                Readout::Basis::sentAgain, {}, TimeWindow{10, 30}, false),
        Readout(Question::coverage, Grade::fair, "\u221270 dBm", "", std::nullopt, std::nullopt, {}, std::nullopt,
                false),
        Readout(Question::channel, std::nullopt, "\u2013", "", std::nullopt, std::nullopt, {}, std::nullopt, true),
    };
    const auto span = [](double start, double end) { return std::to_string(int(start)) + "–" + std::to_string(int(end)); };
    // Free text is escaped for Markdown, hence the backslashes before the dot, the underscore and
    // the asterisks. The window is added to the detail, and the two reasons are joined by a
    // semicolon.
    EXPECT_EQ(answerRow(readouts, report, span),
              (std::vector<Row>{
                  {"AP to client (5 GHz)", "good, by the frames sent again", "98\\.0% delivered in the window 10–30",
                   "the AP\\_1 resends", "too little traffic; no \\*Mist\\*"},
                  {"Channel", "untested", "\u2013", "", ""},
              }));
}

TEST(ReportRejudgeTest, BlockAckRows) {
    const auto configuration = HintConfiguration::defaults();
    BlockAckCounts down;
    down.blockAcks = 30;
    down.delivered = 100;
    // The one failure is the MPDU given up, so the column for other failures shows 1 - 1 = 0. The
    // success rate counts it once: 100 of 101 is 99.0%, where counting it twice would give 98.0%.
    down.failed = 1;
    down.givenUp = 1;
    down.confirmedByRetry = 4;
    down.empty = 2;
    down.captured = 80;
    down.tailLost = 3;
    BlockAckCounts rated;
    rated.blockAcks = 25;
    rated.delivered = 10;
    BlockAckCounts few;
    few.blockAcks = 5;
    few.delivered = 10;
    BlockAckCounts unsettled;
    unsettled.blockAcks = 25;
    // Three intervals have downlink counts, but only the first is rated: the second has 5 block
    // acks against the 20 passed in, and the third has 25 but nothing delivered or failed. The
    // empty fourth is not part of the total, which gives "1 of 3". The uplink's "1 of 1" comes
    // from the intervals alone.
    const std::vector<BlockAckInterval> intervals{
        {0, {{Direction::downlink, rated}}},
        {1, {{Direction::downlink, few}, {Direction::uplink, rated}}},
        {2, {{Direction::downlink, unsettled}}},
        {3, {}},
    };
    EXPECT_EQ(blockAckRow(both, {{Direction::downlink, down}}, configuration, intervals, 20),
              (std::vector<Row>{
                  // The MPDU given up is no loss of its own.
                  {"downlink", "30", "100", "0", "1", "4", "2", "99.0%", "3", "80%", "1 of 3"},
                  // No counts at all.
                  {"uplink", "0", "0", "0", "0", "0", "0", "too little traffic", "0", "", "1 of 1"},
              }));
    EXPECT_EQ(blockAckRow({Direction::uplink}, {}, configuration, {}, 20),
              (std::vector<Row>{{"uplink", "0", "0", "0", "0", "0", "0", "too little traffic", "0", "", "0 of 0"}}));
    BlockAckCounts extreme;
    // Taking 1 from the smallest 64-bit value would overflow, so the builder needs guarded
    // arithmetic here. The check covers the width of the row and leaves the figures open.
    extreme.failed = std::numeric_limits<std::int64_t>::min();
    extreme.givenUp = 1;
    extreme.delivered = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(blockAckRow({Direction::downlink}, {{Direction::downlink, extreme}}, configuration, {}, 20)[0].size(), 11u);
}

TEST(ReportRejudgeTest, TxopRowsCountNoBlockAckInFailedAlways) {
    const std::map<Direction, TxopCounts> counts{{Direction::downlink, {10, 6, 1, 1, 2}},
                                                 {Direction::uplink, {0, 0, 0, 0, 0}}};
    EXPECT_TRUE(anyRTS(counts));
    EXPECT_TRUE(anyNoBlockAck(counts));
    // The rate is (10 - 6) / 10 = 40.0%, which includes the 2 without a block ack even while their
    // column is hidden. The uplink has only zeros and gets no row.
    EXPECT_EQ(txopRow(both, counts, false), (std::vector<Row>{{"downlink", "10", "6", "1", "1", "40.0%"}}));
    EXPECT_EQ(txopRow(both, counts, true), (std::vector<Row>{{"downlink", "10", "6", "1", "1", "2", "40.0%"}}));
    // The uplink's first count is 0 but its last is 3: that alone must make the check for missing
    // block acks true.
    const std::map<Direction, TxopCounts> quiet{{Direction::uplink, {0, 0, 0, 0, 3}}, {Direction::downlink, {4, 4, 0, 0, 0}}};
    EXPECT_TRUE(anyRTS(quiet));
    EXPECT_TRUE(anyNoBlockAck(quiet));
    EXPECT_FALSE(anyRTS({{Direction::uplink, {0, 0, 0, 0, 0}}}));
    EXPECT_FALSE(anyNoBlockAck({{Direction::downlink, {4, 4, 0, 0, 0}}}));
    EXPECT_TRUE(txopRow(both, {}, true).empty());
}

TEST(ReportRejudgeTest, CarriedRows) {
    HintFacts facts;
    facts.downlinkCarried = HintFacts::Carried{12.345, 0.954, 0.0, std::nullopt};
    // The rate on the air is 0.5 / 0.25 = 2 Mbit/s, and 2 of the median 10 gives the 20% in the
    // last cell. Rates below 1 Mbit/s are printed in kbit/s.
    facts.uplinkCarried = HintFacts::Carried{0.5, 1, 0.25, std::nullopt};
    facts.setUplinkMedian(10);
    const auto pairs = carriedByDirection(both, facts);
    EXPECT_EQ(carriedRow(pairs, facts), (std::vector<Row>{
                                            // An airtime of 0 gives no rate on the air.
                                            {"downlink", "12.3 Mbit/s", "95%", "0.0%", "", ""},
                                            {"uplink", "500 kbit/s", "100%", "25.0%", "2 Mbit/s", "20%"},
                                        }));
    facts.downlinkCarried.reset();
    EXPECT_EQ(carriedByDirection(both, facts).size(), 1u);
    EXPECT_EQ(carriedByDirection({Direction::downlink}, facts).size(), 0u);
}

TEST(ReportRejudgeTest, RateRows) {
    RateDistribution down;
    // Shares are taken over the frames that have an MCS: 1 and 3 of 4 give 25% and 75%. The 2
    // without one stay out of the total and are shown in a column of their own.
    down.mcs = {{7, 1}, {9, 3}};
    down.spatialStreams = {{1, 4}};
    down.widths = {{20, 1}, {80, 3}};
    down.withoutMCS = 2;
    RateDistribution up;
    up.legacy = 7;
    up.widths = {{20, 7}};
    HintFacts facts;
    HintFacts::Rates rates;
    rates.median = 200;
    facts.setDownlinkRates(rates);
    EXPECT_EQ(rateRow(both, {{Direction::downlink, down}, {Direction::uplink, up}}, facts),
              (std::vector<Row>{
                  {"downlink", "200 Mbit/s", "7: 25%, 9: 75%", "1: 100%", "20 MHz: 25%, 80 MHz: 75%", "", "2"},
                  {"uplink", "", "", "", "20 MHz: 100%", "7", ""},
              }));
    rates.ceiling = RateCeiling{PHY::vht, 1, 80, 9, 433.33};
    // The facts are set again because the ceiling was added to the local copy after the first
    // call.
    facts.setDownlinkRates(rates);
    facts.setUplinkMedian(24);
    const auto rows = rateRow(both, {{Direction::downlink, down}, {Direction::uplink, up}}, facts);
    EXPECT_EQ(rows[0][1], "200 Mbit/s of 433.3 Mbit/s");
    EXPECT_EQ(rows[1][1], "24 Mbit/s");
    // The medians are still set, but without a distribution a direction gets no row.
    EXPECT_TRUE(rateRow(both, {}, facts).empty());
}

TEST(ReportRejudgeTest, DelayRowsLeaveTheUplinkHoldEmpty) {
    DelayFacts delays;
    delays.powerSave = DelayFacts::Figures{0.012, 0.5, 1234};
    delays.retry[Direction::uplink] = DelayFacts::Figures{0.002, 0.004, 10};
    delays.retry[Direction::downlink] = DelayFacts::Figures{0.003, 1.5, 7};
    // The formatter dereferences its argument unchecked, so it relies on delayRows calling it only
    // for figures that exist and filling the other cells itself.
    const auto text = [](const std::optional<DelayFacts::Figures>& figures) { return formatDelay(*figures); };
    EXPECT_EQ(delayRows(both, delays, text),
              (std::vector<Row>{
                  {"downlink", "12 ms \u00b7 500 ms \u00b7 1,234", "3 ms \u00b7 1.5 s \u00b7 7", ""},
                  {"uplink", "", "2 ms \u00b7 4 ms \u00b7 10", ""},
              }));
    // Even with no delay facts at all the requested direction keeps its row, with empty cells.
    EXPECT_EQ(delayRows({Direction::uplink}, std::nullopt, text), (std::vector<Row>{{"uplink", "", "", ""}}));
}

TEST(ReportRejudgeTest, PowerSaveAndWakeRows) {
    SessionSummary::PowerSave record;
    record.frequency = 2437;
    record.framesWithPM = 5;
    record.dozeTransitions = 2;
    record.nullFrames = 3;
    record.psPolls = 1;
    // Rows follow the list of frequencies, not the records, so 5180 comes first and shows zeros
    // for want of a record.
    EXPECT_EQ(powerSaveRows({5180, 2437}, {record}), (std::vector<Row>{
                                                         {"5 GHz ch 36", "0", "0", "0", "0"},
                                                         {"2.4 GHz ch 6", "5", "2", "3", "1"},
                                                     }));
    // The share is 3 of 10, so 30.0%. With nothing to divide by, the second row leaves that cell
    // empty instead of printing 0% or a dash.
    EXPECT_EQ(wakeRow({{"Right after a wake", {10, 3, 8, 2}}, {"Otherwise", {}}}),
              (std::vector<Row>{
                  {"Right after a wake", "10", "3", "30.0%", "8", "2"},
                  {"Otherwise", "0", "0", "", "0", "0"},
              }));
}

TEST(ReportRejudgeTest, SentenceEnds) {
    EXPECT_EQ(toClientText(0.125), " To the client 12.5%.");
    EXPECT_EQ(toClientText(std::nullopt), std::nullopt);
    EXPECT_EQ(channelFreeText(0.4),
              " The channel had 40% free, the part that neither the QBSS nor the client\u2019s own airtime took.");
    // NaN still gives the whole sentence with a dash in place of the figure; only an absent value
    // drops it. The leading space lets the sentence follow another one directly.
    EXPECT_EQ(channelFreeText(std::numeric_limits<double>::quiet_NaN()),
              " The channel had \u2013 free, the part that neither the QBSS nor the client\u2019s own airtime took.");
    EXPECT_EQ(channelFreeText(std::nullopt), std::nullopt);
}

} // namespace
} // namespace veltrane
