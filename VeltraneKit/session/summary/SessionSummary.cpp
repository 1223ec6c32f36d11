/*
 * Writes the verdict of a session as short texts and moves the whole summary to and from JSON.
 * setVerdict runs the hints and answers through their line functions, while json and fromJSON
 * leave the fields to the field table. Text that is not JSON ends in the same error type that a
 * wrong shape does.
 */
#include "session/summary/SessionSummary.hpp"

#include "host/Error.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>

namespace veltrane {

// For a note the word "note" takes the place of the outcome. Times get one decimal: 12.34 prints
// as 12.3.
std::string SessionSummary::hintLine(const Hint& hint) {
    std::string line = hint.rule.description();
    line += ' ';
    line += hint.note ? std::string_view("note") : rawValue(hint.outcome);
    if (hint.window) line += fmt::format(" window={:.1f}-{:.1f}", hint.window->start, hint.window->end);
    if (hint.time) line += fmt::format(" time={:.1f}", *hint.time);
    return line;
}

static std::string joined(const auto& items, std::string_view separator, auto&& text) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += separator;
        out += text(item);
    }
    return out;
}

std::string SessionSummary::answerLine(const Answer& answer) {
    std::string line(rawValue(answer.question));
    line += ' ';
    line += answer.grade ? rawValue(*answer.grade) : std::string_view("untested");
    if (!answer.rules.empty()) {
        line += ' ';
        line += joined(answer.rules, ",", [](const RuleName& rule) { return rule.description(); });
    }
    if (!answer.untested.empty()) {
        // With a grade the reasons follow as ", untested: a; b"; without one the word already
        // stands in the line, so only ": a; b" is added.
        line += answer.grade ? ", untested: " : ": ";
        line += joined(answer.untested, "; ", [](const std::string& reason) { return reason; });
    }
    return line;
}

void SessionSummary::setVerdict(const HintReport& report) {
    outcome = std::string(rawValue(report.outcome));
    // Cleared first because the lines are appended; a second verdict replaces the first.
    hints.clear();
    answers.clear();
    std::ranges::transform(report.hints, std::back_inserter(hints), &SessionSummary::hintLine);
    std::ranges::transform(report.answers, std::back_inserter(answers), &SessionSummary::answerLine);
}

std::string SessionSummary::json() const {
    // nlohmann's objects keep their keys sorted and it never escapes "/". Texts come valid from the
    // builder (the SSID repaired); a text decoded from elsewhere is repaired here rather than failing
    // the whole digest.
    auto text = fields::encode(*this, "").dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    text += '\n';
    return text;
}

SessionSummary SessionSummary::fromJSON(const nlohmann::json& j) { return fields::decode<SessionSummary>(j, ""); }

SessionSummary SessionSummary::fromText(std::string_view text) {
    nlohmann::json j;
    // Only the parse is wrapped; fromJSON runs outside it and its errors pass unchanged.
    try {
        j = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted,
                                fmt::format("The session summary is not JSON: {}", error.what()));
    }
    return fromJSON(j);
}

} // namespace veltrane
