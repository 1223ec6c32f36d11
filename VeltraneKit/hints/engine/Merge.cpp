/*
 * Folds the findings of a session's single windows into the checks of the whole session, leaving
 * at most one finding per check. The session's own findings are copied out first, then rules that
 * compete within a group are arbitrated, then congestion findings are filtered, and last each
 * check takes the best finding left for its rule. Two things travel through the passes: a map of
 * pointers to the window findings, which is thinned, and the set of rules whose session finding
 * still stands. The findings themselves stay with the caller and must outlive the call.
 */
#include "hints/engine/Judging.hpp"

#include "hints/rules/RuleNames.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltrane::HintEngine {

namespace {

// A severity that is not a number ranks as an absent one: a sort needs a strict weak order.
double severityRank(const Hint& hint) {
    if (!hint.severity || std::isnan(*hint.severity)) return -std::numeric_limits<double>::infinity();
    return *hint.severity;
}

// Identifies a finding by rule and window bounds, so the hint must have a window. The default
// format writes a double so that it reads back exactly, so different bounds never share a key.
std::string droppedKey(const Hint& hint) {
    return fmt::format("{} {} {}", hint.rule.rawValue, hint.window->start, hint.window->end);
}

// Windows that only touch do not overlap: 0 to 60 and 60 to 120 are apart here, while mergeWindows
// joins them.
bool overlaps(const TimeWindow& a, const TimeWindow& b) { return a.end > b.start && a.start < b.end; }

// Accepts a group's candidates in their order, each unless its window overlaps one accepted of
// another rule; the keys of those dropped go to `dropped`. `accepted` stays by window start.
void accept(const std::vector<const Hint*>& candidates, std::vector<const Hint*>& accepted,
            std::set<std::string>& dropped) {
    // The length of the longest candidate window bounds how far back an overlapping window can
    // start.
    double longest = 0;
    for (const Hint* hint : candidates)
        if (hint->window) longest = std::max(longest, hint->window->end - hint->window->start);
    // The order of the candidates decides: one already accepted is never taken back, and a dropped
    // one blocks nobody. With A 0 to 60, B 30 to 90 and C 80 to 140, where A and C share a rule
    // and B has another, B falls to A and C is then accepted although it overlaps B.
    for (const Hint* candidate : candidates) {
        const Hint& hint = *candidate;
        if (!hint.window) continue;
        const TimeWindow& w = *hint.window;
        // A window that starts before w.start - longest has ended by w.start. With a longest of 60
        // and a start of 100, the search begins at windows starting at 40. The binary search
        // relies on `accepted` being sorted by start.
        const auto from = std::lower_bound(accepted.begin(), accepted.end(), w.start - longest,
                                           [](const Hint* a, double t) { return a->window->start < t; });
        bool clash = false;
        for (auto it = from; it != accepted.end() && (*it)->window->start < w.end; ++it)
            if ((*it)->rule != hint.rule && w.start < (*it)->window->end) {
                clash = true;
                break;
            }
        if (clash) {
            dropped.insert(droppedKey(hint));
            continue;
        }
        // Inserting at the sorted place keeps both binary searches valid for the next candidate.
        const auto at = std::lower_bound(accepted.begin(), accepted.end(), w.start,
                                         [](const Hint* a, double t) { return a->window->start < t; });
        accepted.insert(at, candidate);
    }
}

} // namespace

// The places hold views of the rule names inside `checks`, so the checks may be neither moved nor
// changed while the order is still read.
RuleOrder::RuleOrder(const std::vector<Check>& checks) {
    places_.reserve(checks.size());
    for (std::size_t i = 0; i < checks.size(); ++i) places_.emplace_back(checks[i].rule.rawValue, i);
    settle();
}

RuleOrder::RuleOrder(std::initializer_list<std::pair<RuleName, std::size_t>> places) {
    // Without this reserve a growing vector would move its strings, and the views already stored
    // in `places_` would dangle.
    owned_.reserve(places.size());
    places_.reserve(places.size());
    for (const auto& [rule, place] : places) places_.emplace_back(owned_.emplace_back(rule.rawValue), place);
    settle();
}

// Sorts the places by name so that position can search them by halves. Both constructors must end
// with it.
void RuleOrder::settle() {
    // A rule checked twice keeps its first place.
    std::stable_sort(places_.begin(), places_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    places_.erase(std::unique(places_.begin(), places_.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }),
                  places_.end());
}

std::size_t RuleOrder::position(const RuleName& rule) const {
    const std::string_view name = rule.rawValue;
    const auto found = std::lower_bound(places_.begin(), places_.end(), name,
                                        [](const auto& place, std::string_view key) { return place.first < key; });
    // An unknown rule gets the largest place and so sorts behind every rule that has a check.
    return found == places_.end() || found->first != name ? std::numeric_limits<std::size_t>::max() : found->second;
}

