/*
 * Builds the report's text in two stages: prepare turns the inputs into one Prepared, and the
 * section functions then read it and return lines, which markdown joins. prepare's steps feed each
 * other, from the clock measurements through the start, the facts and the verdict to the serving
 * BSS and the time texts, so their order matters. Sensor times pass through the clock model before
 * they are written, while times that are already Mac times go straight to a formatter. Text from
 * outside is escaped where a section puts it into a line.
 */
#include "ReportDocument.hpp"

#include "capturefiles/report/MarkdownText.hpp"
#include "host/IsolatedText.hpp"
#include "host/Notation.hpp"
#include "capturefiles/report/ReportDates.hpp"
#include "capturefiles/report/ReportLacks.hpp"
#include "capturefiles/report/ReportLines.hpp"
#include "capturefiles/report/ReportRejudge.hpp"
#include "capturefiles/report/ReportRows.hpp"
#include "capturefiles/report/ReportSections.hpp"
#include "capturefiles/report/ReportTables.hpp"
#include "capturefiles/report/ReportTimeline.hpp"
#include "capturefiles/report/ReportClient.hpp"
#include "hints/engine/Judging.hpp"
#include "hints/engine/Readout.hpp"
#include "hints/rules/Lever.hpp"
#include "hints/rules/RuleTable.hpp"
#include "recording/SessionMetadata.hpp"
#include "session/SessionAnalyzer.hpp"
#include "session/replay/ServingLink.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>

