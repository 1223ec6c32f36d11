#include "library/RecentRecording.hpp"

#include "capturefiles/report/ReportDates.hpp"
#include "hints/facts/HintFacts.hpp"
#include "host/Notation.hpp"
#include "library/LibraryText.hpp"
#include "snapshot/Format.hpp"

#include <algorithm>
#include <map>
#include <tuple>

namespace veltrane {

static std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty() || &part != &parts.front()) out += separator;
        out += part;
    }
    return out;
}

RecentRecording RecentRecording::make(const std::filesystem::path& url, const std::optional<SessionMetadata>& metadata) {
    RecentRecording recording;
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
        recording.findings = m.findings.value_or(std::vector<RuleName>{});
        recording.aps = m.aps.value_or(std::vector<SessionMetadata::AP>{});
        recording.started = m.started;
        if (m.ended) recording.length = *m.ended - m.started;
        auto serving = std::find_if(m.tunes.begin(), m.tunes.end(), [](const SessionMetadata::Tune& tune) {
            return tune.radio == Radio::capA && tune.reason && tune.reason->kind == SessionMetadata::Tune::Reason::Kind::serving;
        });
        recording.channel = serving == m.tunes.end()
                                ? std::string("no lock")
                                : Notation::frequencyChannelText(serving->primaryMHz) + ", " +
                                      std::to_string(serving->widthMHz) + " MHz";
        if (m.source) {
            recording.sources = {"imported from " + m.source->file};
        } else if (!m.captures.empty()) {
            std::set<std::string_view> radios;
            for (const auto& capture : m.captures) radios.insert(rawValue(capture.radio));
            recording.sources = {joined(std::vector<std::string>(radios.begin(), radios.end()), ", ")};
        }
        recording.addresses = m.clientAddresses();
    }
    recording.derive();
    return recording;
}

void RecentRecording::derive() {
    std::vector<std::string> parts;
    if (label) parts.push_back(*label);
    parts.push_back(name);
    for (const auto* text : {&ssid, &site, &profile})
        if (*text) parts.push_back(**text);
    for (const auto& ap : aps)
        if (ap.name) parts.push_back(*ap.name);
    for (const auto& ap : aps) parts.push_back(ap.bssid.description());
    for (const auto& address : addresses) parts.push_back(address.description());
    for (auto& part : parts) part = LibraryText::lowerCased(part);
    searchText_ = joined(parts, "\n");

    hexAddresses_.clear();
    for (const auto& address : addresses) hexAddresses_.push_back(address.mistText());
    for (const auto& ap : aps) hexAddresses_.push_back(ap.bssid.mistText());
}

std::vector<std::string> RecentRecording::apNames() const {
    std::vector<std::string> names;
    for (const auto& ap : aps)
        if (ap.name && std::find(names.begin(), names.end(), *ap.name) == names.end()) names.push_back(*ap.name);
    return names;
}

// One formatter per pattern and zone on each thread: a list formats every card on each draw.
static const SessionReport::DateFormatter& dateFormatter(std::string_view pattern, std::string_view zone) {
    thread_local std::map<std::pair<std::string, std::string>, SessionReport::DateFormatter> formatters;
    auto key = std::make_pair(std::string(pattern), std::string(zone));
    auto found = formatters.find(key);
    if (found == formatters.end()) found = formatters.emplace(key, SessionReport::DateFormatter(pattern, zone)).first;
    return found->second;
}

std::optional<std::string> RecentRecording::startedText(double now) const {
    return startedText(now, Format::currentZone());
}

std::optional<std::string> RecentRecording::startedText(double now, std::string_view zone) const {
    if (!started) return std::nullopt;
    const auto& day = dateFormatter("yyyy-MM-dd", zone);
    if (day(*started) == day(now)) return dateFormatter("HH:mm", zone)(*started);
    const auto& year = dateFormatter("yyyy", zone);
    if (year(*started) == year(now)) return dateFormatter("d MMM HH:mm", zone)(*started);
    return dateFormatter("d MMM yyyy HH:mm", zone)(*started);
}

std::string RecentRecording::outcomeText() const {
    std::vector<std::string> lines;
    if (outcome) {
        std::string line(outcomeHeadline(*outcome));
        if (!findings.empty()) {
            std::vector<std::string> names;
            for (const auto& rule : findings) names.push_back(rule.rawValue);
            line += " (" + joined(names, ", ") + ")";
        }
        lines.push_back(std::move(line));
    }
    if (!aps.empty()) {
        std::vector<std::string> bssids;
        for (const auto& ap : aps) bssids.push_back(ap.bssid.description());
        lines.push_back(joined(bssids, ", "));
    }
    lines.push_back(url.string());
    return joined(lines, "\n");
}

std::string RecentRecording::timeLine(double now) const { return timeLine(now, Format::currentZone()); }

std::string RecentRecording::timeLine(double now, std::string_view zone) const {
    std::vector<std::string> parts;
    if (auto text = startedText(now, zone)) parts.push_back(*text);
    if (length) parts.push_back(Notation::duration(*length));
    if (channel) parts.push_back(*channel);
    return joined(parts, " \u00b7 ");
}

std::string RecentRecording::placeLine() const {
    std::vector<std::string> parts;
    if (ssid) parts.push_back(*ssid);
    if (auto names = apNames(); !names.empty()) parts.push_back(joined(names, ", "));
    parts.insert(parts.end(), sources.begin(), sources.end());
    return joined(parts, " \u00b7 ");
}

bool operator==(const RecentRecording& a, const RecentRecording& b) {
    auto fields = [](const RecentRecording& r) {
        // The folder as text: a path's own comparison walks its components, which a cache that
        // compares whole libraries cannot afford.
        return std::tie(r.url.native(), r.name, r.client, r.label, r.started, r.length, r.channel, r.ssid, r.sources, r.outcome,
                        r.findings, r.aps, r.site, r.profile, r.addresses);
    };
    return fields(a) == fields(b);
}

std::string outcomeWord(Outcome outcome) {
    std::string word(label(outcome));
    if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
    return word;
}

std::string_view outcomeHeadline(Outcome outcome) { return heading(outcome); }

} // namespace veltrane
