/*
 * Turns values that are already worked out into Markdown lines, phrases and cell texts, and looks
 * up BSS, AP, band and frame data for the sections that print them. Most builders follow one
 * scheme: a missing input ends the call early with none or an empty text, and a present one is
 * worded through Notation or the caller's TextFunctions. Names from outside pass through escaped()
 * before they are joined to the report's own words. Nothing is kept between calls, so the
 * functions can run in any order. The returned BSSEntry pointer is the exception to returning by
 * value: it still belongs to the analyzer.
 */
#include "ReportLines.hpp"

#include "capturefiles/report/MarkdownText.hpp"

#include "analysis/BSSEntry.hpp"
#include "analysis/FrameSummary.hpp"
#include "elements/SSID.hpp"
#include "events/CodeTables.hpp"
#include "hints/facts/HintFacts.hpp"
#include "host/IsolatedText.hpp"
#include "host/Notation.hpp"
#include "mist/MistView.hpp"
#include "session/SessionAnalyzer.hpp"

#include <cmath>

namespace veltrane {
namespace SessionReport {

std::string timeOf(const TextFunctions& text, double time) { return text.time ? text.time(time) : std::string(); }

// The fallback writes both ends through timeOf, so with neither function set the result is the
// bare word " to " between two empty texts, not an empty string.
std::string spanOf(const TextFunctions& text, double start, double end) {
    if (text.span) return text.span(start, end);
    return timeOf(text, start) + " to " + timeOf(text, end);
}

// Without a frame function the plain number is written and the radio is dropped, so the text no
// longer tells which radio's count it belongs to.
std::string frameOf(const TextFunctions& text, std::int64_t frame, std::optional<Radio> radio) {
    return text.frame ? text.frame(frame, radio) : Notation::integer(frame);
}

// ---- lines ----

std::optional<std::string> wholeSessionLine(std::optional<double> start, std::optional<double> end,
                                            const TextFunctions& text) {
    // Tests presence, not value: a start of 0 is a real time and still gives a line.
    if (!start || !end) return std::nullopt;
    return "Judged over the whole session, " + spanOf(text, *start, *end) + ".";
}

std::optional<std::string> windowLine(const std::optional<TimeWindow>& window, const TextFunctions& text) {
    if (!window) return std::nullopt;
    return "Judged over the window " + spanOf(text, window->start, window->end) + ".";
}

std::optional<std::string> foundInWindowLine(const std::optional<TimeWindow>& window, const TextFunctions& text) {
    if (!window) return std::nullopt;
    return "Found in the window " + spanOf(text, window->start, window->end) + ".";
}

std::vector<std::string> earlierLines(const std::vector<std::pair<std::string, std::vector<Earlier>>>& pairs,
                                      const std::function<std::string(double)>& date) {
    std::vector<std::string> lines;
    lines.reserve(pairs.size());
    // Here label is the pair's text and hides the function label(Outcome), which is why the
    // outcome is worded through outcomeLabel. Two recordings under "Lobby" give "Lobby in 2 (date
    // outcome, date outcome)"; an empty list still gives a line, "Lobby in 0 ()".
    for (const auto& [label, recordings] : pairs) {
        std::string line = SessionReport::escaped(label) + " in " + Notation::integer(static_cast<std::int64_t>(recordings.size())) + " (";
        for (std::size_t i = 0; i < recordings.size(); ++i) {
            if (i > 0) line += ", ";
            // With date unset, the entry begins with the separating space, followed by the
            // outcome.
            line += (date ? date(recordings[i].started) : std::string()) + " " + outcomeLabel(recordings[i].outcome);
        }
        lines.push_back(line + ")");
    }
    return lines;
}

std::string outcomeLabel(std::optional<Outcome> outcome) {
    return outcome ? std::string(label(*outcome)) : std::string("not judged");
}

std::vector<std::string> bulletLines(const std::vector<std::string>& texts) {
    std::vector<std::string> lines;
    lines.reserve(texts.size());
    // The full stop is added here, so a text that brings its own would end in two.
    for (const auto& text : texts) lines.push_back("- " + text + ".");
    return lines;
}

std::vector<std::string> stepLines(const std::vector<Step>& steps) {
    std::vector<std::string> lines;
    lines.reserve(steps.size());
    // upperFirst takes its argument by value, so the step itself keeps its lower-case wording for
    // other uses.
    for (const auto& step : steps)
        lines.push_back("- **" + upperFirst(step.lack) + "**: " + step.nextVisit + "." + (step.optional ? " Optional." : ""));
    return lines;
}

std::vector<std::string> limitLines(const std::vector<StepLimit>& limits) {
    std::vector<std::string> lines;
    lines.reserve(limits.size());
    for (const auto& limit : limits) lines.push_back("- " + upperFirst(limit.text) + ".");
    return lines;
}

std::vector<std::string> shortfallLines(const std::vector<Radio>& radios, const SessionAnalyzer& analyzer) {
    std::vector<std::string> lines;
    // The caller's list sets the order, and a radio listed twice repeats its messages. Both a
    // radio without a shortfall and one whose shortfall is empty are passed over.
    for (const Radio radio : radios) {
        const auto* shortfall = analyzer.shortfall.find(radio);
        if (!shortfall || shortfall->isEmpty()) continue;
        for (auto& message : RecordingShortfall::messages(*shortfall, radio)) lines.push_back(std::move(message));
    }
    return lines;
}

std::string upperFirst(std::string text) {
    // Only an ASCII letter has a one-byte upper case; any other first character is kept.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// ---- pieces of text and cells ----

std::optional<std::string> centerText(std::optional<std::int64_t> mhz) {
    // The leading comma lets this piece, like the width and band pieces below, be appended
    // straight after other text. A missing value gives none, so no stray comma is left behind.
    if (!mhz) return std::nullopt;
    return ", center1 " + Notation::integer(*mhz);
}

std::optional<std::string> widthText(std::optional<std::int64_t> mhz) {
    if (!mhz) return std::nullopt;
    return ", up to " + Notation::integer(*mhz) + " MHz";
}

std::optional<std::string> bandText(std::optional<Band> band) {
    if (!band) return std::nullopt;
    return ", " + std::string(rawValue(*band)) + " GHz";
}

std::optional<std::string> parenthesized(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return " (" + *text + ")";
}

std::optional<std::string> eachClientText(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return "each client to " + *text;
}

std::optional<std::string> foundAgainText(std::optional<double> found, std::optional<MACAddress> bssid,
                                          const TextFunctions& text) {
    // The time decides: a BSSID without a found time is not mentioned at all, while a time without
    // a BSSID still gives a text.
    if (!found) return std::nullopt;
    std::string result = "found again " + timeOf(text, *found);
    if (bssid) result += " on " + bssid->description();
    return result;
}

std::optional<std::string> quieterChainText(std::optional<double> dBm) {
    if (!dBm) return std::nullopt;
    return Notation::dBm(*dBm) + ", the quieter chain";
}

std::optional<std::string> percentText(std::optional<double> share, int digits) {
    // The share is a fraction, not a percentage: 0.25 stands for a quarter.
    if (!share) return std::nullopt;
    return Notation::percent(*share, digits);
}

std::optional<std::string> akmText(std::optional<std::int64_t> akm) {
    if (!akm) return std::nullopt;
    // The number is written first and the name only added, so a suite type that the table does not
    // know still shows up as its number.
    std::string text = Notation::integer(*akm);
    if (const auto name = Codes::akmName(*akm)) text += " (" + std::string(*name) + ")";
    return text;
}

std::vector<std::string> radioFramesTexts(const std::vector<SessionMetadata::Detachment::Fetched>& fetched) {
    std::vector<std::string> texts;
    texts.reserve(fetched.size());
    for (const auto& entry : fetched)
        texts.push_back(std::string(rawValue(entry.radio)) + " " + Notation::count(entry.added, "frame"));
    return texts;
}

std::vector<std::string> addressesSince(const std::vector<std::pair<MACAddress, double>>& addresses,
                                        const TextFunctions& text) {
    std::vector<std::string> texts;
    texts.reserve(addresses.size());
    for (const auto& [address, time] : addresses) texts.push_back(address.description() + " from " + timeOf(text, time));
    return texts;
}

std::vector<std::string> addressesSince(const std::vector<SessionMetadata::Client::Address>& addresses,
                                        const TextFunctions& text) {
    // Reduces the client's address records to pairs and hands them to the overload above, so the
    // wording exists in one place.
    std::vector<std::pair<MACAddress, double>> pairs;
    pairs.reserve(addresses.size());
    for (const auto& entry : addresses) pairs.emplace_back(entry.address, entry.time);
    return addressesSince(pairs, text);
}

std::vector<std::string> addressTexts(const std::vector<MACAddress>& addresses) {
    std::vector<std::string> texts;
    texts.reserve(addresses.size());
    for (const auto& address : addresses) texts.push_back(address.description());
    return texts;
}

std::vector<std::string> yesNoTexts(const std::vector<bool>& flags) {
    std::vector<std::string> texts;
    texts.reserve(flags.size());
    // std::vector<bool> packs its flags into bits and yields proxies, not references to bool, so
    // each flag is read by value.
    for (const bool flag : flags) texts.emplace_back(flag ? "yes" : "no");
    return texts;
}

std::vector<std::pair<std::string, std::int64_t>> rateCounts(const std::map<RateInfo, std::int64_t>& rates) {
    std::vector<std::pair<std::string, std::int64_t>> counts;
    counts.reserve(rates.size());
    // Goes by the map's keys: two rates with different keys stay two entries even if their
    // descriptions read alike, and their counts are not added up.
    for (const auto& [rate, count] : rates) counts.emplace_back(rate.description(), count);
    return counts;
}

std::vector<std::string> presentTexts(const std::vector<std::optional<std::string>>& texts) {
    std::vector<std::string> present;
    // Tests whether a text is present, not whether it has characters: an empty string that is set
    // is kept.
    for (const auto& text : texts)
        if (text) present.push_back(*text);
    return present;
}

// ---- small cell formatters ----

std::string integerText(std::int64_t n) { return Notation::integer(n); }

std::string signalText(double dBm) { return Notation::dBm(dBm); }

std::string delayText(const std::optional<DelayFacts::Figures>& figures) {
    return figures ? formatDelay(*figures) : std::string();
}

// Zero seconds is a measured value and gets a text; the cell stays empty just when the value is
// absent.
std::string latencyCell(std::optional<double> seconds) { return seconds ? latencyText(*seconds) : std::string(); }

std::string millisecondCell(std::optional<double> seconds) {
    return seconds ? Notation::milliseconds(*seconds) : std::string();
}

// ---- look-ups and tests ----

std::vector<double> firstFrameTimes(const PerRadio<FrameSummary>& frames) {
    std::vector<double> times;
    // The fixed list sets the order and a radio without a time leaves no gap. The position
    // therefore does not tell the radio: if capB alone has a time, it is the first element.
    for (const Radio radio : {Radio::capA, Radio::capB})
        if (const auto* summary = frames.find(radio); summary && summary->firstTime) times.push_back(*summary->firstTime);
    return times;
}

std::vector<double> lastFrameTimes(const PerRadio<FrameSummary>& frames) {
    std::vector<double> times;
    for (const Radio radio : {Radio::capA, Radio::capB})
        if (const auto* summary = frames.find(radio); summary && summary->lastTime) times.push_back(*summary->lastTime);
    return times;
}

const BSSEntry* bssEntry(std::optional<MACAddress> bssid, const SessionAnalyzer& analyzer) {
    if (!bssid) return nullptr;
    const auto found = analyzer.table.entries.find(*bssid);
    // The pointer leads into the analyzer's own table. Use it before the analyzer changes or goes
    // away, and do not delete it.
    return found == analyzer.table.entries.end() ? nullptr : &found->second;
}

std::optional<std::string> apName(std::optional<MACAddress> bssid, const SessionMetadata* metadata) {
    if (!bssid || !metadata) return std::nullopt;
    const auto name = metadata->apName(*bssid);
    if (!name) return std::nullopt;
    // The name leaves here already escaped; escaping it again in a caller would show the escapes
    // in the report.
    return SessionReport::escaped(*name);
}

std::optional<std::string> bssLabel(std::optional<MACAddress> bssid, const BSSEntry* entry) {
    // The BSSID is tested before the entry, so an entry handed in without a BSSID gives no label.
    if (!bssid) return std::nullopt;
    if (!entry || !entry->ssid) return bssid->description();
    // "hidden" is our word; a network's own name is isolated from ours after it.
    const auto ssid = SessionReport::escaped(entry->ssid->text());
    return (entry->ssid->isHidden() ? ssid : isolated(ssid)) + " (" + bssid->description() + ")";
}

std::optional<bool> sameBuild(const std::optional<AppBuild>& recorded, const std::optional<AppBuild>& current) {
    // An unknown build gives none, which differs from false: a caller must not read it as a
    // different build.
    if (!recorded || !current) return std::nullopt;
    return recorded->sameBuild(*current);
}

std::optional<Band> servingBand(std::optional<double> time, const SessionAnalyzer& analyzer,
                                std::optional<MACAddress> fallback) {
    // Picks one BSSID, then follows it to its entry, its channel at that time and the band of the
    // primary frequency. The fallback replaces a missing serving BSSID only: if the serving BSS is
    // known but has no table entry or channel, the result is none and the fallback is not tried.
    std::optional<MACAddress> bssid;
    if (analyzer.client) bssid = analyzer.client->servingBSSID(time);
    if (!bssid) bssid = fallback;
    const BSSEntry* entry = bssEntry(bssid, analyzer);
    if (!entry) return std::nullopt;
    const auto channel = entry->channelAt(time);
    if (!channel) return std::nullopt;
    return bandFromFrequency(channel->primaryMHz);
}

bool anyNamedAP(const std::vector<const BSSEntry*>& entries, const APNames& names) {
    for (const BSSEntry* entry : entries) {
        // Lists may hold null where bssEntry found nothing; such places are skipped. An empty
        // list, or one of nulls alone, gives false.
        if (!entry) continue;
        if (names.byRadio.contains(APNames::radioKey(entry->bssid))) return true;
        if (names.byTail.contains(APNames::tailKey(entry->bssid))) return true;
    }
    return false;
}

std::optional<std::int64_t> exportNumber(Radio radio, std::int64_t frame,
                                         const std::optional<std::map<Radio, std::vector<std::int64_t>>>& numbers) {
    // The lower bound has to be tested first: frame 0 would pass the size test below and then
    // index the list at −1, wrapped to a huge position.
    if (!numbers || frame < 1) return std::nullopt;
    const auto list = numbers->find(radio);
    if (list == numbers->end() || static_cast<std::uint64_t>(frame) > list->second.size()) return std::nullopt;
    // Frames count from 1 and the list from 0. With the list {1, 0, 2}, frame 1 gives 1, frame 2
    // gives none because its entry is 0, frame 3 gives 2, and frame 4 is past the end.
    const std::int64_t number = list->second[static_cast<std::size_t>(frame - 1)];
    if (number <= 0) return std::nullopt;
    return number;
}

} // namespace SessionReport
} // namespace veltrane
