#include "hints/engine/Judging.hpp"

#include "decode/base/HandOff.hpp"
#include "hints/rules/Losses.hpp"
#include "session/SessionAnalyzer.hpp"

#include <algorithm>
#include <deque>
#include <iterator>
#include <map>
#include <memory>

namespace veltrane::HintEngine {

namespace {

using SharedJudged = std::vector<std::shared_ptr<const WindowScan::Judged>>;
// The judgments a judging makes, where they stay put while it runs: the findings and the windows'
// judgments handed on point into them.
using HeldJudged = std::deque<std::shared_ptr<const WindowScan::Judged>>;
// Per judged window, where its judgment lies (the caller's cached one, or one held by the judging),
// or an empty one when it needed the usual levels: a long session's judgments handed on without a
// count touched for each.
using JudgedAt = std::vector<const std::shared_ptr<const WindowScan::Judged>*>;

const std::shared_ptr<const WindowScan::Judged> noJudgment;

// Where the caller holds each window's cached judgment (or none), and what it knows of it (or
// none): a long session's judgments are not copied, their counts not touched and, where what is
// known of them is enough, not read, once more at every build.
struct Cached {
    const std::shared_ptr<const WindowScan::Judged>* judged = nullptr;
    const WindowScan::JudgedMarks* marks = nullptr; // of `judged`, over the window's facts' window
};

// Window facts held anywhere, each with a cached judgment or none.
struct HeldWindows {
    const std::vector<const HintFacts*>& facts;
    const std::vector<Cached>* cached = nullptr;

    std::size_t size() const { return facts.size(); }
    const HintFacts& factsAt(std::size_t i) const { return *facts[i]; }
    const WindowScan::Marks* marksAt(std::size_t) const { return nullptr; }
    Cached cachedAt(std::size_t i) const { return cached && i < cached->size() ? (*cached)[i] : Cached{}; }
    const std::vector<const HintFacts*>& all() const { return facts; }
};

// A scan's windows as it hands them out, what is known of each read beside its facts.
struct ScannedWindows {
    const WindowScan::Scanned& scanned;

