/*
 * Writes two sections from the prepared values: what the recording lacks, and the table of session
 * details. The first passes the whole-session facts and report to StepReport::build and turns the
 * resulting steps and limits into lines. The second collects label and value pairs in reading
 * order, with small helpers for the values that need several fields, and sessionLines makes the
 * table from them. Metadata, Mist data and context values may each be absent, so rows appear only
 * for what is there. Times from the metadata are Mac times and must not pass through the clock
 * model again.
 */
#include "ReportLacks.hpp"

#include "capturefiles/report/MarkdownText.hpp"
#include "capturefiles/report/ReportDates.hpp"
#include "capturefiles/report/ReportLines.hpp"
#include "capturefiles/report/ReportRows.hpp"
#include "capturefiles/report/ReportTables.hpp"
#include "hints/engine/Steps.hpp"
#include "host/IsolatedText.hpp"
#include "host/Notation.hpp"
#include "recording/SessionMetadata.hpp"
#include "session/SessionAnalyzer.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace veltrane {
namespace SessionReport {

namespace {

// For text from outside that lands in a table cell. Names from apName are escaped already and must
// not come through here, or they would be escaped twice.
std::string cellText(const std::string& text) { return SessionReport::escaped(text, SessionReport::Placement::cell); }


std::string radioName(Radio radio) { return std::string(rawValue(radio)); }

// "from <start> to <end>" or "from <start> until the end".
std::string fromUntil(const Prepared& p, double start, const std::optional<double>& end) {
    return "from " + p.timeText(start) + " " + (end ? "to " + p.timeText(*end) : std::string("until the end"));
}

// The metadata's times are Mac times, written as they are.
TextFunctions macTexts(const Prepared& p) {
    // Starts from a copy, so the frame text stays as it was and only the two time functions
    // change. Kept as they were, they would subtract the clock offset from times that never had
    // it.
    TextFunctions texts = p.texts;
    texts.time = p.timeText;
    // The copied span still holds the converting time function inside it, so replacing time alone
    // would not be enough.
    texts.span = [time = p.timeText](double from, double to) { return time(from) + " to " + time(to); };
    return texts;
}

// Tells a reference client that was recorded but served elsewhere from one that was never given.
// The analyzer is asked only when the metadata names a reference.
bool referenceServedApart(const Prepared& p) {
    return p.metadata && p.metadata->reference() && p.analyzer.referenceServedApart();
}

// Primary channel and width are written in each case; the center and the reason add nothing when
// they are absent. The caller escapes the whole text, so the reason is left raw here.
std::string tuneText(const SessionMetadata::Tune& tune) {
    return std::to_string(tune.primaryMHz) + " MHz, " + std::to_string(tune.widthMHz) + " MHz" +
           centerText(tune.center1MHz).value_or("") +
           parenthesized(tune.reason ? std::optional<std::string>(tune.reason->text) : std::nullopt).value_or("");
}

// A search that followed the client by capB's sweep reads differently from a plain one, and an
// absent flag counts as a plain search. Both end with where the client was found again, or "not
// found".
std::pair<std::string, std::string> searchRow(const Prepared& p, const SessionMetadata::Search& search) {
    const auto found = foundAgainText(search.found, search.bssid, macTexts(p)).value_or("not found");
    if (search.followed.value_or(false))
        return {"Followed the client", "not heard on capA after " + p.timeText(search.lost) + ", " +
                                           "capB\u2019s sweep heard it on another channel, " + found};
    return {"Searched for the client", "not heard after " + p.timeText(search.lost) + ", searched from " +
                                           p.timeText(search.started) + ", " + found};
}

// A failure replaces the account of what was fetched. Otherwise the frames per radio are told, "no
// frames" standing in for an empty list, and gaps are added only when there are some. The label
// depends on the cause: with one the connection was lost, without one the sensor was detached.
std::pair<std::string, std::string> detachmentRow(const Prepared& p, const SessionMetadata::Detachment& detachment) {
    std::string recorder;
    if (detachment.failure) {
        recorder = cellText(*detachment.failure);
    } else {
        const auto fetched = joined(radioFramesTexts(detachment.radios.value_or(
                                        std::vector<SessionMetadata::Detachment::Fetched>{})),
                                    ", ");
        recorder = "its own recording, " + (fetched.empty() ? std::string("no frames") : fetched);
        if (detachment.gaps && !detachment.gaps->empty())
            recorder += ", " + Notation::count(static_cast<std::int64_t>(detachment.gaps->size()), "gap") +
                        " in its captures";
    }
    return {detachment.cause ? "Sensor connection lost" : "Sensor detached",
            fromUntil(p, detachment.start, detachment.end) + ", " + recorder};
}

std::pair<std::string, std::string> clockRow(const Prepared& p) {
    const auto& measurements = p.measurements.measurements;
    if (!measurements.empty())
        return {"Clock offset Pi \u2212 Mac",
                Notation::fixed(measurements.front().offset, 6) + " s \u00b1 " +
                    Notation::fixed(p.measurements.largestUncertainty().value_or(0), 6) + " s, " +
                    Notation::count(static_cast<std::int64_t>(measurements.size()), "measurement")};
    // Reached only without measurements. An imported capture has its own clock and nothing to
    // compare it with, so it must be told apart from a session whose offset was not measured.
    if (p.metadata && p.metadata->source) return {"Clock", "the capture\u2019s own, not measured"};
    return {"Clock offset Pi \u2212 Mac", "not measured, times are Pi time"};
}

std::pair<std::string, std::string> clientRow(const Prepared& p, const SessionMetadata::Client& client) {
    std::string value = client.address.description();
    // Gathers the MLD address and the listed addresses, so that the links at the end name only
    // what the row has not yet said through these two.
    std::vector<MACAddress> known;
    if (client.mld) known.push_back(*client.mld);
    if (client.addresses && !client.addresses->empty()) {
        for (const auto& address : *client.addresses) known.push_back(address.address);
        // The times at which addresses changed come from the metadata, so they need the Mac texts
        // and not the sensor ones.
        value += ", then " + joined(addressesSince(*client.addresses, macTexts(p)), ", ");
    }
    if (client.mld) value += ", MLD " + client.mld->description();
    std::vector<MACAddress> links;
    // With links A, B and C, where A is the MLD address and B a listed address, only C is left to
    // tell. If nothing is left, the row has no links part.
    for (const auto& link : client.linkAddresses)
        if (std::find(known.begin(), known.end(), link) == known.end()) links.push_back(link);
    if (!links.empty()) value += ", links " + joined(addressTexts(links), ", ");
    return {client.role == SessionMetadata::Role::reference ? "Reference client" : "Client", value};
}

// Lets a loop run over an optional list without a test or a copy: an absent list gives a static
// empty one. The result refers into the argument, so the optional has to outlive the loop and must
// not be a temporary.
template <typename T>
const std::vector<T>& listOf(const std::optional<std::vector<T>>& list) {
    static const std::vector<T> none;
    return list ? *list : none;
}

} // namespace

// ---- what the recording lacks ----

std::vector<std::string> lacksLines(const Prepared& p) {
    // Describes a finished recording to the step rules: the fields about a live session, such as
    // an awaited reconnection or a recent signal, get fixed values, and the rest comes from the
    // metadata, the analyzer and the Mist data.
    StepContext context;
    context.fromMist = p.mist.has_value();
    context.referenceGiven = p.metadata && p.metadata->reference().has_value();
    context.referenceIsThisMac = false;
    // Also true when no client is followed, since there is then no profile to read.
    context.profileMissing = !p.analyzer.client || !p.analyzer.client->lastProfile();
    context.awaitingReconnect = false;
    context.recentClientSignal = std::nullopt;
    context.finished = true;
    // The whole session's facts even when a window was chosen: something recorded outside the
    // window is not lacking. The report passed below must be the one judged from these same facts.
    const auto& facts = p.wholeSessionFacts();
    const auto steps = StepReport::build(p.wholeSessionReport(), facts, context, p.configuration);

    std::vector<std::string> lines{"## What the recording lacks", ""};
    lines.push_back(StepReport::stopText(true, false, steps.needs, steps.measurementLimit));
    lines.emplace_back();
    // Each block adds its own blank line and only when it has content, so an absent block leaves
    // no double gap.
    if (!steps.steps.empty()) {
        for (auto& line : stepLines(steps.steps)) lines.push_back(std::move(line));
        lines.emplace_back();
    }
    if (!steps.limits.empty()) {
        lines.push_back("Not at the desk:");
        lines.emplace_back();
        for (auto& line : limitLines(steps.limits)) lines.push_back(std::move(line));
        lines.emplace_back();
    }

    // A reference client on another AP is not missing, so it is kept out of the "Without" sentence
    // and gets its own. Without Mist and with such a client the text reads "Without Mist." and
    // then says where the reference client was not.
    const bool apart = referenceServedApart(p);
    std::vector<std::string> items;
    if (!facts.mist) items.emplace_back("Mist");
    if (!facts.reference && !apart) items.emplace_back("a reference client");
    if (!items.empty()) {
        lines.push_back("Without " + joined(items, " and ") + ".");
        lines.emplace_back();
    }
    if (apart) {
        lines.push_back("The reference client was not on the client\u2019s AP.");
        lines.emplace_back();
    }
    return lines;
}

// ---- the session table ----

std::vector<std::pair<std::string, std::string>> sessionRows(const Prepared& p) {
    // The order of the additions is the order of the table. Metadata is tested in two separate
    // blocks so that the recording warnings and the time zone, which need none, can stand between
    // them.
    std::vector<std::pair<std::string, std::string>> rows;
    const auto* m = p.metadata;
    const auto& c = p.context;

    if (m && m->label) rows.emplace_back("Label", cellText(*m->label));
    if (c.client) rows.emplace_back("Client name", cellText(*c.client));
    if (c.user) rows.emplace_back("User", cellText(*c.user));
    // The AP look-up escapes its name already.
    if (c.ap)
        rows.emplace_back("AP", cellText(*c.ap));
    else if (auto ap = apName(p.serving, m))
        rows.emplace_back("AP", std::move(*ap));
    // The context's site wins over the metadata's; without either the row is left out.
    if (auto site = c.site ? c.site : (m ? m->site : std::nullopt)) rows.emplace_back("Site", cellText(*site));

    std::vector<std::pair<std::string, std::vector<Earlier>>> earlier;
    std::vector<Earlier> sameAP, sameClient;
    // An earlier session can match by AP and by client at once and is then listed under both. The
    // two lists are moved away below, so they must not be read after that.
    for (const auto& entry : c.earlier) {
        if (entry.sameAP) sameAP.push_back(entry);
        if (entry.sameClient) sameClient.push_back(entry);
    }
    // The AP's name leads a line of ours; the escaping that follows leaves its isolate as it is.
    if (!sameAP.empty()) earlier.emplace_back(c.earlierAP ? isolated(*c.earlierAP) : "this AP", std::move(sameAP));
    if (!sameClient.empty()) earlier.emplace_back("this client", std::move(sameClient));
    if (!earlier.empty()) rows.emplace_back("Seen before", joined(earlierLines(earlier, p.dateText), "; "));

    if (c.app) rows.emplace_back("Veltrane", cellText(c.app->description()));
    if (!m) rows.emplace_back("Recording incomplete", "no session.json, so no clock model, clients, captures or searches");
    if (m) {
        // The row is left out only when the comparison gives true. Otherwise the recording's build
        // is named, or "not recorded" when the metadata holds none.
        if (sameBuild(m->app, c.app) != true)
            rows.emplace_back("Veltrane at recording", m->app ? cellText(m->app->description()) : "not recorded");
        rows.emplace_back("Start", p.timeText(m->started));
        if (m->ended) rows.emplace_back("End", p.timeText(*m->ended));
        if (m->failure) rows.emplace_back("Ended early", cellText(*m->failure));
        // Independent of the failure row above: a session can have a recorded failure, a missing
        // end, or both.
        if (!m->ended)
            rows.emplace_back("Recording incomplete", "the session did not end in it, so what came after its last "
                                                      "write is not in session.json");
    }
    for (const auto& warning : c.recordingWarnings) rows.emplace_back("Recording not written", cellText(warning));
    rows.emplace_back("Time zone", zoneText(p.timeZone, p.start));

    if (m) {
        if (m->source) rows.emplace_back("Imported from", cellText(m->source->file));
        if (m->place == CapturePlace::unknown) rows.emplace_back("Capture\u2019s place", "unknown");
        if (m->sensor) rows.emplace_back("Sensor", cellText(*m->sensor));
        if (m->sensorSoftware) rows.emplace_back("Sensor software", cellText(m->sensorSoftware->description()));
        if (m->tshark) rows.emplace_back("tshark", cellText(*m->tshark));
        // The whole tune text is escaped here, which covers the free-text reason inside it.
        for (const auto& tune : m->tunes) rows.emplace_back("Lock " + radioName(tune.radio), cellText(tuneText(tune)));
        for (const auto& search : listOf(m->searches)) rows.push_back(searchRow(p, search));
        for (const auto& out : listOf(m->radiosOut))
            rows.emplace_back(radioName(out.radio) + " out", "from " + p.timeText(out.time) + ": " + cellText(out.reason));
        for (const auto& low : listOf(m->undervoltages))
            rows.emplace_back("Sensor undervoltage", fromUntil(p, low.start, low.end) +
                                                         ", the Pi throttled and the capture may have dropped frames");
        // These lists are optional in the metadata, and an absent one adds no rows, just like an
        // empty one.
        for (const auto& detachment : listOf(m->detachments)) rows.push_back(detachmentRow(p, detachment));
        for (const auto& sleep : listOf(m->sleeps))
            rows.emplace_back("The Mac asleep", "from " + p.timeText(sleep.start) + " to " + p.timeText(sleep.end) +
                                                    ", windows that span it judge no loss");
        // The remark about judging no loss is added only when the deaf radio was marked as
        // serving.
        for (const auto& deaf : listOf(m->deafRadios))
            rows.emplace_back(radioName(deaf.radio) + " deaf",
                              "from " + p.timeText(deaf.start) + " to " + p.timeText(deaf.end) +
                                  ", heard again after a tune away and back" +
                                  (deaf.serving ? ", windows that span it judge no loss" : ""));
    }

    // Stands outside the metadata block, because Mist data can be present without session.json.
    if (p.mist) {
        for (const auto& failure : listOf(p.mist->failures))
            rows.emplace_back("Mist failed",
                              std::string(MistFailure::text(failure.kind)) + " " + fromUntil(p, failure.from, failure.to));
        // An absent flag counts as a finished recording, so only an explicit true gives the row.
        if (p.mist->open.value_or(false))
            rows.emplace_back("Mist incomplete", "the recording ends before Mist\u2019s last polls, so mist.json misses them");
        if (p.mist->cutOff)
            rows.emplace_back("Mist cut off", "Mist\u2019s late events not collected, the polls after Stop ended at " +
                                                  p.timeText(*p.mist->cutOff) + " before they were done");
    }

    // Added even without metadata, so the reader learns whether the times were corrected by a
    // measured offset.
    rows.push_back(clockRow(p));
    if (m)
        for (const auto& client : m->clients) rows.push_back(clientRow(p, client));
    return rows;
}

// The heading is followed by the table with two empty column titles, since the left column names
// each row. The closing empty line separates the next section.
std::vector<std::string> sessionLines(const Prepared& p) {
    std::vector<std::string> lines{"## Session", ""};
    const auto table = tableRows({"", ""}, pairRows(sessionRows(p)));
    lines.insert(lines.end(), table.begin(), table.end());
    lines.emplace_back();
    return lines;
}

} // namespace SessionReport
} // namespace veltrane
