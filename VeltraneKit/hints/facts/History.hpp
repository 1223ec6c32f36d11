#pragma once

// What the facts of every window need of the whole session, gathered once per judging run: the
// handshakes and SAE outcomes of each link, the client's join times, its stays on 2.4 GHz, the
// session's first and last frame, a copy of the table of access points, and the session's Mist
// series prepared for reading, with the Mist AP reads of every BSSID that served the client. A Context is one
// window's view over that: the analyzer, the window, the Mist view, the thresholds, the clock and
// the History, with the window's event range found by binary search.
//
// Nothing here is redone per window: a window costs what it holds, never the session's length.

#include "analysis/BSSTable.hpp"
#include "analysis/BlockAckCounts.hpp"
#include "analysis/ClientSilence.hpp"
#include "analysis/LinkAnalyzer.hpp"
#include "analysis/LinkMetrics.hpp"
#include "analysis/SignalStats.hpp"
#include "analysis/channels/Band.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/ChunkedList.hpp"
#include "decode/base/MACAddress.hpp"
#include "decode/base/TimeSearch.hpp"
#include "elements/OperatingMode.hpp"
#include "events/ClientProfile.hpp"
#include "events/EAPExchanges.hpp"
#include "events/Event.hpp"
#include "events/KeyHandshakes.hpp"
#include "hints/base/HintConfiguration.hpp"
#include "hints/base/JudgingWork.hpp"
#include "hints/facts/EventPositions.hpp"
#include "hints/facts/HintFacts.hpp"
#include "mist/MistAPRead.hpp"
#include "mist/MistClientLimit.hpp"
#include "mist/MistSeries.hpp"
#include "mist/MistView.hpp"
#include "sensor/ClockModel.hpp"
#include "session/SessionAnalyzer.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace veltrane {

// One link's part of the History, from its LinkAnalyzer.
struct HintFacts::LinkHistory {
    struct SAEFailure {
        double time = 0;
        std::int64_t status = 0;
        friend bool operator==(const SAEFailure&, const SAEFailure&) = default;
    };
    struct ModeChange {
        double time = 0;
        OperatingMode mode;
        friend bool operator==(const ModeChange&, const ModeChange&) = default;
    };
    // One (re)association request of the client with the AKM it asked for.
    struct Request {
        double time = 0;
        std::optional<std::int64_t> akm;
        friend bool operator==(const Request&, const Request&) = default;
    };
    // The running totals of the uplink signal per metric key, from the session's start, kept at
    // every `stride`-th bucket of `summedBuckets` rather than at every interval: one total per
    // interval made this list most of what a long session's judging held. A question between two
    // marks starts from the totals at the earlier one and adds the buckets after it, at most
    // `stride` of them, in the order the totals were summed, so that it repeats the very additions.
    struct SignalMarks {
        static constexpr std::size_t stride = 64;
        struct Total {
            std::int64_t bucket = 0; ///< the index of the mark's bucket
            SignalStats stats; ///< the key's total up to and including that bucket
            friend bool operator==(const Total&, const Total&) = default;
        };
        // The index of the last bucket of each full run of `stride` buckets, ascending.
        std::vector<std::int64_t> buckets;
        // Per metric key, its total at each mark whose run carried some of its signal: at a mark
        // without one the key's total is that of its mark before.
        std::map<std::int64_t, std::vector<Total>> totals;
        friend bool operator==(const SignalMarks&, const SignalMarks&) = default;
    };