    std::size_t size() const { return scanned.size(); }
    const HintFacts& factsAt(std::size_t i) const { return *scanned[i].facts; }
    const WindowScan::Marks* marksAt(std::size_t i) const { return &scanned[i].marks; }
    Cached cachedAt(std::size_t i) const {
        const WindowScan::SharedWindow& window = scanned[i];
        return {&window.judged, window.judgedMarks ? &*window.judgedMarks : nullptr};
    }
    // Only a window that needs the usual levels asks for every window's facts.
    std::vector<const HintFacts*> all() const {
        std::vector<const HintFacts*> facts;
        facts.reserve(size());
        for (std::size_t i = 0; i < size(); ++i) facts.push_back(&factsAt(i));
        return facts;
    }
};

// The findings over `windows` (HeldWindows, ScannedWindows), whose cached judgments the caller keeps
// for as long as `refs` are read. `judgedOut` gets, per judged window, where its judgment lies when
// it may be cached (a cached one is handed on as it is) and an empty one when it needed the usual
// levels. The hints are gathered where they lie, in `refs`, in window order: every judgment made
// here is kept in `held`, so that a long session's findings are not copied at every build to be
// merged. Where what is read of a window's facts is known beside them, a window with a cached
// judgment is not read at all.
// The windows from `from` on, their findings after those `seed` holds of the windows before.
template <typename Windows>
WindowFindings findingsOver(const Windows& windows, const SessionAnalyzer& analyzer,
                            const HintConfiguration& configuration, JudgedAt& judgedOut, HintRefs& refs,
                            HeldJudged& held, std::size_t from = 0, WindowFindings seed = {}) {
    WindowFindings result = std::move(seed);
    judgedOut.reserve(judgedOut.size() + windows.size());
    std::optional<UsualLevels> levels;
    const auto gather = [&](const WindowScan::Judged& judgment) {
        for (const Hint& hint : judgment.hints) refs[hint.rule].push_back(&hint);
    };
    for (std::size_t i = from; i < windows.size(); ++i) {
        const WindowScan::Marks* const marks = windows.marksAt(i);
        const auto& marked = marks ? marks->window : windows.factsAt(i).window;
        if (!marked) continue;
        const TimeWindow& window = *marked;
        if (marks ? marks->othersLosing : Losses::othersLoseUplink(windows.factsAt(i), configuration))
            result.othersLosing.push_back(window);

        // A judgment is kept only of a window judged without the usual levels, and handed back only
        // with the very facts it was made of: such a window needs no second look at its losses.
        if (const Cached cached = windows.cachedAt(i); cached.judged && *cached.judged) {
            const std::shared_ptr<const WindowScan::Judged>* judgment = cached.judged;
            if (const WindowScan::JudgedMarks* known = cached.marks; known && known->placed) {
                if (known->hints) gather(**judgment);
                result.grades.push_back({window, known->grades});
                judgedOut.push_back(judgment);
                continue;
            }
            // Recorded judgments come from here, with their window on every hint; one given
            // without is placed on a copy.
            if (!std::all_of((*judgment)->hints.begin(), (*judgment)->hints.end(),
                             [&](const Hint& hint) { return hint.window == window; })) {
                auto placed = **judgment;
                for (Hint& hint : placed.hints) hint.window = window;
                held.push_back(std::make_shared<const WindowScan::Judged>(std::move(placed)));
                judgment = &held.back();
            }
            gather(**judgment);
            result.grades.push_back({window, (*judgment)->grades});
            judgedOut.push_back(judgment);
            continue;
        }

        const HintFacts& facts = windows.factsAt(i);
        const bool excluded = isExcluded(facts);
        const bool levelled = !excluded && needsUsualLevel(facts, configuration);
        std::vector<Hint> hints;
        QuestionGrades grades;
        if (levelled) {
            if (!levels) levels = UsualLevels::collect(windows.all(), analyzer, configuration);
            HintFacts withLevel = facts;
            withLevel.usualLevel = UsualLevels::level(facts.serving, configuration, *levels, window.start, window.end);
            const auto checks = runRules(withLevel, configuration);
            for (const Check& check : checks)
                if (const Hint* hint = check.finding()) hints.push_back(*hint);
            grades = windowGrades(checks, withLevel, configuration);
        } else {
            const auto checks = runRules(facts, configuration);
            for (const Check& check : checks)
                if (const Hint* hint = check.finding()) hints.push_back(*hint);
            grades = windowGrades(checks, facts, configuration);
        }
        for (Hint& hint : hints) hint.window = window;

        result.grades.push_back({window, grades});
        held.push_back(
            std::make_shared<const WindowScan::Judged>(WindowScan::Judged{std::move(hints), std::move(grades)}));
        gather(*held.back());
        judgedOut.push_back(levelled ? &noJudgment : &held.back());
    }
    return result;
}

bool awaits(const HintFacts& facts, bool anyUsable) {
    if (!facts.downlinkSuccess && !facts.uplinkSuccess) return false;
    return !anyUsable;
}

struct Judging {
    WindowFindings found;
    bool anyUsable = false; // some window is usable
    std::optional<WindowScan::Scanned> scanned;
    // A scan's findings, where they lie in the judgments held beside them (the scanned windows'
    // own, and `held` for those made by this judging); without a scan they are `found.hintsByRule`.
    std::optional<HintRefs> refs;
    HeldJudged held;
};

// One window's hints and grades, judged over its facts (with the usual level set when it needs it).
struct JudgedWindow {
    TimeWindow window;
    std::vector<Hint> hints;
    QuestionGrades grades;

