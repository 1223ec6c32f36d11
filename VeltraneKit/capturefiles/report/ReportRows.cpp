/*
 * Turns the session's records into the text cells of the report's tables and the story's list
 * lines, using no state beyond the arguments. A caller passes a list and the text functions for
 * times and frames; small helpers escape outside text, print unknown counts as "?" and name status
 * codes. Events and anomalies first become timed rows of the same four columns, so that they can
 * be merged and put in order before timeOrderedRows drops the times. Cloud samples pass through
 * mistSensorTime, because the text functions are given sensor times. Cells are placed by position
 * alone, so a change of order or width here has to be matched by the table's header.
 */
#include "ReportRows.hpp"

#include "capturefiles/report/MarkdownText.hpp"
#include "capturefiles/report/ReportLines.hpp"

#include "analysis/AnomalyText.hpp"
#include "analysis/BSSEntry.hpp"
#include "elements/SSID.hpp"
#include "events/CodeTables.hpp"
#include "events/EapolKeyMessage.hpp"
#include "events/EventWords.hpp"
#include "hints/rules/RoamRules.hpp"
#include "host/Notation.hpp"
#include "session/SessionAnalyzer.hpp"

#include <cmath>

namespace veltrane {
namespace SessionReport {

namespace {

// Outside text bound for a table cell goes through here. Story lines call escaped without the cell
// placement, because they are list items and not cells.
std::string cell(std::string_view outside) { return SessionReport::escaped(outside, SessionReport::Placement::cell); }

// Keeps "not known" apart from zero: a count of 0 prints as a number, and only an absent one
// becomes "?".
std::string countOrUnknown(const std::optional<std::int64_t>& count) {
    return count ? Notation::integer(*count) : std::string("?");
}

// The status code, followed by `before` + its name + `after` when the status table names it.
std::string statusText(std::int64_t status, std::string_view before, std::string_view after) {
    // The two separators let one helper serve two layouts. For status 17, roamRows passes ": " and
    // "" and gets "17: name", while mloLinkRows passes " (" and ")" and gets "17 (name)". A code
    // without a name stays "17", with no stray separator or empty brackets.
    std::string text = Notation::integer(status);
    if (const auto name = Codes::statusName(status)) text += std::string(before) + std::string(*name) + std::string(after);
    return text;
}

// One body for both eventRows overloads, so the vector and the chunked list can't drift apart; the
// list type needs only size() and iteration over Event. The unformatted time is kept beside the
// row, since the time cell is text and no longer a number to sort by.
template <typename List>
std::vector<TimedRow> eventRowsOf(const List& events, const TextFunctions& text) {
    std::vector<TimedRow> rows;
    rows.reserve(events.size());
    for (const Event& event : events)
        rows.emplace_back(event.time, Row{timeOf(text, event.time), frameOf(text, event.frame, event.radio),
                                          event.fromClient ? "client" : "AP", cell(explainedLine(event.kind))});
    return rows;
}

// Has the same four columns as eventRowsOf, with "anomaly" where an event names its sender, so
// rows of both kinds fit in one table. A fifth cell in one of them would have to be added to the
// other as well.
template <typename List>
std::vector<TimedRow> anomalyRowsOf(const List& anomalies, const TextFunctions& text) {
    std::vector<TimedRow> rows;
    rows.reserve(anomalies.size());
    for (const Anomaly& anomaly : anomalies)
        rows.emplace_back(anomaly.time, Row{timeOf(text, anomaly.time), frameOf(text, anomaly.frame, anomaly.radio),
                                            "anomaly", cell(description(anomaly.kind))});
    return rows;
}

// A roam's end: a MAC address as its label with the AP's name, any other text as it stands.
std::string roamEnd(const std::string& end, const APNames& names) {
    // The label is escaped like the raw text, because it can contain an AP name that was set
    // outside the report.
    if (const auto address = MACAddress::parse(end)) return cell(names.label(*address));
    return cell(end);
}

} // namespace

// ---- rows of fact tables ----

std::vector<Row> pairRows(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<Row> rows;
    rows.reserve(pairs.size());
    for (const auto& [key, value] : pairs) rows.push_back(Row{key, value});
    return rows;
}

std::vector<Row> evidenceRows(const std::vector<Evidence>& evidence) {
    std::vector<Row> rows;
    rows.reserve(evidence.size());
    // A missing threshold still takes up its cell as an empty string; leaving it out would move
    // the source's word into the threshold column.
    for (const auto& entry : evidence)
        rows.push_back(Row{cell(entry.metric), cell(entry.value), entry.threshold ? cell(*entry.threshold) : std::string(),
                           std::string(rawValue(entry.source))});
    return rows;
}

// A radio without a frame summary is skipped, so the result can be shorter than the list of radios
// and must not be matched to it by index.
std::vector<Row> captureRows(const std::vector<Radio>& radios, const SessionAnalyzer& analyzer) {
    const auto stats = analyzer.captureStats();
    std::vector<Row> rows;
    for (const Radio radio : radios) {
        const auto* summary = analyzer.frames.find(radio);
        if (!summary) continue;
        const auto found = stats.find(radio);
        // Points into the local map of statistics, which therefore has to outlive the loop. Null
        // means that the radio has no statistics at all; both counts then read "?", just as a
        // single count does when the statistics lack it.
        const CaptureStats* latest = found == stats.end() ? nullptr : &found->second;
        rows.push_back(Row{std::string(rawValue(radio)), Notation::integer(summary->frames),
                           countOrUnknown(latest ? latest->dropped : std::nullopt),
                           countOrUnknown(latest ? latest->interfaceDropped : std::nullopt)});
    }
    return rows;
}

// ---- the story and the event tables ----

std::vector<std::string> storyLines(const std::vector<StoryLine>& lines, const TextFunctions& text) {
    std::vector<std::string> result;
    result.reserve(lines.size());
    for (const auto& line : lines) {
        // Text and note are escaped before the emphasis is put around them; the other way round,
        // the report's own asterisks would be escaped too. The emphasis covers the note but
        // neither the time nor the cloud tag: a failure "Login failed" with the note "timeout"
        // gives "- time **Login failed (timeout)**".
        std::string body = SessionReport::escaped(line.text);
        if (line.note) body += " (" + SessionReport::escaped(*line.note) + ")";
        switch (line.severity) {
        case StoryLine::Severity::normal: break;
        case StoryLine::Severity::notice: body = "*" + body + "*"; break;
        case StoryLine::Severity::failure: body = "**" + body + "**"; break;
        }
        result.push_back("- " + timeOf(text, line.time) + " " + body + (line.mist ? " [Mist]" : ""));
    }
    return result;
}

std::vector<TimedRow> eventRows(const std::vector<Event>& events, const TextFunctions& text) {
    return eventRowsOf(events, text);
}

std::vector<TimedRow> eventRows(const ChunkedList<Event>& events, const TextFunctions& text) {
    return eventRowsOf(events, text);
}

std::vector<TimedRow> anomalyRows(const std::vector<Anomaly>& anomalies, const TextFunctions& text) {
    return anomalyRowsOf(anomalies, text);
}

std::vector<TimedRow> anomalyRows(const ChunkedList<Anomaly>& anomalies, const TextFunctions& text) {
    return anomalyRowsOf(anomalies, text);
}

// Does no sorting itself, so rows merged from several lists have to be sorted by their time before
// the call. The list is taken by value so that each row can be moved out instead of copied.
std::vector<Row> timeOrderedRows(std::vector<TimedRow> rows) {
    std::vector<Row> result;
    result.reserve(rows.size());
    for (auto& [time, row] : rows) result.push_back(std::move(row));
    return result;
}

std::vector<Row> eventLineRows(const std::vector<EventLine>& lines, const TextFunctions& text) {
    std::vector<Row> rows;
    rows.reserve(lines.size());
    // Frame numbers count from 1 here: 0 or a negative number stands for a line without a frame
    // and leaves the cell empty.
    for (const auto& line : lines)
        rows.push_back(Row{timeOf(text, line.time), line.frame >= 1 ? frameOf(text, line.frame, line.radio) : std::string(),
                           cell(line.from), cell(line.title), cell(line.detail)});
    return rows;
}

// ---- logins ----

std::vector<Row> keyHandshakeRows(const std::vector<KeyHandshake>& handshakes, const TextFunctions& text) {
    std::vector<Row> rows;
    rows.reserve(handshakes.size());
    for (const auto& handshake : handshakes) {
        std::string messages;
        // The messages keep their stored order, and repeated ones are printed again, so the cell
        // shows the course of the handshake and not just which messages occurred.
        for (const auto message : handshake.messages) {
            if (!messages.empty()) messages += ' ';
            messages += rawValue(message);
        }
        rows.push_back(Row{frameOf(text, handshake.firstFrame, handshake.radio), messages,
                           handshake.completed() ? "yes" : "no", handshake.stoppedAfterM2() ? "yes" : "no",
                           countOrUnknown(handshake.akm)});
    }
    return rows;
}

// The flag sets the width of each row: five cells without the column, six with it. The table's
// header has to be chosen by the same flag.
std::vector<Row> eapRows(const std::vector<EAPExchange>& exchanges, const TextFunctions& text, bool noAnswerColumn) {
    std::vector<Row> rows;
    rows.reserve(exchanges.size());
    for (const auto& exchange : exchanges) {
        std::string latencies;
        for (const double latency : exchange.radiusLatencies) {
            if (!latencies.empty()) latencies += ", ";
            latencies += Notation::milliseconds(latency);
        }
        Row row{frameOf(text, exchange.firstFrame, exchange.radio), std::string(rawValue(exchange.outcome)),
                countOrUnknown(exchange.method), latencies};
        // An exchange that has no unanswered wait still gets an empty cell here, which keeps the
        // identity hash in the last column. The call below is written veltrane::text because the
        // parameter named text hides that function.
        if (noAnswerColumn) {
            const auto& unanswered = exchange.unanswered;
            row.push_back(unanswered ? Notation::milliseconds(unanswered->wait) + ", until " + std::string(veltrane::text(unanswered->end))
                                     : std::string());
        }
        row.push_back(exchange.identityHash ? cell(*exchange.identityHash) : std::string());
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<Row> ipServiceRows(const std::vector<MistView::IPService>& services, const TextFunctions& text) {
    std::vector<Row> rows;
    rows.reserve(services.size());
    for (const auto& service : services) {
        // The status is shown only for a failure, as "status (type)", and is escaped because the
        // type comes from the cloud. Anything else reads "ok", whatever its status says.
        const std::string result = service.failed ? cell(std::string(service.status()) + " (" + service.type + ")") : "ok";
        rows.push_back(Row{timeOf(text, service.time), std::string(MistView::IPService::label(service.kind)), result,
                           latencyCell(service.latency), latencyCell(service.sinceAssociation)});
    }
    return rows;
}

std::vector<Row> roamRows(const std::vector<HintFacts::RoamFact>& roams, const TextFunctions& text,
                          const APNames& names) {
    std::vector<Row> rows;
    rows.reserve(roams.size());
    for (const auto& roam : roams) {
        // The status is added to a copy of the outcome and the whole is escaped once, when it
        // enters the row. An outcome "failed" with status 17 reads "failed (status 17: name)"; the
        // closing bracket is added here, which is why statusText gets an empty ending.
        std::string outcome = roam.outcome;
        if (roam.status) outcome += " (status " + statusText(*roam.status, ": ", "") + ")";
        rows.push_back(Row{timeOf(text, roam.time), roamEnd(roam.from, names), roamEnd(roam.to, names),
                           roamMethodText(roam.method, roam.akm), cell(outcome), millisecondCell(roam.duration),
                           millisecondCell(roam.offAir), cell(roam.waitText()),
                           roam.signalChange ? signalDifferenceWords(*roam.signalChange) : std::string()});
    }
    return rows;
}

std::vector<Row> mloLinkRows(const std::vector<MLOMapping::Link>& links, const SessionAnalyzer& analyzer) {
    std::vector<Row> rows;
    rows.reserve(links.size());
    for (const auto& link : links) {
        std::string id = countOrUnknown(link.linkID);
        if (link.association) id += " (association)";
        // The channel stays "?" unless three things hold: the link has an AP address, the analyzer
        // has an entry for it, and that entry knows its channel.
        std::string channel = "?";
        if (const BSSEntry* entry = link.ap ? bssEntry(link.ap, analyzer) : nullptr; entry && entry->channel)
            channel = entry->channel->description();
        rows.push_back(Row{id, link.client ? link.client->description() : "?", link.ap ? link.ap->description() : "?",
                           channel, link.status ? statusText(*link.status, " (", ")") : std::string("?")});
    }
    return rows;
}

// ---- the AP and the air around ----

std::vector<Row> apRestartRows(const std::vector<double>& times, const TextFunctions& text) {
    std::vector<Row> rows;
    rows.reserve(times.size());
    for (const double time : times) rows.push_back(Row{"AP restarted", timeOf(text, time)});
    return rows;
}

std::vector<Row> apRestartRows(const std::vector<MistAPRead::Restart>& restarts, const TextFunctions& text) {
    // Reduces the restarts to their times and hands them to the other overload, so the wording of
    // the row exists once.
    std::vector<double> times;
    times.reserve(restarts.size());
    for (const auto& restart : restarts) times.push_back(restart.time);
    return apRestartRows(times, text);
}

std::vector<Row> apEventRows(const std::vector<MistAPEvent>& events, const TextFunctions& text) {
    std::vector<Row> rows;
    rows.reserve(events.size());
    for (const auto& event : events)
        rows.push_back(Row{timeOf(text, event.time), event.ap.description(), cell(event.titleLine())});
    return rows;
}

// The widths 7 and 6 used for a null entry count the cells pushed for a real one, with and without
// the AP's name. A new column has to be added to both numbers.
std::vector<Row> bssRows(const std::vector<const BSSEntry*>& entries, bool apColumn, const APNames& names) {
    std::vector<Row> rows;
    rows.reserve(entries.size());
    for (const BSSEntry* entry : entries) {
        if (!entry) {
            // Kept so that the rows stay one per element; a missing entry has nothing to show.
            rows.push_back(Row(apColumn ? 7 : 6));
            continue;
        }
        Row row{entry->bssid.description()};
        if (apColumn) row.push_back(cell(names.name(entry->bssid).value_or("")));
        row.push_back(entry->ssid ? cell(entry->ssid->text()) : std::string());
        row.push_back(entry->channel ? entry->channel->description() : std::string());
        row.push_back(entry->phy ? std::string(name(*entry->phy)) : std::string());
        // The count is tested first because the mean divides by it; without a signal the cell is
        // empty. A sum of -180 over 3 frames gives -60 dBm.
        row.push_back(entry->signal.count > 0 ? Notation::dBm(entry->signal.sum / entry->signal.count) : std::string());
        row.push_back(entry->mld ? entry->mld->description() + " (" + countOrUnknown(entry->linkID) + ")" : std::string());
        rows.push_back(std::move(row));
    }
    return rows;
}

// The model is asked by sensor time, but only the cloud time is known, so the first measured
// offset serves as an estimate to ask with. With a first offset of 2.0, time 100 is looked up at
// 102; if the offset there is 2.1, the result is 102.1, not 102.
double mistSensorTime(double macTime, const ClockModel& clock) {
    const double first = clock.measurements.empty() ? 0 : clock.measurements.front().offset;
    return macTime + clock.offsetAtSensorTime(macTime + first).value_or(0);
}

// The order of these seven cells is also the order of the column titles in mistTable, which drops
// columns by index. Absent values must stay empty strings, since that is how mistTable recognises
// a column with nothing in it.
Row mistSampleRow(const MistSample& sample, const TextFunctions& text, const ClockModel& clock) {
    Row row{timeOf(text, mistSensorTime(sample.time, clock))};
    row.push_back(sample.clientRSSI ? Notation::dBm(*sample.clientRSSI) : std::string());
    row.push_back(sample.clientSNR ? Notation::dB(*sample.clientSNR) : std::string());
    // With both shares absent the cell is left empty, so the column can still be dropped. With one
    // absent, a dash holds its place and shows which side is missing: 0.125 and nothing give
    // "12.5% / –".
    if (!sample.txRetryFraction && !sample.rxRetryFraction) {
        row.emplace_back();
    } else {
        const auto share = [](const std::optional<double>& fraction) {
            return fraction ? Notation::percent(*fraction, 1) : std::string("\u2013");
        };
        row.push_back(share(sample.txRetryFraction) + " / " + share(sample.rxRetryFraction));
    }
    row.push_back(sample.utilAll ? MistView::RadioLoad{*sample.utilAll, sample.shares}.text() : std::string());
    // This value is stored as a percentage, while the formatter takes a fraction as it does for
    // the retry shares, hence the division: 7 becomes 0.07 and prints as 7%.
    row.push_back(sample.utilNonWiFi ? Notation::percent(*sample.utilNonWiFi / 100, 0) : std::string());
    row.push_back(sample.noiseFloor ? Notation::dBm(*sample.noiseFloor) : std::string());
    return row;
}

} // namespace SessionReport
} // namespace veltrane
