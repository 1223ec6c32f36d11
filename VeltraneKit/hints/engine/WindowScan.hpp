#pragma once

// What a live session's judging keeps between calls: per past window, the facts built for it and
// the judgment of its rules, handed back while nothing they depend on has changed. Building a
// window's facts walks its frames; for a window well in the past they rarely change. A recent window
// is built again at every call, and keeps only the judgment of its last facts. Beside them, the
// Mist series the session's builds judge, cut at their moment.

#include "analysis/EngineConfiguration.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/ChunkedList.hpp"
#include "decode/base/Indirect.hpp"
#include "decode/base/MACAddress.hpp"
#include "analysis/BSSEntry.hpp"
#include "analysis/LinkMetricsQueries.hpp"
#include "events/ClientProfile.hpp"
#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/facts/HintFacts.hpp"
#include "hints/facts/History.hpp"
#include "mist/MistSeries.hpp"
#include "sensor/ClockModel.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace veltrane {

class SessionAnalyzer;

class WindowScan {
public:
    // The parts of one BSS's table entry that a window's facts depend on.
    struct Described {
        MACAddress bssid;
        std::optional<ChannelInfo> channel;
        std::optional<SSID> ssid;
        std::optional<RSN> rsn;
        std::optional<MobilityDomain> mobilityDomain;
        std::optional<bool> duplicateBeacon;
        friend bool operator==(const Described&, const Described&) = default;
    };

    // What every entry was built under.
    struct Own {
        using Described = WindowScan::Described;
        HintConfiguration configuration;
        EngineConfiguration engine;
        std::optional<MACAddress> firstServing;
        std::optional<MACAddress> referenceFirstServing;
        std::optional<MLOMapping> mlo;
        std::vector<Described> bss; // ascending by BSSID
        friend bool operator==(const Own&, const Own&) = default;
    };

    // The session state finished facts depend on beyond their window.
    struct Beyond {
        HintFacts::History::Beyond history;
        bool sessionTraffic = false;
        friend bool operator==(const Beyond&, const Beyond&) = default;
    };

    // The judgment of one window.
    struct Judged {
        std::vector<Hint> hints;
        QuestionGrades grades;
        friend bool operator==(const Judged&, const Judged&) = default;
    };

    // What the judging reads of every window's finished facts at every build, beside them: a
    // long session's facts lie apart in memory, and reading a few fields of each would cost a
    // miss a window, at every build.
    struct Marks {
        std::optional<TimeWindow> window; // the facts' own
        bool usable = false;              // HintEngine::isUsable
        bool othersLosing = false;        // Losses::othersLoseUplink
        static Marks of(const HintFacts& facts, const HintConfiguration& configuration);
        friend bool operator==(const Marks&, const Marks&) = default;
    };

    // What the judging reads of a window's judgment at every build, beside it as the marks are
    // beside the facts: its grades, and whether its hints need reading at all.
    struct JudgedMarks {
        QuestionGrades grades;
        bool hints = false;  // it holds hints
        bool placed = false; // each of them carries `window`
        static JudgedMarks of(const Judged& judged, const std::optional<TimeWindow>& window);
        friend bool operator==(const JudgedMarks&, const JudgedMarks&) = default;
    };

    // The finished facts, the session state they were finished under and the judgment are shared:
    // with the windows a scan hands out, and (the state) between the entries of one scan, so that
    // neither a scan nor an entry copies what grows with the session. What every build reads
    // comes first, apart from the facts of the first pass.
    struct Entry {
        TimeWindow window;
        std::shared_ptr<const HintFacts> facts; // finished; never null
        Marks marks;                            // of `facts`
        std::shared_ptr<const Beyond> beyond;   // never null
        std::shared_ptr<const Judged> judged;
        bool waits = false; // an unanswered join or a client that left EAP: refreshed every scan
        std::optional<double> awaitsUntil;
        // Changes whenever `facts` does, so a judgment of older facts is never stored over newer.
        std::uint64_t generation = 0;
        HintFacts own; // after the first pass
    };

