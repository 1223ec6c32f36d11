/*
 * Judges an analyzed session again and lays out the facts, the answers and the raw counts as table
 * rows, one vector of cells per row. rejudge produces the facts and the report; answerRow draws on
 * the report, carriedRow and rateRow on the facts, and the other builders on the counts they are
 * handed. Cells have fixed places, so a missing value becomes an empty cell instead of moving its
 * neighbors. Where a builder takes a list of directions, that list sets the row order. blockAckRow
 * and delayRows keep a row for a direction without data, while txopRow, rateRow and
 * carriedByDirection leave it out.
 */
#include "ReportRejudge.hpp"

#include "MarkdownText.hpp"
#include "ReportTables.hpp"

#include "hints/engine/Judging.hpp"
#include "host/Notation.hpp"
#include "session/SessionAnalyzer.hpp"

#include <algorithm>

namespace veltrane {
namespace SessionReport {

using SessionReport::escaped;
using SessionReport::Placement;

Rejudged rejudge(const SessionAnalyzer& analyzer, const std::optional<MistSeries>& series,
                 const HintConfiguration& configuration, const ClockModel& clock) {
    // The series alone carries the cloud's data: no view is handed in.
    std::shared_ptr<const HintFacts::History> collected;
    // The facts come first because the judging reads them. Both calls get the same series-based
    // facts, configuration, clock and collected pointer, so the report and the facts returned with
    // it describe the same data.
    HintFacts facts =
        HintFacts::forWindow(analyzer, std::nullopt, std::nullopt, series, configuration, clock, collected);
    HintReport report = HintEngine::judgeSession(facts, analyzer, configuration, clock, false, nullptr, collected);
    // The facts are moved out only after judgeSession has read them; moving them earlier would
    // have it judge an emptied object.
    return {std::move(facts), std::move(report)};
}

std::string_view directionWord(Direction direction) {
    switch (direction) {
    case Direction::downlink: return "downlink";
    case Direction::uplink: return "uplink";
    }
    // Reached just for a value outside the two enumerators, which a cast could produce. With no
    // default in the switch, compilers can warn when an enumerator is added and not handled.
    return "downlink";
}


static std::string count(std::int64_t n) { return std::to_string(n); }

// a − b wrapping around as the Block Ack sums do, so that no count makes it overflow.
static std::int64_t wrappingDifference(std::int64_t a, std::int64_t b) {
    // Unsigned arithmetic wraps by definition, whereas signed overflow is undefined behavior.
    // Ordinary values come out as usual: 5 − 7 wraps to 2^64 − 2, which converts back to −2.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

// ---- questions ----

std::vector<Row> answerRow(const std::vector<Readout>& readouts, const HintReport& report,
                           const std::function<std::string(double, double)>& spanText) {
    std::vector<Row> rows;
    for (const Readout& readout : readouts) {
        const auto answer = report.answer(readout.question);
        // A readout whose question the report does not answer gets no row, so there may be fewer
        // rows than readouts.
        if (!answer) continue;
        std::string question(title(readout.question));
        if (readout.detail) question += " (" + escaped(*readout.detail, Placement::cell) + ")";
        // Outside texts are escaped for a cell before the report's own words are added, since a
        // raw pipe character would end the cell and shift the columns. The span text is added as
        // the caller's function returns it.
        std::string value = escaped(readout.value, Placement::cell);
        if (readout.window)
            value += " in the window " + (spanText ? spanText(readout.window->start, readout.window->end) : std::string());
        std::vector<std::string> untested;
        // Each reason is escaped by itself and then joined, so the "; " between them is not
        // subject to escaping.
        for (const auto& reason : answer->untested) untested.push_back(escaped(reason, Placement::cell));
        rows.push_back({std::move(question), readout.gradeLabel(), std::move(value),
                        escaped(readout.note, Placement::cell), joined(untested, "; ")});
    }
    return rows;
}

// ---- Block Acks ----

std::vector<Row> blockAckRow(const std::vector<Direction>& directions, const std::map<Direction, BlockAckCounts>& counts,
                             const HintConfiguration& configuration, const std::vector<BlockAckInterval>& intervals,
                             std::int64_t minimumBlockAcks) {
    std::vector<Row> rows;
    for (const Direction direction : directions) {
        const auto found = counts.find(direction);
        // A direction without an entry still gets its row, filled from default-constructed counts.
        const BlockAckCounts c = found == counts.end() ? BlockAckCounts{} : found->second;
        const auto success = configuration.deliverySuccess(c);
        // These two make the last cell, "rated of counted" intervals. An interval without this
        // direction enters neither number. With a minimum of 10 and three intervals of 12, 3 and
        // 20 Block Acks, each with something delivered, the cell reads "2 of 3".
        std::int64_t withCounts = 0;
        std::int64_t withRate = 0;
        for (const auto& interval : intervals) {
            const auto own = interval.counts.find(direction);
            if (own == interval.counts.end()) continue;
            ++withCounts;
            // Compared apart, so that counts near the 64-bit limit cannot wrap into a rate.
            if (own->second.blockAcks >= minimumBlockAcks && (own->second.delivered > 0 || own->second.failed > 0))
                ++withRate;
        }
        // The failures are split over two cells: of 9 failed with 2 given up, the fourth cell
        // shows 7 and the fifth 2. The captured share is divided as doubles, since integer
        // division would turn 45 of 50 into 0, and needs at least one delivered to avoid dividing
        // by zero.
        rows.push_back({
            std::string(directionWord(direction)),
            count(c.blockAcks),
            count(c.delivered),
            count(wrappingDifference(c.failed, c.givenUp)),
            count(c.givenUp),
            count(c.confirmedByRetry),
            count(c.empty),
            success ? Notation::percent(*success, 1) : std::string("too little traffic"),
            count(c.tailLost),
            c.delivered >= 1 ? Notation::percent(static_cast<double>(c.captured) / static_cast<double>(c.delivered), 0)
                             : std::string(),
            count(withRate) + " of " + count(withCounts),
        });
    }
    return rows;
}

// ---- carried ----

std::vector<std::pair<Direction, HintFacts::Carried>> carriedByDirection(const std::vector<Direction>& directions,
                                                                         const HintFacts& facts) {
    std::vector<std::pair<Direction, HintFacts::Carried>> pairs;
    for (const Direction direction : directions) {
        const auto& carried = direction == Direction::downlink ? facts.downlinkCarried : facts.uplinkCarried;
        // A direction for which the facts hold nothing is dropped here, so carriedRow can read its
        // values without testing for them.
        if (carried) pairs.emplace_back(direction, *carried);
    }
    return pairs;
}

std::vector<Row> carriedRow(const std::vector<std::pair<Direction, HintFacts::Carried>>& carried,
                            const HintFacts& facts) {
    std::vector<Row> rows;
    for (const auto& [direction, c] : carried) {
        // The fraction is looked up in the facts and not in the pair, so the pairs should come
        // from the same facts object.
        const auto fraction = facts.carriedFraction(direction);
        // The fifth cell scales the rate to full airtime: 60 Mbit/s carried in 0.2 of the time is
        // 300 Mbit/s. An airtime of zero still shows as a share, but leaves that cell empty
        // because it cannot be divided by.
        rows.push_back({
            std::string(directionWord(direction)),
            Notation::rate(c.mbps),
            Notation::percent(c.decoded, 0),
            c.airtime ? Notation::percent(*c.airtime, 1) : std::string(),
            c.airtime && *c.airtime > 0 ? Notation::decimal(c.mbps / *c.airtime, 1) + " Mbit/s" : std::string(),
            fraction ? Notation::percent(*fraction, 0) : std::string(),
        });
    }
    return rows;
}

std::optional<std::string> channelFreeText(std::optional<double> free) {
    if (!free) return std::nullopt;
    // Starts with a space because it is a sentence to be appended to another one. The share is a
    // fraction from 0 to 1.
    return " The channel had " + Notation::percent(*free, 0) +
           " free, the part that neither the QBSS nor the client\u2019s own airtime took.";
}

// ---- TXOPs ----

bool anyRTS(const std::map<Direction, TxopCounts>& counts) {
    // Looks at the whole map, including directions a caller may not list for txopRow.
    return std::any_of(counts.begin(), counts.end(), [](const auto& entry) { return entry.second.rts > 0; });
}

bool anyNoBlockAck(const std::map<Direction, TxopCounts>& counts) {
    return std::any_of(counts.begin(), counts.end(), [](const auto& entry) { return entry.second.noBlockAck > 0; });
}

std::vector<Row> txopRow(const std::vector<Direction>& directions, const std::map<Direction, TxopCounts>& counts,
                         bool withNoBlockAck) {
    std::vector<Row> rows;
    for (const Direction direction : directions) {
        const auto found = counts.find(direction);
        // Requiring a positive RTS count also guarantees the divisor of the failure share below.
        if (found == counts.end() || found->second.rts <= 0) continue;
        const TxopCounts& c = found->second;
        // Summed as doubles: counts from a stored session may be large enough to wrap as integers.
        const double failed = static_cast<double>(c.unanswered) + static_cast<double>(c.lostAfterCTS) +
                              static_cast<double>(c.noBlockAck);
        Row row{std::string(directionWord(direction)), count(c.rts), count(c.delivered), count(c.unanswered),
                count(c.lostAfterCTS)};
        // The flag governs the column only: the share that follows counts noBlockAck either way.
        // It adds a seventh cell before the last one, so the table's heading must be chosen by the
        // same flag. For 200 RTS with 6 unanswered, 3 lost after CTS and 1 without a Block Ack,
        // the share is 10 / 200, or 5 percent.
        if (withNoBlockAck) row.push_back(count(c.noBlockAck));
        row.push_back(Notation::percent(failed / static_cast<double>(c.rts), 1));
        rows.push_back(std::move(row));
    }
    return rows;
}

// ---- delays ----

std::vector<Row> delayRows(const std::vector<Direction>& directions, const std::optional<DelayFacts>& delays,
                           const std::function<std::string(const std::optional<DelayFacts::Figures>&)>& figuresText) {
    const auto text = [&](const std::optional<DelayFacts::Figures>& figures) {
        // Tests the function as well as the figures, because calling an unset std::function
        // throws.
        return figures && figuresText ? figuresText(figures) : std::string();
    };
    const auto of = [](const DelayFacts::ByDirection& byDirection, Direction direction) {
        const auto found = byDirection.find(direction);
        // The empty optional is spelled out so that a missing direction and absent figures reach
        // text() in the same form.
        return found == byDirection.end() ? std::optional<DelayFacts::Figures>() : found->second;
    };
    std::vector<Row> rows;
    for (const Direction direction : directions) {
        const bool down = direction == Direction::downlink;
        // The power-save delay is a single value without a split by direction, so it is shown in
        // the downlink row and left empty for uplink. Without any delays the row is still there,
        // with its direction alone.
        rows.push_back({
            std::string(directionWord(direction)),
            down && delays ? text(delays->powerSave) : std::string(),
            delays ? text(of(delays->retry, direction)) : std::string(),
            delays ? text(of(delays->gap, direction)) : std::string(),
        });
    }
    return rows;
}

// ---- rates ----

static std::string medianText(const HintFacts& facts, Direction direction) {
    // The two directions come from different sources: uplink has a median alone, downlink may also
    // have a ceiling. A downlink median of 400 under a ceiling of 800 is written as the one " of "
    // the other; without a median the ceiling is not shown either.
    if (direction == Direction::uplink) {
        const auto median = facts.uplinkMedian();
        return median ? Notation::decimal(*median, 1) + " Mbit/s" : std::string();
    }
    const auto rates = facts.downlinkRates();
    if (!rates || !rates->median) return {};
    std::string text = Notation::decimal(*rates->median, 1) + " Mbit/s";
    if (rates->ceiling) text += " of " + Notation::decimal(rates->ceiling->mbps, 1) + " Mbit/s";
    return text;
}

std::vector<Row> rateRow(const std::vector<Direction>& directions,
                         const std::map<Direction, RateDistribution>& distributions, const HintFacts& facts) {
    std::vector<Row> rows;
    for (const Direction direction : directions) {
        const auto found = distributions.find(direction);
        if (found == distributions.end()) continue;
        const RateDistribution& d = found->second;
        // The median comes from the facts and the shares from the distribution, so the median cell
        // can be empty beside filled shares. Zero legacy frames or frames without an MCS leave an
        // empty cell, not a 0.
        rows.push_back({
            std::string(directionWord(direction)),
            medianText(facts, direction),
            RateDistribution::shares(d.mcs, ""),
            RateDistribution::shares(d.spatialStreams, ""),
            RateDistribution::shares(d.widths, " MHz"),
            d.legacy >= 1 ? count(d.legacy) : std::string(),
            d.withoutMCS >= 1 ? count(d.withoutMCS) : std::string(),
        });
    }
    return rows;
}

// ---- power save ----

std::vector<Row> powerSaveRows(const std::vector<std::int64_t>& frequencies,
                               const std::vector<SessionSummary::PowerSave>& records) {
    std::vector<Row> rows;
    for (const std::int64_t frequency : frequencies) {
        // The first record of a frequency wins; a second one for the same frequency would be
        // neither shown nor added in. A frequency without a record keeps its row, with
        // default-constructed counts.
        const auto found = std::find_if(records.begin(), records.end(),
                                        [&](const auto& record) { return record.frequency == frequency; });
        const SessionSummary::PowerSave record = found == records.end() ? SessionSummary::PowerSave{} : *found;
        rows.push_back({Notation::frequencyChannelText(frequency), count(record.framesWithPM),
                        count(record.dozeTransitions), count(record.nullFrames), count(record.psPolls)});
    }
    return rows;
}

std::vector<Row> wakeRow(const std::vector<std::pair<std::string, WakeSplit::Part>>& parts) {
    std::vector<Row> rows;
    for (const auto& [label, part] : parts) {
        // The label goes in as given, so it must already be fit for a cell. The retry share is
        // taken of the data frames, 20 of 80 being a quarter, and stays empty when there are none.
        rows.push_back({
            label,
            count(part.dataFrames),
            count(part.retries),
            part.dataFrames != 0
                ? Notation::percent(static_cast<double>(part.retries) / static_cast<double>(part.dataFrames), 1)
                : std::string(),
            count(part.delivered),
            count(part.failed),
        });
    }
    return rows;
}

std::optional<std::string> toClientText(std::optional<double> share) {
    if (!share) return std::nullopt;
    // Like channelFreeText, this is a whole sentence with a leading space, to be appended to a
    // line.
    return " To the client " + Notation::percent(*share, 1) + ".";
}

} // namespace SessionReport
} // namespace veltrane