const std::vector<RuleName>& lossRules() {
    static const std::vector<RuleName> rules{RuleNames::uplinkLoss, RuleNames::twoWayLoss, RuleNames::downlinkLoss};
    return rules;
}

const std::set<RuleName>& congestionRules() {
    static const std::set<RuleName> rules{RuleNames::congestion};
    return rules;
}

// The groups of rules that compete for the same stretch of time. In the loss group the higher
// severity wins and the rule's place settles ties; in the others the place alone decides.
const std::vector<RuleGroup>& ruleGroups() {
    static const std::vector<RuleGroup> groups{
        {lossRules(), true},
        {{RuleNames::stickyClient, RuleNames::weakCoverage}, false},
        {{RuleNames::saeConfig, RuleNames::saeCompatibility}, false},
    };
    return groups;
}

// With bySeverity, severities 5 and 3 rank as 5 first whatever their rules. Equal severities, or
// two absent ones, fall through to the rule's place. Two findings of one rule that tie rank
// neither way, so a stable sort leaves them as they came.
bool ranksBefore(const Hint& a, const Hint& b, bool bySeverity, const RuleOrder& order) {
    if (bySeverity) {
        const double sa = severityRank(a);
        const double sb = severityRank(b);
        if (sa != sb) return sa > sb;
    }
    return order.position(a.rule) < order.position(b.rule);
}

void sortByPriority(std::vector<Hint>& hints, bool bySeverity, const RuleOrder& order) {
    std::stable_sort(hints.begin(), hints.end(),
                     [&](const Hint& a, const Hint& b) { return ranksBefore(a, b, bySeverity, order); });
}

void sortByPriority(std::vector<const Hint*>& hints, bool bySeverity, const RuleOrder& order) {
    // A long session's groups hold a finding of every window that found one: each one's rank is
    // read once, not at every comparison, and its rule's place is looked up again only where the
    // rule changes (the findings come rule by rule). The order is that of ranksBefore.
    struct Ranked {
        double severity;
        std::size_t position;
        const Hint* hint;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(hints.size());
    const RuleName* rule = nullptr;
    std::size_t place = 0;
    for (const Hint* hint : hints) {
        if (!rule || !(hint->rule == *rule)) {
            rule = &hint->rule;
            place = order.position(*rule);
        }
        // Without bySeverity every entry gets the same 0.0, so the comparison below falls through
        // to the place.
        ranked.push_back({bySeverity ? severityRank(*hint) : 0.0, place, hint});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.severity != b.severity) return a.severity > b.severity;
        return a.position < b.position;
    });
    for (std::size_t i = 0; i < ranked.size(); ++i) hints[i] = ranked[i].hint;
}

// The pointers lead into the lists of `hints`, which must outlive the result and stay unchanged
// while it is used.
HintRefs refsOf(const HintsByRule& hints) {
    HintRefs refs;
    for (const auto& [rule, list] : hints) {
        auto& into = refs[rule];
        into.reserve(list.size());
        for (const Hint& hint : list) into.push_back(&hint);
    }
    return refs;
}