    void judge(const HintFacts& facts, const HintConfiguration& configuration) {
        const auto checks = runRules(facts, configuration);
        for (const Check& check : checks)
            if (const Hint* hint = check.finding()) hints.push_back(*hint);
        grades = windowGrades(checks, facts, configuration);
        for (Hint& hint : hints) hint.window = window;
    }
};

// The findings of a judging without a scan. A window's facts are let go once it is judged: what the
// later steps read of them is kept (the usual levels' samples, whether any window is usable), so the
// judging's memory does not hold every window's facts at once. A window that needs the usual levels
// is judged when they are known, over its facts collected again (the same facts: collecting reads
// only the session and its history). The findings come out in window order, as over held facts.
Judging coldFindings(const HintFacts& facts, const SessionAnalyzer& analyzer, const HintConfiguration& configuration,
                     const ClockModel& clock, bool live, std::shared_ptr<const HintFacts::History> collected) {
    Judging judging;
    const auto history = collected ? std::move(collected) : sessionHistory(analyzer, facts);
    const auto windows = judgedWindows(analyzer, configuration, live);
    UsualLevels::Samples samples;
    samples.reserve(windows.size());
    // A judged window's grades go to the findings at once, in window order, and only windows that
    // found something keep their hints until the end: a record of every window beside the grades
    // would double what a long session's judging holds. A window that needs the usual levels keeps
    // its place among the grades and is filled in once they are known.
    auto& grades = judging.found.grades;
    using Found = std::pair<std::size_t, std::vector<Hint>>; // the window's place among the grades
    std::vector<Found> found;
    std::vector<std::pair<std::size_t, std::size_t>> levelled; // the window's index, its place
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const HintFacts windowFacts = factsForWindow(windows[i], analyzer, facts, configuration, clock, history);
        samples.add(UsualLevels::Sample::of(windowFacts, configuration));
        judging.anyUsable = judging.anyUsable || isUsable(windowFacts);
        if (!windowFacts.window) continue;
        JudgedWindow entry;
        entry.window = *windowFacts.window;
        if (Losses::othersLoseUplink(windowFacts, configuration)) judging.found.othersLosing.push_back(entry.window);
        const std::size_t place = grades.size();
        if (!isExcluded(windowFacts) && needsUsualLevel(windowFacts, configuration)) {
            levelled.emplace_back(i, place);
        } else {
            entry.judge(windowFacts, configuration);
            if (!entry.hints.empty()) found.emplace_back(place, std::move(entry.hints));
        }
        grades.push_back({entry.window, entry.grades});
    }
    if (!levelled.empty()) {
        const auto levels = UsualLevels::collect(samples, analyzer, configuration);
        std::vector<Found> foundLevelled;
        for (const auto& [i, place] : levelled) {
            HintFacts withLevel = factsForWindow(windows[i], analyzer, facts, configuration, clock, history);
            JudgedWindow entry;
            entry.window = grades[place].window;
            withLevel.usualLevel =
                UsualLevels::level(withLevel.serving, configuration, levels, entry.window.start, entry.window.end);
            entry.judge(withLevel, configuration);
            grades.mutateAt(place).grades = entry.grades;
            if (!entry.hints.empty()) foundLevelled.emplace_back(place, std::move(entry.hints));
        }
        std::vector<Found> merged;
        merged.reserve(found.size() + foundLevelled.size());
        std::merge(std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()),
                   std::make_move_iterator(foundLevelled.begin()), std::make_move_iterator(foundLevelled.end()),
                   std::back_inserter(merged), [](const Found& a, const Found& b) { return a.first < b.first; });
        found = std::move(merged);
    }
    for (const auto& [place, hints] : found)
        for (const Hint& hint : hints) judging.found.hintsByRule[hint.rule].push_back(hint);
    return judging;
}

// What a live session's judging gathered of the leading stored windows whose judgments it handed
// on as they were, kept beside the scan for the next judging: the scan's list keeps those items
// from one build to the next, and reading each one's judgment and findings again, where they lie
// apart in memory, would cost more at every build the longer the session ran.
struct GatheredFindings {
    std::shared_ptr<const ChunkedList<WindowScan::Handed>> list; // the items gathered from
    std::size_t count = 0;                                      // the leading items gathered
    // Each in item order, beside the item it came from.
    ChunkedList<WindowGrades> grades;
    std::vector<std::size_t> gradedAt;
    std::vector<TimeWindow> othersLosing;
    std::vector<std::size_t> losingAt;
    struct Found {
        std::vector<const Hint*> hints;
        std::vector<std::size_t> at;
    };
    std::map<RuleName, Found> found;

