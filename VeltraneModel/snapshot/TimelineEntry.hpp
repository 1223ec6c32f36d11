#pragma once

// The session's timeline: one row for everything that happened, in time order. The client's
// management, EAPOL and EAP events as the sensor saw them, the analysis' anomalies, the roams, the
// sensor's searches for the client, the operator's marks, and what Mist logged about the client
// and its access points. Every snapshot build makes it once; the story and the Timeline views read
// it. Times are on the sensor's clock; Mist stamps, Mist AP event times and marks are Mac times
// and go through the session's clock model first.
//
// build() keeps no state: the same inputs give the same rows. Ids are positions in the finished
// list, so they hold within one snapshot only. The words come from the text operations below.

#include "analysis/EngineConfiguration.hpp"
#include "analysis/LinkAnalyzer.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/ChunkedList.hpp"
#include "decode/base/SharedText.hpp"
#include "elements/ManagementBody.hpp"
#include "elements/Neighbours.hpp"
#include "events/APNames.hpp"
#include "events/Event.hpp"
#include "events/Roams.hpp"
#include "hints/facts/HintFacts.hpp"
#include "mist/MistAPEvent.hpp"
#include "mist/MistClientEvent.hpp"
#include "recording/SessionMetadata.hpp"
#include "sensor/ClockModel.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane {

class SessionAnalyzer;

// A Mist client event with its time on the sensor clock.
struct TimedMistEvent {
    const MistClientEvent* event = nullptr;
    double time = 0;
};

// What a cache made of a list, kept for the next call with that very list: the owner given with it
// keeps the list alive and unchanged for as long as the cache holds it, so that at the same address
// is the same list. Builds on any thread may share one, which locks itself.
template <typename Items, typename Made>
class KeptOfList {
public:
    struct Last {
        std::shared_ptr<const void> owner; // keeps `items` alive while the caller reads it
        const Items* items = nullptr;
        std::shared_ptr<const Made> made;
    };

    Last last() {
        std::lock_guard lock(mutex_);
        return {owner_, items_, made_};
    }
    void keep(std::shared_ptr<const void> owner, const Items& items, std::shared_ptr<const Made> made) {
        std::lock_guard lock(mutex_);
        owner_ = std::move(owner);
        items_ = &items;
        made_ = std::move(made);
    }

private:
    std::mutex mutex_;
    std::shared_ptr<const void> owner_;
    const Items* items_ = nullptr;
    std::shared_ptr<const Made> made_;
};

struct TimelineEntry {
    // Who produced the row; stored by the case names ("operator" for `operator_`).
    enum class Source { client, ap, sensor, mist, operator_ };
    static constexpr std::array<Source, 5> allSources{Source::client, Source::ap, Source::sensor, Source::mist,
                                                      Source::operator_};

    // What kind of thing it is: the Timeline's category filter.
    enum class Category { connection, security, roaming, action, anomaly, search, mist, mark };
    static constexpr std::array<Category, 8> allCategories{Category::connection, Category::security,
                                                           Category::roaming,    Category::action,
                                                           Category::anomaly,    Category::search,
                                                           Category::mist,       Category::mark};

    // How the row is tinted; the one severity scale of rows, story lines and phases, ordered by its
    // stored number.
    enum class Severity { success = 0, normal = 1, notice = 2, failure = 3 };

    // One frame of an encrypted Block Ack setup exchange, paired with its answer.
    struct BlockAckSetup {
        bool request = false;            ///< the exchange's first frame, not its answer
        std::optional<std::int64_t> tid; ///< as a later Block Ack Request revealed it
        bool originatorIsClient = false; ///< the client sent the exchange's request

        // The row's title and detail.
        std::pair<std::string, std::string> words() const;

        friend bool operator==(const BlockAckSetup&, const BlockAckSetup&) = default;
    };

    std::int64_t id = 0;        ///< position in the finished timeline
    double time = 0;            ///< sensor clock
    std::int64_t frame = 0;     ///< frame number in its radio's capture; 0 without a frame
    std::optional<Radio> radio; ///< none for Mist, search and mark rows
    Source source = Source::sensor;
    Category category = Category::connection;
    Severity severity = Severity::normal;
    // Shared by the copies of a row, the story lines that tell it and, for a Mist row, the session's
    // kept words: a live session makes its timeline about every second over the same events.
    SharedText title;
    SharedText detail; ///< may be empty
    SharedText raw;    ///< machine-like, for copying and searching
    // The Mist client event the row shows; none for every other row. Boxed, shared by copies and never
    // changed, so that the many rows without one stay small.
    std::shared_ptr<const MistClientEvent> mistEvent;