    std::vector<KeyHandshake> handshakes;
    std::vector<EAPExchange> exchanges;
    std::vector<SAEFailure> saeFailures;
    std::vector<double> saeConfirmFailures;
    std::optional<double> lastProtectedData;
    ChunkedList<LinkAnalyzer::ProtectedSecond> protectedSeconds;
    std::optional<MACAddress> firstServing;
    std::vector<double> joins; ///< ascending
    std::vector<ModeChange> operatingModes; ///< ascending by time, stable
    std::map<Direction, BlockAckCounts> blockAcks;
    SignalMarks uplinkSignalSoFar;
    std::vector<Request> requests; ///< ascending by time, stable
    bool eventsInOrder = true;
    bool wakesInOrder = true;
    // Where the link's events of each kind lie, for the look-ups of the disconnect, BSS transition
    // and steering facts; shared by every copy of the History.
    std::shared_ptr<const EventPositions> positions;
    // The link's serving changes indexed by time, and the time of the newest traffic change onto
    // each BSSID (of `trafficChanges` changes): the data of a client flipping between two APs adds
    // one of each per frame, and every window asks about them.
    std::shared_ptr<const ConnectionTracker::ServingTimeline> serving;
    std::map<MACAddress, double> newestTrafficTo;
    std::size_t trafficChanges = 0;
    // The metrics' buckets `uplinkSignalSoFar` was summed over, sharing their boxes, which its questions
    // read on from a mark: the link's own buckets may have changed since. Held, a box cannot change
    // in place (a change through the metrics clones it first), so a bucket whose box is still this
    // one has the counts it had then.
    LinkMetrics::Buckets summedBuckets;
    double summedInterval = 0;
    // The link's counts over every bucket of `summedBuckets` as totals() sums them without a
    // window, and the same at each mark of `uplinkSignalSoFar`: an extension resumes the sum at
    // its last kept mark, bucket by bucket as before, so that it repeats the very additions.
    // Shared by every copy; none in a History made by hand.
    using Totals = std::map<std::int64_t, LinkInterval>;
    std::shared_ptr<const Totals> wholeTotal;
    std::vector<std::shared_ptr<const Totals>> totalsAtMarks; // one per mark
    // `wholeTotal` when `metrics` holds the very buckets it was summed over; null otherwise.
    const Totals* wholeTotalOf(const LinkMetrics& metrics) const;
    // The same for the access categories' counts over every interval, with the sum after every
    // `SignalMarks::stride`-th bucket.
    AccessCategoryTracker::Buckets summedAccess;
    double summedAccessInterval = 0;
    std::shared_ptr<const AccessCategoryCountsByDirection> accessWhole;
    std::vector<std::shared_ptr<const AccessCategoryCountsByDirection>> accessAtMarks;
    std::vector<std::int64_t> accessMarkBuckets; ///< the index of each mark's last bucket, beside `accessAtMarks`
    const AccessCategoryCountsByDirection* accessWholeOf(const AccessCategoryTracker& tracker) const;

    // The windows' way into the login lists above, made by `indexLogin` (collect calls it last)
    // and shared by every copy: a flood of handshakes or SAE frames after one join would otherwise
    // cost every window the whole session's lists. A History made by hand has none.
    struct LoginIndex;
    std::shared_ptr<const LoginIndex> loginIndex;
    // The same for the connection tracker's joins and absences, made by `indexConnection` from the
    // link's tracker: forged association floods make thousands of joins, and every window asks
    // which joins completed near it and how long the client was away in it.
    struct JoinIndex;
    struct AbsenceIndex;
    std::shared_ptr<const JoinIndex> joinIndex;
    std::shared_ptr<const AbsenceIndex> absenceIndex;
    // The link's client profiles by time: an association flood adds one per request, and every
    // window asks for the latest at its end. Made by `indexProfiles`.
    struct ProfileIndex;
    std::shared_ptr<const ProfileIndex> profileIndex;
    // The starts of the link's silence stretches, for the windows that each list the silences that
    // began in them. Made by `indexSilences`.
    struct SilenceIndex;
    std::shared_ptr<const SilenceIndex> silenceIndex;

    // The serving change of `link` in force at `time` (the last whose `from` is at or before it),
    // or null: through the History's timeline when it was made from that list (`history` may be
    // null), else by walking the list back.
    static const ConnectionTracker::ServingChange* servingAt(const LinkAnalyzer& link, const LinkHistory* history,
                                                             double time);
    // The time of the newest change of the link's traffic onto `bssid`, found the same way.
    static std::optional<double> newestTrafficChange(const LinkAnalyzer& link, const LinkHistory* history,
                                                     MACAddress bssid);

    static LinkHistory collect(const LinkAnalyzer& link);
    // The same, taking over the uplink totals of `earlier` (a History of the same or an earlier
    // state of the link, or null) up to the first bucket that changed since.
    static LinkHistory collect(const LinkAnalyzer& link, const LinkHistory* earlier);