    // Forgets what came from the items from `kept` on.
    void keepBefore(std::size_t kept) {
        if (kept >= count) return;
        count = kept;
        const auto cut = [kept](auto& values, std::vector<std::size_t>& at) {
            const auto n = std::size_t(std::lower_bound(at.begin(), at.end(), kept) - at.begin());
            if constexpr (requires { values.truncate(n); })
                values.truncate(n);
            else
                values.resize(n);
            at.resize(n);
        };
        cut(grades, gradedAt);
        cut(othersLosing, losingAt);
        for (auto it = found.begin(); it != found.end();) {
            cut(it->second.hints, it->second.at);
            it = it->second.hints.empty() ? found.erase(it) : std::next(it);
        }
    }

    // Goes on over `list`'s items from `count`, while each is handed on as it was.
    void gatherOn() {
        std::size_t i = count;
        for (; i < list->size(); ++i) {
            const WindowScan::SharedWindow& window = (*list)[i].shared;
            if (!window.marks.window) continue;
            if (!window.judged || !window.judgedMarks || !window.judgedMarks->placed) break;
            if (window.marks.othersLosing) {
                othersLosing.push_back(*window.marks.window);
                losingAt.push_back(i);
            }
            if (window.judgedMarks->hints)
                for (const Hint& hint : window.judged->hints) {
                    auto& into = found[hint.rule];
                    into.hints.push_back(&hint);
                    into.at.push_back(i);
                }
            grades.push_back({*window.marks.window, window.judgedMarks->grades});
            gradedAt.push_back(i);
        }
        count = i;
    }
};
// One judging at a time holds it; another at once gathers afresh.
using StoredFindings = HandOff<GatheredFindings>;

// The findings of the stored windows as `kept` gathered them over an earlier list, brought up to
// `stored`: kept for the items both lists hold alike, gathered on from the first that differs.
std::shared_ptr<GatheredFindings>
gatheredOver(std::shared_ptr<GatheredFindings> kept,
             const std::shared_ptr<const ChunkedList<WindowScan::Handed>>& stored) {
    if (!kept) kept = std::make_shared<GatheredFindings>();
    if (kept->list != stored) {
        kept->keepBefore(kept->list ? kept->list->firstDifference(
                                          *stored, [](const WindowScan::Handed& a,
                                                      const WindowScan::Handed& b) { return a.sameAs(b); })
                                    : 0);
        // Holding the list keeps the judgments its items share, which the findings point into.
        kept->list = stored;
    }
    kept->gatherOn();
    return kept;
}

Judging findingsOf(const HintFacts& facts, const SessionAnalyzer& analyzer, const HintConfiguration& configuration,
                   const ClockModel& clock, bool live, WindowScan* scan,
                   std::shared_ptr<const HintFacts::History> collected) {
    Judging judging;
    if (scan && live) {
        const WindowScan::Scanned& scanned =
            judging.scanned.emplace(scan->scanParts(facts, analyzer, configuration, clock, collected));
        for (std::size_t i = 0; i < scanned.size() && !judging.anyUsable; ++i)
            judging.anyUsable = scanned[i].marks.usable;
        const auto kept = scan->beside<StoredFindings>();
        const auto gathered = gatheredOver(kept->take(), scanned.stored);
        WindowFindings seed;
        seed.grades = gathered->grades;
        seed.othersLosing = gathered->othersLosing;
        HintRefs& refs = judging.refs.emplace();
        for (const auto& [rule, found] : gathered->found) refs.emplace(rule, found.hints);
        JudgedAt judged;
        judging.found = findingsOver(ScannedWindows{scanned}, analyzer, configuration, judged, refs, judging.held,
                                     gathered->count, std::move(seed));
        // A cached judgment handed back as it was needs no recording: its entry holds it still, or
        // holds newer facts and would refuse it. So is every gathered one.
        std::vector<TimeWindow> windows;
        std::vector<std::uint64_t> generations;
        SharedJudged fresh;
        std::size_t k = 0;
        for (std::size_t i = gathered->count; i < scanned.size(); ++i) {
            const WindowScan::SharedWindow& window = scanned[i];
            if (!window.marks.window) continue;
            if (k < judged.size() && *judged[k] != window.judged) {
                windows.push_back(*window.marks.window);
                generations.push_back(window.generation);
                fresh.push_back(*judged[k]);
            }
            ++k;
        }
        kept->put(gathered);
        scan->record(windows, fresh, generations);
        return judging;
    }
    return coldFindings(facts, analyzer, configuration, clock, live, std::move(collected));
}

} // namespace

