#pragma once

// The client's connection on one link: every attempt to connect to an access point (a join, from
// the first authentication or association request to completion, refusal or abandonment), the
// stretches in which it was disconnected (absences), the access point it is associated with and
// the one it last left, the BSSID that carries its data and the timeline of the BSSIDs serving it.
// Access points are compared with the BSS table's same-AP test under the link's multi-link
// mapping, never by address alone.
//
// A plain value inside one link's state, fed every frame after the event extractor has turned it
// into events; it may turn one of those events into a stale disconnect.

#include "analysis/EngineConfiguration.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/ChunkedList.hpp"
#include "decode/base/MACAddress.hpp"
#include "decode/base/TimeSearch.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace veltrane {

class BSSTable;
struct ClientProfile;
struct Event;
struct Frame;
struct MLOMapping;

class ConnectionTracker {
public:
    // One attempt to connect; open while it has neither `done` nor `end`.
    struct Join {
        MACAddress ap;               ///< the access point addressed
        double start = 0;            ///< time of the join's first frame
        std::int64_t frame = 0;      ///< number of that frame
        double last = 0;             ///< latest authentication or association request of the join
        std::optional<double> request; ///< first (re)association request
        bool connectedBefore = false;  ///< seen connected when the join started
        std::optional<MACAddress> from; ///< the access point the client came from
        std::optional<double> done;     ///< completed: keys installed, or data exchanged
        std::optional<double> keys;     ///< keys in place
        std::optional<double> end;      ///< ended without completing
        std::optional<std::int64_t> refusal; ///< the refusing status (30: a come-back never followed up)
        std::optional<MACAddress> before;    ///< the associated AP when the join started
        bool accepted = false;               ///< the AP accepted the association, or data flowed
        std::optional<std::int64_t> akm;     ///< of the latest request
        bool reassociation = false;          ///< the latest request was a reassociation
        std::optional<double> comeback;      ///< an association response with status 30

        bool isOpen() const { return !isFinished(); }
        bool isFinished() const { return done.has_value() || end.has_value(); }
        bool refused() const { return refusal.has_value(); }
        // Finished at or before a time.
        bool isOver(double time) const;
        // Needs no 4-way handshake after the response: no AKM, or a fast-transition reassociation.
        bool completesAtResponse() const;

        friend bool operator==(const Join&, const Join&) = default;
    };

    // A disconnected stretch; open while `end` is missing.
    struct Absence {
        double start = 0;
        std::optional<double> end;

        // The window ends after the absence starts, and the absence is open or ends after the
        // window starts.
        bool overlaps(const TimeWindow& window) const;
        // The length clipped to the window (an open absence runs to the window's end); never
        // below 0.
        double duration(const TimeWindow& window) const;

        friend bool operator==(const Absence&, const Absence&) = default;
    };

    struct ServingChange {
        enum class Source { request, data, authentication, search };

        double from = 0; ///< from when `bssid` serves; minus infinity for the first change
        MACAddress bssid;
        Source source = Source::request;

        friend bool operator==(const ServingChange&, const ServingChange&) = default;
    };

    struct Left {
        MACAddress ap;
        double time = 0;
        friend bool operator==(const Left&, const Left&) = default;
    };

    struct TrafficChange {
        double time = 0;
        MACAddress bssid;
        friend bool operator==(const TrafficChange&, const TrafficChange&) = default;
    };

    // After a disconnect: the access point left, the time of the client's latest data, and whether
    // its data stopped or went elsewhere.
    struct Since {
        std::optional<MACAddress> ap;
        double last = 0;
        bool paused = false;
        friend bool operator==(const Since&, const Since&) = default;
    };

    explicit ConnectionTracker(EngineConfiguration configuration = {});