    // The latest connection evidence of the window: a success (completed handshake, protected
    // data up to the window's end) or a failure; both false when the window shows neither.
    struct LoginOutcome {
        bool connected = false;
        bool failedToConnect = false;
    };
    LoginOutcome loginOutcome(std::optional<double> windowEnd, const Context& context) const;
    // Times of the credential failures: failed EAP exchanges, handshakes stopped after M2, SAE.
    std::vector<double> failuresInWindow(const Context& context) const;
    std::vector<double> credentialFailures() const;
    // The credential failures and the starts of completed handshakes, each ascending, without
    // times that are not numbers (they never qualify).
    struct FailureTimes {
        std::vector<double> failures;
        std::vector<double> successes;
    };
    FailureTimes failureTimes() const;
    // A join at `time` within two minutes of a credential failure with no success in between.
    bool followsFailure(double time) const;
    static bool followsFailure(const FailureTimes& times, double time);
    // Per frequency, the running uplink signal of the last interval that began strictly before
    // `time`; a frequency with no such interval has no entry.
    std::map<std::int64_t, SignalStats> uplinkSignalAt(double time) const;
    // What one interval of a key adds to the running uplink totals: its uplink signal, none when it
    // heard none. Summing and answering both add through it, so that they repeat the same additions.
    static const SignalStats* summedSignal(const LinkInterval& interval);
    // SAE frames of the AP with a failing status; a 77 answered later by an accepted confirm is
    // the AP asking for another group, not a failure.
    static std::vector<SAEFailure> findSAEFailures(const ChunkedList<Event>& events);
    // The client's SAE confirms that no accepted confirm of the AP followed.
    static std::vector<double> findSAEConfirmFailures(const ChunkedList<Event>& events);

    // Indexes the login lists as they are now; a later change of their length disowns the index.
    void indexLogin();
    // The index when it is still that of the lists, else null: the windows then walk the lists.
    const LoginIndex* login() const;

    // Indexes the tracker's joins and absences as they are now. Only the last of each list can
    // still change in place (the open one), so it stays out of the indexes and every window looks
    // at it itself; a later change of a list's length disowns its index.
    void indexConnection(const ConnectionTracker& tracker);
    // Each index when it is still that of `list`, else null: the windows then walk the list.
    const JoinIndex* joinsIndexed(const ChunkedList<ConnectionTracker::Join>& list) const;
    const AbsenceIndex* absencesIndexed(const ChunkedList<ConnectionTracker::Absence>& list) const;

    // The time the client was absent in `window`, summed over the absences that overlap it in
    // list order; none when none does. Through the History's index when `history` (may be null)
    // has one of `absences`, else by walking them.
    static std::optional<double> absentIn(const ChunkedList<ConnectionTracker::Absence>& absences,
                                          const LinkHistory* history, const TimeWindow& window);

    // Indexes the link's profiles as they are now; they are only ever added to, so a change of
    // their number disowns the index.
    void indexProfiles(const std::vector<ClientProfile>& profiles);
    const ProfileIndex* profilesIndexed(const std::vector<ClientProfile>& profiles) const;
    // The last of `profiles` (in list order) at or before `time`, and the last telling its power
    // capability not after `time`: through the History's index when `history` (may be null) has
    // one of them, else by walking them back.
    static const ClientProfile* profileAtOrBefore(const std::vector<ClientProfile>& profiles,
                                                  const LinkHistory* history, double time);
    static const ClientProfile* poweredNotAfter(const std::vector<ClientProfile>& profiles,
                                                const LinkHistory* history, double time);

    // Indexes the stretches as they are now. The last, which may still be open, stays out of the
    // index; a later change of their number disowns it.
    void indexSilences(const std::vector<ClientSilence::Stretch>& stretches);
    const SilenceIndex* silencesIndexed(const std::vector<ClientSilence::Stretch>& stretches) const;
    // Calls `visit` with each stretch that began in `window` (both ends included), in list order:
    // through the History's index when `history` (may be null) has one of `stretches`, else by
    // walking them.
    static void eachSilenceIn(const std::vector<ClientSilence::Stretch>& stretches, const LinkHistory* history,
                              const TimeWindow& window,
                              const std::function<void(const ClientSilence::Stretch&)>& visit);
};

struct HintFacts::History {
    // One stay of the client on 2.4 GHz.
    struct BandStretch {
        double from = 0; ///< the serving change onto 2.4 GHz; minus infinity for the first change
        bool seen = false;
        std::optional<double> end;
        std::optional<Band> back;
        friend bool operator==(const BandStretch&, const BandStretch&) = default;
    };