    // The same as judging reads it: shared with the entry it came from, not copied.
    struct SharedWindow {
        std::shared_ptr<const HintFacts> facts; // never null
        std::shared_ptr<const Judged> judged;
        std::uint64_t generation = 0;
        Marks marks;                             // of `facts`
        std::optional<JudgedMarks> judgedMarks; // of `judged`, when there is one, over `marks.window`
        static SharedWindow of(const Entry& entry);
    };

    // A stored entry as a scan handed it out.
    struct Handed {
        TimeWindow window;
        SharedWindow shared;
        std::shared_ptr<const Beyond> beyond; // the entry's
        bool plain = false;                   // neither waits nor awaits a time
        static Handed of(const Entry& entry);
        bool sameAs(const Handed& other) const;
    };

    struct State {
        std::optional<Own> own;
        std::optional<ClockModel> clock;
        std::map<double, Entry> entries; // by window start
        // The windows still collected at every build, by start, with the judgment of their last
        // facts (their `own` is not kept): most of them see no new frame from one build to the
        // next, and a judgment is handed back while the facts come out the same.
        std::map<double, Entry> recent;
        // The last scan's, shared by the entries finished under it: an entry holding this very
        // one needs no comparison.
        std::shared_ptr<const Beyond> beyond;
        // The last scan's History, which the next one extends rather than collects anew.
        std::shared_ptr<const HintFacts::History> history;
        // The co-channel BSSs' sums over the windows collected afresh.
        WindowSignalSums signalSums;
        // The client link's totals and access category counts over the windows collected afresh.
        WindowTotals windowTotals;
        // The stored entries the last scan handed out, in window order, as it handed them out:
        // boxed in chunks, which the windows a scan hands out share through the list's one count.
        // A long session's stored windows would otherwise cost a count of their facts and of their
        // judgment each, at every build, read where each entry lies apart in memory. Null: made
        // again by the next scan. Whatever changes a stored entry changes its item; whatever drops
        // stored entries drops the list.
        std::shared_ptr<const ChunkedList<Handed>> handed;
        // The last scan's windows, of which it passed over the leading `passedCount` as handed out,
        // unchanged (plain, in step and under `passedBeyond`): the next scan passes over them again
        // without reading each one's item, cold, while the windows and the state beyond them are
        // the same. The list is the one the scan walked, taken rather than copied.
        std::vector<TimeWindow> passedWindows;
        std::size_t passedCount = 0;
        std::shared_ptr<const Beyond> passedBeyond;
    };

    // The windows of a scan as the judging reads them, in window order: the stored ones are the
    // list the scan keeps (shared whole, not copied a window at a time, which would touch every
    // stored window's counts and write a long session's worth of windows at every build), the
    // recent ones follow.
    struct Scanned {
        std::shared_ptr<const ChunkedList<Handed>> stored; // never null
        std::vector<SharedWindow> recent;
        std::size_t size() const { return stored->size() + recent.size(); }
        const SharedWindow& operator[](std::size_t index) const {
            return index < stored->size() ? (*stored)[index].shared : recent[index - stored->size()];
        }
    };

    // One live window of a scan: its facts, the cached judgment, and the generation of the entry
    // the facts came from (0 when none was stored), to hand back to `record`.
    struct Window {
        HintFacts facts;
        std::optional<Judged> judged;
        std::uint64_t generation = 0;
    };

    WindowScan() = default;
    WindowScan(const WindowScan&) = delete;
    WindowScan& operator=(const WindowScan&) = delete;

    // The live windows of the session, in window order. Takes the lock by itself, and holds it only
    // to move the state out and back.
    std::vector<Window> scan(const HintFacts& facts, const SessionAnalyzer& analyzer,
                             const HintConfiguration& configuration, const ClockModel& clock);
    // The same windows without a copy of their facts or judgments. `collected`, when given, is the
    // History `facts` were collected from (HintFacts::forWindow's, over this session as it stands),
    // which the scan takes as its own rather than extend its last one a second time.
    std::vector<SharedWindow> scanShared(const HintFacts& facts, const SessionAnalyzer& analyzer,
                                         const HintConfiguration& configuration, const ClockModel& clock,
                                         std::shared_ptr<const HintFacts::History> collected = nullptr);

