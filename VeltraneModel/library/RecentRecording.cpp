/*
 * Holds what a list shows about one recording and builds the texts for its card. A value keeps its
 * fields and search texts in a shared box that isn't changed once stored, so copies are cheap and
 * the with-style methods build a new box instead of editing. make() fills the fields from a folder
 * and its metadata, and the line methods then read them on demand. Dates depend on the moment and
 * the zone passed in, so they are formatted at each call and not stored.
 */
#include "library/RecentRecording.hpp"

#include "capturefiles/report/ReportDates.hpp"
#include "hints/facts/HintFacts.hpp"
#include "host/IsolatedText.hpp"
#include "host/Notation.hpp"
#include "library/LibraryText.hpp"
#include "snapshot/Format.hpp"

#include <algorithm>
#include <map>
#include <string_view>
#include <tuple>
#include <unordered_set>

namespace veltrane {

static std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& part : parts) {
        // The address test recognises the first part even when it is empty: {"", "a"} still gets a
        // separator before "a". Testing only for empty output would lose it.
        if (!out.empty() || &part != &parts.front()) out += separator;
        out += part;
    }
    return out;
}

RecentRecording::RecentRecording() {
    // All default-made values share this one box. It keeps box_ from being null, so the other
    // methods can read through it without a check.
    static const auto empty = std::make_shared<const Box>();
    box_ = empty;
}

// The search texts, made once with the box.
RecentRecording::RecentRecording(Fields fields) {
    auto box = std::make_shared<Box>();
    box->fields = std::move(fields);
    // Read from the box from here on, because the parameter has been moved from.
    const auto& f = box->fields;
    std::vector<std::string> parts;
    if (f.label) parts.push_back(*f.label);
    parts.push_back(f.name);
    for (const auto* text : {&f.ssid, &f.site, &f.profile})
        if (*text) parts.push_back(**text);
    for (const auto& ap : f.aps)
        if (ap.name) parts.push_back(*ap.name);
    for (const auto& ap : f.aps) parts.push_back(ap.bssid.description());
    for (const auto& address : f.addresses) parts.push_back(address.description());
    // Lower-cased by LibraryText, so a query must be lower-cased the same way to match.
    for (auto& part : parts) part = LibraryText::lowerCased(part);
    // The line break keeps a query without one from matching across two neighbouring parts, such
    // as the end of the label and the start of the name.
    box->searchText = joined(parts, "\n");

    // Client addresses come before AP addresses. They are kept apart from the search text and
    // aren't lower-cased here.
    for (const auto& address : f.addresses) box->hexAddresses.push_back(address.mistText());
    for (const auto& ap : f.aps) box->hexAddresses.push_back(ap.bssid.mistText());
    box_ = std::move(box);
}

// Without metadata the result has only its folder and the folder's name, which is still enough to
// list it.
RecentRecording RecentRecording::make(const std::filesystem::path& url, const std::optional<SessionMetadata>& metadata) {
    Fields recording;
    recording.url = url;
    recording.name = url.filename().string();
    if (metadata) {
        const auto& m = *metadata;
        if (auto client = m.client()) recording.client = client->address;
        recording.label = m.label;
        recording.ssid = m.ssid;
        recording.outcome = m.outcome;
        recording.site = m.site;
        recording.profile = m.profile;
        // Missing and empty lists become the same empty list, so readers need only one test.
        recording.findings = m.findings.value_or(std::vector<RuleName>{});
        recording.aps = m.aps.value_or(std::vector<SessionMetadata::AP>{});
        recording.started = m.started;
        // A recording without an end time has no length, rather than zero.
        if (m.ended) recording.length = *m.ended - m.started;
        // Takes the first tune of this radio whose reason is serving; later ones don't change the
        // channel shown.
        auto serving = std::find_if(m.tunes.begin(), m.tunes.end(), [](const SessionMetadata::Tune& tune) {
            return tune.radio == Radio::capA && tune.reason && tune.reason->kind == SessionMetadata::Tune::Reason::Kind::serving;
        });
        // "no lock" means that there is metadata but no serving tune. Without metadata the channel
        // stays unset. A width of 80 ends the text with ", 80 MHz".
        recording.channel = serving == m.tunes.end()
                                ? std::string("no lock")
                                : Notation::frequencyChannelText(serving->primaryMHz) + ", " +
                                      std::to_string(serving->widthMHz) + " MHz";
        // An import takes precedence: its file is named and the radios aren't listed.
        if (m.source) {
            recording.sources = {"imported from " + isolated(m.source->file)};
        } else if (!m.captures.empty()) {
            // The set drops repeats and sorts by text, so two captures of one radio name it once.
            // The names are joined into a single source entry.
            std::set<std::string_view> radios;
            for (const auto& capture : m.captures) radios.insert(rawValue(capture.radio));
            recording.sources = {joined(std::vector<std::string>(radios.begin(), radios.end()), ", ")};
        }
        recording.addresses = m.clientAddresses();
    }
    return RecentRecording(std::move(recording));
}

RecentRecording RecentRecording::withSource(std::string source) const {
    // Copies the whole box, so other holders of the old one see no change. The search text is
    // carried over as it is, which is right only because sources aren't part of it.
    auto box = std::make_shared<Box>(*box_);
    box->fields.sources.push_back(std::move(source));
    return RecentRecording(std::shared_ptr<const Box>(std::move(box)));
}

