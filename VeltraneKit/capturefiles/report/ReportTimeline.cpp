/*
 * Assembles the report's closing sections as Markdown lines from a Prepared value and, for the
 * timeline, the client's link. Each section function writes its heading and then calls its parts
 * in the order they appear in the document; a part appends to the shared vector and mostly adds
 * nothing when its data is absent. Rows come from the row helpers and go through table(), which
 * writes cells as given, so a part that varies its columns must vary header and rows together.
 * Nothing here changes the prepared data; what has to be sorted or altered is copied first.
 */
#include "capturefiles/report/ReportTimeline.hpp"

#include "analysis/BSSTableQueries.hpp"
#include "analysis/LinkAnalyzer.hpp"
#include "capturefiles/Truncation.hpp"
#include "capturefiles/report/MarkdownText.hpp"
#include "capturefiles/report/ReportContext.hpp"
#include "capturefiles/report/ReportDocument.hpp"
#include "capturefiles/report/ReportLines.hpp"
#include "capturefiles/report/ReportRows.hpp"
#include "capturefiles/report/ReportTables.hpp"
#include "hints/rules/LinkMeasures.hpp"
#include "host/IsolatedText.hpp"
#include "host/Notation.hpp"
#include "mist/MistAPEvent.hpp"
#include "recording/SessionMetadata.hpp"
#include "session/SessionAnalyzer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veltrane::SessionReport {

