/*
 * Builds plain strings from values handed in and keeps no state of its own. The filter functions
 * turn a frame number, or a time span with addresses, into Wireshark display filter syntax. The
 * summary walks an overview model from top to bottom, collects lines through two file-local
 * helpers and joins them at the end, so a part without content leaves no blank line behind.
 */
#include "overview/WiresharkFilter.hpp"

#include "overview/OverviewModel.hpp"

#include <fmt/format.h>

#include <cmath>

namespace veltrane::WiresharkFilter {

std::string frame(std::int64_t number) { return fmt::format("frame.number == {}", number); }

// Milliseconds, rounded outward: a bound rounded to the nearest would drop a frame that lies
// within half a millisecond inside it. The small slack keeps 160.000 from becoming 160.001 when
// the double is a hair above it.
static double floorMilliseconds(double seconds) { return std::floor(seconds * 1000 + 1e-6) / 1000; }
// The counterpart for the upper bound: 12.3401 s becomes 12.341, while the lower bound turns
// 12.3409 into 12.340.
static double ceilMilliseconds(double seconds) { return std::ceil(seconds * 1000 - 1e-6) / 1000; }

std::string expression(const std::vector<MACAddress>& addresses, double start, double end) {
    std::string text = fmt::format("frame.time_epoch >= {:.3f} && frame.time_epoch <= {:.3f}",
                                   floorMilliseconds(start), ceilMilliseconds(end));
    // Without an address the span alone selects, so the frames of all stations in it match.
    if (addresses.empty()) return text;
    if (addresses.size() == 1) return text + " && wlan.addr == " + addresses.front().description();
    // Set members need commas: tshark 4 refuses a blank-separated set.
    text += " && wlan.addr in {";
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (i > 0) text += ", ";
        text += addresses[i].description();
    }
    return text + "}";
}

// The order of the tests decides the wording: a finished run never says "So far", and during a run
// too little data outranks whatever findings exist.
static std::string verdictLine(const OverviewModel::Verdict& verdict) {
    if (verdict.nothingYet && verdict.finished)
        return verdict.findings.empty() ? "Nothing abnormal found." : "No finding.";
    if (verdict.nothingYet) {
        if (verdict.untested) return "So far: Too little data yet.";
        return verdict.findings.empty() ? "So far: Nothing abnormal yet." : "So far: No finding yet.";
    }
    return (verdict.lead ? *verdict.lead + ": " : std::string()) + verdict.headline + ".";
}

// With all parts present a line reads "2. Title, when (zone, note, points to X, unconfirmed):
// text". Absent parts take their punctuation with them.
static std::string findingLine(std::size_t number, const OverviewModel::Finding& finding) {
    std::string line = fmt::format("{}. {}", number, finding.title);
    if (finding.when) line += ", " + *finding.when;
    std::vector<std::string> tags;
    if (finding.zone) tags.emplace_back(title(*finding.zone));
    if (finding.note) tags.emplace_back("note");
    if (finding.against) tags.push_back("points to " + *finding.against);
    if (finding.unconfirmed) tags.emplace_back("unconfirmed");
    if (!tags.empty()) line += " (" + fmt::format("{}", fmt::join(tags, ", ")) + ")";
    if (!finding.shortText.empty()) line += ": " + finding.shortText;
    return line;
}

std::string summary(const OverviewModel& model) {
    const auto& verdict = model.verdict;
    std::vector<std::string> lines;
    if (model.client) lines.push_back("Client " + *model.client);
    lines.push_back(verdictLine(verdict));
    if (!verdict.nothingYet) {
        std::optional<std::string> reason = verdict.reason;
        // The verdict's own reason wins. Otherwise the first finding that supports the lead lends
        // its short text, and the search stops there even when that text is empty; the line is
        // then left out.
        if (!reason) {
            for (const auto& finding : verdict.findings)
                if (finding.supportsLead(verdict)) {
                    reason = finding.shortText;
                    break;
                }
        }
        if (reason && !reason->empty()) lines.push_back(*reason);
    }
    if (verdict.window) lines.push_back("Judged over " + *verdict.window + ".");
    if (!verdict.findings.empty()) {
        lines.emplace_back("Findings:");
        for (std::size_t i = 0; i < verdict.findings.size(); ++i)
            lines.push_back(findingLine(i + 1, verdict.findings[i]));
    }
    lines.push_back(model.next.line);
    return fmt::format("{}", fmt::join(lines, "\n"));
}

} // namespace veltrane::WiresharkFilter