    // The same windows, the stored ones as the scan's list.
    Scanned scanParts(const HintFacts& facts, const SessionAnalyzer& analyzer, const HintConfiguration& configuration,
                      const ClockModel& clock, std::shared_ptr<const HintFacts::History> collected = nullptr);

    // Stores judgments into the entries the windows came from; `generations` are the scan's.
    // Takes the lock.
    void record(const std::vector<TimeWindow>& windows, const std::vector<std::optional<Judged>>& judged,
                const std::vector<std::uint64_t>& generations);
    // The same on a state the caller holds the lock of. An entry takes a judgment only while it
    // still holds the facts the judgment was made of.
    static void record(State& state, const std::vector<TimeWindow>& windows,
                       const std::vector<std::optional<Judged>>& judged, const std::vector<std::uint64_t>& generations);
    // The same with judgments that the entries share rather than copy.
    void record(const std::vector<TimeWindow>& windows, const std::vector<std::shared_ptr<const Judged>>& judged,
                const std::vector<std::uint64_t>& generations);
    static void record(State& state, const std::vector<TimeWindow>& windows,
                       const std::vector<std::shared_ptr<const Judged>>& judged,
                       const std::vector<std::uint64_t>& generations);

    static Own ownOf(const SessionAnalyzer& analyzer, const HintFacts::History& history,
                     const HintConfiguration& configuration);
    // The earliest history time at which a window's open questions may be answered.
    static std::optional<double> recheckTime(const HintFacts& facts, const HintConfiguration& configuration);
    // Whether the session's client link shows traffic over the whole session.
    static bool sessionTraffic(const HintFacts::History& history, const HintConfiguration& configuration);

    std::size_t entryCount() const;
    // The History of the last scan, for a collect of the same session to extend (History::collect);
    // null before the first scan and while a scan runs.
    std::shared_ptr<const HintFacts::History> lastHistory() const;

    // A Mist state's series as the polls up to `time` had made it (MistSeries::until). A running
    // session builds a snapshot about every second and polls Mist every half minute or so: its
    // builds share one cut, the same box again, while the series is the same box and no part of
    // it falls between their moments, so that a build does not copy the whole series so far.
    // Takes the lock, and cuts outside it.
    Indirect<std::optional<MistSeries>> mistUntil(const Indirect<MistSeries>& series, double time);
    // The moments at which `series` cuts as it does at `time`: [from, to), from the latest time of
    // a part at or before `time` to the earliest after it, without bound where there is none; for
    // a `time` that is no number, a span that holds for no moment.
    static std::pair<double, double> untilSpan(const MistSeries& series, double time);
    // The preparation of a cut for judging, kept beside the last cut of mistUntil and handed again
    // while `cut` is that same box, so that the builds between two polls prepare the series once;
    // another cut is prepared afresh. The preparation shares the cut itself (PreparedMist::series).
    // Takes the lock, and prepares outside it.
    HintFacts::PreparedMist mistPrepared(const Indirect<std::optional<MistSeries>>& cut);

    // What a layer above keeps for the builds of the same session beside the scan's own (the
    // timeline's Mist rows, the chart series' walk), of a kind the scan does not know: one object a
    // type, made on the first ask and handed to every later one. The object locks itself. Takes
    // the lock.
    template <typename T>
    std::shared_ptr<T> beside() {
        std::lock_guard lock(mutex_);
        auto& held = besides_[std::type_index(typeid(T))];
        if (!held) held = std::make_shared<T>();
        return std::static_pointer_cast<T>(held);
    }

private:
    // The last cut and the moments it holds for. Holding the source keeps its box from being
    // changed in place, so the same box is the same series.
    struct MistCut {
        Indirect<MistSeries> source;
        Indirect<std::optional<MistSeries>> cut;
        std::optional<HintFacts::PreparedMist> prepared; // of `cut`, once a build asked
        double from = 0;
        double to = 0;
    };

    mutable std::mutex mutex_;
    State state_;
    std::optional<MistCut> mistCut_;
    std::map<std::type_index, std::shared_ptr<void>> besides_;
};

} // namespace veltrane