// Lets the rules of each group compete, first among the window findings, then the session findings
// against the accepted window findings and each other. Losing window findings leave the returned
// map, losing session findings only leave `kept`. Findings with a note take no part: they neither
// win, lose nor get removed.
std::pair<HintRefs, std::set<RuleName>> arbitrateGroups(const RuleOrder& order,
                                                        const std::map<RuleName, Hint>& sessionHints,
                                                        HintRefs windowHints, std::set<RuleName> kept) {
    for (const RuleGroup& group : ruleGroups()) {
        std::vector<const Hint*> candidates;
        // The one rule of the group with candidates, while there is one: the findings lie under
        // their own rule.
        const RuleName* onlyRule = nullptr;
        std::size_t rulesFound = 0;
        for (const RuleName& rule : group.rules)
            if (const auto found = windowHints.find(rule); found != windowHints.end()) {
                const std::size_t before = candidates.size();
                for (const Hint* hint : found->second)
                    if (!hint->note) candidates.push_back(hint);
                // Counts only rules that contributed a candidate; one whose findings all carry a
                // note leaves the count alone.
                if (candidates.size() > before) {
                    ++rulesFound;
                    onlyRule = &found->first;
                }
            }
        if (rulesFound > 1) onlyRule = nullptr;

        std::vector<const Hint*> accepted; // by window start where the rules are several
        std::set<std::string> dropped;
        if (rulesFound > 1) {
            sortByPriority(candidates, group.bySeverity, order);
            accept(candidates, accepted, dropped);
        } else {
            // Findings of one rule never clash: every one with a window is accepted, in any
            // order, so a long session's findings are neither ranked nor placed one by one.
            for (const Hint* candidate : candidates)
                if (candidate->window) accepted.push_back(candidate);
        }

        // At most one finding per rule, strongest first after the sort, so that the loop below
        // meets the best claim before the weaker ones.
        std::vector<Hint> sessionLevel;
        for (const RuleName& rule : group.rules)
            if (const auto found = sessionHints.find(rule); found != sessionHints.end() && !found->second.note)
                sessionLevel.push_back(found->second);
        sortByPriority(sessionLevel, group.bySeverity, order);
        // Every accepted finding is of one of the group's few rules: their places are looked up
        // once, not for each accepted finding against each session finding. As ranksBefore.
        std::vector<std::size_t> places;
        places.reserve(group.rules.size());
        for (const RuleName& rule : group.rules) places.push_back(order.position(rule));
        const auto placeOf = [&](const RuleName& rule) {
            for (std::size_t i = 0; i < group.rules.size(); ++i)
                if (group.rules[i] == rule) return places[i];
            return order.position(rule);
        };
        std::vector<const Hint*> keptSession;
        for (const Hint& hint : sessionLevel) {
            const double severity = severityRank(hint);
            const std::size_t place = placeOf(hint.rule);
            // Accepted findings of the session finding's own rule never beat it.
            const bool ownRuleOnly = onlyRule && *onlyRule == hint.rule;
            // A session finding falls to one already kept of another rule, or to an accepted
            // window finding of another rule that ranks before it. Say the session has uplinkLoss
            // at 3 and downlinkLoss at 2, and a downlinkLoss window at 5 is accepted: uplinkLoss
            // falls since 5 beats 3, while downlinkLoss is kept because its own rule's window does
            // not count against it.
            const bool beaten =
                std::any_of(keptSession.begin(), keptSession.end(),
                            [&](const Hint* k) { return k->rule != hint.rule; }) ||
                (!ownRuleOnly && std::any_of(accepted.begin(), accepted.end(), [&](const Hint* w) {
                     if (w->rule == hint.rule) return false;
                     if (group.bySeverity && severityRank(*w) != severity) return severityRank(*w) > severity;
                     return placeOf(w->rule) < place;
                 }));
            if (beaten)
                kept.erase(hint.rule);
            else
                keptSession.push_back(&hint);
        }

        // The accepted pointers point into `candidates`; thinning the window hints comes last.
        if (!dropped.empty())
            for (const RuleName& rule : group.rules)
                if (const auto found = windowHints.find(rule); found != windowHints.end())
                    std::erase_if(found->second, [&](const Hint* hint) {
                        return !hint->note && hint->window && dropped.contains(droppedKey(*hint));
                    });
    }
    return {std::move(windowHints), std::move(kept)};
}

// Removes congestion findings where the windows in `othersLosing` speak against them. A window
// finding goes only if it overlaps one of those; the session's finding goes as soon as there is
// one at all, with no test of overlap. Findings with a note stay, and so do window findings
// without a window.
std::pair<HintRefs, std::set<RuleName>> filterCongestion(const std::vector<TimeWindow>& othersLosing,
                                                         std::set<RuleName> kept,
                                                         const std::map<RuleName, Hint>& sessionHints,
                                                         HintRefs windowHints) {
    if (othersLosing.empty()) return {std::move(windowHints), std::move(kept)};
    for (const RuleName& rule : congestionRules()) {
        if (const auto found = windowHints.find(rule); found != windowHints.end())
            std::erase_if(found->second, [&](const Hint* hint) {
                return !hint->note && hint->window &&
                       std::any_of(othersLosing.begin(), othersLosing.end(),
                                   [&](const TimeWindow& w) { return overlaps(*hint->window, w); });
            });
        if (const auto found = sessionHints.find(rule); found != sessionHints.end() && !found->second.note)
            kept.erase(rule);
    }
    return {std::move(windowHints), std::move(kept)};
}

std::vector<TimeWindow> mergeWindows(std::vector<TimeWindow> windows) {
    // Sorting by start means that a window can only join the last merged one, so one pass is
    // enough.
    std::stable_sort(windows.begin(), windows.end(),
                     [](const TimeWindow& a, const TimeWindow& b) { return a.start < b.start; });
    std::vector<TimeWindow> merged;
    for (const TimeWindow& window : windows) {
        // Taking the larger end keeps a window nested in a longer one from shortening it. From 0
        // to 60, 30 to 90, 90 to 120 and 130 to 190 come 0 to 120 and 130 to 190.
        if (!merged.empty() && window.start <= merged.back().end)
            merged.back().end = std::max(merged.back().end, window.end);
        else
            merged.push_back(window);
    }
    return merged;
}

