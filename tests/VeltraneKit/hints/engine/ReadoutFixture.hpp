/*
 * Builds the input of a readout by hand, so a test can state a report and its facts without
 * running the rules. A test fills the public fields, chains `answer` and `hint`, then asks `maker`
 * or `readouts`. An answer names its rules and a hint carries its rule, so the two must use the
 * same name for a finding to lead.
 */
#pragma once

// A judged span for the readout tests: a report made by hand (answers and findings), the span's
// facts and inputs, and a session (an empty one unless a story supplies it).

#include "hints/engine/Readout.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veltrane::testing {

inline const SessionAnalyzer& emptySession() {
    static const SessionAnalyzer session(std::nullopt, std::nullopt);
    return session;
}

inline ServingLink servingLink(std::optional<std::string> ssid, std::optional<ChannelInfo> channel,
                               std::optional<double> signal = std::nullopt, bool association = true) {
    ServingLink link;
    link.ssid = std::move(ssid);
    link.channel = channel;
    link.signal = signal;
    link.association = association;
    return link;
}

struct ReadoutSpan {
    // Not owned: a story's analyzer put here has to outlive the span. The default is a static
    // object, so a copied span still points at a live session.
    const SessionAnalyzer* session = &emptySession();
    HintReport report;
    HintFacts facts;
    Readout::Inputs inputs;
    HintConfiguration c = HintConfiguration::defaults();
    std::optional<MistSeries> mist;

    ReadoutSpan& answer(Question question, std::optional<Grade> grade, std::vector<RuleName> rules = {},
                        std::vector<std::string> untested = {}, std::vector<RuleName> notes = {}) {
        report.answers.push_back(Answer{question, grade, std::move(rules), std::move(untested), std::move(notes)});
        return *this;
    }
    ReadoutSpan& hint(const RuleName& rule, std::string title, std::optional<TimeWindow> window = std::nullopt,
                      std::string text = "", bool note = false) {
        Hint h;
        h.rule = rule;
        h.title = std::move(title);
        h.text = std::move(text);
        h.window = window;
        h.note = note;
        report.hints.push_back(std::move(h));
        return *this;
    }

    // Built anew from the current fields, so a test may change the report between two calls.
    Readout::Maker maker() const { return Readout::Maker(report, facts, inputs, *session, mist, c, ClockModel{}); }
    std::vector<Readout> readouts() const { return maker().readouts(); }
};

} // namespace veltrane::testing
