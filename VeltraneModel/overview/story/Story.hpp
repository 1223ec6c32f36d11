#pragma once

// Making the story of a session from one snapshot, in three plain steps: inputs() picks the
// timeline rows the story tells and pairs each with the analysis record it came from; the
// context gathers everything else the builder consults (joins, profiles, access points, Mist,
// thresholds, roams, how the session began and ended); phases() runs the builder. build() does
// all three. None changes the snapshot, and the same snapshot always gives the same story.
//
// The context shares the snapshot's boxed analyzer, Mist state, names and disconnect facts
// rather than copying them, so it may outlive the snapshot it came from but stays a read-only
// view of it.

#include "overview/story/StoryPhase.hpp"
#include "snapshot/SessionSnapshot.hpp"
#include "snapshot/TimelineEntry.hpp"

#include "analysis/LinkAnalyzer.hpp"
#include "decode/base/Indirect.hpp"
#include "decode/base/MACAddress.hpp"
#include "events/APNames.hpp"
#include "events/ClientProfile.hpp"
#include "events/ConnectionTracker.hpp"
#include "events/Event.hpp"
#include "events/Roams.hpp"
#include "hints/facts/HintFacts.hpp"
#include "mist/MistClientEvent.hpp"
#include "mist/MistState.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <variant>
#include <vector>

namespace veltrane {

class BSSTable;
class SessionSnapshot;

// A record's place in the session: its frame number and time, the time compared exactly.
struct StoryKey {
    std::int64_t frame = 0;
    double time = 0;
    friend bool operator==(const StoryKey&, const StoryKey&) = default;
};
struct StoryKeyHash {
    std::size_t operator()(const StoryKey& key) const noexcept;
};

// An event's place: the same with its sender, so that a row of the AP and one of the client
// with the same frame number and time find their own events.
struct StoryEventKey {
    bool fromClient = false;
    std::int64_t frame = 0;
    double time = 0;
    friend bool operator==(const StoryEventKey&, const StoryEventKey&) = default;
};
struct StoryEventKeyHash {
    std::size_t operator()(const StoryEventKey& key) const noexcept;
};

// One timeline row the story tells, with what it stands for.
struct StoryInput {
    struct Origin {
        // A management, EAPOL or EAP frame of the client or of its access point, shared with the
        // analysis that holds it: the inputs of a flood copy no frame's record.
        struct Event {
            std::shared_ptr<const veltrane::Event> event;
        };
        // A probe storm, a roam to a weaker access point or a channel switch; shared as events are.
        struct Anomaly {
            std::shared_ptr<const veltrane::Anomaly> anomaly;
        };
        struct Roam {
            std::shared_ptr<const veltrane::Roam> roam;
        };
        // A Mist row. Its client event, if it stems from one, is the row's own: read through the
        // entry, which holds it, so that a long session's thousands of Mist inputs each hold one
        // count fewer at every build.
        struct Mist {};
        // A search for the lost client.
        struct Search {};
        // A mark the operator set.
        struct Mark {};

        std::variant<Event, Anomaly, Roam, Mist, Search, Mark> value;

        template <typename Case>
        const Case* as() const {
            return std::get_if<Case>(&value);
        }
        template <typename Case>
        bool is() const {
            return std::holds_alternative<Case>(value);
        }
    };

    // The row, shared with the timeline it stands in rather than copied: a long session's story
    // copies none of its rows' words, and a line that reads an input another line holds shares it.
    std::shared_ptr<const TimelineEntry> entry;
    // The row's severity as the story tells it: the row's own, unless the story tones it down.
    TimelineEntry::Severity severity = TimelineEntry::Severity::normal;
    Origin origin;

    // An input of a row of its own, copied once into its box.
    static StoryInput of(TimelineEntry row, Origin origin);

    // The event, when the origin is one.
    const veltrane::Event* event() const;
    // The Mist client event, when the origin is a Mist row that has one.
    const MistClientEvent* mistEvent() const;
};

// Everything besides the inputs that the builder and the line makers consult.
struct StoryContext {
    // When the capture began while the client was already connected.
    struct Start {
        double time = 0; ///< the capture's start
        MACAddress bssid;
        std::optional<double> associated; ///< seconds before `time` that Mist says the client associated
        friend bool operator==(const Start&, const Start&) = default;
    };

    // The default context: nothing known, the thresholds at their defaults.
    StoryContext();
    // The context of a snapshot; each source list is walked once.
    explicit StoryContext(const SessionSnapshot& snapshot);