    // One frame and the events the extractor made of it (changed in place when a disconnect turns
    // out stale). `client` are the client's addresses; `profile` is the client profile of the frame
    // when it is a (re)association request of the client; `table` (null: an empty table) and `mlo`
    // (may be null) serve the same-AP test.
    void add(const Frame& frame, std::vector<Event>& events, const std::set<MACAddress>& client,
             const ClientProfile* profile, const BSSTable* table, const MLOMapping* mlo);

    // The BSSID of the last serving change from at or before `time`; without a time the last
    // change's. Walks back from the newest change, so it costs the changes after `time`: cheap for
    // the present, but a reader asking about many past times takes a ServingTimeline once.
    std::optional<MACAddress> servingBSSID(std::optional<double> time) const;

    // The serving changes of one moment, indexed for the question every reader asks of them: the
    // last change, in list order, whose `from` is at or before a time. The data of a client that
    // flips between two APs adds a change for every frame, so asking per window or per instant by
    // walking the list would cost the square of the flood.
    //
    // The list is mostly in time order, but not always: a search's finding is appended at the time
    // it was found, which may lie before later changes, and a late frame of a live capture may come
    // after newer ones. A TimeSearch over the `from` times answers as the walk would for any list.
    class ServingTimeline {
    public:
        ServingTimeline() = default;
        explicit ServingTimeline(const ChunkedList<ServingChange>& changes);

        const ChunkedList<ServingChange>& changes() const { return changes_; }
        std::size_t size() const { return changes_.size(); }
        bool inOrder() const { return search_.inOrder(); }

        // The position of the last change whose `from` is at or before `time`; none when there is
        // none (a `from` or a time that is not a number never is). `probes`, when given, is raised
        // by the entries and nodes looked at.
        std::optional<std::size_t> lastAtOrBefore(double time, std::int64_t* probes = nullptr) const;
        // That change itself, or null.
        const ServingChange* at(double time, std::int64_t* probes = nullptr) const;

    private:
        ChunkedList<ServingChange> changes_; ///< shares the tracker's chunks
        TimeSearch search_;                  ///< over the changes' `from`
    };

    const Join* openJoin() const;
    std::optional<std::size_t> openJoinIndex() const;

    EngineConfiguration configuration;
    std::optional<MACAddress> associated;
    std::optional<Left> left;
    bool seenConnected = false;
    // The lists grow with the session and the tracker is copied with every snapshot: they are
    // chunked, so that a copy followed by one frame clones only their tails.
    ChunkedList<Join> joins;       ///< in order; only the last can be open
    ChunkedList<Absence> absences; ///< in order; only the last can be open
    std::optional<MACAddress> trafficBSSID;
    ChunkedList<TrafficChange> trafficChanges;
    ChunkedList<ServingChange> servingChanges;
    bool requested = false; ///< a (re)association request has set a serving change
    std::optional<double> heard; ///< latest non-management frame between the client and `associated`
    std::optional<Since> since;

    friend bool operator==(const ConnectionTracker&, const ConnectionTracker&) = default;

private:
    struct SameAP;
    struct JoinStart {
        bool continued = false; ///< an open join to the same address went on
        bool hadFrom = false;   ///< that join already named where the client came from
    };

    void expire(double time);
    void addData(const Frame& frame, bool fromClient, const SameAP& same);
    void addEvent(Event& event, const std::optional<MACAddress>& currentAP, const SameAP& same);
    void disconnect(Event& event, const SameAP& same);
    JoinStart startOrContinue(MACAddress ap, double time, std::int64_t frame, const SameAP& same);
    std::optional<MACAddress> leavingAP(MACAddress ap, double time, const SameAP& same) const;
    bool neverCompleted(MACAddress ap, const SameAP& same) const;
    void recordServing(double time, MACAddress bssid, ServingChange::Source source, const SameAP& same);
    // The open join when its AP is the same AP as `ap`.
    Join* openJoinWith(MACAddress ap, const SameAP& same);
    // Ends the open last absence at `time` when that is at least `minimum` after its start.
    bool endAbsence(double time, double minimum);
};

} // namespace veltrane