namespace {

using Lines = std::vector<std::string>;
using Rows = std::vector<std::vector<std::string>>;
using Pairs = std::vector<std::pair<std::string, std::string>>;





// Two columns under blank header cells, for lists of name and value where a header would say
// nothing.
void pairTable(Lines& lines, const Pairs& pairs) { table(lines, {"", ""}, pairRows(pairs)); }

// A text from outside (the cloud's values, the user's names, an SSID) as a table cell.
std::string cell(std::string_view text) { return SessionReport::escaped(text, SessionReport::Placement::cell); }

// Writes each phase as a bold title with its time span, followed by its lines. Without a story it
// adds nothing, not even the "### Events" heading, and the events table then stands directly under
// "## Timeline".
void storyPart(Lines& lines, const Prepared& prepared, const TextFunctions& text) {
    const auto& story = prepared.context.story;
    if (story.empty()) return;
    // A copy with the time writer replaced, so that the story's lines show the same clock times as
    // the phase titles while the caller's `text` stays as it is for the later parts.
    TextFunctions clock = text;
    clock.time = prepared.clockTimeText;
    paragraph(lines, "### Story");
    for (const auto& phase : story) {
        const auto from = prepared.clockTimeText(phase.start);
        const auto to = prepared.clockTimeText(phase.end);
        // The written times are compared, not the numbers: a phase whose start and end read the
        // same shows one time instead of a span from a time to itself.
        paragraph(lines, "**" + SessionReport::escaped(phase.title) + "**, " + from + (to != from ? " to " + to : ""));
        auto items = storyLines(phase.lines, clock);
        // A phase without lines keeps its title, and no second empty line follows it.
        if (items.empty()) continue;
        append(lines, std::move(items));
        lines.emplace_back();
    }
    // Separates the events table from the story above, so eventsPart has to be the next part to
    // write.
    paragraph(lines, "### Events");
}

// Prefers the events already prepared in the context, which carry a Detail column. Only when there
// are none does it build the table itself, merging the link's events, the link's anomalies and the
// session's anomalies by time.
void eventsPart(Lines& lines, const Prepared& prepared, const LinkAnalyzer& link, const TextFunctions& text) {
    if (!prepared.context.events.empty()) {
        table(lines, {"Time", "Frame", "From", "Event", "Detail"}, eventLineRows(prepared.context.events, text));
        return;
    }
    auto timed = eventRows(link.events(), text);
    auto linkAnomalies = anomalyRows(link.anomalies(), text);
    const std::vector<Anomaly> sessionAnomalies(prepared.analyzer.anomalies.begin(), prepared.analyzer.anomalies.end());
    auto moreAnomalies = anomalyRows(sessionAnomalies, text);
    timed.insert(timed.end(), std::make_move_iterator(linkAnomalies.begin()), std::make_move_iterator(linkAnomalies.end()));
    timed.insert(timed.end(), std::make_move_iterator(moreAnomalies.begin()), std::make_move_iterator(moreAnomalies.end()));
    // Stable, so rows with the same time keep the order in which they were added: an event at 12.0
    // s stays ahead of a link anomaly at 12.0 s, and that one ahead of a session anomaly.
    std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    table(lines, {"Time", "Frame", "From", "Event"}, timeOrderedRows(timed));
}

// Writes key handshakes and EAP exchanges as two separate tables; either can appear without the
// other.
void loginPart(Lines& lines, const LinkAnalyzer& link, const TextFunctions& text) {
    const auto handshakes = link.keyHandshakes();
    if (!handshakes.empty())
        table(lines, {"4-way from frame", "Messages", "Complete", "M2 without M3", "AKM"},
              keyHandshakeRows(handshakes, text));
    const auto exchanges = link.eapExchanges();
    if (exchanges.empty()) return;
    // One exchange with an unanswered part is enough to give the whole table the "No answer"
    // column. The same flag goes to eapRows, because the renderer neither pads nor cuts rows and
    // header and cells would otherwise shift against each other.
    const bool noAnswer = std::any_of(exchanges.begin(), exchanges.end(),
                                      [](const EAPExchange& exchange) { return exchange.unanswered.has_value(); });
    std::vector<std::string> header{"EAP from frame", "Outcome", "Method", "RADIUS latency"};
    if (noAnswer) header.emplace_back("No answer");
    header.emplace_back("Identity (hash)");
    table(lines, header, eapRows(exchanges, text, noAnswer));
}

void ipServicePart(Lines& lines, const Prepared& prepared, const TextFunctions& text) {
    const auto& services = prepared.facts.ipServices;
    // No data about IP services and an empty list are treated alike: no paragraph and no table.
    if (!services || services->empty()) return;
    paragraph(lines, "IP services as the AP saw them (Mist): the address from DHCP and what Mist found wrong with it, "
                     "the gateway’s answer to ARP, and DNS, with the time since the client’s association.");
    table(lines, {"Time", "Service", "Result", "Latency", "After the association"}, ipServiceRows(*services, text));
}

void roamPart(Lines& lines, const Prepared& prepared, const TextFunctions& text) {
    const auto& roams = prepared.facts.roams;
    if (roams.empty()) return;
    paragraph(lines, "### Roams");
    paragraph(lines, "Without connection: from the client’s last frame to the old AP (when it was in use) to the keys "
                     "at the new AP. Waited for: the client, the AP and the RADIUS server, a wait of 0 left out. "
                     "Signal: the new AP’s at the sensor against the old AP’s.");
    table(lines,
          {"Time", "From", "To", "Method", "Outcome", "Without connection", "Off the air", "Waited for", "Signal"},
          roamRows(roams, text, prepared.apNames));
}

// ---- channel context ----

std::string label(const Prepared& prepared, const std::string& bssid) {
    // The neighbor's BSSID is held as text and must be parsed before its AP name can be looked up;
    // text that does not parse as an address is returned unchanged.
    if (const auto address = MACAddress::parse(bssid)) return prepared.apNames.label(*address);
    return bssid;
}

// Splits the co-channel signals at the configured floor. With 5 signals of which 2 reach it, the
// text counts 2 at the floor or stronger and 3 weaker; with 5 of 5 the weaker part is left out.
std::string otherAPsText(const Prepared& prepared) {
    const auto& facts = prepared.facts;
    const auto strong = strongCoChannelSignals(facts, prepared.configuration);
    const auto weaker = static_cast<std::int64_t>(facts.coChannelSignals.size()) - strong;
    auto text = std::to_string(strong) + " at " + Notation::dBm(prepared.configuration.coChannelFloor) + " or stronger";
    if (weaker >= 1) text += ", " + std::to_string(weaker) + " weaker";
    return text;
}

// Describes the serving BSS row by row, each source of a channel load under its own label: the
// AP's QBSS element, Mist, and the sensor's survey. It needs both the serving address and its
// table entry, and leaves out the rows whose reading is absent.
void servingPart(Lines& lines, const Prepared& prepared) {
    if (!prepared.serving || !prepared.servingEntry) return;
    const auto& entry = *prepared.servingEntry;
    const auto& facts = prepared.facts;
    Pairs pairs;
    auto serving = cell(prepared.apNames.label(*prepared.serving));
    // The SSID is escaped for the cell first and isolated afterwards. The text that stands for a
    // hidden SSID is not a name from outside and goes without isolation.
    if (entry.ssid) serving += " " + (entry.ssid->isHidden() ? cell(entry.ssid->text()) : isolated(cell(entry.ssid->text())));
    pairs.emplace_back("Serving BSS", std::move(serving));
    pairs.emplace_back("Channel", entry.channel ? entry.channel->description() : std::string("?"));
    // The row joins the utilization from the facts with the station count from the entry's load
    // element, so it needs both.
    if (facts.qbssUtilization && entry.bssLoad)
        pairs.emplace_back("QBSS (from the AP)", Notation::percent(*facts.qbssUtilization, 0) + ", " +
                                                     Notation::count(entry.bssLoad->stations, "station"));
    if (facts.mistLoad) pairs.emplace_back("Load (from Mist)", facts.mistLoad->text());
    if (entry.channel) {
        // Without a window the bounds are infinite and the reading covers the whole survey.
        const double from = facts.window ? facts.window->start : -std::numeric_limits<double>::infinity();
        const double to = facts.window ? facts.window->end : std::numeric_limits<double>::infinity();
        const auto reading = prepared.analyzer.survey->reading(entry.channel->primaryMHz, from, to,
                                                               prepared.analyzer.configuration.surveyQuietBusy);
        // Without a reading both sensor rows are left out. A reading that has no noise value still
        // gets its noise row, which then says that the channel was too busy.
        if (reading) {
            pairs.emplace_back("Load (at the sensor)", percentText(reading->busyShare, 0).value_or("–"));
            const auto noise = reading->noise ? std::optional<double>(*reading->noise) : std::nullopt;
            pairs.emplace_back("Noise (at the sensor)",
                               quieterChainText(noise).value_or("the channel too busy to read a floor"));
        }
    }
    pairs.emplace_back("Other APs on the channel", otherAPsText(prepared));
    if (const auto& neighbor = facts.neighbor)
        pairs.emplace_back("Strongest neighbor with the same SSID",
                           cell(label(prepared, neighbor->bssid)) + ", " + signalDifferenceText(neighbor->difference));
    pairTable(lines, pairs);
}

// Shows the last of the AP reads, with the restarts that belong to that AP below its values.
void wiredPart(Lines& lines, const Prepared& prepared, const TextFunctions& text) {
    const auto& reads = prepared.facts.apReads;
    if (!reads || reads->empty()) return;
    const auto& read = reads->back();
    const auto& context = prepared.context;
    // True when both addresses are present and equal, or when both are absent. If just one is
    // present the first comparison already fails, so neither optional is dereferenced while empty.
    const bool sameAP = read.mac.has_value() == context.apMAC.has_value() && (!read.mac || *read.mac == *context.apMAC);
    Pairs pairs;
    if (read.mac) pairs.emplace_back("AP", read.mac->description());
    // The switch known from the context is handed over only for the same AP; otherwise another
    // AP's switch would appear in this one's rows.
    for (const auto& [key, value] : read.lines(sameAP ? context.apSwitch : std::nullopt))
        pairs.emplace_back(cell(key), cell(value));
    std::vector<double> restarts;
    // A restart that names no AP is kept. One that names an AP counts only if the read has an
    // address and the two match.
    for (const auto& restart : prepared.facts.apRestarts)
        if (!restart.ap || (read.mac && *restart.ap == *read.mac)) restarts.push_back(restart.time);
    // The restart rows are ready-made rows, not pairs, so the pairs are converted first and the
    // result goes to table() directly instead of pairTable().
    auto rows = pairRows(pairs);
    for (auto& row : apRestartRows(restarts, text)) rows.push_back(std::move(row));
    // Falls back to the time of the read when Mist gave no time at which it last heard the AP.
    paragraph(lines, "The AP’s wired side as Mist last heard it, at " + prepared.timeText(read.lastSeen.value_or(read.time)) + ".");
    table(lines, {"", ""}, rows);
}

// Needs Mist data with at least one WLAN read. The settings shown are from a single read, so a
// change during the session is stated in the paragraph instead of being shown as rows.
void wlanPart(Lines& lines, const Prepared& prepared) {
    if (!prepared.mist) return;
    const auto read = prepared.mist->wlanReadAt(std::nullopt);
    if (!read) return;
    std::string text = "The client’s WLAN and the site’s radio settings in Mist, read at " + prepared.timeText(read->time) + ".";
    if (prepared.mist->wlanChanged()) text += " They changed during the session; these are the last read’s.";
    text += " Channels and power are the RF template’s, which an AP’s own page can override.";
    paragraph(lines, std::move(text));
    Pairs pairs;
    for (const auto& [key, value] : read->lines()) pairs.emplace_back(cell(key), cell(value));
    pairTable(lines, pairs);
}

void apEventsPart(Lines& lines, const Prepared& prepared, const TextFunctions& text) {
    const auto& events = prepared.facts.apEvents;
    if (events.empty()) return;
    paragraph(lines, "The AP’s own events in Mist around the session.");
    table(lines, {"Time", "AP", "Event"}, apEventRows(MistAPEvent::shown(events), text));
}

// Beacons, probe responses and FILS discovery frames are sent by the AP itself, so one of them is
// proof that the BSS was on the air at the sensor. An entry known only through other sources is
// not listed as heard.
bool heardItself(const BSSEntry& entry) {
    return entry.sources.contains(BSSEntry::Source::beacon) || entry.sources.contains(BSSEntry::Source::probeResponse) ||
           entry.sources.contains(BSSEntry::Source::filsDiscovery);
}

// Collects pointers into the analyzer's table, which must not change until the rows are built.
// `withAP` adds the AP column to header and rows alike, and only if at least one of the listed
// BSSs has a named AP.
void bssPart(Lines& lines, const Prepared& prepared) {
    std::vector<const BSSEntry*> entries;
    for (const auto& [bssid, entry] : prepared.analyzer.table.entries)
        if (heardItself(entry)) entries.push_back(&entry);
    const bool withAP = anyNamedAP(entries, prepared.apNames);
    std::vector<std::string> header{"BSSID"};
    if (withAP) header.emplace_back("AP");
    for (const char* title : {"SSID", "Channel", "PHY", "Signal (raw)", "AP MLD (link)"}) header.emplace_back(title);
    const auto rows = bssRows(entries, withAP, prepared.apNames);
    // Written without rows too, so that a session in which no BSS was heard still shows the
    // table's header.
    tableOrHeader(lines, header, rows);
}

} // namespace