    // The words of a row that a session's cache keeps.
    struct RowWords {
        SharedText title;
        SharedText detail;
        SharedText raw;
        Severity severity = Severity::normal;
    };

    // The words of Mist client events' rows, kept between the builds of one session: a live session
    // makes its timeline about every second over the same events and the few a poll adds, and the
    // words of every event made anew would cost more the longer the session has polled. Words are
    // the event's alone, so a cache hands back the same words as a fresh making; builds on any
    // thread may share one, which locks itself.
    class MistWords {
    public:
        struct Made : RowWords {
            std::optional<SharedText> eventDetail; // the event's own (MistEventKind::detail)
        };
        using List = std::vector<Made>; // one an event, in the events' order

        // The words of each of `events`: the last kept list's again while `events` is that very
        // list, else those of an equal event of it, else made. `owner` keeps `events` alive and
        // unchanged for as long as it is held; the cache keeps the list of a call given one.
        std::shared_ptr<const List> of(const std::vector<MistClientEvent>& events,
                                       const std::shared_ptr<const void>& owner);
        // Made anew, without a cache.
        static List make(const std::vector<MistClientEvent>& events);

    private:
        KeptOfList<std::vector<MistClientEvent>, List> kept_;
    };

    // The Mist AP events a session's timeline shows (MistAPEvent::shown) with the words of their
    // rows, kept between the builds of one session as the client events' words are: the list of a
    // series stays the same between two polls, and a switch port that flaps for hours gives
    // thousands of rows whose words would be made anew at every build. Builds on any thread may
    // share one, which locks itself.
    class MistAPWords {
    public:
        struct Shown {
            std::vector<MistAPEvent> events; // MistAPEvent::shown of the list
            std::vector<RowWords> words;     // one an event of `events`
        };

        // The shown events of `events` and their words: the last call's again while `events` is
        // that very list, else made. `owner` keeps `events` alive and unchanged for as long as it
        // is held; the cache keeps the list of a call given one.
        std::shared_ptr<const Shown> of(const std::vector<MistAPEvent>& events,
                                        const std::shared_ptr<const void>& owner);
        // Made anew, without a cache.
        static Shown make(const std::vector<MistAPEvent>& events);

    private:
        KeptOfList<std::vector<MistAPEvent>, Shown> kept_;
    };

    // The rows of a session, sorted and numbered. `logoffs` are the times of disconnects the
    // client caused by logging off (computed from the analyzer and the BSSIDs the Mist events name
    // when not given); `lastMistSample` is the newest Mist sample's sensor time; `end` (the session's
    // end on the sensor clock) is read only when not `running`, which otherwise cuts Mist rows there.
    // `mistEventsOwner`, when given, keeps `mistEvents` alive and unchanged for as long as it is
    // held: the Mist rows then share their events through it rather than copy each one.
    // `mistWords`, when given, is the session's cache of the Mist rows' words; `apWords` that of
    // the AP events' rows, read only with an `apEventsOwner` that keeps `apEvents` as
    // `mistEventsOwner` keeps `mistEvents`.
    static std::vector<TimelineEntry> build(const SessionAnalyzer& analyzer, const std::vector<MistClientEvent>& mistEvents,
                                            const std::vector<MistAPEvent>& apEvents,
                                            const std::optional<std::set<double>>& logoffs,
                                            std::optional<double> lastMistSample, double slowRoam,
                                            const std::vector<SessionMetadata::Mark>& marks,
                                            const std::vector<HintFacts::Disconnect>& disconnectsNotFromAP,
                                            const std::vector<HintFacts::RoamFact>& roamFacts, const APNames& apNames,
                                            double end, bool running, const ClockModel& clock,
                                            std::shared_ptr<const void> mistEventsOwner = nullptr,
                                            MistWords* mistWords = nullptr, MistAPWords* apWords = nullptr,
                                            const std::shared_ptr<const void>& apEventsOwner = nullptr);
    // The same rows, or none when they equal `shown`'s (the timeline on screen, when given): a
    // running session's builds mostly make the rows on screen again, and those whose words a cache
    // keeps are then compared without being made.
    static std::optional<std::vector<TimelineEntry>> buildUnlessShown(
        const std::vector<TimelineEntry>* shown, const SessionAnalyzer& analyzer,
        const std::vector<MistClientEvent>& mistEvents, const std::vector<MistAPEvent>& apEvents,
        const std::optional<std::set<double>>& logoffs, std::optional<double> lastMistSample, double slowRoam,
        const std::vector<SessionMetadata::Mark>& marks,
        const std::vector<HintFacts::Disconnect>& disconnectsNotFromAP,
        const std::vector<HintFacts::RoamFact>& roamFacts, const APNames& apNames, double end, bool running,
        const ClockModel& clock, std::shared_ptr<const void> mistEventsOwner = nullptr,
        MistWords* mistWords = nullptr, MistAPWords* apWords = nullptr,
        const std::shared_ptr<const void>& apEventsOwner = nullptr);

