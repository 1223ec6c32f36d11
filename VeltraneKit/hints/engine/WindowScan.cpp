/*
 * Keeps finished facts and judgments per past window, so that a live session's repeated builds
 * redo only the windows whose inputs changed. A scan takes the whole state out under the lock,
 * works on it unlocked and puts it back. In between it drops what a changed configuration or clock
 * makes stale, reuses, refreshes or collects each window's facts, and updates the list it hands
 * out. `record` later attaches judgments to the entries, matched by window and generation. A
 * separate single-slot cache, under the same lock, holds the last Mist series cut and its
 * preparation.
 */
#include "hints/engine/WindowScan.hpp"

#include "hints/engine/Judging.hpp"
#include "hints/rules/Losses.hpp"
#include "session/SessionAnalyzer.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

namespace veltrane {

namespace {

// Generations are unique across every scan of the process: a scan that starts from an empty state
// (another scan holds the real one) must never hand out a generation an entry already has.
std::uint64_t nextGeneration() {
    // Counting up before returning makes 1 the first generation, which leaves 0 free as the mark
    // for "no entry": `record` skips it.
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

// Enough given-up frames suffice alone; otherwise both the block ack and the MPDU minimum must be
// met. The floors of 1 keep a configured minimum of 0 from passing empty counts: with
// minimumGivenUp 0 and nothing given up, 0 >= 1 still fails.
bool enoughTraffic(const BlockAckCounts& counts, const HintConfiguration& configuration) {
    if (counts.givenUp >= std::max<std::int64_t>(configuration.minimumGivenUp, 1)) return true;
    return counts.blockAcks >= configuration.minimumBlockAcks &&
           counts.delivered + counts.failed >= std::max<std::int64_t>(configuration.minimumMPDUs, 1);
}

// The new model only adds measurements after the stored ones.
bool grewFrom(const ClockModel& stored, const ClockModel& given) {
    // The size test must come before std::equal, which would otherwise read past the end of the
    // shorter new list. An empty old list fails, and the caller relies on that when it takes
    // back() of the old measurements.
    const auto& old = stored.measurements;
    const auto& now = given.measurements;
    return !old.empty() && old.size() <= now.size() && std::equal(old.begin(), old.end(), now.begin());
}

} // namespace

// One direction has to reach the minimum by itself; downlink and uplink counts are not added
// together. Without a client link the answer is false.
bool WindowScan::sessionTraffic(const HintFacts::History& history, const HintConfiguration& configuration) {
    if (!history.client) return false;
    for (const Direction direction : {Direction::downlink, Direction::uplink})
        if (const auto found = history.client->blockAcks.find(direction);
            found != history.client->blockAcks.end() && enoughTraffic(found->second, configuration))
            return true;
    return false;
}

// Gathers what, once changed, invalidates every entry at once. Anything a window's facts come to
// depend on across the whole session belongs here or in Beyond, or stale facts are handed back.
WindowScan::Own WindowScan::ownOf(const SessionAnalyzer& analyzer, const HintFacts::History& history,
                                  const HintConfiguration& configuration) {
    Own own;
    own.configuration = configuration;
    own.engine = analyzer.configuration;
    if (history.client) own.firstServing = history.client->firstServing;
    if (history.reference) own.referenceFirstServing = history.reference->firstServing;
    if (analyzer.client) own.mlo = analyzer.client->mlo();

    // The table is narrowed to BSSs that the client or the reference roamed between or was served
    // by, so a change in an unrelated neighbour's entry leaves the cache alone.
    std::vector<MACAddress> bssids;
    for (const RoamTracker* roams : {&analyzer.clientRoams, &analyzer.referenceRoams})
        for (const Roam& roam : roams->allRoams()) {
            bssids.push_back(roam.from);
            bssids.push_back(roam.to);
        }
    for (const auto* link : {analyzer.client ? &*analyzer.client : nullptr,
                             analyzer.reference ? &*analyzer.reference : nullptr})
        if (link)
            for (const ServingSpan& span : link->servingSpans())
                bssids.insert(bssids.end(), span.bssids.begin(), span.bssids.end());
    // std::unique removes only adjacent duplicates, hence the sort. The fixed order also lets two
    // Own values compare equal whatever order the BSSIDs were met in.
    std::sort(bssids.begin(), bssids.end(),
              [](MACAddress a, MACAddress b) { return a.rawValue() < b.rawValue(); });
    bssids.erase(std::unique(bssids.begin(), bssids.end()), bssids.end());

    own.bss.reserve(bssids.size());
    for (const MACAddress bssid : bssids) {
        // A BSSID without a table entry is still listed, with empty fields. When its entry turns
        // up later with any of them filled, Own differs and the windows are built again.
        Described described;
        described.bssid = bssid;
        if (const auto found = analyzer.table.entries.find(bssid); found != analyzer.table.entries.end()) {
            const BSSEntry& entry = found->second;
            described.channel = entry.channel;
            described.ssid = entry.ssid;
            described.rsn = entry.rsn;
            described.mobilityDomain = entry.mobilityDomain;
            described.duplicateBeacon = entry.duplicateBeacon;
        }
        own.bss.push_back(std::move(described));
    }
    return own;
}

// With no hints, all_of yields true, so `placed` is true while `hints` is false; `placed` says
// something about hints only when `hints` is set.
WindowScan::JudgedMarks WindowScan::JudgedMarks::of(const Judged& judged, const std::optional<TimeWindow>& window) {
    return {judged.grades, !judged.hints.empty(),
            std::all_of(judged.hints.begin(), judged.hints.end(), [&](const Hint& hint) { return hint.window == window; })};
}

WindowScan::SharedWindow WindowScan::SharedWindow::of(const Entry& entry) {
    return {entry.facts, entry.judged, entry.generation, entry.marks,
            entry.judged ? std::optional(JudgedMarks::of(*entry.judged, entry.marks.window)) : std::nullopt};
}

WindowScan::Handed WindowScan::Handed::of(const Entry& entry) {
    return {entry.window, SharedWindow::of(entry), entry.beyond, !entry.waits && !entry.awaitsUntil};
}

// Facts, judgment and beyond are compared by pointer, which is cheap and errs towards rewriting an
// item. `judgedMarks` needs no comparison of its own, since it follows from the judgment and the
// marks.
bool WindowScan::Handed::sameAs(const Handed& other) const {
    return window == other.window && shared.facts == other.shared.facts && shared.judged == other.shared.judged &&
           shared.generation == other.shared.generation && shared.marks == other.shared.marks &&
           beyond == other.beyond && plain == other.plain;
}

WindowScan::Marks WindowScan::Marks::of(const HintFacts& facts, const HintConfiguration& configuration) {
    return {facts.window, HintEngine::isUsable(facts), HintEngine::Losses::othersLoseUplink(facts, configuration)};
}

// Takes the minimum over all open questions, or nothing if there are none. With a rejoinWindow of
// 30, a disconnect at 100 and a silence at 90 that both still wait give 130 and 120, so the result
// is 120.
std::optional<double> WindowScan::recheckTime(const HintFacts& facts, const HintConfiguration& configuration) {
    std::optional<double> earliest;
    const auto consider = [&](double t) { earliest = earliest ? std::min(*earliest, t) : t; };
    for (const auto& disconnect : facts.disconnects)
        if (disconnect.awaitingRejoin && disconnect.time) consider(*disconnect.time + configuration.rejoinWindow);
    for (const auto& silence : facts.silences)
        if (silence.awaitingReturn) consider(silence.time + configuration.rejoinWindow);
    // A short band stay counts only while it has a start but no `seconds` yet.
    if (const auto stay = facts.bandStay(); stay && stay->short_ && !stay->seconds && stay->start)
        consider(*stay->start + configuration.shortBandStay);
    return earliest;
}

std::vector<WindowScan::SharedWindow> WindowScan::scanShared(const HintFacts& facts, const SessionAnalyzer& analyzer,
                                                             const HintConfiguration& configuration,
                                                             const ClockModel& clock,
                                                             std::shared_ptr<const HintFacts::History> collected) {
    Scanned scanned = scanParts(facts, analyzer, configuration, clock, std::move(collected));
    std::vector<SharedWindow> result;
    result.reserve(scanned.size());
    // Under the list's count: the list holds the facts and the judgments.
    const std::shared_ptr<const void> owner = scanned.stored;
    // Each pointer refers into the facts or the judgment but shares ownership of the whole list,
    // so the separate counts of every entry stay untouched. A missing judgment is passed as a
    // plain null, so that callers can test for it.
    for (const Handed& item : *scanned.stored)
        result.push_back({std::shared_ptr<const HintFacts>(owner, item.shared.facts.get()),
                          item.shared.judged ? std::shared_ptr<const Judged>(owner, item.shared.judged.get()) : nullptr,
                          item.shared.generation, item.shared.marks, item.shared.judgedMarks});
    std::move(scanned.recent.begin(), scanned.recent.end(), std::back_inserter(result));
    return result;
}

WindowScan::Scanned WindowScan::scanParts(const HintFacts& facts, const SessionAnalyzer& analyzer,
                                          const HintConfiguration& configuration, const ClockModel& clock,
                                          std::shared_ptr<const HintFacts::History> collected) {
    // While this scan runs, `state_` is empty. A second scan started meanwhile builds everything
    // anew, a `record` finds no entry to store into, and of two overlapping scans the one that
    // finishes last leaves its state behind.
    State state;
    {
        std::lock_guard lock(mutex_);
        state = std::exchange(state_, State{});
    }

    // Extends the History of the last scan unless the caller brought one. It has to exist before
    // Own and Beyond, which are both read from it.
    const auto history =
        collected ? std::move(collected)
                  : std::make_shared<const HintFacts::History>(
                        HintFacts::History::collect(analyzer, facts.mistSeries.get(), state.history.get(), nullptr));
    state.history = history;
    const Own own = ownOf(analyzer, *history, configuration);
    Beyond now{history->beyond, sessionTraffic(*history, configuration)};

    // Every entry was built under the old Own, so stored and recent ones go together, and the list
    // made from them goes too.
    if (!state.own || !(*state.own == own)) {
        state.entries.clear();
        state.handed.reset();
        state.recent.clear();
        state.own = own;
    }
    if (!state.clock || !(*state.clock == clock)) {
        state.recent.clear();
        if (state.clock && grewFrom(*state.clock, clock)) {
            // When the clock only gained measurements, windows that ended more than 10 before the
            // last old one survive. With that measurement at 500, a window ending at 480 stays
            // (500 > 490) and one ending at 495 goes (500 > 505 fails). The negated form also
            // drops an entry if the comparison involves a value that is not a number.
            const double d = state.clock->measurements.back().sensorTime();
            std::erase_if(state.entries, [&](const auto& item) { return !(d > item.second.window.end + 10); });
        } else {
            state.entries.clear();
        }
        // Even when some entries survive, the list no longer matches them; it is made again after
        // the walk.
        state.handed.reset();
        state.clock = clock;
    }
    // An equal Beyond keeps its old object, so the pointer comparisons further down recognise
    // unchanged state without comparing contents.
    if (!state.beyond || !(*state.beyond == now)) state.beyond = std::make_shared<const Beyond>(std::move(now));
    const std::shared_ptr<const Beyond> beyond = state.beyond;

    auto windows = HintEngine::judgedWindows(analyzer, configuration, true);
    Scanned result;
    // The stored windows come before the recent ones, as they end a minute before the history
    // does; a session that went back in time could leave a stored one after a recent one.
    bool storedAfterRecent = false;
    const auto noteStored = [&] { storedAfterRecent = storedAfterRecent || !result.recent.empty(); };
    std::map<double, Entry> recent;
    // The list this scan hands out: the last one's, changed where a stored entry is. While it
    // keeps in step with the windows, item `next` is the stored entry of the window at hand if
    // that window has one; once not, the list is made again after the walk.
    const auto handed = std::make_shared<ChunkedList<Handed>>(state.handed ? *state.handed : ChunkedList<Handed>{});
    bool inStep = state.handed != nullptr;
    std::size_t next = 0;
    // The windows passed over last time, passed over again where nothing the pass reads changed:
    // their items change only where a scan does not pass over them, or by a recorded judgment,
    // which leaves what the pass reads as it was.
    const std::size_t passedBefore = std::min(state.passedCount, state.passedWindows.size());
    // Passing over a prefix needs all of these: a list to keep, the same Beyond object, and the
    // same leading windows in the same order. If one fails, the walk starts at the first window.
    if (inStep && passedBefore > 0 && beyond == state.passedBeyond && windows.size() >= passedBefore &&
        handed->size() >= passedBefore &&
        std::equal(state.passedWindows.begin(), state.passedWindows.begin() + std::ptrdiff_t(passedBefore),
                   windows.begin()))
        next = passedBefore;
    // The leading windows this scan passes over.
    std::size_t passed = next;
    // Becomes false at the first window that needs work, so `passed` counts the unbroken leading
    // run and not plain windows found further on.
    bool passing = true;
    // After the window's entry, stored or not, was handed out.
    const auto keepInStep = [&](const TimeWindow& window, const Entry* stored) {
        if (!inStep) return;
        // Only the start is compared, so a window whose end moved still finds its item and
        // replaces it.
        const bool itemHere = next < handed->size() && (*handed)[next].window.start == window.start;
        if (!stored) {
            // A window without a stored entry may sit between items but must not pass one by. If
            // the next item starts at 120, an unstored window at 90 is fine, while one at 120
            // shows that the item is stale and the list must be made again.
            inStep = next == handed->size() || (*handed)[next].window.start > window.start;
            return;
        }
        Handed now = Handed::of(*stored);
        if (itemHere) {
            // The comparison avoids writing to items that did not change, and so to chunks shared
            // with lists handed out earlier.
            if (!(*handed)[next].sameAs(now)) handed->mutateAt(next) = std::move(now);
        } else if (next == handed->size()) {
            handed->push_back(std::move(now));
        } else {
            // The item would have to go into the middle, or the one here belongs to no current
            // window. Neither is repaired in place.
            inStep = false;
            return;
        }
        ++next;
    };
    for (std::size_t w = next; w < windows.size(); ++w) {
        const TimeWindow& window = windows[w];
        // A stored window as it was handed out last, unchanged since: nothing it depends on can
        // have changed while the state beyond its window is the same.
        if (inStep && next < handed->size()) {
            const Handed& item = (*handed)[next];
            if (item.plain && item.window == window && item.beyond == beyond) {
                noteStored();
                ++next;
                if (passing) passed = next;
                continue;
            }
        }
        // From here on the window's entry itself is looked at, because its item could not vouch
        // for it.
        passing = false;
        const auto found = state.entries.find(window.start);
        if (found != state.entries.end() && found->second.window == window) {
            Entry& entry = found->second;
            // Contents are compared only when the pointers differ. On a match the entry takes the
            // current object, so the next scan gets by with the pointer.
            const bool sameBeyond = entry.beyond == beyond || *entry.beyond == *beyond;
            if (sameBeyond) entry.beyond = beyond;
            // Facts are reused unless the session state beyond the window changed, the entry
            // waits, or its recheck time has come. With awaitsUntil at 130, a history that reaches
            // 129 reuses them and one that reaches 130 refreshes them.
            if (!(sameBeyond && !entry.waits && (!entry.awaitsUntil || history->last < *entry.awaitsUntil))) {
                // Finishing starts from a copy of the first-pass facts, since `own` must stay
                // unfinished for later refreshes.
                HintFacts refreshed = entry.own;
                refreshed.finish(analyzer, *history, configuration, clock);
                // If the refreshed facts come out equal, the old object, its judgment and its
                // generation all stay, so nothing has to be judged again. Otherwise the judgment
                // is dropped along with the facts it was made of.
                if (!(refreshed == *entry.facts)) {
                    entry.facts = std::make_shared<const HintFacts>(std::move(refreshed));
                    entry.marks = Marks::of(*entry.facts, configuration);
                    entry.judged.reset();
                    entry.generation = nextGeneration();
                }
                entry.beyond = beyond;
                entry.awaitsUntil = recheckTime(*entry.facts, configuration);
            }
            noteStored();
            keepInStep(window, &entry);
            continue;
        }
        HintFacts first = HintFacts::collect(analyzer, window, HintEngine::windowView(facts), std::nullopt,
                                             configuration, clock, history, &state.signalSums,
                                             &state.windowTotals);
        // Only a window stored keeps the facts as collected; a recent one is collected again.
        const bool storing = history->last >= window.end + 60;
        // `first` is moved from when the window is not stored, so it may be read again only in the
        // storing branch below.
        HintFacts finishedFacts = storing ? HintFacts(first) : std::move(first);
        finishedFacts.finish(analyzer, *history, configuration, clock);
        // A judgment follows from the facts and the configuration alone, and `own` holds the
        // configuration the recent windows were judged under.
        Entry entry;
        entry.window = window;
        entry.beyond = beyond;
        // Equal facts carry the judgment and the generation over, also when the window moves from
        // recent to stored in this scan. A judgment still being made for the earlier scan can
        // therefore be recorded afterwards.
        if (const auto last = state.recent.find(window.start); last != state.recent.end() &&
                                                                 last->second.window == window &&
                                                                 *last->second.facts == finishedFacts) {
            entry.facts = last->second.facts;
            entry.marks = last->second.marks;
            entry.judged = last->second.judged;
            entry.generation = last->second.generation;
        } else {
            entry.facts = std::make_shared<const HintFacts>(std::move(finishedFacts));
            entry.marks = Marks::of(*entry.facts, configuration);
            entry.generation = nextGeneration();
        }
        if (storing) {
            noteStored();
            // Must be read before `first` is moved into the entry on the next step.
            entry.waits = first.unansweredJoinTime.has_value() || first.eapClientLeft.has_value();
            entry.own = std::move(first);
            entry.awaitsUntil = recheckTime(*entry.facts, configuration);
            // Replaces an entry that has the same start but another end. The address passed on
            // stays valid, as map nodes do not move.
            keepInStep(window, &state.entries.insert_or_assign(window.start, std::move(entry)).first->second);
        } else {
            // The shared view has to be taken before the entry is moved into the map.
            result.recent.push_back(SharedWindow::of(entry));
            recent.emplace(window.start, std::move(entry));
            keepInStep(window, nullptr);
        }
    }
    // Replaced whole, so windows that were stored in this scan or are no longer judged disappear
    // from the recent ones.
    state.recent = std::move(recent);
    state.signalSums.prune();
    state.windowTotals.prune();
    // Stays 0 if the list is made again, so the next scan then checks every window's item.
    state.passedCount = 0;
    // Items from `next` on matched no window of this scan, so they are popped before the list is
    // kept.
    if (inStep) {
        while (handed->size() > next) handed->pop_back();
        state.handed = handed;
        state.passedCount = passed;
        state.passedBeyond = beyond;
    } else {
        // Made again from the entries as this scan left them; what it handed out already keeps
        // the list it read.
        auto made = std::make_shared<ChunkedList<Handed>>();
        for (const TimeWindow& window : windows)
            if (const auto found = state.entries.find(window.start);
                found != state.entries.end() && found->second.window == window)
                made->push_back(Handed::of(found->second));
        state.handed = std::move(made);
    }
    result.stored = state.handed;
    if (storedAfterRecent) {
        // Both in window order: merged by window, as one list of recent ones.
        std::vector<SharedWindow> all;
        all.reserve(result.size());
        std::size_t k = 0;
        std::size_t r = 0;
        for (const TimeWindow& window : windows) {
            // Each window takes the next stored item if that is its own, and otherwise the next
            // recent one. Both sequences are already in window order, so one pass is enough.
            if (k < result.stored->size() && (*result.stored)[k].window == window)
                all.push_back((*result.stored)[k++].shared);
            else if (r < result.recent.size())
                all.push_back(std::move(result.recent[r++]));
        }
        // Everything now lies in `recent`, so `stored` must be empty or the windows would be
        // counted twice. The state keeps the real list for the next scan.
        result.stored = std::make_shared<const ChunkedList<Handed>>();
        result.recent = std::move(all);
    }
    // Moved last, because making the list again and merging both still read the windows.
    state.passedWindows = std::move(windows);

    {
        std::lock_guard lock(mutex_);
        state_ = std::move(state);
    }
    return result;
}

// Copies the facts and judgment of every window, so the result is independent of the cache;
// `scanShared` avoids that cost.
std::vector<WindowScan::Window> WindowScan::scan(const HintFacts& facts, const SessionAnalyzer& analyzer,
                                                 const HintConfiguration& configuration, const ClockModel& clock) {
    std::vector<Window> result;
    for (const SharedWindow& window : scanShared(facts, analyzer, configuration, clock))
        result.push_back({*window.facts, window.judged ? std::optional<Judged>(*window.judged) : std::nullopt,
                          window.generation});
    return result;
}

void WindowScan::record(State& state, const std::vector<TimeWindow>& windows,
                        const std::vector<std::shared_ptr<const Judged>>& judged,
                        const std::vector<std::uint64_t>& generations) {
    // The three lists are matched by index, and anything beyond the shortest is ignored.
    const std::size_t n = std::min({windows.size(), judged.size(), generations.size()});
    std::shared_ptr<ChunkedList<Handed>> handed; // a copy of the list, once a stored entry changes
    for (std::size_t i = 0; i < n; ++i)
        for (auto* entries : {&state.entries, &state.recent}) {
            // Both maps are searched because a window may have moved from recent to stored since
            // the judgment was begun. The full window is compared, as the start alone could belong
            // to one with another end.
            const auto found = entries->find(windows[i].start);
            if (found == entries->end() || !(found->second.window == windows[i])) continue;
            if (generations[i] == 0 || found->second.generation != generations[i]) continue;
            // A null judgment with a matching generation clears the one held.
            found->second.judged = judged[i];
            if (entries != &state.entries || !state.handed) continue;
            // Copied once, at the first change, since scans already handed out may hold the
            // current list and must keep seeing it unchanged.
            if (!handed) handed = std::make_shared<ChunkedList<Handed>>(*state.handed);
            // The list is in window order, and so by start.
            std::size_t low = 0;
            // Finds the first item that does not start before the window. For starts 0, 60 and 120
            // and a window at 60, the range shrinks from [0, 3) to [0, 1) to [1, 1), giving index
            // 1.
            std::size_t high = handed->size();
            while (low < high) {
                const std::size_t middle = low + (high - low) / 2;
                if ((*handed)[middle].window.start < windows[i].start)
                    low = middle + 1;
                else
                    high = middle;
            }
            // An entry may have no item under this exact window; then the list is left as it is.
            if (low < handed->size() && (*handed)[low].window == windows[i])
                handed->mutateAt(low) = Handed::of(found->second);
        }
    if (handed) state.handed = std::move(handed);
}

void WindowScan::record(State& state, const std::vector<TimeWindow>& windows,
                        const std::vector<std::optional<Judged>>& judged,
                        const std::vector<std::uint64_t>& generations) {
    std::vector<std::shared_ptr<const Judged>> shared;
    shared.reserve(judged.size());
    for (const auto& judgment : judged)
        shared.push_back(judgment ? std::make_shared<const Judged>(*judgment) : nullptr);
    record(state, windows, shared, generations);
}

void WindowScan::record(const std::vector<TimeWindow>& windows, const std::vector<std::optional<Judged>>& judged,
                        const std::vector<std::uint64_t>& generations) {
    // The copies are made before the overload called below takes the lock, which keeps the locked
    // part short. This method must not lock as well, because the mutex is not recursive.
    std::vector<std::shared_ptr<const Judged>> shared;
    shared.reserve(judged.size());
    for (const auto& judgment : judged)
        shared.push_back(judgment ? std::make_shared<const Judged>(*judgment) : nullptr);
    record(windows, shared, generations);
}

void WindowScan::record(const std::vector<TimeWindow>& windows,
                        const std::vector<std::shared_ptr<const Judged>>& judged,
                        const std::vector<std::uint64_t>& generations) {
    std::lock_guard lock(mutex_);
    record(state_, windows, judged, generations);
}

// Counts stored windows, not recent ones, and gives 0 while a scan has the state out.
std::size_t WindowScan::entryCount() const {
    std::lock_guard lock(mutex_);
    return state_.entries.size();
}

std::shared_ptr<const HintFacts::History> WindowScan::lastHistory() const {
    std::lock_guard lock(mutex_);
    return state_.history;
}

// ---- the Mist series cut ----

std::pair<double, double> WindowScan::untilSpan(const MistSeries& series, double time) {
    // A moment that is no number cuts alike with none: its span holds for no moment.
    if (std::isnan(time)) return {time, time};
    constexpr double unbounded = std::numeric_limits<double>::infinity();
    // Starts unbounded and is narrowed from both sides. Parts at 10, 20 and 35 with a time of 20
    // give [20, 35); a series without parts keeps the infinite span.
    std::pair<double, double> span{-unbounded, unbounded};
    // A time that is no number is kept or left out at every moment alike: it bounds nothing.
    const auto bound = [&](double at) {
        // Both comparisons are false for a value that is not a number, so such a part changes
        // neither end.
        if (at <= time)
            span.first = std::max(span.first, at);
        else if (at > time)
            span.second = std::min(span.second, at);
    };
    for (const auto& sample : series.samples) bound(sample.time);
    if (series.failures)
        for (const auto& run : *series.failures) {
            // A run contributes both of its ends, as the cut can change at either.
            bound(run.from);
            // The cut reopens a run that ended after its moment.
            if (run.to) bound(*run.to);
        }
    if (series.apReads)
        for (const auto& read : *series.apReads) bound(read.time);
    if (series.apEvents)
        for (const auto& event : *series.apEvents) bound(event.seen);
    if (series.radioClients)
        for (const auto& read : *series.radioClients) bound(read.time);
    if (series.wlanReads)
        for (const auto& read : *series.wlanReads) bound(read.time);
    return span;
}

Indirect<std::optional<MistSeries>> WindowScan::mistUntil(const Indirect<MistSeries>& series, double time) {
    {
        // Matches by box, not by content. The lower end is included and the upper one is not,
        // because a part timed exactly at `to` already belongs in the next cut.
        std::lock_guard lock(mutex_);
        if (mistCut_ && mistCut_->source.sharesBoxWith(series) && mistCut_->from <= time && time < mistCut_->to)
            return mistCut_->cut;
    }
    const auto [from, to] = untilSpan(*series, time);
    // Starts without a preparation, so replacing the cut also drops the one made for its
    // predecessor.
    MistCut made{series, std::optional<MistSeries>(series->until(time)), std::nullopt, from, to};
    // Taken before `made` is moved into the cache, so the caller gets its cut even if another
    // build replaces the cached one straight away.
    Indirect<std::optional<MistSeries>> cut = made.cut;
    std::lock_guard lock(mutex_);
    mistCut_ = std::move(made);
    return cut;
}

HintFacts::PreparedMist WindowScan::mistPrepared(const Indirect<std::optional<MistSeries>>& cut) {
    {
        std::lock_guard lock(mutex_);
        if (mistCut_ && mistCut_->cut.sharesBoxWith(cut) && mistCut_->prepared) return *mistCut_->prepared;
    }
    // `cut` must hold a series: value() throws on an empty optional.
    HintFacts::PreparedMist prepared = HintFacts::PreparedMist::of(cut->value());
    // The facts share the cut through a held copy of its box, which keeps it from being changed
    // in place.
    const auto held = std::make_shared<const Indirect<std::optional<MistSeries>>>(cut);
    // The pointer refers to the series inside the box but owns `held`, so the series lives as long
    // as any facts refer to it.
    prepared.series = std::shared_ptr<const MistSeries>(held, &***held);
    std::lock_guard lock(mutex_);
    // Kept only beside the cut it prepares: a newer cut may have taken its place meanwhile.
    if (mistCut_ && mistCut_->cut.sharesBoxWith(cut)) mistCut_->prepared = prepared;
    // Returned even when the cache has moved on to another cut, as it still fits the cut the
    // caller passed.
    return prepared;
}

} // namespace veltrane
