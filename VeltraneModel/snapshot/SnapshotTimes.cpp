// The snapshot's bridges to the Mac's clock, the sentence on a stored verdict that differs from
// today's, and what the session report takes from a snapshot.

#include "snapshot/SessionSnapshot.hpp"

#include "snapshot/Format.hpp"

#include <algorithm>
#include <functional>
#include <string>

namespace veltrane {

double SessionSnapshot::macTime(double sensorTime) const { return clockModel().macTime(sensorTime); }

namespace {

// Puts sensor times into words in one zone. Both parts of a moment go through toMac first, so its
// day and its clock time come from the same Mac time. The clock keeps the first 8 characters of
// the time of day and the day the first 10 of the timestamp, so these widths must follow Format's
// layout.
struct Days {
    std::string zone;
    std::function<double(double)> toMac;
    std::string clock(double time) const { return Format::timeOfDay(zone, toMac(time)).substr(0, 8); }
    std::string day(double time) const { return Format::timestamp(zone, toMac(time)).substr(0, 10); }
    std::string dated(double time) const { return day(time) + " " + clock(time); }
};

} // namespace

// Once the session passes midnight a clock time alone does not say which day it lies on.
bool SessionSnapshot::passesMidnight(const std::string& zone) const {
    // The lambda holds `this`, so Days stays a local and never outlives the snapshot.
    const Days days{zone, [this](double time) { return macTime(time); }};
    // The end is the later of `now` and the last frame. Without a frame value_or gives `now`
    // itself, and the comparison is between start and `now`.
    return days.day(start) != days.day(std::max(now, analyzer->lastFrameTime().value_or(now)));
}

std::string SessionSnapshot::clockSpan(const TimeWindow& span) const {
    const Days days{Format::currentZone(), [this](double time) { return macTime(time); }};
    if (!passesMidnight(days.zone)) return days.clock(span.start) + "\u2013" + days.clock(span.end);
    // The end repeats its date only when it lies on another day than the span's start. The session
    // may pass midnight while the span itself does not.
    return days.dated(span.start) + "\u2013" +
           (days.day(span.start) == days.day(span.end) ? days.clock(span.end) : days.dated(span.end));
}

std::string SessionSnapshot::clockMoment(double sensorTime) const {
    const Days days{Format::currentZone(), [this](double time) { return macTime(time); }};
    return passesMidnight(days.zone) ? days.dated(sensorTime) : days.clock(sensorTime);
}

// "AP side (drops, weak-coverage)": the outcome and the findings, when there are any.
static std::string verdictText(const HintReport& report) {
    std::string text(label(report.outcome));
    const auto findings = report.findings();
    if (findings.empty()) return text;
    text += " (";
    for (std::size_t i = 0; i < findings.size(); ++i) {
        if (i > 0) text += ", ";
        text += findings[i].rawValue;
    }
    return text + ")";
}

// Gives a sentence only for a finished session, seen without a window, whose stored report differs
// in its verdict from today's. In every other case the result is none and the report has no such
// line.
std::optional<std::string> SessionSnapshot::judgedAtTheTime() const {
    const auto& stored = *judged;
    if (!stored || !finished || window) return std::nullopt;
    if (!HintReport::differsInVerdict(stored->report, *report)) return std::nullopt;
    const std::string build = stored->app ? stored->app->description() : "of a build not named";
    return "At the time: " + verdictText(stored->report) + ", by Veltrane " + build + "; today: " +
           verdictText(*report);
}

static SessionReport::StoryLine::Severity reportSeverity(TimelineEntry::Severity severity) {
    using Out = SessionReport::StoryLine::Severity;
    // Success and normal fall together here. The return after the switch serves a value that is no
    // enumerator.
    switch (severity) {
    case TimelineEntry::Severity::success:
    case TimelineEntry::Severity::normal: return Out::normal;
    case TimelineEntry::Severity::notice: return Out::notice;
    case TimelineEntry::Severity::failure: return Out::failure;
    }
    return Out::normal;
}

// Copies what the report needs out of the snapshot, so the context can be handed on by itself.
// Without a Mist state the client, user, AP and site fields keep their defaults, and without an AP
// in that state only the AP's do.
SessionReport::Context SessionSnapshot::sessionReport(const AppBuild& app) const {
    SessionReport::Context context;
    if (const auto& state = *mist) {
        context.client = state->hostname();
        context.user = state->client.username;
        if (state->ap) {
            context.ap = state->ap->name;
            context.apMAC = state->ap->mac;
            if (const auto neighbour = state->ap->lldp()) context.apSwitch = neighbour->text();
        }
        context.site = state->site.name;
    }
    context.app = app;
    for (const auto& phase : *story) {
        SessionReport::StoryPhase copy{phase.title, phase.start, phase.end, {}};
        copy.lines.reserve(phase.lines.size());
        for (const auto& line : phase.lines)
            copy.lines.push_back({line.time, line.text, line.note, reportSeverity(line.severity), line.mist});
        context.story.push_back(std::move(copy));
    }
    context.events.reserve(timeline->size());
    for (const auto& entry : *timeline)
        context.events.push_back(
            {entry.time, entry.frame, entry.radio, std::string(title(entry.source)), entry.title, entry.detail});
    context.judgedOtherwise = judgedAtTheTime();
    context.aps = namedAPs();
    return context;
}

} // namespace veltrane