    // ---- the parts of the build ----

    // The category and severity of a seen event.
    static std::pair<Category, Severity> eventStyle(const Event::Kind& kind);
    // The encrypted Block Ack setups paired with their answers, by event index; an unpaired setup
    // has no entry.
    static std::map<std::size_t, BlockAckSetup> blockAckSetups(const ChunkedList<Event>& events,
                                                               const std::vector<SetupFrames::Request>& requests,
                                                               double blockAckAnswer);
    // Whether the other side answered an encrypted SA Query request within the analyzer's
    // SA Query timeout; `after` is the index after the request.
    static bool saQueryAnswered(const ChunkedList<Event>& events, std::size_t after, const Event& request,
                                const SessionAnalyzer& analyzer);
    // A deauthentication or disassociation from the client in the second after a logoff.
    static bool followsLogoff(const Event& event, const std::set<double>& logoffs);

    // ---- texts ----

    // The words of a seen event with its style.
    struct Words {
        std::string title;
        std::string detail;
        Category category = Category::connection;
        Severity severity = Severity::normal;
        friend bool operator==(const Words&, const Words&) = default;
    };
    static Words eventWords(const Event::Kind& kind, const APNames& apNames);

    // "reason encrypted (PMF)" with what Mist logged of the same disconnect.
    static std::string pmfReasonText(const Event& event, std::span<const TimedMistEvent> mist,
                                     std::optional<double> lastMistSample);
    // The kinds of action frame whose encrypted body has `size` bytes, in the order they are told.
    static std::vector<std::string> actionKinds(std::int64_t size, bool fromClient, std::size_t ssidLength,
                                                bool ssidMissing, bool ftOverDS);
    // "12 bytes, encrypted (PMF): a BTM response, or …".
    static std::string actionFrameText(std::int64_t size, bool fromClient, std::size_t ssidLength, bool ssidMissing,
                                       bool ftOverDS);
    // The flags of a BTM request; empty without one. `beaconInterval` in time units.
    static std::string btmText(const std::optional<BTMRequest>& request, std::optional<std::int64_t> beaconInterval);
    // " in 5 beacon intervals (0.5 s)"; a beacon interval of 100 time units when none is known.
    static std::string disassociationTimerText(std::int64_t timer, std::optional<std::int64_t> beaconInterval);
    static std::string candidatesText(const std::vector<NeighborReport>& candidates, const APNames& apNames);
    static std::pair<std::string, Severity> roamText(const Roam& roam, double slowRoam, const APNames& apNames);
    static std::string roamFactText(const HintFacts::RoamFact& fact);
    static std::pair<std::string, std::string> anomalyWords(const Anomaly::Kind& kind);

    // Field by field, the Mist event by its value.
    friend bool operator==(const TimelineEntry& a, const TimelineEntry& b);
};

std::string_view rawValue(TimelineEntry::Source source);
std::optional<TimelineEntry::Source> timelineSourceFromRaw(std::string_view text);
std::string_view rawValue(TimelineEntry::Category category);
std::optional<TimelineEntry::Category> timelineCategoryFromRaw(std::string_view text);
// The stored number; any other number reads as no severity.
inline int rawValue(TimelineEntry::Severity severity) { return static_cast<int>(severity); }
std::optional<TimelineEntry::Severity> timelineSeverityFromRaw(std::int64_t number);

// What the views and the report show: the source as "client", "AP", "sensor", "Mist", "operator";
// the category as the Timeline's filter titles ("Keys and EAP" for security); the severity by its
// case name.
std::string_view title(TimelineEntry::Source source);
std::string_view title(TimelineEntry::Category category);
std::string_view name(TimelineEntry::Severity severity);

} // namespace veltrane
