/*
 * Builds the report's Markdown lines for the marks, the capture's source and the Mist table, and
 * some short texts for frames, rates and BSSs. For a mark, its time is moved to the sensor clock,
 * a window is cut around it, facts are collected over that window and then judged, and the verdict
 * becomes one line. For Mist, samples are filtered, reduced to one per refresh, turned into cells
 * by mistSampleRow and stripped of empty columns. Sections carry their own blank lines, so the
 * results can be appended one after another. Windows and frame times are on the sensor clock, and
 * headings and table times are converted back.
 */
#include "ReportSections.hpp"

#include "MarkdownText.hpp"
#include "ReportLines.hpp"
#include "ReportRows.hpp"
#include "ReportTables.hpp"

#include "analysis/BSSEntry.hpp"
#include "analysis/RateInfo.hpp"
#include "hints/engine/Judging.hpp"
#include "hints/facts/HintFacts.hpp"
#include "host/IsolatedText.hpp"
#include "host/Notation.hpp"
#include "session/SessionAnalyzer.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace veltrane {
namespace SessionReport {

using SessionReport::escaped;
using SessionReport::Placement;

// An unset text function gives an empty string; calling an empty std::function would throw.
static std::string callText(const TimeTextFunction& text, double time) {
    return text ? text(time) : std::string();
}


// ---- marks ----

static std::string outcomeLine(const HintReport& report, double start, double end,
                               const TimeTextFunction& sensorTimeText) {
    std::vector<std::string> findings;
    std::vector<std::string> notes;
    // Hints flagged as notes are listed apart and don't count as findings, so a line can say "No
    // finding." and still go on with "Notes:".
    for (const Hint& hint : report.hints) (hint.note ? notes : findings).push_back(escaped(hint.title));
    std::string line = "**Outcome: " + std::string(label(report.outcome)) + ".** " + escaped(report.reason);
    line += " Judged over " + callText(sensorTimeText, start) + " to " + callText(sensorTimeText, end) + ".";
    line += findings.empty() ? std::string(" No finding.") : " Findings: " + joined(findings, "; ") + ".";
    if (!notes.empty()) line += " Notes: " + joined(notes, "; ") + ".";
    return line;
}

std::vector<std::string> marks(const std::vector<SessionMetadata::Mark>& marks, const SessionAnalyzer& analyzer,
                               const std::optional<MistSeries>& series, const HintConfiguration& configuration,
                               const ClockModel& clock, std::optional<double> firstFrame,
                               std::optional<double> lastFrame, const TimeTextFunction& timeText,
                               const TimeTextFunction& sensorTimeText) {
    // Without marks there is no section at all, not even the heading.
    if (marks.empty()) return {};
    const double w = configuration.windowLength;
    std::vector<std::string> lines{
        "## Marks",
        "",
        "Each mark is judged over " + Notation::fixed(w, 0) + " s, " + Notation::fixed(0.75 * w, 0) +
            " s before it and " + Notation::fixed(0.25 * w, 0) + " s after.",
        "",
    };
    for (const auto& mark : marks) {
        const double s = clock.sensorTime(mark.time);
        // Three quarters of the window lie before the mark and one quarter after it. With a length
        // of 60 and a mark at 100, the window runs from 55 to 115. The same factors appear in the
        // introduction above and have to change together.
        double start = s - 0.75 * w;
        double end = s + 0.25 * w;
        // Cuts the window to the captured frames, if both ends are known. With frames from 70 to
        // 110, the window 55 to 115 becomes 70 to 110; a mark at 200 gives 155 to 110, which is
        // empty and fails the test below. The order of arguments matters: std::max and std::min
        // return the first one when a comparison with NaN is false, so a NaN time survives to that
        // test.
        if (firstFrame && lastFrame) {
            start = std::max(start, *firstFrame);
            end = std::min(end, *lastFrame);
        }
        // The heading is written before the window is tested, so a mark that can't be judged still
        // appears. Its time is converted back to the Mac clock, while the outcome line prints the
        // window through sensorTimeText.
        std::string heading = "### " + callText(timeText, clock.macTime(s));
        if (mark.text) heading += ": " + isolated(escaped(*mark.text));
        lines.push_back(std::move(heading));
        lines.emplace_back();
        // Written so that a time that is not a number counts as outside too.
        if (!(end > start)) {
            lines.emplace_back("Outside the frames of the session, so not judged.");
            lines.emplace_back();
            continue;
        }
        // The facts and the shared history go first through collectWithMist and then into
        // judgeSession, so these two calls have to stay in this order. Both are created anew for
        // each mark, because they belong to its window.
        const TimeWindow window{start, end};
        std::shared_ptr<const HintFacts::History> collected;
        const HintFacts facts = HintFacts::collectWithMist(analyzer, window, series, configuration, clock, collected);
        const HintReport report =
            HintEngine::judgeSession(facts, analyzer, configuration, clock, false, nullptr, collected);
        lines.push_back(outcomeLine(report, start, end, sensorTimeText));
        lines.emplace_back();
    }
    return lines;
}

// ---- source ----

std::vector<std::string> sourceSection(const CaptureSource& source) {
    std::vector<std::string> lines{"## Source", ""};
    std::string line = "Imported from " + isolated(escaped(source.file)) + " (" + escaped(source.formatText()) +
                       "), SHA-256 " + escaped(source.sha256) + ". " + std::to_string(source.frames) +
                       " frames in the file, " + std::to_string(source.kept) + " kept";
    // Each of these clauses appears only when its count is at least 1 and starts with its own
    // comma, so they can follow one another in any combination. The full stop is added once, after
    // the last: "1000 frames in the file, 997 kept, 3 with a bad FCS, left out of the analysis."
    if (source.fcsRemoved >= 1) line += ", " + std::to_string(source.fcsRemoved) + " with the FCS taken off";
    if (source.badFCS >= 1) line += ", " + std::to_string(source.badFCS) + " with a bad FCS, left out of the analysis";
    if (source.unreadable >= 1) line += ", " + std::to_string(source.unreadable) + " cut too short to read, left out";
    if (source.damaged >= 1) line += ", " + std::to_string(source.damaged) + " with a damaged time, left out";
    lines.push_back(line + ".");
    lines.emplace_back();

    std::vector<std::vector<std::string>> rows;
    for (const auto& row : source.givenRows())
        rows.push_back({row.label, std::to_string(row.count) + " of " + std::to_string(row.outOf)});
    for (auto& tableLine : tableRows({"Field", "Frames with it"}, rows)) lines.push_back(std::move(tableLine));
    lines.emplace_back();

    for (const auto limit : source.shownLimits())
        lines.push_back("- **" + std::string(CaptureSource::title(limit)) + "**: " +
                        std::string(CaptureSource::explanation(limit)) + ".");
    lines.emplace_back();
    return lines;
}

// ---- Mist ----

static const std::vector<std::string> mistColumns{
    "Time", "RSSI at the AP", "SNR", "Sent again AP / client", "Load", "Non-Wi-Fi", "Noise floor",
};

std::vector<std::string> mistTable(const std::optional<MistSeries>& series, const std::optional<TimeWindow>& window,
                                   const ClockModel& clock, const TimeTextFunction& timeText) {
    if (!series) return {};
    // mistSampleRow moves a sample to the sensor clock before asking for its text, so this
    // function converts back to the Mac clock. It captures by reference and must not be kept
    // beyond this call.
    TextFunctions sensorText;
    sensorText.time = [&](double sensorTime) { return callText(timeText, clock.macTime(sensorTime)); };

    // A refresh key as a double: a stored time or age may lie far beyond any integer.
    std::set<double> refreshes;
    bool unkeyedSeen = false;
    std::vector<std::vector<std::string>> rows;
    for (const MistSample& sample : series->samples) {
        // Both this test and the window's come before the refresh is remembered. A skipped sample
        // therefore doesn't use up its refresh, and a later poll of the same refresh can still
        // give the row.
        if (!sample.clientRSSI && !sample.utilAll) continue;
        if (window) {
            const double p = clock.sensorTime(sample.time);
            // Both ends of the window count as inside, and a NaN time counts as outside.
            if (!(window->start <= p && p <= window->end)) continue;
        }
        // The refresh the stats came from; a sample without an age stands for its own poll.
        const double key = sample.statsAge ? std::round(sample.time - *sample.statsAge) : sample.time;
        // Polls of one refresh share a key, and the first in the list wins: time 1000.2 with age
        // 10.3 and time 1030.1 with age 40.2 both round to 990, so the second is dropped. NaN
        // can't go into the set, whose ordering it would break, so a flag lets one such sample
        // through.
        if (std::isnan(key)) {
            if (unkeyedSeen) continue;
            unkeyedSeen = true;
        } else if (!refreshes.insert(key).second) {
            continue;
        }
        rows.push_back(mistSampleRow(sample, sensorText, clock));
    }
    if (rows.empty()) return {};

    // The time column is kept unconditionally, so the search starts at 1. A column stays if at
    // least one row has text in it; header and rows are then cut by the same indexes, which keeps
    // them aligned.
    std::vector<std::size_t> kept{0};
    for (std::size_t column = 1; column < mistColumns.size(); ++column) {
        const bool filled = std::any_of(rows.begin(), rows.end(), [&](const auto& row) {
            return column < row.size() && !row[column].empty();
        });
        if (filled) kept.push_back(column);
    }
    std::vector<std::string> header;
    for (const auto column : kept) header.push_back(mistColumns[column]);
    std::vector<std::vector<std::string>> keptRows;
    for (const auto& row : rows) {
        std::vector<std::string> cells;
        for (const auto column : kept) cells.push_back(column < row.size() ? row[column] : std::string());
        keptRows.push_back(std::move(cells));
    }

    std::vector<std::string> lines{"### Mist", ""};
    lines.push_back(std::string("Mist\u2019s stats at each refresh") + (window ? " in the window" : "") +
                    ": the client\u2019s RSSI and SNR at the AP, the AP\u2019s frames to the client and the "
                    "client\u2019s to the AP sent again since the refresh before, the AP\u2019s radio.");
    lines.emplace_back();
    for (auto& line : tableRows(header, keptRows)) lines.push_back(std::move(line));
    lines.emplace_back();
    return lines;
}

// ---- cell texts ----

std::string frameText(std::int64_t frame, std::optional<Radio> radio,
                      const std::optional<std::map<Radio, std::vector<std::int64_t>>>& numbers) {
    // With a radio there are three forms. Without a table of export numbers only the capture
    // reference is given. With one, frame 42 exported as 7 reads "7 (x.pcap 42)", x being the
    // radio's word, and a frame missing from it reads "not exported (x.pcap 42)".
    if (!radio) return std::to_string(frame);
    const std::string reference = std::string(rawValue(*radio)) + ".pcap " + std::to_string(frame);
    if (!numbers) return reference;
    if (const auto number = exportNumber(*radio, frame, numbers))
        return std::to_string(*number) + " (" + reference + ")";
    return "not exported (" + reference + ")";
}

std::vector<std::string> rateList(const std::map<RateInfo, std::int64_t>& rates) {
    // Gives at most the two most frequent rates. Equal counts are ordered by text, so the same
    // data gives the same report: A 5, C 9 and B 9 yield "B (9)" and "C (9)".
    auto counts = rateCounts(rates);
    std::sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return a.first < b.first;
    });
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < counts.size() && i < 2; ++i)
        texts.push_back(counts[i].first + " (" + std::to_string(counts[i].second) + ")");
    return texts;
}

std::string bssText(MACAddress bssid, const BSSEntry* entry) {
    // The result is dereferenced untested, so bssLabel has to return a value for any address given
    // here, also when the entry is null.
    return *bssLabel(bssid, entry);
}

} // namespace SessionReport
} // namespace veltrane
