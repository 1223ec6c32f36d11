// The verdict block of the Overview: the verdict of the judged window's report, its findings with
// their evidence, times, zones and marks.

#include "overview/OverviewModel.hpp"

#include "hints/facts/HintFacts.hpp"
#include "hints/rules/RuleNames.hpp"
#include "hints/rules/RuleTable.hpp"
#include "snapshot/SessionSnapshot.hpp"

#include <algorithm>
#include <utility>

namespace veltrane {

// The words returned are views of string literals, so they outlive the call. The return after the
// switch is reached only by a value outside the enumerators.
static std::string_view sourceWord(Evidence::Source source) {
    switch (source) {
    case Evidence::Source::sensor: return "sensor";
    case Evidence::Source::mist: return "Mist";
    case Evidence::Source::reference: return "reference client";
    case Evidence::Source::user: return "user";
    }
    return "sensor";
}

OverviewModel::Finding OverviewModel::Finding::make(const Hint& hint, const SessionSnapshot& snapshot,
                                                     const HintReport& report) {
    Finding finding;
    finding.rule = hint.rule;
    finding.title = hint.title;
    finding.text = hint.text;
    finding.shortText = hint.shortText;
    finding.note = hint.note;
    finding.outcome = hint.outcome;
    finding.radius = hint.radius;
    finding.stretches = hint.windows;
    finding.unconfirmed = HintEngine::isUnconfirmed(hint);
    std::vector<std::array<std::string, 3>> evidence;
    evidence.reserve(hint.evidence.size());
    for (const auto& item : hint.evidence) {
        std::string value = item.value;
        // The threshold is folded into the value's text: a value "12 %" with the threshold "10 %"
        // reads "12 % (rule 10 %)".
        if (item.threshold) value += " (rule " + *item.threshold + ")";
        evidence.push_back({item.metric, std::move(value), std::string(sourceWord(item.source))});
    }
    finding.evidence = std::move(evidence);
    // The hint's own window wins over its single time, and that over the report's window. In the
    // last case `when` stays empty, so the finding claims no time of its own; its window is empty
    // too when the report has none.
    if (hint.window) {
        finding.window = hint.window;
        finding.when = snapshot.clockSpan(*hint.window);
    } else if (hint.time) {
        finding.window = windowAround(snapshot, *hint.time);
        finding.when = snapshot.clockMoment(*hint.time);
    } else {
        finding.window = report.window;
    }
    // Moments are taken only from a hint without a window, the list of times before the single
    // time. A hint with a window is marked by its stretches or by that window.
    if (!hint.window) {
        if (!hint.times.empty()) finding.moments = hint.times;
        else if (hint.time) finding.moments = {*hint.time};
    }
    if (report.isOtherCause(hint)) finding.against = std::string(label(hint.outcome));
    return finding;
}

// Verdict::make sets no lead for a measurement limit or an undecided report, so no finding
// supports those verdicts even when the outcomes are equal.
bool OverviewModel::Finding::supportsLead(const Verdict& verdict) const {
    return verdict.lead && !note && !against && outcome == verdict.outcome;
}

std::optional<std::string> OverviewModel::Finding::extraText() const {
    // With the short line "Weak signal", the text "Weak signal." adds nothing and is dropped; any
    // other difference keeps the whole text.
    if (text.empty() || text == shortText + ".") return std::nullopt;
    return text;
}

std::size_t OverviewModel::Finding::markCount() const { return std::max(stretches.size(), moments.size()); }

OverviewModel::Verdict OverviewModel::Verdict::make(const SessionSnapshot& snapshot, const HintReport& report,
                                                    bool recording) {
    Verdict verdict;
    verdict.outcome = report.outcome;
    if (report.outcome != Outcome::measurementLimit && report.outcome != Outcome::undecided)
        verdict.lead = "Most likely";
    verdict.headline = std::string(heading(report.outcome));
    // The texts must match exactly; a reason worded differently from every hint stays in the block
    // next to the findings.
    const bool reasonSaid = std::any_of(report.hints.begin(), report.hints.end(),
                                        [&](const Hint& hint) { return hint.text == report.reason; });
    if (!reasonSaid) verdict.reason = report.headline();
    // True for a report without hints as well, since all_of holds on an empty range; title() then
    // tells the two cases apart by whether there are findings.
    const bool onlyNotes =
        std::all_of(report.hints.begin(), report.hints.end(), [](const Hint& hint) { return hint.note; });
    // While recording, a window of notes only has nothing to say yet; a finished session says so
    // only when it was judged all clear.
    verdict.nothingYet = recording ? onlyNotes : report.outcome == Outcome::undecided && report.isClear();
    std::vector<Finding> findings;
    // The report's order is kept because makeFlags numbers the findings by their place in this
    // list.
    for (const auto& hint : report.hints) findings.push_back(Finding::make(hint, snapshot, report));
    verdict.findings = assignZones(std::move(findings), report.answers);
    verdict.finished = !recording;
    if (report.window) verdict.window = snapshot.clockSpan(*report.window);
    // An empty list of answers counts as untested too.
    verdict.untested = std::none_of(report.answers.begin(), report.answers.end(),
                                    [](const Answer& answer) { return answer.grade.has_value(); });
    return verdict;
}

std::string OverviewModel::Verdict::title() const {
    // The order of the checks matters: a finished session is never told that data is still to
    // come, and while recording, missing grades are named before missing findings.
    if (!nothingYet) return headline;
    if (finished) return findings.empty() ? "Nothing abnormal found" : "No finding";
    if (untested) return "Too little data yet";
    return findings.empty() ? "Nothing abnormal yet" : "No finding yet";
}

TimeWindow OverviewModel::windowAround(const SessionSnapshot& snapshot, double time) {
    const double length = snapshot.hintConfiguration->windowLength;
    const double start = snapshot.start;
    const double now = snapshot.now;
    // The window is centred on the time but starts no later than the last full window before now,
    // nor before the session's start. With a length of 60, a start of 0 and a now of 300, the time
    // 100 gives 70 to 130, and 290 gives 240 to 300, not 260 to 320.
    const double from = std::min(std::max(now - length, start), std::max(time - length / 2, start));
    // Early in a session the end is stretched past now so that the window is not empty: with start
    // 0 and now 0.4 it runs from 0 to 1.
    const double to = std::min(std::max(now, from + 1), from + length);
    return {from, to};
}

// Asked only for findings whose outcome names no zone, and ahead of the answers, so these two
// rules keep their place whichever question lists them.
static std::optional<PathZone> fixedZone(const RuleName& rule) {
    if (rule == RuleNames::apUplink) return PathZone::upstream;
    if (rule == RuleNames::clientDozes) return PathZone::client;
    return std::nullopt;
}

static bool lists(const std::vector<RuleName>& rules, const RuleName& rule) {
    return std::find(rules.begin(), rules.end(), rule) != rules.end();
}

std::vector<OverviewModel::Finding> OverviewModel::assignZones(std::vector<Finding> findings,
                                                              const std::vector<Answer>& answers) {
    for (auto& finding : findings) {
        finding.zone = pathZone(finding.outcome);
        if (finding.zone) continue;
        finding.zone = fixedZone(finding.rule);
        if (finding.zone) continue;
        for (const auto& answer : answers)
            if (lists(answer.rules, finding.rule) || lists(answer.notes, finding.rule)) {
                // The first answer that lists the rule decides, so the order of the answers
                // matters when several do. An undecided finding listed first under roaming lands
                // at the AP.
                finding.zone = pathZone(answer.question);
                break;
            }
    }
    return findings;
}

std::set<PathZone> OverviewModel::zonesLimited(const std::vector<Finding>& findings) {
    std::set<PathZone> zones;
    for (const auto& finding : findings) {
        // Notes are skipped: a limit that is only noted leaves every zone vouched for.
        if (finding.outcome != Outcome::measurementLimit || finding.note) continue;
        if (finding.rule == RuleNames::usbPort) zones.insert(PathZone::air);
        else zones.insert(allPathZones.begin(), allPathZones.end());
    }
    return zones;
}

static OverviewModel::Span spanOf(const TimeWindow& window, double start) {
    // The end is never put before the start: with a session start of 100, a window from 130 to 120
    // becomes the span 30 to 30.
    return {window.start - start, std::max(window.start - start, window.end - start)};
}

std::vector<OverviewModel::Flag> OverviewModel::makeFlags(const Verdict& verdict, double start) {
    std::vector<Flag> flags;
    std::int64_t row = 0;
    for (std::size_t i = 0; i < verdict.findings.size(); ++i) {
        const Finding& finding = verdict.findings[i];
        Flag flag;
        // The number counts all findings, the row only those with marks. If the second of three
        // has none, the third gets number 3 but row 1.
        flag.number = std::int64_t(i) + 1;
        flag.deciding = finding.supportsLead(verdict);
        flag.row = row;
        if (!finding.stretches.empty()) {
            const auto holdsWindow = [&](const TimeWindow& stretch) {
                return finding.window && stretch.start <= finding.window->start && stretch.end >= finding.window->end;
            };
            const bool anyHolds = std::any_of(finding.stretches.begin(), finding.stretches.end(), holdsWindow);
            for (const auto& stretch : finding.stretches) {
                flag.span = spanOf(stretch, start);
                // The stretches that contain the finding's window are the worst. For a window of
                // 100 to 160 and stretches 20 to 50 and 90 to 170, only the second is. When none
                // contains it, or there is no window, all of them are flagged.
                flag.worst = !anyHolds || holdsWindow(stretch);
                flag.event = false;
                flags.push_back(flag);
            }
        } else if (!finding.moments.empty()) {
            for (const double moment : finding.moments) {
                flag.span = {moment - start, moment - start};
                // The first moment listed is the one to show first, and a later duplicate of it is
                // flagged as well.
                flag.worst = moment == finding.moments.front();
                flag.event = true;
                flags.push_back(flag);
            }
        } else if (finding.window) {
            flag.span = spanOf(*finding.window, start);
            flag.worst = true;
            flag.event = false;
            flags.push_back(flag);
        } else {
            continue; // no mark: the row stays free for the next finding
        }
        ++row;
    }
    return flags;
}

} // namespace veltrane
