#pragma once

// A session told as frames through the real analyzer, with the report's prepared values made by
// hand around it: plain text functions that show which clock a time went through ("S" for the
// sensor-time text, "M" for a Mac time, "C" for the clock-time text) and facts the test sets.

#include "capturefiles/report/ReportContext.hpp"
#include "capturefiles/report/ReportDocument.hpp"

#include "../../hints/facts/SessionFeed.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::testing {

struct SectionStory : SessionFeed {
    std::optional<MistSeries> mist;
    HintConfiguration configuration = HintConfiguration::defaults();
    SessionReport::Context context;
    SessionExport::PcapngResult exported;
    const SessionMetadata* metadata = nullptr;
    HintFacts facts;
    std::optional<MACAddress> serving;
    APNames apNames;

    SessionReport::Prepared prepared() const {
        SessionReport::Prepared p(analyzer, metadata, mist, facts.window, configuration, context, exported, "UTC");
        p.facts = facts;
        p.serving = serving;
        if (serving) {
            const auto found = analyzer.table.entries.find(*serving);
            if (found != analyzer.table.entries.end()) p.servingEntry = &found->second;
        }
        p.apNames = apNames;
        p.timeText = [](double t) { return fmt::format("M{:.3f}", t); };
        p.texts.time = [](double t) { return fmt::format("S{:.3f}", t); };
        p.texts.span = [](double a, double b) { return fmt::format("S{:.3f} to S{:.3f}", a, b); };
        p.clockTimeText = [](double t) { return fmt::format("C{:.0f}", t); };
        p.dateText = [](double t) { return fmt::format("D{:.0f}", t); };
        p.texts.frame = [](std::int64_t frame, std::optional<Radio> radio) {
            return radio ? std::string(rawValue(*radio)) + ".pcap " + std::to_string(frame) : std::to_string(frame);
        };
        p.spanPhrase = facts.window ? "over the window " + p.texts.span(facts.window->start, facts.window->end)
                                    : std::string("over the whole session");
        return p;
    }
};

inline bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The index of the first line that starts with `prefix`; -1 when none does.
inline long indexOf(const std::vector<std::string>& lines, const std::string& prefix) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].starts_with(prefix)) return static_cast<long>(i);
    return -1;
}

// The text between the first " | " after `key` and the closing " |" of its key/value row.
inline std::optional<std::string> pairValue(const std::vector<std::string>& lines, const std::string& key) {
    const auto at = indexOf(lines, "| " + key + " | ");
    if (at < 0) return std::nullopt;
    const auto& line = lines[static_cast<std::size_t>(at)];
    const auto from = key.size() + 5;
    return line.substr(from, line.size() - from - 2);
}

} // namespace veltrane::testing