    // The session-wide values that finished facts depend on beyond their window; a caller keeping
    // earlier windows' facts compares this with the current one to know they still hold.
    struct Beyond {
        std::vector<SessionAnalyzer::SlowPort> slowPorts;
        bool usbSpeedKnown = false;
        bool clientAddressHeard = false;
        std::set<Band> clientBands;
        std::optional<double> lastRoam;
        std::optional<double> lastReferenceRoam;
        std::vector<BandStretch> bandStays;
        std::vector<SessionAnalyzer::UnseenRoam> unseenRoams;
        ChunkedList<SessionAnalyzer::ClientSearch> searches;
        std::int64_t sleeps = 0;
        std::int64_t deaf = 0;
        std::int64_t joins = 0;
        std::vector<ClientSilence::Stretch> stretches;
        std::int64_t handshakes = 0;
        // The Mist series' share: set once the History is made with a series.
        std::int64_t polls = 0;
        std::optional<MistClientLimit> clientLimit;
        friend bool operator==(const Beyond&, const Beyond&) = default;
    };

    std::optional<LinkHistory> client;
    std::optional<LinkHistory> reference;
    // The session's series, prepared once for every window, and what every poll brought, with the
    // series' client limit; shared with the other Histories of the same series (PreparedMist).
    std::shared_ptr<const MistSeries::Parsed> mist;
    std::shared_ptr<const MistView> mistEveryPoll;
    // The series itself when the preparation shared it, for the facts to share; else null.
    std::shared_ptr<const MistSeries> mistSeries;
    std::set<Band> clientBands;
    std::map<MACAddress, std::vector<std::int64_t>> readsServing; ///< indexes into the series' AP reads
    // The table's entries as collected, shared with the session's table: the table's listening
    // records are not read here, and a copy of them would cost each build a node a BSS.
    BSSEntries tableEntries;
    double first = 0;
    double last = 0;
    std::vector<SessionAnalyzer::SlowPort> slowPorts;
    bool usbSpeedKnown = false;
    bool clientAddressHeard = false;
    std::optional<double> lastRoam;
    std::optional<double> lastReferenceRoam;
    std::vector<BandStretch> bandStays; ///< in time order
    Beyond beyond;
    struct RoamIndex;
    std::shared_ptr<const RoamIndex> clientRoamIndex;
    // The channel utilization over the whole session of the BSS serving the client last, summed
    // over its record as BSSEntry::utilization sums it, with the record it was summed over: an
    // extension sums only the seconds from the first that changed since the earlier History's.
    struct Utilization {
        MACAddress bssid;
        BucketMap<UtilizationSecond> seconds;
        UtilizationStats total;
    };
    std::optional<Utilization> servingUtilization;
    // entry.utilization(std::nullopt), through `servingUtilization` when it was summed over the
    // entry's very record.
    std::optional<double> wholeUtilization(const BSSEntry& entry) const;

    static History collect(const SessionAnalyzer& session);
    static History collect(const SessionAnalyzer& session, const std::optional<MistSeries>& series);
    // The same, carrying over from an earlier History (null: none) what has not changed since: a
    // live session collects again every few seconds, and most of its past stays as it was.
    static History collect(const SessionAnalyzer& session, const std::optional<MistSeries>& series,
                           const History* earlier);
    // The same with the series already prepared (null: prepared here); `prepared` must be the
    // preparation of `series`.
    static History collect(const SessionAnalyzer& session, const std::optional<MistSeries>& series,
                           const History* earlier, const PreparedMist* prepared);
    // The same with the series by address (null: none), as facts that share theirs hold it.
    static History collect(const SessionAnalyzer& session, const MistSeries* series, const History* earlier,
                           const PreparedMist* prepared);

    // The indexes of the reads that describe `bssid`, ascending. `links` are the client link's
    // MLO links (null without a mapping).
    static std::vector<std::int64_t> readsDescribing(MACAddress bssid, const std::vector<MistAPRead>& reads,
                                                     const SessionAnalyzer& session,
                                                     const std::vector<MLOMapping::Link>* links);
    // The cached reads of a BSSID that served the client, else a fresh match over the series' reads.
    static std::vector<std::int64_t> reads(MACAddress bssid, const SessionAnalyzer& session, const History& history);
    // The index of the client's roams when it was made from this tracker's list, else null.
    const RoamIndex* clientRoams(const RoamTracker& tracker) const;
};

