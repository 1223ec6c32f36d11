#pragma once

// The whole session judged again for a report over a window, with the thresholds in force today,
// and the rows of the question table and of the metrics section. The row builders are pure and
// never fail; each returns the cells of its rows in column order for the table renderer.

#include "analysis/BlockAckCounts.hpp"
#include "analysis/Direction.hpp"
#include "analysis/RateDistribution.hpp"
#include "analysis/TXOP.hpp"
#include "analysis/WakeSplit.hpp"
#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/engine/Readout.hpp"
#include "hints/facts/DelayFacts.hpp"
#include "hints/facts/HintFacts.hpp"
#include "mist/MistSeries.hpp"
#include "sensor/ClockModel.hpp"
#include "session/summary/SessionSummary.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {

class SessionAnalyzer;

namespace SessionReport {

using Row = std::vector<std::string>;

struct Rejudged {
    HintFacts facts; // of the whole session, as collected and finished
    HintReport report;
};

// The whole session judged as a finished session is, without a window-scan cache; nothing is
// stored and the recording's stored verdict is left as it is.
Rejudged rejudge(const SessionAnalyzer& analyzer, const std::optional<MistSeries>& series,
                 const HintConfiguration& configuration, const ClockModel& clock);

// "downlink" or "uplink".
std::string_view directionWord(Direction direction);

// Question, Verdict, Value, Beside it, Not tested: a row per readout whose question the report
// answers. `spanText` writes a start and an end.
std::vector<Row> answerRow(const std::vector<Readout>& readouts, const HintReport& report,
                           const std::function<std::string(double, double)>& spanText);

// Direction, Block Acks, Delivered, Lost, Given up, Sent again, Empty, BA success, Tail lost,
// Captured, Intervals with a rate: a row per listed direction, zeros for one without counts.
std::vector<Row> blockAckRow(const std::vector<Direction>& directions, const std::map<Direction, BlockAckCounts>& counts,
                             const HintConfiguration& configuration, const std::vector<BlockAckInterval>& intervals,
                             std::int64_t minimumBlockAcks);

// The listed directions whose carried fact is present, with it.
std::vector<std::pair<Direction, HintFacts::Carried>> carriedByDirection(const std::vector<Direction>& directions,
                                                                         const HintFacts& facts);
// Direction, Carried, Decoded, Airtime, On the air, Of the rate.
std::vector<Row> carriedRow(const std::vector<std::pair<Direction, HintFacts::Carried>>& carried,
                            const HintFacts& facts);

// " The channel had 40% free, …"; none without a share.
std::optional<std::string> channelFreeText(std::optional<double> free);

bool anyRTS(const std::map<Direction, TxopCounts>& counts);
bool anyNoBlockAck(const std::map<Direction, TxopCounts>& counts);
// Direction, RTS, Delivered, Unanswered, CTS without answer, (No Block Ack,) Failed: a row per
// listed direction with at least one RTS. The failed share counts No Block Ack with or without
// its column.
std::vector<Row> txopRow(const std::vector<Direction>& directions, const std::map<Direction, TxopCounts>& counts,
                         bool withNoBlockAck);

// Direction, AP’s hold, Later attempt, Gaps; `figuresText` writes figures, empty when absent.
std::vector<Row> delayRows(const std::vector<Direction>& directions, const std::optional<DelayFacts>& delays,
                           const std::function<std::string(const std::optional<DelayFacts::Figures>&)>& figuresText);

// Direction, Median rate, MCS, Spatial streams, Width, Legacy rate, No MCS: a row per listed
// direction with a distribution.
std::vector<Row> rateRow(const std::vector<Direction>& directions,
                         const std::map<Direction, RateDistribution>& distributions, const HintFacts& facts);

// Link, Frames with PM, Doze announcements, Null, PS-Poll: a row per frequency, zeros for one
// without a record.
std::vector<Row> powerSaveRows(const std::vector<std::int64_t>& frequencies,
                               const std::vector<SessionSummary::PowerSave>& records);

// Downlink, AP’s data frames, Retry bit, Retry share, Delivered, Lost.
std::vector<Row> wakeRow(const std::vector<std::pair<std::string, WakeSplit::Part>>& parts);

// " To the client 12.5%."; none without a share.
std::optional<std::string> toClientText(std::optional<double> share);

} // namespace SessionReport
} // namespace veltrane