RecentRecording RecentRecording::asHeld() const {
    // Copied for the same reason; held isn't part of the search text either.
    auto box = std::make_shared<Box>(*box_);
    box->fields.held = true;
    return RecentRecording(std::shared_ptr<const Box>(std::move(box)));
}

std::vector<std::string> RecentRecording::apNames() const {
    const auto& f = box_->fields;
    // In the order first named; a set, since a session.json may list many APs and every query
    // over the library asks again.
    std::vector<std::string> names;
    // The views point at names inside the box, which outlives this call. Two BSSIDs with the same
    // name give one entry.
    std::unordered_set<std::string_view> seen;
    for (const auto& ap : f.aps)
        if (ap.name && seen.insert(*ap.name).second) names.push_back(*ap.name);
    return names;
}

// One formatter per pattern and zone on each thread: a list formats every card on each draw.
static const SessionReport::DateFormatter& dateFormatter(std::string_view pattern, std::string_view zone) {
    // Being per thread, the map needs no lock. Its nodes don't move on insertion, so a returned
    // reference stays valid while further formatters are added, which startedText relies on.
    thread_local std::map<std::pair<std::string, std::string>, SessionReport::DateFormatter> formatters;
    auto key = std::make_pair(std::string(pattern), std::string(zone));
    auto found = formatters.find(key);
    if (found == formatters.end()) found = formatters.emplace(key, SessionReport::DateFormatter(pattern, zone)).first;
    return found->second;
}

std::optional<std::string> RecentRecording::startedText(double now) const {
    return startedText(now, Format::currentZone());
}

// Shortens the text the closer the start is to now: time only on the same day, day and month in
// the same year, otherwise the year too.
std::optional<std::string> RecentRecording::startedText(double now, std::string_view zone) const {
    const auto& f = box_->fields;
    if (!f.started) return std::nullopt;
    const auto& day = dateFormatter("yyyy-MM-dd", zone);
    // Compares calendar days in the zone and not elapsed hours: a start at 23:50 seen at 00:10
    // already shows its date.
    if (day(*f.started) == day(now)) return dateFormatter("HH:mm", zone)(*f.started);
    const auto& year = dateFormatter("yyyy", zone);
    if (year(*f.started) == year(now)) return dateFormatter("d MMM HH:mm", zone)(*f.started);
    return dateFormatter("d MMM yyyy HH:mm", zone)(*f.started);
}

// Builds up to three lines: outcome, BSSIDs, folder. Findings appear only in brackets after an
// outcome, and the folder line is always there.
std::string RecentRecording::outcomeText() const {
    const auto& f = box_->fields;
    std::vector<std::string> lines;
    if (f.outcome) {
        std::string line(outcomeHeadline(*f.outcome));
        if (!f.findings.empty()) {
            std::vector<std::string> names;
            for (const auto& rule : f.findings) names.push_back(rule.rawValue);
            line += " (" + joined(names, ", ") + ")";
        }
        lines.push_back(std::move(line));
    }
    if (!f.aps.empty()) {
        std::vector<std::string> bssids;
        for (const auto& ap : f.aps) bssids.push_back(ap.bssid.description());
        lines.push_back(joined(bssids, ", "));
    }
    lines.push_back(f.url.string());
    return joined(lines, "\n");
}

std::string RecentRecording::timeLine(double now) const { return timeLine(now, Format::currentZone()); }

// Missing parts are skipped before joining, so no stray dots appear.
std::string RecentRecording::timeLine(double now, std::string_view zone) const {
    const auto& f = box_->fields;
    std::vector<std::string> parts;
    if (auto text = startedText(now, zone)) parts.push_back(*text);
    if (f.length) parts.push_back(Notation::duration(*f.length));
    if (f.channel) parts.push_back(*f.channel);
    return joined(parts, " \u00b7 ");
}

std::string RecentRecording::placeLine() const {
    const auto& f = box_->fields;
    // The SSID and the APs' names come from outside and sit among our words: each isolated.
    std::vector<std::string> parts;
    if (f.ssid) parts.push_back(isolated(*f.ssid));
    if (auto names = apNames(); !names.empty()) {
        for (auto& name : names) name = isolated(name);
        parts.push_back(joined(names, ", "));
    }
    // The sources are added as they stand; make() has already isolated the imported file's name.
    parts.insert(parts.end(), f.sources.begin(), f.sources.end());
    return joined(parts, " \u00b7 ");
}

bool operator==(const RecentRecording::Fields& a, const RecentRecording::Fields& b) {
    // Both sides are compared as tuples of references, so nothing is copied. A field left out of
    // this list would not count as a change.
    auto fields = [](const RecentRecording::Fields& r) {
        // The folder as text: a path's own comparison walks its components, which a cache that
        // compares whole libraries cannot afford.
        return std::tie(r.url.native(), r.name, r.client, r.label, r.started, r.length, r.channel, r.ssid, r.sources, r.outcome,
                        r.findings, r.aps, r.site, r.profile, r.addresses, r.held);
    };
    return fields(a) == fields(b);
}

std::string outcomeWord(Outcome outcome) {
    std::string word(label(outcome));
    // Raises only a first letter from a to z and leaves an empty label alone.
    if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
    return word;
}

std::string_view outcomeHeadline(Outcome outcome) { return heading(outcome); }

} // namespace veltrane