// Whether one Mist AP read is about `bssid`: its `bssid` or `mac` is the BSSID, shares its AP MLD
// in the table, or is with it among the client's MLO links; failing those, one of its radio
// addresses differs from the BSSID only in the low four bits or only in the first octet.
bool readDescribes(const MistAPRead& read, MACAddress bssid, const std::map<MACAddress, BSSEntry>& entries,
                   const std::vector<MLOMapping::Link>* links);

// The bands the client was served on, and the bands its association requests say it can use.
struct HintFacts::Bands {
    std::set<Band> servingBands;
    std::set<Band> clientBands;
    friend bool operator==(const Bands&, const Bands&) = default;
};

// Indexes of a list, from `lower` up to but not including `upper`.
struct IndexRange {
    std::size_t lower = 0;
    std::size_t upper = 0;

    bool empty() const { return lower >= upper; }
    std::size_t size() const { return upper > lower ? upper - lower : 0; }
    friend bool operator==(const IndexRange&, const IndexRange&) = default;
};

// Where the entries of one list lie in time, for finding a window's entries by binary search.
struct TimeOrder {
    std::vector<double> times;          ///< ascending, without those that are not numbers: no window holds them
    std::vector<std::size_t> positions; ///< in the list, beside `times`, equal times in list order
    std::size_t size = 0;               ///< of the list
    bool inOrder = true; ///< the list was ascending, all numbers: `times` is the list and `positions` empty

    TimeOrder() = default;
    explicit TimeOrder(std::vector<double> listTimes);
    template <typename List, typename Time>
    static TimeOrder of(const List& list, Time time) {
        std::vector<double> times;
        times.reserve(list.size());
        for (const auto& item : list) times.push_back(time(item));
        return TimeOrder(std::move(times));
    }

    // The indexes into `times` (and `positions`) of the times in `window`, both ends included.
    IndexRange range(const TimeWindow& window) const;
};

struct HintFacts::LinkHistory::LoginIndex {
    TimeOrder handshakes;         ///< by start
    TimeOrder exchanges;          ///< by start
    TimeOrder saeFailures;        ///< by time
    TimeOrder saeConfirmFailures; ///< by time
    FailureTimes failureTimes;
};

// The completed joins (`done` set, no `end`) of a tracker's list but its last, by `done`. A `done`
// that is not a number lies in every window, as the walk's two comparisons both fail for it.
struct HintFacts::LinkHistory::JoinIndex {
    TimeOrder done;                            ///< over the completed joins' `done`, beside `joins`
    std::vector<std::size_t> joins;            ///< the completed joins' positions in the list, ascending
    std::vector<std::size_t> doneNotANumber;   ///< positions of those whose `done` is not a number
    std::size_t size = 0;                      ///< of the list
};

// The closed absences of a tracker's list but its last, by start, with their ends in that order for
// finding those that end after a window's start.
struct HintFacts::LinkHistory::AbsenceIndex {
    TimeOrder starts;                  ///< over the closed absences' starts, beside `absences`
    std::vector<std::size_t> absences; ///< the closed absences' positions in the list, ascending
    TimeSearch ends;                   ///< the ends of the absences of `starts.times`, in that order
    std::vector<std::size_t> open;     ///< positions of open absences before the last (a list made by hand)
    std::size_t size = 0;              ///< of the list
};

// The times of a link's profiles in list order, and those of the profiles telling their power
// capability. A profile whose time is not a number is never at or before a time, but never after
// one either: the last such with a power capability is kept aside.
struct HintFacts::LinkHistory::ProfileIndex {
    TimeSearch times;
    TimeSearch poweredTimes;
    std::vector<std::size_t> powered; ///< positions of the profiles with a power capability, beside `poweredTimes`
    std::optional<std::size_t> lastPoweredNotANumber;
    std::size_t size = 0; ///< of the list
};

struct HintFacts::LinkHistory::SilenceIndex {
    TimeOrder since;      ///< of the stretches but the last
    std::size_t size = 0; ///< of the list
};

// The client's roams as every window looks for its own, gathered once: each window would otherwise
// copy the session's roams and sort its refused fast transitions again.
struct HintFacts::History::RoamIndex {
    std::vector<Roam> roams; ///< the tracker's filed roams followed by its pending one
    TimeOrder starts;
    RoamFact::RefusedTransitions refused;