    std::unordered_map<StoryKey, ConnectionTracker::Join, StoryKeyHash> joins; ///< by (frame, start)
    std::unordered_map<std::int64_t, ClientProfile> profiles; ///< by the request's frame number
    std::optional<MLOMapping> mlo;
    const BSSTable& table() const;
    Indirect<std::optional<MistState>> mist;
    Indirect<APNames> names;
    double radiusSlow = 1.0;
    double radiusTimeout = 5.0;
    std::vector<double> weakerRoams; ///< times of the weaker-roam findings
    std::vector<Roam> roams; ///< finished ones first, then the pending one
    double slowRoam = 0.15;
    double resumeWindow = 5.0;
    std::set<double> logoffs;    ///< disconnects the client caused by logging off
    std::set<double> leftLogins; ///< starts of the logins the client walked away from
    std::optional<Start> start;
    double end = 0;
    bool finished = false;
    std::optional<MACAddress> connectedAtEnd;
    double saQueryTimeout = 1.024;
    // The words a build made for the Mist rows of `mistWordsOf` (TimelineEntry::MistWords), when it
    // kept them, so that a line takes an event's detail rather than make it again; none: made.
    std::shared_ptr<const TimelineEntry::MistWords::List> mistWords;
    const std::vector<MistClientEvent>* mistWordsOf = nullptr;

    // MistEventKind::detail of the event, from the kept words when it is one of their events.
    std::optional<SharedText> mistDetail(const MistClientEvent& event) const;

    // Seconds between the client's association, as Mist tells it, and the snapshot's start.
    static std::optional<double> associatedBefore(const SessionSnapshot& snapshot, MACAddress bssid, double firstJoin);

    // "Lab via Hall, 5 GHz ch 36": the network (unless hidden), the AP's name or address, and its
    // channel at `time` (its current one without a time).
    std::string apNote(MACAddress bssid, std::optional<double> time) const;
    // Mist's name for the AP it serves the client from, else the session's name; none without one.
    std::optional<std::string> apName(MACAddress bssid) const;
    // The roam a join is part of.
    std::optional<Roam> roam(const ConnectionTracker::Join& join) const;
    // The latest roam to `bssid` that started no later than `time` and at most the resume window
    // before it.
    std::optional<Roam> roam(MACAddress bssid, double time) const;

    // The disconnects whose frames the facts judge not sent by the AP.
    const std::vector<HintFacts::Disconnect>& disconnectsNotFromAP() const { return *disconnectsNotFromAP_; }
    // The first of them at `time` (within a microsecond); none when the AP may have sent the frame.
    const HintFacts::Disconnect* disconnectFact(double time) const;
    // Its entry in the index, with the fact's `pmf` and `endsConnection`.
    const HintFacts::DisconnectIndex::Entry* disconnectEntry(double time) const { return notFromAP_.find(time); }

private:
    // Holds the table `table()` reads; an analyzer without frames in the default context.
    Indirect<SessionAnalyzer> analyzer_;
    // Shared with the snapshot's facts, and indexed once for the whole story.
    std::shared_ptr<const std::vector<HintFacts::Disconnect>> disconnectsNotFromAP_ =
        std::make_shared<const std::vector<HintFacts::Disconnect>>();
    HintFacts::DisconnectIndex notFromAP_;
};

namespace Story {

// The look-up tables of the inputs: where two records have one key the later wins. `owner`, when
// set, keeps the records alive for the inputs that point to them.
struct Tables {
    std::shared_ptr<const void> owner;
    std::unordered_map<StoryEventKey, const Event*, StoryEventKeyHash> events;
    std::unordered_map<StoryKey, const Anomaly*, StoryKeyHash> anomalies;
    std::unordered_map<StoryKey, const Roam*, StoryKeyHash> roams;
};

// The rows the story tells, in timeline order.
std::vector<StoryInput> inputs(const SessionSnapshot& snapshot);
// The input of one row, sharing it; none when the row's record is not found or the story leaves
// it out. The row must stay where it is while the input or a copy of it is alive: `row` keeps it.
std::optional<StoryInput> input(std::shared_ptr<const TimelineEntry> row, const Tables& tables);
// Protected action frames far from any leave, and encrypted Block Ack setups, dropped.
std::vector<StoryInput> filtered(const std::vector<StoryInput>& inputs, const StoryContext& context);
// The phases of the inputs.
std::vector<StoryPhase> phases(std::vector<StoryInput> inputs, const StoryContext& context);
// phases(inputs(snapshot), StoryContext(snapshot)).
std::vector<StoryPhase> build(const SessionSnapshot& snapshot);
// The same with the words a build made for the Mist rows of `of` (StoryContext::mistWords).
std::vector<StoryPhase> build(const SessionSnapshot& snapshot,
                              std::shared_ptr<const TimelineEntry::MistWords::List> mistWords,
                              const std::vector<MistClientEvent>* of);

} // namespace Story

} // namespace veltrane