// Picks the finding that stands for the check's rule, then gathers onto it the times or windows of
// the window findings of its kind, those with an equal note.
Check mergeCheck(Check check, const HintRefs& windowHints, const std::set<RuleName>& kept,
                 const std::map<RuleName, Hint>& sessionHints) {
    // The best is copied once, when it is known: the session's own finding or a window's.
    const Hint* chosen = nullptr;
    if (kept.contains(check.rule))
        if (const auto found = sessionHints.find(check.rule); found != sessionHints.end()) chosen = &found->second;
    static const std::vector<const Hint*> none;
    const auto found = windowHints.find(check.rule);
    const std::vector<const Hint*>& hints = found == windowHints.end() ? none : found->second;
    // A finding without a note replaces one with a note, whatever the severities. Between equal
    // notes only a strictly higher severity replaces, and both must have one, so on a tie the
    // session's finding or the earlier window's stays.
    for (const Hint* w : hints) {
        if (!chosen)
            chosen = w;
        else if (w->note != chosen->note) {
            if (!w->note) chosen = w;
        } else if (w->severity && chosen->severity && *w->severity > *chosen->severity)
            chosen = w;
    }
    if (!chosen) {
        // The check had a finding, but it lost the arbitration or the congestion filter and no
        // window finding is left. Any other result stays as it was.
        if (check.finding()) check.result = Check::Passed{};
        return check;
    }
    std::optional<Hint> best = *chosen;
    std::vector<const Hint*> sameKind;
    for (const Hint* w : hints)
        if (w->note == best->note) sameKind.push_back(w);
    // A finding with a time and no severity is reported by its moments, so its single window is
    // cleared and the times are collected instead.
    if (!best->severity && best->time) {
        best->window.reset();
        // The best's own time goes in first because a session finding is not among `sameKind`. A
        // window's finding is, so its time comes twice and the unique below removes the repeat.
        std::vector<double> times{*best->time};
        for (const Hint* w : sameKind)
            if (w->time) times.push_back(*w->time);
        // NaN has to go before the sort, which needs a strict weak order.
        std::erase_if(times, [](double t) { return std::isnan(t); });
        std::sort(times.begin(), times.end());
        times.erase(std::unique(times.begin(), times.end()), times.end());
        // A session finding with no window, no severity and no window finding of its kind skips
        // both branches and keeps what it had.
        best->times = std::move(times);
    } else if (best->window || best->severity || !sameKind.empty()) {
        // Only the windows of window findings are gathered; the session finding's own window is
        // not added. With none to gather, `windows` becomes empty.
        std::vector<TimeWindow> windows;
        for (const Hint* w : sameKind)
            if (w->window) windows.push_back(*w->window);
        best->windows = mergeWindows(std::move(windows));
    }
    check.result = std::move(*best);
    return check;
}

std::vector<Check> mergeWindowFindings(std::vector<Check> checks, const HintsByRule& hintsByRule,
                                       const std::vector<TimeWindow>& othersLosing) {
    // The temporary pointer map reads `hintsByRule`, which lasts for the whole call; the returned
    // checks hold copies of the findings, not pointers.
    return mergeWindowFindingRefs(std::move(checks), refsOf(hintsByRule), othersLosing);
}

std::vector<Check> mergeWindowFindingRefs(std::vector<Check> checks, const HintRefs& hintsByRule,
                                          const std::vector<TimeWindow>& othersLosing) {
    std::map<RuleName, Hint> sessionHints;
    // Read by the arbitration only, before the checks are merged in place.
    const RuleOrder order(checks);
    std::set<RuleName> kept;
    for (std::size_t i = 0; i < checks.size(); ++i) {
        if (const Hint* hint = checks[i].finding()) {
            // If two checks hold a finding of the same rule, emplace keeps the first.
            sessionHints.emplace(hint->rule, *hint);
            kept.insert(hint->rule);
        }
    }
    // `hintsByRule` is copied here, pointers only, so the thinning leaves the caller's map as it
    // was.
    auto [arbitrated, keptAfterGroups] = arbitrateGroups(order, sessionHints, hintsByRule, std::move(kept));
    auto [windowHints, keptRules] =
        filterCongestion(othersLosing, std::move(keptAfterGroups), sessionHints, std::move(arbitrated));
    // Each check is merged in place: the session's findings were copied out above, and a check
    // reads only its own rule's.
    for (Check& check : checks) check = mergeCheck(std::move(check), windowHints, keptRules, sessionHints);
    return checks;
}

} // namespace veltrane::HintEngine