WindowFindings windowFindings(const std::vector<HintFacts>& windowFacts,
                              const std::vector<std::optional<WindowScan::Judged>>* judged,
                              const SessionAnalyzer& analyzer, const HintConfiguration& configuration) {
    std::vector<const HintFacts*> pointers;
    pointers.reserve(windowFacts.size());
    for (const HintFacts& facts : windowFacts) pointers.push_back(&facts);
    SharedJudged cached;
    std::vector<Cached> cachedAt;
    if (judged) {
        for (const auto& judgment : *judged)
            cached.push_back(judgment ? std::make_shared<const WindowScan::Judged>(*judgment) : nullptr);
        for (const auto& judgment : cached) cachedAt.push_back({&judgment, nullptr});
    }
    JudgedAt out;
    HintRefs refs;
    HeldJudged held;
    WindowFindings result = findingsOver(HeldWindows{pointers, judged ? &cachedAt : nullptr}, analyzer, configuration,
                                         out, refs, held);
    for (const auto& [rule, hints] : refs) {
        auto& into = result.hintsByRule[rule];
        into.reserve(hints.size());
        for (const Hint* hint : hints) into.push_back(*hint);
    }
    result.judged.reserve(out.size());
    for (const auto* judgment : out)
        result.judged.push_back(*judgment ? std::optional<WindowScan::Judged>(**judgment) : std::nullopt);
    return result;
}

HintReport judgeSession(const HintFacts& facts, const SessionAnalyzer& analyzer,
                        const HintConfiguration& configuration, const ClockModel& clock, bool live,
                        WindowScan* scan, std::shared_ptr<const HintFacts::History> collected) {
    // The facts are judged as they are given unless a judgment changes one of them: the whole
    // session's facts hold its Mist series, which a copy per judgment would double.
    std::optional<HintFacts> changed;
    if (facts.window) {
        if (!isExcluded(facts) && needsUsualLevel(facts, configuration)) {
            const auto history = collected ? std::move(collected) : sessionHistory(analyzer, facts);
            // Only what the levels read of each window is kept.
            UsualLevels::Samples samples;
            for (const TimeWindow& window : judgedWindows(analyzer, configuration, live))
                samples.add(UsualLevels::Sample::of(
                    factsForWindow(window, analyzer, facts, configuration, clock, history), configuration));
            const auto levels = UsualLevels::collect(samples, analyzer, configuration);
            changed = facts;
            changed->usualLevel =
                UsualLevels::level(facts.serving, configuration, levels, facts.window->start, facts.window->end);
        }
        const HintFacts& judged = changed ? *changed : facts;
        HintReport report = summary(runRules(judged, configuration), judged, configuration);
        report.window = facts.window;
        return report;
    }

    Judging judging = findingsOf(facts, analyzer, configuration, clock, live, scan, std::move(collected));
    if (const bool awaiting = live && awaits(facts, judging.anyUsable); awaiting != facts.awaitingWindow) {
        changed = facts;
        changed->awaitingWindow = awaiting;
    }
    const HintFacts& session = changed ? *changed : facts;
    auto merged =
        judging.refs
            ? mergeWindowFindingRefs(runRules(session, configuration), *judging.refs, judging.found.othersLosing)
            : mergeWindowFindings(runRules(session, configuration), judging.found.hintsByRule,
                                  judging.found.othersLosing);
    HintReport report = summary(std::move(merged), session, configuration);
    report.windowGrades = std::move(judging.found.grades);
    return report;
}

ChunkedList<WindowGrades> judgeEachWindow(const HintFacts& facts, const SessionAnalyzer& analyzer,
                                          const HintConfiguration& configuration, const ClockModel& clock, bool live,
                                          WindowScan* scan) {
    return findingsOf(facts, analyzer, configuration, clock, live, scan, nullptr).found.grades;
}

} // namespace veltrane::HintEngine
