/*
 * Turns a set of facts into a report with graded answers, ordered hints and one sentence of
 * reason. judge first runs the rule table into checks, then summary grades the questions from
 * those checks and orders the findings. Both steps take their facts through judgedFacts, so rules
 * and grades rest on the same delivery numbers. Each hint is adjusted while its check is recorded,
 * before summary picks the finding that gives the report its outcome.
 */
#include "hints/engine/HintEngine.hpp"

#include "hints/rules/UntestedReasons.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane {

// Keeps the first of equal texts in its place: b, a, b becomes b, a. The search is linear for each
// text, which suits short lists.
std::vector<std::string> uniqueInOrder(const std::vector<std::string>& texts) {
    std::vector<std::string> kept;
    for (const auto& text : texts)
        if (std::find(kept.begin(), kept.end(), text) == kept.end()) kept.push_back(text);
    return kept;
}

namespace HintEngine {

namespace {

// An absent value passes, so only a present infinity or NaN is dropped.
bool isFinite(const std::optional<double>& value) { return !value || std::isfinite(*value); }

// A number that is not finite cannot be stored, and would make the whole report unwritable; a
// judge that divides by a threshold the user set to 0 must not cost the verdict.
void keepStorable(Hint& hint) {
    // Only the bad number goes; the finding itself stays and still makes its question poor.
    if (!isFinite(hint.severity)) hint.severity.reset();
    if (!isFinite(hint.time)) hint.time.reset();
    std::erase_if(hint.times, [](double t) { return !std::isfinite(t); });
}

void record(Hint& hint, const Rule& row, const HintFacts& judged, const HintConfiguration& configuration) {
    hint.rule = row.name;
    keepStorable(hint);
    // An AP outside the site cannot be blamed on the site, so the finding stays but loses its
    // outcome. This happens before summary looks for a lead, so such a finding gives way to one
    // with a decided outcome.
    if (hint.outcome == Outcome::apSide && judged.siteAP == false) {
        hint.evidence.push_back({"the client\u2019s AP", "not this site\u2019s in Mist", std::nullopt});
        hint.outcome = Outcome::undecided;
    } else if (hint.outcome == Outcome::upstream) {
        if (auto carried = judged.carriedEvidence(configuration))
            hint.evidence.push_back({"carried at layer 2", *carried, std::nullopt});
    }
}

bool owns(const Check& check, Question question) {
    return std::find(check.questions.begin(), check.questions.end(), question) != check.questions.end();
}

bool passed(const Check& check) { return std::holds_alternative<Check::Passed>(check.result); }

// The retransmission measure the downlink grade is held against: the capture's own retries when
// the capture saw enough of the downlink, else Mist's.
std::optional<double> downlinkMeasure(const HintFacts& facts, const HintConfiguration& configuration) {
    const auto& share = facts.downlinkCaptureShare;
    const double limit = configuration.retransmitCaptureShare;
    if (share && *share >= limit) return facts.downlinkRetryFraction;
    if ((share && *share < limit) || (!share && limit > 0)) return facts.mistSentAgain;
    // Reached when the share is absent and the limit is 0. With a limit of 0.5, a share of 0.6
    // takes the capture's retries, while 0.2 or no share takes Mist's figure.
    return std::nullopt;
}

bool clientAway(const HintFacts& facts, const HintConfiguration& configuration) {
    // Written as a negated comparison so that a NaN signal counts as away. Without a signal, only
    // an unknown capture place does.
    if (facts.clientSignal) return !(*facts.clientSignal >= configuration.clientNearSensor);
    return facts.place == CapturePlace::unknown;
}

// Removes the text before inserting it, so it stands once, at the front. The text must not view
// into the list itself, because it is read again after the erase.
void putFirst(std::vector<std::string>& untested, std::string_view text) {
    std::erase(untested, std::string(text));
    untested.insert(untested.begin(), std::string(text));
}

} // namespace

// Returns either the caller's facts or the copy, so both must outlive the reference. When the
// facts as a whole have an untested reason, the copy drops both delivery successes, which leaves
// downlink and uplink without a measured grade. The large copy is made only in that case.
const HintFacts& judgedFacts(const HintFacts& facts, std::optional<HintFacts>& copy) {
    if (!facts.untestedReason()) return facts;
    auto& judged = copy.emplace(facts);
    judged.downlinkSuccess.reset();
    judged.uplinkSuccess.reset();
    return judged;
}

std::vector<Check> runRules(const HintFacts& facts, const HintConfiguration& configuration) {
    return runRules(facts, configuration, rules());
}

std::vector<Check> runRules(const HintFacts& facts, const HintConfiguration& configuration,
                            const std::vector<Rule>& table) {
    std::optional<HintFacts> copy;
    const HintFacts& judged = judgedFacts(facts, copy);
    std::vector<Check> checks;
    checks.reserve(table.size());
    for (const auto& row : table) {
        Check::Result result = row.judge(judged, configuration);
        // Recorded before the result is moved into its check, since the pointer refers to the
        // local result.
        if (auto* hint = std::get_if<Hint>(&result)) record(*hint, row, judged, configuration);
        checks.push_back({row.name, row.questions, std::move(result)});
    }
    return checks;
}

// Works in three steps whose order matters: a grade from the measures or passed checks, then
// reasons that may take that grade away, and last the findings, which make the answer poor
// whatever came before.
Answer gradeQuestion(Question question, const std::vector<Check>& checks, const HintFacts& facts,
                     const HintConfiguration& configuration) {
    std::vector<const Check*> own;
    for (const auto& check : checks)
        if (owns(check, question)) own.push_back(&check);

    std::optional<Grade> grade;
    switch (question) {
    case Question::connection:
    case Question::roaming:
        // One passed check is enough for good, but a rule that only yields notes cannot earn it.
        // Without such a pass the question stays ungraded.
        if (std::any_of(own.begin(), own.end(),
                        [](const Check* c) { return passed(*c) && !noteRules().contains(c->rule); }))
            grade = Grade::good;
        break;
    case Question::downlink:
        if (facts.downlinkSuccess)
            grade = configuration.deliveryGrade(facts.downlinkSuccess, downlinkMeasure(facts, configuration));
        break;
    case Question::uplink:
        if (facts.uplinkSuccess) {
            std::optional<double> measure;
            // Unlike the downlink there is no fallback to Mist: below the limit, the grade gets no
            // retry measure.
            if (facts.uplinkCaptureShare && *facts.uplinkCaptureShare >= configuration.retransmitCaptureShare)
                measure = facts.uplinkRetryFraction;
            grade = configuration.deliveryGrade(facts.uplinkSuccess, measure);
        }
        break;
    case Question::coverage:
        grade = configuration.signalGrade(facts.apSignal);
        break;
    case Question::channel:
        // The channel is graded only when congestion is a full rule and its check passed; a
        // congestion finding makes it poor further down.
        if (!noteRules().contains(RuleNames::congestion) &&
            std::any_of(own.begin(), own.end(),
                        [](const Check* c) { return c->rule == RuleNames::congestion && passed(*c); })) {
            double load = 0;
            // The client's own airtime is not load from others: a utilization of 0.75 with a
            // client share of 0.25 leaves 0.5, which is good against a qbssHigh of 0.6. Without a
            // utilization the load stays 0.
            if (facts.qbssUtilization) load = *facts.qbssUtilization - facts.clientAirtimeShare.value_or(0);
            // A load that is not a number counts as none, like one below 0.
            if (!(load > 0)) load = 0;
            grade = load >= configuration.qbssHigh ? Grade::fair : Grade::good;
        }
        break;
    }

    std::vector<std::string> reasons;
    for (const Check* c : own)
        if (auto reason = c->untestedReason()) reasons.push_back(*reason);
    std::vector<std::string> untested = uniqueInOrder(reasons);

    // Roams the sensor missed contradict the reason that there was no roam, so that reason is
    // replaced. With no seen roam at all, a good from passed checks has nothing behind it and is
    // cleared.
    if (question == Question::roaming && !facts.unseenRoams.empty()) {
        std::erase(untested, std::string(UntestedReason::noRoam));
        putFirst(untested, UntestedReason::notSeenBySensor);
        if (facts.roams.empty()) grade.reset();
    }
    // A signal grade is withdrawn when the client is away from the sensor. The reason is added
    // only if there was a grade to withdraw.
    if (question == Question::coverage && grade && clientAway(facts, configuration)) {
        putFirst(untested, UntestedReason::clientAway);
        grade.reset();
    }

    Answer answer{question, grade, {}, std::move(untested), {}};
    // A note is listed but does not lower the grade; one finding that is not a note does.
    for (const Check* c : own)
        if (const Hint* hint = c->finding()) (hint->note ? answer.notes : answer.rules).push_back(hint->rule);
    if (!answer.rules.empty()) answer.grade = Grade::poor;
    return answer;
}

std::vector<Answer> gradeQuestions(const std::vector<Check>& checks, const HintFacts& facts,
                                   const HintConfiguration& configuration) {
    std::vector<Answer> answers;
    for (const auto question : allQuestions) answers.push_back(gradeQuestion(question, checks, facts, configuration));
    return answers;
}

namespace {

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
    std::string out;
    for (const auto& text : texts) {
        if (!out.empty()) out += separator;
        out += text;
    }
    return out;
}

// Picks the first case that fits: the leading finding's text, too little data when no question has
// a grade, poor grades without a finding, and last a clean result. The last two also name the
// ungraded questions.
std::string reasonText(const std::vector<const Hint*>& ordered, const std::vector<const Hint*>& hints, bool anyNote,
                       const std::vector<Answer>& answers, const HintFacts& facts,
                       const HintConfiguration& configuration) {
    if (!ordered.empty()) return ordered.front()->text;
    std::vector<std::string> untested;
    for (const auto& answer : answers)
        if (!answer.grade) untested.emplace_back(title(answer.question));
    if (untested.size() == answers.size()) return "Too little data.";
    const std::string untestedClause = untested.empty() ? "" : " Untested: " + joined(untested, ", ") + ".";

    std::vector<std::string> poor;
    const Answer* firstPoorWithNotes = nullptr;
    for (const auto& answer : answers) {
        if (answer.grade != Grade::poor) continue;
        poor.emplace_back(title(answer.question));
        // Only the first poor question that has notes lends its note to the sentence, so one
        // explanation is given even when several questions are poor.
        if (!firstPoorWithNotes && !answer.notes.empty()) firstPoorWithNotes = &answer;
    }
    if (!poor.empty()) {
        std::string out = joined(poor, ", ") + " poor without a finding.";
        if (firstPoorWithNotes) {
            const RuleName& note = firstPoorWithNotes->notes.front();
            auto hint = std::find_if(hints.begin(), hints.end(), [&](const Hint* h) { return h->rule == note; });
            if (hint != hints.end()) out += " " + (*hint)->text;
        }
        return out + untestedClause;
    }
    std::string out = anyNote ? "No finding, only notes." : "Nothing abnormal found.";
    out += untestedClause;
    if (auto carried = facts.carriedEvidence(configuration)) out += " The link carried " + *carried + ".";
    return out;
}

} // namespace