// The order of the calls is the order of the document, and storyPart must come directly before
// eventsPart because it writes the heading for the events.
Lines timelineLines(const Prepared& prepared, const LinkAnalyzer& link) {
    Lines lines;
    const auto& text = prepared.texts;
    paragraph(lines, "## Timeline");
    storyPart(lines, prepared, text);
    eventsPart(lines, prepared, link, text);
    loginPart(lines, link, text);
    ipServicePart(lines, prepared, text);
    roamPart(lines, prepared, text);
    return lines;
}

// The parts about the serving BSS, the wired side, the WLAN and the AP's events drop out on their
// own without data; the BSS table at the end is written in every case, so the heading never stands
// alone.
Lines channelContextLines(const Prepared& prepared) {
    Lines lines;
    const auto& text = prepared.texts;
    paragraph(lines, "## Channel context");
    servingPart(lines, prepared);
    wiredPart(lines, prepared, text);
    wlanPart(lines, prepared);
    apEventsPart(lines, prepared, text);
    bssPart(lines, prepared);
    return lines;
}

Lines captureQualityLines(const Prepared& prepared) {
    Lines lines;
    paragraph(lines, "## Capture quality");
    // Both radios are asked for by name, and the same list serves the frame table and the
    // shortfalls, which keeps their order the same.
    const std::vector<Radio> radios{Radio::capA, Radio::capB};
    table(lines, {"Radio", "Frames", "Drops", "Interface drops"}, captureRows(radios, prepared.analyzer));
    if (prepared.metadata && prepared.metadata->decodeLags) {
        // Sorted as a copy, since the metadata is read-only here. Several lags of one radio keep
        // their recorded order, and each gets its own paragraph.
        auto lags = *prepared.metadata->decodeLags;
        std::stable_sort(lags.begin(), lags.end(), [](const auto& a, const auto& b) {
            return rawValue(a.radio) < rawValue(b.radio);
        });
        for (const auto& lag : lags)
            paragraph(lines, "The live decode of " + std::string(rawValue(lag.radio)) + " ran up to " +
                                 Notation::fixed(lag.seconds, 0) +
                                 " s behind its capture. The finished session is judged from the recording.");
    }
    // append() adds no empty line, so the bullet list is closed by hand; otherwise the next
    // paragraph would run on into the last bullet.
    if (const auto shortfalls = shortfallLines(radios, prepared.analyzer); !shortfalls.empty()) {
        append(lines, bulletLines(shortfalls));
        lines.emplace_back();
    }
    // The text arrives as a phrase without a full stop and is made into a sentence here.
    if (const auto gaps = prepared.facts.sequenceGapText()) paragraph(lines, upperFirst(*gaps) + ".");
    // The presence of the frame numbers is what marks that an export was written; without them
    // neither this paragraph nor the next one appears.
    if (prepared.exported.numbers)
        paragraph(lines, fmt::format("Export: capture.pcapng holds {} frames, {} of them truncated and {} left out. A "
                                     "frame in this report is its number in capture.pcapng, with its record in the "
                                     "radio’s pcap of the recording beside it.",
                                     prepared.exported.frames, prepared.exported.shortened, prepared.exported.left));
    // The list of what is kept whole is taken from Truncation rather than written out again, so
    // the note follows that constant when it changes.
    if (prepared.exported.numbers)
        paragraph(lines, "capture.pcapng keeps management and control frames whole, and with them " +
                             std::string(Truncation::keptWhole) +
                             "; other frames end after their headers. Share it only where the network’s passphrase and "
                             "its users’ logins may go.");
    return lines;
}

} // namespace veltrane::SessionReport
