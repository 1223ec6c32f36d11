#pragma once

// The timeline's inputs with the values a test does not care about, and its rows as one line each,
// "time|source|category|severity|title|detail|raw", so that a test compares whole rows.

#include "snapshot/TimelineEntry.hpp"

#include "session/SessionAnalyzer.hpp"

#include <fmt/format.h>

#include <cmath>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace veltrane::testing {

struct TimelineInputs {
    std::vector<MistClientEvent> mist;
    std::vector<MistAPEvent> apEvents;
    std::optional<std::set<double>> logoffs;
    std::optional<double> lastMistSample;
    double slowRoam = 0.15;
    std::vector<SessionMetadata::Mark> marks;
    std::vector<HintFacts::Disconnect> notFromAP;
    std::vector<HintFacts::RoamFact> roamFacts;
    APNames names;
    double end = 0;
    bool running = true;
    ClockModel clock;

    std::vector<TimelineEntry> build(const SessionAnalyzer& analyzer) const {
        return TimelineEntry::build(analyzer, mist, apEvents, logoffs, lastMistSample, slowRoam, marks, notFromAP,
                                    roamFacts, names, end, running, clock);
    }
};

inline std::string severityName(TimelineEntry::Severity severity) {
    switch (severity) {
    case TimelineEntry::Severity::success: return "success";
    case TimelineEntry::Severity::normal: return "normal";
    case TimelineEntry::Severity::notice: return "notice";
    case TimelineEntry::Severity::failure: return "failure";
    }
    return "?";
}

// NaN reads "nan" whatever its sign.
inline std::string rowText(const TimelineEntry& e) {
    return fmt::format("{:.3f}|{}|{}|{}|{}|{}|{}", std::isnan(e.time) ? std::nan("") : e.time, rawValue(e.source), rawValue(e.category),
                       severityName(e.severity), e.title, e.detail, e.raw);
}

inline std::vector<std::string> rowsOf(const std::vector<TimelineEntry>& entries) {
    std::vector<std::string> rows;
    for (const auto& entry : entries) rows.push_back(rowText(entry));
    return rows;
}

// Rows whose text contains `part`, to pick the few a test is about out of a long timeline.
inline std::vector<std::string> rowsWith(const std::vector<TimelineEntry>& entries, std::string_view part) {
    std::vector<std::string> rows;
    for (const auto& entry : entries)
        if (auto text = rowText(entry); text.find(part) != std::string::npos) rows.push_back(std::move(text));
    return rows;
}

} // namespace veltrane::testing