HintReport summary(std::vector<Check> checks, const HintFacts& facts, const HintConfiguration& configuration) {
    // The findings are read where they lie in the checks and copied once, into the report: a long
    // session's merged findings carry a window or time of every window that found them.
    std::vector<const Hint*> hints, findings, notes;
    for (const auto& check : checks)
        if (const Hint* hint = check.finding()) {
            hints.push_back(hint);
            (hint->note ? notes : findings).push_back(hint);
        }

    // The first finding with a decided outcome leads, and the rest keep their order: undecided A,
    // client B, AP C become B, A, C. If none is decided, the table order stands and the report is
    // undecided.
    auto lead = std::find_if(findings.begin(), findings.end(),
                             [](const Hint* h) { return h->outcome != Outcome::undecided; });
    std::vector<const Hint*> ordered;
    if (lead != findings.end()) {
        ordered.push_back(*lead);
        // The lead is left out here by its rule name, which relies on one check for each rule.
        for (const Hint* hint : findings)
            if (hint->rule != (*lead)->rule) ordered.push_back(hint);
    } else {
        ordered = findings;
    }

    HintReport report;
    report.outcome = lead != findings.end() ? (*lead)->outcome : Outcome::undecided;
    std::optional<HintFacts> copy;
    report.answers = gradeQuestions(checks, judgedFacts(facts, copy), configuration);
    report.reason = reasonText(ordered, hints, !notes.empty(), report.answers, facts, configuration);
    report.hints.reserve(ordered.size() + notes.size());
    for (const Hint* hint : ordered) report.hints.push_back(*hint);
    // Notes come after all findings, so the first hint is a note only when there is no finding.
    for (const Hint* hint : notes) report.hints.push_back(*hint);
    // Moved last, because the grading above still reads the checks.
    report.checks = std::move(checks);
    return report;
}

// Passes the facts unchanged to both steps, as each one applies judgedFacts itself.
HintReport judge(const HintFacts& facts, const HintConfiguration& configuration) {
    return summary(runRules(facts, configuration), facts, configuration);
}

} // namespace HintEngine
} // namespace veltrane