    explicit RoamIndex(const RoamTracker& tracker);
    // The index of the context's History when it fits the context's session, else one made in
    // `own`: a History made from another session's roams has none that does.
    static const RoamIndex& of(const Context& context, std::optional<RoamIndex>& own);
    // Whether a refused roam with this status began at `time` or at most `within` seconds before.
    bool refusedWithin(double time, std::int64_t status, double within) const;

private:
    std::vector<std::pair<double, std::int64_t>> refusedStarts_; ///< (start, status) by start, numbers only
};

// Calls `visit` with each entry of `list` that `window` holds (every entry without one), in list
// order: found through `order` (null: none that is still the list's), else by walking the list. An
// order may leave out the list's last entries, which the caller then looks at itself.
template <typename T, typename Time, typename Visit>
void eachInWindow(const std::vector<T>& list, const TimeOrder* order, Time time,
                  const std::optional<TimeWindow>& window, Visit visit) {
    if (window && order) {
        const auto range = order->range(*window);
        JudgingWork::count(std::int64_t(range.size()));
        if (order->inOrder) {
            for (std::size_t i = range.lower; i < range.upper; ++i) visit(list[i]);
            return;
        }
        // Out of order (late frames), the index holds the window's entries by time; put back in
        // list order they are met as a walk meets them, which the facts' "last" entries rely on.
        std::vector<std::size_t> chosen(order->positions.begin() + std::ptrdiff_t(range.lower),
                                        order->positions.begin() + std::ptrdiff_t(range.upper));
        std::sort(chosen.begin(), chosen.end());
        for (const auto position : chosen) visit(list[position]);
        return;
    }
    for (const auto& item : list) {
        JudgingWork::count();
        if (!window || window->contains(time(item))) visit(item);
    }
}
// The same over the context's window.
template <typename T, typename Time, typename Visit>
void eachInWindow(const std::vector<T>& list, const TimeOrder* order, Time time, const HintFacts::Context& context,
                  Visit visit);

// What every fact builder and rule judge gets beside the facts of one window.
struct HintFacts::Context {
    // The session the facts are collected from, which outlives its context: a copy a window would
    // cost every BSS table entry's map node again.
    const SessionAnalyzer& session;
    std::optional<TimeWindow> window;
    std::shared_ptr<const MistView> mist; ///< the facts' own, shared
    HintConfiguration configuration;
    ClockModel clock;
    std::shared_ptr<const History> history; ///< shared by every window of the run; never null
    std::map<std::int64_t, LinkInterval> total;
    ChunkedList<Event> events;
    std::shared_ptr<const EventPositions> eventPositions; ///< of `events`; never null after collect
    IndexRange candidates;
    double first = 0;
    double last = 0;
    // A live scan's sums of the BSSs' window seconds, which it keeps across builds; none reads the
    // seconds afresh.
    WindowSignalSums* signalSums = nullptr;
    // The same scan's totals and access category counts of the client link's windows.
    WindowTotals* windowTotals = nullptr;

    // `history` null stands for the History of `session` itself.
    // `windowTotals`, when given, sums the window's totals of the client link.
    static Context collect(const SessionAnalyzer& session, std::optional<TimeWindow> window,
                           std::shared_ptr<const MistView> mist, const HintConfiguration& configuration,
                           const ClockModel& clock, std::shared_ptr<const History> history,
                           WindowTotals* windowTotals = nullptr);

    // The serving BSSID of a link (the session's `client` or `reference`) at the window's end, the
    // latest without a window; with a window and nothing served, the link's first serving BSSID.
    std::optional<MACAddress> servingBSSID(const std::optional<LinkAnalyzer>& link) const;
    std::optional<MACAddress> servingBSSID(const LinkAnalyzer& link) const;
    // The table entry of a BSSID, from the session's table or else the History's.
    const BSSEntry* entry(MACAddress bssid) const;
    // No window, or the time lies in it (both ends included).
    bool inWindow(double time) const { return !window || window->contains(time); }
    const EventPositions& positions() const { return *eventPositions; }
    // The History's part for a link: the client's when its addresses are the client link's.
    const std::optional<LinkHistory>& linkHistory(const LinkAnalyzer& link) const;
};

template <typename T, typename Time, typename Visit>
void eachInWindow(const std::vector<T>& list, const TimeOrder* order, Time time, const HintFacts::Context& context,
                  Visit visit) {
    eachInWindow(list, order, time, context.window, visit);
}

} // namespace veltrane