namespace veltrane {
namespace SessionReport {

namespace {





// Reads the wall clock, not a steady one, because a start time must count seconds since 1970. It
// is handed to prepare as a function, so it is called only when nothing better gives the start.
double currentTime() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace

bool Prepared::followsClient() const { return analyzer.client.has_value(); }

// The text functions stored in the result hold shared formatters and a copied clock model rather
// than a reference to the local p, so they keep working when the result is returned or copied. The
// exported frame numbers are the exception: they are read through the caller's reference.
Prepared prepare(const SessionAnalyzer& analyzer, const SessionMetadata* metadata,
                 const std::optional<MistSeries>& mist, const std::optional<TimeWindow>& window,
                 const HintConfiguration& configuration, const Context& context,
                 const SessionExport::PcapngResult& exported, const std::string& timeZone,
                 const std::function<double()>& now) {
    Prepared p(analyzer, metadata, mist, window, configuration, context, exported, timeZone);
    // Must come before the first use of an offset below. Without metadata the model stays as
    // constructed, and a missing offset counts as 0, so sensor times are then written unchanged.
    if (metadata) p.measurements = metadata->clock;

    // Both lists can be empty when no frame was recorded. The bounds then stay unset, and the
    // start, the day check and the unheard time below each do without them.
    const auto firsts = firstFrameTimes(analyzer.frames);
    const auto lasts = lastFrameTimes(analyzer.frames);
    if (!firsts.empty()) p.firstFrame = *std::min_element(firsts.begin(), firsts.end());
    if (!lasts.empty()) p.lastFrame = *std::max_element(lasts.begin(), lasts.end());

    // The recorded start wins. The offset is sensor time minus Mac time, so moving a frame to Mac
    // time subtracts it: a frame at 1000.5 with an offset of 0.5 was heard at 1000.0.
    if (metadata)
        p.start = metadata->started;
    else if (p.firstFrame)
        p.start = *p.firstFrame - p.measurements.offsetAtSensorTime(*p.firstFrame).value_or(0);
    else
        p.start = now();

    // The same pointer goes to the collection and then to the judgement, together with the facts
    // the collection returned, so the two calls must stay in this order.
    std::shared_ptr<const HintFacts::History> collected;
    p.facts = HintFacts::collectWithMist(analyzer, window, mist, configuration, p.measurements, collected);
    p.verdict = HintEngine::judgeSession(p.facts, analyzer, configuration, p.measurements, false, nullptr, collected);
    // With a window the whole session is judged as well, since some sections speak of the full
    // recording. Without one these two stay empty, and wholeSessionFacts and wholeSessionReport
    // fall back to the facts and verdict above.
    if (window) {
        auto whole = rejudge(analyzer, mist, configuration, p.measurements);
        p.wholeFacts = std::move(whole.facts);
        p.wholeReport = std::move(whole.report);
    }

    // The BSS entry is looked up by this address, so the address has to be set first. Facts
    // without a serving BSS leave it empty.
    if (p.facts.serving) p.serving = MACAddress::parse(*p.facts.serving);
    p.servingEntry = bssEntry(p.serving, analyzer);

    // The context's AP list replaces the metadata's and is not merged with it: one AP in the
    // context is enough for the metadata's lists to be ignored.
    if (!context.aps.empty()) {
        p.apNames = apNames(context.aps);
    } else if (metadata) {
        // A copy, because the site's APs are appended to it and the metadata must stay as it is.
        // The session's own APs come first; a list that is absent counts as empty.
        auto aps = metadata->aps.value_or(std::vector<SessionMetadata::AP>{});
        const auto site = metadata->siteAPs.value_or(std::vector<SessionMetadata::AP>{});
        aps.insert(aps.end(), site.begin(), site.end());
        p.apNames = apNames(aps);
    }

    // One formatter of each pattern for the whole report: ICU's set-up is the dear part.
    const auto stamp = std::make_shared<DateFormatter>(formatter("yyyy-MM-dd HH:mm:ss.SSS", timeZone));
    const auto clock = std::make_shared<DateFormatter>(formatter("HH:mm:ss", timeZone));
    const auto date = std::make_shared<DateFormatter>(formatter("yyyy-MM-dd HH:mm", timeZone));
    // The lambdas share this copy of the measurements, so a copied text function does not copy the
    // measurements again.
    const auto model = std::make_shared<ClockModel>(p.measurements);
    const auto toMac = [model](double sensor) { return sensor - model->offsetAtSensorTime(sensor).value_or(0); };
    p.timeText = [stamp](double mac) { return stamp->text(mac); };
    // A session that passes midnight tells the day of each time, or a reconnection a day later
    // reads as a minute later.
    const bool dated = p.firstFrame && p.lastFrame &&
                       date->text(toMac(*p.firstFrame)).substr(0, 10) != date->text(toMac(*p.lastFrame)).substr(0, 10);
    // The day check compares the first ten characters, the yyyy-MM-dd part, in the report's own
    // zone. Frames at 23:59:50 and 00:00:10 lie twenty seconds apart but on two days, so the clock
    // times then carry their date.
    const auto dayClock = std::make_shared<DateFormatter>(formatter("yyyy-MM-dd HH:mm:ss", timeZone));
    p.clockTimeText = [clock = dated ? dayClock : clock, toMac](double sensor) { return clock->text(toMac(sensor)); };
    p.dateText = [date](double mac) { return date->text(mac); };
    p.texts.time = [stamp, toMac](double sensor) { return stamp->text(toMac(sensor)); };
    // Captures a copy of texts.time as it stands now, so that function must be assigned before
    // this line. The phrase for the window below needs span in the same way.
    p.texts.span = [time = p.texts.time](double from, double to) { return time(from) + " to " + time(to); };
    // The export's numbers hold one entry per recorded frame: read in place, never copied.
    p.texts.frame = [&exported](std::int64_t frame, std::optional<Radio> radio) {
        return frameText(frame, radio, exported.numbers);
    };
    p.spanPhrase = window ? "over the window " + p.texts.span(window->start, window->end) : "over the whole session";
    // With a first frame at 100, a last one at 700 and 540 heard seconds, 60 are unheard. The
    // floor of 0 keeps a heard time longer than the distance between the frames from giving a
    // negative duration. With a window the value stays 0.
    if (!window && p.firstFrame && p.lastFrame)
        p.unheard = std::max(0.0, *p.lastFrame - *p.firstFrame - analyzer.heardSeconds());
    return p;
}

// ---- header ----

std::vector<std::string> headerLines(const Prepared& p) {
    std::vector<std::string> lines;

    // The title is put together from what is known: a client, then "on" and a place, then the
    // date. With neither, the date follows the colon directly, without a stray comma.
    std::vector<std::string> parts;
    if (p.context.client) {
        parts.push_back(isolated(SessionReport::escaped(*p.context.client)));
    } else if (p.metadata) {
        if (const auto client = p.metadata->client()) parts.push_back(client->address.description());
    }
    // The AP look-ups escape their names already, and the BSS's label isolates its SSID; the
    // title's words follow the names, so each is isolated after its escaping.
    std::optional<std::string> where =
        p.context.ap ? std::optional(isolated(SessionReport::escaped(*p.context.ap))) : std::nullopt;
    // The place falls back step by step: the context's AP name, then a name found for the serving
    // BSSID, then the BSS's own label. If none is there, the title leaves the place out.
    if (!where)
        if (auto name = apName(p.serving, p.metadata)) where = isolated(*name);
    if (!where) where = bssLabel(p.serving, p.servingEntry);
    if (where) parts.push_back("on " + *where);
    const auto date = p.dateText(p.start);
    paragraph(lines, parts.empty() ? "# Veltrane report: " + date
                                   : "# Veltrane report: " + joined(parts, " ") + ", " + date);

    auto scope = p.window ? windowLine(p.window, p.texts)
                          : wholeSessionLine(p.firstFrame, p.lastFrame, p.texts);
    // Silence shorter than FrameStretches::gap is not mentioned. The line's last character, its
    // full stop, is taken off so that the clause can continue the sentence and close it with its
    // own stop.
    if (!p.window && scope && p.unheard >= FrameStretches::gap) {
        scope->pop_back();
        *scope += "; its rates leave out the " + Notation::duration(p.unheard) + " in which no radio heard a frame.";
    }
    paragraph(lines, "**Outcome: " + std::string(label(p.verdict.outcome)) + ".** " + SessionReport::escaped(p.verdict.reason) + " " +
                         scope.value_or("Judged over the whole session."));

    // Only an upstream outcome makes the WLAN's limits relevant here. A read that holds neither
    // limit still gets a sentence, because the absence of a limit is a finding too; without a read
    // nothing is said.
    if (p.verdict.outcome == Outcome::upstream && p.mist) {
        if (const auto read = p.mist->wlanReadAt(std::nullopt)) {
            std::vector<std::string> items;
            if (read->clientLimit)
                if (auto each = eachClientText(read->clientLimit->text())) items.push_back(std::move(*each));
            if (read->wlanLimit)
                if (const auto text = read->wlanLimit->text()) items.push_back("the WLAN to " + *text);
            paragraph(lines, items.empty() ? "The WLAN sets no rate limit in Mist, per client or per WLAN."
                                           : "The WLAN limits " + joined(items, " and ") +
                                                 " in Mist, which the air does not show.");
        }
    }

    // It names the build that judged, as judged.json tells it: text from outside.
    if (p.context.judgedOtherwise)
        paragraph(lines, SessionReport::escaped(*p.context.judgedOtherwise) +
                             ". The session was judged with that build\u2019s rules and thresholds (`judged.json`). "
                             "This report judges with today\u2019s.");

    // The offset named is the one in force at the start. The times themselves are formatted one by
    // one, each with the offset of its own moment.
    paragraph(lines, "Times are in " + zoneText(p.timeZone, p.start) + ".");
    return lines;
}

// ---- marks ----

std::vector<std::string> marksLines(const Prepared& p) {
    // A static empty list lets marked be a reference in both cases, so recorded marks are not
    // copied and missing metadata needs no branch of its own.
    static const std::vector<SessionMetadata::Mark> none;
    const auto& marked = p.metadata && p.metadata->marks ? *p.metadata->marks : none;
    std::optional<double> first, last;
    if (p.firstFrame && p.lastFrame) {
        first = p.firstFrame;
        last = p.lastFrame;
    }
    // Gets both time texts, the one for Mac times and the one that first converts sensor times.
    // Swapping them would shift the written times by the clock offset.
    return marks(marked, p.analyzer, p.mist, p.configuration, p.measurements, first, last, p.timeText,
                 p.texts.time);
}

// ---- findings ----

namespace {

// The note is tested first, because a note sets no outcome and its outcome field must not be
// printed as if it did.
std::string outcomePart(const Hint& hint, const HintReport& verdict) {
    if (hint.note) return "a note that sets no outcome";
    std::string part = "outcome " + std::string(label(hint.outcome));
    if (verdict.isOtherCause(hint)) part += ", against the verdict";
    return part;
}

// Writes one finding: title, a paragraph of its sentences ending with the rule's name, then the
// optional advice, and its evidence last. Sentences whose value is absent are skipped, so the
// paragraph has at least the rule's sentence.
void hintLines(std::vector<std::string>& lines, const Hint& hint, const Prepared& p) {
    // The rules' texts carry names from the air and the cloud (SSIDs, AP names).
    paragraph(lines, "### " + SessionReport::escaped(hint.title));

    std::vector<std::string> parts;
    if (!hint.text.empty()) parts.push_back(SessionReport::escaped(hint.text));
    if (hint.time) parts.push_back("At " + p.texts.time(*hint.time) + ".");
    if (auto found = foundInWindowLine(hint.window, p.texts)) parts.push_back(std::move(*found));
    // The list is written out from two windows on. The sentence before it comes from the separate
    // field hint.window, so a list of one adds nothing here.
    if (hint.windows.size() >= 2) {
        std::vector<std::string> spans;
        for (const auto& window : hint.windows) spans.push_back(p.texts.span(window.start, window.end));
        parts.push_back("Found in " + std::to_string(hint.windows.size()) + " stretches: " + joined(spans, "; ") +
                        ".");
    }
    parts.push_back("Rule `" + hint.rule.rawValue + "`, " + outcomePart(hint, p.verdict) + ".");
    paragraph(lines, joined(parts, " "));

    if (HintEngine::isUnconfirmed(hint)) paragraph(lines, "Rule not yet confirmed in a recording.");
    if (const auto advice = lever(hint)) paragraph(lines, "Lever on the network side: " + *advice);

    // The moment whose settings apply: the hint's own time, else the end of its window. It is
    // sensor time, so the Mist look-up gets it with the offset subtracted (1200 with an offset of
    // 0.5 asks for 1199.5), while the band look-up takes it unconverted.
    std::optional<double> at = hint.time;
    if (!at && hint.window) at = hint.window->end;
    std::optional<MistWLANSettings> settings;
    if (p.mist) {
        if (at)
            settings = p.mist->wlanReadAt(*at - p.measurements.offsetAtSensorTime(*at).value_or(0));
        else
            settings = p.mist->wlanReadAt(std::nullopt);
    }
    // Without a moment the band stays unknown, and networkLever is asked without one.
    const auto band = at ? servingBand(at, p.analyzer, p.serving) : std::nullopt;
    if (const auto set = HintEngine::networkLever(hint, settings, band)) paragraph(lines, "Set in Mist: " + *set + ".");

    tableOrHeader(lines, {"Metric", "Value", "Threshold", "Source"}, evidenceRows(hint.evidence));
}

} // namespace

std::vector<std::string> findingsLines(const Prepared& p) {
    std::vector<std::string> lines;
    paragraph(lines, "## Findings");
    if (p.verdict.hints.empty())
        paragraph(lines, "No rule found anything. The questions below show what was tested.");
    for (const auto& hint : p.verdict.hints) hintLines(lines, hint, p);
    return lines;
}

// ---- questions ----

std::vector<std::string> questionsLines(const Prepared& p) {
    // Uses the judged facts, those of the window if there is one, so that the answers match the
    // verdict printed above them.
    auto inputs = Readout::Inputs::fromFacts(p.facts, ServingLink::derive(p.analyzer, p.metadata));
    const auto readouts = Readout::Maker::readouts(p.verdict, p.facts, std::move(inputs), p.analyzer, p.mist,
                                                   p.configuration, p.measurements);
    std::vector<std::string> lines;
    paragraph(lines, "## Questions");
    const auto table =
        tableRows({"Question", "Verdict", "Value", "Beside it", "Not tested"}, answerRow(readouts, p.verdict, p.texts.span));
    // An empty table adds no blank line either; the heading stays, already followed by its own
    // separator.
    if (!table.empty()) {
        append(lines, table);
        lines.emplace_back();
    }
    return lines;
}

// ---- the document ----

std::string markdown(const Prepared& p) {
    // The order of these calls is the order of the document. The client sections dereference
    // analyzer.client, so they must stay behind the followsClient test.
    std::vector<std::string> lines;
    append(lines, headerLines(p));
    append(lines, marksLines(p));
    append(lines, findingsLines(p));
    append(lines, questionsLines(p));
    append(lines, lacksLines(p));
    // The import source is one section, right after what the recording lacks.
    if (p.metadata && p.metadata->source) append(lines, sourceSection(*p.metadata->source));
    append(lines, sessionLines(p));
    if (p.followsClient()) {
        append(lines, clientLines(p, *p.analyzer.client));
        append(lines, metricsLines(p, *p.analyzer.client));
        append(lines, mistTable(p.mist, p.window, p.measurements, p.timeText));
        append(lines, timelineLines(p, *p.analyzer.client));
    }
    append(lines, channelContextLines(p));
    append(lines, captureQualityLines(p));

    // Every section ends with its empty line; exactly one stays last, so the text ends with one
    // line break.
    while (lines.size() > 1 && lines.back().empty() && lines[lines.size() - 2].empty()) lines.pop_back();
    // Lines are joined by a break between them, so the last empty element is what makes the final
    // break: "a" and "" become "a" and one line break.
    if (lines.empty() || !lines.back().empty()) lines.emplace_back();
    return joined(lines, "\n");
}

std::string markdown(const SessionAnalyzer& analyzer, const SessionMetadata* metadata,
                     const std::optional<MistSeries>& mist, const std::optional<TimeWindow>& window,
                     const HintConfiguration& configuration, const Context& context,
                     const SessionExport::PcapngResult& exported, const std::string& timeZone) {
    // The prepared values live until this call returns, as do the caller's arguments they refer
    // to. Only the finished string leaves.
    return markdown(prepare(analyzer, metadata, mist, window, configuration, context, exported, timeZone, currentTime));
}

} // namespace SessionReport
} // namespace veltrane
